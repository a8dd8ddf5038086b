// Readers for the arguments of operating-system commands: colour specifications and the
// lenient base64 of clipboard writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvel_vt/couleur.hpp"

namespace orvel_vt::osc {

// "rgb:R/G/B" (1 to 4 hex digits each), "#RGB" forms of 3, 6, 9 or 12 digits, or a colour name.
[[nodiscard]] std::optional<couleur::Rgb> lire_couleur(std::string_view texte);
// Standard alphabet; blanks skipped, '=' only at the end, leftover bits dropped.
[[nodiscard]] std::optional<std::string> decoder_base64(std::string_view texte);

}  // namespace orvel_vt::osc
