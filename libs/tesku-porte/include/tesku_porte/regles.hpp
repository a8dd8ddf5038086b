// The gate's one rule set: the rules that hold a send for the person's decision, the lists
// of names, hosts and headers the examination consults, and every threshold and cap. The
// built-in set is the only one the system carries; there is no rule file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_objets/listes.hpp"

namespace tesku_porte::regles {

using tesku_objets::ClasseAction;

namespace condition {
struct NumeroCarte {};
struct ChampCarte {
    std::vector<std::string> noms;
};
struct Prestataire {};
struct Courriel {};
struct Executable {};  // never applies
struct Volume {
    std::uint64_t octets;  // applies to a declared body size above it
};
struct SiteInconnuSensible {};
struct SiteInconnuCumul {};
struct SiteInconnuEditeur {};
struct SiteInconnuRegistre {};
}  // namespace condition

using ConditionRegle =
    std::variant<condition::NumeroCarte, condition::ChampCarte, condition::Prestataire,
                 condition::Courriel, condition::Executable, condition::Volume,
                 condition::SiteInconnuSensible, condition::SiteInconnuCumul,
                 condition::SiteInconnuEditeur, condition::SiteInconnuRegistre>;

struct Regle {
    std::string id;
    ConditionRegle condition;
    ClasseAction classe;
};

struct JeuRegles {
    std::uint32_t version = 0;
    std::vector<Regle> regles;
    std::vector<std::string> prestataires_paiement;
    std::vector<std::string> traceurs;
    std::vector<std::string> depots_publics;  // not consulted by the examination
    std::vector<std::string> champs_personnels;
    std::vector<std::string> champs_secrets;
    std::vector<std::string> extensions_executables;  // not consulted by the examination
    std::vector<std::string> en_tetes_ordinaires;
    std::vector<std::string> suffixes_enregistrables;
    std::vector<std::uint16_t> ports_standard;
    std::uint64_t seuil_cumul = 0;
    std::uint64_t seuil_global = 0;
    std::uint64_t plafond_octets_1 = 0;
    std::uint64_t plafond_octets_2 = 0;
    std::uint64_t age_maximal = 0;
    std::uint32_t nombre_maximal = 0;
    std::uint64_t longueur_lecture = 0;
    std::uint64_t longueur_chemin_registre = 0;
    std::uint64_t longueur_requete_registre = 0;
    std::uint64_t seuil_alerte_volume = 0;
    std::uint64_t plafond_volume = 0;
    std::uint64_t validite_defi = 0;
    std::uint64_t longueur_extrait = 0;

    [[nodiscard]] static JeuRegles demonstrateur();
};

namespace erreur {
struct SignatureInvalide {};
struct Illisibles {
    std::string texte;
};
struct Incoherentes {
    std::string texte;
};
}  // namespace erreur
using ErreurRegles =
    std::variant<erreur::SignatureInvalide, erreur::Illisibles, erreur::Incoherentes>;

// Passes when the rule set holds together; otherwise its first inconsistency.
[[nodiscard]] socle::Resultat<void, ErreurRegles> verifier(const JeuRegles& regles);

// Rank of a class for the choice among applicable rules (achat highest).
[[nodiscard]] int priorite(ClasseAction classe) noexcept;

}  // namespace tesku_porte::regles
