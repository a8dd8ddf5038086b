// Frames on a connected stream socket: a 4-byte big-endian length, then exactly that many
// bytes holding one CBOR item, at most 1 MiB. Interrupted receives and sends are resumed;
// sends never raise SIGPIPE. The service socket and the bridge share these two functions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tesku_service/api/lecture.hpp"

namespace tesku_service::transport {

using api::ErreurCadre;
using api::ResultatCadre;

// One frame's body, or TropGrand (nothing of the body consumed) or Transport. The body is
// reserved at its announced size only after the cap check.
[[nodiscard]] ResultatCadre<std::vector<std::uint8_t>> lire_trame(int fd);
// The length, then the body, each sent whole; Illisible when the body is over the cap
// (nothing sent), Transport when a send fails.
[[nodiscard]] ResultatCadre<void> ecrire_trame(int fd, std::span<const std::uint8_t> corps);
// Encodes the borrowed reply and sends it as one frame.
[[nodiscard]] ResultatCadre<void> envoyer_reponse(int fd, const api::Reponse& reponse);

}  // namespace tesku_service::transport
