// When output read from the terminal goes on to the model. A flood is gathered for a moment, so
// that the model takes it in large chunks rather than with a wake-up for every read; output
// that comes after a quiet spell (the echo of a key, a prompt) goes as soon as it is read, since
// nothing else is coming that it could be gathered with. The caller passes the instants.
#pragma once

#include <chrono>
#include <optional>

namespace orvel_pty {

class Rassemblement {
  public:
    using Instant = std::chrono::steady_clock::time_point;
    using Duree = std::chrono::steady_clock::duration;
    // How long output read may wait for more before it is fed; also how long the reader must
    // have held nothing for the next output to count as coming after a quiet spell.
    static constexpr std::chrono::milliseconds attente_max{1};

    // The reader begins to wait for output with nothing in hand.
    void au_repos(Instant maintenant) {
        if (!repos_) repos_ = maintenant;
    }
    // Output was read into the buffer being filled.
    void lu(Instant maintenant) {
        if (!debut_) {
            debut_ = maintenant;
            apres_calme_ = repos_ && maintenant - *repos_ >= attente_max;
        }
        repos_.reset();
    }
    // The buffer was handed over.
    void transmis() {
        debut_.reset();
        apres_calme_ = false;
    }
    // With output in hand and nothing more to read for now: how much longer to wait for more,
    // or none when it must go as soon as the feeder is free.
    [[nodiscard]] std::optional<Duree> attendre_encore(Instant maintenant) const {
        if (!debut_ || apres_calme_) return std::nullopt;
        const Duree ecoule = maintenant - *debut_;
        if (ecoule >= attente_max) return std::nullopt;
        return Duree(attente_max) - ecoule;
    }

  private:
    std::optional<Instant> repos_;  // since when the reader has held nothing
    std::optional<Instant> debut_;  // when the buffer being filled got its first output
    bool apres_calme_ = false;      // that first output came after a quiet spell
};

}  // namespace orvel_pty
