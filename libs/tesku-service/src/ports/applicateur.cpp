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

// Copies a file of the job's copy, opened as `source` and `taille` bytes long then, into the
// new file `ecrit`, passing every byte of it to `hacheur`. Only the stretches that hold data
// are read and written: a hole is hashed as zeros and skipped in the written file, which is
// given the source's length last, so that a sparse file costs neither the reading nor the
// disk space of its holes. A file system that cannot tell its holes is copied whole.
Resultat copier_fichier_du_double(int source, std::uint64_t taille, plateforme::Fichiers& f,
                                  plateforme::FichierEcrit& ecrit, Hacheur& hacheur) {
    // Sized to the file (one more byte to see its end), so that a small file does not cost
    // a zeroed block.
    std::vector<std::uint8_t> tampon(
        static_cast<std::size_t>(std::min<std::uint64_t>(bloc, taille + 1)));
    // Copies from where the source stands, up to `longueur` bytes or its end; what was copied.
    auto copier = [&](std::optional<std::uint64_t> longueur)
        -> socle::Resultat<std::uint64_t, ErreurApplication> {
        std::uint64_t fait = 0;
        while (!longueur || fait < *longueur) {
            const std::size_t voulu = longueur ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                     *longueur - fait, tampon.size()))
                                               : tampon.size();
            const ssize_t lu = ::read(source, tampon.data(), voulu);
            if (lu < 0) {
                if (errno == EINTR) continue;
                return socle::echec(panne(plateforme::erreur_errno("read").texte()));
            }
            if (lu == 0) break;
            const auto octets = std::span(tampon).first(static_cast<std::size_t>(lu));
            hacheur.ajouter(octets);
            if (auto e = f.ecrire(ecrit, octets); !e)
                return socle::echec(erreur_application_depuis_io(e.error()));
            fait += static_cast<std::uint64_t>(lu);
        }
        return fait;
    };
    if (::lseek(source, 0, SEEK_DATA) < 0 && errno == EINVAL) {
        (void)ESSAYER(copier(std::nullopt));
        return {};
    }
    off_t lu = 0;       // everything before it is hashed
    off_t ecrit_a = 0;  // the written file's length so far
    for (;;) {
        const off_t donnees = ::lseek(source, lu, SEEK_DATA);
        if (donnees < 0 && errno != ENXIO)
            return socle::echec(panne(plateforme::erreur_errno("lseek").texte()));
        if (donnees < 0) {
            // No data from here on: up to the end, as it stands now, is a hole.
            const off_t fin = ::lseek(source, 0, SEEK_END);
            if (fin < 0) return socle::echec(panne(plateforme::erreur_errno("lseek").texte()));
            if (fin > lu) hacher_zeros(hacheur, static_cast<std::uint64_t>(fin - lu));
            lu = std::max(lu, fin);
            break;
        }
        hacher_zeros(hacheur, static_cast<std::uint64_t>(donnees - lu));
        const off_t trou = ::lseek(source, donnees, SEEK_HOLE);
        if (trou < 0 || ::lseek(source, donnees, SEEK_SET) < 0)
            return socle::echec(panne(plateforme::erreur_errno("lseek").texte()));
        if (::lseek(ecrit.fd.get(), donnees, SEEK_SET) < 0)
            return socle::echec(erreur_application_depuis_io(plateforme::erreur_errno("lseek")));
        const auto etendue = static_cast<std::uint64_t>(trou - donnees);
        const std::uint64_t fait = ESSAYER(copier(etendue));
        lu = donnees + static_cast<off_t>(fait);
        if (fait > 0) ecrit_a = lu;
        // Shorter than it was: what the file holds now ends here.
        if (fait < etendue) break;
    }
    if (lu > ecrit_a)
        if (auto e = f.tronquer(ecrit, static_cast<std::uint64_t>(lu)); !e)
            return socle::echec(erreur_application_depuis_io(e.error()));
    return {};
}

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
    plateforme::Fichiers& f = *c_.fichiers;
    auto flush = [&](const Resolu& r) -> Resultat { return vider(r.dossier->get()); };
    struct Visiteur {
        ApplicateurReel& x;
        const DemandeApplication& d;
        plateforme::Fichiers& f;
        decltype(flush)& vider;

        Resultat operator()(const operations_reelles::CreerDossier& o) {
            auto r = ESSAYER(x.lecteur_.resoudre(o.cible));
            if (!r.dossier) return socle::echec(erreur(CodeApplication::Introuvable));
            if (r.nom.empty()) return socle::echec(erreur(CodeApplication::CibleExiste));
            if (auto c = f.creer_dossier_dans(r.dossier->get(), r.nom, 0777); !c)
                return socle::echec(erreur_application_depuis_io(c.error()));
            return vider(r);
        }
        Resultat operator()(const operations_reelles::Ecrire& o) { return x.ecrire(d, o); }
        Resultat operator()(const operations_reelles::Renommer& o) {
            auto de = ESSAYER(x.lecteur_.resoudre(o.de));
            auto vers = ESSAYER(x.lecteur_.resoudre(o.vers));
            if (!de.dossier || de.nom.empty() ||
                !plateforme::etat_sans_suivre(de.dossier->get(), de.nom.c_str()))
                return socle::echec(erreur(CodeApplication::Introuvable));
            if (!vers.dossier) return socle::echec(erreur(CodeApplication::Introuvable));
            if (vers.nom.empty()) return socle::echec(erreur(CodeApplication::CibleExiste));
            if (!o.remplacer && plateforme::etat_sans_suivre(vers.dossier->get(), vers.nom.c_str()))
                return socle::echec(erreur(CodeApplication::CibleExiste));
            const bool meme = meme_dossier(de.dossier->get(), vers.dossier->get());
            // A move into a folder whose own name is not durable yet could vanish with it.
            if (!meme) ESSAYER(x.rendre_durable());
            if (auto m = f.renommer_dans(de.dossier->get(), de.nom, vers.dossier->get(), vers.nom,
                                         o.remplacer);
                !m)
                return socle::echec(erreur_application_depuis_io(m.error()));
            if (meme) return vider(vers);
            // Flushed apart, in some order, the two folders could both lose the name.
            for (const Resolu* r : {&vers, &de})
                if (auto v = f.vider_dossier_ouvert(r->dossier->get()); !v)
                    return socle::echec(erreur_application_depuis_io(v.error()));
            return {};
        }
        Resultat operator()(const operations_reelles::Supprimer& o) {
            auto r = ESSAYER(x.lecteur_.resoudre(o.cible));
            if (o.reference) {
                const auto ref = adaptateurs::decoder_ref(*o.reference);
                if (!ref || !versement_connu(*x.c_.carnet, x.c_.personne, *ref))
                    return socle::echec(panne("versement inconnu du magasin"));
            }
            if (!r.dossier || r.nom.empty())
                return socle::echec(erreur(CodeApplication::Introuvable));
            auto etat = plateforme::etat_sans_suivre(r.dossier->get(), r.nom.c_str());
            if (!etat) return socle::echec(erreur_application_depuis_io(etat.error()));
            if (auto s = f.supprimer_dans(r.dossier->get(), r.nom, etat->est_dossier()); !s)
                return socle::echec(erreur_application_depuis_io(s.error()));
            return vider(r);
        }
        Resultat operator()(const operations_reelles::Nettoyer& o) { return x.nettoyer(o.racine); }
        Resultat operator()(const operations_reelles::RetirerDossier& o) {
            auto r = ESSAYER(x.lecteur_.resoudre(o.cible));
            if (!r.dossier || r.nom.empty())
                return socle::echec(erreur(CodeApplication::Introuvable));
            const int fd = ::openat(r.dossier->get(), r.nom.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                return socle::echec(
                    erreur_application_depuis_io(plateforme::erreur_errno("openat")));
            DIR* flux = ::fdopendir(fd);
            if (!flux) {
                ::close(fd);
                return socle::echec(
                    erreur_application_depuis_io(plateforme::erreur_errno("fdopendir")));
            }
            bool vide = true;
            while (const dirent* e = ::readdir(flux)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                    vide = false;
                    break;
                }
            }
            ::closedir(flux);
            if (!vide) return socle::echec(erreur(CodeApplication::DossierNonVide));
            if (auto s = f.supprimer_dans(r.dossier->get(), r.nom, true); !s)
                return socle::echec(erreur_application_depuis_io(s.error()));
            return vider(r);
        }
    };
    return std::visit(Visiteur{*this, d, f, flush},
                      static_cast<const tesku_revue::ports::OperationReelle&>(d.operation));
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
        return socle::echec(panne(plateforme::erreur_errno("fstat").texte()));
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

socle::Resultat<ApplicateurReel::EcriturePreparee, ErreurApplication> ApplicateurReel::preparer(
    const DemandeApplication& d, const operations_reelles::Ecrire& o) {
    plateforme::Fichiers& f = *c_.fichiers;
    auto r = ESSAYER(lecteur_.resoudre(o.cible));
    if (r.nom.empty()) return socle::echec(erreur(CodeApplication::HorsDossiers));
    if (!r.dossier) return socle::echec(erreur(CodeApplication::Introuvable));
    const int dossier = r.dossier->get();

    std::optional<plateforme::EtatFichier> cible;
    std::optional<mode_t> mode_remplace;
    if (auto etat = plateforme::etat_sans_suivre(dossier, r.nom.c_str())) {
        if (!etat->est_fichier()) return socle::echec(erreur(CodeApplication::PointRefuse));
        if (!o.remplacer) return socle::echec(erreur(CodeApplication::CibleExiste));
        mode_remplace = etat->mode & 0777;
        cible = *etat;
    }
    // The source, and the mode the file is given before its first byte: a copied file keeps the
    // bits the job left on it; a stored version, which holds none, takes those of the file it
    // replaces.
    std::optional<socle::Descripteur> source;
    std::optional<tesku_carnet::RefVersion> version;
    mode_t mode = 0600;
    std::uint64_t taille_source = bloc;
    enum class Magasin : std::uint8_t { Retour, Accepte, Plan } magasin = Magasin::Plan;
    if (const auto* s = std::get_if<tesku_revue::fusion::SourceDouble>(&o.source)) {
        auto fd = ouvrir_fichier_double(*c_.doubles, s->double_.texte(), s->chemin);
        if (!fd) return socle::echec(std::move(fd.error()));
        // The copy is the service's own: a failure to read it is never the person's folder.
        struct stat st {};
        if (::fstat(fd->get(), &st) != 0)
            return socle::echec(panne(plateforme::erreur_errno("fstat").texte()));
        mode = st.st_mode & 0777;
        taille_source = static_cast<std::uint64_t>(st.st_size);
        // Over a real file, the person's own bits stay (a `chmod 600` made while the job ran)
        // unless the job changed the mode itself: its permission bits then land as it left
        // them, set-id bits never.
        if (mode_remplace && s->garder_execution)
            mode = *mode_remplace;
        else if (mode_remplace)
            mode &= 0777;
        else
            // A new file keeps the job's bits only as far as the person's file-creation mask
            // lets a new file have them: a job cannot leave a file that others may write.
            mode &= ~masque_;
        source = std::move(*fd);
    } else {
        const auto& ref = std::get<tesku_revue::fusion::SourceMagasin>(o.source).reference.texte;
        // An undo writes back the versions of its lines; any plan, those its sealed record
        // names, which include the deposits it took itself.
        const auto dans_le_retour = [&] {
            const auto v = adaptateurs::decoder_ref(ref);
            return v && std::any_of(
                            c_.retour->lignes.begin(), c_.retour->lignes.end(), [&](const auto& l) {
                                return l.version_avant && l.version_avant->adresse == v->adresse;
                            });
        };
        if (c_.accepte)
            magasin = Magasin::Accepte;
        else if (c_.retour && dans_le_retour())
            magasin = Magasin::Retour;
        else if (!nomme_par_un_plan(d.plan, ref))
            return socle::echec(panne("version du magasin hors d'un plan de retour"));
        version = adaptateurs::decoder_ref(ref);
        if (!version) return socle::echec(panne("référence illisible"));
        // A version comes back with the mode the journal kept of it. Without one it holds no
        // mode of its own and keeps that of the file it replaces, or is made owner-only, since
        // it may be private.
        const auto& garde = std::get<tesku_revue::fusion::SourceMagasin>(o.source).mode;
        if (garde)
            mode = static_cast<mode_t>(*garde & 0777);
        else
            mode = mode_remplace.value_or(mode_t{0600});
    }

    const std::string temporaire = nom_temporaire(d.plan);
    auto ouvert = f.ouvrir_dans(dossier, temporaire, plateforme::Creation::Nouveau, mode_t{0600});
    if (!ouvert) return socle::echec(erreur_application_depuis_io(ouvert.error()));
    auto echouer = [&](ErreurApplication e) {
        const auto ignore = f.supprimer_dans(dossier, temporaire, false);
        (void)ignore;  // a leftover temporary file goes at the plan's clean-up
        return socle::echec(std::move(e));
    };
    if (::fchmod(ouvert->fd.get(), mode) != 0)
        return echouer(erreur_application_depuis_io(plateforme::erreur_errno("fchmod")));

    Hacheur hacheur;
    std::optional<plateforme::ErreurSysteme> echec_ecriture;
    auto puits = [&](std::span<const std::uint8_t> octets) -> plateforme::ResultatSys<void> {
        hacheur.ajouter(octets);
        auto e = f.ecrire(*ouvert, octets);
        if (!e) echec_ecriture = e.error();
        return e;
    };
    if (source) {
        if (auto c = copier_fichier_du_double(source->get(), taille_source, f, *ouvert, hacheur);
            !c)
            return echouer(std::move(c.error()));
    } else {
        tesku_carnet::ResultatCarnet<void> lu;
        {
            std::lock_guard garde(c_.carnet->verrou);
            auto& carnet = c_.carnet->carnet;
            switch (magasin) {
                case Magasin::Accepte:
                    lu = carnet.plans().lire_version_acceptee(c_.personne, *c_.accepte, *version,
                                                              puits);
                    break;
                case Magasin::Retour:
                    lu = carnet.plans().lire_version(*c_.retour, *version, puits);
                    break;
                case Magasin::Plan:
                    lu = carnet.magasin().lire_objet(c_.personne, *version, puits);
                    break;
            }
        }
        if (echec_ecriture) return echouer(erreur_application_depuis_io(*echec_ecriture));
        if (!lu) return echouer(panne(lu.error().texte()));
    }
    if (hacheur.terminer() != o.condense)
        return echouer(erreur(CodeApplication::CondenseDifferent));
    return EcriturePreparee{
        std::move(*ouvert), std::move(*r.dossier), temporaire, r.nom, o.condense, cible, o.cible};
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
