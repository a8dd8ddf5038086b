// Detectors of personal data in a text: a French social-security number (NIR), an IBAN of
// one of 37 European countries and a payment-card number. Each finds a candidate standing
// alone between word boundaries, possibly in groups split by single separators, and
// confirms it by its check digits. They answer yes or no and keep nothing.
//
// Word boundaries and the characters taken are ASCII only, so a text is scanned as bytes:
// every byte of a non-ASCII character is a non-alphanumeric, as the character is.
#pragma once

#include <string_view>

namespace tesku_porte::detecteurs {

[[nodiscard]] bool nir_valide(std::string_view texte) noexcept;
[[nodiscard]] bool iban_valide(std::string_view texte) noexcept;

[[nodiscard]] bool contient_nir(std::string_view texte) noexcept;
[[nodiscard]] bool contient_iban(std::string_view texte) noexcept;
[[nodiscard]] bool contient_numero_carte(std::string_view texte) noexcept;

}  // namespace tesku_porte::detecteurs
