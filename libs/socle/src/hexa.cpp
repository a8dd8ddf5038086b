/*
 * Turns bytes into lower-case hexadecimal text and back, two digits per byte with the high half
 * first; writing appends to a string, while reading gives all the bytes or nothing.
 */
#include "socle/hexa.hpp"

namespace socle {

void ajouter_hexa(std::string& sortie, std::span<const std::uint8_t> octets) {
    static constexpr char chiffres[] = "0123456789abcdef";
    sortie.reserve(sortie.size() + 2 * octets.size());
    for (std::uint8_t o : octets) {
        sortie.push_back(chiffres[o >> 4]);
        sortie.push_back(chiffres[o & 0xF]);
    }
}

std::string vers_hexa(std::span<const std::uint8_t> octets) {
    std::string s;
    ajouter_hexa(s, octets);
    return s;
}

std::optional<std::vector<std::uint8_t>> depuis_hexa(std::string_view texte) {
    if (texte.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> octets;
    octets.reserve(texte.size() / 2);
    for (std::size_t i = 0; i < texte.size(); i += 2) {
        auto haut = chiffre_hexa(texte[i]);
        auto bas = chiffre_hexa(texte[i + 1]);
        if (!haut || !bas) return std::nullopt;
        // For "a7", haut is 10 and bas is 7, giving 10 << 4 | 7 = 167.
        octets.push_back(static_cast<std::uint8_t>(*haut << 4 | *bas));
    }
    return octets;
}

}  // namespace socle
