/*
 * Decodes UTF-8 one sequence at a time, and builds validation and lossy conversion on that
 * decoder. Even an ill-formed sequence reports a length of at least 1, so the conversion loop,
 * which steps over it, keeps advancing; validation stops there instead.
 */
#include "socle/utf8.hpp"

namespace socle {

namespace {

// Bounds of the second byte for each lead byte (Unicode Table 3-7); the others are 80..BF.
struct Bornes {
    std::uint8_t min, max;
};

// The narrowed ranges keep out overlong forms after E0 and F0, surrogates after ED, and points
// above U+10FFFF after F4.
constexpr Bornes bornes_second(std::uint8_t tete) noexcept {
    switch (tete) {
        case 0xE0:
            return {0xA0, 0xBF};
        case 0xED:
            return {0x80, 0x9F};
        case 0xF0:
            return {0x90, 0xBF};
        case 0xF4:
            return {0x80, 0x8F};
        default:
            return {0x80, 0xBF};
    }
}

}  // namespace

PasUtf8 decoder_utf8(std::string_view texte, std::size_t debut) noexcept {
    const auto* p = reinterpret_cast<const std::uint8_t*>(texte.data()) + debut;
    const std::size_t reste = texte.size() - debut;
    const std::uint8_t tete = p[0];
    if (tete < 0x80) return {tete, 1, true};

    std::size_t suite = 0;
    char32_t point = 0;
    if (tete >= 0xC2 && tete <= 0xDF) {
        suite = 1;
        point = tete & 0x1F;
    } else if (tete >= 0xE0 && tete <= 0xEF) {
        suite = 2;
        point = tete & 0x0F;
    } else if (tete >= 0xF0 && tete <= 0xF4) {
        suite = 3;
        point = tete & 0x07;
    } else {
        return {remplacement, 1, false};
    }

    for (std::size_t i = 1; i <= suite; ++i) {
        if (i >= reste) return {remplacement, i, false};
        const Bornes b = i == 1 ? bornes_second(tete) : Bornes{0x80, 0xBF};
        const std::uint8_t o = p[i];
        // Only the i bytes accepted so far are consumed, so the offending byte gets its own
        // decoding: E2 82 41 yields one U+FFFD of length 2, then "A".
        if (o < b.min || o > b.max) return {remplacement, i, false};
        // Each step adds six bits: E2 82 AC goes from 2 to 0x82, then to 0x20AC.
        point = (point << 6) | (o & 0x3F);
    }
    return {point, suite + 1, true};
}

std::size_t premier_defaut_utf8(std::string_view texte) noexcept {
    std::size_t i = 0;
    while (i < texte.size()) {
        // Runs of ASCII are the common case: skip them eight at a time.
        while (i + 8 <= texte.size()) {
            std::uint64_t bloc;
            __builtin_memcpy(&bloc, texte.data() + i, 8);
            // A byte outside ASCII has its top bit set, so one mask tests all eight in either byte
            // order.
            if (bloc & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= texte.size()) break;
        const PasUtf8 pas = decoder_utf8(texte, i);
        if (!pas.valide) return i;
        i += pas.longueur;
    }
    return texte.size();
}

void ajouter_utf8(std::string& s, char32_t c) {
    // Encoded first, then appended once: one growth check per code point.
    char o[4];
    s.append(o, encoder_utf8(c, o));
}

std::string utf8_avec_remplacement(std::string_view octets) {
    std::string s;
    // A starting size only: a single bad byte grows to the three bytes of U+FFFD.
    s.reserve(octets.size());
    std::size_t i = 0;
    while (i < octets.size()) {
        const PasUtf8 pas = decoder_utf8(octets, i);
        if (pas.valide) {
            s.append(octets.substr(i, pas.longueur));
        } else {
            ajouter_utf8(s, remplacement);
        }
        i += pas.longueur;
    }
    return s;
}

}  // namespace socle
