/*
 * Draws a cell's text in one face as a single image. The face is sized first, since both shaping
 * and loading read that size. The text then becomes a list of posed glyphs; each is rendered into
 * FreeType's glyph slot, copied out before the next load reuses the slot, and given a top-left
 * corner in cell coordinates. Glyphs that fail to load or have no pixels are dropped, and if none
 * remain there is no image. When a kept image has colour, the first kept image alone makes the
 * result; otherwise the masks are merged.
 */
#include "polices/rasteriser.hpp"

#include <hb-ft.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "socle/utf8.hpp"

namespace orvel_rendu::polices {

namespace {

// A glyph id with its offset in pixels from the text's origin, y upward; fractions are kept until
// the bitmap's corner is computed.
struct GlyphePose {
    FT_UInt id;
    double x;
    double y;
};

// One rendered glyph: `haut` is the top of the bitmap measured upward from the baseline.
struct ImageRendue {
    std::int32_t gauche;
    std::int32_t haut;
    std::uint32_t largeur;
    std::uint32_t hauteur;
    bool couleur;
    std::vector<std::uint8_t> octets;  // coverage, or premultiplied RGBA
};

// Sets the pixel size: scalable faces at `taille`, bitmap faces at their best-fitting strike
// (the smallest at least that large, else the largest).
bool dimensionner(FT_Face face, float taille) {
    if (FT_IS_SCALABLE(face)) {
        // FreeType takes sizes in 1/64 point, and at 72 dpi a point is a pixel: 12.5 becomes 800.
        // A negative size counts as 0.
        const auto t26 = static_cast<FT_F26Dot6>(std::lround(std::max(taille, 0.0f) * 64.0f));
        return FT_Set_Char_Size(face, 0, t26, 72, 72) == 0;
    }
    if (face->num_fixed_sizes <= 0) return false;
    const auto voulu = static_cast<FT_Pos>(std::lround(std::max(taille, 0.0f) * 64.0f));
    int choisi = -1;
    int plus_grand = 0;
    // With strikes of 32, 64 and 128 pixels, a size of 40 picks 64, and a size of 200 falls back
    // to 128. Both comparisons are strict, so of two equal strikes the earlier one is kept.
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        const FT_Pos ppem = face->available_sizes[i].y_ppem;
        if (ppem > face->available_sizes[plus_grand].y_ppem) plus_grand = i;
        if (ppem >= voulu && (choisi < 0 || ppem < face->available_sizes[choisi].y_ppem)) {
            choisi = i;
        }
    }
    return FT_Select_Size(face, choisi >= 0 ? choisi : plus_grand) == 0;
}

std::int32_t charger_options(FT_Face face) {
    // Colour layers, then colour strikes, then outlines; monochrome strikes embedded in outline
    // fonts are not among the sources.
    std::int32_t options = FT_LOAD_NO_HINTING | FT_LOAD_COLOR | FT_LOAD_RENDER;
    // Restricted to outline faces without colour: in a colour face the strikes may be the wanted
    // glyphs, and a bitmap face has nothing else to load.
    if (FT_IS_SCALABLE(face) && !FT_HAS_COLOR(face)) options |= FT_LOAD_NO_BITMAP;
    return options;
}

// A negative pitch means that rows are stored bottom-up, so row 0 lies last in memory. With 3 rows
// and a pitch of -8, row 0 starts at offset 16.
const unsigned char* ligne_bitmap(const FT_Bitmap& b, unsigned int y) {
    if (b.pitch >= 0) return b.buffer + static_cast<std::size_t>(b.pitch) * y;
    return b.buffer + static_cast<std::size_t>(-b.pitch) * (b.rows - 1 - y);
}

// Copies the slot's bitmap into tightly packed rows, without the padding of the pitch, so later
// steps can index by width alone. An empty bitmap, such as that of a space, gives nothing, as does
// a pixel mode with no case here.
std::optional<ImageRendue> copier_bitmap(FT_GlyphSlot slot) {
    const FT_Bitmap& b = slot->bitmap;
    if (b.width == 0 || b.rows == 0) return std::nullopt;
    ImageRendue r{slot->bitmap_left, slot->bitmap_top, b.width, b.rows, false, {}};
    switch (b.pixel_mode) {
        case FT_PIXEL_MODE_GRAY:
            r.octets.resize(std::size_t{b.width} * b.rows);
            for (unsigned int y = 0; y < b.rows; ++y) {
                std::copy_n(ligne_bitmap(b, y), b.width, r.octets.begin() + y * b.width);
            }
            return r;
        case FT_PIXEL_MODE_MONO:
            r.octets.resize(std::size_t{b.width} * b.rows);
            for (unsigned int y = 0; y < b.rows; ++y) {
                const unsigned char* l = ligne_bitmap(b, y);
                for (unsigned int x = 0; x < b.width; ++x) {
                    // Bits run from the high end of each byte: x = 10 reads byte 1 with mask 0x20.
                    r.octets[y * b.width + x] = (l[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
                }
            }
            return r;
        case FT_PIXEL_MODE_BGRA:
            // FreeType gives colour glyphs premultiplied already.
            r.couleur = true;
            r.octets.resize(std::size_t{4} * b.width * b.rows);
            for (unsigned int y = 0; y < b.rows; ++y) {
                const unsigned char* l = ligne_bitmap(b, y);
                for (unsigned int x = 0; x < b.width; ++x) {
                    std::uint8_t* p = &r.octets[4 * (std::size_t{y} * b.width + x)];
                    // Red and blue change places, from FreeType's BGRA to RGBA.
                    p[0] = l[4 * x + 2];
                    p[1] = l[4 * x + 1];
                    p[2] = l[4 * x + 0];
                    p[3] = l[4 * x + 3];
                }
            }
            return r;
        default:
            return std::nullopt;
    }
}

// A colour strike is drawn at its own size; shrink it to fit a square of `taille` pixels.
void ajuster_strike(FT_Face face, ImageRendue& image, float taille) {
    // Scalable faces were already sized by `dimensionner`, and masks keep the size of their
    // strike.
    if (FT_IS_SCALABLE(face) || !image.couleur) return;
    const double cote = std::max(1.0, std::floor(static_cast<double>(taille)));
    // The smaller ratio keeps the proportions: a 136 by 128 strike at size 20 gives f = 20 / 136,
    // about 0.147, and becomes 20 by 19.
    const double f = std::min(cote / image.largeur, cote / image.hauteur);
    if (f >= 1) return;
    const auto l =
        std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.largeur * f)));
    const auto h =
        std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.hauteur * f)));
    // Must run while the image still holds its old width and height, which describe the source
    // pixels. The offsets then shrink by the same factor, so the glyph keeps its place relative to
    // the baseline.
    image.octets = reduire_rgba(image.octets, image.largeur, image.hauteur, l, h);
    image.gauche = static_cast<std::int32_t>(std::lround(image.gauche * f));
    image.haut = static_cast<std::int32_t>(std::lround(image.haut * f));
    image.largeur = l;
    image.hauteur = h;
}

// The glyphs of the text and the advance of the first, in pixels.
std::vector<GlyphePose> disposer(hb_buffer_t* tampon, FT_Face face,
                                 std::span<const std::uint8_t> texte, bool plusieurs,
                                 double& avance) {
    std::vector<GlyphePose> glyphes;
    const std::string_view t(reinterpret_cast<const char*>(texte.data()), texte.size());
    // A single code point needs no shaping and uses the same lookup as the choice of face, symbol
    // remapping included.
    if (!plusieurs) {
        const FT_UInt id = ft::glyphe_de(face, socle::decoder_utf8(t, 0).point);
        glyphes.push_back({id, 0, 0});
        return glyphes;  // its advance is read when it is rendered
    }
    // Created after the face is sized, because hb-ft takes its scale from the face's current size.
    // It holds a reference on the face until it is destroyed below.
    hb_font_t* police = hb_ft_font_create_referenced(face);
    // Matches the unhinted loading used for rendering, so that advances agree with the bitmaps.
    hb_ft_font_set_load_flags(police, FT_LOAD_NO_HINTING);
    // Drops the previous text and its segment properties; the guess below fills in only properties
    // that are unset.
    hb_buffer_clear_contents(tampon);
    hb_buffer_add_utf8(tampon, t.data(), static_cast<int>(t.size()), 0, static_cast<int>(t.size()));
    hb_buffer_guess_segment_properties(tampon);
    hb_shape(police, tampon, nullptr, 0);
    unsigned int n = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(tampon, &n);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(tampon, &n);
    double stylo = 0;
    bool premier = true;
    for (unsigned int i = 0; i < n; ++i) {
        // After shaping, `codepoint` holds a glyph id, and 0 is the missing glyph. Such a glyph is
        // left out, but the pen still moves past it. Positions are in 1/64 pixel, so an x_advance
        // of 640 moves the pen by 10.
        if (infos[i].codepoint != 0) {
            if (premier) avance = positions[i].x_advance / 64.0;
            premier = false;
            glyphes.push_back({infos[i].codepoint, stylo + positions[i].x_offset / 64.0,
                               positions[i].y_offset / 64.0});
        }
        stylo += positions[i].x_advance / 64.0;
    }
    hb_font_destroy(police);
    return glyphes;
}

ImageGlyphe image_couleur(ImageRendue image, const Metriques& m, std::uint32_t largeur_plage) {
    ImageGlyphe r;
    if (!image.couleur) {
        // A mask in a colour cluster: white, premultiplied by its coverage.
        r.octets.resize(image.octets.size() * 4);
        for (std::size_t i = 0; i < image.octets.size(); ++i) {
            const std::uint8_t a = image.octets[i];
            // White is 255, so the rounded product equals the coverage: for 128, (32640 + 127) /
            // 255 gives 128.
            const auto c = static_cast<std::uint8_t>((255u * a + 127u) / 255u);
            r.octets[4 * i] = r.octets[4 * i + 1] = r.octets[4 * i + 2] = c;
            r.octets[4 * i + 3] = a;
        }
    } else {
        r.octets = std::move(image.octets);
    }
    r.largeur = image.largeur;
    r.hauteur = image.hauteur;
    // Centred in the span whatever the glyph's own placement.
    r.gauche =
        (static_cast<std::int32_t>(largeur_plage) - static_cast<std::int32_t>(r.largeur)) / 2;
    // Negative when the image is taller than the cell: heights of 20 and 24 give -2, an equal
    // overhang above and below.
    r.haut = (static_cast<std::int32_t>(m.hauteur) - static_cast<std::int32_t>(r.hauteur)) / 2;
    r.couleur = true;
    return r;
}

// Merges the masks into the smallest rectangle that holds them. `images` and `origines` run in
// parallel and must not be empty, or the extreme starting bounds would survive and their
// difference would overflow.
ImageGlyphe image_masque(const std::vector<ImageRendue>& images,
                         const std::vector<std::pair<std::int32_t, std::int32_t>>& origines,
                         const Metriques& m, std::uint32_t largeur_plage, double avance) {
    std::int32_t x0 = std::numeric_limits<std::int32_t>::max();
    std::int32_t y0 = x0;
    std::int32_t x1 = std::numeric_limits<std::int32_t>::min();
    std::int32_t y1 = x1;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto [x, y] = origines[i];
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + static_cast<std::int32_t>(images[i].largeur));
        y1 = std::max(y1, y + static_cast<std::int32_t>(images[i].hauteur));
    }
    ImageGlyphe r;
    // Masks at x = 1 with width 6 and at x = 5 with width 4 give x0 = 1 and x1 = 9, so a width of
    // 8.
    r.largeur = static_cast<std::uint32_t>(x1 - x0);
    r.hauteur = static_cast<std::uint32_t>(y1 - y0);
    r.octets.assign(std::size_t{r.largeur} * r.hauteur, 0);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto dx = static_cast<std::uint32_t>(origines[i].first - x0);
        const auto dy = static_cast<std::uint32_t>(origines[i].second - y0);
        for (std::uint32_t y = 0; y < images[i].hauteur; ++y) {
            for (std::uint32_t x = 0; x < images[i].largeur; ++x) {
                std::uint8_t& p = r.octets[(dy + y) * std::size_t{r.largeur} + dx + x];
                // Where masks overlap, the stronger coverage wins; a sum could pass 255 and wrap
                // around.
                p = std::max(p, images[i].octets[y * std::size_t{images[i].largeur} + x]);
            }
        }
    }
    // A glyph narrower than a two-column span is centred in it.
    std::int32_t decalage = 0;
    // With 10-pixel cells, a span of 20 and an advance of 12 shift the glyph by 4. The one-pixel
    // margin leaves a glyph that nearly fills the span in place, and a span of one cell is not
    // shifted.
    if (largeur_plage > avance + 1 && m.largeur < largeur_plage) {
        decalage = static_cast<std::int32_t>(std::lround((largeur_plage - avance) / 2));
    }
    r.gauche = x0 + decalage;
    r.haut = y0;
    r.couleur = false;
    return r;
}

}  // namespace

// Each destination pixel covers fx by fy source pixels, and a source pixel on the border counts by
// its covered part. From 3 columns to 2, fx is 1.5: the first column takes source 0 whole and half
// of source 1. Averaging the channels alike needs premultiplied input, and `dl` and `dh` must not
// be zero.
std::vector<std::uint8_t> reduire_rgba(std::span<const std::uint8_t> source, std::uint32_t sl,
                                       std::uint32_t sh, std::uint32_t dl, std::uint32_t dh) {
    std::vector<std::uint8_t> sortie(std::size_t{4} * dl * dh);
    const double fx = static_cast<double>(sl) / dl;
    const double fy = static_cast<double>(sh) / dh;
    for (std::uint32_t dy = 0; dy < dh; ++dy) {
        const double ya = dy * fy;
        const double yb = (dy + 1) * fy;
        for (std::uint32_t dx = 0; dx < dl; ++dx) {
            const double xa = dx * fx;
            const double xb = (dx + 1) * fx;
            double somme[4] = {0, 0, 0, 0};
            for (auto sy = static_cast<std::uint32_t>(ya); sy < sh && sy < yb; ++sy) {
                const double wy = std::min<double>(sy + 1, yb) - std::max<double>(sy, ya);
                for (auto sx = static_cast<std::uint32_t>(xa); sx < sl && sx < xb; ++sx) {
                    const double w = wy * (std::min<double>(sx + 1, xb) - std::max<double>(sx, xa));
                    const std::uint8_t* p = &source[4 * (std::size_t{sy} * sl + sx)];
                    for (int c = 0; c < 4; ++c) somme[c] += w * p[c];
                }
            }
            std::uint8_t* q = &sortie[4 * (std::size_t{dy} * dl + dx)];
            for (int c = 0; c < 4; ++c) {
                // Dividing by the covered area brings the weights to a sum of 1; the clamp guards
                // the narrowing to a byte.
                q[c] = static_cast<std::uint8_t>(
                    std::clamp(std::lround(somme[c] / (fx * fy)), 0L, 255L));
            }
        }
    }
    return sortie;
}

std::optional<ImageGlyphe> rasteriser(hb_buffer_t* tampon, FT_Face face,
                                      std::span<const std::uint8_t> texte, float taille,
                                      const Metriques& metriques, bool plusieurs,
                                      std::uint32_t largeur_plage) {
    if (texte.empty() || !dimensionner(face, taille)) return std::nullopt;
    double avance = 0;
    const std::vector<GlyphePose> glyphes = disposer(tampon, face, texte, plusieurs, avance);
    if (glyphes.empty()) return std::nullopt;

    std::vector<ImageRendue> images;
    std::vector<std::pair<std::int32_t, std::int32_t>> origines;
    bool couleur = false;
    const std::int32_t options = charger_options(face);
    for (const GlyphePose& g : glyphes) {
        if (FT_Load_Glyph(face, g.id, options) != 0) continue;
        // Shaped text already has its advance from HarfBuzz. Here the scalable value is in 16.16
        // fixed point and the strike's in 26.6, hence the two divisors.
        if (!plusieurs) {
            avance = FT_IS_SCALABLE(face)
                         ? static_cast<double>(face->glyph->linearHoriAdvance) / 65536.0
                         : static_cast<double>(face->glyph->advance.x) / 64.0;
        }
        // FT_LOAD_RENDER normally leaves a bitmap already; a slot in another format is rendered
        // here.
        if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            continue;
        }
        std::optional<ImageRendue> image = copier_bitmap(face->glyph);
        if (!image) continue;
        ajuster_strike(face, *image, taille);
        couleur = couleur || image->couleur;
        // Bitmap tops and glyph offsets go upward while cell rows go downward, hence the
        // subtractions: a baseline of 15, a top of 11 and g.y = 0 give row 4.
        origines.emplace_back(
            image->gauche + static_cast<std::int32_t>(std::lround(g.x)),
            metriques.ligne_de_base - image->haut - static_cast<std::int32_t>(std::lround(g.y)));
        images.push_back(std::move(*image));
    }
    if (images.empty()) return std::nullopt;
    if (couleur) return image_couleur(std::move(images.front()), metriques, largeur_plage);
    return image_masque(images, origines, metriques, largeur_plage, avance);
}

}  // namespace orvel_rendu::polices
