// Hexadecimal text of bytes: written in lower case, read in either case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace socle {

[[nodiscard]] std::string vers_hexa(std::span<const std::uint8_t> octets);
void ajouter_hexa(std::string& sortie, std::span<const std::uint8_t> octets);

// The value of one hexadecimal digit, or nothing for any other byte.
[[nodiscard]] constexpr std::optional<std::uint8_t> chiffre_hexa(char c) noexcept {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// Nothing when the text has an odd length or a byte that is not a digit.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> depuis_hexa(std::string_view texte);

}  // namespace socle
