// Strict UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF) and the
// lossy conversion that replaces each maximal ill-formed subpart by one U+FFFD, as Unicode
// recommends, so that every reader of the same bytes shows the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace socle {

inline constexpr char32_t remplacement = U'\uFFFD';

struct PasUtf8 {
    char32_t point;        // the code point, or U+FFFD for an ill-formed subpart
    std::size_t longueur;  // bytes consumed, at least 1
    bool valide;
};

// Decodes the sequence that starts at `debut` (which must be inside the text). An ill-formed
// sequence consumes its maximal subpart and yields U+FFFD with `valide` false.
[[nodiscard]] PasUtf8 decoder_utf8(std::string_view texte, std::size_t debut) noexcept;

// The offset of the first ill-formed sequence, or the text's size when it is all UTF-8.
[[nodiscard]] std::size_t premier_defaut_utf8(std::string_view texte) noexcept;

[[nodiscard]] inline bool est_utf8(std::string_view texte) noexcept {
    return premier_defaut_utf8(texte) == texte.size();
}
[[nodiscard]] inline bool est_utf8(std::span<const std::uint8_t> octets) noexcept {
    return est_utf8(std::string_view(reinterpret_cast<const char*>(octets.data()), octets.size()));
}

// The text with each maximal ill-formed subpart replaced by U+FFFD.
[[nodiscard]] std::string utf8_avec_remplacement(std::string_view octets);

// Writes the point's 1 to 4 bytes at `sortie` and returns how many.
inline std::size_t encoder_utf8(char32_t c, char* o) noexcept {
    if (c < 0x80) {
        o[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        o[0] = static_cast<char>(0xC0 | (c >> 6));
        o[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        o[0] = static_cast<char>(0xE0 | (c >> 12));
        o[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        o[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    o[0] = static_cast<char>(0xF0 | (c >> 18));
    o[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    o[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    o[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}
void ajouter_utf8(std::string& sortie, char32_t point);

}  // namespace socle
