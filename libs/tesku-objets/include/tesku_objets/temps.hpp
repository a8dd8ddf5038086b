// The engine's one clock: milliseconds since 1970-01-01 00:00 UTC. The service hands one
// shared handle to every part; nothing in the engine reads the system time otherwise.
#pragma once

#include <atomic>
#include <cstdint>

namespace tesku_objets::temps {

class Horloge {
  public:
    virtual ~Horloge() = default;
    [[nodiscard]] virtual std::uint64_t maintenant() const = 0;
};

// The system's real-time clock; 0 before 1970.
class HorlogeSysteme final : public Horloge {
  public:
    [[nodiscard]] std::uint64_t maintenant() const override;
};

// A clock that moves only when told to, for tests where time matters.
class HorlogeManuelle final : public Horloge {
  public:
    explicit HorlogeManuelle(std::uint64_t depart = 0) : ms_(depart) {}
    [[nodiscard]] std::uint64_t maintenant() const override { return ms_.load(); }
    void regler(std::uint64_t ms) { ms_.store(ms); }
    void avancer(std::uint64_t ms) { ms_.fetch_add(ms); }

  private:
    std::atomic<std::uint64_t> ms_;
};

// Days are UTC days since 1970-01-01.
[[nodiscard]] constexpr std::uint64_t jour_de(std::uint64_t ms) {
    return ms / 86'400'000;
}

}  // namespace tesku_objets::temps
