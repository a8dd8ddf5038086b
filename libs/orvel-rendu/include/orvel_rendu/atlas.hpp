// The two glyph atlases of a window (a coverage atlas and a premultiplied RGBA atlas for colour
// emoji), their shelf packing, and the caches mapping a cell's content and style to a placed
// glyph. The atlases are bitmaps in memory: the renderer uploads the regions written since its
// last upload (or the whole bitmap after creating a texture) and binds the textures itself.
//
// Guarantees: a glyph is rasterised and written once per atlas lifetime; a frame that shows only
// known glyphs rasterises nothing and allocates nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvel_rendu/polices.hpp"

namespace orvel_rendu::atlas {

// One shelf of an atlas; `hauteur` includes the free row below its glyphs.
struct Etagere {
    std::uint32_t y = 0;
    std::uint32_t hauteur = 0;
    std::uint32_t x_libre = 0;
};

// A rectangle of an atlas written since the renderer last took the list.
struct Region {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t largeur = 0;
    std::uint32_t hauteur = 0;
};

struct Place {
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    friend bool operator==(const Place&, const Place&) = default;
};

// One square atlas. `pixels` holds cote x cote pixels of `octets_par_pixel` bytes, rows top to
// bottom. The renderer uploads each region of `a_televerser` from it (row length `cote` pixels),
// then clears the list; a new atlas starts all zero with an empty list.
struct Atlas {
    std::vector<Etagere> etageres;
    std::uint32_t cote = 0;
    std::uint32_t hauteur_utilisee = 0;
    std::uint32_t octets_par_pixel = 1;
    std::vector<std::uint8_t> pixels;
    std::vector<Region> a_televerser;

    // An empty atlas: coverage (1 byte a pixel) or colour (4).
    [[nodiscard]] static Atlas creer(std::uint32_t cote, bool couleur);
    // The texture label the renderer gives it.
    [[nodiscard]] std::string_view etiquette() const {
        return octets_par_pixel == 4 ? "orvel-atlas-couleur" : "orvel-atlas-masques";
    }

    // Reserves l x h pixels plus a free column and row, or nothing when they do not fit.
    [[nodiscard]] std::optional<Place> reserver(std::uint32_t l, std::uint32_t h);
    // Copies a bitmap of l x h pixels (rows packed) at a reserved place and records the region.
    void ecrire(Place place, std::span<const std::uint8_t> octets, std::uint32_t l,
                std::uint32_t h);
    // Forgets every shelf; the pixels stay until new glyphs overwrite them.
    void oublier_etageres();
};

enum class GenreGlyphe : std::uint8_t { Masque = 0, Couleur = 1, Rien = 2 };

// A placed glyph: drawn at the cell's top-left corner + (gauche, haut), sampled from
// (x, y)-(x + largeur, y + hauteur) of the atlas its genre names.
struct Glyphe {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t largeur = 0;
    std::uint16_t hauteur = 0;
    std::int16_t gauche = 0;
    std::int16_t haut = 0;
    GenreGlyphe genre = GenreGlyphe::Rien;

    friend bool operator==(const Glyphe&, const Glyphe&) = default;
};

// Style bits a caller passes: bold and italic come from the cell's attributes.
inline constexpr std::uint8_t style_gras = 1;
inline constexpr std::uint8_t style_italique = 2;

inline constexpr std::uint32_t cote_masques_initial = 1024;
inline constexpr std::uint32_t cote_couleur_initial = 512;
inline constexpr std::uint32_t cote_maximal = 8192;

// The glyph store of one window: its fonts, both atlases and both caches.
class Glyphes {
  public:
    explicit Glyphes(polices::Polices polices);

    Atlas atlas_masques;
    Atlas atlas_couleur;
    // Set when a glyph did not fit during the current frame; see agrandir_si_plein.
    bool atlas_plein = false;
    // Incremented by every vider_atlas: anything built from earlier placements is stale.
    std::uint64_t generation = 0;

    [[nodiscard]] polices::Polices& polices() { return polices_; }
    [[nodiscard]] const polices::Metriques& metriques() const { return polices_.metriques(); }

    // Forgets every placed glyph and every shelf (the fallback choices of the fonts stay).
    void vider_atlas();
    // New cell metrics for a new font size, then vider_atlas: every glyph changes size.
    void changer_taille(float taille);
    // At the end of a frame in which an atlas filled up: both atlases are made anew with twice
    // their side (at most 8192) and emptied. True when that happened: the renderer then makes
    // new textures and draws another frame.
    [[nodiscard]] bool agrandir_si_plein();

    [[nodiscard]] std::size_t nombre_en_cache() const {
        return cache_caracteres_.size() + cache_grappes_.size();
    }

  private:
    friend Glyphe placer(Glyphes&, char32_t, std::optional<std::span<const std::uint8_t>>,
                         std::uint8_t, std::uint8_t);

    struct CleGrappe {
        std::string octets;
        std::uint8_t style;
    };
    struct VueGrappe {
        std::string_view octets;
        std::uint8_t style;
    };
    struct HachageGrappe {
        using is_transparent = void;
        std::size_t operator()(const CleGrappe& c) const {
            return (*this)(VueGrappe{c.octets, c.style});
        }
        std::size_t operator()(const VueGrappe& v) const;
    };
    struct EgaliteGrappe {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return a.style == b.style && std::string_view(a.octets) == std::string_view(b.octets);
        }
    };

    polices::Polices polices_;
    std::unordered_map<std::uint64_t, Glyphe> cache_caracteres_;
    std::unordered_map<CleGrappe, Glyphe, HachageGrappe, EgaliteGrappe> cache_grappes_;
};

// The placed glyph of one cell: its single code point, or its cluster's UTF-8 bytes when it
// holds several; `style` bits 0 (bold) and 1 (italic); `colonnes` 2 for a wide cell, else 1.
// Never fails: what cannot be drawn, or does not fit this frame, is genre Rien.
[[nodiscard]] Glyphe placer(Glyphes& glyphes, char32_t point_de_code,
                            std::optional<std::span<const std::uint8_t>> grappe, std::uint8_t style,
                            std::uint8_t colonnes);

}  // namespace orvel_rendu::atlas
