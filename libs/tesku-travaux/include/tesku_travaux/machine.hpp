// The job state machine: one table of the allowed events, from which state, to which state and
// with which reason. `transition` only answers; whoever applies it journals first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_objets/ids.hpp"
#include "tesku_objets/listes.hpp"

namespace tesku_travaux::machine {

using tesku_objets::EtatTravail;

enum class NatureTravail : std::uint8_t { Tache, Connexion, Preparation };
constexpr auto noms_cbor(NatureTravail) {
    return std::array{std::string_view("tache"), std::string_view("connexion"),
                      std::string_view("preparation")};
}

// The reasons of transitions, numbered from 0.
enum class Motif : std::uint8_t {
    Ouvert,
    Lance,
    EchecDouble,
    EchecLancement,
    BlocageVm,
    FiltresAbsents,
    CompteInutilisable,
    AccordRefuse,
    ConnexionExpiree,
    EffacementEnAttente,
    MainRendue,
    McpFin,
    Inactivite,
    Fermeture,
    ConnexionFaite,
    SortieProcessus,
    PreparationFaite,
    PreparationExpiree,
    ServiceArrete,
    CourtierArrete,
    CompteManquant,
    ComptePromu,
    Reprise,
    Revoir,
    Classe,
    Decisions,
    FusionFaite,
    SansDecisionJ14,
    ConnexionClose,
    PreparationClose,
};
constexpr auto noms_cbor(Motif) {
    using namespace std::string_view_literals;
    return std::array{"ouvert"sv,
                      "lance"sv,
                      "echec_double"sv,
                      "echec_lancement"sv,
                      "blocage_vm"sv,
                      "filtres_absents"sv,
                      "compte_inutilisable"sv,
                      "accord_refuse"sv,
                      "connexion_expiree"sv,
                      "effacement_en_attente"sv,
                      "main_rendue"sv,
                      "mcp_fin"sv,
                      "inactivite"sv,
                      "fermeture"sv,
                      "connexion_faite"sv,
                      "sortie_processus"sv,
                      "preparation_faite"sv,
                      "preparation_expiree"sv,
                      "service_arrete"sv,
                      "courtier_arrete"sv,
                      "compte_manquant"sv,
                      "compte_promu"sv,
                      "reprise"sv,
                      "revoir"sv,
                      "classe"sv,
                      "decisions"sv,
                      "fusion_faite"sv,
                      "sans_decision_j14"sv,
                      "connexion_close"sv,
                      "preparation_close"sv};
}

// The job events, numbered 1 to 11 in this order.
enum class TypeEvenement : std::uint8_t {
    Lancer = 1,
    EchecOuverture,
    SignalerFin,
    Suspendre,
    Reprendre,
    Revoir,
    SignalerClasse,
    SignalerIssue,
    SignalerClos,
    Abandonner,
    CloreSansRevue,
};
[[nodiscard]] std::string_view nom(TypeEvenement t);

// Why a job's program ended; its reason is the motif `main_rendue` plus this number.
enum class RaisonFin : std::uint8_t {
    MainRendue,
    McpFin,
    Inactivite,
    Fermeture,
    ConnexionFaite,
    SortieProcessus,
    PreparationFaite,
};

// The outcome of a review: what the person kept.
enum class Issue : std::uint8_t { Garde, Jete, Partiel };

// An event with its parameter: the failure kind (`echec_ouverture`, 0 to 6), the end reason
// or the outcome; 0 for the others.
struct Evenement {
    TypeEvenement type;
    std::uint8_t parametre = 0;

    static Evenement lancer() { return {TypeEvenement::Lancer}; }
    static Evenement echec_ouverture(std::uint8_t k) { return {TypeEvenement::EchecOuverture, k}; }
    static Evenement signaler_fin(RaisonFin r) {
        return {TypeEvenement::SignalerFin, static_cast<std::uint8_t>(r)};
    }
    static Evenement suspendre() { return {TypeEvenement::Suspendre}; }
    static Evenement reprendre() { return {TypeEvenement::Reprendre}; }
    static Evenement revoir() { return {TypeEvenement::Revoir}; }
    static Evenement signaler_classe() { return {TypeEvenement::SignalerClasse}; }
    static Evenement signaler_issue(Issue i) {
        return {TypeEvenement::SignalerIssue, static_cast<std::uint8_t>(i)};
    }
    static Evenement signaler_clos() { return {TypeEvenement::SignalerClos}; }
    static Evenement abandonner() { return {TypeEvenement::Abandonner}; }
    static Evenement clore_sans_revue() { return {TypeEvenement::CloreSansRevue}; }

    [[nodiscard]] std::uint8_t numero() const { return static_cast<std::uint8_t>(type); }
    friend bool operator==(const Evenement&, const Evenement&) = default;
};

struct Transition {
    EtatTravail avant;
    EtatTravail apres;
    std::uint8_t evenement;  // 1 to 11
    Motif motif;
    friend bool operator==(const Transition&, const Transition&) = default;
};

struct EvenementInterdit {
    TypeEvenement evenement;
    EtatTravail etat;
};
struct MotifImpossible {
    Motif motif;
    NatureTravail nature;
};
struct ErreurTransition : std::variant<EvenementInterdit, MotifImpossible> {
    using variant::variant;
    // "transition_interdite : {event} depuis l'état {state}", or
    // "transition_interdite : motif {reason} impossible pour la nature {nature}".
    [[nodiscard]] std::string texte() const;
};

[[nodiscard]] socle::Resultat<Transition, ErreurTransition> transition(NatureTravail nature,
                                                                       EtatTravail etat,
                                                                       Evenement evenement);

// Whether every copy a job opened has frozen, so that the job may be called finished.
struct PreuveGel {
    [[nodiscard]] static bool confirmer(bool drapeau,
                                        const std::vector<tesku_objets::ids::IdDouble>& attendus,
                                        const std::vector<tesku_objets::ids::IdDouble>& geles);
};

}  // namespace tesku_travaux::machine
