// The file applier: one operation of a merge, an undo or a restore in a covered folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "plateforme/etat_fichier.hpp"
#include "socle/hexa.hpp"
#include "socle/surcharge.hpp"
#include "tesku_carnet/crypto.hpp"
#include "tesku_objets/condense.hpp"
#include "tesku_service/ports/reel.hpp"
#include "tesku_service/ports/references.hpp"

namespace tesku_service::reel {

namespace fs = std::filesystem;
namespace operations_reelles = tesku_revue::ports::operations_reelles;
using tesku_objets::condense::Condense;
using tesku_objets::condense::Hacheur;
using tesku_revue::ports::CodeApplication;
using tesku_revue::ports::DemandeApplication;

namespace {

using Resultat = socle::Resultat<void, ErreurApplication>;

ErreurApplication erreur(CodeApplication code) {
    return ErreurApplication{code, {}};
}
ErreurApplication panne(std::string texte) {
    return ErreurApplication{CodeApplication::Panne, std::move(texte)};
}

constexpr std::size_t bloc = 1'048'576;
constexpr std::size_t dossiers_en_attente_max = 256;

bool meme_dossier(int a, int b) {
    struct stat sa {
    }, sb{};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A stretch of zeros, hashed for a hole of a copied file without reading it.
void hacher_zeros(Hacheur& h, std::uint64_t n) {
    static constexpr std::array<std::uint8_t, 65536> zeros{};
    while (n > 0) {
        const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, zeros.size()));
        h.ajouter(std::span<const std::uint8_t>(zeros.data(), k));
        n -= k;
    }
}

// A typed failure of the service's own side, passed up as a `Panne` with its text.
template <class E>
ErreurApplication panne_de(const E& e) {
    return panne(e.texte());
}

// Copies a file of the job's copy, opened as `source`, into the new file `ecrit`, passing
// every byte of it to `hacheur`.
class CopieDuDouble {
  public:
    // Sized to the file (one more byte to see its end), so that a small file does not cost a
    // zeroed block.
    CopieDuDouble(int source, std::uint64_t taille, plateforme::Fichiers& f,
                  plateforme::FichierEcrit& ecrit, Hacheur& hacheur)
        : source_(source),
          f_(f),
          ecrit_(ecrit),
          hacheur_(hacheur),
          tampon_(static_cast<std::size_t>(std::min<std::uint64_t>(bloc, taille + 1))) {}

    // Only the stretches that hold data are read and written: a hole is hashed as zeros and
    // skipped in the written file, which is given the source's length last, so that a sparse
    // file costs neither the reading nor the disk space of its holes. A file system that
    // cannot tell its holes is copied whole.
    Resultat copier() {
        if (::lseek(source_, 0, SEEK_DATA) < 0 && errno == EINVAL) {
            (void)ESSAYER(copier_depuis_la_position(std::nullopt));
            return {};
        }
        return copier_les_etendues();
    }

  private:
    Resultat copier_les_etendues() {
        off_t lu = 0;       // everything before it is hashed
        off_t ecrit_a = 0;  // the written file's length so far
        for (;;) {
            const off_t donnees = ::lseek(source_, lu, SEEK_DATA);
            if (donnees < 0 && errno != ENXIO)
                return socle::echec(panne_de(plateforme::erreur_errno("lseek")));
            if (donnees < 0) {
                // No data from here on: up to the end, as it stands now, is a hole.
                const off_t fin = ::lseek(source_, 0, SEEK_END);
                if (fin < 0) return socle::echec(panne_de(plateforme::erreur_errno("lseek")));
                if (fin > lu) hacher_zeros(hacheur_, static_cast<std::uint64_t>(fin - lu));
                lu = std::max(lu, fin);
                break;
            }
            hacher_zeros(hacheur_, static_cast<std::uint64_t>(donnees - lu));
            const off_t trou = ::lseek(source_, donnees, SEEK_HOLE);
            if (trou < 0 || ::lseek(source_, donnees, SEEK_SET) < 0)
                return socle::echec(panne_de(plateforme::erreur_errno("lseek")));
            if (::lseek(ecrit_.fd.get(), donnees, SEEK_SET) < 0)
                return socle::echec(
                    erreur_application_depuis_io(plateforme::erreur_errno("lseek")));
            const auto etendue = static_cast<std::uint64_t>(trou - donnees);
            const std::uint64_t fait = ESSAYER(copier_depuis_la_position(etendue));
            lu = donnees + static_cast<off_t>(fait);
            if (fait > 0) ecrit_a = lu;
            // Shorter than it was: what the file holds now ends here.
            if (fait < etendue) break;
        }
        if (lu > ecrit_a)
            ESSAYER_AVEC(erreur_application_depuis_io,
                         f_.tronquer(ecrit_, static_cast<std::uint64_t>(lu)));
        return {};
    }

    // Copies from where the source stands, up to `longueur` bytes or its end; what was copied.
    socle::Resultat<std::uint64_t, ErreurApplication> copier_depuis_la_position(
        std::optional<std::uint64_t> longueur) {
        std::uint64_t fait = 0;
        while (!longueur || fait < *longueur) {
            const std::size_t voulu = longueur ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                     *longueur - fait, tampon_.size()))
                                               : tampon_.size();
            const ssize_t lu = ::read(source_, tampon_.data(), voulu);
            if (lu < 0) {
                if (errno == EINTR) continue;
                return socle::echec(panne_de(plateforme::erreur_errno("read")));
            }
            if (lu == 0) break;
            const auto octets = std::span(tampon_).first(static_cast<std::size_t>(lu));
            hacheur_.ajouter(octets);
            ESSAYER_AVEC(erreur_application_depuis_io, f_.ecrire(ecrit_, octets));
            fait += static_cast<std::uint64_t>(lu);
        }
        return fait;
    }

    int source_;
    plateforme::Fichiers& f_;
    plateforme::FichierEcrit& ecrit_;
    Hacheur& hacheur_;
    std::vector<std::uint8_t> tampon_;
};

socle::Resultat<Condense, int> condense_sous(int dossier, const std::string& nom) {
    int fd = -1;
    do {
        fd = ::openat(dossier, nom.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return socle::echec(errno);
    socle::Descripteur d(fd);
    return Condense::de_lecteur(d.get());
}

}  // namespace

ErreurApplication erreur_application_depuis_io(const plateforme::ErreurSysteme& e) {
    switch (e.code) {
        case ENOENT:
            return erreur(CodeApplication::Introuvable);
        case EEXIST:
            return erreur(CodeApplication::CibleExiste);
        case ENOTEMPTY:
            return erreur(CodeApplication::DossierNonVide);
        case ENOSPC:
        case EDQUOT:
            return erreur(CodeApplication::DisquePlein);
        case EACCES:
            return erreur(CodeApplication::Interdit);
        case EPERM:
        // A mount point, which the system will not remove or replace while it is mounted.
        case EBUSY:
            return erreur(CodeApplication::Protege);
        case EROFS:
            return erreur(CodeApplication::LectureSeule);
        case EXDEV:
            return erreur(CodeApplication::AutreDisque);
        case ENAMETOOLONG:
            return erreur(CodeApplication::NomTropLong);
        default:
            return panne(e.texte());
    }
}

std::string nom_temporaire(std::string_view travail) {
    const Condense d = Condense::de_octets(travail);
    std::array<std::uint8_t, 8> alea{};
    tesku_carnet::crypto::aleatoire(alea);
    return ".tesku-" + socle::vers_hexa(std::span(d.octets()).first(4)) + socle::vers_hexa(alea) +
           ".tmp";
}

bool versement_connu(service::CarnetPartage& carnet, std::string_view personne,
                     const tesku_carnet::RefVersion& reference) {
    std::lock_guard garde(carnet.verrou);
    const auto* objet = carnet.carnet.cles().table().objet(reference.adresse);
    if (!objet || objet->condense != reference.condense) return false;
    for (const auto& r : objet->refs)
        if (r.personne == personne) return true;
    return false;
}

namespace {
// Where an operation puts or changes something: for a move, where it goes.
tesku_revue::ports::Cible lieu_de(const tesku_revue::ports::OperationReelle& op) {
    return std::visit(
        [](const auto& o) -> tesku_revue::ports::Cible {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, operations_reelles::Renommer>)
                return o.vers;
            else if constexpr (std::is_same_v<O, operations_reelles::Nettoyer>)
                return {o.racine, {}};
            else
                return o.cible;
        },
        op);
}
}  // namespace

ErreurApplication ApplicateurReel::situer(ErreurApplication e,
                                          const tesku_revue::ports::Cible& cible) const {
    if (e.code != CodeApplication::DisquePlein || !c_.appareil_donnees) return e;
    // The disk is that of the nearest folder on the way that exists; only whose disk it is
    // matters here, so a link on the way is as good as the folder it names.
    struct stat st {};
    fs::path p = (fs::path(cible.racine) / cible.chemin).parent_path();
    while (::stat(p.c_str(), &st) != 0) {
        if (p == p.parent_path()) return e;
        p = p.parent_path();
    }
    if (st.st_dev != *c_.appareil_donnees) e.code = CodeApplication::VolumePlein;
    return e;
}

Resultat ApplicateurReel::appliquer_fichier(const DemandeApplication& d) {
    auto r = appliquer(d);
    if (!r) return socle::echec(situer(std::move(r.error()), lieu_de(d.operation)));
    return r;
}

Resultat ApplicateurReel::appliquer(const DemandeApplication& d) {
    if (d.autorisation.empty() || d.personne != c_.personne)
        return socle::echec(panne("demande sans autorisation"));
    return std::visit(
        socle::Surcharge{
            [&](const operations_reelles::CreerDossier& o) { return creer_dossier(o); },
            [&](const operations_reelles::Ecrire& o) { return ecrire(d, o); },
            [&](const operations_reelles::Renommer& o) { return renommer(o); },
            [&](const operations_reelles::Supprimer& o) { return supprimer(o); },
            [&](const operations_reelles::Nettoyer& o) { return nettoyer(o.racine); },
            [&](const operations_reelles::RetirerDossier& o) { return retirer_dossier(o); }},
        static_cast<const tesku_revue::ports::OperationReelle&>(d.operation));
}

Resultat ApplicateurReel::creer_dossier(const operations_reelles::CreerDossier& o) {
    auto r = ESSAYER(lecteur_.resoudre(o.cible));
    if (!r.dossier) return socle::echec(erreur(CodeApplication::Introuvable));
    if (r.nom.empty()) return socle::echec(erreur(CodeApplication::CibleExiste));
    ESSAYER_AVEC(erreur_application_depuis_io,
                 c_.fichiers->creer_dossier_dans(r.dossier->get(), r.nom, 0777));
    return vider(r.dossier->get());
}

Resultat ApplicateurReel::renommer(const operations_reelles::Renommer& o) {
    auto de = ESSAYER(lecteur_.resoudre(o.de));
    auto vers = ESSAYER(lecteur_.resoudre(o.vers));
    if (!de.dossier || de.nom.empty() ||
        !plateforme::etat_sans_suivre(de.dossier->get(), de.nom.c_str()))
        return socle::echec(erreur(CodeApplication::Introuvable));
    if (!vers.dossier) return socle::echec(erreur(CodeApplication::Introuvable));
    if (vers.nom.empty()) return socle::echec(erreur(CodeApplication::CibleExiste));
    if (!o.remplacer && plateforme::etat_sans_suivre(vers.dossier->get(), vers.nom.c_str()))
        return socle::echec(erreur(CodeApplication::CibleExiste));
    const bool meme = meme_dossier(de.dossier->get(), vers.dossier->get());
    // A move into a folder whose own name is not durable yet could vanish with it.
    if (!meme) ESSAYER(rendre_durable());
    ESSAYER_AVEC(erreur_application_depuis_io,
                 c_.fichiers->renommer_dans(de.dossier->get(), de.nom, vers.dossier->get(),
                                            vers.nom, o.remplacer));
    if (meme) return vider(vers.dossier->get());
    // Flushed apart, in some order, the two folders could both lose the name.
    for (const Resolu* r : {&vers, &de})
        ESSAYER_AVEC(erreur_application_depuis_io,
                     c_.fichiers->vider_dossier_ouvert(r->dossier->get()));
    return {};
}

Resultat ApplicateurReel::supprimer(const operations_reelles::Supprimer& o) {
    auto r = ESSAYER(lecteur_.resoudre(o.cible));
    if (o.reference) {
        const auto ref = adaptateurs::decoder_ref(*o.reference);
        if (!ref || !versement_connu(*c_.carnet, c_.personne, *ref))
            return socle::echec(panne("versement inconnu du magasin"));
    }
    if (!r.dossier || r.nom.empty()) return socle::echec(erreur(CodeApplication::Introuvable));
    const auto etat = ESSAYER_AVEC(erreur_application_depuis_io,
                                   plateforme::etat_sans_suivre(r.dossier->get(), r.nom.c_str()));
    ESSAYER_AVEC(erreur_application_depuis_io,
                 c_.fichiers->supprimer_dans(r.dossier->get(), r.nom, etat.est_dossier()));
    return vider(r.dossier->get());
}

namespace {
// Whether the folder `nom` of `dossier`, opened without following a link, holds no entry.
socle::Resultat<bool, ErreurApplication> dossier_vide(int dossier, const std::string& nom) {
    const int fd = ::openat(dossier, nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return socle::echec(erreur_application_depuis_io(plateforme::erreur_errno("openat")));
    DIR* flux = ::fdopendir(fd);
    if (!flux) {
        const auto e = plateforme::erreur_errno("fdopendir");
        ::close(fd);
        return socle::echec(erreur_application_depuis_io(e));
    }
    bool vide = true;
    while (const dirent* e = ::readdir(flux)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            vide = false;
            break;
        }
    }
    ::closedir(flux);
    return vide;
}
}  // namespace

Resultat ApplicateurReel::retirer_dossier(const operations_reelles::RetirerDossier& o) {
    auto r = ESSAYER(lecteur_.resoudre(o.cible));
    if (!r.dossier || r.nom.empty()) return socle::echec(erreur(CodeApplication::Introuvable));
    if (!ESSAYER(dossier_vide(r.dossier->get(), r.nom)))
        return socle::echec(erreur(CodeApplication::DossierNonVide));
    ESSAYER_AVEC(erreur_application_depuis_io,
                 c_.fichiers->supprimer_dans(r.dossier->get(), r.nom, true));
    return vider(r.dossier->get());
}

Resultat ApplicateurReel::nettoyer(const std::string& racine) {
    if (!lecteur_.couvert(racine)) return socle::echec(erreur(CodeApplication::HorsDossiers));
    std::vector<socle::Descripteur> pile;
    {
        socle::Descripteur d(::open(racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!d.valide()) return {};
        pile.push_back(std::move(d));
    }
    std::uint64_t vues = 0;
    while (!pile.empty() && vues <= 50'000) {
        socle::Descripteur courant = std::move(pile.back());
        pile.pop_back();
        DIR* flux = ::fdopendir(::dup(courant.get()));
        if (!flux) continue;
        std::vector<std::string> restes;
        while (const dirent* e = ::readdir(flux)) {
            const std::string nom = e->d_name;
            if (nom == "." || nom == "..") continue;
            if (++vues > 50'000) break;
            auto etat = plateforme::etat_sans_suivre(courant.get(), nom.c_str());
            if (!etat) continue;
            if (etat->est_dossier()) {
                const int fd = ::openat(courant.get(), nom.c_str(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0) pile.emplace_back(fd);
            } else if (etat->est_fichier() && nom.size() >= 11 && nom.starts_with(".tesku-") &&
                       nom.ends_with(".tmp")) {
                restes.push_back(nom);
            }
        }
        ::closedir(flux);
        for (const auto& nom : restes) {
            const auto ignore = c_.fichiers->supprimer_dans(courant.get(), nom, false);
            (void)ignore;  // a leftover that cannot go now goes at a later clean-up
        }
    }
    return {};
}

socle::Resultat<bool, ErreurApplication> ApplicateurReel::mode_different(
    const tesku_revue::ports::Cible& cible, const tesku_revue::fusion::SourceEcriture& source) {
    const auto* s = std::get_if<tesku_revue::fusion::SourceDouble>(&source);
    const auto* m = std::get_if<tesku_revue::fusion::SourceMagasin>(&source);
    if (!s && !(m && m->mode)) return false;
    auto r = ESSAYER(lecteur_.resoudre(cible));
    if (r.nom.empty() || !r.dossier) return false;
    const auto etat = plateforme::etat_sans_suivre(r.dossier->get(), r.nom.c_str());
    if (!etat || !etat->est_fichier()) return false;
    if (m) return ((*m->mode ^ etat->mode) & 0777) != 0;
    // A file whose mode the job left keeps the person's: the write would change no bit.
    if (s->garder_execution) return false;
    auto fd = ESSAYER(ouvrir_fichier_double(*c_.doubles, s->double_.texte(), s->chemin));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return socle::echec(panne_de(plateforme::erreur_errno("fstat")));
    return ((st.st_mode ^ etat->mode) & 0777) != 0;
}

Resultat ApplicateurReel::ecrire(const DemandeApplication& d, const operations_reelles::Ecrire& o) {
    auto e = ESSAYER(preparer(d, o));
    ESSAYER(vider_preparee(e));
    return mettre_en_place(e);
}

socle::Resultat<bool, ErreurApplication> ApplicateurReel::preparer_ecriture(
    const DemandeApplication& d) {
    const auto* o = std::get_if<operations_reelles::Ecrire>(&d.operation);
    if (!o) {
        ESSAYER(appliquer_fichier(d));
        return false;
    }
    if (d.autorisation.empty() || d.personne != c_.personne)
        return socle::echec(panne("demande sans autorisation"));
    auto prepare = preparer(d, *o);
    if (!prepare) return socle::echec(situer(std::move(prepare.error()), o->cible));
    auto e = std::move(*prepare);
    // Written back meanwhile, the files of a batch cost little more to flush than one.
    c_.fichiers->amorcer_ecriture(e.fichier);
    preparees_.push_back(std::move(e));
    return true;
}

// Every file is flushed before any is renamed, in the order prepared, which is the order their
// write-back was started in.
std::vector<Resultat> ApplicateurReel::installer_ecritures() {
    auto preparees = std::move(preparees_);
    preparees_.clear();
    std::vector<Resultat> r(preparees.size());
    for (std::size_t k = 0; k < preparees.size(); ++k) r[k] = vider_preparee(preparees[k]);
    for (std::size_t k = 0; k < preparees.size(); ++k)
        if (r[k]) r[k] = mettre_en_place(preparees[k]);
    for (std::size_t k = 0; k < preparees.size(); ++k)
        if (!r[k]) r[k] = socle::echec(situer(std::move(r[k].error()), preparees[k].lieu));
    return r;
}

ApplicateurReel::~ApplicateurReel() {
    for (auto& e : preparees_) abandonner(e);
}

void ApplicateurReel::abandonner(EcriturePreparee& e) {
    e.fichier.fd = socle::Descripteur();
    const auto ignore = c_.fichiers->supprimer_dans(e.dossier.get(), e.temporaire, false);
    (void)ignore;  // a leftover temporary file goes at the plan's clean-up
}

namespace {

// The status of the file a write would replace: none when nothing stands there. Only a file
// may be replaced, and only by a write allowed to.
socle::Resultat<std::optional<plateforme::EtatFichier>, ErreurApplication> etat_remplace(
    int dossier, const std::string& nom, bool remplacer) {
    auto etat = plateforme::etat_sans_suivre(dossier, nom.c_str());
    if (!etat) return std::optional<plateforme::EtatFichier>{};
    if (!etat->est_fichier()) return socle::echec(erreur(CodeApplication::PointRefuse));
    if (!remplacer) return socle::echec(erreur(CodeApplication::CibleExiste));
    return std::optional(*etat);
}

// The mode a file of the job's copy lands with. Over a real file, the person's own bits stay
// (a `chmod 600` made while the job ran) unless the job changed the mode itself: its
// permission bits then land as it left them, set-id bits never. A new file keeps the job's
// bits only as far as the person's file-creation mask lets a new file have them: a job cannot
// leave a file that others may write.
mode_t mode_du_double(mode_t copie, std::optional<mode_t> remplace, bool garder_execution,
                      mode_t masque) {
    if (!remplace) return copie & 0777 & ~masque;
    if (garder_execution) return *remplace;
    return copie & 0777;
}

// Which of the store's readers gives a version: each lets through only the versions of its
// own kind of plan.
enum class Magasin : std::uint8_t { Retour, Accepte, Plan };

}  // namespace

struct ApplicateurReel::Source {
    std::optional<socle::Descripteur> double_;  // a file of the job's copy, or
    std::uint64_t taille = bloc;
    std::optional<tesku_carnet::RefVersion> version;  // a stored version, through `magasin`
    Magasin magasin = Magasin::Plan;
    mode_t mode = 0600;
};

socle::Resultat<ApplicateurReel::EcriturePreparee, ErreurApplication> ApplicateurReel::preparer(
    const DemandeApplication& d, const operations_reelles::Ecrire& o) {
    auto r = ESSAYER(lecteur_.resoudre(o.cible));
    if (r.nom.empty()) return socle::echec(erreur(CodeApplication::HorsDossiers));
    if (!r.dossier) return socle::echec(erreur(CodeApplication::Introuvable));
    const int dossier = r.dossier->get();
    const auto cible = ESSAYER(etat_remplace(dossier, r.nom, o.remplacer));
    const auto remplace =
        cible ? std::optional(static_cast<mode_t>(cible->mode & 0777)) : std::nullopt;
    const auto* double_ = std::get_if<tesku_revue::fusion::SourceDouble>(&o.source);
    auto source = ESSAYER(
        double_ ? source_du_double(*double_, remplace)
                : source_du_magasin(d.plan, std::get<tesku_revue::fusion::SourceMagasin>(o.source),
                                    remplace));

    const std::string temporaire = nom_temporaire(d.plan);
    auto ouvert = ESSAYER_AVEC(
        erreur_application_depuis_io,
        c_.fichiers->ouvrir_dans(dossier, temporaire, plateforme::Creation::Nouveau, 0600));
    EcriturePreparee e{
        std::move(ouvert), std::move(*r.dossier), temporaire, r.nom, o.condense, cible, o.cible};
    auto ecrit = remplir(source, e.fichier);
    if (!ecrit || *ecrit != o.condense) {
        abandonner(e);
        return socle::echec(ecrit ? erreur(CodeApplication::CondenseDifferent)
                                  : std::move(ecrit.error()));
    }
    return e;
}

socle::Resultat<ApplicateurReel::Source, ErreurApplication> ApplicateurReel::source_du_double(
    const tesku_revue::fusion::SourceDouble& s, std::optional<mode_t> remplace) {
    auto fd = ESSAYER(ouvrir_fichier_double(*c_.doubles, s.double_.texte(), s.chemin));
    // The copy is the service's own: a failure to read it is never the person's folder.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return socle::echec(panne_de(plateforme::erreur_errno("fstat")));
    Source source;
    source.mode = mode_du_double(st.st_mode, remplace, s.garder_execution, masque_);
    source.taille = static_cast<std::uint64_t>(st.st_size);
    source.double_ = std::move(fd);
    return source;
}

socle::Resultat<ApplicateurReel::Source, ErreurApplication> ApplicateurReel::source_du_magasin(
    const std::string& plan, const tesku_revue::fusion::SourceMagasin& m,
    std::optional<mode_t> remplace) {
    const std::string& ref = m.reference.texte;
    Source source;
    source.version = adaptateurs::decoder_ref(ref);
    // An undo writes back the versions of its lines; any plan, those its sealed record names,
    // which include the deposits it took itself.
    const auto dans_le_retour = [&] {
        return source.version &&
               std::any_of(c_.retour->lignes.begin(), c_.retour->lignes.end(), [&](const auto& l) {
                   return l.version_avant && l.version_avant->adresse == source.version->adresse;
               });
    };
    if (c_.accepte)
        source.magasin = Magasin::Accepte;
    else if (c_.retour && dans_le_retour())
        source.magasin = Magasin::Retour;
    else if (!nomme_par_un_plan(plan, ref))
        return socle::echec(panne("version du magasin hors d'un plan de retour"));
    if (!source.version) return socle::echec(panne("référence illisible"));
    // A version comes back with the mode the journal kept of it. Without one it holds no mode
    // of its own and keeps that of the file it replaces, or is made owner-only, since it may be
    // private.
    source.mode = m.mode ? static_cast<mode_t>(*m.mode & 0777) : remplace.value_or(mode_t{0600});
    return source;
}

socle::Resultat<Condense, ErreurApplication> ApplicateurReel::remplir(
    Source& source, plateforme::FichierEcrit& fichier) {
    plateforme::Fichiers& f = *c_.fichiers;
    // The final mode is set before any byte, so that no byte is ever readable more widely.
    if (::fchmod(fichier.fd.get(), source.mode) != 0)
        return socle::echec(erreur_application_depuis_io(plateforme::erreur_errno("fchmod")));
    Hacheur hacheur;
    if (source.double_) {
        ESSAYER(CopieDuDouble(source.double_->get(), source.taille, f, fichier, hacheur).copier());
        return hacheur.terminer();
    }
    std::optional<plateforme::ErreurSysteme> echec_ecriture;
    auto puits = [&](std::span<const std::uint8_t> octets) -> plateforme::ResultatSys<void> {
        hacheur.ajouter(octets);
        auto e = f.ecrire(fichier, octets);
        if (!e) echec_ecriture = e.error();
        return e;
    };
    tesku_carnet::ResultatCarnet<void> lu;
    {
        std::lock_guard garde(c_.carnet->verrou);
        auto& carnet = c_.carnet->carnet;
        const auto& v = *source.version;
        switch (source.magasin) {
            case Magasin::Accepte:
                lu = carnet.plans().lire_version_acceptee(c_.personne, *c_.accepte, v, puits);
                break;
            case Magasin::Retour:
                lu = carnet.plans().lire_version(*c_.retour, v, puits);
                break;
            case Magasin::Plan:
                lu = carnet.magasin().lire_objet(c_.personne, v, puits);
                break;
        }
    }
    // The folder's refusal of a byte is what stopped the reading, whatever the store says.
    if (echec_ecriture) return socle::echec(erreur_application_depuis_io(*echec_ecriture));
    ESSAYER_AVEC(panne_de, std::move(lu));
    return hacheur.terminer();
}

bool ApplicateurReel::nomme_par_un_plan(const std::string& plan, const std::string& reference) {
    const auto nomme = [&] {
        const auto it = c_.plans.find(plan);
        return it != c_.plans.end() && it->second.contains(reference);
    };
    if (nomme()) return true;
    if (!c_.relire_plans) return false;
    auto relus = c_.relire_plans();
    if (!relus) return false;
    c_.plans = std::move(*relus);
    return nomme();
}

Resultat ApplicateurReel::vider_preparee(EcriturePreparee& e) {
    if (auto v = c_.fichiers->vider(e.fichier); !v) {
        abandonner(e);
        return socle::echec(erreur_application_depuis_io(v.error()));
    }
    e.fichier.fd = socle::Descripteur();
    // What reached the disk is checked, not what was sent to it.
    auto relu = condense_sous(e.dossier.get(), e.temporaire);
    if (!relu || *relu != e.condense) {
        abandonner(e);
        return socle::echec(erreur(CodeApplication::CondenseDifferent));
    }
    return {};
}

namespace {
// Whether the target is still the file the write was prepared over, by the marks the plan's own
// check compares, and by its mode, from which the new file's mode was drawn.
bool meme_cible(const plateforme::EtatFichier& a, const plateforme::EtatFichier& b) {
    return a.appareil == b.appareil && a.inode == b.inode && a.taille == b.taille &&
           a.modifie == b.modifie && a.naissance == b.naissance && a.mode == b.mode;
}
}  // namespace

Resultat ApplicateurReel::mettre_en_place(EcriturePreparee& e) {
    const int dossier = e.dossier.get();
    // Renaming over a target that was absent must not replace one that came meanwhile.
    if (e.cible) {
        const auto maintenant = plateforme::etat_sans_suivre(dossier, e.nom.c_str());
        if (!maintenant || !meme_cible(*maintenant, *e.cible)) {
            abandonner(e);
            return socle::echec(erreur(CodeApplication::CibleChangee));
        }
    }
    if (auto m =
            c_.fichiers->renommer_dans(dossier, e.temporaire, dossier, e.nom, e.cible.has_value());
        !m) {
        abandonner(e);
        return socle::echec(erreur_application_depuis_io(m.error()));
    }
    return vider(dossier);
}

Resultat ApplicateurReel::vider(int dossier) {
    if (!grouper_) {
        if (auto v = c_.fichiers->vider_dossier_ouvert(dossier); !v)
            return socle::echec(erreur_application_depuis_io(v.error()));
        return {};
    }
    struct stat st {};
    if (::fstat(dossier, &st) != 0)
        return socle::echec(erreur_application_depuis_io(plateforme::erreur_errno("fstat")));
    const std::pair cle{st.st_dev, st.st_ino};
    if (!a_vider_.contains(cle)) {
        socle::Descripteur copie(::fcntl(dossier, F_DUPFD_CLOEXEC, 0));
        if (!copie)
            return socle::echec(erreur_application_depuis_io(plateforme::erreur_errno("fcntl")));
        a_vider_.emplace(cle, std::move(copie));
    }
    // Enough folders held open: flush them now rather than run short of descriptors.
    if (a_vider_.size() >= dossiers_en_attente_max) return rendre_durable();
    return {};
}

Resultat ApplicateurReel::rendre_durable() {
    while (!a_vider_.empty()) {
        const auto it = a_vider_.begin();
        if (auto v = c_.fichiers->vider_dossier_ouvert(it->second.get()); !v)
            return socle::echec(erreur_application_depuis_io(v.error()));
        a_vider_.erase(it);
    }
    return {};
}

}  // namespace tesku_service::reel
