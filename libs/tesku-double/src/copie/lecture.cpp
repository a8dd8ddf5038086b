// Serving a frozen copy's files: only valid relative paths, never through a link, only
// regular files, and only as they were when frozen.
#include <fcntl.h>

#include "copie/etat.hpp"
#include "copie/parcours.hpp"
#include "plateforme/chemins_surs.hpp"
#include "tesku_objets/chemin.hpp"

namespace tesku_double::copie {

namespace {

// What the job did to the copy since the freeze (a link, a file or nothing where a folder or
// a file was) refuses the path; any other failure is the service's own.
ErreurDouble erreur_d_ouverture(const plateforme::ErreurSysteme& e, const std::string& chemin) {
    switch (e.code) {
        case ELOOP:
        case EXDEV:
            return erreurs::CheminRefuse{chemin + " (lien)"};
        case ENOENT:
        case ENOTDIR:
            return erreurs::CheminRefuse{chemin + " (absent)"};
        default:
            return erreurs::ErreurEntreeSortie{e.texte()};
    }
}

}  // namespace

plateforme::ResultatSys<socle::Descripteur> ouvrir_arbre(const EtatDouble& d) {
    socle::Descripteur dossier(
        ::open(d.dossier.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dossier) return socle::echec(plateforme::erreur_errno("open", d.dossier));
    return ouvrir_lecture(dossier.get(), d.racine.filename().c_str(), O_RDONLY | O_DIRECTORY);
}

ResultatDouble<socle::Descripteur> FournisseurCopie::lire(const tesku_objets::ids::IdDouble& id,
                                                          std::string_view chemin) {
    auto it = doubles_.find(id);
    if (it == doubles_.end()) return socle::echec(ErreurDouble(erreurs::DoubleAbsent{}));
    EtatDouble& d = *it->second;
    if (!d.gele) return socle::echec(ErreurDouble(erreurs::EtatImpossible{"double non gelé"}));
    const std::string texte(chemin);
    if (!tesku_objets::chemin::valider_chemin(chemin))
        return socle::echec(ErreurDouble(erreurs::CheminRefuse{texte}));
    auto ouverte = ouvrir_arbre(d);
    if (!ouverte) return socle::echec(erreur_d_ouverture(ouverte.error(), "."));
    socle::Descripteur racine = std::move(*ouverte);
    // The status is checked on the entry itself, before anything opens it for reading.
    auto chemin_fd = plateforme::ouvrir_sous(racine.get(), texte.c_str(), O_PATH);
    if (!chemin_fd) return socle::echec(erreur_d_ouverture(chemin_fd.error(), texte));
    auto etat = plateforme::etat_descripteur(chemin_fd->get());
    if (!etat) return socle::echec(ErreurDouble(erreurs::ErreurEntreeSortie{etat.error().texte()}));
    if (!etat->est_fichier())
        return socle::echec(
            ErreurDouble(erreurs::CheminRefuse{texte + " (pas un fichier ordinaire)"}));
    auto fige = d.figes.find(texte);
    if (fige == d.figes.end() || fige->second.inode != etat->inode ||
        fige->second.taille != etat->taille || !(fige->second.modifie == etat->modifie) ||
        !(fige->second.change == etat->change))
        return socle::echec(
            ErreurDouble(erreurs::EtatImpossible{texte + " a changé depuis le gel"}));
    const std::string proc = "/proc/self/fd/" + std::to_string(chemin_fd->get());
    socle::Descripteur fd(::open(proc.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd && errno == EACCES) {
        auto force = forcer_ouverture(chemin_fd->get(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (force) {
            fd = std::move(*force);
            // Giving the owner read access moved its change time; that was us.
            if (auto apres = plateforme::etat_descripteur(fd.get()); apres)
                fige->second.change = apres->change;
        }
    }
    if (!fd)
        return socle::echec(ErreurDouble(
            erreurs::ErreurEntreeSortie{plateforme::erreur_errno("open", texte).texte()}));
    plateforme::rendre_bloquant(fd.get());
    return fd;
}

}  // namespace tesku_double::copie
