/*
 * Stands in for the account broker in memory: accounts, blocked persons and job processes live in
 * maps and sets, and no real account or process is touched. Each broker operation first asks
 * whether a failure was armed for it, and returns that error before changing anything. A launch
 * depends on earlier calls: the account must exist, its filters must be set and the person's VMs
 * must be blocked. Read-only queries then let a caller check what state the operations left
 * behind.
 */
#include "tesku_travaux/courtier.hpp"

namespace tesku_travaux::courtier {

// The case numbers are positions in the error variant. Cases 1 and the default also read that
// alternative with std::get, which throws if the order of alternatives changes without this
// switch.
std::string ErreurCourtier::texte() const {
    switch (index()) {
        case 0:
            return "courtier injoignable (QZ-T10)";
        case 1:
            return "opération refusée par le garde-fou : " + std::get<RefusGardeFou>(*this).raison;
        case 2:
            return "filtres absents";
        case 3:
            return "blocage des VM non vérifié";
        case 4:
            return "mot de passe scellé invalide";
        case 5:
            return "compte inconnu";
        case 6:
            return "hors de la racine";
        case 7:
            return "attendre_session";
        default:
            return "échec simulé : " + std::get<EchecSimule>(*this).raison;
    }
}

// One failure is kept per operation: arming the same operation twice before it runs leaves only
// the later error.
void CourtierSimule::echouer_prochain(Operation operation, ErreurCourtier erreur) {
    pannes_.insert_or_assign(operation, std::move(erreur));
}

// Takes the armed error out of the map, so it hits a single call and the next call of that
// operation runs normally.
std::optional<ErreurCourtier> CourtierSimule::panne(Operation operation) {
    auto it = pannes_.find(operation);
    if (it == pannes_.end()) return std::nullopt;
    auto e = std::move(it->second);
    pannes_.erase(it);
    return e;
}

// Accounts are keyed by identifier, so finding one by person and slot means scanning them all. The
// pointer aims into the map and lets callers change the account in place.
CourtierSimule::Compte* CourtierSimule::compte_de(const std::string& personne,
                                                  std::uint8_t creneau) {
    for (auto& [id, c] : comptes_)
        if (c.personne == personne && c.creneau == creneau) return &c;
    return nullptr;
}

ResultatCourtier<std::string> CourtierSimule::creer_compte(const std::string& personne,
                                                           std::uint8_t creneau,
                                                           const std::string& nom_affiche,
                                                           std::uint64_t, std::uint64_t) {
    if (auto e = panne(Operation::CreerCompte)) return socle::echec(*e);
    // Person "ana" in slot 2 gives "sim-ana-2"; the identifier depends on nothing else.
    const std::string id = "sim-" + personne + "-" + std::to_string(creneau);
    // Creating the same person and slot again replaces the account: its filters and active flag
    // return to false and its persistence list is emptied.
    comptes_.insert_or_assign(id, Compte{personne, creneau, nom_affiche, false, false, {}});
    return id;
}

ResultatCourtier<void> CourtierSimule::poser_filtres(std::uint64_t, std::uint64_t, std::uint64_t,
                                                     const std::string& compte) {
    if (auto e = panne(Operation::PoserFiltres)) return socle::echec(*e);
    auto it = comptes_.find(compte);
    if (it == comptes_.end()) return socle::echec(ErreurCourtier(CompteInconnu{}));
    it->second.filtres = true;
    return {};
}

ResultatCourtier<void> CourtierSimule::bloquer_vm(const std::string& personne, std::uint64_t,
                                                  std::uint64_t, std::uint64_t, std::uint64_t) {
    if (auto e = panne(Operation::BloquerVm)) return socle::echec(*e);
    // Recorded by person, so one call covers all of that person's slots, and repeating it changes
    // nothing.
    vm_bloquees_.insert(personne);
    return {};
}

ResultatCourtier<void> CourtierSimule::activer_compte(const std::string& personne,
                                                      std::uint8_t creneau, bool actif) {
    if (auto e = panne(Operation::ActiverCompte)) return socle::echec(*e);
    Compte* c = compte_de(personne, creneau);
    if (c == nullptr) return socle::echec(ErreurCourtier(CompteInconnu{}));
    c->actif = actif;
    return {};
}

ResultatCourtier<std::vector<ElementPersistance>> CourtierSimule::inventorier_persistance(
    const std::string& personne, std::uint8_t creneau, const OperationPersistance& operation) {
    if (auto e = panne(Operation::InventorierPersistance)) return socle::echec(*e);
    Compte* c = compte_de(personne, creneau);
    if (c == nullptr) return socle::echec(ErreurCourtier(CompteInconnu{}));
    // Any other operation only reads. After a restoration the list returned below is the state
    // once the actions are applied.
    if (const auto* remettre = std::get_if<RemettreReference>(&operation)) {
        // Actions apply in list order: when two name the same element, the later one decides
        // whether it stays.
        for (const auto& a : remettre->actions) {
            if (a.genre == ActionProfil::Genre::Retirer)
                c->persistance.erase(a.element);
            else
                c->persistance.insert(a.element);
        }
    }
    return std::vector<ElementPersistance>(c->persistance.begin(), c->persistance.end());
}

ResultatCourtier<void> CourtierSimule::lancer_sous_jeton(const DemandeLancement& demande) {
    if (auto e = panne(Operation::LancerSousJeton)) return socle::echec(*e);
    Compte* c = compte_de(demande.personne, demande.creneau);
    if (c == nullptr) return socle::echec(ErreurCourtier(CompteInconnu{}));
    // Filters are checked before the VM block, so an account lacking both reports the missing
    // filters.
    if (!c->filtres) return socle::echec(ErreurCourtier(FiltresAbsents{}));
    if (!vm_bloquees_.contains(demande.personne))
        return socle::echec(ErreurCourtier(BlocageVmNonVerifie{}));
    // A launched job is recorded as thawed, meaning running; launching it again also resets a
    // frozen one.
    processus_.insert_or_assign(demande.travail, OperationGel::Degeler);
    return {};
}

ResultatCourtier<void> CourtierSimule::geler_processus(const tesku_objets::ids::IdTravail& cible,
                                                       OperationGel operation) {
    if (auto e = panne(Operation::GelerProcessus)) return socle::echec(*e);
    // Keeps the last operation asked for, without requiring an earlier launch of that job.
    processus_.insert_or_assign(cible, operation);
    return {};
}

bool CourtierSimule::compte_actif(const std::string& compte) const {
    auto it = comptes_.find(compte);
    return it != comptes_.end() && it->second.actif;
}

// Empty when the job was neither launched nor the target of a freeze operation.
std::optional<OperationGel> CourtierSimule::etat_processus(
    const tesku_objets::ids::IdTravail& travail) const {
    auto it = processus_.find(travail);
    if (it == processus_.end()) return std::nullopt;
    return it->second;
}

// Goes around the armed failures and ignores an unknown account.
void CourtierSimule::ajouter_persistance(const std::string& compte, ElementPersistance element) {
    auto it = comptes_.find(compte);
    if (it != comptes_.end()) it->second.persistance.insert(std::move(element));
}

}  // namespace tesku_travaux::courtier
