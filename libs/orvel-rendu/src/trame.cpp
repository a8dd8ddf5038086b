/*
 * Turns the state of terminals into the ordered list of quads for one frame. For each plan,
 * construire_quads first copies the changed rows and the cursor while the terminal is locked, then
 * rebuilds the quads of those rows alone and joins them with the rows kept in the Plan from
 * earlier frames. Order in the list is depth: lower rectangles, then each terminal's backgrounds,
 * glyphs and cursor, then upper rectangles. The Plan also remembers what it was drawn with, which
 * decides on the next call whether its rows can be reused. cellule_sous goes the other way, from a
 * pixel to a cell.
 */
#include "orvel_rendu/trame.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace orvel_rendu {

namespace drapeau = orvel_vt::grille::drapeau;
using orvel_vt::couleur::Rgb;
using orvel_vt::grille::Cellule;
using orvel_vt::grille::Couleur;

namespace {

// The palette is also indexed past the 256 entries a cell can name: these three slots hold the
// default text, default background and cursor colours.
constexpr std::size_t indice_avant = 256;
constexpr std::size_t indice_fond = 257;
constexpr std::size_t indice_curseur = 258;

// Genre 1 reads `a` as a palette index, genre 2 takes the three bytes as a direct colour, and
// anything else falls back to slot `defaut`, so the same unset colour gives entry 256 for text and
// 257 for a background.
Rgb resoudre(const Couleur& c, const orvel_vt::couleur::Palette& p, std::size_t defaut) {
    switch (c.genre) {
        case 1:
            return p[c.a];
        case 2:
            return Rgb{c.a, c.b, c.c};
        default:
            return p[defaut];
    }
}

Quad uni(float x, float y, float l, float h, Rgb c, std::uint8_t alpha = 255) {
    return Quad{{x, y}, {l, h}, {0, 0}, {c.r, c.g, c.b, alpha}, mode_uni};
}

// Rounds the scale to whole pixels but never below one, so the cursor cannot vanish: 1.5 gives 2,
// while 0.4 rounds to 0 and is raised to 1.
std::uint32_t epaisseur_curseur(double echelle) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(echelle)));
}

// Holds its own copy of the cell and cluster under the cursor, so that a block cursor can redraw
// the character after the lock is released.
struct Curseur {
    bool montre = false;
    std::size_t ligne = 0, colonne = 0;
    std::uint8_t forme = 0;
    Cellule cellule;
    std::optional<std::string> grappe;
};

// The text a cell draws: its cluster, else its character when it shows one.
std::optional<std::pair<char32_t, std::optional<std::span<const std::uint8_t>>>> contenu(
    const Cellule& c, const std::string* grappe) {
    // The returned span points into `grappe` without copying it, so that string must outlive the
    // result. A flagged cell whose cluster was not found falls through to its plain character.
    if ((c.drapeaux & drapeau::grappe) && grappe)
        return std::pair{c.caractere, std::optional(std::span<const std::uint8_t>(
                                          reinterpret_cast<const std::uint8_t*>(grappe->data()),
                                          grappe->size()))};
    if (c.caractere == 0 || c.caractere == U' ') return std::nullopt;
    return std::pair{c.caractere, std::optional<std::span<const std::uint8_t>>{}};
}

// Only bold and italic select another glyph; the other attributes are rendered as colours or bars
// by teintes and ajouter_traits.
std::uint8_t style_de(const Cellule& c) {
    std::uint8_t s = 0;
    if (c.drapeaux & drapeau::gras) s |= atlas::style_gras;
    if (c.drapeaux & drapeau::italique) s |= atlas::style_italique;
    return s;
}

// `gauche` and `haut` shift the image from the cell's top-left corner: a cell at x = 16 with
// `gauche` 1 puts the quad at 17. An empty glyph adds nothing.
void quad_glyphe(std::vector<Quad>& sortie, const atlas::Glyphe& g, float x, float y, Rgb c) {
    if (g.genre == atlas::GenreGlyphe::Rien) return;
    sortie.push_back(Quad{{x + static_cast<float>(g.gauche), y + static_cast<float>(g.haut)},
                          {static_cast<float>(g.largeur), static_cast<float>(g.hauteur)},
                          {static_cast<float>(g.x), static_cast<float>(g.y)},
                          {c.r, c.g, c.b, 255},
                          g.genre == atlas::GenreGlyphe::Masque ? mode_masque : mode_couleur});
}

using Etendue = std::optional<std::pair<std::uint16_t, std::uint16_t>>;

// The columns of `ligne` the selection covers: a block keeps the same columns on every line, a
// stream runs from its first column on its first line to its last on its last line.
Etendue etendue_choisie(const std::optional<ZoneSelection>& zone, std::uint16_t ligne,
                        std::uint16_t C) {
    if (!zone || ligne < zone->premiere_ligne || ligne > zone->derniere_ligne) return std::nullopt;
    // The two corners of a block may come in either column order: 7 and 3 give columns 3 to 7,
    // both included.
    if (zone->rectangulaire)
        return std::pair{std::min(zone->premiere_colonne, zone->derniere_colonne),
                         std::max(zone->premiere_colonne, zone->derniere_colonne)};
    return std::pair{ligne == zone->premiere_ligne ? zone->premiere_colonne : std::uint16_t{0},
                     ligne == zone->derniere_ligne ? zone->derniere_colonne
                                                   : static_cast<std::uint16_t>(C ? C - 1 : 0)};
}

// A cell's text and background colours: inverse video and the selection each swap them (both
// together cancel out), and faint text is mixed 35/65 towards its background.
std::pair<Rgb, Rgb> teintes(const Cellule& c, const orvel_vt::couleur::Palette& palette,
                            bool choisie) {
    Rgb av = resoudre(c.avant, palette, indice_avant);
    Rgb fo = resoudre(c.fond, palette, indice_fond);
    // The comparison acts as an exclusive or: colours swap when exactly one of inverse and
    // selected holds.
    if (((c.drapeaux & drapeau::inverse) != 0) != choisie) std::swap(av, fo);
    // Mixing comes after the swap, so that faint text fades towards the background actually shown.
    if (c.drapeaux & drapeau::pale) {
        auto melange = [](std::uint8_t f, std::uint8_t a) {
            // Adding 50 rounds to the nearest value: text 255 on background 0 gives (65 * 255 +
            // 50) / 100 = 166.
            return static_cast<std::uint8_t>((35 * f + 65 * a + 50) / 100);
        };
        av = Rgb{melange(fo.r, av.r), melange(fo.g, av.g), melange(fo.b, av.b)};
    }
    return {av, fo};
}

// Adds a background run, widening the previous one when it has the same colour and ends here.
void etendre_fond(std::vector<Quad>& fonds, float x, float y0, float w, float ch, Rgb fo) {
    if (!fonds.empty()) {
        Quad& d = fonds.back();
        // Only x is compared, not y, so `fonds` must hold a single row. With 8-pixel cells, two
        // red neighbours at 0 and 8 become one quad 16 wide; a default-coloured cell between them
        // leaves a gap and starts a new run.
        if (d.couleur[0] == fo.r && d.couleur[1] == fo.g && d.couleur[2] == fo.b &&
            d.pos[0] + d.taille[0] == x) {
            d.taille[0] += w;
            return;
        }
    }
    fonds.push_back(uni(x, y0, w, ch, fo));
}

// The cluster a cell at column `k` draws, when it has one.
const std::string* grappe_de(const Cellule& c, const LigneVue& v, std::size_t k) {
    // The result points into `v` and is valid only as long as that row copy. If a column were
    // listed twice, the last entry would win.
    if (!(c.drapeaux & drapeau::grappe)) return nullptr;
    const std::string* trouvee = nullptr;
    for (const auto& [col, texte] : v.grappes)
        if (col == k) trouvee = &texte;
    return trouvee;
}

// Underlines (single and curly drawn alike, double as two bars) and the strike-through.
void ajouter_traits(std::vector<Quad>& sortie, const Cellule& c, const polices::Metriques& m,
                    float x, float y0, float w, Rgb av) {
    const float ch = static_cast<float>(m.hauteur);
    const float t = static_cast<float>(std::max(1, m.epaisseur));
    const float u = static_cast<float>(m.soulignement);
    if (c.drapeaux & (drapeau::souligne | drapeau::souligne_ondule))
        sortie.push_back(uni(x, y0 + u, w, t, av));
    if (c.drapeaux & drapeau::souligne_double) {
        // Keeps the lower bar inside the cell; the upper one sits two thicknesses above, leaving a
        // gap of one. For height 16, thickness 1 and underline at 15, u2 is min(17, 15) = 15 and
        // the bars are at 13 and 15.
        const float u2 = std::min(u + 2 * t, ch - t);
        sortie.push_back(uni(x, y0 + u2 - 2 * t, w, t, av));
        sortie.push_back(uni(x, y0 + u2, w, t, av));
    }
    if (c.drapeaux & drapeau::barre)
        sortie.push_back(uni(x, y0 + static_cast<float>(m.biffure), w, t, av));
}

// Rebuilds the cached quads of one row from its copy, in final pixel positions that include the
// plan's origin. It reads plan.palette, which lignes_a_refaire must already have refreshed.
void construire_ligne(LignePlan& lp, const LigneVue& v, const Plan& plan, std::uint16_t C,
                      const std::optional<ZoneSelection>& zone, atlas::Glyphes& glyphes) {
    lp.fonds.clear();
    lp.glyphes.clear();
    lp.a_du_texte = false;
    const auto& m = glyphes.metriques();
    const float cw = static_cast<float>(m.largeur), ch = static_cast<float>(m.hauteur);
    const float y0 = static_cast<float>(v.ligne) * ch + static_cast<float>(plan.y);
    const Etendue span = etendue_choisie(zone, v.ligne, C);
    const Rgb fond_defaut = plan.palette[indice_fond];
    // The copied row may be shorter or longer than the terminal is wide; only cells present in
    // both are drawn.
    const std::size_t n = std::min<std::size_t>(v.cellules.size(), C);
    for (std::size_t k = 0; k < n; ++k) {
        const Cellule& c = v.cellules[k];
        // The wide cell before it already covers this column with its doubled width.
        if (c.drapeaux & drapeau::suite) continue;
        const bool large = (c.drapeaux & drapeau::large) != 0;
        const float w = large ? 2 * cw : cw;
        const float x = static_cast<float>(k) * cw + static_cast<float>(plan.x);
        // For a wide cell, the leading column alone decides whether it counts as selected.
        const bool choisie = span && k >= span->first && k <= span->second;
        const auto [av, fo] = teintes(c, plan.palette, choisie);
        // A default background gets no quad; the first terminal's is reported to the caller in
        // fond_defaut. The test uses the final colour, so an inverted or selected default cell
        // does get one.
        if (!(fo == fond_defaut)) etendre_fond(lp.fonds, x, y0, w, ch, fo);
        // Hidden text keeps its background but loses its glyph and its lines.
        if (c.drapeaux & drapeau::cache) continue;
        if (auto quoi = contenu(c, grappe_de(c, v, k))) {
            const auto g = atlas::placer(glyphes, quoi->first, quoi->second, style_de(c),
                                         large ? std::uint8_t{2} : std::uint8_t{1});
            // A character for which no glyph could be placed does not count as text.
            if (g.genre != atlas::GenreGlyphe::Rien) {
                quad_glyphe(lp.glyphes, g, x, y0, av);
                lp.a_du_texte = true;
            }
        }
        // Outside the test on content, so that underlined or struck spaces still show their bars.
        ajouter_traits(lp.glyphes, c, m, x, y0, w, av);
    }
}

void dessiner_curseur(std::vector<Quad>& q, const Curseur& cur, const Plan& plan, bool focus,
                      atlas::Glyphes& glyphes, double echelle) {
    const auto& m = glyphes.metriques();
    const float cw = static_cast<float>(m.largeur), ch = static_cast<float>(m.hauteur);
    const float x = static_cast<float>(cur.colonne) * cw + static_cast<float>(plan.x);
    const float y = static_cast<float>(cur.ligne) * ch + static_cast<float>(plan.y);
    const bool large = (cur.cellule.drapeaux & drapeau::large) != 0;
    const float w = large ? 2 * cw : cw;
    const Rgb c = plan.palette[indice_curseur];
    const float t = static_cast<float>(epaisseur_curseur(echelle));
    // Without focus the shape is ignored and four thin bars outline the cell, leaving its
    // character visible.
    if (!focus) {
        q.push_back(uni(x, y, w, t, c));
        q.push_back(uni(x, y + ch - t, w, t, c));
        q.push_back(uni(x, y, t, ch, c));
        q.push_back(uni(x + w - t, y, t, ch, c));
        return;
    }
    switch (cur.forme) {
        case 1:
            q.push_back(uni(x, y + ch - 2 * t, w, 2 * t, c));
            return;
        case 2:
            // Capped at the cell width, so that a high scale on a narrow font does not spill into
            // the next column.
            q.push_back(uni(x, y, std::min(2 * t, cw), ch, c));
            return;
        default:
            break;
    }
    // Any other shape is a block, which hides the cell's character; the code below draws it again
    // on top.
    q.push_back(uni(x, y, w, ch, c));
    if (cur.cellule.drapeaux & drapeau::cache) return;
    const std::string* g = cur.grappe ? &*cur.grappe : nullptr;
    if (auto quoi = contenu(cur.cellule, g)) {
        // The character takes the cell's displayed background colour, which for inverse video is
        // its text colour: white on black becomes black on the cursor's colour.
        const Rgb teinte = (cur.cellule.drapeaux & drapeau::inverse)
                               ? resoudre(cur.cellule.avant, plan.palette, indice_avant)
                               : resoudre(cur.cellule.fond, plan.palette, indice_fond);
        const auto gl = atlas::placer(glyphes, quoi->first, quoi->second, style_de(cur.cellule),
                                      large ? std::uint8_t{2} : std::uint8_t{1});
        quad_glyphe(q, gl, x, y, teinte);
    }
}

}  // namespace

// Finds the cell under a pixel; positions outside the grid are brought back to the nearest edge
// cell.
CelluleSous cellule_sous(std::uint32_t plan_x, std::uint32_t plan_y, std::uint16_t lignes,
                         std::uint16_t colonnes, std::uint32_t largeur_cellule,
                         std::uint32_t hauteur_cellule, double x, double y) {
    auto axe = [](double p, std::uint32_t origine, std::uint32_t cote, std::uint16_t n) {
        // Besides the division by zero, this avoids an upper bound of -1, which std::clamp does
        // not accept below a lower bound of 0.
        if (cote == 0 || n == 0) return std::uint16_t{0};
        // With origin 10 and 8-pixel cells, 25 gives floor(1.875) = 1, and 5 gives floor(-0.625) =
        // -1, clamped to 0. The subtraction is done in double, so a pixel before the origin goes
        // negative instead of wrapping.
        const double v = std::floor((p - origine) / cote);
        return static_cast<std::uint16_t>(std::clamp(v, 0.0, static_cast<double>(n - 1)));
    };
    return CelluleSous{axe(y, plan_y, hauteur_cellule, lignes),
                       axe(x, plan_x, largeur_cellule, colonnes)};
}

namespace {

// The plain rectangles drawn under the terminals (`dessus` false) or over them (true).
void ajouter_rectangles(std::vector<Quad>& quads, const std::vector<RectangleTrame>& rectangles,
                        bool dessus) {
    for (const auto& r : rectangles)
        if (r.dessus == dessus)
            quads.push_back(Quad{{r.x, r.y},
                                 {r.largeur, r.hauteur},
                                 {0, 0},
                                 {r.couleur[0], r.couleur[1], r.couleur[2], r.couleur[3]},
                                 mode_uni});
}

// What the drawing needs of a terminal, copied while its lock is held so that the shell's
// reader waits only for the copy, never for the drawing.
struct Releve {
    std::uint16_t R = 0, C = 0;
    std::vector<LigneVue> copies;  // the lines to draw again
    Curseur cur;
};

// The lines to draw again: those the terminal marked, or every line when anything the plan was
// drawn with (the frame, the scrolled view, the selection, the size, the palette) changed.
std::vector<std::uint16_t> lignes_a_refaire(EntreePlan& e, std::uint64_t generation,
                                            std::uint16_t R, std::uint16_t C) {
    // Call this with the lock held and before construire_quads stores the new generation,
    // selection and size in the plan: the test below compares against the values of the previous
    // drawing.
    Plan& plan = *e.plan;
    auto& et = e.terminal->etat;
    auto sales = e.terminal->prendre_lignes_sales();
    const bool valide = plan.generation_rendu == generation && plan.vue == et.decalage_vue &&
                        plan.zone == e.zone && plan.lignes.size() == R && plan.colonnes == C &&
                        plan.palette == et.palette;
    if (!valide) {
        // The full list replaces the marks rather than adding to them, so no row is built twice:
        // with R = 3 and only row 1 marked, a palette change gives 0, 1, 2.
        sales.clear();
        for (std::uint16_t r = 0; r < R; ++r) sales.push_back(r);
        plan.palette = et.palette;
    }
    plan.vue = et.decalage_vue;
    return sales;
}

// Row `r` as shown: from the scrollback while the view is scrolled above it, else the screen.
LigneVue copier_ligne(const orvel_vt::etat::Etat& et, std::uint16_t r) {
    LigneVue v;
    v.ligne = r;
    if (r < et.decalage_vue && r < et.vue.size())
        v.cellules = et.vue[r];
    else if (r >= et.decalage_vue)
        v.cellules = et.ligne(r - et.decalage_vue).cellules;
    // Clusters are copied into strings because the row is drawn after the lock is released, when
    // the terminal's own storage may change.
    for (std::size_t k = 0; k < v.cellules.size(); ++k)
        if (v.cellules[k].drapeaux & drapeau::grappe)
            if (auto g = et.grapheme(r, k))
                v.grappes.emplace_back(static_cast<std::uint16_t>(k), std::string(*g));
    return v;
}

// The cursor is shown only on the live screen, never over scrolled-back lines.
Curseur copier_curseur(const orvel_vt::etat::Etat& et, std::uint16_t R) {
    Curseur cur;
    const auto& c = et.curseur();
    cur.montre = et.modes.curseur_visible && et.decalage_vue == 0;
    cur.ligne = c.ligne;
    cur.colonne = c.colonne;
    cur.forme = et.modes.forme_curseur;
    // The cursor may stand outside the rows or past the end of its line; its cell then stays
    // blank, and a block is drawn without a character.
    if (cur.ligne < R) {
        const auto& l = et.ligne(cur.ligne).cellules;
        if (cur.colonne < l.size()) cur.cellule = l[cur.colonne];
        if (cur.cellule.drapeaux & drapeau::grappe)
            if (auto g = et.grapheme(static_cast<std::uint16_t>(cur.ligne),
                                     static_cast<std::uint16_t>(cur.colonne)))
                cur.grappe = std::string(*g);
    }
    return cur;
}

void relever(EntreePlan& e, std::uint64_t generation, Releve& rel) {
    // Calls `verrou` with true now and with false on leaving the scope, even if a copy throws. It
    // keeps a reference, so the function must outlive it and must not be empty.
    struct Garde {
        const std::function<void(bool)>& v;
        explicit Garde(const std::function<void(bool)>& f) : v(f) { v(true); }
        ~Garde() { v(false); }
    } garde(e.verrou);
    const auto& et = e.terminal->etat;
    rel.R = static_cast<std::uint16_t>(et.lignes);
    rel.C = static_cast<std::uint16_t>(et.colonnes);
    rel.copies.clear();
    // Marks beyond the current height are dropped; construire_quads uses the row number as an
    // index into plan.lignes, which has exactly R entries.
    for (const std::uint16_t r : lignes_a_refaire(e, generation, rel.R, rel.C))
        if (r < rel.R) rel.copies.push_back(copier_ligne(et, r));
    rel.cur = copier_curseur(et, rel.R);
}

}  // namespace

BilanQuads construire_quads(std::vector<Quad>& quads, std::vector<EntreePlan>& plans,
                            const std::vector<RectangleTrame>& rectangles, atlas::Glyphes& glyphes,
                            std::uint64_t generation, double echelle) {
    BilanQuads bilan;
    quads.clear();
    ajouter_rectangles(quads, rectangles, false);
    // Shared by all the plans so that the vector of copies keeps its capacity; relever refills
    // every field.
    Releve rel;
    bool premier = true;
    for (auto& e : plans) {
        Plan& plan = *e.plan;
        relever(e, generation, rel);
        // Stored only after relever, which needs the old values to detect a change. The resize
        // must also come before the rows are built, since each is written in place.
        plan.generation_rendu = generation;
        plan.zone = e.zone;
        plan.focus = e.focus;
        plan.colonnes = rel.C;
        plan.lignes.resize(rel.R);
        for (const auto& v : rel.copies)
            construire_ligne(plan.lignes[v.ligne], v, plan, rel.C, e.zone, glyphes);
        bilan.lignes_refaites += rel.copies.size();
        // every background first, so that no glyph of one row is covered by the next row's
        for (const auto& l : plan.lignes) quads.insert(quads.end(), l.fonds.begin(), l.fonds.end());
        for (const auto& l : plan.lignes)
            quads.insert(quads.end(), l.glyphes.begin(), l.glyphes.end());
        // Only the first plan fills these two fields, and its kept rows count as well as the
        // rebuilt ones. With no plan they keep their initial values.
        if (premier) {
            bilan.contenu_shell = std::any_of(plan.lignes.begin(), plan.lignes.end(),
                                              [](const LignePlan& l) { return l.a_du_texte; });
            bilan.fond_defaut = plan.palette[indice_fond];
            premier = false;
        }
        // The cursor goes straight into the frame's list and is not kept in the plan, so moving it
        // does not by itself require its old row to be rebuilt. It follows the glyphs because a
        // block must cover the one beneath.
        if (rel.cur.montre && rel.cur.colonne < rel.C && rel.cur.ligne < rel.R)
            dessiner_curseur(quads, rel.cur, plan, e.focus, glyphes, echelle);
    }
    ajouter_rectangles(quads, rectangles, true);
    return bilan;
}

}  // namespace orvel_rendu
