// Every text the service shows the person, in the language in force: the words for the values
// the engine keeps (job states, journal entry kinds, classes of held sends, kinds of change, undo
// cases, merge refusals), the reasons of its refusals, the journal summaries and the replies of
// each verb. Each is a row of a table read by an enum, in French and English, with {n} marks
// where its values go; a value of the enum without its row does not build. Table texts are
// static.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "tesku_carnet/erreur.hpp"
#include "tesku_carnet/resume.hpp"
#include "tesku_double/erreurs.hpp"
#include "tesku_objets/listes.hpp"
#include "tesku_revue/carte.hpp"
#include "tesku_revue/fusion/erreur.hpp"
#include "tesku_revue/retour.hpp"
#include "tesku_travaux/courtier.hpp"
#include "tesku_travaux/presence.hpp"
#include "tesku_travaux/reglages.hpp"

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
// MagasinPlein, Refuse, Dependance, DossierOccupe, DossierHabite, then the refusals of the
// person's folder: Interdit, Protege, LectureSeule, AutreDisque, NomTropLong, VolumePlein;
// and PlaceGardee, DossierLaisse); the empty text past the last.
[[nodiscard]] std::string_view motif_fusion(std::size_t position);

// Why a merge or an undo stopped or was refused, in the person's words: never an internal
// name, a temporary's name or a system message.
[[nodiscard]] std::string raison_fusion(const tesku_revue::fusion::ErreurFusion& e);
[[nodiscard]] std::string raison_retour(const tesku_revue::retour::ErreurRetour& e);

// Why the journal, the account broker, the review or a job's copy failed, put in the {0} of a
// reply, in the person's words: never an internal name, a detail of the engine's or a system
// message.
[[nodiscard]] std::string_view raison_carnet(const tesku_carnet::ErreurCarnet& e);
[[nodiscard]] std::string_view raison_courtier(const tesku_travaux::courtier::ErreurCourtier& e);
[[nodiscard]] std::string_view raison_revue(tesku_revue::revue::ErreurRevue e);
[[nodiscard]] std::string raison_double(const tesku_double::ErreurDouble& e);
// Why a confirmation of presence, or a change of settings, was not accepted.
[[nodiscard]] std::string_view raison_presence(tesku_travaux::presence::ErreurPresence e);
[[nodiscard]] std::string raison_reglages(const tesku_travaux::reglages::ErreurReglages& e);

// The service's own reasons, put in the {0} of a reply.
enum class Raison : std::uint8_t {
    TravailInconnu,
    FinNonPermise,  // the job's state does not allow it to end
    CopieNonGelee,
    CarnetIndisponible,
    EtatNonEcrit,      // the service's state could not be saved
    InterfaceAbsente,  // the person's terminal has not been heard from lately
};
[[nodiscard]] std::string_view raison(Raison r);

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
    FermeeEnAppliquant,  // {0} job
    DossierInconnu,
    VersionsNonGardees,  // {0} count, {1} English "n files"
    ConsignesAssistant,
    CarnetIndisponible,
    DecisionsManquantes,  // {0} count, {1} English "n cards are"
    PlanTropGrand,
    ApplicationArretee,  // {0} why, {1} job
    DossierOccupe,       // {0} job
    SessionFermee,
    Appliquee,            // {0} job, {1} how to undo
    AppliqueeSansRetour,  // {0} job
    NouvellesCartes,
    NonPortes,
    // Why a folder the job removed stays: it holds what the job's copy never showed.
    DossierNonMontre,
};
// The text with its values put in place of the {0}, {1}, … marks; each text takes the values
// listed beside its name, in that order.
[[nodiscard]] std::string revue(TexteRevue t, std::initializer_list<std::string_view> valeurs = {});

// Why an earlier version cannot come back, by the reason the journal keeps.
[[nodiscard]] std::string_view raison_retrait(tesku_objets::RaisonRetrait r);
// Why an undo left a path as it was, by the motif's position (the order of motif_fusion).
[[nodiscard]] std::string_view motif_retour(std::size_t position);

// The replies of an undo, of its plan, and of a restore of accepted versions.
enum class TexteRetour : std::uint8_t {
    RienAFaire,
    NePeutPasRevenir,  // {0} why
    CreeGarde,
    ChoixNecessaire,
    SupprimeDepuisRevient,
    ModifieDepuisRemplace,
    SupprimeDepuisLaisse,
    ModifieDepuisGarde,
    LaisseTelQuel,
    TravailInconnu,  // {0} job
    PlanImpossible,  // {0} why
    PlanInconnu,
    ChoixNonOffert,
    ChoixImpossible,  // {0} why
    Autres,           // {0} count
    Cite,             // {0} path
    Fichiers,         // {0} count, {1} English "n files"
    Elements,         // {0} count, {1} English "n items"
    RevenuSous,       // {0} quoted path, {1} quoted new path
    RienNEstRevenu,   // {0} job
    RienADefaire,     // {0} job
    DefaitEnPartie,   // {0} job, {1} "n items"
    Defait,           // {0} job, {1} "n items"
    ACoteDuFichier,   // {0} list
    RetourDefaisable,
    RetourSansRetour,     // {0} "n files"
    NOntPasPuRevenir,     // {0} "n files", {1} list
    NePeuventPasRevenir,  // {0} "n files", {1} list
    RestentTelsQuels,     // {0} "n files", {1} list
    NAPasPuRevenir,       // {0} quoted path, {1} why
    DossierGarde,
    FichierGardeALaPlace,
    RetourArrete,    // {0} why
    NonTentes,       // {0} "n files"
    DefaireLeReste,  // {0} job
    TravailInconnuSansNom,
    PresenceDefaire,  // {0} job
    PlanPlusJuste,    // {0} why
    CarnetIndisponible,
    ArreteAvantCarnet,  // {0} why
    NAPasAbouti,        // {0} why
    DossierOccupe,      // {0} job
    SessionFermee,
    Restaure,
    EtatIlisible,  // {0} job, {1} why
    AccepteePlusGardee,
    AccepteeNonGardee,
    EtatInaccessible,
    RecreeDepuis,
    CommeAccepte,
    ModifieDepuisAccepte,
    ToujoursSupprime,
    RenommeParLeTravail,  // {0} quoted new path
    LienALaPlace,
    SupprimeDepuisAccepte,
    RienDemande,
    NonRestaurable,     // {0} path
    PresenceRestaurer,  // {0} list, {1} job
    DossierOccupeRestaurer,
    ChangePendantLaDemande,  // {0} path
    RienRestaure,
    RevenuASaPlace,     // {0} path
    RevenuACote,        // {0} path, {1} new path
    VersionRemise,      // {0} list
    RestaurationRatee,  // {0} path, {1} why
    CarnetNonEcrit,
};
// The text with its values in place, as for revue().
[[nodiscard]] std::string retour(TexteRetour t,
                                 std::initializer_list<std::string_view> valeurs = {});

// The refusals of a job's opening; each says that nothing was done.
enum class TexteTravaux : std::uint8_t {
    NonOuvert,  // {0} why
    DonneesDuService,
    DossierOccupe,
    HorsCouverture,
    RevueEnAttente,  // {0} job
    TropDeTravaux,
    DoubleNonPrepare,        // {0} why
    NonDemarre,              // {0} why
    TravailEnCoursIci,       // {0} job
    TravailEnCoursAilleurs,  // {0} job, {1} its folder
    EnFermeture,             // {0} job
};
// The text with its values in place, as for revue().
[[nodiscard]] std::string travaux(TexteTravaux t,
                                  std::initializer_list<std::string_view> valeurs = {});

// The replies of the journal's verbs and its start-up notices.
enum class TexteCarnet : std::uint8_t {
    Omises,            // {0} count, {1} English "n older entries are"
    NonLu,             // {0} why
    RienDePlusGarde,   // {0} count, {1} English "n items"
    NonVerifie,        // {0} why
    Abime,             // {0} entry
    RepareA,           // {0} entry
    RetourAbandonne,   // {0} job, {1} folder
    FusionAbandonnee,  // {0} job, {1} folder
    Avis,
    PourAfficher,
    EntreeIllisible,
    PourVerifier,
    EnBonEtat,
    Repare,
};
[[nodiscard]] std::string carnet(TexteCarnet t,
                                 std::initializer_list<std::string_view> valeurs = {});

// The replies of covering a folder.
enum class TexteDossiers : std::uint8_t {
    PourCouvrir,  // {0} folder
    NonAjoute,    // {0} why
    Introuvable,
    PasUnDossier,
    PasUtf8,
    DonneesDeGruvelin,
    ReglagesIntrouvables,
    DejaCouvert,
    EtatNonEcrit,
    Couvert,
};
[[nodiscard]] std::string dossiers(TexteDossiers t,
                                   std::initializer_list<std::string_view> valeurs = {});

// The replies of the presence checks.
enum class TextePresence : std::uint8_t {
    NonAccepteeRecommencer,  // {0} why
    NonAcceptee,             // {0} why
    CleMalFormee,
    CleDejaEnregistree,
    CleNonEcrite,
    CleEnregistree,
    ReponseMalFormee,
};
[[nodiscard]] std::string presence(TextePresence t,
                                   std::initializer_list<std::string_view> valeurs = {});

// The replies about held sends.
enum class TextePorte : std::uint8_t {
    RefusImpossible,  // {0} why
    Retenu,           // {0} class of the send
    RefuseDOffice,    // {0} why
    RefuseEcrit,
    Refuse,
    PourraitPartir,
};
[[nodiscard]] std::string porte(TextePorte t, std::initializer_list<std::string_view> valeurs = {});

// The refusals of a client that speaks another version, or whose message cannot be read.
enum class TexteClient : std::uint8_t {
    AutreVersion,
    AutreSchema,
    MessageRefuse,      // {0} why
    ReponseNonEncodee,  // {0} why
};
[[nodiscard]] std::string client(TexteClient t,
                                 std::initializer_list<std::string_view> valeurs = {});

// "1 item", "0 items", "12 items".
[[nodiscard]] std::string nombre_en(std::uint64_t n, std::string_view singulier,
                                    std::string_view pluriel);
// The first ten files, each as "path (kind of change)", joined by ", ".
[[nodiscard]] std::string joindre_parentheses(
    std::span<const tesku_carnet::resume::FichierFusion> fichiers);
// The one-line summary of a journal entry.
[[nodiscard]] std::string resume(const tesku_carnet::resume::Resume& r);

}  // namespace tesku_service::textes
