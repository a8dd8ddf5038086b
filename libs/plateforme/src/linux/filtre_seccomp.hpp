// The seccomp filter of the sandbox, compiled to a BPF program in a memory file.
#pragma once

#include <string>

#include "socle/descripteur.hpp"
#include "socle/resultat.hpp"

namespace plateforme::bac_a_sable {

// Refuses TIOCSTI and TIOCLINUX (compared on their low 32 bits, for every ABI of this
// machine), new Unix sockets (socket pairs stay), io_uring, and the key calls on any keyring
// but the session's (its own: the launcher gives it a new one); and, when `sans_landlock` is set
// (no Landlock scoping of signals), signals other than stop and continue sent to the whole
// process group.
[[nodiscard]] socle::Resultat<socle::Descripteur, std::string> filtre_seccomp(bool sans_landlock);

}  // namespace plateforme::bac_a_sable
