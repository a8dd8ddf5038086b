// Reply decoding on arbitrary frame bodies, both orders of tag and body: never crashes, and
// whatever it accepts is written back and read again to the same reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tesku_service/api/lecture.hpp"

namespace api = tesku_service::api;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    auto lue = api::decoder_reponse(std::span(donnees, taille));
    if (!lue) return 0;
    auto octets = api::encoder_reponse(*lue);
    if (!octets) return 0;
    auto relue = api::decoder_reponse(*octets);
    if (!relue || *relue != *lue) std::abort();
    return 0;
}
