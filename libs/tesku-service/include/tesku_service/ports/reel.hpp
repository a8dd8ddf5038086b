// The ways into the person's real folders and into the frozen copies. A target is a covered
// folder and a relative path; it is resolved to the open folder that holds it, one component
// at a time and never through a symbolic link, and every later call is relative to that
// descriptor, so that a folder swapped for a link meanwhile cannot redirect a read, a write or
// a deletion outside the covered folder.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plateforme/etat_fichier.hpp"
#include "plateforme/fichiers.hpp"
#include "socle/descripteur.hpp"
#include "tesku_carnet/retour.hpp"
#include "tesku_double/fournisseur.hpp"
#include "tesku_revue/ports.hpp"
#include "tesku_service/service/partages.hpp"

namespace tesku_service::reel {

using tesku_revue::ports::Cible;
using tesku_revue::ports::ErreurApplication;

// A resolved target: the folder that holds it, opened, and its name there (empty for the
// covered folder itself, which `dossier` then is). `dossier` is absent when a folder on the way
// does not exist yet, or is a file; nothing below it can exist then.
struct Resolu {
    std::optional<socle::Descripteur> dossier;
    std::string nom;
    std::filesystem::path chemin;  // for messages only
};

class LecteurDossiersCouverts final : public tesku_revue::ports::LecteurReel {
  public:
    explicit LecteurDossiersCouverts(std::shared_ptr<service::DossiersCouverts> couverts)
        : couverts_(std::move(couverts)) {}

    // "chemin hors des dossiers couverts" for a root that is not covered or an irregular path,
    // "point d'analyse refusé" for a link on the way (the last component included).
    [[nodiscard]] socle::Resultat<Resolu, ErreurApplication> resoudre(const Cible& cible) const;
    [[nodiscard]] bool couvert(const std::string& racine) const;

    socle::Resultat<std::optional<tesku_revue::ports::Identite>, std::string> identite(
        const Cible& c) override;
    socle::Resultat<std::optional<tesku_revue::ports::Condense>, std::string> condense(
        const Cible& c) override;
    socle::Resultat<bool, std::string> existe(const Cible& c) override;
    socle::Resultat<std::optional<std::vector<std::uint8_t>>, std::string> lire_debut(
        const Cible& c, std::uint64_t n) override;
    // `echeance`: milliseconds of the monotonic clock.
    std::optional<std::vector<std::string>> chercher_copies(const std::string& racine,
                                                            std::uint64_t taille,
                                                            const tesku_revue::ports::Condense& c,
                                                            std::uint64_t echeance) override;

    // For the review at a job's end: the person's files of `racine` its freeze hashed (by path,
    // borrowed for the reader's life) are not read again while they keep the status they had,
    // and the digests of other files there read at most `budget` bytes in all; past that a
    // digest is an error, which the review takes for a conflict.
    void borner(std::string racine, const std::vector<tesku_double::BaseLue>* connues,
                std::uint64_t budget);

  private:
    // The digest the freeze learnt of this file, while it still has that status.
    [[nodiscard]] std::optional<tesku_revue::ports::Condense> deja_lu(
        const std::string& racine, const std::string& chemin,
        const plateforme::EtatFichier& etat) const;
    // Whether the file `nom` of `dossier` (`relatif` in `racine`) holds `cherche`: by the digest
    // the freeze learnt while the file keeps that status, else read within the budget; none
    // once the budget is spent.
    [[nodiscard]] std::optional<bool> est_copie(int dossier, const std::string& nom,
                                                const std::string& racine,
                                                const std::string& relatif,
                                                const plateforme::EtatFichier& etat,
                                                const tesku_revue::ports::Condense& cherche);
    // Takes `n` bytes from the budget, if there is one and it holds them.
    [[nodiscard]] bool prendre(std::uint64_t n);

    std::shared_ptr<service::DossiersCouverts> couverts_;
    std::optional<std::string> racine_bornee_;
    const std::vector<tesku_double::BaseLue>* connues_ = nullptr;
    std::optional<std::uint64_t> budget_;
};

class LecteurDoublesGeles final : public tesku_revue::ports::LecteurDouble {
  public:
    explicit LecteurDoublesGeles(std::shared_ptr<service::DoublesPartages> doubles)
        : doubles_(std::move(doubles)) {}
    std::optional<std::vector<std::uint8_t>> lire_debut(const std::string& double_,
                                                        const std::string& chemin,
                                                        std::uint64_t n) override;

  private:
    std::shared_ptr<service::DoublesPartages> doubles_;
};

// Opens a frozen copy's file for reading: through the provider, or, for a copy set aside for
// an interrupted plan, below its folder without following any link. Whatever the copy's side
// refuses (a link on the way, not a regular file, changed since the freeze, gone, the copy
// itself gone) is `CondenseDifferent`: the bytes the plan names cannot be had from it, which
// skips that one change. Only the service's own failures are a `Panne`.
[[nodiscard]] socle::Resultat<socle::Descripteur, ErreurApplication> ouvrir_fichier_double(
    service::DoublesPartages& doubles, const std::string& double_, const std::string& chemin);

// The versions that sealed, interrupted plans name, by plan id: a resumed plan may write them.
using VersionsDePlans = std::map<std::string, std::set<std::string>, std::less<>>;

// Carries out one file operation in a covered folder. Every file is written under a temporary
// name beside its target with its final mode set before any byte, streamed, flushed, checked
// against its digest from disk, then renamed into place (without replacing unless asked); the
// folder is flushed before the step is reported done: at once, or, once `grouper_vidages` was
// called, by `rendre_durable` with every other folder changed since. A move between two
// folders flushes both at once, the destination first, so that no flush order can lose it.
// A prepared write waits with its write-back started, holding its file and its folder open;
// just before its rename, its target must still be the file it was when prepared (same file,
// size, modification and birth times, and mode, from which the new mode was drawn), or absent
// if it was absent then, which the rename itself enforces. What is still waiting when the
// applier goes is removed.
class ApplicateurReel final : public tesku_revue::ports::Applicateur {
  public:
    struct Contexte {
        std::string personne;
        std::optional<tesku_carnet::retour::PlanRetourCarnet> retour;
        std::optional<std::string> accepte;  // job whose accepted versions may be written
        VersionsDePlans plans;
        std::shared_ptr<service::DossiersCouverts> couverts;
        std::shared_ptr<service::DoublesPartages> doubles;
        std::shared_ptr<service::CarnetPartage> carnet;
        plateforme::Fichiers* fichiers = nullptr;
        // The data folder's disk: a full disk there stops a plan, which its journal and store
        // need; a full disk of the person's own only leaves out what it cannot take.
        std::optional<dev_t> appareil_donnees = std::nullopt;
        // Reads `plans` again from the sealed plans: the running plan, stored since, names the
        // deposits it took, which it may write back where a change it made room for does not
        // land. None when the sealed plans cannot be read: what was known is kept.
        std::function<std::optional<VersionsDePlans>()> relire_plans = nullptr;
    };
    explicit ApplicateurReel(Contexte c) : c_(std::move(c)), lecteur_(c_.couverts) {}
    ~ApplicateurReel() override;
    ApplicateurReel(ApplicateurReel&&) = default;
    ApplicateurReel& operator=(ApplicateurReel&&) = delete;
    ApplicateurReel(const ApplicateurReel&) = delete;
    ApplicateurReel& operator=(const ApplicateurReel&) = delete;
    void accepter_pour(std::string travail) { c_.accepte = std::move(travail); }

    socle::Resultat<void, ErreurApplication> appliquer_fichier(
        const tesku_revue::ports::DemandeApplication& demande) override;
    socle::Resultat<bool, ErreurApplication> preparer_ecriture(
        const tesku_revue::ports::DemandeApplication& demande) override;
    std::vector<socle::Resultat<void, ErreurApplication>> installer_ecritures() override;
    socle::Resultat<bool, ErreurApplication> mode_different(
        const tesku_revue::ports::Cible& cible,
        const tesku_revue::fusion::SourceEcriture& source) override;
    void grouper_vidages() override { grouper_ = true; }
    socle::Resultat<void, ErreurApplication> rendre_durable() override;

  private:
    // A file written under its temporary name beside its target, not yet in place.
    struct EcriturePreparee {
        plateforme::FichierEcrit fichier;  // open until flushed
        socle::Descripteur dossier;
        std::string temporaire;
        std::string nom;
        tesku_revue::ports::Condense condense;
        // The target's status when the write was prepared; none when it was absent.
        std::optional<plateforme::EtatFichier> cible;
        tesku_revue::ports::Cible lieu;
    };

    socle::Resultat<void, ErreurApplication> appliquer(
        const tesku_revue::ports::DemandeApplication& d);
    socle::Resultat<void, ErreurApplication> creer_dossier(
        const tesku_revue::ports::operations_reelles::CreerDossier& o);
    socle::Resultat<void, ErreurApplication> renommer(
        const tesku_revue::ports::operations_reelles::Renommer& o);
    // Refuses to remove a file whose named deposit the store does not hold.
    socle::Resultat<void, ErreurApplication> supprimer(
        const tesku_revue::ports::operations_reelles::Supprimer& o);
    socle::Resultat<void, ErreurApplication> retirer_dossier(
        const tesku_revue::ports::operations_reelles::RetirerDossier& o);
    // Flushes the folder now, or notes it for `rendre_durable` when flushes are grouped.
    socle::Resultat<void, ErreurApplication> vider(int dossier);
    socle::Resultat<void, ErreurApplication> ecrire(
        const tesku_revue::ports::DemandeApplication& d,
        const tesku_revue::ports::operations_reelles::Ecrire& o);
    // Everything of a write up to its flush: checks, source, mode, bytes and their digest.
    socle::Resultat<EcriturePreparee, ErreurApplication> preparer(
        const tesku_revue::ports::DemandeApplication& d,
        const tesku_revue::ports::operations_reelles::Ecrire& o);
    // Where a write's bytes come from, and the mode its file is given before the first of them.
    struct Source;
    // A file of the job's copy; `remplace` is the mode of the file it replaces, if any.
    socle::Resultat<Source, ErreurApplication> source_du_double(
        const tesku_revue::fusion::SourceDouble& s, std::optional<mode_t> remplace);
    // A stored version, only one that this applier may write: an accepted job's, one of the
    // undo's lines, or one that the sealed plan `plan` names.
    socle::Resultat<Source, ErreurApplication> source_du_magasin(
        const std::string& plan, const tesku_revue::fusion::SourceMagasin& m,
        std::optional<mode_t> remplace);
    // Gives the file the source's mode, then streams the source into it; the digest of every
    // byte it wrote.
    socle::Resultat<tesku_revue::ports::Condense, ErreurApplication> remplir(
        Source& source, plateforme::FichierEcrit& fichier);
    // Flushes the file and checks its digest from disk.
    socle::Resultat<void, ErreurApplication> vider_preparee(EcriturePreparee& e);
    // Whether a sealed plan with this id names the version, as a deposit it took or a version
    // it writes back.
    bool nomme_par_un_plan(const std::string& plan, const std::string& reference);
    // Renames the flushed file into place if its target is still as prepared.
    socle::Resultat<void, ErreurApplication> mettre_en_place(EcriturePreparee& e);
    // Removes the temporary file; one that cannot go now goes at the plan's clean-up.
    void abandonner(EcriturePreparee& e);
    socle::Resultat<void, ErreurApplication> nettoyer(const std::string& racine);
    // A full disk under `cible` that is not the data folder's is the person's folder saying no.
    [[nodiscard]] ErreurApplication situer(ErreurApplication e,
                                           const tesku_revue::ports::Cible& cible) const;
    Contexte c_;
    LecteurDossiersCouverts lecteur_;
    bool grouper_ = false;
    // The person's file-creation mask, which bounds the bits a new file takes from the copy.
    mode_t masque_ = plateforme::masque_de_creation();
    // The folders changed since the last flush, by device and inode, each held open.
    std::map<std::pair<dev_t, ino_t>, socle::Descripteur> a_vider_;
    std::vector<EcriturePreparee> preparees_;
};

// ".tesku-" + 8 hexadecimal digits of the job text's digest + 16 random ones + ".tmp".
[[nodiscard]] std::string nom_temporaire(std::string_view travail);
// The applier's error for a failed call on a real folder: what the person's folder refuses
// (no right to write, a protected file, a read-only or another disk, a name too long for it)
// skips that one change; a full disk is `DisquePlein` until the applier tells whose disk it is.
[[nodiscard]] ErreurApplication erreur_application_depuis_io(const plateforme::ErreurSysteme& e);
// Whether the store holds the object for that person.
[[nodiscard]] bool versement_connu(service::CarnetPartage& carnet, std::string_view personne,
                                   const tesku_carnet::RefVersion& reference);

// The journal's view of a job's real folder now.
class EtatDuDossierReel final : public tesku_carnet::retour::EtatActuel {
  public:
    EtatDuDossierReel(std::string racine, LecteurDossiersCouverts& lecteur)
        : racine_(std::move(racine)), lecteur_(lecteur) {}
    [[nodiscard]] tesku_carnet::retour::EtatChemin etat(std::string_view chemin) const override;

  private:
    std::string racine_;
    LecteurDossiersCouverts& lecteur_;
};

}  // namespace tesku_service::reel
