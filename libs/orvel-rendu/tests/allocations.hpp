// How many times the test program allocated with operator new, so that a test can show that a
// path allocates nothing.
#pragma once

#include <cstdint>

namespace essai {

[[nodiscard]] std::uint64_t allocations_faites();

}  // namespace essai
