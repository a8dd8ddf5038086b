// The seccomp filter of the sandbox, as a BPF program. Its rules are compiled with libseccomp
// once, when the programs are built (compiling them takes longer than starting a sandbox), and
// every sandbox loads that compiled copy.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "socle/descripteur.hpp"
#include "socle/resultat.hpp"

namespace plateforme::bac_a_sable {

// Refuses TIOCSTI and TIOCLINUX (compared on their low 32 bits, for every ABI of this
// machine), new Unix sockets (socket pairs stay), io_uring, and the key calls on any keyring
// but the session's (its own: the launcher gives it a new one); and, when `sans_landlock` is set
// (no Landlock scoping of signals), signals other than stop and continue sent to the whole
// process group. Compiles the rules now: for the build and for the check of the built-in copy.
[[nodiscard]] socle::Resultat<std::vector<std::uint8_t>, std::string> compiler_filtre_seccomp(
    bool sans_landlock);

// The program that compiler_filtre_seccomp(sans_landlock) gave when this system was built.
// Defined in the source the build generates.
[[nodiscard]] std::span<const std::uint8_t> filtre_seccomp_integre(bool sans_landlock);

// The built-in program in a memory file, read from its start, for the sandbox tool.
[[nodiscard]] socle::Resultat<socle::Descripteur, std::string> filtre_seccomp(bool sans_landlock);

}  // namespace plateforme::bac_a_sable
