// Linked into a copy of the launcher for the tests: its sandbox is built as on a kernel without
// Landlock's scoping of signals, so that the seccomp filter that stands in for it is tried
// through the real program on any kernel.
#include "plateforme/bac_a_sable.hpp"

namespace {

const bool force = [] {
    plateforme::bac_a_sable::forcer_sans_landlock(true);
    return true;
}();

}  // namespace
