// What a child process gets between fork and exec, so that a program starts as a fresh one.
#pragma once

namespace plateforme::processus {

// Unblocks every signal and gives every one its default disposition, the two that the C
// library keeps for itself included (it refuses to change those, so an ancestor that ignored
// them would otherwise pass that on). Only async-signal-safe calls: for use after fork.
void signaux_par_defaut() noexcept;

}  // namespace plateforme::processus
