// Records and helpers shared by the codec's tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "socle/hexa.hpp"
#include "tesku_objets/cbor/codec.hpp"
#include "tesku_objets/listes.hpp"

namespace essai {

namespace cbor = tesku_objets::cbor;

inline std::vector<std::uint8_t> hexa(std::string_view h) {
    std::string propre;
    for (char c : h)
        if (c != ' ') propre.push_back(c);
    return socle::depuis_hexa(propre).value();
}

struct Interieur {
    std::string b;
    std::optional<std::uint16_t> c;
    friend bool operator==(const Interieur&, const Interieur&) = default;
    static constexpr std::string_view description = "struct Interieur";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs =
        std::tuple{cbor::champ("b", &Interieur::b), cbor::champ("c", &Interieur::c)};
};

struct Exterieur {
    std::uint64_t a = 0;
    Interieur interieur;
    std::vector<std::uint8_t> octets;
    tesku_objets::Choix choix = tesku_objets::Choix::Garder;
    bool drapeau = false;
    std::vector<std::string> liste;
    friend bool operator==(const Exterieur&, const Exterieur&) = default;
    static constexpr std::string_view description = "struct Exterieur";
    static constexpr auto champs = std::tuple{
        cbor::champ("a", &Exterieur::a),
        cbor::champ("interieur", &Exterieur::interieur),
        cbor::champ("octets", &Exterieur::octets),
        cbor::champ("choix", &Exterieur::choix),
        cbor::champ_defaut("drapeau", &Exterieur::drapeau),
        cbor::champ_defaut("liste", &Exterieur::liste),
    };
};

template <class T>
std::string erreur(std::string_view h, const cbor::Dialecte& d = cbor::dialecte_socket,
                   cbor::Mode m = cbor::Mode::Direct) {
    auto r = cbor::decoder<T>(hexa(h), d, m);
    if (r) return "<reussite>";
    return r.error().message();
}

}  // namespace essai
