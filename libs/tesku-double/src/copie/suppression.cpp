// Removing a copy: nothing is followed, read-only folders are opened up first, and folders
// nested deeper than the walk keeps open are moved up to the top before being emptied, so
// that any depth is removed with a bounded number of descriptors.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "copie/parcours.hpp"
#include "plateforme/chemins_surs.hpp"
#include "plateforme/etat_fichier.hpp"
#include "tesku_double/copie.hpp"

namespace tesku_double::copie {

namespace {

constexpr int profondeur_remontee = 64;

struct Suppression {
    int sommet;  // the folder being removed, where deep folders are moved up
    std::uint64_t remontes = 0;
    std::string erreur;

    bool vider(int dossier, int profondeur) {
        if (::fchmod(dossier, S_IRWXU) != 0 && errno != EPERM) {
            erreur = plateforme::erreur_errno("fchmod").texte();
            return false;
        }
        bool encore = true;
        while (encore) {
            const std::uint64_t remontes_avant = remontes;
            int copie = ::fcntl(dossier, F_DUPFD_CLOEXEC, 0);
            if (copie < 0) return echec("dup");
            DIR* d = ::fdopendir(copie);
            if (d == nullptr) {
                ::close(copie);
                return echec("fdopendir");
            }
            ::rewinddir(d);  // the duplicate shares the offset of the previous pass
            std::vector<std::string> noms;
            while (dirent* e = ::readdir(d)) {
                std::string_view n = e->d_name;
                if (n != "." && n != "..") noms.emplace_back(n);
            }
            ::closedir(d);
            for (const auto& nom : noms)
                if (!retirer(dossier, nom, profondeur)) return false;
            // Folders moved up to the top during this pass are emptied by the next one.
            encore = dossier == sommet && remontes != remontes_avant;
        }
        return true;
    }

    bool retirer(int dossier, const std::string& nom, int profondeur) {
        auto etat = plateforme::etat_sans_suivre(dossier, nom.c_str());
        if (!etat) {
            if (etat.error().code == ENOENT) return true;
            erreur = etat.error().texte();
            return false;
        }
        if (!etat->est_dossier()) {
            if (::unlinkat(dossier, nom.c_str(), 0) != 0 && errno != ENOENT)
                return echec("unlink " + nom);
            return true;
        }
        if (profondeur >= profondeur_remontee) {
            // Moved up to the top; the top's loop empties it later.
            std::string haut = ".profond-" + std::to_string(remontes++);
            if (::renameat(dossier, nom.c_str(), sommet, haut.c_str()) != 0)
                return echec("rename " + nom);
            return true;
        }
        auto sous = ouvrir_lecture(dossier, nom.c_str(), O_RDONLY | O_DIRECTORY);
        if (!sous) {
            erreur = sous.error().texte();
            return false;
        }
        if (!vider(sous->get(), profondeur + 1)) return false;
        if (::unlinkat(dossier, nom.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            return echec("rmdir " + nom);
        return true;
    }

    bool echec(const std::string& quoi) {
        erreur = plateforme::erreur_errno(quoi).texte();
        return false;
    }
};

}  // namespace

ResultatDouble<void> supprimer_arbre(const std::filesystem::path& chemin) {
    const auto parent = chemin.parent_path();
    const auto nom = chemin.filename();
    socle::Descripteur dossier_parent(
        ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dossier_parent)
        return socle::echec(ErreurDouble(
            erreurs::ErreurEntreeSortie{plateforme::erreur_errno("open", parent).texte()}));
    auto etat = plateforme::etat_sans_suivre(dossier_parent.get(), nom.c_str());
    if (!etat) {
        if (etat.error().code == ENOENT) return {};
        return socle::echec(ErreurDouble(erreurs::ErreurEntreeSortie{etat.error().texte()}));
    }
    if (!etat->est_dossier()) {
        if (::unlinkat(dossier_parent.get(), nom.c_str(), 0) != 0)
            return socle::echec(ErreurDouble(
                erreurs::ErreurEntreeSortie{plateforme::erreur_errno("unlink", chemin).texte()}));
        return {};
    }
    auto sommet = ouvrir_lecture(dossier_parent.get(), nom.c_str(), O_RDONLY | O_DIRECTORY);
    if (!sommet)
        return socle::echec(ErreurDouble(erreurs::ErreurEntreeSortie{sommet.error().texte()}));
    Suppression s{sommet->get(), 0, {}};
    if (!s.vider(sommet->get(), 0))
        return socle::echec(ErreurDouble(erreurs::ErreurEntreeSortie{s.erreur}));
    if (::unlinkat(dossier_parent.get(), nom.c_str(), AT_REMOVEDIR) != 0)
        return socle::echec(ErreurDouble(
            erreurs::ErreurEntreeSortie{plateforme::erreur_errno("rmdir", chemin).texte()}));
    return {};
}

}  // namespace tesku_double::copie
