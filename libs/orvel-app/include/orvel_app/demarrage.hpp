// The terminal program's start-up values read from its command line and environment, and its
// whole life (`main`): window loop, sessions, shut-down and exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel_app {

// A grid size from a variable's text: blanks trimmed, an optional "+", decimal digits, 1 to
// 65535; anything else (or none) gives the default.
[[nodiscard]] std::uint16_t lire_u16_texte(std::optional<std::string_view> valeur,
                                           std::uint16_t defaut);
[[nodiscard]] std::uint16_t lire_u16(const char* nom, std::uint16_t defaut);

// ORVEL_TEST is set and is not exactly "0".
[[nodiscard]] bool mode_test();

// The index of the first "-e", and the words after it (none when nothing follows).
[[nodiscard]] std::optional<std::size_t> position_e(const std::vector<std::string>& arguments);
[[nodiscard]] std::optional<std::vector<std::string>> commande_apres_e(
    const std::vector<std::string>& arguments, std::optional<std::size_t> index);

// The whole program; returns the process's exit status.
int main(int argc, char** argv);

}  // namespace orvel_app
