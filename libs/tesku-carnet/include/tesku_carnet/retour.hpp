// Journal rollback plans: for every file a job changed, what undoing the job would do to it
// now. A plan is computed from the person's journal and the current state of each path,
// lives ten minutes and is signed by the vault, so that the choices that come back, and the
// execution, can be checked against the plan the journal made. An earlier version is read
// only through a plan that still holds, or as a version the job's merge accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tesku_carnet/durable.hpp"
#include "tesku_carnet/erreur.hpp"
#include "tesku_carnet/resume.hpp"
#include "tesku_objets/ids.hpp"

namespace tesku_carnet::coffre {
class Coffre;
}
namespace tesku_carnet::carnet {
class Carnet;
}

namespace tesku_carnet::retour {

inline constexpr std::uint64_t duree_plan_ms = 600'000;

struct EtatAbsent {
    static constexpr std::string_view nom_variante = "absent";
    static constexpr bool unite = true;
    friend bool operator==(const EtatAbsent&, const EtatAbsent&) = default;
};
struct EtatPresent {
    Condense condense;
    static constexpr std::string_view nom_variante = "present";
    static constexpr bool enveloppe = true;
    static constexpr auto champs = std::tuple{cbor::champ("present", &EtatPresent::condense)};
    friend bool operator==(const EtatPresent&, const EtatPresent&) = default;
};
struct EtatInaccessible {
    static constexpr std::string_view nom_variante = "inaccessible";
    static constexpr bool unite = true;
    friend bool operator==(const EtatInaccessible&, const EtatInaccessible&) = default;
};
// The state of a path now: absent, present with its content's digest, or out of reach.
struct EtatChemin : std::variant<EtatAbsent, EtatPresent, EtatInaccessible> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Externe;
};

#define TESKU_CHOIX_UNITE(Type, texte)                              \
    struct Type {                                                   \
        static constexpr std::string_view nom_variante = texte;     \
        static constexpr bool unite = true;                         \
        friend bool operator==(const Type&, const Type&) = default; \
    }
TESKU_CHOIX_UNITE(RendreAvant, "rendre_avant");
TESKU_CHOIX_UNITE(GarderActuelle, "garder_actuelle");
TESKU_CHOIX_UNITE(Retirer, "retirer");
TESKU_CHOIX_UNITE(GarderCree, "garder");
TESKU_CHOIX_UNITE(Remettre, "remettre");
TESKU_CHOIX_UNITE(NePasRemettre, "ne_pas_remettre");
#undef TESKU_CHOIX_UNITE
struct RemettreSous {
    std::string chemin;
    static constexpr std::string_view nom_variante = "remettre_sous";
    static constexpr bool enveloppe = true;
    static constexpr auto champs = std::tuple{cbor::champ("remettre_sous", &RemettreSous::chemin)};
    friend bool operator==(const RemettreSous&, const RemettreSous&) = default;
};
// The path of remettre_sous is part of the encoding, hence of what is signed.
struct ChoixRetour : std::variant<RendreAvant, GarderActuelle, Retirer, GarderCree, Remettre,
                                  RemettreSous, NePasRemettre> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Externe;
};

struct LignePlanCarnet {
    std::string chemin;
    std::optional<std::string> chemin_avant;
    TypeEntree type_entree = TypeEntree::Fichier;
    CasRetour cas = CasRetour::R1;
    EtatChemin actuel;
    std::optional<EtatChemin> actuel_avant;
    std::optional<RefVersion> version_avant;
    std::optional<Condense> condense_apres;
    std::optional<ChoixRetour> proposition;
    std::vector<ChoixRetour> choix_offerts;
    std::optional<ChoixRetour> choix;
    std::optional<std::string> modifie_par;
    std::optional<std::pair<RaisonRetrait, std::optional<std::uint64_t>>> non_rendable;
    std::optional<std::uint32_t> mode_avant;  // as the merge recorded it; written only when known
    friend bool operator==(const LignePlanCarnet&, const LignePlanCarnet&) = default;
    static constexpr auto champs =
        std::tuple{cbor::champ("chemin", &LignePlanCarnet::chemin),
                   cbor::champ("chemin_avant", &LignePlanCarnet::chemin_avant),
                   cbor::champ("type_entree", &LignePlanCarnet::type_entree),
                   cbor::champ("cas", &LignePlanCarnet::cas),
                   cbor::champ("actuel", &LignePlanCarnet::actuel),
                   cbor::champ("actuel_avant", &LignePlanCarnet::actuel_avant),
                   cbor::champ("version_avant", &LignePlanCarnet::version_avant),
                   cbor::champ("condense_apres", &LignePlanCarnet::condense_apres),
                   cbor::champ("proposition", &LignePlanCarnet::proposition),
                   cbor::champ("choix_offerts", &LignePlanCarnet::choix_offerts),
                   cbor::champ("choix", &LignePlanCarnet::choix),
                   cbor::champ("modifie_par", &LignePlanCarnet::modifie_par),
                   cbor::champ("non_rendable", &LignePlanCarnet::non_rendable),
                   cbor::champ_omis_si_vide("mode_avant", &LignePlanCarnet::mode_avant)};
};

struct ActionRelachee {
    ClasseAction classe = ClasseAction::Courriel;
    std::optional<std::string> site;
    std::uint64_t relachee_a = 0;
    friend bool operator==(const ActionRelachee&, const ActionRelachee&) = default;
    static constexpr auto champs = std::tuple{
        cbor::champ("classe", &ActionRelachee::classe), cbor::champ("site", &ActionRelachee::site),
        cbor::champ("relachee_a", &ActionRelachee::relachee_a)};
};

// The signature bytes; the digested form always writes them as an empty array.
struct SignaturePlan {
    std::vector<std::uint8_t> octets;
    friend bool operator==(const SignaturePlan&, const SignaturePlan&) = default;
};

struct PlanRetourCarnet {
    tesku_objets::ids::IdPlanRetour id;
    std::string personne;
    std::string travail;
    std::uint64_t cree_a = 0;
    std::uint64_t expire_a = 0;
    std::vector<LignePlanCarnet> lignes;
    std::vector<std::string> dossiers_a_retirer_si_vides;
    std::vector<ActionRelachee> non_defaisables;
    SignaturePlan signature;
    friend bool operator==(const PlanRetourCarnet&, const PlanRetourCarnet&) = default;
    static constexpr auto champs = std::tuple{
        cbor::champ("id", &PlanRetourCarnet::id),
        cbor::champ("personne", &PlanRetourCarnet::personne),
        cbor::champ("travail", &PlanRetourCarnet::travail),
        cbor::champ("cree_a", &PlanRetourCarnet::cree_a),
        cbor::champ("expire_a", &PlanRetourCarnet::expire_a),
        cbor::champ("lignes", &PlanRetourCarnet::lignes),
        cbor::champ("dossiers_a_retirer_si_vides", &PlanRetourCarnet::dossiers_a_retirer_si_vides),
        cbor::champ("non_defaisables", &PlanRetourCarnet::non_defaisables),
        cbor::champ("signature", &PlanRetourCarnet::signature)};
};

struct FichierAccepte {
    resume::FichierFusion fichier;
    bool version_apres_disponible = false;
    EtatChemin actuel;
    friend bool operator==(const FichierAccepte&, const FichierAccepte&) = default;
};

// Implemented by the service for one job's folder.
class EtatActuel {
  public:
    virtual ~EtatActuel() = default;
    [[nodiscard]] virtual EtatChemin etat(std::string_view chemin) const = 0;
};

[[nodiscard]] ResultatCarnet<Condense> condense_plan(const PlanRetourCarnet& plan);
[[nodiscard]] ResultatCarnet<void> signer_plan(const coffre::Coffre& coffre,
                                               PlanRetourCarnet& plan);
[[nodiscard]] ResultatCarnet<void> verifier_plan(const carnet::Carnet& carnet,
                                                 const PlanRetourCarnet& plan);
// For each line of the plan, whether a file the person keeps where the job made it (by
// choosing "garder" on its own line) holds the place the line would put an entry back at: the
// folder of the same path, or one of the folders above. Such a line cannot come back.
[[nodiscard]] std::vector<bool> places_tenues(const PlanRetourCarnet& plan);
// For each line of the plan, whether it is a folder the job deleted whose name a file of the
// job holds, and the same plan takes that file away (the line of the file is to give back what
// was there before, which was nothing): the folder then comes back as itself, under its own
// name, and not beside it.
[[nodiscard]] std::vector<bool> places_liberees(const PlanRetourCarnet& plan);
// What the undo knows about one recorded path when it picks the path's case: what the job did
// to it, what the store still holds, and what is there now.
struct FaitsChemin {
    bool inaccessible = false;      // the path, or the one it was moved from, cannot be read
    bool creation = false;          // the job created it
    bool suppression = false;       // the job deleted it
    bool dossier = false;           // it is a folder, which holds no version
    bool sans_retour = false;       // kept without undo
    bool version_avant = false;     // an earlier version was recorded
    bool version_presente = false;  // and the store still holds it
    bool actuel_absent = false;     // nothing is there now
    bool libere = false;            // what is there now goes with the same undo
    bool present = false;           // a file or folder is there now
    bool intact = false;            // the file is as the job left it
    bool deplace = false;           // the job moved it
    bool avant_present = false;     // its former path is taken now
    bool unique = false;            // its inside cannot be compared (an extension of `uniques`)
};

// The rule that decided a path's case; several rules lead to one case with other choices.
enum class RegleRetour : std::uint8_t {
    Inaccessible,
    SansRetour,
    SansVersion,
    VersionRetiree,
    CreeDisparu,
    SupprimeLibre,
    CreeIntact,
    SupprimeOccupe,
    ModifieIntact,
    DeplaceOccupe,
    DeplaceLibre,
    ModifieDisparu,
    ModifieUnique,
    ModifieAutre,
};

// The first rule, in order, that the facts meet; the last one meets any.
[[nodiscard]] RegleRetour regle_retour(const FaitsChemin& faits);
[[nodiscard]] CasRetour cas_de(RegleRetour regle);

// "a/rapport.docx" gives "a/rapport (retour).docx".
[[nodiscard]] std::string nom_retour(std::string_view chemin);

// The plans of a journal, made from its entries and read through its version store. It lives
// inside the journal (`Carnet::plans()`), which serialises every call.
class Plans {
  public:
    // `journal` owns the plans and outlives them.
    explicit Plans(const carnet::Carnet& journal) : journal_(journal) {}
    Plans(const Plans&) = delete;
    Plans& operator=(const Plans&) = delete;

    [[nodiscard]] ResultatCarnet<PlanRetourCarnet> plan_retour(
        std::string_view personne, std::string_view travail, const EtatActuel& etat,
        const std::vector<std::string>& extensions_uniques) const;
    [[nodiscard]] ResultatCarnet<PlanRetourCarnet> valider_plan(
        const PlanRetourCarnet& plan,
        const std::vector<std::pair<std::string, ChoixRetour>>& choix) const;
    [[nodiscard]] ResultatCarnet<void> controler_plan(const PlanRetourCarnet& plan,
                                                      const EtatActuel& etat) const;
    [[nodiscard]] ResultatCarnet<void> lire_version(const PlanRetourCarnet& plan,
                                                    const RefVersion& v,
                                                    const carnet::Puits& puits) const;
    [[nodiscard]] ResultatCarnet<void> lire_version_acceptee(std::string_view personne,
                                                             std::string_view travail,
                                                             const RefVersion& v,
                                                             const carnet::Puits& puits) const;
    [[nodiscard]] ResultatCarnet<std::vector<FichierAccepte>> etat_accepte(
        std::string_view personne, std::string_view travail, const EtatActuel& etat) const;

  private:
    friend class carnet::Carnet;
    // Called by the journal on every append or repair, which may change a job's entries.
    void oublier_acceptes() const { acceptes_.reset(); }

    const carnet::Carnet& journal_;
    // The last plan whose signature was checked: the executor reads one version per file, and
    // a plan equal to it in every field is not encoded and verified again for each.
    mutable std::optional<PlanRetourCarnet> plan_verifie_;
    // The accepted files of the last job asked about; any append forgets it.
    mutable std::optional<std::pair<std::string, std::vector<resume::FichierFusion>>> acceptes_;
};

}  // namespace tesku_carnet::retour

template <>
struct tesku_objets::cbor::Codec<tesku_carnet::retour::SignaturePlan> {
    static void ecrire(Ecrivain& e, const Dialecte&, const tesku_carnet::retour::SignaturePlan&) {
        e.tete_tableau(0);
    }
    static ResultatLecture<void> lire(Lecteur& l, tesku_carnet::retour::SignaturePlan& s) {
        s.octets = ESSAYER(detail::lire_octets(l));
        return {};
    }
};
