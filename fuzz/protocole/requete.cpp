// Request decoding on arbitrary frame bodies: never crashes, never reads out of bounds, and
// whatever it accepts is written back and read again to the same request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tesku_service/api/lecture.hpp"

namespace api = tesku_service::api;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    auto lue = api::decoder_requete(std::span(donnees, taille));
    if (!lue) return 0;
    auto octets = api::encoder_requete(lue->requete);
    if (!octets) return 0;  // a byte string read as bytes may take twice its room as integers
    auto relue = api::decoder_requete(*octets);
    if (!relue || relue->requete != lue->requete) std::abort();
    return 0;
}
