// Frame pacing of one window: a frame is drawn only when something asked for one, never more
// often than the display refreshes, and any number of requests between two frames collapse
// into one. A window with nothing pending has no deadline, so the loop sleeps with no timer.
// The caller passes the current instant; nothing here reads a clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace orvel_app {

using Instant = std::chrono::steady_clock::time_point;
using Duree = std::chrono::steady_clock::duration;

// The instant plus a duration, stopping at the largest instant instead of wrapping.
[[nodiscard]] Instant plus_sature(Instant t, Duree d);

// The earlier of two optional deadlines (none counts as never).
[[nodiscard]] std::optional<Instant> plus_tot(std::optional<Instant> a, std::optional<Instant> b);

// The shortest time between two frames for a display refresh rate in millihertz: one refresh,
// or 1/120 s when the rate is unknown or below 30 Hz.
[[nodiscard]] Duree intervalle_trames(std::optional<std::uint32_t> millihertz);

// What the frame builder reports about one frame.
struct DrapeauxTrame {
    bool presentee = false;      // a frame was presented
    bool contenu_shell = false;  // it showed shell content
    bool redemander = false;     // draw again as soon as pacing allows
    bool reessayer = false;      // nothing could be presented now; try later
};

// A synchronized-output hold delays frames by at most this much from its start.
inline constexpr Duree retenue_max = std::chrono::seconds(1);

class Cadence {
  public:
    // `intervalle`: the shortest time between two frames (one display refresh).
    Cadence(Instant creation, Duree intervalle);

    // Asks for a frame. True when the caller must ask the window system for a redraw now;
    // otherwise a frame is already coming or a deadline is set for the wake-up step. A request
    // brings a later deadline forward to the paced time, so that a frame never waits on a
    // deadline set for another reason (the end of a synchronized-output hold, a retry).
    [[nodiscard]] bool demander(Instant maintenant);

    // The redraw event arrived. False when the shell's synchronized output holds the frame
    // back (a deadline is then set at most 1 s after the hold began); true to draw.
    [[nodiscard]] bool commencer(Instant maintenant, bool sortie_synchronisee);

    // The frame was built. True when the caller must ask the window system for a redraw now.
    [[nodiscard]] bool terminer(Instant maintenant, const DrapeauxTrame& drapeaux);

    // Sets a deadline, keeping an earlier one that is already set.
    void programmer(Instant echeance);

    // The wake-up step before the loop waits: a deadline that has come is turned into a
    // request. `redessiner` tells the caller to ask for a redraw; `echeance` is the deadline
    // still pending, which the loop waits for (the earliest over all windows).
    struct Reveil {
        bool redessiner = false;
        std::optional<Instant> echeance;
    };
    [[nodiscard]] Reveil reveiller(Instant maintenant);

    [[nodiscard]] std::optional<Instant> echeance() const { return echeance_; }
    [[nodiscard]] bool trame_demandee() const { return trame_demandee_; }
    [[nodiscard]] Instant derniere_trame() const { return derniere_trame_; }
    [[nodiscard]] std::uint64_t trames_presentees() const { return trames_presentees_; }
    [[nodiscard]] Duree intervalle() const { return intervalle_; }

  private:
    Instant debut_;
    Instant derniere_trame_;
    Duree intervalle_;
    std::optional<Instant> echeance_;
    bool trame_demandee_ = false;
    std::optional<Instant> retenue_;
    std::uint64_t trames_presentees_ = 0;
};

}  // namespace orvel_app
