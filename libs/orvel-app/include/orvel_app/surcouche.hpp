// An overlay: a small terminal model into which the panel's text image is written as
// escape-sequence text, with the plan that draws it, so that the panel is drawn exactly like
// terminal output. Two per window: the full-window panel and the status bar. Main thread only.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "orvel_rendu/trame.hpp"
#include "orvel_vt/etat.hpp"

namespace orvel_app {

class Surcouche {
  public:
    Surcouche();

    // Shows `texte` alone: attributes reset, screen cleared, autowrap off (a long line is cut
    // at the last column) and the cursor hidden. Replies and notifications are dropped.
    void repeindre(std::string_view texte);
    // Resizes only when the size differs.
    void redimensionner(std::uint16_t lignes, std::uint16_t colonnes);
    // Moves the plan; a moved plan redraws every row.
    void placer(std::uint32_t x, std::uint32_t y);

    // The layer handed to a frame.
    [[nodiscard]] orvel_rendu::EntreePlan entree(bool focus);

    [[nodiscard]] orvel_rendu::Plan& plan() { return plan_; }
    // For tests: the terminal, read under no lock (main thread only).
    [[nodiscard]] const orvel_vt::etat::Terminal& terminal() const { return terminal_; }

  private:
    orvel_rendu::Plan plan_{0, 0};
    std::mutex verrou_;
    orvel_vt::etat::Terminal terminal_;
};

}  // namespace orvel_app
