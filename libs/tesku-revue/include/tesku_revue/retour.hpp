// Undoing a merged job: a signed rollback plan from the journal, checked against its signature,
// its expiry and the real files, turned into a plan of file operations and carried out by the
// plan executor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "tesku_revue/fusion/executeur.hpp"

namespace tesku_revue::retour {

using fusion::Cible;
using fusion::Condense;

enum class ChoixFichier : std::uint8_t { Rendre, Laisser };
constexpr auto noms_cbor(ChoixFichier) {
    using namespace std::string_view_literals;
    return std::array{"Rendre"sv, "Laisser"sv};
}

struct FichierRetour {
    Cible cible;
    std::optional<std::string> chemin_avant;
    std::optional<Condense> condense_actuel;
    std::optional<std::string> version_avant;
    std::uint64_t taille_avant = 0;
    std::optional<Condense> condense_avant;
    fusion::TypeEntree type_entree = fusion::TypeEntree::Fichier;
    bool rendable = false;
    bool unique = false;
    bool modifie_depuis = false;
    std::optional<ChoixFichier> choix;
    // The permission bits the version comes back with, where the journal knows them.
    std::optional<std::uint32_t> mode_avant;

    // Every field is signed, in this order.
    static constexpr auto champs =
        std::tuple{fusion::cbor::champ("cible", &FichierRetour::cible),
                   fusion::cbor::champ("chemin_avant", &FichierRetour::chemin_avant),
                   fusion::cbor::champ("condense_actuel", &FichierRetour::condense_actuel),
                   fusion::cbor::champ("version_avant", &FichierRetour::version_avant),
                   fusion::cbor::champ("taille_avant", &FichierRetour::taille_avant),
                   fusion::cbor::champ("condense_avant", &FichierRetour::condense_avant),
                   fusion::cbor::champ("type_entree", &FichierRetour::type_entree),
                   fusion::cbor::champ("rendable", &FichierRetour::rendable),
                   fusion::cbor::champ("unique", &FichierRetour::unique),
                   fusion::cbor::champ("modifie_depuis", &FichierRetour::modifie_depuis),
                   fusion::cbor::champ("choix", &FichierRetour::choix),
                   fusion::cbor::champ_omis_si_vide("mode_avant", &FichierRetour::mode_avant)};
};

struct PlanRetour {
    std::string id;
    std::string travail;
    std::string personne;
    std::uint64_t expire = 0;
    std::vector<FichierRetour> fichiers;
    std::vector<std::uint8_t> signature;
    // The folders the merge created; they are removed again once empty. Not signed: removing
    // an empty folder loses nothing.
    std::vector<Cible> dossiers_crees;

    // The bytes the signature covers; empty when they cannot be written within 1 MiB.
    [[nodiscard]] std::vector<std::uint8_t> contenu_signe() const;
};

class VerificateurPlan {
  public:
    virtual ~VerificateurPlan() = default;
    virtual bool verifier(const std::vector<std::uint8_t>& contenu,
                          const std::vector<std::uint8_t>& signature) = 0;
};

namespace erreur {
struct NonSigne {};
struct Expire {};
struct ChoixRequis {
    std::vector<Cible> cibles;
};
struct DevenuFaux {
    std::vector<Cible> cibles;
};
}  // namespace erreur
struct ErreurRetour : std::variant<erreur::NonSigne, erreur::Expire, erreur::ChoixRequis,
                                   erreur::DevenuFaux, fusion::ErreurFusion> {
    using variant::variant;
    [[nodiscard]] std::string texte() const;
};

// Refuses a merge plan whose undo could not be carried out: the rollback plan it implies, at
// its largest (every version reference of the greatest length, every line to give back), must
// be signed and stored within 1 MiB like any plan, and the journal must be able to compute its
// own plan and record the undo.
[[nodiscard]] socle::Resultat<void, fusion::ErreurFusion> verifier_retour_de(
    const fusion::Plan& fusion, ports::LecteurReel& lecteur, ports::Carnet& carnet);

[[nodiscard]] socle::Resultat<fusion::Bilan, ErreurRetour> executer_plan(
    const PlanRetour& plan, VerificateurPlan& verificateur, std::uint64_t maintenant,
    ports::Ports& ports);

}  // namespace tesku_revue::retour
