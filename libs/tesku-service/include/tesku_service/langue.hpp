// The language of the texts shown to the person, chosen once per process: TESKU_LANGUE,
// then LC_ALL, then LANG (this system has no preferred-languages setting of its own); a value
// beginning "fr" gives French, "en" English, and English when none decides.
#pragma once

#include <optional>
#include <string_view>

namespace tesku_service::langue {

enum class Langue : unsigned char { Francais, Anglais };

// The language detected from the environment (read once, then kept).
[[nodiscard]] Langue detecter_langue();
// Forces a language for the rest of the process (none: back to the detected one). The
// terminal never sets it; the service's tests and settings may.
void imposer(std::optional<Langue> langue);
// The language in force.
[[nodiscard]] Langue langue();
// The text of the language in force.
[[nodiscard]] std::string_view t(std::string_view francais, std::string_view anglais);

}  // namespace tesku_service::langue
