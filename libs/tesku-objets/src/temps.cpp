#include "tesku_objets/temps.hpp"

#include <ctime>

namespace tesku_objets::temps {

std::uint64_t HorlogeSysteme::maintenant() const {
    struct timespec ts {};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000;
}

}  // namespace tesku_objets::temps
