/*
 * Judges relative, slash-separated paths by their text alone, without touching the file system.
 */
#include "tesku_objets/chemin.hpp"

#include "socle/utf8.hpp"

namespace tesku_objets::chemin {

bool valider_chemin(std::string_view c) noexcept {
    if (c.empty() || c.size() > 1024 || c.front() == '/') return false;
    if (c.find('\\') != std::string_view::npos || c.find('\0') != std::string_view::npos)
        return false;
    if (c.size() >= 2 && c[1] == ':') return false;
    std::size_t debut = 0;
    // With `<=`, a trailing slash yields a last empty piece and is refused: `a/` gives `a`, then
    // nothing.
    while (debut <= c.size()) {
        std::size_t fin = c.find('/', debut);
        if (fin == std::string_view::npos) fin = c.size();
        const std::string_view morceau = c.substr(debut, fin - debut);
        if (morceau.empty() || morceau == "." || morceau == "..") return false;
        debut = fin + 1;
    }
    // A name that is not UTF-8 could not be journalled, shown or carried back faithfully.
    return socle::est_utf8(c);
}

bool sous_dossier(std::string_view chemin, std::string_view dossier) noexcept {
    // The slash test keeps `ab/c` from passing as inside `a`; a folder is not inside itself.
    return chemin.size() > dossier.size() && chemin.starts_with(dossier) &&
           chemin[dossier.size()] == '/';
}

}  // namespace tesku_objets::chemin
