/*
 * Fills the terminal's default palette: 16 base colours, a 6 by 6 by 6 colour cube, 24 greys, then
 * the default foreground, background and cursor.
 */
#include "orvel_vt/couleur.hpp"

namespace orvel_vt::couleur {

namespace {
constexpr Rgb hexa(std::uint32_t v) {
    return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
               static_cast<std::uint8_t>(v)};
}
constexpr std::uint32_t seize[16] = {0x1d1f21, 0xcc6666, 0xb5bd68, 0xf0c674, 0x81a2be, 0xb294bb,
                                     0x8abeb7, 0xc5c8c6, 0x666666, 0xd54e53, 0xb9ca4a, 0xe7c547,
                                     0x7aa6da, 0xc397d8, 0x70c0b1, 0xeaeaea};
constexpr std::uint8_t niveaux[6] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
}  // namespace

Palette::Palette() {
    for (std::size_t i = 0; i < 16; ++i) entrees[i] = hexa(seize[i]);
    // The index counts in base 6, third channel fastest: i = 37 gives levels 1, 0, 1, so entry 53
    // is 5f005f.
    for (std::size_t i = 0; i < 216; ++i)
        entrees[16 + i] = Rgb{niveaux[i / 36], niveaux[(i / 6) % 6], niveaux[i % 6]};
    for (std::size_t k = 0; k < 24; ++k) {
        // At most 8 + 230 = 238, so the cast loses nothing.
        const auto g = static_cast<std::uint8_t>(8 + 10 * k);
        entrees[232 + k] = Rgb{g, g, g};
    }
    entrees[avant_defaut] = hexa(0xc5c8c6);
    entrees[fond_defaut] = hexa(0x1d1f21);
    entrees[couleur_curseur] = hexa(0xc5c8c6);
}

}  // namespace orvel_vt::couleur
