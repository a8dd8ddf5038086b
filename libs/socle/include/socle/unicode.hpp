// Character properties from tables generated at build time out of the Unicode Character
// Database, so that no answer depends on the locale or the C library.
#pragma once

#include <cstdint>
#include <string_view>

namespace socle::unicode {

// General categories, in the order of the Unicode standard's property value list.
enum class Categorie : std::uint8_t {
    Lu,
    Ll,
    Lt,
    Lm,
    Lo,
    Mn,
    Mc,
    Me,
    Nd,
    Nl,
    No,
    Pc,
    Pd,
    Ps,
    Pe,
    Pi,
    Pf,
    Po,
    Sm,
    Sc,
    Sk,
    So,
    Zs,
    Zl,
    Zp,
    Cc,
    Cf,
    Cs,
    Co,
    Cn,
};

struct Proprietes {
    Categorie categorie;
    std::uint8_t largeur;     // columns on a terminal: 0, 1 or 2
    bool espace_blanc;        // White_Space
    bool presentation_emoji;  // Emoji_Presentation
    bool pictographique;      // Extended_Pictographic
    bool extension_grapheme;  // Grapheme_Extend
};

[[nodiscard]] Proprietes proprietes(char32_t point) noexcept;

[[nodiscard]] inline Categorie categorie(char32_t c) noexcept {
    return proprietes(c).categorie;
}
[[nodiscard]] inline bool est_espace_blanc(char32_t c) noexcept {
    return proprietes(c).espace_blanc;
}
// Columns taken on a terminal: 2 for East Asian wide and fullwidth characters and emoji shown
// as emoji by default; 0 for marks that do not space, format characters, controls and the
// conjoining Hangul vowels and finals; 1 otherwise (spacing marks included).
// Reads only the width bits of the table, in line, for callers that ask once per printed
// character.
namespace tables {
extern const std::uint16_t etage1[];
extern const std::uint16_t etage2[];
}  // namespace tables
[[nodiscard]] inline int largeur(char32_t c) noexcept {
    if (c >= 0x110000) c = 0x10FFFF;  // noncharacter: width 1
    return (tables::etage2[tables::etage1[c >> 8] * 256u + (c & 0xFF)] >> 5) & 0x3;
}

[[nodiscard]] bool est_lettre(char32_t c) noexcept;   // categories L*
[[nodiscard]] bool est_chiffre(char32_t c) noexcept;  // category Nd
[[nodiscard]] bool est_marque(char32_t c) noexcept;   // categories M*

// The text without the White_Space characters at both ends (bytes that are not UTF-8 are kept).
[[nodiscard]] std::string_view rogner_espaces(std::string_view texte) noexcept;

// Simple (one to one) case mappings of UnicodeData.txt; a character without one maps to itself.
[[nodiscard]] char32_t minuscule(char32_t c) noexcept;
[[nodiscard]] char32_t majuscule(char32_t c) noexcept;

}  // namespace socle::unicode
