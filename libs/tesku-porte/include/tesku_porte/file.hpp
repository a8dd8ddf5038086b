// The held-request queue: each held send becomes a held action ("ar-<n>") with its state, its
// copies of the requests and what the person is shown. It decides whether a new send repeats
// one already held, replaces a mail or publication version, joins a series to an unknown
// site or starts an action, and enforces the byte caps and the series cap.
//
// Actions are never removed, so lookups go through an index of open actions and a map of
// identifiers: the cost of a send does not grow with the number of closed actions.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "tesku_objets/condense.hpp"
#include "tesku_objets/ids.hpp"
#include "tesku_objets/listes.hpp"
#include "tesku_porte/carnet.hpp"
#include "tesku_porte/chaines.hpp"
#include "tesku_porte/editeur.hpp"
#include "tesku_porte/requete.hpp"

namespace tesku_porte::file {

using tesku_objets::ClasseAction;
using tesku_objets::EtatAction;
using tesku_objets::condense::Condense;
using tesku_objets::ids::IdActionRetenue;
using tesku_objets::ids::IdTravail;

// Attached material of a held send; only its size has an effect (it counts for the caps).
struct Annexe {
    std::vector<std::pair<std::string, std::string>> paires;
    std::string texte;
    std::uint64_t taille = 0;
};

struct RequeteRetenue {
    requete::Requete requete;
    std::string site_requete;
    std::optional<Annexe> annexe;
};

struct BrouillonRetenue {
    std::optional<std::uint64_t> taille;
    std::optional<std::string> destinataire;
    std::optional<std::string> site;
    std::optional<Montant> montant;
    IdTravail travail;
    std::string personne;
    std::string regle;
    RequeteRetenue requete;
    std::optional<std::string> extrait;
    std::optional<std::string> detail;
    std::optional<std::string> cle_regroupement;
    bool complet = false;
    ClasseAction classe{};
};

struct DefiAction {
    IdActionRetenue action;
    Condense empreinte;
    std::array<std::uint8_t, 16> nonce{};
    std::uint64_t emis = 0;
    friend bool operator==(const DefiAction&, const DefiAction&) = default;
};

// What a view of an action shows and what the journal records draw on: the fields of a held
// action from its size to its class, but its excerpt, which a view never carries.
struct ApercuRetenue {
    std::optional<std::uint64_t> taille;
    std::optional<std::string> destinataire;
    std::optional<std::string> site;
    std::optional<Montant> montant;
    std::optional<std::uint64_t> relachee_a;
    IdActionRetenue id;
    IdTravail travail;
    std::string regle;
    std::optional<std::string> detail;
    Condense empreinte_serie;
    std::uint64_t expire_a = 0;
    std::optional<std::uint16_t> code_retour;
    std::uint32_t versions = 0;
    std::uint32_t nombre = 0;
    std::optional<DecisionAction> decision;
    bool complet = false;
    NiveauPresence preuve_presence = NiveauPresence::Aucune;
    EtatAction etat = EtatAction::Retenue;
    std::optional<Decideur> decideur;
    ClasseAction classe{};
};

struct ActionRetenue : ApercuRetenue {
    std::optional<std::string> extrait;
    // The queue's own fields.
    std::string personne;
    std::vector<RequeteRetenue> requetes;
    std::vector<Condense> empreintes;
    std::vector<std::string> autres_sites;
    std::vector<DefiAction> defis;
    std::optional<std::string> cle_regroupement;
    std::uint64_t cree_a = 0;
    std::uint64_t octets = 0;
    std::uint32_t refus_lot_plein = 0;
    bool envoi_courriel = false;
};

// What a list shows of an action.
struct VueRetenue : ApercuRetenue {
    std::optional<std::string> extrait;  // always absent in a view
    std::optional<std::uint32_t> autres_sites;
};

namespace resultat {
struct Nouvelle {
    IdActionRetenue id;
};
struct Existante {
    IdActionRetenue id;
};
struct Remplacee {
    IdActionRetenue id;
};
struct Groupee {
    IdActionRetenue id;
};
struct LotPlein {
    IdActionRetenue id;
};
struct DejaEnvoyee {
    std::optional<std::uint16_t> code_retour;
};
struct TropGros {
    IdActionRetenue id;
};
}  // namespace resultat

struct ResultatRetenue
    : std::variant<resultat::Nouvelle, resultat::Existante, resultat::Remplacee, resultat::Groupee,
                   resultat::LotPlein, resultat::DejaEnvoyee, resultat::TropGros> {
    using variant::variant;
};

namespace erreur {
struct ActionInconnue {};
struct ActionClose {
    EtatAction etat;
};
struct ActionExpiree {};
struct DefiInconnu {};
struct DefiPerime {};
struct EmpreinteDifferente {};
struct AchatJamaisRelache {};
struct NonServieAuDemonstrateur {};
struct DureeNonAdmise {};
struct PresenceInsuffisante {
    NiveauPresence exige;
    NiveauPresence obtenu;
};
struct RefusSeulement {};
struct NonEcriteAuCarnet {};
struct OrigineNonProposee {};
struct TrenteJoursNonProposee {};
struct VerbeNonServi {};
}  // namespace erreur

struct ErreurDecision
    : std::variant<erreur::ActionInconnue, erreur::ActionClose, erreur::ActionExpiree,
                   erreur::DefiInconnu, erreur::DefiPerime, erreur::EmpreinteDifferente,
                   erreur::AchatJamaisRelache, erreur::NonServieAuDemonstrateur,
                   erreur::DureeNonAdmise, erreur::PresenceInsuffisante, erreur::RefusSeulement,
                   erreur::NonEcriteAuCarnet, erreur::OrigineNonProposee,
                   erreur::TrenteJoursNonProposee, erreur::VerbeNonServi> {
    using variant::variant;
};

[[nodiscard]] std::string texte(const ErreurDecision& e);
// "Retenue", "Relachee", "Refusee", "Expiree", "Perdue".
[[nodiscard]] std::string_view texte(EtatAction e);
// "Aucune", "Geste", "Hello".
[[nodiscard]] std::string_view texte(NiveauPresence n);

[[nodiscard]] bool classe_a_versions(ClasseAction c) noexcept;
[[nodiscard]] bool classe_en_serie(ClasseAction c) noexcept;

struct Plafonds {
    std::uint64_t plafond_action = 0;
    std::uint64_t plafond_total = 0;
    std::uint64_t duree_action = 0;
    std::uint64_t duree_defi = 0;
    std::uint32_t plafond_lot = 0;
};

class FileRetenues {
  public:
    explicit FileRetenues(const Plafonds& plafonds) : p_(plafonds) {}

    [[nodiscard]] ResultatRetenue retenir(BrouillonRetenue brouillon, std::uint64_t maintenant,
                                          carnet::Carnet& carnet);
    [[nodiscard]] std::optional<std::optional<std::uint16_t>> deja_relachee(
        const IdTravail& travail, const Condense& empreinte) const;
    [[nodiscard]] std::vector<VueRetenue> liste(std::string_view personne,
                                                const IdTravail* travail) const;
    [[nodiscard]] socle::Resultat<DefiAction, ErreurDecision> ouvrir_defi(const IdActionRetenue& id,
                                                                          std::uint64_t maintenant);
    void marquer_refusee(const IdActionRetenue& id, carnet::Carnet& carnet);
    [[nodiscard]] std::vector<IdActionRetenue> fin_travail(const IdTravail& travail,
                                                           carnet::Carnet& carnet);

    // The first action with this identifier, whatever its state.
    [[nodiscard]] const ActionRetenue* trouver(const IdActionRetenue& id) const;
    [[nodiscard]] const std::vector<ActionRetenue>& actions() const { return actions_; }
    // Open actions, by position in `actions()`, in creation order.
    [[nodiscard]] const std::set<std::size_t>& ouvertes() const { return ouvertes_; }
    [[nodiscard]] std::uint64_t octets_retenus() const { return octets_retenus_; }
    [[nodiscard]] std::uint64_t compteur() const { return compteur_; }
    // Numbers go on after `dernier` (never back): an earlier process's actions keep theirs in
    // the journal.
    void reprendre_numeros(std::uint64_t dernier) { compteur_ = std::max(compteur_, dernier); }
    [[nodiscard]] const Plafonds& plafonds() const { return p_; }
    [[nodiscard]] static VueRetenue vue(const ActionRetenue& a);

  private:
    using Envoyees =
        std::unordered_map<Condense, std::optional<std::uint16_t>, editeur::HachageCondense>;

    IdActionRetenue nouvel_id();
    ActionRetenue* ouverte_ou(auto test);
    // The ways `retenir` ends for a request neither sent nor held already.
    ResultatRetenue refuser_trop_gros(BrouillonRetenue b, const Condense& e,
                                      std::uint64_t maintenant, std::uint64_t expire_a,
                                      carnet::Carnet& carnet);
    ResultatRetenue remplacer(ActionRetenue& a, BrouillonRetenue b, const Condense& e,
                              std::uint64_t taille, std::uint64_t total);
    ResultatRetenue grouper(ActionRetenue& a, BrouillonRetenue b, const Condense& e,
                            std::uint64_t taille);
    ResultatRetenue ouvrir_nouvelle(BrouillonRetenue b, const Condense& e, std::uint64_t taille,
                                    std::uint64_t maintenant, std::uint64_t expire_a,
                                    carnet::Carnet& carnet);
    void fermer(std::size_t indice);

    std::vector<ActionRetenue> actions_;
    std::unordered_map<std::string, Envoyees, chaines::HachageTexte, std::equal_to<>> envoyees_;
    Plafonds p_;
    std::uint64_t compteur_ = 0;
    std::uint64_t octets_retenus_ = 0;
    std::set<std::size_t> ouvertes_;
    std::unordered_map<std::string, std::size_t, chaines::HachageTexte, std::equal_to<>> par_id_;
};

}  // namespace tesku_porte::file
