#include "tesku_service/textes.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "fmt/format.h"
#include "tesku_carnet/carnet.hpp"
#include "tesku_revue/fusion/plan.hpp"
#include "tesku_service/langue.hpp"

namespace tesku_service::textes {

namespace {

using Paire = std::pair<std::string_view, std::string_view>;

template <std::size_t N, class E>
std::string_view dans(const std::array<Paire, N>& table, E valeur) {
    const auto i = static_cast<std::size_t>(valeur);
    if (i >= N) return {};
    return langue::t(table[i].first, table[i].second);
}

constexpr std::array<Paire, 10> etats{{
    {"en préparation", "being prepared"},
    {"en cours", "in progress"},
    {"suspendu", "paused"},
    {"fini", "finished"},
    {"en revue", "in review"},
    {"gardé", "kept"},
    {"jeté", "discarded"},
    {"gardé en partie", "partly kept"},
    {"terminé", "done"},
    {"abandonné", "abandoned"},
}};
constexpr std::array<Paire, 21> genres{{
    {"travail ouvert", "task opened"},
    {"travail", "task"},
    {"revue", "review"},
    {"décision", "decision"},
    {"envoi retenu", "send held back"},
    {"gardé", "kept"},
    {"défait", "undone"},
    {"travail terminé", "task finished"},
    {"oubli", "forgotten"},
    {"nettoyage", "cleanup"},
    {"réglage", "setting"},
    {"aidant", "helper"},
    {"compte", "account"},
    {"démarrage", "startup"},
    {"prêt ouvert", "access lent"},
    {"prêt retiré", "access withdrawn"},
    {"prêt refusé", "access refused"},
    {"secret arrêté", "secret stopped"},
    {"signal", "signal"},
    {"raccord", "seal"},
    {"incident", "incident"},
}};
constexpr std::array<Paire, 11> classes{{
    {"envoi d'un courriel", "sending an email"},
    {"publication", "publishing a post"},
    {"achat", "purchase"},
    {"inscription sur un site", "signing up on a site"},
    {"téléchargement d'un programme", "downloading a program"},
    {"impression", "printing"},
    {"connexion à un compte", "signing in to an account"},
    {"envoi de gros volume", "sending a large amount of data"},
    {"données vers un site nouveau", "data to a new site"},
    {"suppression en ligne", "deleting something online"},
    {"réglage d'un compte en ligne", "changing an online account setting"},
}};
constexpr std::array<Paire, 5> natures{{
    {"créé", "created"},
    {"modifié", "changed"},
    {"supprimé", "deleted"},
    {"renommé", "renamed"},
    {"attributs", "attributes"},
}};
constexpr std::array<Paire, 9> cas{{
    {"revient à la version d'avant le travail", "goes back to the version from before the task"},
    {"modifié depuis : votre version actuelle est gardée, sauf choix contraire",
     "changed since: your current version is kept, unless you choose otherwise"},
    {"modifié depuis : un choix est nécessaire", "changed since: a choice is needed"},
    {"créé par le travail : retiré", "created by the task: removed"},
    {"supprimé par le travail : remis", "deleted by the task: put back"},
    {"supprimé par le travail, et le nom est repris : remis sous « (retour) »",
     "deleted by the task, and the name is now taken: put back with “(retour)” added to its "
     "name"},
    {"ne peut pas revenir", "cannot go back"},
    {"dossier inaccessible", "folder cannot be reached"},
    {"renommé par le travail : remis à son ancien nom",
     "renamed by the task: given back its old name"},
}};
constexpr std::array<Paire, 15> motifs{{
    {"le fichier a changé dans votre dossier depuis le début du travail",
     "the file changed in your folder since the task began"},
    {"le fichier est ouvert dans un programme", "the file is open in a program"},
    {"la copie de l'assistant a changé après la fin du travail",
     "the assistant's copy changed after the task ended"},
    {"pas assez de place pour garder la version d'avant",
     "not enough room to keep the earlier version"},
    {"ce chemin n'est pas dans un dossier couvert", "this path is not in a covered folder"},
    {"une étape précédente n'a pas pu être faite", "an earlier step could not be done"},
    {"un fichier que vous gardez occupe la place de son dossier",
     "a file you keep stands where its folder would be"},
    {"vous gardez un fichier dans ce dossier", "you keep a file in this folder"},
    {"vous ne pouvez pas écrire dans ce dossier", "you cannot write in this folder"},
    {"ce fichier ou son dossier est protégé contre les changements",
     "this file or its folder is protected against changes"},
    {"ce dossier est sur un disque en lecture seule", "this folder is on a read-only disk"},
    {"ce dossier est sur un autre disque", "this folder is on another disk"},
    {"ce nom est trop long pour ce disque", "this name is too long for this disk"},
    {"le disque de ce dossier est plein", "the disk of this folder is full"},
    {"vos choix gardent ici le dossier et les documents qu'il contient",
     "your choices keep the folder here, with the documents in it"},
}};
static_assert(motifs.size() ==
              static_cast<std::size_t>(tesku_revue::fusion::MotifConflit::PlaceGardee) + 1);
constexpr std::array<Paire, 6> choix_{{
    {"garder", "keep"},
    {"jeter", "discard"},
    {"garder ma version", "keep my version"},
    {"prendre celle de l'assistant", "use the assistant's version"},
    {"garder les deux", "keep both"},
    {"vu", "seen"},
}};

constexpr std::array<Paire, 8> erreurs_revue{{
    {"Cette carte est introuvable dans ce travail. Rien n'a été fait.",
     "This card cannot be found in this task. Nothing was done."},
    {"Ce choix n'est pas proposé pour cette carte. Rien n'a été fait. Voyez les choix offerts : "
     "⌘J dans le terminal, ou la demande revue_cartes.",
     "This choice is not offered for this card. Nothing was done. See the choices offered: ⌘J "
     "in the terminal, or the request revue_cartes."},
    {"Cette carte concerne un envoi retenu : elle se décide dans la fenêtre de décision (ou "
     "refusez l'envoi par la demande porte_refuser). Rien n'a été fait.",
     "This card is about a send that is held back: it is decided in the decision window (or "
     "refuse the send with the request porte_refuser). Nothing was done."},
    {"Le double n'est pas complet : seul « jeter » est possible. Rien n'a été gardé.",
     "The copy is not complete: only “discard” is possible. Nothing was kept."},
    {"Une carte rouge attend votre réponse. Rien n'a été gardé. Répondez d'abord aux cartes "
     "rouges.",
     "A red card is waiting for your answer. Nothing was kept. Answer the red cards first."},
    {"Le carnet n'a pas pu écrire la décision. Rien n'a été appliqué. Réessayez (QZ-R06).",
     "The logbook could not record the decision. Nothing was applied. Try again (QZ-R06)."},
    {"Le retrait n'a pas abouti (QZ-R10). Rien d'autre n'a changé. Réessayez.",
     "The removal did not go through (QZ-R10). Nothing else was changed. Try again."},
    {"Cette carte ne peut pas servir de règle. Rien n'a changé.",
     "This card cannot be used as a rule. Nothing was changed."},
}};
static_assert(erreurs_revue.size() ==
              static_cast<std::size_t>(tesku_revue::revue::ErreurRevue::ApprentissageRefuse) + 1);

constexpr std::array<Paire, 6> raisons_retrait{{
    {"la version d'avant a été retirée pour faire de la place",
     "the earlier version was removed to free up room"},
    {"la version d'avant a dépassé la durée de conservation",
     "the earlier version is past the time it is kept"},
    {"ce travail a été oublié", "this task was forgotten"},
    {"vous aviez gardé ce fichier sans retour possible", "you kept this file without a way back"},
    {"aucune version d'avant n'a été gardée", "no earlier version was kept"},
    {"le dossier n'est pas accessible", "the folder cannot be reached"},
}};
static_assert(raisons_retrait.size() ==
              static_cast<std::size_t>(tesku_objets::RaisonRetrait::DossierInaccessible) + 1);

// In the order of motifs: an undo's words for the same causes.
constexpr std::array<Paire, 15> motifs_retour{{
    {"il a changé entre-temps", "it changed in the meantime"},
    {"il est ouvert dans un programme", "it is open in a program"},
    {"la version d'avant gardée ne correspond plus", "the kept earlier version no longer matches"},
    {"pas de place dans le magasin de versions pour garder votre version actuelle",
     "no room in the version store to keep your current version"},
    {"ce chemin n'est pas accessible", "this path cannot be reached"},
    {"une étape précédente n'a pas pu être faite", "an earlier step could not be done"},
    {"un fichier que vous gardez occupe la place de son dossier",
     "a file you keep stands where its folder would be"},
    {"vous gardez un fichier dans ce dossier", "you keep a file in this folder"},
    {"vous ne pouvez pas écrire dans ce dossier", "you cannot write in this folder"},
    {"ce fichier ou son dossier est protégé contre les changements",
     "this file or its folder is protected against changes"},
    {"ce dossier est sur un disque en lecture seule", "this folder is on a read-only disk"},
    {"ce dossier est sur un autre disque", "this folder is on another disk"},
    {"ce nom est trop long pour ce disque", "this name is too long for this disk"},
    {"le disque de ce dossier est plein", "the disk of this folder is full"},
    {"vos choix gardent ici un autre élément", "your choices keep something else here"},
}};
static_assert(motifs_retour.size() == motifs.size());

// In the order of the merge error's alternatives.
constexpr std::array<Paire, 10> raisons_fusion{{
    {"le double n'a pas pu être lu en entier (QZ-R01)",
     "the copy could not be read whole (QZ-R01)"},
    {"des cartes attendent votre réponse", "cards are waiting for your answer"},
    {"votre confirmation est nécessaire", "your confirmation is needed"},
    {"Gruvelin n'a pas pu enregistrer son plan sur le disque",
     "Gruvelin could not save its plan on the disk"},
    {"le carnet est indisponible (QZ-R06)", "the logbook is not available (QZ-R06)"},
    {"il n'y a pas assez de place sur le disque (QZ-R04)",
     "there is not enough room on the disk (QZ-R04)"},
    {"une étape n'a pas pu être faite dans vos dossiers ou dans les données de Gruvelin",
     "a step could not be done in your folders or in Gruvelin's data"},
    {"le plan enregistré ne peut pas être lu", "the saved plan cannot be read"},
    {"un fichier a changé depuis que le plan a été fait (QZ-R07)",
     "a file changed after the plan was made (QZ-R07)"},
    {"ce travail change trop de choses pour un seul plan et son retour",
     "this task changes too much for one plan and its undo"},
}};
static_assert(raisons_fusion.size() ==
              std::variant_size_v<tesku_revue::fusion::ErreurFusion::variant>);
// In the order of the undo error's alternatives, before the merge error it may hold.
constexpr std::array<Paire, 4> raisons_retour{{
    {"le plan de retour n'est pas signé, ou a été altéré (QZ-R07)",
     "the undo plan is not signed, or was altered (QZ-R07)"},
    {"le plan de retour a expiré (QZ-R07)", "the undo plan has expired (QZ-R07)"},
    {"des fichiers uniques changés depuis demandent votre choix (QZ-R07)",
     "unique files changed since need your choice (QZ-R07)"},
    {"un fichier a changé depuis que le plan a été fait (QZ-R07)",
     "a file changed after the plan was made (QZ-R07)"},
}};
static_assert(raisons_retour.size() + 1 ==
              std::variant_size_v<tesku_revue::retour::ErreurRetour::variant>);

template <class E>
struct Gabarit {
    E texte;
    std::size_t valeurs;  // how many values the {n} marks of both languages take
    std::string_view francais;
    std::string_view anglais;
};
using GabaritRevue = Gabarit<TexteRevue>;
using GabaritRetour = Gabarit<TexteRetour>;
using GabaritTravaux = Gabarit<TexteTravaux>;

constexpr std::array gabarits_revue{
    GabaritRevue{TexteRevue::Defaire, 1,
                 "⌘Z dans le terminal, ou la demande retour_plan sur le travail {0}.",
                 "⌘Z in the terminal, or the request retour_plan on task {0}."},
    GabaritRevue{TexteRevue::RevueIntrouvable, 0, "Revue introuvable.",
                 "The review cannot be found."},
    GabaritRevue{TexteRevue::TravailIntrouvable, 0, "Travail introuvable. Rien n'est perdu.",
                 "The task cannot be found. Nothing is lost."},
    GabaritRevue{TexteRevue::PasEnCours, 0, "Ce travail n'est pas en cours. Rien n'a été fait.",
                 "This task is not running. Nothing was done."},
    GabaritRevue{TexteRevue::ArretImpossible, 1,
                 "Le travail n'a pas pu être arrêté ({0}). Rien n'est perdu : le double est "
                 "intact.",
                 "The task could not be stopped ({0}). Nothing is lost: the copy is intact."},
    GabaritRevue{TexteRevue::RevueImpossible, 1,
                 "La revue n'a pas pu être préparée ({0}). Rien n'est perdu : le double est "
                 "gardé.",
                 "The review could not be prepared ({0}). Nothing is lost: the copy is kept."},
    GabaritRevue{TexteRevue::PasEnRevue, 1,
                 "Le travail {0} n'attend pas de revue. Rien n'a été fait.",
                 "Task {0} is not waiting for review. Nothing was done."},
    GabaritRevue{TexteRevue::AucuneRevue, 0, "Aucun travail n'attend de revue.",
                 "No task is waiting for review."},
    GabaritRevue{TexteRevue::Gardees, 2, "{0} carte(s) gardée(s).", "{1} kept."},
    GabaritRevue{TexteRevue::EncoreEnAttente, 2,
                 " {0} carte(s) attendent encore votre réponse : « Garder le reste » ne garde "
                 "jamais ce qui fait entrer du code ou des consignes pour l'assistant (comme "
                 "CLAUDE.md).",
                 " {1} still waiting for your answer: “Accept all the rest” never keeps anything "
                 "that brings in code or instructions for the assistant (such as CLAUDE.md)."},
    GabaritRevue{TexteRevue::RepriseInachevee, 1,
                 "L'application commencée n'a pas pu être terminée. Rien n'est perdu : ce qui "
                 "était fait est gardé. Réessayez : ⌘Z dans le terminal, ou la demande "
                 "revue_tout_jeter sur le travail {0}.",
                 "The merge that had begun could not be finished. Nothing is lost: what was done "
                 "is kept. Try again: ⌘Z in the terminal, or the request revue_tout_jeter on "
                 "task {0}."},
    GabaritRevue{TexteRevue::RepriseTerminee, 1,
                 "L'application commencée est terminée et écrite au carnet ; il ne restait rien "
                 "à jeter. Vous pouvez défaire : {0}",
                 "The merge that had begun is finished and written in the logbook; nothing was "
                 "left to discard. You can undo: {0}"},
    GabaritRevue{TexteRevue::DejaAppliquesGardes, 3,
                 "Ce que le travail avait déjà appliqué ({0} élément(s)) reste dans vos dossiers "
                 "et est écrit au carnet ; le reste est jeté. Vous pouvez le défaire : {2}",
                 "What the task had already applied ({1}) stays in your folders and is written "
                 "in the logbook; the rest is discarded. You can undo it: {2}"},
    GabaritRevue{TexteRevue::RepriseGardee, 1,
                 "Ce qui avait déjà été appliqué est gardé et écrit au carnet ; le reste est "
                 "jeté. Vous pouvez défaire : {0}",
                 "What had already been applied is kept and written in the logbook; the rest is "
                 "discarded. You can undo: {0}"},
    GabaritRevue{TexteRevue::ToutJete, 0,
                 "Tout est jeté : vos dossiers restent comme avant le travail.",
                 "Everything is discarded: your folders stay as they were before the task."},
    GabaritRevue{TexteRevue::FermeeEnAppliquant, 1,
                 " La revue se ferme quand vous appliquez ces décisions : ⌘A dans le terminal, "
                 "ou la demande revue_appliquer sur le travail {0}.",
                 " The review closes when you apply these decisions: ⌘A in the terminal, or the "
                 "request revue_appliquer on task {0}."},
    GabaritRevue{TexteRevue::DossierInconnu, 0,
                 "Le dossier de ce travail est inconnu. Rien n'a été fait.",
                 "The folder of this task is unknown. Nothing was done."},
    GabaritRevue{TexteRevue::VersionsNonGardees, 2,
                 " Attention : le magasin de versions n'a pas pu garder la nouvelle version de "
                 "{0} fichier(s) ; s'il n'a toujours pas de place quand vous défaites ce travail, "
                 "ce retour-là ne pourra pas lui-même être défait.",
                 " Warning: the version store could not keep the new version of {1}; if it "
                 "still has no room when you undo this task, that undo cannot itself be undone."},
    GabaritRevue{TexteRevue::ConsignesAssistant, 0,
                 "Ce fichier, écrit par l'assistant, lui donne du code ou des consignes qu'il "
                 "relira.",
                 "This file, written by the assistant, gives it code or instructions that it "
                 "will read again."},
    GabaritRevue{TexteRevue::CarnetIndisponible, 0,
                 "Le carnet est indisponible. Rien n'a été appliqué. Réessayez.",
                 "The logbook is not available. Nothing was applied. Try again."},
    GabaritRevue{TexteRevue::DecisionsManquantes, 2,
                 "{0} carte(s) attendent votre réponse. Rien n'a été appliqué.",
                 "{1} waiting for your answer. Nothing was applied."},
    GabaritRevue{TexteRevue::PlanTropGrand, 0,
                 "L'application est refusée : ce travail change trop de choses pour un seul "
                 "plan et son retour. Rien n'a été appliqué. Décochez des dossiers dans ⌘J "
                 "(node_modules par exemple) et acceptez le reste, ou jetez tout.",
                 "Applying is refused: this task changes too much for one plan and its undo. "
                 "Nothing was applied. Uncheck folders in ⌘J (such as node_modules) and accept "
                 "the rest, or discard it all."},
    GabaritRevue{TexteRevue::ApplicationArretee, 2,
                 "L'application s'est arrêtée ({0}). Ce qui était fait est écrit ; le reste "
                 "reprendra. Relancez : ⌘A dans le terminal, ou la demande revue_appliquer sur "
                 "le travail {1}.",
                 "Applying your decisions stopped ({0}). What was done is written down; the rest "
                 "will resume. Run again: ⌘A in the terminal, or the request revue_appliquer on "
                 "task {1}."},
    GabaritRevue{TexteRevue::DossierOccupe, 1,
                 "Ce dossier est occupé par un autre travail. Rien n'a été appliqué et rien ne "
                 "se fera tout seul. Quand il sera libre, acceptez à nouveau : ⌘A dans le "
                 "terminal, ou la demande revue_appliquer sur le travail {0}.",
                 "This folder is busy with another task. Nothing was applied, and nothing will "
                 "be by itself. When it is free, accept again: ⌘A in the terminal, or the "
                 "request revue_appliquer on task {0}."},
    GabaritRevue{TexteRevue::SessionFermee, 0,
                 "Votre session est fermée : l'application reprendra à son ouverture. Rien n'est "
                 "perdu.",
                 "Your session is closed: your decisions will be applied when you open it "
                 "again. Nothing is lost."},
    GabaritRevue{TexteRevue::Appliquee, 2,
                 "Travail {0} terminé : vos décisions sont appliquées, le double est jeté. Tout "
                 "est écrit au carnet ; vous pouvez défaire : {1}",
                 "Task {0} is finished: your decisions are applied and the copy is discarded. "
                 "Everything is written in the logbook; you can undo: {1}"},
    GabaritRevue{TexteRevue::AppliqueeSansRetour, 1,
                 "Travail {0} terminé : vos décisions sont appliquées, le double est jeté. Tout "
                 "est écrit au carnet ; rien de ce qui a été appliqué ne peut être défait.",
                 "Task {0} is finished: your decisions are applied and the copy is discarded. "
                 "Everything is written in the logbook; nothing that was applied can be undone."},
    GabaritRevue{TexteRevue::NouvellesCartes, 0,
                 "Une partie n'a pas pu être appliquée : de nouvelles cartes attendent votre "
                 "réponse. Rien n'est perdu.",
                 "Part of it could not be applied: new cards are waiting for your answer. "
                 "Nothing is lost."},
    GabaritRevue{TexteRevue::NonPortes, 2,
                 " Votre dossier a refusé {0} changement(s), laissés de côté : la liste dit "
                 "pourquoi. Vos fichiers à ces endroits n'ont pas changé.",
                 " Your folder refused {1}, left out: the list says why. Your files at those "
                 "places have not changed."},
    GabaritRevue{TexteRevue::DossierNonMontre, 0,
                 "ce dossier contient ce qui n'a pas été montré à l'assistant, qui y reste",
                 "this folder holds what the assistant was not shown, which stays in it"},
};

constexpr std::array gabarits_retour{
    GabaritRetour{TexteRetour::RienAFaire, 0,
                  "créé par le travail, déjà supprimé depuis : rien à faire",
                  "created by the task, already deleted since: nothing to do"},
    GabaritRetour{TexteRetour::NePeutPasRevenir, 1, "ne peut pas revenir : {0}",
                  "cannot go back: {0}"},
    GabaritRetour{TexteRetour::CreeGarde, 0, "créé par le travail : gardé",
                  "created by the task: kept"},
    GabaritRetour{TexteRetour::ChoixNecessaire, 0, "modifié depuis : un choix est nécessaire",
                  "changed since: a choice is needed"},
    GabaritRetour{TexteRetour::SupprimeDepuisRevient, 0,
                  "supprimé depuis le travail : la version d'avant le travail revient",
                  "deleted since the task: the version from before the task comes back"},
    GabaritRetour{TexteRetour::ModifieDepuisRemplace, 0,
                  "modifié depuis : la version d'avant le travail remplace votre version "
                  "actuelle (gardée au carnet)",
                  "changed since: the version from before the task replaces your current "
                  "version (kept in the logbook)"},
    GabaritRetour{TexteRetour::SupprimeDepuisLaisse, 0,
                  "supprimé depuis le travail : laissé supprimé",
                  "deleted since the task: left deleted"},
    GabaritRetour{TexteRetour::ModifieDepuisGarde, 0,
                  "modifié depuis : votre version actuelle est gardée",
                  "changed since: your current version is kept"},
    GabaritRetour{TexteRetour::LaisseTelQuel, 0, "laissé tel quel", "left as it is"},
    GabaritRetour{TexteRetour::TravailInconnu, 1, "Le travail {0} est inconnu. Rien n'a été fait.",
                  "Task {0} is unknown. Nothing was done."},
    GabaritRetour{TexteRetour::PlanImpossible, 1,
                  "Le retour n'a pas pu être préparé ({0}). Rien n'a été modifié.",
                  "The undo could not be prepared ({0}). Nothing was changed."},
    GabaritRetour{TexteRetour::PlanInconnu, 0,
                  "Ce plan de retour est inconnu ou a expiré. Rien n'a été modifié. "
                  "Recalculez-le.",
                  "This undo plan is unknown or has expired. Nothing was changed. Prepare it "
                  "again."},
    GabaritRetour{TexteRetour::ChoixNonOffert, 0,
                  "Ce choix n'est pas offert pour ce fichier. Rien n'a été modifié.",
                  "This choice is not offered for this file. Nothing was changed."},
    GabaritRetour{TexteRetour::ChoixImpossible, 1,
                  "Le choix n'a pas pu être pris ({0}). Rien n'a été modifié.",
                  "The choice could not be saved ({0}). Nothing was changed."},
    GabaritRetour{TexteRetour::Autres, 1, " et {0} autre(s)", " and {0} more"},
    GabaritRetour{TexteRetour::Cite, 1, "« {0} »", "“{0}”"},
    GabaritRetour{TexteRetour::Fichiers, 2, "{0} fichier(s)", "{1}"},
    GabaritRetour{TexteRetour::Elements, 2, "{0} élément(s)", "{1}"},
    GabaritRetour{TexteRetour::RevenuSous, 2, "{0} est revenu sous {1}", "{0} came back as {1}"},
    GabaritRetour{TexteRetour::RienNEstRevenu, 1, "Rien du travail {0} n'est revenu.",
                  "Nothing of task {0} came back."},
    GabaritRetour{TexteRetour::RienADefaire, 1, "Il ne reste rien à défaire du travail {0}.",
                  "Nothing is left to undo of task {0}."},
    GabaritRetour{TexteRetour::DefaitEnPartie, 2,
                  "Le travail {0} est défait en partie : {1} concerné(s).",
                  "Task {0} is undone in part: {1} affected."},
    GabaritRetour{TexteRetour::Defait, 2, "Le travail {0} est défait : {1} concerné(s).",
                  "Task {0} is undone: {1} affected."},
    GabaritRetour{TexteRetour::ACoteDuFichier, 1, " {0}, à côté du fichier qui porte son nom.",
                  " {0}, beside the file that holds its name."},
    GabaritRetour{TexteRetour::RetourDefaisable, 0,
                  " Le retour est écrit au carnet, et peut lui-même être défait.",
                  " The undo is written in the logbook, and can itself be undone."},
    GabaritRetour{TexteRetour::RetourSansRetour, 1,
                  " Le retour est écrit au carnet ; il ne peut pas lui-même être défait pour {0} "
                  ": le magasin de versions n'avait plus de place pour garder la version qu'il a "
                  "remplacée.",
                  " The undo is written in the logbook; it cannot itself be undone for {0}: the "
                  "version store had no room left to keep the version it replaced."},
    GabaritRetour{TexteRetour::NOntPasPuRevenir, 2, " {0} n'ont pas pu revenir : {1}.",
                  " {0} could not go back: {1}."},
    GabaritRetour{TexteRetour::NePeuventPasRevenir, 2, " {0} ne peuvent pas revenir : {1}.",
                  " {0} cannot go back: {1}."},
    GabaritRetour{TexteRetour::RestentTelsQuels, 2, " Laissés tels quels ({0}) : {1}.",
                  " Left as they are ({0}): {1}."},
    GabaritRetour{TexteRetour::NAPasPuRevenir, 2, " {0} n'a pas pu revenir ({1}).",
                  " {0} could not come back ({1})."},
    GabaritRetour{TexteRetour::DossierGarde, 0,
                  "un dossier où vous gardez un fichier occupe sa place",
                  "a folder in which you keep a file stands in its place"},
    GabaritRetour{TexteRetour::FichierGardeALaPlace, 0,
                  "un fichier que vous gardez occupe sa place",
                  "a file you keep stands in its place"},
    GabaritRetour{TexteRetour::RetourArrete, 1, " Le retour s'est arrêté ({0}).",
                  " The undo stopped ({0})."},
    GabaritRetour{TexteRetour::NonTentes, 1, " {0} de plus n'ont pas été tentés.",
                  " {0} more were not tried."},
    GabaritRetour{TexteRetour::DefaireLeReste, 1,
                  " Pour défaire le reste : ⌘Z dans le terminal, ou la demande retour_plan sur "
                  "le travail {0}.",
                  " To undo the rest: ⌘Z in the terminal, or the request retour_plan on task "
                  "{0}."},
    GabaritRetour{TexteRetour::TravailInconnuSansNom, 0, "Travail inconnu. Rien n'a été modifié.",
                  "Unknown task. Nothing was changed."},
    GabaritRetour{TexteRetour::PresenceDefaire, 1,
                  "Pour défaire le travail {0} : vos fichiers reviendront comme avant lui.",
                  "To undo task {0}: your files will go back to how they were before it."},
    GabaritRetour{TexteRetour::PlanPlusJuste, 1,
                  "Le plan n'est plus juste ({0}) : un fichier a changé depuis. Rien n'a été "
                  "modifié. Recalculez-le.",
                  "The plan is out of date ({0}): a file has changed since. Nothing was "
                  "changed. Prepare it again."},
    GabaritRetour{TexteRetour::CarnetIndisponible, 0,
                  "Le carnet est indisponible. Rien n'a été modifié.",
                  "The logbook is not available. Nothing was changed."},
    GabaritRetour{TexteRetour::ArreteAvantCarnet, 1,
                  "Le retour s'est arrêté ({0}) avant d'être écrit au carnet. Rien n'est perdu "
                  ": il sera repris et écrit au prochain démarrage du service.",
                  "The undo stopped ({0}) before it was written in the logbook. Nothing is "
                  "lost: it will be carried on and written at the next start of the service."},
    GabaritRetour{TexteRetour::NAPasAbouti, 1,
                  "Le retour n'a pas abouti ({0}). Rien n'est perdu ; recalculez le plan.",
                  "The undo did not go through ({0}). Nothing is lost; prepare the plan again."},
    GabaritRetour{TexteRetour::DossierOccupe, 1,
                  "Ce dossier est occupé par un autre travail. Rien n'a été défait et rien ne se "
                  "fera tout seul. Quand il sera libre, demandez à nouveau : ⌘Z dans le "
                  "terminal, ou la demande retour_plan sur le travail {0}.",
                  "This folder is busy with another task. Nothing was undone, and nothing will "
                  "be by itself. When it is free, ask again: ⌘Z in the terminal, or the request "
                  "retour_plan on task {0}."},
    GabaritRetour{TexteRetour::SessionFermee, 0,
                  "Le retour attend que votre session soit ouverte. Rien n'est perdu.",
                  "The undo is waiting for your session to be open. Nothing is lost."},
    GabaritRetour{TexteRetour::Restaure, 0, "restauré", "restored"},
    GabaritRetour{TexteRetour::EtatIlisible, 2,
                  "L'état du travail {0} n'a pas pu être lu ({1}). Rien n'a été modifié.",
                  "The state of task {0} could not be read ({1}). Nothing was changed."},
    GabaritRetour{TexteRetour::AccepteePlusGardee, 0, " ; la version acceptée n'est plus gardée",
                  "; the accepted version is no longer kept"},
    GabaritRetour{TexteRetour::AccepteeNonGardee, 0, " ; la version acceptée n'a pas été gardée",
                  "; the accepted version was not kept"},
    GabaritRetour{TexteRetour::EtatInaccessible, 0, "le dossier n'est pas accessible",
                  "the folder cannot be reached"},
    GabaritRetour{TexteRetour::RecreeDepuis, 0,
                  "supprimé par le travail ; un fichier est revenu à cet endroit depuis",
                  "deleted by the task; a file is back in its place since"},
    GabaritRetour{TexteRetour::CommeAccepte, 0, "inchangé depuis que vous l'avez accepté",
                  "unchanged since you accepted it"},
    GabaritRetour{TexteRetour::ModifieDepuisAccepte, 0, "modifié depuis que vous l'avez accepté",
                  "changed since you accepted it"},
    GabaritRetour{TexteRetour::ToujoursSupprime, 0, "supprimé par le travail, toujours absent",
                  "deleted by the task, still gone"},
    GabaritRetour{TexteRetour::RenommeParLeTravail, 1, "renommé par le travail en {0}",
                  "renamed by the task to {0}"},
    GabaritRetour{TexteRetour::LienALaPlace, 0,
                  "un raccourci est là où il était, ou là où était un de ses dossiers ; "
                  "Gruvelin ne suit pas les raccourcis",
                  "a shortcut stands where it was, or where one of its folders was; Gruvelin "
                  "does not follow shortcuts"},
    GabaritRetour{TexteRetour::SupprimeDepuisAccepte, 0, "supprimé depuis que vous l'avez accepté",
                  "deleted since you accepted it"},
    GabaritRetour{TexteRetour::RienDemande, 0, "Aucun fichier demandé. Rien n'a été fait.",
                  "No file was asked for. Nothing was done."},
    GabaritRetour{TexteRetour::NonRestaurable, 1,
                  "« {0} » ne peut pas être restauré (inchangé depuis, ou version acceptée non "
                  "gardée). Rien n'a été fait.",
                  "“{0}” cannot be restored (unchanged since, or the accepted version was not "
                  "kept). Nothing was done."},
    GabaritRetour{TexteRetour::PresenceRestaurer, 2,
                  "Pour remettre la version que vous aviez acceptée de {0} (travail {1}). Rien "
                  "ne sera écrasé.",
                  "To bring back the version you accepted of {0} (task {1}). Nothing will be "
                  "overwritten."},
    GabaritRetour{TexteRetour::DossierOccupeRestaurer, 0,
                  "Ce dossier est occupé par un autre travail. Rien n'a été restauré. Réessayez "
                  "quand il sera libre.",
                  "This folder is busy with another task. Nothing was restored. Try again when "
                  "it is free."},
    GabaritRetour{TexteRetour::ChangePendantLaDemande, 1,
                  "« {0} » a changé pendant la demande. Rien n'a été restauré. Regardez à "
                  "nouveau l'état du travail.",
                  "“{0}” changed during the request. Nothing was restored. Look at the task "
                  "again."},
    GabaritRetour{TexteRetour::RienRestaure, 0, "Rien n'a été restauré.", "Nothing was restored."},
    GabaritRetour{TexteRetour::RevenuASaPlace, 1, "« {0} » est revenu à sa place",
                  "“{0}” is back in its place"},
    GabaritRetour{TexteRetour::RevenuACote, 2, "« {0} » est revenu à côté du vôtre, sous « {1} »",
                  "“{0}” is back next to yours, as “{1}”"},
    GabaritRetour{TexteRetour::VersionRemise, 1,
                  "Version acceptée remise : {0}. Rien n'a été écrasé ; c'est écrit au carnet.",
                  "Accepted version brought back: {0}. Nothing was overwritten; it is written in "
                  "the logbook."},
    GabaritRetour{TexteRetour::RestaurationRatee, 2,
                  " « {0} » n'a pas pu revenir ({1}) ; rien n'a été écrasé.",
                  " “{0}” could not come back ({1}); nothing was overwritten."},
    GabaritRetour{TexteRetour::CarnetNonEcrit, 0,
                  " Attention : le carnet n'a pas pu l'enregistrer.",
                  " Warning: the logbook could not record it."},
};

constexpr std::array gabarits_travaux{
    GabaritTravaux{TexteTravaux::NonOuvert, 1,
                   "Le travail n'a pas été ouvert ({0}). Rien n'a été fait.",
                   "The task was not opened ({0}). Nothing was done."},
    GabaritTravaux{TexteTravaux::DonneesDuService, 0,
                   "Ce dossier contient les données de Gruvelin, ou s'y trouve : il ne peut pas "
                   "être couvert. Rien n'a été fait.",
                   "This folder holds Gruvelin's own data, or is inside it: it cannot be covered. "
                   "Nothing was done."},
    GabaritTravaux{TexteTravaux::DossierOccupe, 0,
                   "Ce dossier est occupé (une fusion ou un retour est en cours). Rien n'a été "
                   "fait. Réessayez dans un instant.",
                   "This folder is busy (changes are being put in place or undone). Nothing was "
                   "done. Try again in a moment."},
    GabaritTravaux{TexteTravaux::HorsCouverture, 0,
                   "Ce dossier n'est pas couvert par Gruvelin. Rien n'a été fait. Ajoutez-le "
                   "d'abord (une confirmation vous sera demandée).",
                   "This folder is not covered by Gruvelin. Nothing was done. Add it first (you "
                   "will be asked to confirm)."},
    GabaritTravaux{TexteTravaux::RevueEnAttente, 1,
                   "Le travail {0} sur ce dossier attend votre revue. Rien n'est perdu. "
                   "Revoyez-le : ⌘J dans le terminal, ou la demande revue_cartes sur le travail "
                   "{0}.",
                   "Task {0} on this folder is waiting for your review. Nothing is lost. Review "
                   "it: ⌘J in the terminal, or the request revue_cartes on task {0}."},
    GabaritTravaux{TexteTravaux::TropDeTravaux, 0,
                   "Deux travaux sont déjà ouverts. Rien n'a été fait. Terminez la revue d'un "
                   "travail d'abord.",
                   "Two tasks are already open. Nothing was done. Finish reviewing one of them "
                   "first."},
    GabaritTravaux{TexteTravaux::DoubleNonPrepare, 1,
                   "Le double n'a pas pu être préparé ({0}). Rien n'a été modifié dans vos "
                   "dossiers.",
                   "The copy could not be prepared ({0}). Nothing was changed in your folders."},
    GabaritTravaux{TexteTravaux::NonDemarre, 1,
                   "Le travail n'a pas pu démarrer ({0}). Rien n'a été modifié dans vos dossiers.",
                   "The task could not start ({0}). Nothing was changed in your folders."},
    GabaritTravaux{TexteTravaux::TravailEnCoursIci, 1,
                   "Le travail {0} tourne encore sur ce dossier. Rien n'a été fait. Attendez "
                   "qu'il finisse, puis revoyez ses modifications.",
                   "Task {0} is still running on this folder. Nothing was done. Wait until it "
                   "finishes, then review its changes."},
    GabaritTravaux{TexteTravaux::TravailEnCoursAilleurs, 2,
                   "Le travail {0} tourne encore dans « {1} ». Rien n'a été fait : un seul "
                   "travail tourne à la fois. Relancez quand il aura fini.",
                   "Task {0} is still running in “{1}”. Nothing was done: one task runs at a "
                   "time. Start again once it has finished."},
    GabaritTravaux{TexteTravaux::EnFermeture, 1,
                   "Le travail {0} se termine : sa revue se prépare. Rien n'a été fait. "
                   "Réessayez dans un instant.",
                   "Task {0} is ending: its review is being prepared. Nothing was done. Try "
                   "again in a moment."},
};

// One past the highest {n} mark of a text: a text must never name a value it is not given.
constexpr std::size_t marques(std::string_view gabarit) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < gabarit.size(); ++i)
        if (gabarit[i] == '{' && gabarit[i + 2] == '}' && gabarit[i + 1] >= '0' &&
            gabarit[i + 1] <= '9')
            n = std::max(n, static_cast<std::size_t>(gabarit[i + 1] - '0') + 1);
    return n;
}

template <class E, std::size_t N>
constexpr bool en_ordre(const std::array<Gabarit<E>, N>& gabarits) {
    for (std::size_t i = 0; i < N; ++i) {
        const auto& g = gabarits[i];
        if (static_cast<std::size_t>(g.texte) != i) return false;
        if (marques(g.francais) > g.valeurs || marques(g.anglais) > g.valeurs) return false;
    }
    return true;
}
static_assert(en_ordre(gabarits_revue), "one row per text, in order, naming only its own values");
static_assert(gabarits_revue.size() == static_cast<std::size_t>(TexteRevue::DossierNonMontre) + 1);
static_assert(en_ordre(gabarits_retour), "one row per text, in order, naming only its own values");
static_assert(gabarits_retour.size() == static_cast<std::size_t>(TexteRetour::CarnetNonEcrit) + 1);
static_assert(en_ordre(gabarits_travaux), "one row per text, in order, naming only its own values");
static_assert(gabarits_travaux.size() == static_cast<std::size_t>(TexteTravaux::EnFermeture) + 1);

std::string remplir(std::string_view gabarit, std::initializer_list<std::string_view> valeurs) {
    std::string texte;
    texte.reserve(gabarit.size() + 64);
    for (std::size_t i = 0; i < gabarit.size(); ++i) {
        const std::size_t k = marques(gabarit.substr(i, 3));
        if (k == 0 || gabarit[i] != '{') {
            texte += gabarit[i];
            continue;
        }
        if (k - 1 < valeurs.size()) texte += *(valeurs.begin() + (k - 1));
        i += 2;
    }
    return texte;
}

// The text of the language in force for the row of `t`; empty past the last row.
template <class E, std::size_t N>
std::string remplir(const std::array<Gabarit<E>, N>& gabarits, E t,
                    std::initializer_list<std::string_view> valeurs) {
    const auto i = static_cast<std::size_t>(t);
    if (i >= N) return {};
    return remplir(langue::t(gabarits[i].francais, gabarits[i].anglais), valeurs);
}

namespace r = tesku_carnet::resume;

// Picks the French or the English line; both are built only for the one in force.
template <class Fr, class En>
std::string selon(bool fr, Fr&& francais, En&& anglais) {
    return fr ? std::string(francais()) : std::string(anglais());
}

std::string ligne(const r::OuvertureCarnet& o, bool fr) {
    return selon(
        fr, [&] { return fmt::format("travail ouvert pour l'assistant « {} »", o.assistant); },
        [&] { return fmt::format("task opened for the assistant “{}”", o.assistant); });
}
std::string ligne(const r::TransitionCarnet& t, bool fr) {
    return selon(
        fr,
        [&] {
            return fmt::format("le travail passe de « {} » à « {} »", etat(t.etat_avant),
                               etat(t.etat_apres));
        },
        [&] {
            return fmt::format("the task went from “{}” to “{}”", etat(t.etat_avant),
                               etat(t.etat_apres));
        });
}
std::string ligne(const r::CartesCarnet& c, bool fr) {
    auto compte = [&](r::CouleurCarnet couleur) -> std::uint64_t {
        for (const auto& p : c.par_couleur)
            if (p.couleur == couleur) return p.nombre;
        return 0;
    };
    const auto ro = compte(r::CouleurCarnet::Rouge), o = compte(r::CouleurCarnet::Orange),
               v = compte(r::CouleurCarnet::Vert);
    return selon(
        fr,
        [&] {
            return fmt::format("revue préparée : {} rouge(s), {} orange(s), {} verte(s)", ro, o, v);
        },
        [&] { return fmt::format("review ready: {} red, {} orange, {} green", ro, o, v); });
}
std::string ligne(const r::DecisionCarnet& d, bool fr) {
    std::string s = selon(
        fr, [&] { return fmt::format("décision « {} » (règle {})", choix(d.choix), d.regle); },
        [&] { return fmt::format("decision “{}” (rule {})", choix(d.choix), d.regle); });
    if (d.chemins.empty()) return s;
    s += fr ? " : " : ": ";
    for (std::size_t i = 0; i < d.chemins.size() && i < 5; ++i) {
        if (i > 0) s += ", ";
        s += d.chemins[i];
    }
    return s;
}
std::string ligne(const r::RetenueCarnet& e, bool fr) {
    const std::string_view c = classe(e.classe);
    const std::string site = e.resume_hote.site ? *e.resume_hote.site
                                                : std::string(fr ? "site inconnu" : "unknown site");
    const char* modele_fr;
    const char* modele_en;
    if (e.phase == r::PhaseRetenue::Resultat) {
        modele_fr = e.relachee_a ? "envoi parti ({}) vers {}" : "envoi non parti ({}) vers {}";
        modele_en = e.relachee_a ? "sent ({}) to {}" : "not sent ({}) to {}";
    } else if (!e.decision) {
        modele_fr = "envoi retenu ({}) vers {}";
        modele_en = "send held back ({}) to {}";
    } else if (std::holds_alternative<r::NePasEnvoyer>(*e.decision)) {
        modele_fr = "envoi refusé ({}) vers {} : il ne part pas";
        modele_en = "send refused ({}) to {}: it does not go out";
    } else {
        modele_fr = "envoi accepté ({}) vers {}";
        modele_en = "send accepted ({}) to {}";
    }
    return fmt::format(fmt::runtime(fr ? modele_fr : modele_en), c, site);
}
std::string ligne(const r::FusionCarnet& f, bool fr) {
    if (f.restauration) {
        const std::string liste = joindre_parentheses(f.fichiers);
        return selon(
            fr, [&] { return fmt::format("version acceptée remise : {}", liste); },
            [&] { return fmt::format("accepted version brought back: {}", liste); });
    }
    // The folders the merge made stay in the person's folders as much as its files do; the
    // record lists them apart.
    std::vector<r::FichierFusion> gardes = f.fichiers;
    for (const auto& d : f.dossiers_crees) {
        r::FichierFusion dossier;
        dossier.chemin = d;
        dossier.type_entree = tesku_objets::TypeEntree::Repertoire;
        dossier.nature = tesku_objets::NatureChangement::Creation;
        gardes.push_back(std::move(dossier));
    }
    if (gardes.empty())
        return std::string(
            langue::t("rien n'a été gardé dans vos dossiers", "nothing was kept in your folders"));
    const std::string liste = joindre_parentheses(gardes);
    const auto n = gardes.size();
    return selon(
        fr, [&] { return fmt::format("{} élément(s) gardé(s) dans vos dossiers : {}", n, liste); },
        [&] {
            return fmt::format("{} kept in your folders: {}", nombre_en(n, "item", "items"), liste);
        });
}
std::string ligne(const r::DefaireCarnet& d, bool fr) {
    std::vector<r::FichierFusion> fichiers;
    for (std::size_t i = 0; i < d.fichiers.size() && i < 10; ++i)
        fichiers.push_back(d.fichiers[i].fichier);
    const std::string liste = joindre_parentheses(fichiers);
    const auto n = d.fichiers.size();
    return selon(
        fr,
        [&] {
            return fmt::format("travail {} défait : {} élément(s) remis ({})", d.travail_defait, n,
                               liste);
        },
        [&] {
            return fmt::format("task {} undone: {} put back ({})", d.travail_defait,
                               nombre_en(n, "item", "items"), liste);
        });
}
std::string ligne(const r::ClosCarnet& c, bool fr) {
    return selon(
        fr, [&] { return fmt::format("travail terminé (« {} »)", etat(c.etat_final)); },
        [&] { return fmt::format("task finished (“{}”)", etat(c.etat_final)); });
}
std::string ligne(const r::OubliCarnet&, bool) {
    return std::string(langue::t("un travail a été oublié", "a task was forgotten"));
}
std::string ligne(const r::PurgeCarnet& p, bool fr) {
    return selon(
        fr, [&] { return fmt::format("nettoyage : {} version(s) retirée(s)", p.objets); },
        [&] {
            return fmt::format("cleanup: {} removed", nombre_en(p.objets, "version", "versions"));
        });
}
std::string ligne(const r::ReglageCarnet& g, bool fr) {
    return selon(
        fr, [&] { return fmt::format("réglage « {} » modifié", g.nom); },
        [&] { return fmt::format("setting “{}” changed", g.nom); });
}
std::string ligne(const r::AidantCarnet&, bool) {
    return std::string(langue::t("aidant", "helper"));
}
std::string ligne(const r::CompteCarnet&, bool) {
    return std::string(langue::t("compte de l'assistant", "assistant account"));
}
std::string ligne(const r::PersistanceCarnet& p, bool fr) {
    return selon(
        fr, [&] { return fmt::format("{} réglage(s) de démarrage relevé(s)", p.ecarts); },
        [&] {
            return fmt::format("{} found",
                               nombre_en(p.ecarts, "startup setting", "startup settings"));
        });
}
std::string ligne(const r::PretCarnet& p, bool fr) {
    return fmt::format(fmt::runtime(fr ? "prêt pour {}" : "access for {}"), p.domaine);
}
std::string ligne(const r::SecretArreteCarnet& s, bool fr) {
    return fmt::format(
        fmt::runtime(fr ? "secret arrêté vers {}" : "secret stopped on its way to {}"), s.domaine);
}
std::string ligne(const r::SignalCarnet& s, bool) {
    return fmt::format("signal {} ({})", s.signal, s.composant);
}
std::string ligne(const r::SceauCarnet&, bool) {
    return std::string(langue::t("raccord après nettoyage", "seal after cleanup"));
}
std::string ligne(const r::IncidentCarnet& i, bool) {
    if (i.composant == "F07" && i.code == tesku_carnet::carnet::code_reparation)
        return std::string(langue::t("carnet réparé au démarrage (entrées abîmées gardées à côté)",
                                     "logbook repaired at start-up (damaged entries kept beside "
                                     "it)"));
    if (i.code == code_plan_abandonne)
        return std::string(langue::t("abandonné au démarrage : son dossier avait disparu",
                                     "abandoned at start-up: its folder had gone"));
    return fmt::format("incident {} ({})", i.code, i.composant);
}

}  // namespace

std::string_view etat(tesku_objets::EtatTravail e) {
    return dans(etats, e);
}
std::string_view genre(tesku_objets::Genre g) {
    return dans(genres, g);
}
std::string_view classe(tesku_objets::ClasseAction c) {
    return dans(classes, c);
}
std::string_view nature_changement(tesku_objets::NatureChangement n) {
    return dans(natures, n);
}
std::string_view cas_retour(tesku_objets::CasRetour c) {
    return dans(cas, c);
}
std::string_view choix(tesku_objets::Choix c) {
    return dans(choix_, c);
}
std::string_view erreur_revue(tesku_revue::revue::ErreurRevue e) {
    return dans(erreurs_revue, e);
}

std::string revue(TexteRevue t, std::initializer_list<std::string_view> valeurs) {
    return remplir(gabarits_revue, t, valeurs);
}
std::string retour(TexteRetour t, std::initializer_list<std::string_view> valeurs) {
    return remplir(gabarits_retour, t, valeurs);
}
std::string travaux(TexteTravaux t, std::initializer_list<std::string_view> valeurs) {
    return remplir(gabarits_travaux, t, valeurs);
}
std::string_view raison_retrait(tesku_objets::RaisonRetrait r) {
    return dans(raisons_retrait, r);
}
std::string_view motif_retour(std::size_t position) {
    return dans(motifs_retour, position);
}

std::string raison_fusion(const tesku_revue::fusion::ErreurFusion& e) {
    const auto& [francais, anglais] = raisons_fusion[e.index()];
    return std::string(langue::t(francais, anglais));
}

std::string raison_retour(const tesku_revue::retour::ErreurRetour& e) {
    if (const auto* f = std::get_if<tesku_revue::fusion::ErreurFusion>(&e))
        return raison_fusion(*f);
    const auto& [francais, anglais] = raisons_retour[e.index()];
    return std::string(langue::t(francais, anglais));
}

std::string_view motif_fusion(std::size_t position) {
    return dans(motifs, position);
}

std::string nombre_en(std::uint64_t n, std::string_view singulier, std::string_view pluriel) {
    return fmt::format("{} {}", n, n == 1 ? singulier : pluriel);
}

std::string joindre_parentheses(std::span<const tesku_carnet::resume::FichierFusion> fichiers) {
    std::string s;
    for (std::size_t i = 0; i < fichiers.size() && i < 10; ++i) {
        if (i > 0) s += ", ";
        s += fmt::format("{} ({})", fichiers[i].chemin, nature_changement(fichiers[i].nature));
    }
    return s;
}

std::string resume(const tesku_carnet::resume::Resume& resume) {
    const bool fr = langue::langue() == langue::Langue::Francais;
    return std::visit([fr](const auto& v) { return ligne(v, fr); },
                      static_cast<const tesku_carnet::resume::VarianteResume&>(resume));
}

}  // namespace tesku_service::textes
