// Opening a copy: walk the person's folder, check the room, then make the folders, copy the
// files on worker threads (clone where possible) and reproduce the links, keeping modes and
// modification times. The person's folder is only ever opened for reading, and the files'
// contents are not read, but for the few changed just before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "copie/etat.hpp"
#include "copie/parcours.hpp"
#include "plateforme/chemins_surs.hpp"
#include "plateforme/copie.hpp"
#include "plateforme/fichiers.hpp"
#include "socle/utf8.hpp"
#include "tesku_double/meta.hpp"
#include "tesku_double/secrets.hpp"
#include "tesku_objets/chemin.hpp"

namespace tesku_double::copie {

namespace {

namespace fs = std::filesystem;
using erreurs::Refus;

Refus refus(RefusDouble genre, std::string detail) {
    return Refus{genre, std::move(detail)};
}

// For `ESSAYER_AVEC`: a system error before anything is copied leaves the person's data out of
// reach; one while copying interrupts the copy.
template <class E>
Refus inaccessibles(const E& e) {
    return refus(RefusDouble::DonneesInaccessibles, e.texte());
}
template <class E>
Refus interruption(const E& e) {
    return refus(RefusDouble::CopieInterrompue, e.texte());
}

// Room the copy may take: every byte of every file, and a block for each entry.
std::uint64_t place_requise(const std::vector<EntreeVue>& entrees) {
    std::uint64_t total = 0;
    for (const auto& e : entrees) total += 4096 + (e.etat.est_fichier() ? e.etat.taille : 0);
    return total;
}

// The instant before which a file's last status change vouches for its content: the start of
// the opening, less the coarsest tick of a file system's clock.
plateforme::Instant seuil_recents(std::chrono::nanoseconds marge) {
    struct timespec t {};
    (void)::clock_gettime(CLOCK_REALTIME, &t);  // cannot fail for this clock
    constexpr std::int64_t par_seconde = 1'000'000'000;
    const std::int64_t ns =
        static_cast<std::int64_t>(t.tv_sec) * par_seconde + t.tv_nsec - marge.count();
    return {ns / par_seconde, ns % par_seconde};
}

bool avant(const plateforme::Instant& a, const plateforme::Instant& b) {
    return a.secondes != b.secondes ? a.secondes < b.secondes : a.nanosecondes < b.nanosecondes;
}

struct Copieur {
    Copieur(int s, int d, std::vector<EntreeBase>& b, std::uint64_t t,
            std::chrono::nanoseconds recents)
        : source(s),
          destination(d),
          base(b),
          taille_max(t),
          seuil(seuil_recents(recents)),
          a_lire(t) {}
    int source;
    int destination;
    std::vector<EntreeBase>& base;
    std::uint64_t taille_max;  // larger files are copied but never read
    plateforme::Instant seuil;
    std::atomic<std::uint64_t> a_lire;  // what the opening may still read, over all files
    std::vector<std::size_t> fichiers;  // positions in `base`
    std::atomic<std::size_t> suivant{0};
    std::atomic<bool> arret{false};
    std::atomic<std::uint64_t> clones{0};
    std::atomic<std::uint64_t> copies{0};
    std::mutex verrou;
    std::string erreur;
    RefusDouble genre = RefusDouble::CopieInterrompue;

    void echouer(std::string texte, RefusDouble g = RefusDouble::CopieInterrompue) {
        std::lock_guard garde(verrou);
        if (erreur.empty()) {
            erreur = std::move(texte);
            genre = g;
        }
        arret = true;
    }

    // Takes `taille` from what the opening may still read; false when it does not fit.
    bool prendre(std::uint64_t taille) {
        std::uint64_t reste = a_lire.load();
        while (reste >= taille)
            if (a_lire.compare_exchange_weak(reste, reste - taille)) return true;
        return false;
    }

    // Where the freeze will find what the file held: a file changed just before the copy is
    // hashed now, within what the opening may read, since its status cannot vouch for it.
    SourceBase source_base(const plateforme::EtatFichier& reel) {
        if (reel.taille > taille_max) return SourceBase::TropGrosse;
        if (avant(reel.change, seuil)) return SourceBase::Reel;
        return prendre(reel.taille) ? SourceBase::Condense : SourceBase::Inconnue;
    }

    // One file: open the person's file (without updating its access time where we may),
    // clone or copy it, then give it the mode and time, and record its status. Only a file
    // changed too recently to be vouched for by its status is hashed: an opening reads no more
    // than the freeze may carry in all, however large the folder.
    void copier(EntreeBase& e) {
        auto src = plateforme::ouvrir_sous(source, e.chemin.c_str(), O_RDONLY | O_NOATIME);
        if (!src && src.error().code == EPERM)
            src = plateforme::ouvrir_sous(source, e.chemin.c_str(), O_RDONLY);
        if (!src) return echouer(src.error().texte(), RefusDouble::EntreeIllisible);
        auto etat_src = plateforme::etat_descripteur(src->get());
        if (!etat_src) return echouer(etat_src.error().texte());
        if (!etat_src->est_fichier() || etat_src->inode != e.identite.identifiant)
            return echouer(e.chemin + " a changé pendant la copie");
        e.identite = meta::identite(*etat_src);
        e.reel = *etat_src;
        e.source = source_base(*etat_src);
        auto dst = plateforme::ouvrir_sous(destination, e.chemin.c_str(), O_RDWR | O_CREAT | O_EXCL,
                                           S_IRUSR | S_IWUSR);
        if (!dst) return echouer(dst.error().texte());
        auto methode = plateforme::cloner_ou_copier(src->get(), dst->get());
        if (!methode) return echouer(e.chemin + " : " + methode.error().texte());
        (*methode == plateforme::MethodeCopie::Clone ? clones : copies)++;
        if (e.source == SourceBase::Condense) {
            if (::lseek(dst->get(), 0, SEEK_SET) != 0)
                return echouer(plateforme::erreur_errno("lseek", e.chemin).texte());
            auto c = tesku_objets::condense::Condense::de_lecteur(dst->get());
            if (!c) {
                errno = c.error();
                return echouer(plateforme::erreur_errno("read", e.chemin).texte());
            }
            e.condense = *c;
        }
        if (::fchmod(dst->get(), e.permissions) != 0)
            return echouer(plateforme::erreur_errno("fchmod", e.chemin).texte());
        const struct timespec temps[2] = {
            {0, UTIME_OMIT},
            {static_cast<time_t>(etat_src->modifie.secondes), etat_src->modifie.nanosecondes}};
        if (::futimens(dst->get(), temps) != 0)
            return echouer(plateforme::erreur_errno("futimens", e.chemin).texte());
        auto etat_dst = plateforme::etat_descripteur(dst->get());
        if (!etat_dst) return echouer(etat_dst.error().texte());
        e.copie = *etat_dst;
    }

    void travailler() {
        while (!arret) {
            std::size_t i = suivant++;
            if (i >= fichiers.size()) return;
            copier(base[fichiers[i]]);
        }
    }
};

// The paths a notice names at most.
constexpr std::size_t exemples_secrets_max = 5;

// Leaves what lies in the secret places out of the walk (the entries, and what could not be
// read there), and returns the paths of the entries left out that are not folders.
std::vector<std::string> laisser_secrets(Parcours& vu, const std::vector<std::string>& masques) {
    std::vector<std::string> exclus;
    if (masques.empty()) return exclus;
    std::erase_if(vu.entrees, [&](const EntreeVue& e) {
        if (!secrets::masque(e.chemin, masques)) return false;
        if (!e.etat.est_dossier()) exclus.push_back(e.chemin);
        return true;
    });
    std::erase_if(vu.illisibles, [&](const Illisible& i) {
        return i.chemin != "." && secrets::masque(i.chemin, masques);
    });
    std::erase_if(vu.trop_profonds,
                  [&](const std::string& p) { return secrets::masque(p, masques); });
    return exclus;
}

unsigned nombre_ouvriers(unsigned demande) {
    if (demande != 0) return demande;
    return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

plateforme::ResultatSys<void> regler_temps(int racine, const EntreeBase& e,
                                           const plateforme::EtatFichier& reel) {
    const struct timespec temps[2] = {
        {0, UTIME_OMIT}, {static_cast<time_t>(reel.modifie.secondes), reel.modifie.nanosecondes}};
    if (::utimensat(racine, e.chemin.c_str(), temps, AT_SYMLINK_NOFOLLOW) != 0)
        return socle::echec(plateforme::erreur_errno("utimensat", e.chemin));
    return {};
}

// The name the copy's tree takes: the folder's own, made valid UTF-8, never more than one
// component.
socle::Resultat<std::string, Refus> nom_de_l_arbre(std::string_view nom) {
    std::string nom_arbre =
        nom.empty() ? std::string("dossier") : socle::utf8_avec_remplacement(nom);
    if (nom_arbre.find('/') != std::string::npos ||
        !tesku_objets::chemin::valider_chemin(nom_arbre))
        return socle::echec(refus(RefusDouble::NomRefuse, nom_arbre));
    return nom_arbre;
}

// The person's folder as the copy will hold it, and the paths of what its secret places kept
// out of it (folders aside).
struct VueDuReel {
    Parcours parcours;
    std::vector<std::string> exclus;
};

// Walks the person's folder, never changing a mode there, and leaves its secret places out.
// Anything else that cannot be read refuses the copy: the freeze could not tell what the job
// did there.
socle::Resultat<VueDuReel, Refus> parcourir_reel(int source,
                                                 const std::vector<std::string>& masques) {
    VueDuReel vu{parcourir(source, false), {}};
    vu.exclus = laisser_secrets(vu.parcours, masques);
    const Parcours& p = vu.parcours;
    if (!p.illisibles.empty())
        return socle::echec(
            refus(RefusDouble::EntreeIllisible,
                  p.illisibles.front().chemin + " : " + p.illisibles.front().raison));
    if (!p.trop_profonds.empty())
        return socle::echec(
            refus(RefusDouble::EntreeIllisible, p.trop_profonds.front() + " : trop profond"));
    return vu;
}

// Makes the copies' folder if need be, and refuses a copy its volume has no room for.
socle::Resultat<void, Refus> verifier_place(plateforme::Fichiers& fichiers,
                                            const place::MesurePlace& place,
                                            const fs::path& doubles,
                                            const std::vector<EntreeVue>& entrees) {
    ESSAYER_AVEC(inaccessibles, plateforme::creer_dossiers(fichiers, doubles, 0700));
    const auto libre = ESSAYER_AVEC(inaccessibles, place.libre(doubles));
    if (const auto requise = place_requise(entrees); requise > libre)
        return socle::echec(refus(
            RefusDouble::PlaceInsuffisante,
            std::to_string(requise) + " octets requis, " + std::to_string(libre) + " libres"));
    return {};
}

// The copy's private folder, made durable before anything is copied: a merge plan names the
// copy it reads, and a power cut must not take the folder back.
socle::Resultat<void, Refus> creer_dossier_du_double(plateforme::Fichiers& fichiers,
                                                     const fs::path& doubles,
                                                     const fs::path& dossier) {
    ESSAYER_AVEC(inaccessibles, fichiers.creer_dossier(dossier, 0700, false));
    if (auto r = fichiers.vider_dossier(doubles); !r) {
        (void)supprimer_arbre(dossier);  // best effort: the refusal is what matters
        return socle::echec(refus(RefusDouble::DonneesInaccessibles, r.error().texte()));
    }
    return {};
}

// Fills the copy's tree from the person's folder: the folders, the files on worker threads,
// the links, then the folders' modes and times. On a refusal the caller removes the copy.
class Remplissage {
  public:
    Remplissage(const Configuration& config, EtatDouble& etat, int source)
        : config_(config), etat_(etat), source_(source) {}

    socle::Resultat<BilanCopie, Refus> executer(std::vector<EntreeVue>& entrees) {
        ESSAYER(creer_racine());
        noter_base(entrees);
        ESSAYER(creer_dossiers());
        const BilanCopie bilan = ESSAYER(copier_fichiers());
        ESSAYER(reproduire_liens());
        ESSAYER(regler_dossiers());
        ESSAYER(noter_copies_hors_fichiers());
        return bilan;
    }

  private:
    using Etape = socle::Resultat<void, Refus>;

    const Configuration& config_;
    EtatDouble& etat_;
    int source_;
    socle::Descripteur destination_;
    std::vector<plateforme::EtatFichier> reels_;  // the person's entries, as `etat_.base`

    static Etape interrompue(std::string detail) {
        return socle::echec(refus(RefusDouble::CopieInterrompue, std::move(detail)));
    }

    // The tree the job works in, made durable in the copy's folder, and kept open.
    Etape creer_racine() {
        ESSAYER_AVEC(interruption, config_.fichiers->creer_dossier(etat_.racine, 0700, false));
        ESSAYER_AVEC(interruption, config_.fichiers->vider_dossier(etat_.dossier));
        destination_ = socle::Descripteur(
            ::open(etat_.racine.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!destination_)
            return interrompue(plateforme::erreur_errno("open", etat_.racine).texte());
        return {};
    }

    // The base: files, folders and links; sockets, pipes and devices are not copied.
    void noter_base(std::vector<EntreeVue>& entrees) {
        for (auto& e : entrees) {
            EntreeBase b;
            if (e.etat.est_fichier()) {
                b.genre = Genre::Fichier;
            } else if (e.etat.est_dossier()) {
                b.genre = Genre::Dossier;
            } else if (e.etat.est_lien()) {
                b.genre = Genre::Lien;
            } else {
                continue;
            }
            b.chemin = std::move(e.chemin);
            b.permissions = e.etat.mode & 07777;
            b.identite = meta::identite(e.etat);
            etat_.base.push_back(std::move(b));
            reels_.push_back(e.etat);
        }
    }

    // Folders first, in path order so that parents come first; private until finished.
    Etape creer_dossiers() {
        for (auto& b : etat_.base) {
            if (b.genre != Genre::Dossier) continue;
            if (::mkdirat(destination_.get(), b.chemin.c_str(), 0700) != 0)
                return interrompue(plateforme::erreur_errno("mkdir", b.chemin).texte());
        }
        return {};
    }

    socle::Resultat<BilanCopie, Refus> copier_fichiers() {
        Copieur copieur(source_, destination_.get(), etat_.base, config_.taille_max_fichier,
                        config_.recents);
        for (std::size_t i = 0; i < etat_.base.size(); ++i)
            if (etat_.base[i].genre == Genre::Fichier) copieur.fichiers.push_back(i);
        {
            const auto n = std::min<std::size_t>(nombre_ouvriers(config_.ouvriers),
                                                 std::max<std::size_t>(copieur.fichiers.size(), 1));
            std::vector<std::jthread> ouvriers;
            for (std::size_t i = 1; i < n; ++i)
                ouvriers.emplace_back([&] { copieur.travailler(); });
            copieur.travailler();
        }
        if (copieur.arret) return socle::echec(refus(copieur.genre, copieur.erreur));
        return BilanCopie{copieur.clones.load(), copieur.copies.load()};
    }

    // Links are reproduced as links, never followed, so that builds work in the copy.
    Etape reproduire_liens() {
        for (std::size_t i = 0; i < etat_.base.size(); ++i) {
            auto& b = etat_.base[i];
            if (b.genre != Genre::Lien) continue;
            std::string cible(static_cast<std::size_t>(reels_[i].taille) + 1, '\0');
            for (;;) {
                ssize_t n = ::readlinkat(source_, b.chemin.c_str(), cible.data(), cible.size());
                if (n < 0)
                    return socle::echec(
                        refus(RefusDouble::EntreeIllisible,
                              plateforme::erreur_errno("readlink", b.chemin).texte()));
                if (static_cast<std::size_t>(n) < cible.size()) {
                    cible.resize(static_cast<std::size_t>(n));
                    break;
                }
                cible.resize(cible.size() * 2);
            }
            if (::symlinkat(cible.c_str(), destination_.get(), b.chemin.c_str()) != 0)
                return interrompue(plateforme::erreur_errno("symlink", b.chemin).texte());
            b.cible = std::move(cible);
            ESSAYER_AVEC(interruption, regler_temps(destination_.get(), b, reels_[i]));
        }
        return {};
    }

    // Folder modes and times last, deepest first: filling a folder moves its time. The tree's
    // own comes last of all.
    Etape regler_dossiers() {
        for (std::size_t i = etat_.base.size(); i-- > 0;) {
            auto& b = etat_.base[i];
            if (b.genre != Genre::Dossier) continue;
            if (::fchmodat(destination_.get(), b.chemin.c_str(), b.permissions, 0) != 0)
                return interrompue(plateforme::erreur_errno("chmod", b.chemin).texte());
            ESSAYER_AVEC(interruption, regler_temps(destination_.get(), b, reels_[i]));
        }
        if (auto r = plateforme::etat_descripteur(source_); r) {
            const struct timespec temps[2] = {
                {0, UTIME_OMIT},
                {static_cast<time_t>(r->modifie.secondes), r->modifie.nanosecondes}};
            if (::fchmod(destination_.get(), r->mode & 07777) != 0 ||
                ::futimens(destination_.get(), temps) != 0)
                return interrompue(plateforme::erreur_errno("chmod", etat_.racine).texte());
        }
        return {};
    }

    // What the folders and links of the copy are once made; files were noted as copied.
    Etape noter_copies_hors_fichiers() {
        for (auto& b : etat_.base) {
            if (b.genre == Genre::Fichier) continue;
            b.copie = ESSAYER_AVEC(
                interruption, plateforme::etat_sans_suivre(destination_.get(), b.chemin.c_str()));
        }
        return {};
    }
};

}  // namespace

FournisseurCopie::FournisseurCopie(Configuration configuration)
    : config_(std::move(configuration)) {}

FournisseurCopie::~FournisseurCopie() = default;

// Copy ids go on from the last one handed out under this root, by this process or an earlier
// one: plans left by an interrupted merge name their copy by its id, and the copy set aside
// for one must never be taken for another's. The number is durable before its copy exists.
ResultatDouble<std::uint64_t> FournisseurCopie::prochain_numero() {
    const fs::path chemin = config_.racine / nom_numero;
    if (!compteur_) {
        std::error_code ec;
        const auto statut = fs::symlink_status(chemin, ec);
        if (statut.type() == fs::file_type::not_found) {
            compteur_ = 0;
        } else {
            socle::Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            char texte[24] = {};
            const ssize_t n = fd ? ::read(fd.get(), texte, sizeof texte - 1) : -1;
            if (n < 0)
                return socle::echec(refus(RefusDouble::DonneesInaccessibles,
                                          plateforme::erreur_errno("read", chemin).texte()));
            std::uint64_t lu = 0;
            const auto [fin, err] = std::from_chars(texte, texte + n, lu);
            // A number that cannot be read again: the clock's milliseconds lie beyond any
            // count that one more copy at a time could have reached.
            compteur_ = err == std::errc{} && fin == texte + n
                            ? lu
                            : std::max<std::uint64_t>(config_.horloge->maintenant(), 1u << 20);
        }
    }
    if (*compteur_ == std::numeric_limits<std::uint64_t>::max())
        return socle::echec(refus(RefusDouble::TropDeDoubles, {}));
    const std::uint64_t numero = *compteur_ + 1;
    const std::string texte = std::to_string(numero);
    ESSAYER_AVEC(
        inaccessibles,
        plateforme::ecrire_durablement(
            *config_.fichiers, chemin,
            std::span(reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size()), 0600));
    compteur_ = numero;
    return numero;
}

ResultatDouble<DoubleOuvert> FournisseurCopie::ouvrir(const DescriptionTravail& travail,
                                                      const fs::path& dossier,
                                                      std::string_view nom) {
    std::string nom_arbre = ESSAYER(nom_de_l_arbre(nom));
    socle::Descripteur source(
        ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!source)
        return socle::echec(
            refus(RefusDouble::DossierInvalide, plateforme::erreur_errno("open", dossier).texte()));
    const auto masques =
        config_.maison ? secrets::dans(*config_.maison, dossier) : std::vector<std::string>{};
    VueDuReel vu = ESSAYER(parcourir_reel(source.get(), masques));
    const fs::path doubles = config_.racine / "doubles";
    ESSAYER(verifier_place(*config_.fichiers, *config_.place, doubles, vu.parcours.entrees));

    const std::uint64_t numero = ESSAYER(prochain_numero());
    auto etat = std::make_unique<EtatDouble>();
    etat->id = tesku_objets::ids::IdDouble("d" + std::to_string(numero));
    etat->travail = travail;
    etat->dossier = doubles / etat->id.texte();
    etat->racine = etat->dossier / nom_arbre;
    etat->reel = dossier;
    etat->masques = masques;
    etat->secrets_exclus = vu.exclus.size();
    etat->exemples_secrets.assign(
        vu.exclus.begin(), vu.exclus.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                   vu.exclus.size(), exemples_secrets_max)));
    ESSAYER(creer_dossier_du_double(*config_.fichiers, doubles, etat->dossier));

    // From here on a failure removes everything made so far.
    auto rempli = Remplissage(config_, *etat, source.get()).executer(vu.parcours.entrees);
    if (!rempli) {
        (void)supprimer_arbre(etat->dossier);  // best effort: the refusal is what matters
        return socle::echec(std::move(rempli.error()));
    }
    bilan_ = *rempli;
    DoubleOuvert ouvert{etat->id, etat->racine};
    doubles_.emplace(etat->id, std::move(etat));
    return ouvert;
}

ResultatDouble<void> FournisseurCopie::jeter(const tesku_objets::ids::IdDouble& id) {
    auto it = doubles_.find(id);
    if (it == doubles_.end()) return socle::echec(ErreurDouble(erreurs::DoubleAbsent{}));
    // A freeze reads it with the lock let go: it stays until the freeze has ended.
    if (it->second->en_gel)
        return socle::echec(ErreurDouble(erreurs::EtatImpossible{"gel en cours"}));
    ESSAYER(supprimer_arbre(it->second->dossier));
    doubles_.erase(it);
    return {};
}

}  // namespace tesku_double::copie
