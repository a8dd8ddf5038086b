/*
 * Keeps jobs from colliding on a folder: verrous_ maps a folder path to the job that holds it, and
 * jobs still at work count as occupying theirs. Service holds these rules, while ServicesDuTravail
 * applies them for one job on behalf of the merge engine and also protects that job's stored
 * versions. Reported outcomes move the job's state and mark the assistant account for preparation.
 */
#include "services_travail.hpp"

#include <thread>

#include "tesku_service/service/dossiers.hpp"
#include "tesku_service/textes.hpp"

namespace tesku_service::service {

namespace machine = tesku_travaux::machine;
using tesku_objets::EtatTravail;

namespace {

// "/a/b//" and "/a/b" give the same key; the size test keeps "/" from becoming empty.
std::string cle_verrou(std::string chemin) {
    while (chemin.size() > 1 && chemin.back() == '/') chemin.pop_back();
    return chemin;
}

}  // namespace

bool Service::dossier_occupe(const std::string& chemin) const {
    const std::string c = cle_verrou(chemin);
    for (const auto& [id, f] : travaux_) {
        // A job whose end is under way still reads its folder for its review.
        if (f.etat != EtatTravail::Prepare && f.etat != EtatTravail::EnCours &&
            !fermetures_.contains(id))
            continue;
        for (const auto& d : f.dossiers)
            if (est_sous(d, c) || est_sous(c, d)) return true;
    }
    return false;
}

// Returns true when the folder is not free, which covers two cases. If another job's lock
// overlaps, nothing is recorded. If a job is merely at work there, the lock is recorded all the
// same, so the caller must still release it.
bool Service::verrouiller_dossiers(const std::string& chemin, tesku_revue::fusion::GenrePlan genre,
                                   const std::string& travail) {
    const std::string cle = cle_verrou(chemin);
    for (const auto& [dossier, v] : verrous_)
        if (v.travail != travail && (est_sous(dossier, cle) || est_sous(cle, dossier))) return true;
    const bool occupe = dossier_occupe(chemin);
    verrous_[cle] = VerrouDossier{travail, genre};
    return occupe;
}

// Openings that met the lock were answered "try again" and are not kept: nothing would start
// a job admitted later without its launcher.
void Service::deverrouiller_dossiers(const std::string& chemin, const std::string& travail) {
    const auto it = verrous_.find(cle_verrou(chemin));
    // The holder is compared first, so a job that was refused can call this without freeing
    // another job's lock.
    if (it != verrous_.end() && it->second.travail == travail) verrous_.erase(it);
}

// Changes the holder in place, so the folder is never free in between; nothing happens when the
// job named by de does not hold it.
void Service::transmettre_verrou(const std::string& chemin, const std::string& de,
                                 const std::string& a) {
    const auto it = verrous_.find(cle_verrou(chemin));
    if (it != verrous_.end() && it->second.travail == de) it->second.travail = a;
}

std::optional<Service::GardeDossier> Service::garder_dossier(const std::string& chemin,
                                                             tesku_revue::fusion::GenrePlan genre,
                                                             const std::string& travail) {
    if (verrouiller_dossiers(chemin, genre, travail)) {
        // Needed because a refusal may still have recorded the lock.
        deverrouiller_dossiers(chemin, travail);
        return std::nullopt;
    }
    {
        std::lock_guard garde(carnet_->verrou);
        carnet_->carnet.magasin().proteger_travail(travail);
    }
    return GardeDossier(*this, chemin, travail);
}

// Undoes garder_dossier in reverse: the versions are released while the folder is still locked,
// then the folder itself. The carnet mutex covers just the store call.
Service::GardeDossier::~GardeDossier() {
    if (!service_) return;
    {
        std::lock_guard garde(service_->carnet_->verrou);
        service_->carnet_->carnet.magasin().liberer_travail(travail_);
    }
    service_->deverrouiller_dossiers(chemin_, travail_);
}

tesku_travaux::courtier::ResultatCourtier<void> Service::preparer_profil(
    const std::string& compte) {
    // An empty a_preparer_ means nothing is due; otherwise its value tells whether a job was
    // discarded since the last successful preparation.
    if (!a_preparer_) return {};
    const bool jete = *a_preparer_;
    const tesku_travaux::profil::ReferenceProfil reference =
        reference_profil_.value_or(tesku_travaux::profil::ReferenceProfil{});
    // On a broker error the mark stays: the next opening prepares the account again.
    const auto actuels = ESSAYER(
        courtier_.inventorier_persistance(personne_, 1, tesku_travaux::courtier::Inventorier{}));
    auto [actions, apres] = tesku_travaux::profil::plan_entre_travaux(reference, actuels, jete);
    if (!actions.empty())
        ESSAYER(courtier_.inventorier_persistance(
            personne_, 1, tesku_travaux::courtier::RemettreReference{std::move(actions)}));
    (void)compte;  // one account per person in this build
    // Reached once the broker has accepted the actions, so a retry after an error starts again
    // from the previous reference.
    reference_profil_ = std::move(apres);
    a_preparer_.reset();
    return {};
}

// Protects the versions before trying the lock, and keeps them protected even when the answer is
// true; deverrouiller drops both.
bool ServicesDuTravail::verrouiller(const std::string& racine,
                                    tesku_revue::fusion::GenrePlan genre) {
    {
        std::lock_guard garde(service_.carnet_->verrou);
        service_.carnet_->carnet.magasin().proteger_travail(travail_);
    }
    return service_.verrouiller_dossiers(racine, genre, travail_);
}

void ServicesDuTravail::deverrouiller(const std::string& racine) {
    service_.deverrouiller_dossiers(racine, travail_);
    std::lock_guard garde(service_.carnet_->verrou);
    service_.carnet_->carnet.magasin().liberer_travail(travail_);
}

void ServicesDuTravail::signaler_issue(const std::string& travail,
                                       tesku_revue::fusion::Issue issue) {
    auto it = service_.travaux_.find(travail);
    if (it == service_.travaux_.end()) {
        erreurs_.push_back("travail inconnu");
        return;
    }
    // Converts by numeric value, so the two Issue enums must keep the same numbering.
    const auto i = static_cast<machine::Issue>(static_cast<std::uint8_t>(issue));
    if (!service_.transition_travail(it->second, machine::Evenement::signaler_issue(i))) {
        erreurs_.push_back("transition refusée ou carnet indisponible");
        return;
    }
    const bool jete = issue == tesku_revue::fusion::Issue::Jete;
    // A discard sticks until the account is prepared: discarded then accepted gives true || false,
    // still true.
    service_.a_preparer_ = service_.a_preparer_.value_or(false) || jete;
    (void)service_.preparer_profil(service_.compte_);  // a failure is retried at the next opening
}

void ServicesDuTravail::signaler_clos(const std::string& travail) {
    auto it = service_.travaux_.find(travail);
    if (it == service_.travaux_.end()) {
        erreurs_.push_back("travail inconnu");
        return;
    }
    if (service_.transition_travail(it->second, machine::Evenement::signaler_clos()))
        clos_ = true;
    else
        erreurs_.push_back("transition refusée ou carnet indisponible");
}

void ServicesDuTravail::attendre_ms(std::uint64_t ms) {
    // One call waits 2 seconds at most: a request for 5000 ms returns after about 2000, so the
    // caller cannot count on the full delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint64_t>(ms, 2000)));
}

}  // namespace tesku_service::service
