/*
 * These pure functions derive from a panel image and the window list what a window should draw and
 * which window holds the panel; they keep no state.
 */
#include "orvel_app/panneau.hpp"

#include <algorithm>

namespace orvel_app {

ImagePanneau image_sans_panneau(const ImagePanneau& complete) {
    ImagePanneau r;
    // Only the bar travels in the reduced image; each field not copied here keeps the value a
    // fresh ImagePanneau has.
    r.barre = complete.barre;
    r.sans_barre = complete.sans_barre;
    return r;
}

std::optional<IdFenetre> fenetre_du_panneau(std::optional<IdFenetre> panneau,
                                            std::optional<IdFenetre> active,
                                            const std::vector<IdFenetre>& ouvertes) {
    // The fallback goes by position: panneau 7, active 3 and open windows {5, 3} give 5, because a
    // candidate that is no longer open is dropped without trying the other.
    const auto candidat = panneau ? panneau : active;
    if (candidat && std::find(ouvertes.begin(), ouvertes.end(), *candidat) != ouvertes.end())
        return candidat;
    if (ouvertes.empty()) return std::nullopt;
    return ouvertes.front();
}

bool vue_panneau_changee(const ImagePanneau& avant, const ImagePanneau& apres) {
    return avant.etat != apres.etat || avant.ecran_ouvert != apres.ecran_ouvert;
}

std::string_view prefixe_titre(bool fenetre_panneau, const ImagePanneau& image) {
    return fenetre_panneau && image.revue ? "\u25CF " : "";
}

std::uint16_t lignes_barre_voulues(const ImagePanneau& image) {
    return static_cast<std::uint16_t>(std::min<std::size_t>(image.barre.size(), 2));
}

}  // namespace orvel_app
