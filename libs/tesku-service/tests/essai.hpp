// Shared by the service library's tests: CBOR written as hexadecimal, with texts spelled out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "socle/hexa.hpp"
#include "tesku_service/api/lecture.hpp"

namespace essai {

namespace api = tesku_service::api;

// Hexadecimal with blanks, and 'texte' spelled between single quotes: "a1 'fait' 01".
inline std::vector<std::uint8_t> cbor(std::string_view h) {
    std::vector<std::uint8_t> sortie;
    std::string chiffres;
    auto vider = [&] {
        if (!chiffres.empty()) {
            auto o = socle::depuis_hexa(chiffres).value();
            sortie.insert(sortie.end(), o.begin(), o.end());
            chiffres.clear();
        }
    };
    for (std::size_t i = 0; i < h.size(); ++i) {
        if (h[i] == '\'') {
            vider();
            const std::size_t fin = h.find('\'', i + 1);
            const std::string_view texte = h.substr(i + 1, fin - i - 1);
            // a text head of the shortest form, then its bytes
            if (texte.size() < 24) {
                sortie.push_back(static_cast<std::uint8_t>(0x60 + texte.size()));
            } else {
                sortie.push_back(0x78);
                sortie.push_back(static_cast<std::uint8_t>(texte.size()));
            }
            sortie.insert(sortie.end(), texte.begin(), texte.end());
            i = fin;
        } else if (h[i] != ' ') {
            chiffres.push_back(h[i]);
        }
    }
    vider();
    return sortie;
}

// The bare message of a request's decoding failure, or "<reussite>".
inline std::string refus_requete(std::string_view h) {
    auto r = api::lire_requete(cbor(h));
    return r ? "<reussite>" : r.error().message();
}
inline std::string refus_reponse(std::string_view h) {
    auto r = api::lire_enveloppe_reponse(cbor(h));
    return r ? "<reussite>" : r.error().message();
}

}  // namespace essai
