// Everything the review and merge code needs from outside reaches it through these
// interfaces: the real folders, the frozen copy, the version store, the file applier, the
// journal, the plan store and the service's job table. The service implements them; tests
// implement them in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_revue/fusion/plan.hpp"

namespace tesku_revue::ports {

using fusion::AttributSecondaire;
using fusion::Cible;
using fusion::Condense;
using fusion::Identite;
using fusion::SourceEcriture;
using fusion::Versement;

// The changes the applier makes to the real folders, one per request.
namespace operations_reelles {
// Makes one folder; an existing entry there is `CibleExiste`.
struct CreerDossier {
    Cible cible;
};
// Writes the file from `source` (the frozen copy or the version store), which must hold
// `condense` and `taille`; `remplacer` lets it replace what is at the target.
struct Ecrire {
    Cible cible;
    SourceEcriture source;
    std::vector<AttributSecondaire> marques;
    Condense condense;
    std::uint64_t taille = 0;
    bool remplacer = false;
};
// Moves an entry within the covered folders; `remplacer` lets it replace the destination.
struct Renommer {
    Cible de;
    Cible vers;
    bool remplacer = false;
};
// Removes the entry; `reference`, when given, is the deposit of its content, which the store
// must hold first.
struct Supprimer {
    Cible cible;
    std::optional<std::string> reference;
};
// Removes the temporaries (`.tesku-….tmp`) that interrupted writes left in a covered folder.
struct Nettoyer {
    std::string racine;
};
// Removes a folder, only while it is empty (`DossierNonVide` otherwise).
struct RetirerDossier {
    Cible cible;
};
}  // namespace operations_reelles
// One change to the real folders.
using OperationReelle =
    std::variant<operations_reelles::CreerDossier, operations_reelles::Ecrire,
                 operations_reelles::Renommer, operations_reelles::Supprimer,
                 operations_reelles::Nettoyer, operations_reelles::RetirerDossier>;

// One change asked of the applier on a person's behalf, under a stored plan and the
// authorisation its operation carries.
struct DemandeApplication {
    std::string personne;
    std::string plan;
    std::string autorisation;  // never empty: the applier refuses a request without one
    OperationReelle operation;
};

// The failure of one application; only `FichierOuvert` is retried.
enum class CodeApplication : std::uint8_t {
    SessionFermee,
    FichierOuvert,
    CondenseDifferent,
    HorsDossiers,
    PointRefuse,
    CibleExiste,
    Introuvable,
    DossierNonVide,
    RemplacementInterrompu,
    CibleChangee,
    DisquePlein,
    Panne,
    // The person's folder refused the change, each as the motif of the same name.
    Interdit,
    Protege,
    LectureSeule,
    AutreDisque,
    NomTropLong,
    VolumePlein,
};
// Why an application failed, with the text of a `Panne`.
struct ErreurApplication {
    CodeApplication code = CodeApplication::Panne;
    std::string panne;  // the text of a `Panne`
    [[nodiscard]] std::string texte() const;
};

// Why a deposit failed: the store has no room for it, the file cannot be opened as a regular
// file without a link, or the store itself failed.
enum class ErreurVersement : std::uint8_t { Plein, Inaccessible, Indisponible };

// What a plan did to one path, as its journal entry records it: the versions before and
// after (store references), the former path of a move, the digest written, whether the file
// was removed, or changed with nothing deposited (marked as having no undo).
struct FichierTraite {
    Cible cible;
    std::optional<std::string> version_avant;
    std::optional<std::string> version_apres;
    std::optional<std::string> chemin_avant;
    std::optional<Condense> condense_apres;
    bool supprime = false;
    bool sans_versement = false;
    fusion::TypeEntree type_entree = fusion::TypeEntree::Fichier;
    // The permission bits an undo gives back; only where the undo would not find them.
    std::optional<std::uint32_t> mode_avant;
    friend bool operator==(const FichierTraite&, const FichierTraite&) = default;
    static constexpr auto champs =
        std::tuple{fusion::cbor::champ("cible", &FichierTraite::cible),
                   fusion::cbor::champ("version_avant", &FichierTraite::version_avant),
                   fusion::cbor::champ("version_apres", &FichierTraite::version_apres),
                   fusion::cbor::champ("chemin_avant", &FichierTraite::chemin_avant),
                   fusion::cbor::champ("condense_apres", &FichierTraite::condense_apres),
                   fusion::cbor::champ("supprime", &FichierTraite::supprime),
                   fusion::cbor::champ("sans_versement", &FichierTraite::sans_versement),
                   fusion::cbor::champ("type_entree", &FichierTraite::type_entree),
                   fusion::cbor::champ_omis_si_vide("mode_avant", &FichierTraite::mode_avant)};
};

// What the review and the plans ask the journal to record.
namespace evenement {
// A review's summary: its notices by kind and its cards by colour.
struct Cartes {
    std::string travail;
    std::array<std::uint64_t, 11> avis{};
    std::uint32_t rouge = 0, orange = 0, vert = 0;
};
// The person's choice on one card (none: on the whole review); `sans_retour` when the kept
// change will have no earlier version to go back to.
struct Decision {
    std::string travail;
    std::optional<std::string> carte;
    bool sans_retour = false;
    tesku_objets::Choix choix = tesku_objets::Choix::Jeter;
};
// The end of a plan: what it did to each file, the folders it created.
struct FinDePlan {
    std::string travail;
    std::string plan;
    std::vector<FichierTraite> fichiers;
    std::vector<Cible> dossiers_crees;
    bool repris = false;
    static constexpr auto champs =
        std::tuple{fusion::cbor::champ("travail", &FinDePlan::travail),
                   fusion::cbor::champ("plan", &FinDePlan::plan),
                   fusion::cbor::champ("fichiers", &FinDePlan::fichiers),
                   fusion::cbor::champ("dossiers_crees", &FinDePlan::dossiers_crees),
                   fusion::cbor::champ("repris", &FinDePlan::repris)};
};
// A merge's end (FUSION) and a rollback's end (DEFAIRE).
struct Fusion : FinDePlan {};
struct Retour : FinDePlan {};
// An incident of the job, by its code.
struct Erreur {
    std::string travail;
    std::string code;
};
}  // namespace evenement
// One thing to record in the journal.
using EvenementCarnet = std::variant<evenement::Cartes, evenement::Decision, evenement::Fusion,
                                     evenement::Retour, evenement::Erreur>;

// The protection journal, for the review and the plans.
class Carnet {
  public:
    virtual ~Carnet() = default;
    // The entry's reference ("carnet:{}"), or why it could not be written.
    [[nodiscard]] virtual socle::Resultat<std::string, std::string> ecrire(
        const EvenementCarnet& e) = 0;
    // Whether the journal could undo a merge that records at most `pire`: the rollback plan it
    // would compute for it and the entry the undo would write must each fit in one record.
    // The reason when one would not.
    [[nodiscard]] virtual socle::Resultat<void, std::string> retour_tient(
        const evenement::FinDePlan& pire) = 0;
};

// The service's table of jobs and folder locks, for the plans of one job.
class ServicesTravail {
  public:
    virtual ~ServicesTravail() = default;
    // True when the folder may not be used now. It is registered for this job unless another
    // job holds it, whose registration stays; releasing drops only this job's own.
    virtual bool verrouiller(const std::string& racine, fusion::GenrePlan genre) = 0;
    // Drops this job's lock on the folder, if it holds one; another job's stays.
    virtual void deverrouiller(const std::string& racine) = 0;
    // Told true before a plan's operations are carried out and false once they stop, however
    // they end.
    virtual void signaler_rangement(bool en_cours) { (void)en_cours; }
    // Takes out of the person's account the persistence entries (`persistances`) that a
    // discarded C02 card names, after the decision's journal entry `reference` is written.
    // True when none is left; the person's decision fails otherwise.
    virtual bool retirer_persistance(const std::string& travail,
                                     const std::vector<std::string>& persistances,
                                     const std::string& reference) {
        (void)travail;
        (void)reference;
        return persistances.empty();
    }
    // A merge's outcome for its job, once its entry is journalled: the job's state moves on.
    virtual void signaler_issue(const std::string& travail, fusion::Issue issue) = 0;
    // Then the job's review closes.
    virtual void signaler_clos(const std::string& travail) = 0;
    // Waits about `ms` milliseconds before a file held open elsewhere is tried again.
    virtual void attendre_ms(std::uint64_t ms) = 0;
};

// Reads the person's real folders, one component at a time, never through a link. Each call
// fails, with the reason, for a path outside the covered folders or with a link on the way.
class LecteurReel {
  public:
    virtual ~LecteurReel() = default;
    // What the entry at the path is (kind, size, times, mode), itself and not what a link
    // names; nothing when there is none.
    virtual socle::Resultat<std::optional<Identite>, std::string> identite(const Cible& c) = 0;
    // The digest of the regular file at the path; nothing when there is none, or a folder or
    // other entry. Fails when the file cannot be read, or past the budget a reader may hold.
    virtual socle::Resultat<std::optional<Condense>, std::string> condense(const Cible& c) = 0;
    // Whether any entry is at the path.
    virtual socle::Resultat<bool, std::string> existe(const Cible& c) = 0;
    // The first `n` bytes of the file at most (the reader may cap `n`); nothing when there is
    // no file to open there.
    virtual socle::Resultat<std::optional<std::vector<std::uint8_t>>, std::string> lire_debut(
        const Cible& c, std::uint64_t n) = 0;
    // The paths below `racine` of the regular files of that size and digest. Nothing when no
    // answer could be had (the root not covered or not opened, `echeance` passed, the reader's
    // budget spent): then the file is taken to have no copy.
    virtual std::optional<std::vector<std::string>> chercher_copies(const std::string& racine,
                                                                    std::uint64_t taille,
                                                                    const Condense& condense,
                                                                    std::uint64_t echeance) = 0;
};

// Reads a job's frozen copy.
class LecteurDouble {
  public:
    virtual ~LecteurDouble() = default;
    // The first `n` bytes at most of the copy's file at `chemin`; nothing when the copy refuses
    // it (gone, a link on the way, not a regular file, changed since the freeze).
    virtual std::optional<std::vector<std::uint8_t>> lire_debut(const std::string& double_,
                                                                const std::string& chemin,
                                                                std::uint64_t n) = 0;
};

// The version store, for the earlier versions a merge must keep.
class Versions {
  public:
    virtual ~Versions() = default;
    // Deposits the real file's content as it is now, for the job: its reference, digest, size
    // and mode. Durable only once `rendre_durables` has answered true.
    virtual socle::Resultat<Versement, ErreurVersement> verser(const std::string& travail,
                                                               const Cible& cible) = 0;
    // Whether the store holds that deposit: a resumed plan does not deposit again.
    virtual bool connait(const Versement& v) = 0;
    // The bytes the store may still take for the person.
    virtual std::uint64_t place_libre() = 0;
    // The person's earlier jobs whose kept versions deposits of `besoin` more bytes would
    // remove to make room, which takes away their undo.
    virtual std::vector<std::string> travaux_sans_retour(std::uint64_t besoin) {
        (void)besoin;
        return {};
    }
    // A deposit may become durable only here, with every other made since the last call, so
    // that a batch pays its flushes once: nothing whose only copy a deposit is may be changed
    // before this has answered true. Once it answered false, it may keep doing so until the
    // next deposit.
    virtual bool rendre_durables() { return true; }
};

// The applier: the one way the review's plans change the real folders.
class Applicateur {
  public:
    virtual ~Applicateur() = default;
    // Carries out one change, durably: the folders it changed are flushed before it answers,
    // unless `grouper_vidages` has been called. The error says why it was not done;
    // `FichierOuvert` is worth trying again later.
    virtual socle::Resultat<void, ErreurApplication> appliquer_fichier(
        const DemandeApplication& demande) = 0;
    // An `Ecrire` that may wait for others, so that their flushes overlap: the applier may
    // write the file under its temporary name and answer true, leaving it to
    // `installer_ecritures`; otherwise it applies it at once and answers false. Either way an
    // error is what `appliquer_fichier` would answer up to the rename, and nothing real has
    // changed.
    virtual socle::Resultat<bool, ErreurApplication> preparer_ecriture(
        const DemandeApplication& demande) {
        ESSAYER(appliquer_fichier(demande));
        return false;
    }
    // Flushes every waiting file, then renames each into place in the order prepared, unless
    // its target is no longer what it was when prepared (`CibleChangee`): one outcome per file,
    // in that order. A file that fails leaves its target untouched and no temporary behind.
    // The folders are flushed as `appliquer_fichier`'s are.
    virtual std::vector<socle::Resultat<void, ErreurApplication>> installer_ecritures() {
        return {};
    }
    // From now on the applier may leave the flush of the folders it changes to
    // `rendre_durable`, which flushes them all at once: what it applied meanwhile may not be
    // reported done before that has succeeded.
    virtual void grouper_vidages() {}
    // Flushes every folder changed since the last call; until it succeeds, none of those
    // changes may be reported done.
    virtual socle::Resultat<void, ErreurApplication> rendre_durable() { return {}; }
    // Whether the target, whose bytes are already those of `source`, still differs from it in
    // its execute bits (a `chmod` by the job), the only bits a write from a copy carries over
    // a real file. Only a file from a copy carries bits.
    virtual socle::Resultat<bool, ErreurApplication> mode_different(const Cible& cible,
                                                                    const SourceEcriture& source) {
        (void)cible;
        (void)source;
        return false;
    }
};

// The store of plans still running, so that one cut short is carried on at the next start.
class DepotPlans {
  public:
    virtual ~DepotPlans() = default;
    // Stores the plan under its id, durably, replacing the one stored there whole: a crash
    // leaves the old or the new. False when it could not be stored; the plan must not run then.
    virtual bool ecrire(const std::string& id, const std::vector<std::uint8_t>& octets) = 0;
    // Every stored plan that can be read, in no set order.
    virtual std::vector<std::vector<std::uint8_t>> lire_tous() = 0;
    // Forgets a finished plan. Should it come back, it is carried on again and finds every
    // step already done.
    virtual void effacer(const std::string& id) = 0;
};

// Borrowed for one call of the merge, resumption or rollback.
struct Ports {
    LecteurReel& lecteur;
    Applicateur& applicateur;
    Versions& versions;
    Carnet& carnet;
    ServicesTravail& services;
    DepotPlans& plans;
};

}  // namespace tesku_revue::ports

TESKU_CBOR_DECLARER(tesku_revue::ports::evenement::FinDePlan);
