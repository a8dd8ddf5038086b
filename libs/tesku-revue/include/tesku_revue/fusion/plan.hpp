// A merge or rollback plan: the complete, ordered list of file operations, stored before the
// first real file is touched and again after every entry, so that an interrupted run can be
// carried on. The stored form is one CBOR map of at most 1,048,576 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_objets/cbor/erreur.hpp"
#include "tesku_objets/listes.hpp"
#include "tesku_revue/fusion/op.hpp"

namespace tesku_revue::fusion {

using namespace std::string_view_literals;
using tesku_objets::TypeEntree;

enum class GenrePlan : std::uint8_t { Fusion, Retour };
constexpr auto noms_cbor(GenrePlan) {
    return std::array{"Fusion"sv, "Retour"sv};
}

enum class Issue : std::uint8_t { Garde, Jete, Partiel };
constexpr auto noms_cbor(Issue) {
    return std::array{"Garde"sv, "Jete"sv, "Partiel"sv};
}

enum class MotifConflit : std::uint8_t {
    Conflit,
    Ouvert,
    Altere,
    MagasinPlein,
    Refuse,
    Dependance,
    // A file the person keeps stands where the entry's folder would be.
    DossierOccupe,
    // The folder to remove still holds a file the person keeps.
    DossierHabite,
    // The person's folder said no: the person may not write there (`Interdit`), the file or
    // its folder is protected against changes (`Protege`), the disk is read-only, the folder
    // is on another disk than the entry's source, the name is too long for that disk, or
    // that disk is full.
    Interdit,
    Protege,
    LectureSeule,
    AutreDisque,
    NomTropLong,
    VolumePlein,
    // The name is held by what the person's own choices keep: a folder left for the documents
    // the person kept, where the job's file or folder would go.
    PlaceGardee,
    // The entry goes inside a folder the job made and the person left as before.
    DossierLaisse,
};
constexpr auto noms_cbor(MotifConflit) {
    return std::array{"Conflit"sv,     "Ouvert"sv,      "Altere"sv,        "MagasinPlein"sv,
                      "Refuse"sv,      "Dependance"sv,  "DossierOccupe"sv, "DossierHabite"sv,
                      "Interdit"sv,    "Protege"sv,     "LectureSeule"sv,  "AutreDisque"sv,
                      "NomTropLong"sv, "VolumePlein"sv, "PlaceGardee"sv,   "DossierLaisse"sv};
}
// A refusal of the person's folder: trying again cannot change it, so the entry is left out
// and the rest of the plan goes on; it holds no review open.
constexpr bool refus_du_dossier(MotifConflit m) {
    return m >= MotifConflit::Interdit && m <= MotifConflit::VolumePlein;
}
// Left out for good, with no card to wait for: the person's folder said no, or the folder or
// name the entry needed is held by what the person keeps (a file where its folder would be, a
// folder still holding the person's documents). Asking again could only bring the same
// answer, so the review closes without the entry.
constexpr bool laisse_sans_carte(MotifConflit m) {
    return refus_du_dossier(m) || m == MotifConflit::DossierOccupe ||
           m == MotifConflit::DossierHabite || m == MotifConflit::PlaceGardee ||
           m == MotifConflit::DossierLaisse;
}

struct AFaire {
    friend bool operator==(const AFaire&, const AFaire&) = default;
    static constexpr std::string_view nom_variante = "AFaire";
    static constexpr bool unite = true;
};
struct Faite {
    friend bool operator==(const Faite&, const Faite&) = default;
    static constexpr std::string_view nom_variante = "Faite";
    static constexpr bool unite = true;
};
struct Ignoree {
    MotifConflit motif = MotifConflit::Conflit;
    friend bool operator==(const Ignoree&, const Ignoree&) = default;
    static constexpr std::string_view nom_variante = "Ignoree";
    static constexpr bool enveloppe = true;
    static constexpr auto champs = std::tuple{cbor::champ("Ignoree", &Ignoree::motif)};
};
// Where an entry stands; `Faite` and `Ignoree` are final.
struct EtatOp : std::variant<AFaire, Faite, Ignoree> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Externe;
    static constexpr std::string_view nom_union = "EtatOp";
};

struct OpPlan {
    Op op;
    EtatOp etat;
    std::string autorisation;              // the decision behind the entry, passed to the applier
    std::optional<std::uint64_t> element;  // the kept change it carries out, if any
    TypeEntree type_entree = TypeEntree::Fichier;
    std::optional<Versement> versement_apres;  // the result's deposit, once made

    friend bool operator==(const OpPlan&, const OpPlan&) = default;
    static constexpr auto champs =
        std::tuple{cbor::champ("op", &OpPlan::op),
                   cbor::champ("etat", &OpPlan::etat),
                   cbor::champ("autorisation", &OpPlan::autorisation),
                   cbor::champ("element", &OpPlan::element),
                   cbor::champ("type_entree", &OpPlan::type_entree),
                   cbor::champ("versement_apres", &OpPlan::versement_apres)};
};

struct Plan {
    std::string id;
    GenrePlan genre = GenrePlan::Fusion;
    std::string travail;
    std::string personne;
    std::vector<std::string> racines;  // locked for the whole run
    std::vector<OpPlan> operations;    // positions never change: `verse` refers to them
    std::vector<Cible> dossiers_crees;
    bool repris = false;
    std::optional<Issue> issue;

    friend bool operator==(const Plan&, const Plan&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("id", &Plan::id),
                                              cbor::champ("genre", &Plan::genre),
                                              cbor::champ("travail", &Plan::travail),
                                              cbor::champ("personne", &Plan::personne),
                                              cbor::champ("racines", &Plan::racines),
                                              cbor::champ("operations", &Plan::operations),
                                              cbor::champ("dossiers_crees", &Plan::dossiers_crees),
                                              cbor::champ("repris", &Plan::repris),
                                              cbor::champ("issue", &Plan::issue)};
};

// The stored form of a plan; the same plan always gives the same bytes. Over the 1 MiB cap the
// over-cap error carries the length.
[[nodiscard]] socle::Resultat<std::vector<std::uint8_t>, cbor::ErreurCbor> encoder_plan(
    const Plan& plan);

// Reads a stored plan (at most 1 MiB, nesting at most 64 levels); the error text is the
// decoder's, for the plan reader's own callers.
[[nodiscard]] socle::Resultat<Plan, std::string> decoder_plan(std::span<const std::uint8_t> octets);

// Encodes a plan again and again as its executor changes it: every entry's bytes are kept and
// only the entries marked as changed are encoded anew.
class EncodeurPlan {
  public:
    // Marks entry `i` as changed since the last encoding.
    void changee(std::size_t i);
    [[nodiscard]] socle::Resultat<std::vector<std::uint8_t>, cbor::ErreurCbor> encoder(
        const Plan& plan);
    // How many entries were encoded, over the encoder's whole life (for measurements).
    [[nodiscard]] std::size_t entrees_encodees() const { return entrees_encodees_; }

  private:
    std::vector<std::vector<std::uint8_t>> entrees_;
    std::vector<bool> a_jour_;
    std::size_t entrees_encodees_ = 0;
};

}  // namespace tesku_revue::fusion

TESKU_CBOR_DECLARER(tesku_revue::fusion::OpPlan);
TESKU_CBOR_DECLARER(tesku_revue::fusion::Plan);
