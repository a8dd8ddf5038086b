// The words and one-line summaries shown to the person for the values the engine keeps (job
// states, journal entry kinds, classes of held sends, kinds of change, undo cases, merge
// refusals, journal summaries, the review's replies), in the language in force. Table texts
// are static.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "tesku_carnet/resume.hpp"
#include "tesku_objets/listes.hpp"
#include "tesku_revue/carte.hpp"

namespace tesku_service::textes {

// The journal code of a plan concluded at start-up because its folder had gone.
inline constexpr std::string_view code_plan_abandonne = "QZ-R15";

[[nodiscard]] std::string_view etat(tesku_objets::EtatTravail e);
[[nodiscard]] std::string_view genre(tesku_objets::Genre g);
[[nodiscard]] std::string_view classe(tesku_objets::ClasseAction c);
[[nodiscard]] std::string_view nature_changement(tesku_objets::NatureChangement n);
[[nodiscard]] std::string_view cas_retour(tesku_objets::CasRetour c);
[[nodiscard]] std::string_view choix(tesku_objets::Choix c);
// Why a merge operation was not done, by the motif's position (Conflit, Ouvert, Altere,
// MagasinPlein, Refuse, Dependance, DossierOccupe); the empty text past the last.
[[nodiscard]] std::string_view motif_fusion(std::size_t position);

// What a review refusal tells the person: what was not done and what to do instead.
[[nodiscard]] std::string_view erreur_revue(tesku_revue::revue::ErreurRevue e);

// The replies of the end of a job, of its review and of the merge of its decisions.
enum class TexteRevue : std::uint8_t {
    Defaire,  // {0} job: how to undo it
    RevueIntrouvable,
    TravailIntrouvable,
    PasEnCours,
    ArretImpossible,  // {0} why
    RevueImpossible,  // {0} why
    PasEnRevue,       // {0} job
    AucuneRevue,
    Gardees,              // {0} count, {1} English "n cards"
    EncoreEnAttente,      // {0} count, {1} English "n cards are"
    RepriseInachevee,     // {0} job
    RepriseTerminee,      // {0} how to undo
    DejaAppliquesGardes,  // {0} count, {1} English "n items", {2} how to undo
    RepriseGardee,        // {0} how to undo
    ToutJete,
    DossierInconnu,
    VersionsNonGardees,  // {0} count, {1} English "n files"
    ConsignesAssistant,
    CarnetIndisponible,
    DecisionsManquantes,  // {0} count, {1} English "n cards are"
    PlanTropGrand,        // {0} why
    ApplicationArretee,   // {0} why, {1} job
    DossierOccupe,        // {0} job
    SessionFermee,
    Appliquee,  // {0} job, {1} how to undo
    NouvellesCartes,
};
// The text with its values put in place of the {0}, {1}, … marks; each text takes the values
// listed beside its name, in that order.
[[nodiscard]] std::string revue(TexteRevue t, std::initializer_list<std::string_view> valeurs = {});

// "1 item", "0 items", "12 items".
[[nodiscard]] std::string nombre_en(std::uint64_t n, std::string_view singulier,
                                    std::string_view pluriel);
// The first ten files, each as "path (kind of change)", joined by ", ".
[[nodiscard]] std::string joindre_parentheses(
    std::span<const tesku_carnet::resume::FichierFusion> fichiers);
// The one-line summary of a journal entry.
[[nodiscard]] std::string resume(const tesku_carnet::resume::Resume& r);

}  // namespace tesku_service::textes
