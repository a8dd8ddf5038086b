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

constexpr std::size_t indice_avant = 256;
constexpr std::size_t indice_fond = 257;
constexpr std::size_t indice_curseur = 258;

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

std::uint32_t epaisseur_curseur(double echelle) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(echelle)));
}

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
    if ((c.drapeaux & drapeau::grappe) && grappe)
        return std::pair{c.caractere, std::optional(std::span<const std::uint8_t>(
                                          reinterpret_cast<const std::uint8_t*>(grappe->data()),
                                          grappe->size()))};
    if (c.caractere == 0 || c.caractere == U' ') return std::nullopt;
    return std::pair{c.caractere, std::optional<std::span<const std::uint8_t>>{}};
}

std::uint8_t style_de(const Cellule& c) {
    std::uint8_t s = 0;
    if (c.drapeaux & drapeau::gras) s |= atlas::style_gras;
    if (c.drapeaux & drapeau::italique) s |= atlas::style_italique;
    return s;
}

void quad_glyphe(std::vector<Quad>& sortie, const atlas::Glyphe& g, float x, float y, Rgb c) {
    if (g.genre == atlas::GenreGlyphe::Rien) return;
    sortie.push_back(Quad{{x + static_cast<float>(g.gauche), y + static_cast<float>(g.haut)},
                          {static_cast<float>(g.largeur), static_cast<float>(g.hauteur)},
                          {static_cast<float>(g.x), static_cast<float>(g.y)},
                          {c.r, c.g, c.b, 255},
                          g.genre == atlas::GenreGlyphe::Masque ? mode_masque : mode_couleur});
}

void construire_ligne(LignePlan& lp, const LigneVue& v, const Plan& plan, std::uint16_t C,
                      const std::optional<ZoneSelection>& zone, atlas::Glyphes& glyphes) {
    lp.fonds.clear();
    lp.glyphes.clear();
    lp.a_du_texte = false;
    const auto& m = glyphes.metriques();
    const float cw = static_cast<float>(m.largeur), ch = static_cast<float>(m.hauteur);
    const float y0 = static_cast<float>(v.ligne) * ch + static_cast<float>(plan.y);
    std::optional<std::pair<std::uint16_t, std::uint16_t>> span;
    if (zone && v.ligne >= zone->premiere_ligne && v.ligne <= zone->derniere_ligne) {
        if (zone->rectangulaire)
            span = std::pair{std::min(zone->premiere_colonne, zone->derniere_colonne),
                             std::max(zone->premiere_colonne, zone->derniere_colonne)};
        else
            span = std::pair{
                v.ligne == zone->premiere_ligne ? zone->premiere_colonne : std::uint16_t{0},
                v.ligne == zone->derniere_ligne ? zone->derniere_colonne
                                                : static_cast<std::uint16_t>(C ? C - 1 : 0)};
    }
    const Rgb fond_defaut = plan.palette[indice_fond];
    const float t = static_cast<float>(std::max(1, m.epaisseur));
    const std::size_t n = std::min<std::size_t>(v.cellules.size(), C);
    for (std::size_t k = 0; k < n; ++k) {
        const Cellule& c = v.cellules[k];
        if (c.drapeaux & drapeau::suite) continue;
        const bool large = (c.drapeaux & drapeau::large) != 0;
        const float w = large ? 2 * cw : cw;
        const float x = static_cast<float>(k) * cw + static_cast<float>(plan.x);
        Rgb av = resoudre(c.avant, plan.palette, indice_avant);
        Rgb fo = resoudre(c.fond, plan.palette, indice_fond);
        const bool choisie = span && k >= span->first && k <= span->second;
        if (((c.drapeaux & drapeau::inverse) != 0) != choisie) std::swap(av, fo);
        if (c.drapeaux & drapeau::pale) {
            auto melange = [](std::uint8_t f, std::uint8_t a) {
                return static_cast<std::uint8_t>((35 * f + 65 * a + 50) / 100);
            };
            av = Rgb{melange(fo.r, av.r), melange(fo.g, av.g), melange(fo.b, av.b)};
        }
        if (!(fo == fond_defaut)) {
            auto& f = lp.fonds;
            if (!f.empty() && f.back().couleur[0] == fo.r && f.back().couleur[1] == fo.g &&
                f.back().couleur[2] == fo.b && f.back().pos[0] + f.back().taille[0] == x)
                f.back().taille[0] += w;
            else
                f.push_back(uni(x, y0, w, ch, fo));
        }
        if (c.drapeaux & drapeau::cache) continue;
        const std::string* grappe = nullptr;
        if (c.drapeaux & drapeau::grappe)
            for (const auto& [col, texte] : v.grappes)
                if (col == k) grappe = &texte;
        if (auto quoi = contenu(c, grappe)) {
            const auto g = atlas::placer(glyphes, quoi->first, quoi->second, style_de(c),
                                         large ? std::uint8_t{2} : std::uint8_t{1});
            if (g.genre != atlas::GenreGlyphe::Rien) {
                quad_glyphe(lp.glyphes, g, x, y0, av);
                lp.a_du_texte = true;
            }
        }
        const float u = static_cast<float>(m.soulignement);
        if (c.drapeaux & (drapeau::souligne | drapeau::souligne_ondule))
            lp.glyphes.push_back(uni(x, y0 + u, w, t, av));
        if (c.drapeaux & drapeau::souligne_double) {
            const float u2 = std::min(u + 2 * t, ch - t);
            lp.glyphes.push_back(uni(x, y0 + u2 - 2 * t, w, t, av));
            lp.glyphes.push_back(uni(x, y0 + u2, w, t, av));
        }
        if (c.drapeaux & drapeau::barre)
            lp.glyphes.push_back(uni(x, y0 + static_cast<float>(m.biffure), w, t, av));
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
            q.push_back(uni(x, y, std::min(2 * t, cw), ch, c));
            return;
        default:
            break;
    }
    q.push_back(uni(x, y, w, ch, c));
    if (cur.cellule.drapeaux & drapeau::cache) return;
    const std::string* g = cur.grappe ? &*cur.grappe : nullptr;
    if (auto quoi = contenu(cur.cellule, g)) {
        const Rgb teinte = (cur.cellule.drapeaux & drapeau::inverse)
                               ? resoudre(cur.cellule.avant, plan.palette, indice_avant)
                               : resoudre(cur.cellule.fond, plan.palette, indice_fond);
        const auto gl = atlas::placer(glyphes, quoi->first, quoi->second, style_de(cur.cellule),
                                      large ? std::uint8_t{2} : std::uint8_t{1});
        quad_glyphe(q, gl, x, y, teinte);
    }
}

}  // namespace

CelluleSous cellule_sous(std::uint32_t plan_x, std::uint32_t plan_y, std::uint16_t lignes,
                         std::uint16_t colonnes, std::uint32_t largeur_cellule,
                         std::uint32_t hauteur_cellule, double x, double y) {
    auto axe = [](double p, std::uint32_t origine, std::uint32_t cote, std::uint16_t n) {
        if (cote == 0 || n == 0) return std::uint16_t{0};
        const double v = std::floor((p - origine) / cote);
        return static_cast<std::uint16_t>(std::clamp(v, 0.0, static_cast<double>(n - 1)));
    };
    return CelluleSous{axe(y, plan_y, hauteur_cellule, lignes),
                       axe(x, plan_x, largeur_cellule, colonnes)};
}

BilanQuads construire_quads(std::vector<Quad>& quads, std::vector<EntreePlan>& plans,
                            const std::vector<RectangleTrame>& rectangles, atlas::Glyphes& glyphes,
                            std::uint64_t generation, double echelle) {
    BilanQuads bilan;
    quads.clear();
    for (const auto& r : rectangles)
        if (!r.dessus)
            quads.push_back(Quad{{r.x, r.y},
                                 {r.largeur, r.hauteur},
                                 {0, 0},
                                 {r.couleur[0], r.couleur[1], r.couleur[2], r.couleur[3]},
                                 mode_uni});
    std::vector<LigneVue> copies;
    bool premier = true;
    for (auto& e : plans) {
        Plan& plan = *e.plan;
        Curseur cur;
        std::uint16_t R = 0, C = 0;
        copies.clear();
        {
            struct Garde {
                const std::function<void(bool)>& v;
                explicit Garde(const std::function<void(bool)>& f) : v(f) { v(true); }
                ~Garde() { v(false); }
            } garde(e.verrou);
            auto& et = e.terminal->etat;
            R = static_cast<std::uint16_t>(et.lignes);
            C = static_cast<std::uint16_t>(et.colonnes);
            auto sales = e.terminal->prendre_lignes_sales();
            const bool valide = plan.generation_rendu == generation &&
                                plan.vue == et.decalage_vue && plan.zone == e.zone &&
                                plan.lignes.size() == R && plan.colonnes == C &&
                                plan.palette == et.palette;
            if (!valide) {
                sales.clear();
                for (std::uint16_t r = 0; r < R; ++r) sales.push_back(r);
                plan.palette = et.palette;
            }
            plan.vue = et.decalage_vue;
            for (const std::uint16_t r : sales) {
                if (r >= R) continue;
                LigneVue v;
                v.ligne = r;
                if (r < et.decalage_vue && r < et.vue.size()) {
                    v.cellules = et.vue[r];
                } else if (r >= et.decalage_vue) {
                    v.cellules = et.ligne(r - et.decalage_vue).cellules;
                }
                for (std::size_t k = 0; k < v.cellules.size(); ++k)
                    if (v.cellules[k].drapeaux & drapeau::grappe)
                        if (auto g = et.grapheme(r, k))
                            v.grappes.emplace_back(static_cast<std::uint16_t>(k), std::string(*g));
                copies.push_back(std::move(v));
            }
            const auto& c = et.curseur();
            cur.montre = et.modes.curseur_visible && et.decalage_vue == 0;
            cur.ligne = c.ligne;
            cur.colonne = c.colonne;
            cur.forme = et.modes.forme_curseur;
            if (cur.ligne < R) {
                const auto& l = et.ligne(cur.ligne).cellules;
                if (cur.colonne < l.size()) cur.cellule = l[cur.colonne];
                if (cur.cellule.drapeaux & drapeau::grappe)
                    if (auto g = et.grapheme(static_cast<std::uint16_t>(cur.ligne),
                                             static_cast<std::uint16_t>(cur.colonne)))
                        cur.grappe = std::string(*g);
            }
        }
        plan.generation_rendu = generation;
        plan.zone = e.zone;
        plan.focus = e.focus;
        plan.colonnes = C;
        plan.lignes.resize(R);
        for (const auto& v : copies)
            construire_ligne(plan.lignes[v.ligne], v, plan, C, e.zone, glyphes);
        bilan.lignes_refaites += copies.size();
        for (const auto& l : plan.lignes) quads.insert(quads.end(), l.fonds.begin(), l.fonds.end());
        for (const auto& l : plan.lignes)
            quads.insert(quads.end(), l.glyphes.begin(), l.glyphes.end());
        if (premier) {
            bilan.contenu_shell = std::any_of(plan.lignes.begin(), plan.lignes.end(),
                                              [](const LignePlan& l) { return l.a_du_texte; });
            bilan.fond_defaut = plan.palette[indice_fond];
            premier = false;
        }
        if (cur.montre && cur.colonne < C && cur.ligne < R)
            dessiner_curseur(quads, cur, plan, e.focus, glyphes, echelle);
    }
    for (const auto& r : rectangles)
        if (r.dessus)
            quads.push_back(Quad{{r.x, r.y},
                                 {r.largeur, r.hauteur},
                                 {0, 0},
                                 {r.couleur[0], r.couleur[1], r.couleur[2], r.couleur[3]},
                                 mode_uni});
    return bilan;
}

}  // namespace orvel_rendu
