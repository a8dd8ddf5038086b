// Per-job state and the decisions the person's side asks of the gate.
#include <algorithm>
#include <array>

#include "socle/sature.hpp"
#include "tesku_porte/porte.hpp"

namespace tesku_porte::porte {

namespace {

// Domain separation of the signed bytes of a gate verb challenge.
constexpr std::string_view domaine_verbe = "gruvelin/verbe";
// Fixes the length of the prefix; any change to it alters the signed bytes, and signatures made
// over the old ones stop verifying.
static_assert(domaine_verbe.size() == 14);

}  // namespace

std::string_view texte(ErreurPlafond e) {
    static constexpr std::array<std::string_view, 3> t{
        "travail inconnu",
        "aucun second budget disponible : seul « Arrêter l'assistant » est proposé",
        "preuve de présence refusée (QZ-P11)"};
    return t[static_cast<std::size_t>(e)];
}

// Joins prefix, verb, subject and nonce with zero bytes, so verb "ab" with subject "c" does not
// give the same bytes as "a" with "bc". The nonce comes last and raw: a 5-byte verb, a 4-byte
// subject and a 16-byte nonce make 14+1+5+1+4+1+16 = 42 bytes.
std::string DefiVerbe::octets_a_signer() const {
    std::string o(domaine_verbe);
    o += '\0';
    o += verbe;
    o += '\0';
    o += sujet;
    o += '\0';
    o.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
    return o;
}

void Porte::ouvrir_travail(ContexteTravail contexte) {
    EtatTravailPorte e;
    e.plafond = regles_.plafond_volume;
    // Read before contexte is moved from. Opening an id already present replaces its whole state,
    // so volume, freeze and counters start afresh.
    const std::string cle = contexte.travail.texte();
    e.contexte = std::move(contexte);
    travaux_.insert_or_assign(cle, std::move(e));
}

std::vector<IdActionRetenue> Porte::travail_fini(const IdTravail& travail, carnet::Carnet& carnet) {
    // The state is closed but kept, so admission refuses further sends while volumes still
    // answers.
    if (EtatTravailPorte* e = etat(travail)) e->actif = false;
    std::vector<IdActionRetenue> perdues = file_.fin_travail(travail, carnet);
    for (const IdActionRetenue& id : perdues)
        mettre_evenement(travail, 2, "porte.perdue", std::nullopt, id.texte());
    if (!perdues.empty()) avis_.push_back(avis::ActionsPerdues{travail, perdues});
    return perdues;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> Porte::volumes(
    std::string_view personne, const IdTravail& travail) const {
    const EtatTravailPorte* e = etat(travail);
    // Another person's job gets the same empty answer as an unknown one.
    if (e == nullptr || e->contexte.personne != personne) return std::nullopt;
    return std::pair{e->volume, e->plafond};
}

std::vector<SiteAutorise> Porte::sites_autorises(
    std::string_view personne, const std::optional<std::string>& assistant) const {
    const std::uint64_t maintenant = horloge_->maintenant();
    std::vector<SiteAutorise> r;
    // Expired entries are filtered out, not removed; one whose expire equals the current instant
    // is already expired. No assistant given means all of them.
    for (const SiteAutorise& s : sites_autorises_)
        if (s.personne == personne && (!assistant || s.assistant == *assistant) &&
            s.expire > maintenant)
            r.push_back(s);
    return r;
}

bool Porte::retirer_site(std::string_view personne, std::string_view assistant,
                         std::string_view site) {
    return std::erase_if(sites_autorises_, [&](const SiteAutorise& s) {
               return s.personne == personne && s.assistant == assistant && s.site == site;
           }) > 0;
}

socle::Resultat<void, file::ErreurDecision> Porte::ouvrir_decision(std::string_view personne,
                                                                   const IdActionRetenue& id) {
    const file::ActionRetenue* a = file_.trouver(id);
    // An action of another person is reported as unknown, so the answer does not reveal that it
    // exists.
    if (a == nullptr || a->personne != personne)
        return socle::echec(file::ErreurDecision{file::erreur::ActionInconnue{}});
    file::DefiAction d = ESSAYER(file_.ouvrir_defi(id, horloge_->maintenant()));
    defis_decision_.push_back(std::move(d));
    return {};
}

socle::Resultat<void, file::ErreurDecision> Porte::refuser(std::string_view personne,
                                                           const IdActionRetenue& id,
                                                           carnet::Carnet& carnet) {
    const file::ActionRetenue* a = file_.trouver(id);
    if (a == nullptr || a->personne != personne)
        return socle::echec(file::ErreurDecision{file::erreur::ActionInconnue{}});
    if (a->etat != tesku_objets::EtatAction::Retenue)
        return socle::echec(file::ErreurDecision{file::erreur::ActionClose{a->etat}});
    // a is read again for the event, so marquer_refusee must leave the action at the same address.
    file_.marquer_refusee(id, carnet);
    mettre_evenement(a->travail, 2, "porte.refusee", a->site, id.texte());
    return {};
}

socle::Resultat<void, ErreurPlafond> Porte::relever_plafond(
    std::string_view personne, const IdTravail& travail, std::uint64_t valeur,
    const std::array<std::uint8_t, 16>& nonce, std::string_view signature,
    const VerificateurVerbe& verificateur) {
    // The value is part of the signed subject, so a challenge opened for 5000 does not serve to
    // raise the cap to 9000.
    const std::string sujet = travail.texte() + ":" + std::to_string(valeur);
    const std::uint64_t maintenant = horloge_->maintenant();
    const auto trouve =
        std::find_if(defis_verbe_.begin(), defis_verbe_.end(),
                     [&](const DefiVerbe& d) { return d.nonce == nonce && d.sujet == sujet; });
    if (trouve == defis_verbe_.end()) return socle::echec(ErreurPlafond::PreuveRefusee);
    const DefiVerbe defi = *trouve;
    defis_verbe_.erase(trouve);  // used up whatever follows
    // Saturating, so a clock behind the issue time gives age 0 rather than a huge one. An age
    // equal to validite_defi is still accepted.
    if (socle::soustraire_sature(maintenant, defi.emis) > regles_.validite_defi)
        return socle::echec(ErreurPlafond::PreuveRefusee);
    if (!verificateur.verifier(defi.octets_a_signer(), signature))
        return socle::echec(ErreurPlafond::PreuveRefusee);
    EtatTravailPorte* e = etat(travail);
    if (e == nullptr || e->contexte.personne != personne)
        return socle::echec(ErreurPlafond::TravailInconnu);
    // Never lowers the cap: with 1000 in place, a value of 800 leaves 1000 and the call still
    // succeeds.
    e->plafond = std::max(e->plafond, valeur);
    // With the notices gone, compter_volume can add one again if a send would pass the new cap.
    std::erase_if(avis_, [&](const AvisPorte& a) {
        const auto* p = std::get_if<avis::PlafondAtteint>(&a);
        return p != nullptr && p->travail == travail;
    });
    return {};
}

}  // namespace tesku_porte::porte
