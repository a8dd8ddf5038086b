// The bitmap of a cell's text in one face: shaped when it holds several code points, rendered
// glyph by glyph, then either the first colour image centred in the cell span or the union of
// the coverage masks placed on the baseline.
#pragma once

#include <optional>
#include <span>

#include "orvel_rendu/polices.hpp"
#include "polices/freetype.hpp"

namespace orvel_rendu::polices {

// `tampon` is the reused shaping buffer; `largeur_plage` the width of the cell span in pixels.
std::optional<ImageGlyphe> rasteriser(hb_buffer_t* tampon, FT_Face face,
                                      std::span<const std::uint8_t> texte, float taille,
                                      const Metriques& metriques, bool plusieurs,
                                      std::uint32_t largeur_plage);

// Premultiplied RGBA shrunk by averaging each destination pixel's area.
std::vector<std::uint8_t> reduire_rgba(std::span<const std::uint8_t> source, std::uint32_t sl,
                                       std::uint32_t sh, std::uint32_t dl, std::uint32_t dh);

}  // namespace orvel_rendu::polices
