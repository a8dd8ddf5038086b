/*
 * Scales a face's design-unit measures into whole-pixel cell metrics, and tells whether a cell's
 * text is to be treated as an emoji cluster. Measures are computed in floating point and converted
 * with saturation, because casting an out-of-range double to an integer is undefined. The cell
 * height comes before the baseline, and the baseline before the line positions, as each builds on
 * the last.
 */
#include <cmath>
#include <limits>
#include <string_view>

#include "orvel_rendu/polices.hpp"
#include "socle/utf8.hpp"

namespace orvel_rendu::polices {

namespace {

// Saturating conversions; a value that is not a number gives 0.
std::uint32_t vers_u32(double v) {
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(v);
}

std::int32_t vers_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(v);
}

}  // namespace

Metriques calculer_metriques(const MesuresFace& f, float taille) {
    // With 1000 units per em at size 16, s is 0.016. An advance of 600 gives 9.6, so width 10;
    // ascent 800, descent 200 and gap 200 give 19.2, so height 20; the baseline is 12.8 + (20 -
    // 16) / 2 = 14.8, so 15.
    const double s = static_cast<double>(taille) / (f.unites_par_em == 0 ? 1 : f.unites_par_em);
    Metriques m;
    m.largeur = std::max<std::uint32_t>(1, vers_u32(std::round(f.avance_m * s)));
    m.hauteur = std::max<std::uint32_t>(
        1, vers_u32(std::ceil((f.ascendante + f.descendante + f.interligne) * s)));
    // The spare height is split evenly above and below the glyphs.
    m.ligne_de_base = vers_i32(
        std::round(f.ascendante * s + (m.hauteur - (f.ascendante + f.descendante) * s) / 2));
    m.epaisseur = std::max(1, vers_i32(std::round(f.epaisseur_trait * s)));
    // Capped so that the whole stroke stays above the cell's bottom edge; a negative offset puts
    // it below the baseline.
    m.soulignement = std::min(vers_i32(static_cast<double>(m.hauteur) - m.epaisseur),
                              vers_i32(std::round(m.ligne_de_base - f.soulignement * s)));
    m.biffure =
        vers_i32(std::round(m.ligne_de_base - std::max(f.biffure * s, f.hauteur_x * s / 2)));
    m.taille = taille;
    return m;
}

bool est_grappe_emoji(std::span<const std::uint8_t> texte, std::uint8_t colonnes) {
    const std::string_view t(reinterpret_cast<const char*>(texte.data()), texte.size());
    if (t.empty()) return false;
    const char32_t premier = socle::decoder_utf8(t, 0).point;
    if (premier >= 0x1F1E6 && premier <= 0x1F1FF) return true;
    if (colonnes == 2 && premier >= 0x1F000) return true;
    // U+2764 alone gives false, but U+2764 U+FE0F gives true on the second step.
    for (std::size_t i = 0; i < t.size();) {
        const socle::PasUtf8 pas = socle::decoder_utf8(t, i);
        if (pas.point == 0xFE0F || pas.point == 0x200D) return true;
        i += pas.longueur;
    }
    return false;
}

}  // namespace orvel_rendu::polices
