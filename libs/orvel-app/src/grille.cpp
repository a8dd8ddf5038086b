/*
 * Computes the window's layout in cells and pixels, and what is drawn over it: `ajuster_grille`
 * splits the height between the shell's rows and the bar below them, and the bar helpers give the
 * text, rectangles and layers for that split. `TailleAnnoncee` alone keeps state, the last size
 * sent, so that an unchanged size is not sent again.
 */
#include "orvel_app/grille.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel_app {

float borner_taille_police(float points) {
    return std::clamp(points, taille_police_min, taille_police_max);
}

namespace {

constexpr std::uint64_t max16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();

// Saturates instead of wrapping: 65536 becomes 65535, not 0.
std::uint16_t en_u16(std::uint64_t v) {
    return static_cast<std::uint16_t>(std::min(v, max16));
}
std::uint32_t en_u32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min(v, max32));
}

// s × 4 to the nearest whole number (halves away from zero), within u32.
std::uint32_t marge_pour(double echelle) {
    const double m = std::round(echelle * 4.0);
    // Written as a negation so that a NaN scale also gives no margin.
    if (!(m > 0.0)) return 0;
    if (m >= static_cast<double>(max32)) return static_cast<std::uint32_t>(max32);
    return static_cast<std::uint32_t>(m);
}

// At least one cell, even when the margins take up all the pixels; the comparison keeps the
// unsigned subtraction from wrapping.
std::uint64_t cellules(std::uint32_t pixels, std::uint64_t deux_marges, std::uint32_t cellule) {
    const std::uint64_t utile = pixels > deux_marges ? pixels - deux_marges : 0;
    return std::max<std::uint64_t>(1, utile / cellule);
}

}  // namespace

// For 800 × 600 pixels, scale 1, cells of 8 × 16 and a bar of 3 rows: margin 4, 37 rows, 99
// columns, 34 rows for the shell, `haut_barre` at 4 + 34 × 16 = 548 and the bar's text at 550.
Grille ajuster_grille(const EntreeGrille& e) {
    Grille g;
    g.marge = marge_pour(e.echelle);
    const std::uint64_t p = g.marge;
    // A cell size of zero would divide by zero in `cellules`.
    const std::uint32_t cw = std::max<std::uint32_t>(e.largeur_cellule, 1);
    const std::uint32_t ch = std::max<std::uint32_t>(e.hauteur_cellule, 1);
    const std::uint16_t total = en_u16(cellules(e.hauteur, 2 * p, ch));
    const std::uint16_t colonnes = en_u16(cellules(e.largeur, 2 * p, cw));
    // The bar gets only what is left beyond two shell rows, so a low window shrinks the bar, then
    // drops it.
    const std::uint16_t place_barre = total < 2 ? 0 : static_cast<std::uint16_t>(total - 2);
    g.lignes_barre_montrees = std::min(place_barre, e.lignes_barre);
    const auto shell = static_cast<std::uint16_t>(total - g.lignes_barre_montrees);
    g.haut_barre = en_u32(p + static_cast<std::uint64_t>(shell) * ch);
    g.fenetre = {total, colonnes};
    g.shell = {shell, colonnes};
    g.origine_shell = {g.marge, g.marge};
    g.origine_ecran = {g.marge, g.marge};
    g.origine_barre = {g.marge, en_u32(static_cast<std::uint64_t>(g.haut_barre) + p / 2)};
    g.surcouche_barre = {std::max<std::uint16_t>(e.lignes_barre, 1), colonnes};
    // The pixel sizes use the cell size as given, not the raised one, so an unknown size of 0 is
    // reported as 0.
    g.pty = {std::max<std::uint16_t>(shell, 1), colonnes,
             en_u16(static_cast<std::uint64_t>(colonnes) * e.largeur_cellule),
             en_u16(static_cast<std::uint64_t>(shell) * e.hauteur_cellule)};
    return g;
}

std::optional<Dimensions> TailleAnnoncee::a_envoyer(std::uint64_t generation, Dimensions fenetre,
                                                    bool fenetre_du_panneau) {
    // Forgetting the last size makes the next valid call send again, even if the window has not
    // changed.
    if (generation == 0 || !fenetre_du_panneau) {
        envoyee_.reset();
        return std::nullopt;
    }
    if (envoyee_ == fenetre) return std::nullopt;
    envoyee_ = fenetre;
    return fenetre;
}

std::string texte_surcouche(std::string_view texte) {
    // Resets the attributes, clears from the top left, and turns off line wrap so that a long line
    // cannot spill onto the next row.
    std::string s = "\x1b[0m\x1b[H\x1b[2J\x1b[?7l\x1b[?25l";
    s += texte;
    // Hides the cursor again, in case `texte` showed it.
    s += "\x1b[?25l";
    return s;
}

std::string texte_barre(const std::vector<std::string>& lignes) {
    std::string s;
    for (std::size_t i = 0; i < lignes.size(); ++i) {
        // Only between lines: a break after the last could scroll a grid of exactly that many
        // rows.
        if (i != 0) s += "\r\n";
        s += lignes[i];
    }
    return s;
}

std::vector<Rectangle> rectangles_barre(bool ecran_ouvert, std::uint16_t lignes_barre,
                                        std::uint32_t largeur, std::uint32_t hauteur,
                                        std::uint32_t haut_barre, double echelle) {
    if (ecran_ouvert || lignes_barre == 0) return {};
    const auto y = static_cast<float>(haut_barre);
    const float w = static_cast<float>(largeur);
    const float h = hauteur > haut_barre ? static_cast<float>(hauteur - haut_barre) : 0.0f;
    // The line is at least one whole pixel thick; a scale of 1.5 gives 2.
    const auto trait = static_cast<float>(std::round(std::max(echelle, 1.0)));
    return {Rectangle{0, y, w, h, {0x2E, 0x2A, 0x22, 0xFF}},
            Rectangle{0, y, w, trait, {0xF2, 0xA9, 0x3B, 0xFF}}};
}

// The open screen replaces both shell and bar, in step with `rectangles_barre`, which is then
// empty.
std::vector<Couche> couches_trame(bool ecran_ouvert, std::uint16_t lignes_barre) {
    if (ecran_ouvert) return {Couche::Ecran};
    if (lignes_barre > 0) return {Couche::Shell, Couche::Barre};
    return {Couche::Shell};
}

}  // namespace orvel_app
