/*
 * Turns the text of a cell into a picture packed in one of two square pixel atlases, one for
 * coverage masks, one for colour images. placer asks the caches first; on a miss the image is
 * drawn by code or asked of the fonts, given a place on a shelf, copied in and remembered. With no
 * room left it sets atlas_plein and returns an empty glyph; agrandir_si_plein then replaces both
 * atlases, after which texts must be placed again. Caches and shelves are emptied together,
 * because a cached glyph is only a position in an atlas.
 */
#include "orvel_rendu/atlas.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include "orvel_rendu/boites.hpp"
#include "socle/utf8.hpp"

namespace orvel_rendu::atlas {

Atlas Atlas::creer(std::uint32_t cote, bool couleur) {
    Atlas a;
    a.cote = cote;
    a.octets_par_pixel = couleur ? 4 : 1;
    a.pixels.assign(std::size_t{cote} * cote * a.octets_par_pixel, 0);
    return a;
}

// Packs images on horizontal shelves stacked from the top, each filled left to right. One extra
// pixel is kept to the right of and below every image, so a 10 x 20 mask takes 11 x 21.
std::optional<Place> Atlas::reserver(std::uint32_t l, std::uint32_t h) {
    // Widths and heights are 32-bit: keep the sums below from wrapping.
    if (l >= cote || h >= cote) return std::nullopt;
    Etagere* choisie = nullptr;
    // The upper bound keeps low images off tall shelves: for h = 20, shelves of height 21 to 33
    // qualify.
    for (Etagere& e : etageres) {
        const bool convient =
            e.hauteur >= h + 1 && e.hauteur <= h + (h + 1) / 2 + 3 && e.x_libre + l + 1 <= cote;
        // strictly smaller: among equal heights the first created stays
        if (convient && (choisie == nullptr || e.hauteur < choisie->hauteur)) choisie = &e;
    }
    if (choisie == nullptr) {
        if (hauteur_utilisee + h + 1 > cote) return std::nullopt;
        etageres.push_back({hauteur_utilisee, h + 1, 0});
        hauteur_utilisee += h + 1;
        choisie = &etageres.back();
    }
    const Place place{choisie->x_libre, choisie->y};
    choisie->x_libre += l + 1;
    return place;
}

// `place` must come from reserver for the same l and h, and `octets` must hold l x h pixels of
// this atlas's format. The rectangle is queued in a_televerser for the texture upload.
void Atlas::ecrire(Place place, std::span<const std::uint8_t> octets, std::uint32_t l,
                   std::uint32_t h) {
    const std::size_t ligne = std::size_t{l} * octets_par_pixel;
    for (std::uint32_t y = 0; y < h; ++y) {
        // In a 4-byte atlas of side 1024, row 2 of an image placed at (10, 3) starts at (5 x 1024
        // + 10) x 4 = 20520.
        const std::size_t debut = (std::size_t{place.y + y} * cote + place.x) * octets_par_pixel;
        std::copy_n(octets.begin() + static_cast<std::ptrdiff_t>(y * ligne), ligne,
                    pixels.begin() + static_cast<std::ptrdiff_t>(debut));
    }
    a_televerser.push_back({place.x, place.y, l, h});
}

// The pixels stay as they are; later images overwrite them.
void Atlas::oublier_etageres() {
    etageres.clear();
    hauteur_utilisee = 0;
}

std::size_t Glyphes::HachageGrappe::operator()(const VueGrappe& v) const {
    return std::hash<std::string_view>{}(v.octets) * 31 + v.style;
}

Glyphes::Glyphes(polices::Polices polices)
    : atlas_masques(Atlas::creer(cote_masques_initial, false)),
      atlas_couleur(Atlas::creer(cote_couleur_initial, true)),
      polices_(std::move(polices)) {}

void Glyphes::vider_atlas() {
    cache_caracteres_.clear();
    cache_grappes_.clear();
    atlas_masques.oublier_etageres();
    atlas_couleur.oublier_etageres();
    // Glyphs handed out earlier may now point at another image's pixels; the new number tells
    // their holders so.
    ++generation;
}

// The cache keys hold no size, so without the emptying, glyphs of the old size would still be
// found.
void Glyphes::changer_taille(float taille) {
    polices_.changer_taille(taille);
    vider_atlas();
}

bool Glyphes::agrandir_si_plein() {
    if (!atlas_plein) return false;
    atlas_plein = false;
    // Both are replaced whichever filled: they are emptied together anyway.
    atlas_masques = Atlas::creer(std::min(2 * atlas_masques.cote, cote_maximal), false);
    atlas_couleur = Atlas::creer(std::min(2 * atlas_couleur.cote, cote_maximal), true);
    vider_atlas();
    return true;
}

namespace {

std::uint64_t cle_caractere(char32_t point, std::uint8_t cle_style) {
    // U+0041 with style key 5 gives 0x4105; the style key fits in the low byte, so two pairs never
    // share a key.
    return std::uint64_t{point} << 8 | cle_style;
}

bool dessine_par_code(char32_t point) {
    if (point >= 0x2500 && point <= 0x257F) return boites::TABLE_BRAS[point - 0x2500] != 0;
    return point >= 0x2580 && point <= 0x259F;
}

// The image of a single code point: drawn by code, or asked of the fonts.
std::optional<polices::ImageGlyphe> image_caractere(Glyphes& g, char32_t point, std::uint8_t style,
                                                    std::uint8_t colonnes) {
    if (dessine_par_code(point)) {
        std::optional<boites::MasqueCellule> m = boites::dessiner(point, g.metriques());
        if (!m) return std::nullopt;
        // gauche, haut and couleur keep their defaults: a mask covering the cell from its top-left
        // corner.
        polices::ImageGlyphe image;
        image.octets = std::move(m->octets);
        image.largeur = m->largeur;
        image.hauteur = m->hauteur;
        return image;
    }
    std::string utf8;
    socle::ajouter_utf8(utf8, point);
    return g.polices().chercher_glyphe(
        {reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()}, style, colonnes);
}

}  // namespace

namespace {

// Puts an image into its atlas; nothing when it does not fit this atlas.
std::optional<Glyphe> ranger(Glyphes& g, const polices::ImageGlyphe& image) {
    Atlas& atlas = image.couleur ? g.atlas_couleur : g.atlas_masques;
    const std::optional<Place> place = atlas.reserver(image.largeur, image.hauteur);
    if (!place) return std::nullopt;
    atlas.ecrire(*place, image.octets, image.largeur, image.hauteur);
    Glyphe r;
    r.x = static_cast<std::uint16_t>(place->x);
    r.y = static_cast<std::uint16_t>(place->y);
    r.largeur = static_cast<std::uint16_t>(image.largeur);
    r.hauteur = static_cast<std::uint16_t>(image.hauteur);
    r.gauche = static_cast<std::int16_t>(image.gauche);
    r.haut = static_cast<std::int16_t>(image.haut);
    r.genre = image.couleur ? GenreGlyphe::Couleur : GenreGlyphe::Masque;
    return r;
}

}  // namespace

Glyphe placer(Glyphes& g, char32_t point_de_code,
              std::optional<std::span<const std::uint8_t>> grappe, std::uint8_t style,
              std::uint8_t colonnes) {
    style &= style_gras | style_italique;
    // Bit 2 separates the two-column form, since the fonts are also given the column count: style
    // 3 over 2 columns gives 7.
    const auto cle_style = static_cast<std::uint8_t>(style | (colonnes == 2 ? 4 : 0));

    std::optional<polices::ImageGlyphe> image;
    if (grappe) {
        const std::string_view octets(reinterpret_cast<const char*>(grappe->data()),
                                      grappe->size());
        const auto trouve = g.cache_grappes_.find(Glyphes::VueGrappe{octets, cle_style});
        if (trouve != g.cache_grappes_.end()) return trouve->second;
        // Clusters always come from the fonts, even when they start with a box character.
        image = g.polices().chercher_glyphe(*grappe, style, colonnes);
    } else {
        const auto trouve = g.cache_caracteres_.find(cle_caractere(point_de_code, cle_style));
        if (trouve != g.cache_caracteres_.end()) return trouve->second;
        image = image_caractere(g, point_de_code, style, colonnes);
    }

    Glyphe resultat;  // genre Rien: a text no face has is not searched again
    if (image) {
        std::optional<Glyphe> range = ranger(g, *image);
        if (!range) {
            // Asked for again once the atlases have grown.
            g.atlas_plein = true;
            // Nothing is cached on this path, so a cached Rien means that no image exists, not
            // that room was short.
            return Glyphe{};
        }
        resultat = *range;
    }
    if (grappe) {
        // The key owns a copy of the bytes, as `grappe` only borrows them from the caller.
        g.cache_grappes_.emplace(
            Glyphes::CleGrappe{
                std::string(reinterpret_cast<const char*>(grappe->data()), grappe->size()),
                cle_style},
            resultat);
    } else {
        g.cache_caracteres_.emplace(cle_caractere(point_de_code, cle_style), resultat);
    }
    return resultat;
}

}  // namespace orvel_rendu::atlas
