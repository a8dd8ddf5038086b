// Unsigned arithmetic that stops at the largest value instead of wrapping, for sizes,
// counters and times that must never come back round to small numbers.
#pragma once

#include <cstdint>
#include <limits>

namespace socle {

[[nodiscard]] constexpr std::uint64_t ajouter_sature(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

[[nodiscard]] constexpr std::uint64_t multiplier_sature(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// Stops at zero.
[[nodiscard]] constexpr std::uint64_t soustraire_sature(std::uint64_t a, std::uint64_t b) noexcept {
    return a > b ? a - b : 0;
}

}  // namespace socle
