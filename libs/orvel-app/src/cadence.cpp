/*
 * Paces frames so that one request at most is pending and none is granted sooner than one interval
 * after the last finished frame. A request made too early leaves a deadline, which reveiller later
 * turns into a fresh demander. commencer clears the pending flag and may hold the frame back, and
 * terminer stamps the time the next interval counts from.
 */
#include "orvel_app/cadence.hpp"

namespace orvel_app {

using namespace std::chrono_literals;

Instant plus_sature(Instant t, Duree d) {
    // Compares with max - d because t + d itself would overflow.
    if (d > Duree::zero() && t > Instant::max() - d) return Instant::max();
    return t + d;
}

std::optional<Instant> plus_tot(std::optional<Instant> a, std::optional<Instant> b) {
    if (!a) return b;
    if (!b) return a;
    return *a < *b ? a : b;
}

Duree intervalle_trames(std::optional<std::uint32_t> millihertz) {
    using Secondes = std::chrono::duration<double>;
    double hz = millihertz ? *millihertz / 1000.0 : 0.0;
    // An unknown rate or one under 30 Hz counts as 120: 24000 mHz gives 1/120 s, 60000 gives 1/60
    // s.
    if (hz < 30.0) hz = 120.0;
    return std::chrono::duration_cast<Duree>(Secondes(1.0 / hz));
}

Cadence::Cadence(Instant creation, Duree intervalle)
    : debut_(creation), derniere_trame_(creation - 1s), intervalle_(intervalle) {}

bool Cadence::demander(Instant maintenant) {
    if (trame_demandee_) return false;
    const Instant prochaine = plus_sature(derniere_trame_, intervalle_);
    if (echeance_ && *echeance_ <= prochaine) return false;
    if (maintenant < prochaine) {
        echeance_ = prochaine;
        return false;
    }
    echeance_.reset();
    trame_demandee_ = true;
    return true;
}

bool Cadence::commencer(Instant maintenant, bool sortie_synchronisee) {
    trame_demandee_ = false;
    if (!sortie_synchronisee) {
        retenue_.reset();
        return true;
    }
    // The start of the hold is kept even past the limit, so later frames of the same synchronised
    // output are not held again.
    if (!retenue_) retenue_ = maintenant;
    if (maintenant - *retenue_ < retenue_max) {
        programmer(*retenue_ + retenue_max);
        return false;
    }
    return true;
}

bool Cadence::terminer(Instant maintenant, const DrapeauxTrame& drapeaux) {
    derniere_trame_ = maintenant;
    if (drapeaux.presentee) ++trames_presentees_;
    if (drapeaux.redemander) return demander(maintenant);
    if (drapeaux.reessayer) {
        const bool patient = trames_presentees_ != 0 || maintenant - debut_ >= 2s;
        programmer(plus_sature(maintenant, patient ? Duree(100ms) : intervalle_));
    }
    return false;
}

void Cadence::programmer(Instant echeance) {
    echeance_ = plus_tot(echeance_, echeance);
}

Cadence::Reveil Cadence::reveiller(Instant maintenant) {
    Reveil r;
    if (!echeance_) return r;
    if (maintenant < *echeance_) {
        r.echeance = echeance_;
        return r;
    }
    // Cleared first, or demander could find this same deadline still set and return false.
    echeance_.reset();
    r.redessiner = demander(maintenant);
    r.echeance = echeance_;
    return r;
}

}  // namespace orvel_app
