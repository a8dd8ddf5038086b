#include "orvel_rendu/boites.hpp"

#include <algorithm>
#include <cmath>

namespace orvel_rendu::boites {

namespace {

constexpr std::uint8_t bras(int gauche, int bas, int droite, int haut) {
    return static_cast<std::uint8_t>(gauche | bas << 2 | droite << 4 | haut << 6);
}

using TableBras = std::array<std::uint8_t, 128>;

// `bras` takes its arguments in the order left, down, right, up; each weight as in the
// character's name.
constexpr void poser(TableBras& t, char32_t c, std::uint8_t v) {
    t[c - 0x2500] = v;
}

// The straight lines and the corners: down and right, down and left, up and right, up and
// left; the four weight mixes in the order light, (vertical light, horizontal heavy), (vertical
// heavy, horizontal light), heavy.
constexpr void lignes_et_coins(TableBras& t) {
    poser(t, 0x2500, bras(1, 0, 1, 0));
    poser(t, 0x2501, bras(2, 0, 2, 0));
    poser(t, 0x2502, bras(0, 1, 0, 1));
    poser(t, 0x2503, bras(0, 2, 0, 2));
    constexpr int v[4] = {1, 1, 2, 2};
    constexpr int h[4] = {1, 2, 1, 2};
    for (int i = 0; i < 4; ++i) {
        poser(t, 0x250C + i, bras(0, v[i], h[i], 0));
        poser(t, 0x2510 + i, bras(h[i], v[i], 0, 0));
        poser(t, 0x2514 + i, bras(0, 0, h[i], v[i]));
        poser(t, 0x2518 + i, bras(h[i], 0, 0, v[i]));
    }
}

// The tees: vertical and right, then vertical and left, eight mixes each in the order of the
// names (up, down, side); then down and horizontal, then up and horizontal (left, right, stem).
constexpr void tes(TableBras& t) {
    constexpr int th[8] = {1, 1, 2, 1, 2, 2, 1, 2};
    constexpr int tb[8] = {1, 1, 1, 2, 2, 1, 2, 2};
    constexpr int tc[8] = {1, 2, 1, 1, 1, 2, 2, 2};
    for (int i = 0; i < 8; ++i) {
        poser(t, 0x251C + i, bras(0, tb[i], tc[i], th[i]));
        poser(t, 0x2524 + i, bras(tc[i], tb[i], 0, th[i]));
    }
    constexpr int hg[8] = {1, 2, 1, 2, 1, 2, 1, 2};
    constexpr int hd[8] = {1, 1, 2, 2, 1, 1, 2, 2};
    constexpr int hs[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    for (int i = 0; i < 8; ++i) {
        poser(t, 0x252C + i, bras(hg[i], hs[i], hd[i], 0));
        poser(t, 0x2534 + i, bras(hg[i], 0, hd[i], hs[i]));
    }
}

// Vertical and horizontal: U+253C to U+254B (left, down, right, up).
constexpr void croix(TableBras& t) {
    constexpr std::uint8_t poids[16][4] = {{1, 1, 1, 1}, {2, 1, 1, 1}, {1, 1, 2, 1}, {2, 1, 2, 1},
                                           {1, 1, 1, 2}, {1, 2, 1, 1}, {1, 2, 1, 2}, {2, 1, 1, 2},
                                           {1, 1, 2, 2}, {2, 2, 1, 1}, {1, 2, 2, 1}, {2, 1, 2, 2},
                                           {2, 2, 2, 1}, {2, 2, 1, 2}, {1, 2, 2, 2}, {2, 2, 2, 2}};
    for (int i = 0; i < 16; ++i)
        poser(t, 0x253C + i, bras(poids[i][0], poids[i][1], poids[i][2], poids[i][3]));
}

// Double lines and their single/double mixes, as (vertical, horizontal): single-double,
// double-single, double-double.
constexpr void doubles(TableBras& t) {
    poser(t, 0x2550, bras(3, 0, 3, 0));
    poser(t, 0x2551, bras(0, 3, 0, 3));
    constexpr int dv[3] = {1, 3, 3};
    constexpr int dh[3] = {3, 1, 3};
    for (int i = 0; i < 3; ++i) {
        poser(t, 0x2552 + i, bras(0, dv[i], dh[i], 0));
        poser(t, 0x2555 + i, bras(dh[i], dv[i], 0, 0));
        poser(t, 0x2558 + i, bras(0, 0, dh[i], dv[i]));
        poser(t, 0x255B + i, bras(dh[i], 0, 0, dv[i]));
        poser(t, 0x255E + i, bras(0, dv[i], dh[i], dv[i]));
        poser(t, 0x2561 + i, bras(dh[i], dv[i], 0, dv[i]));
        poser(t, 0x2564 + i, bras(dh[i], dv[i], dh[i], 0));
        poser(t, 0x2567 + i, bras(dh[i], 0, dh[i], dv[i]));
        poser(t, 0x256A + i, bras(dh[i], dv[i], dh[i], dv[i]));
    }
}

// The arcs, drawn as the square light corners; the single arms, light then heavy (left, up,
// right, down); and the arms that change weight halfway.
constexpr void arcs_et_bras(TableBras& t) {
    poser(t, 0x256D, bras(0, 1, 1, 0));
    poser(t, 0x256E, bras(1, 1, 0, 0));
    poser(t, 0x256F, bras(1, 0, 0, 1));
    poser(t, 0x2570, bras(0, 0, 1, 1));
    for (int p = 1; p <= 2; ++p) {
        const char32_t base = p == 1 ? 0x2574 : 0x2578;
        poser(t, base + 0, bras(p, 0, 0, 0));
        poser(t, base + 1, bras(0, 0, 0, p));
        poser(t, base + 2, bras(0, 0, p, 0));
        poser(t, base + 3, bras(0, p, 0, 0));
    }
    poser(t, 0x257C, bras(1, 0, 2, 0));
    poser(t, 0x257D, bras(0, 2, 0, 1));
    poser(t, 0x257E, bras(2, 0, 1, 0));
    poser(t, 0x257F, bras(0, 1, 0, 2));
}

constexpr TableBras construire_table() {
    TableBras t{};
    lignes_et_coins(t);
    tes(t);
    croix(t);
    doubles(t);
    arcs_et_bras(t);
    return t;
}

Poids poids_bras(std::uint8_t octet, int decalage) {
    return static_cast<Poids>((octet >> decalage) & 3);
}

std::int32_t largeur_poids(Poids p, std::int32_t fin) {
    switch (p) {
        case Poids::Aucun:
            return 0;
        case Poids::Leger:
            return fin;
        case Poids::Lourd:
            return 2 * fin;
        case Poids::Double:
            return 3 * fin;
    }
    return 0;
}

std::int32_t demi_arrondi_haut(std::int32_t v) {
    return (v + 1) / 2;
}

// Fills the band [centre - d/2, centre - d/2 + d) of a stroke, or the two bands of a double one.
template <class Remplir>
void bandes(std::int32_t centre, Poids poids, std::int32_t fin, Remplir remplir_bande) {
    if (poids == Poids::Aucun) return;
    if (poids != Poids::Double) {
        const std::int32_t d = largeur_poids(poids, fin);
        remplir_bande(centre - d / 2, centre - d / 2 + d);
        return;
    }
    const std::int32_t d = fin;
    const std::int32_t e = d % 2;
    remplir_bande(centre - d / 2 - d - e, centre - d / 2 - e);
    remplir_bande(centre + d / 2 + e, centre + d / 2 + e + d);
}

void dessiner_lignes(MasqueCellule& m, std::uint8_t octet) {
    const auto w = static_cast<std::int32_t>(m.largeur);
    const auto h = static_cast<std::int32_t>(m.hauteur);
    const std::int32_t cx = w / 2;
    const std::int32_t cy = h / 2;
    const Poids gauche = poids_bras(octet, 0);
    const Poids bas = poids_bras(octet, 2);
    const Poids droite = poids_bras(octet, 4);
    const Poids haut = poids_bras(octet, 6);
    // Each arm runs past the centre to the outer edge of the widest crossing arm, which closes
    // corners and tees.
    const std::int32_t dv =
        demi_arrondi_haut(std::max(largeur_poids(haut, m.fin), largeur_poids(bas, m.fin)));
    const std::int32_t dh =
        demi_arrondi_haut(std::max(largeur_poids(gauche, m.fin), largeur_poids(droite, m.fin)));
    trait_horizontal(m, 0, cx + dv, gauche);
    trait_horizontal(m, cx - dv, w, droite);
    trait_vertical(m, 0, cy + dh, haut);
    trait_vertical(m, cy - dh, h, bas);
}

struct Quadrants {
    bool hg, hd, bg, bd;
};

void dessiner_bloc(MasqueCellule& m, char32_t point) {
    const auto w = static_cast<std::int32_t>(m.largeur);
    const auto h = static_cast<std::int32_t>(m.hauteur);
    const std::int32_t cx = w / 2;
    const std::int32_t cy = h / 2;
    const auto n = static_cast<std::int32_t>(point - 0x2580);
    if (n == 0) return remplir(m, 0, 0, w, cy);
    if (n <= 8) return remplir(m, 0, h - (n * h + 4) / 8, w, h);
    if (n <= 15) return remplir(m, 0, 0, ((16 - n) * w + 4) / 8, h);
    switch (n) {
        case 0x10:
            return remplir(m, cx, 0, w, h);
        case 0x11:
            return remplir(m, 0, 0, w, h, 64);
        case 0x12:
            return remplir(m, 0, 0, w, h, 128);
        case 0x13:
            return remplir(m, 0, 0, w, h, 192);
        case 0x14:
            return remplir(m, 0, 0, w, (h + 4) / 8);
        case 0x15:
            return remplir(m, w - (w + 4) / 8, 0, w, h);
        default:
            break;
    }
    // U+2596 to U+259F: upper left, upper right, lower left, lower right
    static constexpr Quadrants quadrants[10] = {
        {false, false, true, false}, {false, false, false, true}, {true, false, false, false},
        {true, false, true, true},   {true, false, false, true},  {true, true, true, false},
        {true, true, false, true},   {false, true, false, false}, {false, true, true, false},
        {false, true, true, true},
    };
    const Quadrants q = quadrants[n - 0x16];
    if (q.hg) remplir(m, 0, 0, cx, cy);
    if (q.hd) remplir(m, cx, 0, w, cy);
    if (q.bg) remplir(m, 0, cy, cx, h);
    if (q.bd) remplir(m, cx, cy, w, h);
}

}  // namespace

const std::array<std::uint8_t, 128> TABLE_BRAS = construire_table();

std::int32_t largeur_fine(const polices::Metriques& m) {
    const auto douzieme = static_cast<std::int32_t>(std::lround(m.taille / 12.0f));
    return std::max({1, m.epaisseur, douzieme});
}

void remplir(MasqueCellule& m, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
             std::uint8_t valeur) {
    const auto w = static_cast<std::int32_t>(m.largeur);
    const auto h = static_cast<std::int32_t>(m.hauteur);
    x0 = std::clamp(x0, 0, w);
    x1 = std::clamp(x1, 0, w);
    y0 = std::clamp(y0, 0, h);
    y1 = std::clamp(y1, 0, h);
    for (std::int32_t y = y0; y < y1; ++y) {
        auto ligne = m.octets.begin() + static_cast<std::ptrdiff_t>(y) * w;
        std::fill(ligne + x0, ligne + std::max(x0, x1), valeur);
    }
}

void trait_horizontal(MasqueCellule& m, std::int32_t x0, std::int32_t x1, Poids poids) {
    const auto cy = static_cast<std::int32_t>(m.hauteur / 2);
    bandes(cy, poids, m.fin, [&](std::int32_t y0, std::int32_t y1) { remplir(m, x0, y0, x1, y1); });
}

void trait_vertical(MasqueCellule& m, std::int32_t y0, std::int32_t y1, Poids poids) {
    const auto cx = static_cast<std::int32_t>(m.largeur / 2);
    bandes(cx, poids, m.fin, [&](std::int32_t x0, std::int32_t x1) { remplir(m, x0, y0, x1, y1); });
}

std::optional<MasqueCellule> dessiner(char32_t point, const polices::Metriques& metriques) {
    const bool ligne = point >= 0x2500 && point <= 0x257F && TABLE_BRAS[point - 0x2500] != 0;
    const bool bloc = point >= 0x2580 && point <= 0x259F;
    if (!ligne && !bloc) return std::nullopt;
    MasqueCellule m;
    m.largeur = metriques.largeur;
    m.hauteur = metriques.hauteur;
    m.fin = largeur_fine(metriques);
    m.octets.assign(std::size_t{m.largeur} * m.hauteur, 0);
    if (ligne) {
        dessiner_lignes(m, TABLE_BRAS[point - 0x2500]);
    } else {
        dessiner_bloc(m, point);
    }
    return m;
}

}  // namespace orvel_rendu::boites
