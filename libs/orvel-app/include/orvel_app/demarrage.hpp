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

// DISPLAY or WAYLAND_DISPLAY names a display: without either, no window can open.
[[nodiscard]] bool session_graphique();

// The index of the first "-e", and the words after it (none when nothing follows).
[[nodiscard]] std::optional<std::size_t> position_e(const std::vector<std::string>& arguments);
[[nodiscard]] std::optional<std::vector<std::string>> commande_apres_e(
    const std::vector<std::string>& arguments, std::optional<std::size_t> index);

// The whole program; returns the process's exit status.
int main(int argc, char** argv);

}  // namespace orvel_app

#include <atomic>
#include <chrono>

namespace orvel_app {

// The start-up measurement asked by ORVEL_MESURE_ALLUMAGE, set once before any thread starts
// and only read afterwards.
struct Allumage {
    std::chrono::steady_clock::time_point debut;
    bool actif = false;    // the one-shot "orvel-allumage" lines
    bool quitter = false;  // end after the first frame that shows shell content
    bool detail = false;   // the "orvel-jalon" lines
    std::atomic<bool> fenetre_creee{false};
    std::atomic<bool> adaptateur_pret{false};
    std::atomic<bool> premiere_trame{false};
    std::atomic<bool> premier_octet{false};
    std::atomic<bool> premiere_trame_shell{false};
};

// "1", "quitter" and "detail", compared byte for byte; anything else turns nothing on.
void regler_allumage(std::optional<std::string_view> valeur,
                     std::chrono::steady_clock::time_point debut);
[[nodiscard]] const Allumage* allumage();
// One milestone line, in detail mode only.
void jalon(std::string_view etiquette);
// One one-shot line per flag and process.
void jalon_unique(std::atomic<bool> Allumage::*drapeau, std::string_view etiquette);
// The text of a line, for a given elapsed time.
[[nodiscard]] std::string ligne_jalon(bool unique, std::chrono::steady_clock::duration ecoule,
                                      std::string_view etiquette);

}  // namespace orvel_app
