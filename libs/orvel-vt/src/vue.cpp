// The view (the screen, possibly scrolled back into the history), the selection's text and
// the rows to redraw.
#include <algorithm>

#include "orvel_vt/etat.hpp"
#include "socle/utf8.hpp"

namespace orvel_vt::etat {

using grille::Cellule;
namespace drapeau = grille::drapeau;

void Etat::defiler_vue(std::int32_t delta) {
    if (alterne) return;
    const long long voulu = static_cast<long long>(decalage_vue) + delta;
    const auto n = static_cast<std::size_t>(
        std::clamp<long long>(voulu, 0, static_cast<long long>(historique.longueur())));
    if (n == decalage_vue) return;
    decalage_vue = n;
    remplir_vue();
    tout_sale = true;
}

void Etat::remplir_vue() {
    decalage_vue = std::min(decalage_vue, historique.longueur());
    const std::size_t d = std::min(lignes, decalage_vue);
    vue.resize(d);
    for (std::size_t i = 0; i < d; ++i) {
        auto& rangee = vue[i];
        rangee.clear();
        const auto r = historique.lire(historique.longueur() + i - decalage_vue);
        for (std::size_t k = 0; k < r.longueur(); ++k) rangee.push_back(r.cellule(k));
        if (rangee.size() < colonnes) rangee.resize(colonnes);
    }
    a_remplir = false;
}

std::vector<std::uint16_t> Etat::prendre_lignes_sales() {
    std::vector<std::uint16_t> v;
    if (tout_sale) {
        for (std::size_t r = 0; r < lignes; ++r) v.push_back(static_cast<std::uint16_t>(r));
    } else {
        for (std::size_t k = 0; k < lignes; ++k)
            if (sales[k] && decalage_vue + k < lignes)
                v.push_back(static_cast<std::uint16_t>(decalage_vue + k));
    }
    std::fill(sales.begin(), sales.end(), 0);
    tout_sale = false;
    return v;
}

std::string Etat::texte_selection(std::size_t l1, std::size_t c1, std::size_t l2, std::size_t c2,
                                  bool rectangulaire) const {
    std::size_t dl = l1, dc = c1, fl = l2, fc = c2;
    if (!(l1 < l2 || (l1 == l2 && c1 <= c2))) {
        std::swap(dl, fl);
        std::swap(dc, fc);
    }
    const std::size_t derniere = std::min(fl, lignes - 1);
    std::string sortie;
    if (derniere < dl) return sortie;
    for (std::size_t r = dl; r <= derniere; ++r) {
        // The row, from the history or the screen.
        historique::Lecture h;
        const grille::Ligne* ecran = nullptr;
        if (r < decalage_vue)
            h = historique.lire(historique.longueur() + r - decalage_vue);
        else
            ecran = &ligne(r - decalage_vue);
        const std::size_t stockees = ecran ? ecran->taille() : h.longueur();
        const bool enroulee = ecran ? ecran->enroulee != 0 : h.enroulee;
        const grille::Extras* extras = ecran ? ecran->extras.get() : h.extras;
        auto cellule = [&](std::size_t k) { return ecran ? ecran->cellules[k] : h.cellule(k); };

        std::size_t premiere, limite_brute;
        if (rectangulaire) {
            premiere = std::min(c1, c2);
            limite_brute = std::max(c1, c2) + 1;
        } else {
            premiere = r == dl ? dc : 0;
            limite_brute = r == fl ? fc + 1 : colonnes;
        }
        const bool jointe = !rectangulaire && enroulee && limite_brute >= colonnes;
        // A joined row gives its whole width, less a wide character's filler, whether it is
        // on screen or stored in the history without its trailing blanks.
        std::size_t limite = std::min(limite_brute, stockees);
        if (jointe) {
            limite = colonnes;
            const bool bouche_trou = ecran ? ecran->bouche_trou != 0 : h.bouche_trou;
            if (bouche_trou && colonnes > 0) {
                const bool blanc =
                    colonnes - 1 >= stockees || cellule(colonnes - 1).est_blanc_sur_fond();
                if (blanc) limite = colonnes - 1;
            }
        }
        std::string morceau;
        for (std::size_t k = premiere; k < limite; ++k) {
            if (k >= stockees) {
                morceau.push_back(' ');
                continue;
            }
            const Cellule c = cellule(k);
            if (c.drapeaux & drapeau::suite) continue;
            if ((c.drapeaux & drapeau::grappe) && extras)
                if (const grille::Grappe* t = extras->grappe(k)) {
                    morceau += t->vue();
                    continue;
                }
            socle::ajouter_utf8(morceau, c.caractere);
        }
        if (jointe) {
            sortie += morceau;
        } else {
            while (!morceau.empty() && morceau.back() == ' ') morceau.pop_back();
            sortie += morceau;
            if (r != derniere) sortie.push_back('\n');
        }
    }
    return sortie;
}

}  // namespace orvel_vt::etat
