// The framing error of the service socket and its three texts, which the terminal and the
// launcher show as they are (in French whatever the language in force).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "tesku_objets/cbor/erreur.hpp"

namespace tesku_service::api {

struct ErreurCadre {
    // A frame being read announces more than the cap.
    struct TropGrand {
        std::uint64_t longueur = 0;
        friend bool operator==(const TropGrand&, const TropGrand&) = default;
    };
    // A receive or send failed, or the stream ended inside a frame; `code` is the errno, 0
    // when the stream ended ("failed to fill whole buffer") or a send wrote nothing.
    struct Transport {
        int code = 0;
        std::string texte;
        friend bool operator==(const Transport&, const Transport&) = default;
    };
    // A record cannot be encoded or decoded, or its encoding is over the cap.
    struct Illisible {
        std::string texte;
        friend bool operator==(const Illisible&, const Illisible&) = default;
    };

    std::variant<TropGrand, Transport, Illisible> cas;

    [[nodiscard]] static ErreurCadre de_cbor(const tesku_objets::cbor::ErreurCbor& e) {
        return {Illisible{e.texte()}};
    }
    // "message de {n} octets, au-delà du plafond de 1 Mo", "transport : {e}",
    // "message illisible : {e}".
    [[nodiscard]] std::string texte() const;
    friend bool operator==(const ErreurCadre&, const ErreurCadre&) = default;
};

}  // namespace tesku_service::api
