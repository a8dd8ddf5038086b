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

// Without its trailing full stops and spaces.
[[nodiscard]] inline std::string_view sans_points_finaux(std::string_view n) {
    while (!n.empty() && (n.back() == '.' || n.back() == ' ')) n.remove_suffix(1);
    return n;
}

}  // namespace tesku_revue::texte
