/*
 * Answers character questions from a two-stage table of packed 16-bit entries, and case questions
 * from a separate sorted list. The category tests go through proprietes, which unpacks what entree
 * finds, while minuscule and majuscule share one binary search. Trimming decodes UTF-8 at both
 * ends of a view and narrows it without copying.
 */
#include "socle/unicode.hpp"

#include "socle/utf8.hpp"

#include <algorithm>
#include <iterator>

namespace socle::unicode {

namespace tables {
extern const std::uint32_t casse[][3];
extern const std::uint32_t nombre_casse;
}  // namespace tables

namespace {

std::uint16_t entree(char32_t c) noexcept {
    if (c >= 0x110000) c = 0x10FFFF;  // noncharacter: category Cn, width 1
    // etage1 gives the block number and the low byte the place in it: for U+0141 in block b, the
    // index is b * 256 + 0x41.
    return tables::etage2[tables::etage1[c >> 8] * 256u + (c & 0xFF)];
}

// The search needs casse sorted by code point, which holds because the generator writes it from a
// std::map. Null means no mapping.
const std::uint32_t* ligne_casse(char32_t c) noexcept {
    const auto* debut = tables::casse;
    const auto* fin = tables::casse + tables::nombre_casse;
    const auto* it =
        std::lower_bound(debut, fin, static_cast<std::uint32_t>(c),
                         [](const std::uint32_t(&l)[3], std::uint32_t v) { return l[0] < v; });
    return it != fin && (*it)[0] == c ? *it : nullptr;
}

}  // namespace

Proprietes proprietes(char32_t c) noexcept {
    const std::uint16_t e = entree(c);
    return Proprietes{
        .categorie = static_cast<Categorie>(e & 0x1F),
        .largeur = static_cast<std::uint8_t>((e >> 5) & 0x3),
        .espace_blanc = ((e >> 7) & 1) != 0,
        .presentation_emoji = ((e >> 8) & 1) != 0,
        .pictographique = ((e >> 9) & 1) != 0,
        .extension_grapheme = ((e >> 10) & 1) != 0,
    };
}

bool est_lettre(char32_t c) noexcept {
    // Relies on Lu to Lo being the first five values of Categorie.
    return categorie(c) <= Categorie::Lo;
}
bool est_chiffre(char32_t c) noexcept {
    return categorie(c) == Categorie::Nd;
}
bool est_marque(char32_t c) noexcept {
    const auto k = categorie(c);
    return k >= Categorie::Mn && k <= Categorie::Me;
}

std::string_view rogner_espaces(std::string_view t) noexcept {
    auto blanc_au = [&](std::size_t i) {
        const auto pas = decoder_utf8(t, i);
        return pas.valide && est_espace_blanc(pas.point) ? pas.longueur : std::size_t{0};
    };
    while (!t.empty())
        if (const std::size_t n = blanc_au(0))
            t.remove_prefix(n);
        else
            break;
    while (!t.empty()) {
        // Back up over continuation bytes to a possible lead byte: for "a" followed by C2 A0,
        // debut goes from 2 to 1.
        std::size_t debut = t.size() - 1;
        while (debut > 0 && (static_cast<unsigned char>(t[debut]) & 0xC0) == 0x80) --debut;
        // The character found must end the text: a stray continuation byte after a space
        // is not part of it, and is kept.
        if (const std::size_t n = blanc_au(debut); n == 0 || debut + n != t.size()) break;
        t = t.substr(0, debut);
    }
    return t;
}

char32_t minuscule(char32_t c) noexcept {
    const auto* l = ligne_casse(c);
    return l ? static_cast<char32_t>(l[1]) : c;
}

char32_t majuscule(char32_t c) noexcept {
    const auto* l = ligne_casse(c);
    return l ? static_cast<char32_t>(l[2]) : c;
}

}  // namespace socle::unicode
