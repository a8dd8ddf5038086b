// Box-drawing and block-element characters (U+2500 to U+259F) drawn by code at the exact cell
// size, so that lines and blocks join edge to edge between cells whatever the font. The result
// is a coverage mask of one cell; no font is read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "orvel_rendu/polices.hpp"

namespace orvel_rendu::boites {

// Arm weights of U+2500 to U+257F, one byte per code point: bits 0-1 left, 2-3 down, 4-5 right,
// 6-7 up; each 0 none, 1 light, 2 heavy, 3 double. A zero byte leaves the character to the fonts
// (dashed lines, diagonals).
extern const std::array<std::uint8_t, 128> TABLE_BRAS;

enum class Poids : std::uint8_t { Aucun = 0, Leger = 1, Lourd = 2, Double = 3 };

// One cell's coverage, rows top to bottom, `largeur` bytes a row. `fin` is the light line width
// derived from the metrics; the strokes read it.
struct MasqueCellule {
    std::uint32_t largeur = 0;
    std::uint32_t hauteur = 0;
    std::int32_t fin = 1;
    std::vector<std::uint8_t> octets;
};

// The light line width for these metrics: the largest of 1, the underline thickness and the
// font size / 12 (rounded half away from zero).
[[nodiscard]] std::int32_t largeur_fine(const polices::Metriques& m);

// The cell mask of a code point drawn by code, or nothing when the fonts draw it.
[[nodiscard]] std::optional<MasqueCellule> dessiner(char32_t point, const polices::Metriques& m);

// Writes `valeur` into [x0, x1) x [y0, y1), clipped to the cell.
void remplir(MasqueCellule& masque, std::int32_t x0, std::int32_t y0, std::int32_t x1,
             std::int32_t y1, std::uint8_t valeur = 255);
// A horizontal stroke centred on the cell's middle row, from x0 to x1.
void trait_horizontal(MasqueCellule& masque, std::int32_t x0, std::int32_t x1, Poids poids);
// A vertical stroke centred on the cell's middle column, from y0 to y1.
void trait_vertical(MasqueCellule& masque, std::int32_t y0, std::int32_t y1, Poids poids);

}  // namespace orvel_rendu::boites
