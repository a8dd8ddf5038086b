// The 259 colours that indexed and default cell colours stand for: 256 indexed colours, then
// the default foreground (256), the default background (257) and the cursor colour (258).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvel_vt::couleur {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

inline constexpr std::size_t avant_defaut = 256;
inline constexpr std::size_t fond_defaut = 257;
inline constexpr std::size_t couleur_curseur = 258;

struct Palette {
    std::array<Rgb, 259> entrees;

    Palette();  // the default palette
    [[nodiscard]] Rgb operator[](std::size_t i) const { return entrees[i]; }
    Rgb& operator[](std::size_t i) { return entrees[i]; }
    friend bool operator==(const Palette&, const Palette&) = default;
};

}  // namespace orvel_vt::couleur
