// Serving a frozen copy's files: only valid relative paths, never through a link, only
// regular files, and only as they were when frozen.
#include <fcntl.h>

#include "copie/etat.hpp"
#include "copie/parcours.hpp"
#include "tesku_objets/chemin.hpp"

namespace tesku_double::copie {

ResultatDouble<socle::Descripteur> FournisseurCopie::lire(const tesku_objets::ids::IdDouble& id,
                                                          std::string_view chemin) {
    auto it = doubles_.find(id);
    if (it == doubles_.end()) return socle::echec(ErreurDouble(erreurs::DoubleAbsent{}));
    const EtatDouble& d = *it->second;
    if (!d.gele) return socle::echec(ErreurDouble(erreurs::EtatImpossible{"double non gelé"}));
    const std::string texte(chemin);
    if (!tesku_objets::chemin::valider_chemin(chemin))
        return socle::echec(ErreurDouble(erreurs::CheminRefuse{texte}));
    socle::Descripteur racine(
        ::open(d.racine.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!racine)
        return socle::echec(ErreurDouble(
            erreurs::ErreurEntreeSortie{plateforme::erreur_errno("open", d.racine).texte()}));
    auto fd = ouvrir_lecture(racine.get(), texte.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) {
        if (fd.error().code == ELOOP || fd.error().code == EXDEV)
            return socle::echec(ErreurDouble(erreurs::CheminRefuse{texte + " (lien)"}));
        return socle::echec(ErreurDouble(erreurs::ErreurEntreeSortie{fd.error().texte()}));
    }
    auto etat = plateforme::etat_descripteur(fd->get());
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
    int drapeaux = ::fcntl(fd->get(), F_GETFL);
    if (drapeaux >= 0) (void)::fcntl(fd->get(), F_SETFL, drapeaux & ~O_NONBLOCK);
    return std::move(*fd);
}

}  // namespace tesku_double::copie
