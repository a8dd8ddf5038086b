#include "copie/parcours.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "plateforme/chemins_surs.hpp"

namespace tesku_double::copie {

namespace {

std::string chemin_proc(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

struct Cadre {
    socle::Descripteur fd;
    std::string prefixe;  // "" for the root, else "a/b/"
    std::vector<std::string> sous_dossiers;
    std::size_t suivant = 0;
};

// Reads the names of one folder, at most `limite` of them: a folder holding more fails with
// EOVERFLOW once the limit is passed, never read whole. The descriptor stays ours.
plateforme::ResultatSys<std::vector<std::string>> noms(int fd, std::size_t limite) {
    int copie = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copie < 0) return socle::echec(plateforme::erreur_errno("dup"));
    DIR* d = ::fdopendir(copie);
    if (d == nullptr) {
        ::close(copie);
        return socle::echec(plateforme::erreur_errno("fdopendir"));
    }
    ::rewinddir(d);  // the duplicate shares the offset of earlier reads
    std::vector<std::string> resultat;
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") {
            if (resultat.size() == limite) {
                errno = EOVERFLOW;
                break;
            }
            resultat.emplace_back(n);
        }
        errno = 0;
    }
    int err = errno;
    ::closedir(d);
    if (err != 0) {
        errno = err;
        return socle::echec(plateforme::erreur_errno("readdir"));
    }
    return resultat;
}

enum class Lecture : std::uint8_t { Lue, Illisible, TropDEntrees };

// Reads the names of a folder of the walk and the status of each, never following a link;
// its sub-folders are noted for the walk to enter. A folder that cannot be read is noted as
// such, and the walk stops at the first name past `entrees_max` entries in all.
Lecture lire_cadre(Cadre& cadre, Parcours& p, std::size_t entrees_max) {
    auto n = noms(cadre.fd.get(), entrees_max - p.entrees.size());
    if (!n && n.error().code == EOVERFLOW) return Lecture::TropDEntrees;
    if (!n) {
        std::string chemin = cadre.prefixe.empty() ? "." : cadre.prefixe;
        if (chemin.ends_with('/')) chemin.pop_back();
        p.illisibles.push_back({std::move(chemin), n.error().texte()});
        return Lecture::Illisible;
    }
    for (auto& nom : *n) {
        auto e = plateforme::etat_sans_suivre(cadre.fd.get(), nom.c_str());
        std::string chemin = cadre.prefixe + nom;
        if (!e) {
            p.illisibles.push_back({std::move(chemin), e.error().texte()});
            continue;
        }
        if (e->est_dossier()) cadre.sous_dossiers.push_back(nom);
        p.entrees.push_back({std::move(chemin), *e});
    }
    return Lecture::Lue;
}

// Opens the next sub-folder of `cadre`, `profondeur` folders below the root, below its parent
// and without following a link (with `forcer`, giving the owner access back); none when it
// lies too deep or cannot be opened, which is noted.
std::optional<Cadre> ouvrir_suivant(Cadre& cadre, std::size_t profondeur, bool forcer,
                                    Parcours& p) {
    const std::string& nom = cadre.sous_dossiers[cadre.suivant++];
    std::string prefixe = cadre.prefixe + nom;
    if (profondeur >= profondeur_max) {
        p.trop_profonds.push_back(std::move(prefixe));
        return std::nullopt;
    }
    auto fd = forcer ? ouvrir_lecture(cadre.fd.get(), nom.c_str(), O_RDONLY | O_DIRECTORY)
                     : plateforme::ouvrir_sous(cadre.fd.get(), nom.c_str(), O_RDONLY | O_DIRECTORY);
    if (!fd) {
        p.illisibles.push_back({std::move(prefixe), fd.error().texte()});
        return std::nullopt;
    }
    return Cadre{std::move(*fd), prefixe + "/", {}, 0};
}

}  // namespace

plateforme::ResultatSys<socle::Descripteur> forcer_ouverture(int chemin, int drapeaux) {
    auto etat = plateforme::etat_descripteur(chemin);
    if (!etat) return socle::echec(etat.error());
    struct stat s {};
    if (etat->est_lien() || (!etat->est_dossier() && !etat->est_fichier()) ||
        ::fstat(chemin, &s) != 0 || s.st_uid != ::geteuid()) {
        errno = EACCES;
        return socle::echec(plateforme::erreur_errno("open"));
    }
    // The magic link reaches exactly the inode the descriptor holds, never another path.
    const std::string proc = chemin_proc(chemin);
    const mode_t acces = etat->est_dossier() ? (S_IRUSR | S_IXUSR) : S_IRUSR;
    if (::chmod(proc.c_str(), (etat->mode & 07777) | acces) != 0)
        return socle::echec(plateforme::erreur_errno("chmod", proc));
    // The access stays: what lies below a folder must be reached too, by the freeze and by
    // later reads, and a folder's own mode is never carried back.
    int ouvert = ::open(proc.c_str(), drapeaux | O_CLOEXEC);
    if (ouvert < 0) return socle::echec(plateforme::erreur_errno("open", proc));
    return socle::Descripteur(ouvert);
}

plateforme::ResultatSys<socle::Descripteur> ouvrir_lecture(int racine, const char* relatif,
                                                           int drapeaux) {
    auto fd = plateforme::ouvrir_sous(racine, relatif, drapeaux);
    if (fd || fd.error().code != EACCES) return fd;
    auto chemin = plateforme::ouvrir_sous(racine, relatif, O_PATH);
    if (!chemin) return fd;
    auto force = forcer_ouverture(chemin->get(), drapeaux);
    if (!force) return fd;
    return force;
}

Parcours parcourir(int racine, bool forcer, std::size_t entrees_max) {
    Parcours p;
    std::vector<Cadre> pile;
    {
        int copie = ::fcntl(racine, F_DUPFD_CLOEXEC, 0);
        if (copie < 0) {
            p.illisibles.push_back({".", plateforme::erreur_errno("dup").texte()});
            return p;
        }
        pile.push_back({socle::Descripteur(copie), "", {}, 0});
    }
    bool lu = false;  // whether the frame on top has had its names read
    while (!pile.empty()) {
        Cadre& haut = pile.back();
        if (!lu) {
            lu = true;
            const Lecture l = lire_cadre(haut, p, entrees_max);
            if (l == Lecture::TropDEntrees) {
                // Past the limit nothing the walk has seen can be relied on to be all there is.
                p.entrees.clear();
                p.entrees.shrink_to_fit();
                p.illisibles.push_back({".", fmt::format("plus de {} entrées", entrees_max)});
                return p;
            }
            if (l == Lecture::Illisible) {
                pile.pop_back();
                continue;
            }
        }
        if (haut.suivant == haut.sous_dossiers.size()) {
            pile.pop_back();
            continue;
        }
        if (auto sous = ouvrir_suivant(haut, pile.size(), forcer, p)) {
            pile.push_back(std::move(*sous));
            lu = false;
        }
    }
    std::sort(p.entrees.begin(), p.entrees.end(),
              [](const EntreeVue& a, const EntreeVue& b) { return a.chemin < b.chemin; });
    return p;
}

}  // namespace tesku_double::copie
