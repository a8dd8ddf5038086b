// A record whose codec is instantiated in one source file and declared extern elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "tesku_objets/cbor/codec.hpp"

namespace essai {

struct Instancie {
    std::string nom;
    std::uint32_t n = 0;
    friend bool operator==(const Instancie&, const Instancie&) = default;
    static constexpr auto champs = std::tuple{tesku_objets::cbor::champ("nom", &Instancie::nom),
                                              tesku_objets::cbor::champ("n", &Instancie::n)};
};

}  // namespace essai

TESKU_CBOR_DECLARER(essai::Instancie);
