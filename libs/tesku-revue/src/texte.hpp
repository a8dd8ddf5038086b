// Text helpers that several modules of the library share; private to it.
#pragma once

#include <string>
#include <string_view>

#include "socle/unicode.hpp"
#include "socle/utf8.hpp"

namespace tesku_revue::texte {

// Full Unicode lower case of a UTF-8 text.
[[nodiscard]] inline std::string minuscules(std::string_view t) {
    std::string r;
    r.reserve(t.size());
    for (std::size_t i = 0; i < t.size();) {
        // Plain ASCII is most of what paths hold, and its lower case is its own.
        if (const auto o = static_cast<unsigned char>(t[i]); o < 0x80) {
            r.push_back(o >= 'A' && o <= 'Z' ? static_cast<char>(o + ('a' - 'A')) : t[i]);
            ++i;
            continue;
        }
        const auto pas = socle::decoder_utf8(t, i);
        socle::ajouter_utf8(r, socle::unicode::minuscule(pas.point));
        i += pas.longueur;
    }
    return r;
}

// Every occurrence of `de` replaced by `vers`; what was inserted is not searched again.
inline void remplacer(std::string& t, std::string_view de, std::string_view vers) {
    for (std::size_t p = t.find(de); p != std::string::npos; p = t.find(de, p + vers.size()))
        t.replace(p, de.size(), vers);
}

// Whether the code point is part of a word: a letter, a mark, a digit or a joining
// punctuation.
[[nodiscard]] inline bool lettre_de_mot(char32_t c) {
    using socle::unicode::Categorie;
    const auto k = socle::unicode::categorie(c);
    return (k >= Categorie::Lu && k <= Categorie::No) || k == Categorie::Pc;
}

// Every occurrence of the whole word `de` replaced by `vers`: one with a letter, digit or mark
// right before or after it is part of another word and stays.
inline void remplacer_mot(std::string& t, std::string_view de, std::string_view vers) {
    const auto avant_est_lettre = [&](std::size_t p) {
        if (p == 0) return false;
        std::size_t d = p - 1;
        while (d > 0 && p - d < 4 && (static_cast<unsigned char>(t[d]) & 0xC0) == 0x80) --d;
        const auto pas = socle::decoder_utf8(t, d);
        return d + pas.longueur == p && lettre_de_mot(pas.point);
    };
    const auto apres_est_lettre = [&](std::size_t p) {
        return p < t.size() && lettre_de_mot(socle::decoder_utf8(t, p).point);
    };
    for (std::size_t p = t.find(de); p != std::string::npos;) {
        if (avant_est_lettre(p) || apres_est_lettre(p + de.size())) {
            p = t.find(de, p + 1);
            continue;
        }
        t.replace(p, de.size(), vers);
        p = t.find(de, p + vers.size());
    }
}

// Without its trailing full stops and spaces.
[[nodiscard]] inline std::string_view sans_points_finaux(std::string_view n) {
    while (!n.empty() && (n.back() == '.' || n.back() == ' ')) n.remove_suffix(1);
    return n;
}

}  // namespace tesku_revue::texte
