// The value lists that several records carry, each with its names once, in order: a value is
// written as its name and its index is its position.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tesku_objets/cbor/champs.hpp"

namespace tesku_objets {

using namespace std::string_view_literals;

// The 21 kinds of journal entry.
enum class Genre : std::uint8_t {
    TravailOuvert,
    Travail,
    Cartes,
    Decision,
    Retenue,
    Fusion,
    Defaire,
    TravailClos,
    Oubli,
    Purge,
    Reglage,
    Aidant,
    Compte,
    Persistance,
    PretOuvert,
    PretRevoque,
    PretRefuse,
    SecretArrete,
    Signal,
    Sceau,
    Erreur,
};
constexpr auto noms_cbor(Genre) {
    return std::array{"TRAVAIL_OUVERT"sv, "TRAVAIL"sv,       "CARTES"sv,      "DECISION"sv,
                      "RETENUE"sv,        "FUSION"sv,        "DEFAIRE"sv,     "TRAVAIL_CLOS"sv,
                      "OUBLI"sv,          "PURGE"sv,         "REGLAGE"sv,     "AIDANT"sv,
                      "COMPTE"sv,         "PERSISTANCE"sv,   "PRET_OUVERT"sv, "PRET_REVOQUE"sv,
                      "PRET_REFUSE"sv,    "SECRET_ARRETE"sv, "SIGNAL"sv,      "SCEAU"sv,
                      "ERREUR"sv};
}

enum class Auteur : std::uint8_t { Service, Personne, Aidant };
constexpr auto noms_cbor(Auteur) {
    return std::array{"service"sv, "personne"sv, "aidant"sv};
}

// Job states, in the order of the job state machine.
enum class EtatTravail : std::uint8_t {
    Prepare,
    EnCours,
    Suspendu,
    Fini,
    EnRevue,
    Garde,
    Jete,
    Partiel,
    Clos,
    Abandonne,
};
constexpr auto noms_cbor(EtatTravail) {
    return std::array{"prepare"sv, "en_cours"sv, "suspendu"sv, "fini"sv, "en_revue"sv,
                      "garde"sv,   "jete"sv,     "partiel"sv,  "clos"sv, "abandonne"sv};
}

enum class ModeBureau : std::uint8_t { MemeBureau, SessionOs, VmMacos, SansEcran };
constexpr auto noms_cbor(ModeBureau) {
    return std::array{"meme_bureau"sv, "session_os"sv, "vm_macos"sv, "sans_ecran"sv};
}

// Card choices.
enum class Choix : std::uint8_t {
    Garder,
    Jeter,
    GarderMienne,
    PrendreAssistant,
    GarderLesDeux,
    Vu
};
// How a choice names itself where one byte of a byte string stands in its place.
constexpr std::string_view description_cbor(Choix) {
    return "enum Choix";
}
constexpr auto noms_cbor(Choix) {
    return std::array{"garder"sv,          "jeter"sv, "garder_mienne"sv, "prendre_assistant"sv,
                      "garder_les_deux"sv, "vu"sv};
}

enum class TypeEntree : std::uint8_t { Fichier, Repertoire, Lien, Paquet };
constexpr auto noms_cbor(TypeEntree) {
    return std::array{"fichier"sv, "repertoire"sv, "lien"sv, "paquet"sv};
}

enum class NatureChangement : std::uint8_t {
    Creation,
    Modification,
    Suppression,
    Renommage,
    Attributs
};
constexpr auto noms_cbor(NatureChangement) {
    return std::array{"creation"sv, "modification"sv, "suppression"sv, "renommage"sv,
                      "attributs"sv};
}

enum class RaisonRetrait : std::uint8_t {
    PurgeePlace,
    Retention,
    Oubliee,
    SansRetour,
    Absente,
    DossierInaccessible,
};
constexpr auto noms_cbor(RaisonRetrait) {
    return std::array{"purgee_place"sv, "retention"sv, "oubliee"sv,
                      "sans_retour"sv,  "absente"sv,   "dossier_inaccessible"sv};
}

// The case of one file in a rollback plan, which sets the choices its line offers and the one
// proposed. Each is decided from what the job did to the file and the file's state now:
//   R1   changed by the job, untouched since: its earlier version comes back.
//   R2   changed again since the job (or created by it and changed since): the person's version
//        stays unless they take the earlier one; where the file is gone since, the earlier one
//        comes back unless they keep it gone.
//   R2U  R2 for a file whose inside the review cannot see (the catalogue's `uniques`): nothing
//        is proposed, the person must choose.
//   R3   created by the job: removed while untouched since, unless kept; left so when gone.
//   R4   deleted by the job, its path free now or freed by the same undo: put back.
//   R5   deleted by the job, its name taken since: put back under a "(retour)" name, or not.
//   R6   cannot come back: no earlier version (marked as having no undo, never deposited, or
//        withdrawn from the store), with the reason.
//   R7   its folder, or the folder it was moved from, cannot be reached.
//   R8   moved by the job, untouched since: back to its former name, or beside it under a
//        "(retour)" name when that name is taken now; or left where it is.
enum class CasRetour : std::uint8_t { R1, R2, R2U, R3, R4, R5, R6, R7, R8 };
constexpr auto noms_cbor(CasRetour) {
    return std::array{"R1"sv, "R2"sv, "R2-U"sv, "R3"sv, "R4"sv, "R5"sv, "R6"sv, "R7"sv, "R8"sv};
}

enum class DureePret : std::uint8_t { Travail, SeptJours, TrenteJours };
constexpr auto noms_cbor(DureePret) {
    return std::array{"travail"sv, "7j"sv, "30j"sv};
}

// Classes of outbound actions that the gate holds.
enum class ClasseAction : std::uint8_t {
    Courriel,
    Publication,
    Achat,
    Inscription,
    TelechargementExecutable,
    Impression,
    Connexion,
    TransfertVolume,
    SiteInconnu,
    SuppressionEnLigne,
    ReglageCompte,
};
constexpr auto noms_cbor(ClasseAction) {
    return std::array{"courriel"sv,
                      "publication"sv,
                      "achat"sv,
                      "inscription"sv,
                      "telechargement_executable"sv,
                      "impression"sv,
                      "connexion"sv,
                      "transfert_volume"sv,
                      "site_inconnu"sv,
                      "suppression_en_ligne"sv,
                      "reglage_compte"sv};
}

enum class ChoixConnexion : std::uint8_t { Refus, Lecture, Brouillon, Complete, PretDirect };
constexpr auto noms_cbor(ChoixConnexion) {
    return std::array{"refus"sv, "lecture"sv, "brouillon"sv, "complete"sv, "pret_direct"sv};
}

enum class Decideur : std::uint8_t { Personne, Responsable, Aidant, Expiration, Systeme };
constexpr auto noms_cbor(Decideur) {
    return std::array{"personne"sv, "responsable"sv, "aidant"sv, "expiration"sv, "systeme"sv};
}

// Levels of presence proof.
enum class NiveauPresence : std::uint8_t { Aucune, Geste, Hello };
constexpr auto noms_cbor(NiveauPresence) {
    return std::array{"aucune"sv, "geste"sv, "hello"sv};
}

// Card colours.
enum class Couleur : std::uint8_t { Vert, Orange, Rouge };
constexpr auto noms_cbor(Couleur) {
    return std::array{"vert"sv, "orange"sv, "rouge"sv};
}

// States of a request held by the outbound gate.
enum class EtatAction : std::uint8_t { Retenue, Relachee, Refusee, Expiree, Perdue };
constexpr auto noms_cbor(EtatAction) {
    return std::array{"retenue"sv, "relachee"sv, "refusee"sv, "expiree"sv, "perdue"sv};
}

// Operations that a presence challenge guards.
enum class VerbeDefi : std::uint8_t {
    DecisionAction,
    ReductionProtection,
    GarderEnAttente,
    GarderCarte,
    ReprendreCle,
    RetraitModeToujours,
    Aidant,
    CarnetLarge,
    CarnetAutre,
    RetourExecuter,
    RetourAutre,
    Repere,
};
constexpr auto noms_cbor(VerbeDefi) {
    return std::array{"decision_action"sv, "reduction_protection"sv, "garder_en_attente"sv,
                      "garder_carte"sv,    "reprendre_cle"sv,        "retrait_mode_toujours"sv,
                      "aidant"sv,          "carnet_large"sv,         "carnet_autre"sv,
                      "retour_executer"sv, "retour_autre"sv,         "repere"sv};
}

// Algorithms of a person's presence key.
enum class TypeCle : std::uint8_t { Ed25519, P256 };
constexpr auto noms_cbor(TypeCle) {
    return std::array{"ed25519"sv, "p256"sv};
}

// The name of a value, for texts and logs.
template <cbor::NomsComplets E>
constexpr std::string_view nom(E valeur) {
    return noms_cbor(valeur)[static_cast<std::size_t>(valeur)];
}

}  // namespace tesku_objets
