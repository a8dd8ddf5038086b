// The CBOR wire format (RFC 8949) as far as this codec reads and writes it: an item opens with
// one initial byte, whose top three bits are the major type and whose low five bits are the
// additional information (a small value, the size of the argument that follows, or the mark
// of an indefinite length).
#pragma once

#include <cstdint>

namespace tesku_objets::cbor {

enum class Majeur : std::uint8_t {
    NonSigne,   // an unsigned integer
    Negatif,    // -1 - argument
    Octets,     // a byte string
    Texte,      // a UTF-8 text string
    Tableau,    // an array of `argument` items
    Map,        // a map of `argument` key and value pairs
    Etiquette,  // a tag number followed by the tagged item
    Simple,     // simple values, floats and the break code
};

// Additional information past the small values 0-23.
namespace info {
inline constexpr std::uint8_t un_octet = 24;  // the argument takes the next byte
inline constexpr std::uint8_t deux_octets = 25;
inline constexpr std::uint8_t quatre_octets = 26;
inline constexpr std::uint8_t huit_octets = 27;
inline constexpr std::uint8_t premiere_reservee = 28;  // 28-30 are malformed
inline constexpr std::uint8_t indefinie = 31;          // indefinite length, or the break code
}  // namespace info

// Simple values of major type 7 (with the additional information of the same number).
namespace simple {
inline constexpr std::uint8_t faux = 20;
inline constexpr std::uint8_t vrai = 21;
inline constexpr std::uint8_t nul = 22;
inline constexpr std::uint8_t indefini = 23;
}  // namespace simple

// Tags of the big numbers, whose byte string holds the magnitude.
namespace etiquette {
inline constexpr std::uint64_t grand_positif = 2;
inline constexpr std::uint64_t grand_negatif = 3;
}  // namespace etiquette

// The break code that ends an indefinite item.
inline constexpr std::uint8_t octet_arret = 0xFF;

[[nodiscard]] constexpr std::uint8_t octet_initial(Majeur m, std::uint8_t info) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(m) << 5 | info);
}

}  // namespace tesku_objets::cbor
