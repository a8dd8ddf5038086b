// The language of the texts shown to the person, chosen once per process: TESKU_LANGUE,
// then LC_ALL, then LANG (this system has no preferred-languages setting of its own); a value
// beginning "fr" gives French, "en" English, and English when none decides. The terminal, its
// service and the launcher all choose through this one rule.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace tesku_service::langue {

enum class Langue : unsigned char { Francais, Anglais };

// The reading of one candidate value, as a person or a system may write it: white space,
// quotation marks and commas at both ends are dropped and the case of letters does not count
// (` "fr-CA", ` and "FR" are French, "EN_us" English); none when it names neither language.
[[nodiscard]] std::optional<Langue> analyser_langue(std::string_view valeur);

// The choice over an environment, read through `variable` (null when a name is unset): the
// first of TESKU_LANGUE, LC_ALL and LANG that is UTF-8 and reads as a language decides.
[[nodiscard]] Langue langue_de_l_environnement(
    const std::function<const char*(const char*)>& variable);

// The language detected from the process's environment (read once, then kept).
[[nodiscard]] Langue detecter_langue();
// Forces a language for the rest of the process (none: back to the detected one). The
// terminal never sets it; the service's tests and settings may.
void imposer(std::optional<Langue> langue);
// The language in force.
[[nodiscard]] Langue langue();
// The text of the language in force.
[[nodiscard]] std::string_view t(std::string_view francais, std::string_view anglais);

}  // namespace tesku_service::langue
