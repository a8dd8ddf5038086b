/*
 * Holds the sentences and short phrases shown to a person, in French and English, and picks one by
 * an enum value or by the alternative an error holds. Compile-time checks tie each constant table
 * to its enum or variant, so a lookup is plain indexing. Whole messages go through remplir, which
 * puts the caller's values in place of numbered marks; the reason functions give clauses made to
 * sit inside such messages. Journal records take their own path: resume visits the record, a ligne
 * overload picks a template, and dire fills it. No function keeps state, and langue::t settles the
 * language at each call.
 */
#include "tesku_service/textes.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "fmt/format.h"
#include "tesku_carnet/carnet.hpp"
#include "tesku_objets/cbor/champs.hpp"
#include "tesku_revue/fusion/plan.hpp"
#include "tesku_service/langue.hpp"

namespace tesku_service::textes {

namespace {

using Paire = std::pair<std::string_view, std::string_view>;

// Whether a table of N rows read by the values of E has one row per value, none missing: values
// 0 to N-1 are named, value N is not. A value added to E without its row fails the build where
// the table is read.
template <class E, std::size_t N>
constexpr bool une_ligne_par_valeur() {
    // This looks at the enum, while en_ordre looks at the rows. Both are needed: a table whose
    // last row is missing still passes en_ordre, because the rows it has are at their places, and
    // is caught here. The check runs when dans or the templated remplir is instantiated for a
    // table, so a table read in another way would not have it.
    return tesku_objets::cbor::detail::un_nom_par_enumerateur<E, N>();
}

// A text in both languages for one value of E: `valeurs` is how many values its {n} marks take.
template <class E>
struct Gabarit {
    // The value the row speaks for. It is not searched at run time: en_ordre compares it with the
    // row's position during the build, and the lookups then use the value as the index.
    E texte;
    std::size_t valeurs;  // how many values the {n} marks of both languages take
    // Either text may leave out some of the values: in the row Gardees the French uses {0}, the
    // bare count, and the English {1}, the count with its noun, and `valeurs` is 2 for both.
    std::string_view francais;
    std::string_view anglais;
};

// One past the highest {n} mark of a text: a text must never name a value it is not given.
constexpr std::size_t marques(std::string_view gabarit) {
    // Stays 0 for a text without marks, which then fits a row whose `valeurs` is 0.
    std::size_t n = 0;
    // `i + 2 < size` keeps the three characters read inside the text, so a text shorter than three
    // has no mark. A mark is one digit between braces, which limits a text to ten values, {0} to
    // {9}; a bare {} is not seen. For “{0} came back as {1}” n goes to 1 and then to 2. A mark
    // used twice, as {0} in RevueEnAttente, counts once, since the highest number decides and not
    // how many marks there are.
    for (std::size_t i = 0; i + 2 < gabarit.size(); ++i)
        if (gabarit[i] == '{' && gabarit[i + 2] == '}' && gabarit[i + 1] >= '0' &&
            gabarit[i + 1] <= '9')
            n = std::max(n, static_cast<std::size_t>(gabarit[i + 1] - '0') + 1);
    return n;
}

// Called from the static_assert that goes with each Gabarit table, so a misplaced row or a mark
// without a value stops the build and costs nothing at run time. A value written twice fails too,
// since it cannot equal two positions.
template <class E, std::size_t N>
constexpr bool en_ordre(const std::array<Gabarit<E>, N>& gabarits) {
    for (std::size_t i = 0; i < N; ++i) {
        const auto& g = gabarits[i];
        // The enum's values must therefore start at 0 and go up by one. If rows 3 and 4 of etats
        // changed places, row 3 would hold EnRevue, whose value is 4, and the build would fail
        // instead of calling a finished job “in review”.
        if (static_cast<std::size_t>(g.texte) != i) return false;
        // The marks may need fewer values than `valeurs`, not more: a row with `valeurs` 1 and a
        // {1} gives marques 2 and is refused, because that {1} would get no value and leave a gap
        // in the sentence.
        if (marques(g.francais) > g.valeurs || marques(g.anglais) > g.valeurs) return false;
    }
    return true;
}

// The text of the language in force for `valeur`, for a table whose rows take no values.
template <class E, std::size_t N>
std::string_view dans(const std::array<Gabarit<E>, N>& table, E valeur) {
    // Placed in the lookup so that it is tested for the very table and enum the caller passes.
    // Together with en_ordre it makes the index below meet exactly the row written for the value.
    static_assert(une_ligne_par_valeur<E, N>(), "one row for each value, in order");
    const auto i = static_cast<std::size_t>(valeur);
    // Not reached for a named value of E. It covers a number cast to the enum from elsewhere,
    // which would read past the array; the caller then gets an empty view.
    if (i >= N) return {};
    // No marks are replaced here, so a table read this way must keep `valeurs` at 0; a mark would
    // reach the person as it stands.
    return langue::t(table[i].francais, table[i].anglais);
}
// A table read by a position (the alternatives of a variant, or a value from outside): past
// the last row, the empty text.
template <std::size_t N>
std::string_view a_la_place(const std::array<Paire, N>& table, std::size_t i) {
    // Unlike in dans, no enum ties the position to the table, so the match rests on the
    // static_assert that follows each table read here and on the order of its rows. A valueless
    // variant, whose index is the largest size_t, also ends here.
    if (i >= N) return {};
    return langue::t(table[i].first, table[i].second);
}

// Short labels without capital or full stop, because ligne sets them inside a sentence: a move
// from EnCours to EnRevue reads “the task went from “in progress” to “in review””. Fini and Clos
// need words of their own, “finished” and “done”: a job in the first state still counts as open in
// est_ouvert, one in the second does not. std::array deduces its size from the rows, and the
// lookups compare that size with the enum.
constexpr std::array etats{
    Gabarit<tesku_objets::EtatTravail>{tesku_objets::EtatTravail::Prepare, 0, "en préparation",
                                       "being prepared"},
    Gabarit<tesku_objets::EtatTravail>{tesku_objets::EtatTravail::EnCours, 0, "en cours",
                                       "in progress"},
    Gabarit<tesku_objets::EtatTravail>{tesku_objets::EtatTravail::Suspendu, 0, "suspendu",
                                       "paused"},
    Gabarit<tesku_objets::EtatTravail>{tesku_objets::EtatTravail::Fini, 0, "fini", "finished"},
    Gabarit<tesku_objets::EtatTravail>{tesku_objets::EtatTravail::EnRevue, 0, "en revue",
                                       "in review"},
    Gabarit<tesku_objets::EtatTravail>{tesku_objets::EtatTravail::Garde, 0, "gardé", "kept"},
    Gabarit<tesku_objets::EtatTravail>{tesku_objets::EtatTravail::Jete, 0, "jeté", "discarded"},
    Gabarit<tesku_objets::EtatTravail>{tesku_objets::EtatTravail::Partiel, 0, "gardé en partie",
                                       "partly kept"},
    Gabarit<tesku_objets::EtatTravail>{tesku_objets::EtatTravail::Clos, 0, "terminé", "done"},
    Gabarit<tesku_objets::EtatTravail>{tesku_objets::EtatTravail::Abandonne, 0, "abandonné",
                                       "abandoned"},
};
// Comes right after the table so that a slip in a row is reported near the text. With `valeurs` 0
// in each row, it also rejects a numbered mark, which dans would print unfilled.
static_assert(en_ordre(etats), "one row per value, in order, with no values to fill");
// Labels a few words long, by contrast with resume, which builds a line from a record's fields. A
// label does not identify its value: Fusion reads “kept”, as does the job state Garde, so code
// must go by the enum and not back from the text. Signal and Erreur use one word for both
// languages and still fill both columns, since a column left out would be an empty text.
constexpr std::array genres{
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::TravailOuvert, 0, "travail ouvert",
                                 "task opened"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::Travail, 0, "travail", "task"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::Cartes, 0, "revue", "review"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::Decision, 0, "décision", "decision"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::Retenue, 0, "envoi retenu", "send held back"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::Fusion, 0, "gardé", "kept"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::Defaire, 0, "défait", "undone"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::TravailClos, 0, "travail terminé",
                                 "task finished"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::Oubli, 0, "oubli", "forgotten"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::Purge, 0, "nettoyage", "cleanup"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::Reglage, 0, "réglage", "setting"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::Aidant, 0, "aidant", "helper"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::Compte, 0, "compte", "account"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::Persistance, 0, "démarrage", "startup"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::PretOuvert, 0, "prêt ouvert", "access lent"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::PretRevoque, 0, "prêt retiré",
                                 "access withdrawn"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::PretRefuse, 0, "prêt refusé",
                                 "access refused"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::SecretArrete, 0, "secret arrêté",
                                 "secret stopped"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::Signal, 0, "signal", "signal"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::Sceau, 0, "raccord", "seal"},
    Gabarit<tesku_objets::Genre>{tesku_objets::Genre::Erreur, 0, "incident", "incident"},
};
// A row for a new value must go where the enum puts it: with a value inserted in the middle, each
// later value moves up by one, and this line fails until the new row stands at the same place.
static_assert(en_ordre(genres), "one row per value, in order, with no values to fill");
// Noun phrases, because they fill the brackets of the sending summaries: a released Achat with no
// known site reads “sent (purchase) to unknown site”. A full sentence or a capital would break
// those lines, where ligne puts the phrase as it is.
constexpr std::array classes{
    Gabarit<tesku_objets::ClasseAction>{tesku_objets::ClasseAction::Courriel, 0,
                                        "envoi d'un courriel", "sending an email"},
    Gabarit<tesku_objets::ClasseAction>{tesku_objets::ClasseAction::Publication, 0, "publication",
                                        "publishing a post"},
    Gabarit<tesku_objets::ClasseAction>{tesku_objets::ClasseAction::Achat, 0, "achat", "purchase"},
    Gabarit<tesku_objets::ClasseAction>{tesku_objets::ClasseAction::Inscription, 0,
                                        "inscription sur un site", "signing up on a site"},
    Gabarit<tesku_objets::ClasseAction>{tesku_objets::ClasseAction::TelechargementExecutable, 0,
                                        "téléchargement d'un programme", "downloading a program"},
    Gabarit<tesku_objets::ClasseAction>{tesku_objets::ClasseAction::Impression, 0, "impression",
                                        "printing"},
    Gabarit<tesku_objets::ClasseAction>{tesku_objets::ClasseAction::Connexion, 0,
                                        "connexion à un compte", "signing in to an account"},
    Gabarit<tesku_objets::ClasseAction>{tesku_objets::ClasseAction::TransfertVolume, 0,
                                        "envoi de gros volume", "sending a large amount of data"},
    Gabarit<tesku_objets::ClasseAction>{tesku_objets::ClasseAction::SiteInconnu, 0,
                                        "données vers un site nouveau", "data to a new site"},
    Gabarit<tesku_objets::ClasseAction>{tesku_objets::ClasseAction::SuppressionEnLigne, 0,
                                        "suppression en ligne", "deleting something online"},
    Gabarit<tesku_objets::ClasseAction>{tesku_objets::ClasseAction::ReglageCompte, 0,
                                        "réglage d'un compte en ligne",
                                        "changing an online account setting"},
};
static_assert(en_ordre(classes), "one row per value, in order, with no values to fill");
// Written after a path by joindre_parentheses, as in “notes.txt (changed)”. The French participles
// stay masculine singular whatever the item is, so a folder made by a merge is “créé” as well.
constexpr std::array natures{
    Gabarit<tesku_objets::NatureChangement>{tesku_objets::NatureChangement::Creation, 0, "créé",
                                            "created"},
    Gabarit<tesku_objets::NatureChangement>{tesku_objets::NatureChangement::Modification, 0,
                                            "modifié", "changed"},
    Gabarit<tesku_objets::NatureChangement>{tesku_objets::NatureChangement::Suppression, 0,
                                            "supprimé", "deleted"},
    Gabarit<tesku_objets::NatureChangement>{tesku_objets::NatureChangement::Renommage, 0, "renommé",
                                            "renamed"},
    Gabarit<tesku_objets::NatureChangement>{tesku_objets::NatureChangement::Attributs, 0,
                                            "attributs", "attributes"},
};
static_assert(en_ordre(natures), "one row per value, in order, with no values to fill");
// R2 and R2U both mean a file changed since the job; R2 names a default, keeping the current
// version, while R2U has none and asks for a choice. The words of R2U are also those of
// TexteRetour::ChoixNecessaire, so a change to one belongs in the other. R5 quotes “(retour)”
// untranslated in the English text, as it is part of a file name and not of the sentence.
constexpr std::array cas{
    Gabarit<tesku_objets::CasRetour>{tesku_objets::CasRetour::R1, 0,
                                     "revient à la version d'avant le travail",
                                     "goes back to the version from before the task"},
    Gabarit<tesku_objets::CasRetour>{
        tesku_objets::CasRetour::R2, 0,
        "modifié depuis : votre version actuelle est gardée, sauf choix contraire",
        "changed since: your current version is kept, unless you choose otherwise"},
    Gabarit<tesku_objets::CasRetour>{tesku_objets::CasRetour::R2U, 0,
                                     "modifié depuis : un choix est nécessaire",
                                     "changed since: a choice is needed"},
    Gabarit<tesku_objets::CasRetour>{tesku_objets::CasRetour::R3, 0, "créé par le travail : retiré",
                                     "created by the task: removed"},
    Gabarit<tesku_objets::CasRetour>{tesku_objets::CasRetour::R4, 0,
                                     "supprimé par le travail : remis",
                                     "deleted by the task: put back"},
    Gabarit<tesku_objets::CasRetour>{
        tesku_objets::CasRetour::R5, 0,
        "supprimé par le travail, et le nom est repris : remis sous « (retour) »",
        "deleted by the task, and the name is now taken: put back with “(retour)” added to its "
        "name"},
    Gabarit<tesku_objets::CasRetour>{tesku_objets::CasRetour::R6, 0, "ne peut pas revenir",
                                     "cannot go back"},
    Gabarit<tesku_objets::CasRetour>{tesku_objets::CasRetour::R7, 0, "dossier inaccessible",
                                     "folder cannot be reached"},
    Gabarit<tesku_objets::CasRetour>{tesku_objets::CasRetour::R8, 0,
                                     "renommé par le travail : remis à son ancien nom",
                                     "renamed by the task: given back its old name"},
};
static_assert(en_ordre(cas), "one row per value, in order, with no values to fill");
// The words a merge uses; motifs_retour has those of an undo for the same enum. They are clauses
// with no capital or full stop, ready to follow a colon or stand in brackets. Altere shows the
// difference between the two tables: here the thing that changed is the assistant's copy, in an
// undo it is the kept earlier version.
constexpr std::array motifs{
    Gabarit<tesku_revue::fusion::MotifConflit>{
        tesku_revue::fusion::MotifConflit::Conflit, 0,
        "le fichier a changé dans votre dossier depuis le début du travail",
        "the file changed in your folder since the task began"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::Ouvert, 0,
                                               "le fichier est ouvert dans un programme",
                                               "the file is open in a program"},
    Gabarit<tesku_revue::fusion::MotifConflit>{
        tesku_revue::fusion::MotifConflit::Altere, 0,
        "la copie de l'assistant a changé après la fin du travail",
        "the assistant's copy changed after the task ended"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::MagasinPlein, 0,
                                               "pas assez de place pour garder la version d'avant",
                                               "not enough room to keep the earlier version"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::Refuse, 0,
                                               "ce chemin n'est pas dans un dossier couvert",
                                               "this path is not in a covered folder"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::Dependance, 0,
                                               "une étape précédente n'a pas pu être faite",
                                               "an earlier step could not be done"},
    Gabarit<tesku_revue::fusion::MotifConflit>{
        tesku_revue::fusion::MotifConflit::DossierOccupe, 0,
        "un fichier que vous gardez occupe la place de son dossier",
        "a file you keep stands where its folder would be"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::DossierHabite, 0,
                                               "vous gardez un fichier dans ce dossier",
                                               "you keep a file in this folder"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::Interdit, 0,
                                               "vous ne pouvez pas écrire dans ce dossier",
                                               "you cannot write in this folder"},
    Gabarit<tesku_revue::fusion::MotifConflit>{
        tesku_revue::fusion::MotifConflit::Protege, 0,
        "ce fichier ou son dossier est protégé contre les changements",
        "this file or its folder is protected against changes"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::LectureSeule, 0,
                                               "ce dossier est sur un disque en lecture seule",
                                               "this folder is on a read-only disk"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::AutreDisque, 0,
                                               "ce dossier est sur un autre disque",
                                               "this folder is on another disk"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::NomTropLong, 0,
                                               "ce nom est trop long pour ce disque",
                                               "this name is too long for this disk"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::VolumePlein, 0,
                                               "le disque de ce dossier est plein",
                                               "the disk of this folder is full"},
    Gabarit<tesku_revue::fusion::MotifConflit>{
        tesku_revue::fusion::MotifConflit::PlaceGardee, 0,
        "vos choix gardent ici le dossier et les documents qu'il contient",
        "your choices keep the folder here, with the documents in it"},
    Gabarit<tesku_revue::fusion::MotifConflit>{
        tesku_revue::fusion::MotifConflit::DossierLaisse, 0,
        "vous avez laissé comme avant le nouveau dossier qui le contient",
        "you left the new folder it goes in as before"},
};
// Callers reach this table through motif_fusion with a bare position, so the order checked here is
// the meaning of that number: position 1 is Ouvert, “the file is open in a program”.
static_assert(en_ordre(motifs), "one row per value, in order, with no values to fill");
// The trailing underscore keeps the array apart from the function choix of the enclosing
// namespace: under one name, an unqualified use with both in view would be ambiguous.
// GarderMienne, PrendreAssistant and GarderLesDeux say which version stays, which plain “keep”
// would not do where there are two.
constexpr std::array choix_{
    Gabarit<tesku_objets::Choix>{tesku_objets::Choix::Garder, 0, "garder", "keep"},
    Gabarit<tesku_objets::Choix>{tesku_objets::Choix::Jeter, 0, "jeter", "discard"},
    Gabarit<tesku_objets::Choix>{tesku_objets::Choix::GarderMienne, 0, "garder ma version",
                                 "keep my version"},
    Gabarit<tesku_objets::Choix>{tesku_objets::Choix::PrendreAssistant, 0,
                                 "prendre celle de l'assistant", "use the assistant's version"},
    Gabarit<tesku_objets::Choix>{tesku_objets::Choix::GarderLesDeux, 0, "garder les deux",
                                 "keep both"},
    Gabarit<tesku_objets::Choix>{tesku_objets::Choix::Vu, 0, "vu", "seen"},
};
static_assert(en_ordre(choix_), "one row per value, in order, with no values to fill");

// Complete sentences, shown as they are: what went wrong, then what was or was not done, then in
// several rows the next step. raisons_revue words the same enum as clauses for use inside another
// sentence, so a new ErreurRevue value needs a row in both. Inconnue even differs in meaning: here
// a card missing from the job, there a job the review does not know.
constexpr std::array erreurs_revue{
    Gabarit<tesku_revue::revue::ErreurRevue>{
        tesku_revue::revue::ErreurRevue::Inconnue, 0,
        "Cette carte est introuvable dans ce travail. Rien n'a été fait.",
        "This card cannot be found in this task. Nothing was done."},
    Gabarit<tesku_revue::revue::ErreurRevue>{
        tesku_revue::revue::ErreurRevue::ChoixNonOffert, 0,
        "Ce choix n'est pas proposé pour cette carte. Rien n'a été fait. Voyez les choix offerts : "
        "⌘J dans le terminal, ou la demande revue_cartes.",
        "This choice is not offered for this card. Nothing was done. See the choices offered: ⌘J "
        "in the terminal, or the request revue_cartes."},
    Gabarit<tesku_revue::revue::ErreurRevue>{
        tesku_revue::revue::ErreurRevue::DecideeDansLaFenetre, 0,
        "Cette carte concerne un envoi retenu : elle se décide dans la fenêtre de décision (ou "
        "refusez l'envoi par la demande porte_refuser). Rien n'a été fait.",
        "This card is about a send that is held back: it is decided in the decision window (or "
        "refuse the send with the request porte_refuser). Nothing was done."},
    Gabarit<tesku_revue::revue::ErreurRevue>{
        tesku_revue::revue::ErreurRevue::Incomplete, 0,
        "Le double n'est pas complet : seul « jeter » est possible. Rien n'a été gardé.",
        "The copy is not complete: only “discard” is possible. Nothing was kept."},
    Gabarit<tesku_revue::revue::ErreurRevue>{
        tesku_revue::revue::ErreurRevue::RougeEnAttente, 0,
        "Une carte rouge attend votre réponse. Rien n'a été gardé. Répondez d'abord aux cartes "
        "rouges.",
        "A red card is waiting for your answer. Nothing was kept. Answer the red cards first."},
    Gabarit<tesku_revue::revue::ErreurRevue>{
        tesku_revue::revue::ErreurRevue::SansAccuse, 0,
        "Le carnet n'a pas pu écrire la décision. Rien n'a été appliqué. Réessayez (QZ-R06).",
        "The logbook could not record the decision. Nothing was applied. Try again (QZ-R06)."},
    Gabarit<tesku_revue::revue::ErreurRevue>{
        tesku_revue::revue::ErreurRevue::RetraitEchoue, 0,
        "Le retrait n'a pas abouti (QZ-R10). Rien d'autre n'a changé. Réessayez.",
        "The removal did not go through (QZ-R10). Nothing else was changed. Try again."},
    Gabarit<tesku_revue::revue::ErreurRevue>{
        tesku_revue::revue::ErreurRevue::ApprentissageRefuse, 0,
        "Cette carte ne peut pas servir de règle. Rien n'a changé.",
        "This card cannot be used as a rule. Nothing was changed."},
};
// Request names such as revue_cartes and porte_refuser are plain text to this check: renaming a
// request would still build and leave the sentence out of date.
static_assert(en_ordre(erreurs_revue), "one row per value, in order, with no values to fill");

// Each clause tells why something cannot come back, and fits the mark of
// TexteRetour::NePeutPasRevenir: “cannot go back: this task was forgotten”. DossierInaccessible
// speaks of the folder and not of the earlier version, so it says nothing about whether that
// version was kept.
constexpr std::array raisons_retrait{
    Gabarit<tesku_objets::RaisonRetrait>{tesku_objets::RaisonRetrait::PurgeePlace, 0,
                                         "la version d'avant a été retirée pour faire de la place",
                                         "the earlier version was removed to free up room"},
    Gabarit<tesku_objets::RaisonRetrait>{tesku_objets::RaisonRetrait::Retention, 0,
                                         "la version d'avant a dépassé la durée de conservation",
                                         "the earlier version is past the time it is kept"},
    Gabarit<tesku_objets::RaisonRetrait>{tesku_objets::RaisonRetrait::Oubliee, 0,
                                         "ce travail a été oublié", "this task was forgotten"},
    Gabarit<tesku_objets::RaisonRetrait>{tesku_objets::RaisonRetrait::SansRetour, 0,
                                         "vous aviez gardé ce fichier sans retour possible",
                                         "you kept this file without a way back"},
    Gabarit<tesku_objets::RaisonRetrait>{tesku_objets::RaisonRetrait::Absente, 0,
                                         "aucune version d'avant n'a été gardée",
                                         "no earlier version was kept"},
    Gabarit<tesku_objets::RaisonRetrait>{tesku_objets::RaisonRetrait::DossierInaccessible, 0,
                                         "le dossier n'est pas accessible",
                                         "the folder cannot be reached"},
};
static_assert(en_ordre(raisons_retrait), "one row per value, in order, with no values to fill");

// In the order of motifs: an undo's words for the same causes.
constexpr std::array motifs_retour{
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::Conflit, 0,
                                               "il a changé entre-temps",
                                               "it changed in the meantime"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::Ouvert, 0,
                                               "il est ouvert dans un programme",
                                               "it is open in a program"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::Altere, 0,
                                               "la version d'avant gardée ne correspond plus",
                                               "the kept earlier version no longer matches"},
    Gabarit<tesku_revue::fusion::MotifConflit>{
        tesku_revue::fusion::MotifConflit::MagasinPlein, 0,
        "pas de place dans le magasin de versions pour garder votre version actuelle",
        "no room in the version store to keep your current version"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::Refuse, 0,
                                               "ce chemin n'est pas accessible",
                                               "this path cannot be reached"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::Dependance, 0,
                                               "une étape précédente n'a pas pu être faite",
                                               "an earlier step could not be done"},
    Gabarit<tesku_revue::fusion::MotifConflit>{
        tesku_revue::fusion::MotifConflit::DossierOccupe, 0,
        "un fichier que vous gardez occupe la place de son dossier",
        "a file you keep stands where its folder would be"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::DossierHabite, 0,
                                               "vous gardez un fichier dans ce dossier",
                                               "you keep a file in this folder"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::Interdit, 0,
                                               "vous ne pouvez pas écrire dans ce dossier",
                                               "you cannot write in this folder"},
    Gabarit<tesku_revue::fusion::MotifConflit>{
        tesku_revue::fusion::MotifConflit::Protege, 0,
        "ce fichier ou son dossier est protégé contre les changements",
        "this file or its folder is protected against changes"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::LectureSeule, 0,
                                               "ce dossier est sur un disque en lecture seule",
                                               "this folder is on a read-only disk"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::AutreDisque, 0,
                                               "ce dossier est sur un autre disque",
                                               "this folder is on another disk"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::NomTropLong, 0,
                                               "ce nom est trop long pour ce disque",
                                               "this name is too long for this disk"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::VolumePlein, 0,
                                               "le disque de ce dossier est plein",
                                               "the disk of this folder is full"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::PlaceGardee, 0,
                                               "vos choix gardent ici un autre élément",
                                               "your choices keep something else here"},
    Gabarit<tesku_revue::fusion::MotifConflit>{tesku_revue::fusion::MotifConflit::DossierLaisse, 0,
                                               "son dossier est resté comme avant",
                                               "its folder stays as before"},
};
// Since motifs has passed the same test on the same enum, row k of both tables speaks of one
// cause.
static_assert(en_ordre(motifs_retour), "one row per value, in order, with no values to fill");
// Fails here, whether or not a lookup is compiled, when a new cause gets words for the merge and
// not for the undo.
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
// Compares counts, not order. The rows carry no enum value, so if two alternatives of ErreurFusion
// changed places the build would still pass; their rows must be moved by hand. The equal count is
// what lets raison_fusion index the array with e.index() and no bounds test.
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
// The one extra alternative is the merge error, which has no row because raison_retour hands it to
// raison_fusion. It has to be the last: indexes 0 to 3 then fall on the four rows, while an
// earlier place would push the alternatives after it one row too far.
static_assert(raisons_retour.size() + 1 ==
              std::variant_size_v<tesku_revue::retour::ErreurRetour::variant>);

// In the order of the journal error's cases.
constexpr std::array raisons_carnet{
    Gabarit<tesku_carnet::ErreurCarnet::Cas>{tesku_carnet::ErreurCarnet::Cas::EntreeRefusee, 0,
                                             "le carnet a refusé l'entrée (QZ-C10)",
                                             "the logbook refused the entry (QZ-C10)"},
    Gabarit<tesku_carnet::ErreurCarnet::Cas>{tesku_carnet::ErreurCarnet::Cas::MagasinPlein, 0,
                                             "le magasin de versions est plein (QZ-R04)",
                                             "the version store is full (QZ-R04)"},
    Gabarit<tesku_carnet::ErreurCarnet::Cas>{tesku_carnet::ErreurCarnet::Cas::Oublie, 0,
                                             "ce travail a été oublié", "this task was forgotten"},
    Gabarit<tesku_carnet::ErreurCarnet::Cas>{tesku_carnet::ErreurCarnet::Cas::Inconnu, 0,
                                             "le carnet ne connaît pas ce travail",
                                             "the logbook has no record of this task"},
    Gabarit<tesku_carnet::ErreurCarnet::Cas>{
        tesku_carnet::ErreurCarnet::Cas::VersionAbsente, 0,
        "une version d'avant manque au magasin de versions",
        "an earlier version is missing from the version store"},
    Gabarit<tesku_carnet::ErreurCarnet::Cas>{
        tesku_carnet::ErreurCarnet::Cas::VersionAbimee, 0,
        "une version d'avant est abîmée dans le magasin de versions",
        "an earlier version is damaged in the version store"},
    Gabarit<tesku_carnet::ErreurCarnet::Cas>{tesku_carnet::ErreurCarnet::Cas::PlanExpire, 0,
                                             "le plan de retour a expiré (QZ-R07)",
                                             "the undo plan has expired (QZ-R07)"},
    Gabarit<tesku_carnet::ErreurCarnet::Cas>{tesku_carnet::ErreurCarnet::Cas::PlanInvalide, 0,
                                             "le plan de retour ne correspond pas à la demande",
                                             "the undo plan does not match the request"},
    Gabarit<tesku_carnet::ErreurCarnet::Cas>{
        tesku_carnet::ErreurCarnet::Cas::ChoixRequis, 0,
        "des fichiers uniques changés depuis demandent votre choix (QZ-R07)",
        "unique files changed since need your choice (QZ-R07)"},
    Gabarit<tesku_carnet::ErreurCarnet::Cas>{
        tesku_carnet::ErreurCarnet::Cas::FichierChange, 0,
        "un fichier a changé depuis que le plan a été fait (QZ-R07)",
        "a file changed after the plan was made (QZ-R07)"},
    Gabarit<tesku_carnet::ErreurCarnet::Cas>{tesku_carnet::ErreurCarnet::Cas::HorsBornes, 0,
                                             "une valeur du carnet sort de ses bornes",
                                             "a value in the logbook is out of range"},
    Gabarit<tesku_carnet::ErreurCarnet::Cas>{tesku_carnet::ErreurCarnet::Cas::TableIllisible, 0,
                                             "la table des clés du carnet est illisible (QZ-C08)",
                                             "the logbook's key table cannot be read (QZ-C08)"},
    Gabarit<tesku_carnet::ErreurCarnet::Cas>{tesku_carnet::ErreurCarnet::Cas::Coffre, 0,
                                             "le trousseau du système n'a pas répondu",
                                             "the system keychain did not answer"},
    Gabarit<tesku_carnet::ErreurCarnet::Cas>{
        tesku_carnet::ErreurCarnet::Cas::Disque, 0,
        "les données de Gruvelin n'ont pas pu être lues ou écrites sur le disque",
        "Gruvelin's data could not be read or written on the disk"},
    Gabarit<tesku_carnet::ErreurCarnet::Cas>{tesku_carnet::ErreurCarnet::Cas::Interne, 0,
                                             "une étape interne du carnet a échoué",
                                             "an internal step of the logbook failed"},
};
// The rows are keyed by the nested enum Cas, so their order is proven here, unlike in the variant
// tables around it. The texts of PlanExpire, ChoixRequis and FichierChange repeat word for word a
// row of raisons_retour: the same cause can come as either error type, and rewording it means
// changing both.
static_assert(en_ordre(raisons_carnet), "one row per value, in order, with no values to fill");

// In the order of the broker error's alternatives.
constexpr std::array<Paire, 9> raisons_courtier{{
    {"le gestionnaire du compte de l'assistant ne répond pas (QZ-T10)",
     "the assistant account's manager does not answer (QZ-T10)"},
    {"le garde-fou de Gruvelin a refusé l'opération", "Gruvelin's safeguard refused the operation"},
    {"les filtres réseau du compte de l'assistant ne sont pas en place",
     "the assistant account's network filters are not in place"},
    {"le blocage des machines virtuelles n'a pas pu être vérifié",
     "the block on virtual machines could not be checked"},
    {"le mot de passe du compte de l'assistant n'est pas valide",
     "the assistant account's password is not valid"},
    {"le compte de l'assistant n'existe pas", "the assistant account does not exist"},
    {"ce chemin est hors du dossier permis", "this path is outside the allowed folder"},
    {"la session du compte de l'assistant n'est pas encore prête",
     "the assistant account's session is not ready yet"},
    {"le gestionnaire du compte de l'assistant a échoué", "the assistant account's manager failed"},
}};
// Nine alternatives against nine rows. When the broker error gains an alternative, add its row at
// the alternative's position, since raison_courtier goes by index and the row itself does not say
// which alternative it belongs to.
static_assert(raisons_courtier.size() ==
              std::variant_size_v<tesku_travaux::courtier::ErreurCourtier::variant>);

// In the order of the review error's cases.
constexpr std::array raisons_revue{
    Gabarit<tesku_revue::revue::ErreurRevue>{tesku_revue::revue::ErreurRevue::Inconnue, 0,
                                             "la revue ne connaît pas ce travail",
                                             "the review has no record of this task"},
    Gabarit<tesku_revue::revue::ErreurRevue>{tesku_revue::revue::ErreurRevue::ChoixNonOffert, 0,
                                             "un choix n'est pas proposé",
                                             "a choice is not offered"},
    Gabarit<tesku_revue::revue::ErreurRevue>{tesku_revue::revue::ErreurRevue::DecideeDansLaFenetre,
                                             0, "une carte se décide dans la fenêtre de décision",
                                             "a card is decided in the decision window"},
    Gabarit<tesku_revue::revue::ErreurRevue>{tesku_revue::revue::ErreurRevue::Incomplete, 0,
                                             "le double n'est pas complet",
                                             "the copy is not complete"},
    Gabarit<tesku_revue::revue::ErreurRevue>{tesku_revue::revue::ErreurRevue::RougeEnAttente, 0,
                                             "une carte rouge attend votre réponse",
                                             "a red card is waiting for your answer"},
    Gabarit<tesku_revue::revue::ErreurRevue>{tesku_revue::revue::ErreurRevue::SansAccuse, 0,
                                             "le carnet n'a pas pu écrire la revue (QZ-R06)",
                                             "the logbook could not record the review (QZ-R06)"},
    Gabarit<tesku_revue::revue::ErreurRevue>{tesku_revue::revue::ErreurRevue::RetraitEchoue, 0,
                                             "un retrait n'a pas abouti (QZ-R10)",
                                             "a removal did not go through (QZ-R10)"},
    Gabarit<tesku_revue::revue::ErreurRevue>{tesku_revue::revue::ErreurRevue::ApprentissageRefuse,
                                             0, "une carte ne peut pas servir de règle",
                                             "a card cannot be used as a rule"},
};
// This table and erreurs_revue share one enum and pass the same check, so they stay in the same
// order; raison_revue takes the clause from here, erreur_revue the sentence from the other.
static_assert(en_ordre(raisons_revue), "one row per value, in order, with no values to fill");

// In the order of the copy refusal's kinds, then of the copy error's other alternatives.
constexpr std::array raisons_refus_double{
    Gabarit<tesku_double::erreurs::RefusDouble>{
        tesku_double::erreurs::RefusDouble::PlaceInsuffisante, 0,
        "il n'y a pas assez de place pour la copie", "there is not enough room for the copy"},
    Gabarit<tesku_double::erreurs::RefusDouble>{tesku_double::erreurs::RefusDouble::EntreeIllisible,
                                                0, "un élément du dossier ne peut pas être lu",
                                                "an item of the folder cannot be read"},
    Gabarit<tesku_double::erreurs::RefusDouble>{tesku_double::erreurs::RefusDouble::DossierInvalide,
                                                0, "ce n'est pas un dossier ordinaire",
                                                "this is not a plain folder"},
    Gabarit<tesku_double::erreurs::RefusDouble>{
        tesku_double::erreurs::RefusDouble::CopieInterrompue, 0,
        "la copie s'est interrompue ; rien n'en a été gardé",
        "the copy stopped half way; nothing of it was kept"},
    Gabarit<tesku_double::erreurs::RefusDouble>{tesku_double::erreurs::RefusDouble::NomRefuse, 0,
                                                "le nom de la copie ne convient pas",
                                                "the copy's name cannot be used"},
    Gabarit<tesku_double::erreurs::RefusDouble>{
        tesku_double::erreurs::RefusDouble::DonneesInaccessibles, 0,
        "le dossier des copies de Gruvelin n'est pas accessible",
        "Gruvelin's folder of copies cannot be reached"},
    Gabarit<tesku_double::erreurs::RefusDouble>{tesku_double::erreurs::RefusDouble::TropDeDoubles,
                                                0, "il y a trop de copies",
                                                "there are too many copies"},
};
// This table covers one alternative of the copy error, Refus, whose field genre chooses the row;
// raisons_double has the other alternatives.
static_assert(en_ordre(raisons_refus_double),
              "one row per value, in order, with no values to fill");
// Row k stands for alternative k + 1 of the copy error, since Refus, the first alternative, has
// the table above. The bare {} in the third row is a mark of fmt, filled by raison_double with the
// path; remplir and marques know only numbered marks. Both languages need that mark, or the path
// is lost from one of them.
constexpr std::array<Paire, 4> raisons_double{{
    {"la copie n'existe plus", "the copy no longer exists"},
    {"la copie n'est pas dans un état qui le permet", "the copy is not in a state that allows it"},
    {"ce chemin ne peut pas être copié : « {} »", "this path cannot be copied: “{}”"},
    {"la copie n'a pas pu être lue ou écrite sur le disque",
     "the copy could not be read or written on the disk"},
}};
// Adds one for Refus, which is looked up by its own kind. Refus must stay the first alternative,
// because raison_double subtracts one from the index of the others.
static_assert(raisons_double.size() + 1 ==
              std::variant_size_v<tesku_double::erreurs::ErreurDouble::variant>);

using tesku_travaux::presence::ErreurPresence;
// Clauses that fit the brackets in gabarits_presence: DefiExpire in NonAcceptee reads “The
// confirmation was not accepted (the confirmation came too late). Nothing was done.”
// CleDejaEnregistree and CleMalFormee also exist in TextePresence, as full sentences about the
// saving of a key, so take care which of the two enums is meant.
constexpr std::array raisons_presence{
    Gabarit<ErreurPresence>{ErreurPresence::AucunePreuve, 0, "aucune confirmation n'a été donnée",
                            "no confirmation was given"},
    Gabarit<ErreurPresence>{ErreurPresence::AucuneCle, 0,
                            "aucune clé de confirmation n'est enregistrée",
                            "no confirmation key is saved"},
    Gabarit<ErreurPresence>{ErreurPresence::DefiInconnu, 0,
                            "cette demande de confirmation est inconnue ou a déjà servi",
                            "this confirmation request is not known or was already used"},
    Gabarit<ErreurPresence>{ErreurPresence::DefiExpire, 0, "la confirmation est arrivée trop tard",
                            "the confirmation came too late"},
    Gabarit<ErreurPresence>{ErreurPresence::AutrePersonneOuTube, 0,
                            "la confirmation a été donnée pour une autre personne ou une autre "
                            "connexion",
                            "the confirmation was given for another person or another "
                            "connection"},
    Gabarit<ErreurPresence>{ErreurPresence::AutreVerbe, 0,
                            "la confirmation a été donnée pour une autre action",
                            "the confirmation was given for another action"},
    Gabarit<ErreurPresence>{ErreurPresence::AutreValeur, 0,
                            "la confirmation a été donnée pour une autre valeur",
                            "the confirmation was given for another value"},
    Gabarit<ErreurPresence>{ErreurPresence::NiveauInsuffisant, 0,
                            "cette action demande une confirmation plus forte",
                            "this action needs a stronger confirmation"},
    Gabarit<ErreurPresence>{ErreurPresence::SignatureInvalide, 0,
                            "la signature de la confirmation n'est pas valable",
                            "the confirmation's signature is not valid"},
    Gabarit<ErreurPresence>{ErreurPresence::EntreeInjectee, 0,
                            "la confirmation ne vient pas du clavier de la personne",
                            "the confirmation did not come from the person's keyboard"},
    Gabarit<ErreurPresence>{ErreurPresence::PresenceRefusee, 0, "la confirmation a été refusée",
                            "the confirmation was refused"},
    Gabarit<ErreurPresence>{ErreurPresence::CleDejaEnregistree, 0,
                            "une clé de confirmation est déjà enregistrée",
                            "a confirmation key is already saved"},
    Gabarit<ErreurPresence>{ErreurPresence::CleMalFormee, 0,
                            "la clé de confirmation n'est pas valable",
                            "the confirmation key is not valid"},
};
static_assert(en_ordre(raisons_presence), "one row per value, in order, with no values to fill");

// In the order of the settings error's alternatives; the presence alternative says its own why.
constexpr std::array<Paire, 6> raisons_reglages{{
    {"les réglages ont changé entre-temps", "the settings changed meanwhile"},
    {"", ""},
    {"vos réglages sont introuvables", "your settings cannot be found"},
    {"la valeur de « {} » est hors des bornes permises",
     "the value of “{}” is outside the allowed bounds"},
    {"ce sont les réglages d'une autre personne", "these are another person's settings"},
    {"le carnet n'a pas pu écrire le changement", "the logbook could not write the change"},
}};
// Counts the presence alternative too: its row is not read, as raison_reglages answers that case
// from the presence error, but it keeps the rows after it at the index of their alternative.
// Taking it out would shift each later text by one.
static_assert(raisons_reglages.size() ==
              std::variant_size_v<tesku_travaux::reglages::ErreurReglages::variant>);

// “its copy could not be frozen” refers back to the job, so CopieNonGelee needs a surrounding
// sentence that names it, such as ArretImpossible: “The task could not be stopped (its copy could
// not be frozen).” The rows give the cause alone; whether something was lost or changed is for the
// surrounding message to say.
constexpr std::array raisons_service{
    Gabarit<Raison>{Raison::TravailInconnu, 0, "ce travail est inconnu", "this task is not known"},
    Gabarit<Raison>{Raison::FinNonPermise, 0, "l'état du travail ne permet pas de le finir",
                    "the task is not in a state where it can end"},
    Gabarit<Raison>{Raison::CopieNonGelee, 0, "sa copie n'a pas pu être figée",
                    "its copy could not be frozen"},
    Gabarit<Raison>{Raison::CarnetIndisponible, 0, "le carnet est indisponible (QZ-R06)",
                    "the logbook is not available (QZ-R06)"},
    Gabarit<Raison>{Raison::EtatNonEcrit, 0,
                    "Gruvelin n'a pas pu enregistrer son état sur le disque",
                    "Gruvelin could not save its state on the disk"},
    Gabarit<Raison>{Raison::InterfaceAbsente, 0,
                    "le terminal Gruvelin ne s'est pas manifesté depuis une minute",
                    "the Gruvelin terminal has not been heard from for a minute"},
};
// Raison is the service's own enum, not one of a library, so a new cause is added to the enum and
// to this table together.
static_assert(en_ordre(raisons_service), "one row per value, in order, with no values to fill");

using GabaritRevue = Gabarit<TexteRevue>;
using GabaritRetour = Gabarit<TexteRetour>;
using GabaritTravaux = Gabarit<TexteTravaux>;

// `valeurs` is what a caller must pass, not what one language shows: given “1” and “1 card”,
// Gardees reads “1 carte(s) gardée(s).” in French and “1 card kept.” in English. Rows that begin
// with a space, such as FermeeEnAppliquant and NonPortes, are to be added after a finished
// sentence; without the space the two would run together. Defaire is a phrase that fits the {0} of
// RepriseTerminee, after “You can undo:”.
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

// A mark can take a text made from another row: Fichiers filled with “2” and “2 files” gives “2
// fichier(s)” or “2 files”, and as {1} of Defait that reads “Task 7 is undone: 2 files affected.”
// Rows starting with a space are added to a text already built. AccepteePlusGardee starts with a
// space in French alone, since French sets one before a semicolon and English does not. Rows
// ending in “Nothing was changed” fit only a refusal made before the first write.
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

// Service::traiter answers EnFermeture, with the job's name as {0}, to requests on a job whose end
// is under way. RevueEnAttente and TravailEnCoursIci both tell of a job already on the folder: the
// first is waiting for the person, the second is still running, and the advice differs.
// RevueEnAttente uses {0} twice for one value, in the sentence and in the request to make.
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

using GabaritCarnet = Gabarit<TexteCarnet>;
// RepareA and Repare tell of the same event, with the entry number and without it; the second is
// for a caller that has no number. Abime is a different case: the damage is still in the logbook,
// and the text vouches only for the entries before {0}. Omises needs the count twice, bare for the
// French and with its noun for the English. RienDePlusGarde has no capital, being a part of a
// longer sentence.
constexpr std::array gabarits_carnet{
    GabaritCarnet{TexteCarnet::Omises, 2,
                  "{0} entrée(s) plus ancienne(s) ne sont pas montrées : la réponse dépasserait 1 "
                  "Mo. Le carnet d'un seul travail (la demande carnet_lire avec son travail) les "
                  "montre ; carnet_verifier les vérifie toutes.",
                  "{1} not shown: the reply would pass 1 MiB. The logbook of one task (the request "
                  "carnet_lire with its task) shows them; carnet_verifier checks them all."},
    GabaritCarnet{TexteCarnet::NonLu, 1,
                  "Le carnet n'a pas pu être lu ({0}). Rien n'est perdu. Réessayez.",
                  "The logbook could not be read ({0}). Nothing is lost. Try again."},
    GabaritCarnet{TexteCarnet::RienDePlusGarde, 2,
                  "rien de plus n'a été gardé ; ce que le travail avait déjà appliqué ({0} "
                  "élément(s)) reste dans vos dossiers",
                  "nothing more was kept; what the task had already applied ({1}) stays in your "
                  "folders"},
    GabaritCarnet{TexteCarnet::NonVerifie, 1,
                  "Le carnet n'a pas pu être vérifié ({0}). Rien n'est perdu.",
                  "The logbook could not be checked ({0}). Nothing is lost."},
    GabaritCarnet{TexteCarnet::Abime, 1,
                  "Le carnet est abîmé à partir de l'entrée {0}. Les entrées précédentes restent "
                  "sûres. Gardez une copie du dossier de données et signalez-le.",
                  "The logbook is damaged from entry {0} onward. The entries before it are still "
                  "safe. Keep a copy of the data folder and report the problem."},
    GabaritCarnet{TexteCarnet::RepareA, 1,
                  "Le carnet a été réparé au démarrage (entrée {0}) : des entrées abîmées en ont "
                  "été retirées et gardées à côté de lui, dans le dossier de données. Gardez une "
                  "copie de ce dossier et signalez-le.",
                  "The logbook was repaired at start-up (entry {0}): damaged entries were taken "
                  "out of it and kept beside it, in the data folder. Keep a copy of that folder "
                  "and report the problem."},
    GabaritCarnet{TexteCarnet::RetourAbandonne, 2,
                  "Le retour du travail {0} dans « {1} » est abandonné : ce dossier a été déplacé "
                  "ou supprimé avant le redémarrage. Ce qui y était déjà fait est écrit au "
                  "carnet ; rien d'autre ne sera écrit sous ce nom.",
                  "The undo of task {0} in “{1}” is abandoned: that folder was moved or deleted "
                  "before the restart. What was already done there is written in the logbook; "
                  "nothing more will be written under that name."},
    GabaritCarnet{TexteCarnet::FusionAbandonnee, 2,
                  "L'application du travail {0} dans « {1} » est abandonnée : ce dossier a été "
                  "déplacé ou supprimé avant le redémarrage. Ce qui y était déjà fait est écrit "
                  "au carnet ; rien d'autre ne sera écrit sous ce nom.",
                  "The merge of task {0} in “{1}” is abandoned: that folder was moved or deleted "
                  "before the restart. What was already done there is written in the logbook; "
                  "nothing more will be written under that name."},
    GabaritCarnet{TexteCarnet::Avis, 0, "avis", "notice"},
    GabaritCarnet{TexteCarnet::PourAfficher, 0,
                  "Pour afficher votre carnet (ce que les assistants ont fait).",
                  "To show your logbook (what the assistants did)."},
    GabaritCarnet{TexteCarnet::EntreeIllisible, 0,
                  "entrée illisible (travail oublié ou clé effacée)",
                  "unreadable entry (task forgotten or key erased)"},
    GabaritCarnet{TexteCarnet::PourVerifier, 0, "Pour vérifier votre carnet.",
                  "To check your logbook."},
    GabaritCarnet{TexteCarnet::EnBonEtat, 0,
                  "Le carnet est en bon état : chaque entrée est à sa place, enchaînée et"
                  " signée.",
                  "The logbook is in good order: every entry is in its place, linked and "
                  "signed."},
    GabaritCarnet{TexteCarnet::Repare, 0,
                  "Le carnet a été réparé au démarrage : des entrées abîmées en ont été "
                  "retirées et gardées à côté de lui, dans le dossier de données. Gardez "
                  "une copie de ce dossier et signalez-le.",
                  "The logbook was repaired at start-up: damaged entries were taken out "
                  "of it and kept beside it, in the data folder. Keep a copy of that "
                  "folder and report the problem."},
};

using GabaritDossiers = Gabarit<TexteDossiers>;
// DonneesDeGruvelin has the same words as TexteTravaux::DonneesDuService, so both rows change
// together. Introuvable and PasUtf8 ask for different things, to check the path or to rename the
// folder. NonAjoute takes its cause as {0}, while EtatNonEcrit has one cause written out. Couvert
// says the change is in the logbook, so it fits only once that entry has been written.
constexpr std::array gabarits_dossiers{
    GabaritDossiers{TexteDossiers::PourCouvrir, 1,
                    "Pour couvrir le dossier « {0} » : l'assistant pourra travailler sur son "
                    "double.",
                    "To cover the folder “{0}”: the assistant will be able to work on its copy of "
                    "it."},
    GabaritDossiers{TexteDossiers::NonAjoute, 1,
                    "Le dossier n'a pas été ajouté ({0}). Rien n'a changé. Recommencez.",
                    "The folder was not added ({0}). Nothing was changed. Try again."},
    GabaritDossiers{TexteDossiers::Introuvable, 0,
                    "Ce dossier est introuvable. Rien n'a été fait. Vérifiez le chemin.",
                    "This folder cannot be found. Nothing was done. Check the path."},
    GabaritDossiers{TexteDossiers::PasUnDossier, 0,
                    "Ce chemin n'est pas un dossier. Rien n'a été fait.",
                    "This path is not a folder. Nothing was done."},
    GabaritDossiers{TexteDossiers::PasUtf8, 0,
                    "Le chemin de ce dossier n'est pas écrit en UTF-8 : il ne peut pas être"
                    " couvert. Rien n'a été fait. Renommez le dossier.",
                    "This folder's path is not valid UTF-8: it cannot be covered. Nothing "
                    "was done. Rename the folder."},
    GabaritDossiers{TexteDossiers::DonneesDeGruvelin, 0,
                    "Ce dossier contient les données de Gruvelin, ou s'y trouve : il ne "
                    "peut pas être couvert. Rien n'a été fait.",
                    "This folder holds Gruvelin's own data, or is inside it: it cannot be "
                    "covered. Nothing was done."},
    GabaritDossiers{TexteDossiers::ReglagesIntrouvables, 0,
                    "Réglages introuvables. Rien n'a été fait. Relancez le service.",
                    "Your settings cannot be found. Nothing was done. Restart the service."},
    GabaritDossiers{TexteDossiers::DejaCouvert, 0, "Ce dossier est déjà couvert.",
                    "This folder is already covered."},
    GabaritDossiers{TexteDossiers::EtatNonEcrit, 0,
                    "Le dossier n'a pas été ajouté : l'état du service n'a pas pu être "
                    "écrit sur le disque. Rien n'a changé. Recommencez.",
                    "The folder was not added: the service state could not be written to "
                    "disk. Nothing was changed. Try again."},
    GabaritDossiers{TexteDossiers::Couvert, 0,
                    "Dossier couvert. Le changement est écrit au carnet.",
                    "Folder covered. The change is written in the logbook."},
};

using GabaritPresence = Gabarit<TextePresence>;
// NonAccepteeRecommencer and NonAcceptee differ by their last words: the first asks for the
// command again, so it suits a caller whose command can simply be repeated. CleEnregistree is the
// one row here that reports a success; the others state that nothing was done, saved or changed,
// so they must be returned before a change takes effect.
constexpr std::array gabarits_presence{
    GabaritPresence{TextePresence::NonAccepteeRecommencer, 1,
                    "La confirmation n'a pas été acceptée ({0}). Rien n'a été fait. Recommencez "
                    "la commande.",
                    "The confirmation was not accepted ({0}). Nothing was done. Try the command "
                    "again."},
    GabaritPresence{TextePresence::NonAcceptee, 1,
                    "La confirmation n'a pas été acceptée ({0}). Rien n'a été fait.",
                    "The confirmation was not accepted ({0}). Nothing was done."},
    GabaritPresence{TextePresence::CleMalFormee, 0,
                    "La clé de confirmation est mal formée. Rien n'a été enregistré.",
                    "The confirmation key is not valid. Nothing was saved."},
    GabaritPresence{TextePresence::CleDejaEnregistree, 0,
                    "Une clé de confirmation est déjà enregistrée. Rien n'a changé. "
                    "Utilisez la clé existante.",
                    "A confirmation key is already saved. Nothing was changed. Use the "
                    "existing key."},
    GabaritPresence{TextePresence::CleNonEcrite, 0,
                    "La clé de confirmation n'a pas pu être écrite sur le disque. Rien n'a "
                    "été enregistré. Recommencez.",
                    "The confirmation key could not be written to disk. Nothing was saved. "
                    "Try again."},
    GabaritPresence{TextePresence::CleEnregistree, 0,
                    "Clé de confirmation enregistrée (mode développement).",
                    "Confirmation key saved (development mode)."},
    GabaritPresence{TextePresence::ReponseMalFormee, 0,
                    "Réponse de confirmation mal formée. Rien n'a été fait.",
                    "The confirmation reply is not valid. Nothing was done."},
};

using GabaritPorte = Gabarit<TextePorte>;
// RefuseEcrit claims a logbook entry and Refuse does not, so the first must be kept for a refusal
// whose entry was written. RefusImpossible says “if it is still held back” because a failed
// refusal does not tell whether the send is still waiting. RefuseDOffice is for a refusal made
// without the person, with its reason as {0}.
constexpr std::array gabarits_porte{
    GabaritPorte{TextePorte::RefusImpossible, 1,
                 "Cet envoi n'a pas pu être refusé ({0}). S'il est encore retenu, il ne part pas "
                 "sans votre décision.",
                 "This send could not be refused ({0}). If it is still held back, it does not go "
                 "out without your decision."},
    GabaritPorte{TextePorte::Retenu, 1,
                 "Envoi retenu ({0}) : il attend votre décision et ne part pas sans elle.",
                 "Send held back ({0}): it is waiting for your decision and does not go out "
                 "without it."},
    GabaritPorte{TextePorte::RefuseDOffice, 1, "Envoi refusé d'office ({0}) : il ne part pas.",
                 "Send refused automatically ({0}): it does not go out."},
    GabaritPorte{TextePorte::RefuseEcrit, 0,
                 "Envoi refusé : il ne partira pas. Le refus est écrit au carnet.",
                 "Send refused: it will not go out. The refusal is written in the "
                 "logbook."},
    GabaritPorte{TextePorte::Refuse, 0, "Envoi refusé : il ne partira pas.",
                 "Send refused: it will not go out."},
    GabaritPorte{TextePorte::PourraitPartir, 0,
                 "Cet envoi pourrait partir (mode développement : rien n'est réellement "
                 "envoyé).",
                 "This send could go out (development mode: nothing is actually sent)."},
};

using GabaritClient = Gabarit<TexteClient>;
// AutreVersion is the answer of Service::repondre to MoteurVersion when the interface version lies
// outside the range the client asked for; AutreSchema is about the message format.
// ReponseNonEncodee says that nothing is lost but not that nothing was done: by the time a reply
// is encoded, the request may already have taken effect.
constexpr std::array gabarits_client{
    GabaritClient{TexteClient::AutreVersion, 0,
                  "Ce client et le moteur ne parlent pas la même version. Rien n'a été "
                  "fait. Mettez à jour le client.",
                  "This client and the engine use different versions. Nothing was done. "
                  "Update the client."},
    GabaritClient{TexteClient::AutreSchema, 0,
                  "Ce client parle une autre version du schéma. Rien n'a été fait. Mettez"
                  " à jour le client.",
                  "This client uses a different version of the message format. Nothing "
                  "was done. Update the client."},
    GabaritClient{TexteClient::MessageRefuse, 1, "Message refusé ({0}). Rien n'a été fait.",
                  "Message refused ({0}). Nothing was done."},
    GabaritClient{TexteClient::ReponseNonEncodee, 1,
                  "Réponse impossible à encoder ({0}). Rien n'est perdu.",
                  "The reply could not be encoded ({0}). Nothing is lost."},
};

// These tables take values, so the test on marks matters here: with `valeurs` 2,
// ApplicationArretee may use {0} and {1}, and a {2} typed by mistake would stop the build. What
// the test cannot see is how many values a caller passes; for a missing one, remplir leaves the
// place empty.
static_assert(en_ordre(gabarits_revue), "one row per text, in order, naming only its own values");
static_assert(en_ordre(gabarits_retour), "one row per text, in order, naming only its own values");
static_assert(en_ordre(gabarits_travaux), "one row per text, in order, naming only its own values");
static_assert(en_ordre(gabarits_carnet), "one row per text, in order, naming only its own values");
static_assert(en_ordre(gabarits_dossiers),
              "one row per text, in order, naming only its own values");
static_assert(en_ordre(gabarits_presence),
              "one row per text, in order, naming only its own values");
static_assert(en_ordre(gabarits_porte), "one row per text, in order, naming only its own values");
static_assert(en_ordre(gabarits_client), "one row per text, in order, naming only its own values");

// Copies the template character by character, replacing a mark {k} by value k. The template is
// scanned, not the values: a path that contains “{0}” comes out unchanged, and a text already
// filled can be a value of another, as in DecisionSur. The views in `valeurs` are read during the
// call and copied, so strings made in the argument list live long enough.
std::string remplir(std::string_view gabarit, std::initializer_list<std::string_view> valeurs) {
    std::string texte;
    // An estimate, the template plus 64 bytes for the values, that spares the string some
    // regrowth; longer values still fit, as it grows when needed.
    texte.reserve(gabarit.size() + 64);
    for (std::size_t i = 0; i < gabarit.size(); ++i) {
        // A window of three characters lets marques judge one position: it gives the digit plus 1
        // when a mark starts at i, and 0 otherwise, so “{0}” gives 1 and differs from no mark.
        // Near the end substr returns fewer than three characters, which hold no mark.
        const std::size_t k = marques(gabarit.substr(i, 3));
        // Copying byte by byte is correct for UTF-8 text, because the bytes of a multi-byte
        // character are all 0x80 or above and cannot be taken for “{”.
        if (k == 0 || gabarit[i] != '{') {
            texte += gabarit[i];
            continue;
        }
        // `k - 1` is the digit of the mark. A value the caller left out adds nothing: the mark
        // vanishes and the read does not go past the list.
        if (k - 1 < valeurs.size()) texte += *(valeurs.begin() + (k - 1));
        // Skips the digit and the closing brace; the loop's own step passes the opening one. For
        // “{1} kept.” at i = 0, the next character looked at is the space at 3.
        i += 2;
    }
    return texte;
}

// The text of the language in force for the row of `t`; empty past the last row.
template <class E, std::size_t N>
std::string remplir(const std::array<Gabarit<E>, N>& gabarits, E t,
                    std::initializer_list<std::string_view> valeurs) {
    // dire and the message functions, such as revue and retour, reach their tables here, so this
    // is where a text added to an enum without its row stops the build.
    static_assert(une_ligne_par_valeur<E, N>(), "one row for each text, in order");
    const auto i = static_cast<std::size_t>(t);
    // Tested before the language is chosen, since both texts are read from the row to make the
    // choice.
    if (i >= N) return {};
    // Chooses the language first and fills that one text. The caller passes the values of both
    // languages whichever is in force, and the marks pick the ones they need.
    return remplir(langue::t(gabarits[i].francais, gabarits[i].anglais), valeurs);
}

namespace r = tesku_carnet::resume;

// The one-line summaries of journal entries.
enum class TexteResume : std::uint8_t {
    // Numbering starts at 0 and has no gaps, because the value is the index in gabarits_resume.
    // The notes beside the names give the order in which ligne must pass the values; the build
    // checks how high the marks go, not what is put in them.
    Ouverture,    // {0} assistant
    Transition,   // {0} state before, {1} after
    Cartes,       // {0} red, {1} orange, {2} green
    Decision,     // {0} choice, {1} rule
    // Wraps a whole Decision line as {0} and adds the paths, so the decision is worded in one row
    // whether or not it has paths.
    DecisionSur,  // {0} decision, {1} paths
    // Not a line of its own but the phrase used as {1} in the sending lines when the record has no
    // site.
    SiteInconnu,
    // The five sending texts take the same pair of values, so ligne can choose the text first and
    // fill it in a single call.
    EnvoiParti,     // {0} class, {1} site
    EnvoiNonParti,  // {0} class, {1} site
    EnvoiRetenu,    // {0} class, {1} site
    EnvoiRefuse,    // {0} class, {1} site
    EnvoiAccepte,   // {0} class, {1} site
    VersionRemise,  // {0} list
    // Used when a merge left neither files nor folders, where a Gardes line would read “0 items
    // kept in your folders:” with nothing after it.
    RienGarde,
    // The list in {2} stops at ten items, while {0} and {1} count all of them.
    Gardes,  // {0} count, {1} English "n items", {2} list
    Defait,  // {0} job, {1} count, {2} English "n items", {3} list
    Clos,    // {0} final state
    Oubli,
    Purge,    // {0} count, {1} English "n versions"
    Reglage,  // {0} setting
    Aidant,
    Compte,
    Persistance,   // {0} count, {1} English "n startup settings"
    Pret,          // {0} domain
    SecretArrete,  // {0} domain
    Signal,        // {0} signal, {1} component
    Sceau,
    // CarnetRepare and PlanAbandonne come from incident records too: these two events get a
    // sentence, other incidents fall to Incident with the raw code.
    CarnetRepare,
    PlanAbandonne,
    Incident,  // {0} code, {1} component
};
using GabaritResume = Gabarit<TexteResume>;

// Fragments without a closing full stop, one line for a record. Where French shows the bare count
// and English the count with its noun, each leaves the other's value unused: Defait takes four
// values, of which French shows {0}, {1}, {3} and English {0}, {2}, {3}. DecisionSur is only
// punctuation and differs by the space French puts before a colon.
constexpr std::array gabarits_resume{
    GabaritResume{TexteResume::Ouverture, 1, "travail ouvert pour l'assistant « {0} »",
                  "task opened for the assistant “{0}”"},
    GabaritResume{TexteResume::Transition, 2, "le travail passe de « {0} » à « {1} »",
                  "the task went from “{0}” to “{1}”"},
    GabaritResume{TexteResume::Cartes, 3,
                  "revue préparée : {0} rouge(s), {1} orange(s), {2} verte(s)",
                  "review ready: {0} red, {1} orange, {2} green"},
    GabaritResume{TexteResume::Decision, 2, "décision « {0} » (règle {1})",
                  "decision “{0}” (rule {1})"},
    GabaritResume{TexteResume::DecisionSur, 2, "{0} : {1}", "{0}: {1}"},
    GabaritResume{TexteResume::SiteInconnu, 0, "site inconnu", "unknown site"},
    GabaritResume{TexteResume::EnvoiParti, 2, "envoi parti ({0}) vers {1}", "sent ({0}) to {1}"},
    GabaritResume{TexteResume::EnvoiNonParti, 2, "envoi non parti ({0}) vers {1}",
                  "not sent ({0}) to {1}"},
    GabaritResume{TexteResume::EnvoiRetenu, 2, "envoi retenu ({0}) vers {1}",
                  "send held back ({0}) to {1}"},
    GabaritResume{TexteResume::EnvoiRefuse, 2, "envoi refusé ({0}) vers {1} : il ne part pas",
                  "send refused ({0}) to {1}: it does not go out"},
    GabaritResume{TexteResume::EnvoiAccepte, 2, "envoi accepté ({0}) vers {1}",
                  "send accepted ({0}) to {1}"},
    GabaritResume{TexteResume::VersionRemise, 1, "version acceptée remise : {0}",
                  "accepted version brought back: {0}"},
    GabaritResume{TexteResume::RienGarde, 0, "rien n'a été gardé dans vos dossiers",
                  "nothing was kept in your folders"},
    GabaritResume{TexteResume::Gardes, 3, "{0} élément(s) gardé(s) dans vos dossiers : {2}",
                  "{1} kept in your folders: {2}"},
    GabaritResume{TexteResume::Defait, 4, "travail {0} défait : {1} élément(s) remis ({3})",
                  "task {0} undone: {2} put back ({3})"},
    GabaritResume{TexteResume::Clos, 1, "travail terminé (« {0} »)", "task finished (“{0}”)"},
    GabaritResume{TexteResume::Oubli, 0, "un travail a été oublié", "a task was forgotten"},
    GabaritResume{TexteResume::Purge, 2, "nettoyage : {0} version(s) retirée(s)",
                  "cleanup: {1} removed"},
    GabaritResume{TexteResume::Reglage, 1, "réglage « {0} » modifié", "setting “{0}” changed"},
    GabaritResume{TexteResume::Aidant, 0, "aidant", "helper"},
    GabaritResume{TexteResume::Compte, 0, "compte de l'assistant", "assistant account"},
    GabaritResume{TexteResume::Persistance, 2, "{0} réglage(s) de démarrage relevé(s)",
                  "{1} found"},
    GabaritResume{TexteResume::Pret, 1, "prêt pour {0}", "access for {0}"},
    GabaritResume{TexteResume::SecretArrete, 1, "secret arrêté vers {0}",
                  "secret stopped on its way to {0}"},
    GabaritResume{TexteResume::Signal, 2, "signal {0} ({1})", "signal {0} ({1})"},
    GabaritResume{TexteResume::Sceau, 0, "raccord après nettoyage", "seal after cleanup"},
    GabaritResume{TexteResume::CarnetRepare, 0,
                  "carnet réparé au démarrage (entrées abîmées gardées à côté)",
                  "logbook repaired at start-up (damaged entries kept beside it)"},
    GabaritResume{TexteResume::PlanAbandonne, 0,
                  "abandonné au démarrage : son dossier avait disparu",
                  "abandoned at start-up: its folder had gone"},
    GabaritResume{TexteResume::Incident, 2, "incident {0} ({1})", "incident {0} ({1})"},
};
// Defait has the highest mark here, {3}, which gives marques 4 and just meets its `valeurs` of 4;
// with 3 there, the build would fail.
static_assert(en_ordre(gabarits_resume), "one row per text, in order, naming only its own values");

// Binds the summaries to their table, so that a ligne overload names just its text and values. The
// default empty list serves the fixed texts, such as Oubli and Sceau.
std::string dire(TexteResume t, std::initializer_list<std::string_view> valeurs = {}) {
    return remplir(gabarits_resume, t, valeurs);
}

// resume selects the ligne overload by the type of the record. The overloads must be declared
// above resume: its generic lambda finds them by ordinary lookup from where it is written, as the
// record types live in another namespace. The assistant's name is shown as recorded.
std::string ligne(const r::OuvertureCarnet& o) {
    return dire(TexteResume::Ouverture, {o.assistant});
}
// The record holds enum values that etat words now, so an old entry is read in the language in
// force at this call.
std::string ligne(const r::TransitionCarnet& t) {
    return dire(TexteResume::Transition, {etat(t.etat_avant), etat(t.etat_apres)});
}
// The record lists counts by colour and may lack a colour, while the line shows all three. A
// review with 2 red and 5 green cards and no orange entry reads “review ready: 2 red, 0 orange, 5
// green”.
std::string ligne(const r::CartesCarnet& c) {
    auto compte = [&](r::CouleurCarnet couleur) -> std::string {
        // The first entry of the colour decides; a second one would not be added to it.
        for (const auto& p : c.par_couleur)
            if (p.couleur == couleur) return std::to_string(p.nombre);
        return "0";
    };
    // The strings made by compte last until the end of this full expression, so the views that
    // dire receives stay valid while it fills the text; the result is a string of its own.
    return dire(TexteResume::Cartes,
                {compte(r::CouleurCarnet::Rouge), compte(r::CouleurCarnet::Orange),
                 compte(r::CouleurCarnet::Vert)});
}
// Builds the line in two steps: the choice with its rule, then, if the record has paths, that line
// wrapped with them. A Garder under a rule named 4 with two paths reads “decision “keep” (rule 4):
// a.txt, b.txt”.
std::string ligne(const r::DecisionCarnet& d) {
    std::string s = dire(TexteResume::Decision, {choix(d.choix), d.regle});
    // Without paths the second template would leave a colon with nothing after it.
    if (d.chemins.empty()) return s;
    std::string chemins;
    // Five paths at most keep the entry short: of seven, the first five are shown.
    for (std::size_t i = 0; i < d.chemins.size() && i < 5; ++i) {
        // The comma goes before each path but the first, so a list cut at five has none at its
        // end.
        if (i > 0) chemins += ", ";
        chemins += d.chemins[i];
    }
    // s goes in as a value, so braces inside the rule or a path are not read as marks.
    return dire(TexteResume::DecisionSur, {s, chemins});
}
// Turns the phase, the decision and the release of a held send into one of five texts. The order
// of the tests counts: in the Resultat phase what became of the send decides, even when a decision
// is recorded, and the decision is looked at in the other phases.
std::string ligne(const r::RetenueCarnet& e) {
    // A string of its own in both cases, so the view passed to dire below has something to point
    // at. With no site recorded, the phrase is in the language in force.
    const std::string site =
        e.resume_hote.site ? *e.resume_hote.site : dire(TexteResume::SiteInconnu);
    // What is left when no test below matches: a decision exists, the phase is not Resultat, and
    // the decision is not NePasEnvoyer. A further kind of decision added to that variant would
    // read as accepted unless a test is added for it.
    TexteResume t = TexteResume::EnvoiAccepte;
    // With relachee_a set the send reads “sent”, without it “not sent”. A send whose decision was
    // to accept can therefore still read “not sent” here.
    if (e.phase == r::PhaseRetenue::Resultat)
        t = e.relachee_a ? TexteResume::EnvoiParti : TexteResume::EnvoiNonParti;
    else if (!e.decision)
        t = TexteResume::EnvoiRetenu;
    else if (std::holds_alternative<r::NePasEnvoyer>(*e.decision))
        t = TexteResume::EnvoiRefuse;
    // The label and the site fill the same marks in each of the five texts: an accepted Courriel
    // without a site reads “send accepted (sending an email) to unknown site”.
    return dire(t, {classe(e.classe), site});
}
// A restoration is journalled with the same record type as a merge, so it is told apart first.
// Otherwise files and created folders are counted and listed together as what was kept.
std::string ligne(const r::FusionCarnet& f) {
    // For a restoration the created folders are not looked at, and the line has no count, just the
    // list.
    if (f.restauration) return dire(TexteResume::VersionRemise, {joindre_parentheses(f.fichiers)});
    // The folders the merge made stay in the person's folders as much as its files do; the
    // record lists them apart.
    std::vector<r::FichierFusion> gardes = f.fichiers;
    // Each folder path becomes an entry shaped like a file's, with the nature Creation, so
    // joindre_parentheses can write “photos (created)”. They are added after the files: with 9
    // files and 3 folders the count is 12, and the list of ten shows the nine files and the first
    // folder.
    for (const auto& d : f.dossiers_crees) {
        r::FichierFusion dossier;
        dossier.chemin = d;
        dossier.type_entree = tesku_objets::TypeEntree::Repertoire;
        dossier.nature = tesku_objets::NatureChangement::Creation;
        gardes.push_back(std::move(dossier));
    }
    // Tested after the folders are added: a merge that made a folder and no file did keep
    // something.
    if (gardes.empty()) return dire(TexteResume::RienGarde);
    const auto n = gardes.size();
    // Passes the count twice, because the French row takes the number {0} and the English row the
    // phrase {1}: for one item, “1 élément(s) gardé(s)” or “1 item kept”.
    return dire(TexteResume::Gardes,
                {std::to_string(n), nombre_en(n, "item", "items"), joindre_parentheses(gardes)});
}
// The entries of an undo hold the file record in a field `fichier`, while joindre_parentheses
// takes a span of plain file records; the inner records are copied out first.
std::string ligne(const r::DefaireCarnet& d) {
    std::vector<r::FichierFusion> fichiers;
    // Ten is the limit of joindre_parentheses, so copying more would be wasted. If that limit is
    // raised, this one has to follow, or the list here stays at ten.
    for (std::size_t i = 0; i < d.fichiers.size() && i < 10; ++i)
        fichiers.push_back(d.fichiers[i].fichier);
    // Taken from the full record and not from the copy, so an undo of 40 files says 40 and lists
    // ten.
    const auto n = d.fichiers.size();
    return dire(TexteResume::Defait,
                {d.travail_defait, std::to_string(n), nombre_en(n, "item", "items"),
                 joindre_parentheses(fichiers)});
}
// The final state is worded by etat and set in quotes: a job ended as Partiel reads “task finished
// (“partly kept”)”.
std::string ligne(const r::ClosCarnet& c) {
    return dire(TexteResume::Clos, {etat(c.etat_final)});
}
// The parameter is unnamed because its content is not shown: the line says that a job was
// forgotten and not which one.
std::string ligne(const r::OubliCarnet&) {
    return dire(TexteResume::Oubli);
}
// The count in p.objets is given as a number of versions; 0 reads “cleanup: 0 versions removed”.
std::string ligne(const r::PurgeCarnet& p) {
    return dire(TexteResume::Purge,
                {std::to_string(p.objets), nombre_en(p.objets, "version", "versions")});
}
// Shows the setting's name as recorded, without translating it, and no old or new value.
std::string ligne(const r::ReglageCarnet& g) {
    return dire(TexteResume::Reglage, {g.nom});
}
// This and the overloads for CompteCarnet and SceauCarnet give a fixed text and pass no values.
// They have to exist all the same, since resume compiles only if each record type has a ligne.
std::string ligne(const r::AidantCarnet&) {
    return dire(TexteResume::Aidant);
}
std::string ligne(const r::CompteCarnet&) {
    return dire(TexteResume::Compte);
}
// nombre_en builds the English phrase from the count, so the template has just “found” after it: 1
// reads “1 startup setting found”.
std::string ligne(const r::PersistanceCarnet& p) {
    return dire(
        TexteResume::Persistance,
        {std::to_string(p.ecarts), nombre_en(p.ecarts, "startup setting", "startup settings")});
}
// One text serves any PretCarnet: it gives the domain alone and takes nothing else from the
// record.
std::string ligne(const r::PretCarnet& p) {
    return dire(TexteResume::Pret, {p.domaine});
}
// Names the domain the secret was going to and nothing of the secret.
std::string ligne(const r::SecretArreteCarnet& s) {
    return dire(TexteResume::SecretArrete, {s.domaine});
}
// Both values are shown as recorded, whatever the language.
std::string ligne(const r::SignalCarnet& s) {
    return dire(TexteResume::Signal, {s.signal, s.composant});
}
std::string ligne(const r::SceauCarnet&) {
    return dire(TexteResume::Sceau);
}
// Goes from the precise to the general: a repair needs both the component and the code to match,
// an abandoned plan just its code, and other incidents show code and component as they are. With
// the last return moved up, neither sentence would be reached.
std::string ligne(const r::IncidentCarnet& i) {
    // The code alone is not enough here: the same code from another component goes on to the tests
    // below.
    if (i.composant == "F07" && i.code == tesku_carnet::carnet::code_reparation)
        return dire(TexteResume::CarnetRepare);
    // No component is asked for, so the code has to stay reserved for this one event.
    if (i.code == code_plan_abandonne) return dire(TexteResume::PlanAbandonne);
    return dire(TexteResume::Incident, {i.code, i.composant});
}
}  // namespace

// This and the label functions after it return views of text that the tables hold, so nothing is
// allocated and the caller has nothing to keep alive. A number outside the enum gives an empty
// view, not an error.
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
// For a reply that is this sentence alone; inside another message use raison_revue, whose clause
// has no capital or full stop.
std::string_view erreur_revue(tesku_revue::revue::ErreurRevue e) {
    return dans(erreurs_revue, e);
}

// This function and those after it down to client differ only in their table. Values go by
// position: the caller gives {0}, {1} and so on in order, and gives those of both languages, since
// the language is not chosen until remplir runs. As each takes its own enum, a text cannot be
// looked up in the wrong table.
std::string revue(TexteRevue t, std::initializer_list<std::string_view> valeurs) {
    return remplir(gabarits_revue, t, valeurs);
}
std::string retour(TexteRetour t, std::initializer_list<std::string_view> valeurs) {
    return remplir(gabarits_retour, t, valeurs);
}
std::string travaux(TexteTravaux t, std::initializer_list<std::string_view> valeurs) {
    return remplir(gabarits_travaux, t, valeurs);
}
std::string carnet(TexteCarnet t, std::initializer_list<std::string_view> valeurs) {
    return remplir(gabarits_carnet, t, valeurs);
}
std::string dossiers(TexteDossiers t, std::initializer_list<std::string_view> valeurs) {
    return remplir(gabarits_dossiers, t, valeurs);
}
std::string presence(TextePresence t, std::initializer_list<std::string_view> valeurs) {
    return remplir(gabarits_presence, t, valeurs);
}
std::string porte(TextePorte t, std::initializer_list<std::string_view> valeurs) {
    return remplir(gabarits_porte, t, valeurs);
}
std::string client(TexteClient t, std::initializer_list<std::string_view> valeurs) {
    return remplir(gabarits_client, t, valeurs);
}
std::string_view raison_retrait(tesku_objets::RaisonRetrait r) {
    return dans(raisons_retrait, r);
}
// Takes a position, not the enum, for callers that hold the cause as a number. It is the same
// number that motif_fusion takes; the two functions differ in whether the words are those of an
// undo or of a merge.
std::string_view motif_retour(std::size_t position) {
    // Compared as a size_t, before the cast: a number too large for the enum's type could be cut
    // to a small one, as 256 to 0 in one byte, and would then pass the test in dans and read as
    // Conflit.
    if (position >= motifs_retour.size()) return {};
    return dans(motifs_retour, static_cast<tesku_revue::fusion::MotifConflit>(position));
}

// Goes by the alternative held and ignores its fields, so the text is the same whatever details
// the error carries. It returns a string, which raison_retour can pass on as its own result.
std::string raison_fusion(const tesku_revue::fusion::ErreurFusion& e) {
    // Direct indexing, with no test at run time; it rests on the static_assert after
    // raisons_fusion.
    const auto& [francais, anglais] = raisons_fusion[e.index()];
    return std::string(langue::t(francais, anglais));
}

std::string raison_retour(const tesku_revue::retour::ErreurRetour& e) {
    // Must come before the table is read: for a merge error e.index() is 4, one past the last row
    // of raisons_retour.
    if (const auto* f = std::get_if<tesku_revue::fusion::ErreurFusion>(&e))
        return raison_fusion(*f);
    const auto& [francais, anglais] = raisons_retour[e.index()];
    return std::string(langue::t(francais, anglais));
}

// e.cas is an enum, so this goes through dans and its build-time check, where the variant errors
// go by index.
std::string_view raison_carnet(const tesku_carnet::ErreurCarnet& e) {
    return dans(raisons_carnet, e.cas);
}
// An index past the table gives an empty view, so a caller that puts this in brackets would show
// empty ones rather than fail.
std::string_view raison_courtier(const tesku_travaux::courtier::ErreurCourtier& e) {
    return a_la_place(raisons_courtier, e.index());
}
std::string_view raison_revue(tesku_revue::revue::ErreurRevue e) {
    return dans(raisons_revue, e);
}
// Three cases in one function: a refusal is worded by its kind, a refused path is set into its
// text, and the rest are read as they are. It returns a string and not a view because the text
// with a path is made during the call.
std::string raison_double(const tesku_double::ErreurDouble& e) {
    // Answered first, also because Refus has index 0 and the subtraction below would wrap to a
    // huge number, which a_la_place turns into an empty text.
    if (const auto* r = std::get_if<tesku_double::erreurs::Refus>(&e))
        return std::string(dans(raisons_refus_double, r->genre));
    // Alternative 1 reads row 0, “the copy no longer exists”, and alternative 4 reads row 3.
    const std::string_view texte = a_la_place(raisons_double, e.index() - 1);
    // fmt::runtime is needed because the format is picked at run time by the language, while fmt
    // otherwise checks a literal during the build. The path is an argument, so braces in it are
    // not taken for marks. The text must keep its {} in both languages for the path to appear.
    if (const auto* c = std::get_if<tesku_double::erreurs::CheminRefuse>(&e))
        return fmt::format(fmt::runtime(texte), c->chemin);
    return std::string(texte);
}
// Also words the presence error that a settings error may hold.
std::string_view raison_presence(tesku_travaux::presence::ErreurPresence e) {
    return dans(raisons_presence, e);
}
// Follows the pattern of raison_double, with one difference: the presence alternative keeps a row
// in raisons_reglages, so the index needs no shift.
std::string raison_reglages(const tesku_travaux::reglages::ErreurReglages& e) {
    namespace reglages = tesku_travaux::reglages;
    // Gives the precise cause, such as “the confirmation came too late”, which the presence error
    // knows and the settings table does not.
    if (const auto* p = std::get_if<reglages::Presence>(&e))
        return std::string(raison_presence(p->erreur));
    const std::string_view texte = a_la_place(raisons_reglages, e.index());
    // The setting out of bounds is named as the error gives it in h->champ, without translation.
    if (const auto* h = std::get_if<reglages::HorsBornes>(&e))
        return fmt::format(fmt::runtime(texte), h->champ);
    return std::string(texte);
}
std::string_view raison(Raison r) {
    return dans(raisons_service, r);
}

// The merge's counterpart of motif_retour, with the same guard before the cast.
std::string_view motif_fusion(std::size_t position) {
    if (position >= motifs.size()) return {};
    return dans(motifs, static_cast<tesku_revue::fusion::MotifConflit>(position));
}

// English needs the noun to agree with the count, so this makes the value the English texts take;
// French writes “(s)” and takes the bare number. 1 gives “1 item”, 0 and 2 give “0 items” and “2
// items”. The noun is passed in both forms, so irregular plurals work.
std::string nombre_en(std::uint64_t n, std::string_view singulier, std::string_view pluriel) {
    return fmt::format("{} {}", n, n == 1 ? singulier : pluriel);
}

// Writes paths with their change, as “a.txt (created), b.txt (deleted)”, the change in the
// language in force. The span takes a vector without copying it. An empty list gives an empty
// string, so a caller whose sentence needs something there tests for that first, as ligne does for
// a merge.
std::string joindre_parentheses(std::span<const tesku_carnet::resume::FichierFusion> fichiers) {
    std::string s;
    // Stops at ten so that a merge of hundreds of files still makes a short line. The lines that
    // show a count take it from the full list.
    for (std::size_t i = 0; i < fichiers.size() && i < 10; ++i) {
        if (i > 0) s += ", ";
        s += fmt::format("{} ({})", fichiers[i].chemin, nature_changement(fichiers[i].nature));
    }
    return s;
}

// The way in for journal records: takes one of any kind and returns its line in the language in
// force. A record type added to the variant stops the build until it has a ligne overload above.
std::string resume(const tesku_carnet::resume::Resume& resume) {
    // The cast hands std::visit the variant that Resume is built on, by reference, so the record
    // is not copied; Service::traiter does the same with its requests.
    return std::visit([](const auto& v) { return ligne(v); },
                      static_cast<const tesku_carnet::resume::VarianteResume&>(resume));
}

}  // namespace tesku_service::textes
