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

namespace {

// A row of the view, read from the history or from the screen.
struct RangeeVue {
    historique::Lecture h;
    const grille::Ligne* ecran = nullptr;

    [[nodiscard]] std::size_t stockees() const { return ecran ? ecran->taille() : h.longueur(); }
    [[nodiscard]] bool enroulee() const { return ecran ? ecran->enroulee != 0 : h.enroulee; }
    [[nodiscard]] bool bouche_trou() const {
        return ecran ? ecran->bouche_trou != 0 : h.bouche_trou;
    }
    [[nodiscard]] const grille::Extras* extras() const {
        return ecran ? ecran->extras.get() : h.extras;
    }
    [[nodiscard]] Cellule cellule(std::size_t k) const {
        return ecran ? ecran->cellules[k] : h.cellule(k);
    }
};

// Where the text of a joined row ends: its whole width, less a wide character's filler, whether
// it is on screen or stored in the history without its trailing blanks.
std::size_t fin_jointe(const RangeeVue& v, std::size_t colonnes) {
    if (!v.bouche_trou() || colonnes == 0) return colonnes;
    const bool blanc = colonnes - 1 >= v.stockees() || v.cellule(colonnes - 1).est_blanc_sur_fond();
    return blanc ? colonnes - 1 : colonnes;
}

// The text of the cells [premiere, limite) of a row: a blank for each cell past those stored,
// a cluster whole, and nothing for a wide character's right half.
std::string texte_cellules(const RangeeVue& v, std::size_t premiere, std::size_t limite) {
    const std::size_t stockees = v.stockees();
    const grille::Extras* extras = v.extras();
    std::string morceau;
    for (std::size_t k = premiere; k < limite; ++k) {
        if (k >= stockees) {
            morceau.push_back(' ');
            continue;
        }
        const Cellule c = v.cellule(k);
        if (c.drapeaux & drapeau::suite) continue;
        if ((c.drapeaux & drapeau::grappe) && extras)
            if (const grille::Grappe* t = extras->grappe(k)) {
                morceau += t->vue();
                continue;
            }
        socle::ajouter_utf8(morceau, c.caractere);
    }
    return morceau;
}

}  // namespace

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
        RangeeVue v;
        if (r < decalage_vue)
            v.h = historique.lire(historique.longueur() + r - decalage_vue);
        else
            v.ecran = &ligne(r - decalage_vue);
        std::size_t premiere = r == dl ? dc : 0;
        std::size_t limite_brute = r == fl ? fc + 1 : colonnes;
        if (rectangulaire) {
            premiere = std::min(c1, c2);
            limite_brute = std::max(c1, c2) + 1;
        }
        const bool jointe = !rectangulaire && v.enroulee() && limite_brute >= colonnes;
        const std::size_t limite =
            jointe ? fin_jointe(v, colonnes) : std::min(limite_brute, v.stockees());
        std::string morceau = texte_cellules(v, premiere, limite);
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
