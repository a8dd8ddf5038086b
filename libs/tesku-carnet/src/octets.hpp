// Byte helpers of the journal's file formats: a text's bytes, and the fixed-width integers
// that frames, associated data and store objects are built of.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tesku_carnet::octets {

[[nodiscard]] inline std::span<const std::uint8_t> de(std::string_view t) {
    return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

// Eight bytes, most significant first.
inline void ecrire_gros_boutiste(std::uint64_t v, std::uint8_t* sortie) {
    for (int i = 7; i >= 0; --i) {
        sortie[i] = static_cast<std::uint8_t>(v & 0xFF);
        v >>= 8;
    }
}

// Four bytes, least significant first.
inline void ecrire_petit_boutiste(std::uint32_t v, std::uint8_t* sortie) {
    for (int i = 0; i < 4; ++i) {
        sortie[i] = static_cast<std::uint8_t>(v & 0xFF);
        v >>= 8;
    }
}

[[nodiscard]] inline std::uint32_t lire_petit_boutiste(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace tesku_carnet::octets
