// Small text tools of the gate: the three kinds of white space it trims (Unicode White_Space,
// the JSON set and the ASCII set), ASCII-only case folding for names, and a hash for the
// gate's maps that is keyed at random once per process, so that names chosen by a sender
// cannot be made to collide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "socle/unicode.hpp"

namespace tesku_porte::chaines {

// Tab, line feed, form feed, carriage return and space (a vertical tab is not one of them).
[[nodiscard]] constexpr bool est_espace_ascii(char c) noexcept {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
[[nodiscard]] constexpr char minuscule_ascii(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] constexpr char majuscule_ascii(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Equal length and equal bytes once "A"-"Z" are mapped to "a"-"z".
[[nodiscard]] bool egal_ascii_sans_casse(std::string_view a, std::string_view b) noexcept;
[[nodiscard]] bool commence_par_ascii_sans_casse(std::string_view texte,
                                                 std::string_view debut) noexcept;
[[nodiscard]] std::string minuscules_ascii(std::string_view texte);
[[nodiscard]] std::string majuscules_ascii(std::string_view texte);

// Removes Unicode White_Space characters at both ends of a UTF-8 text; bytes that are not
// UTF-8 are never white space.
[[nodiscard]] inline std::string_view rogner(std::string_view texte) noexcept {
    return socle::unicode::rogner_espaces(texte);
}
// Removes the ASCII white space above at both ends.
[[nodiscard]] std::string_view rogner_ascii(std::string_view texte) noexcept;

// At most `limite` characters of the bytes read as UTF-8 with each ill-formed subpart
// replaced by U+FFFD, appended to `sortie`; returns false when characters were left over.
bool ajouter_utf8_borne(std::string& sortie, std::string_view octets, std::size_t& reste);

// A text hash keyed at random per process.
[[nodiscard]] std::uint64_t hacher(std::string_view octets) noexcept;

struct HachageTexte {
    using is_transparent = void;
    std::size_t operator()(std::string_view t) const noexcept {
        return static_cast<std::size_t>(hacher(t));
    }
};

}  // namespace tesku_porte::chaines
