// Landlock scoping as Linux 6.12 knows it (this system's headers stop at its first version):
// a process that applies it can no longer signal, nor reach by an abstract Unix socket, any
// process outside its own domain. Shared by the launcher, which asks whether the kernel has it,
// and the keeper, which applies it to the program alone.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace plateforme::bac_a_sable::landlock {

struct Attributs {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;
    std::uint64_t scoped;
};
constexpr std::uint64_t portee_unix_abstrait = 1;  // LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
constexpr std::uint64_t portee_signaux = 2;        // LANDLOCK_SCOPE_SIGNAL
constexpr int abi_portees = 6;

inline int version() {
    const long v = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u /* VERSION */);
    return v < 0 ? 0 : static_cast<int>(v);
}

// Scopes the calling thread and everything it starts from now on. Only async-signal-safe
// calls: for use after fork.
inline bool appliquer() {
    Attributs a{0, 0, portee_unix_abstrait | portee_signaux};
    const long fd = ::syscall(SYS_landlock_create_ruleset, &a, sizeof a, 0u);
    if (fd < 0) return false;
    const long r = ::syscall(SYS_landlock_restrict_self, static_cast<int>(fd), 0u);
    ::close(static_cast<int>(fd));
    return r == 0;
}

}  // namespace plateforme::bac_a_sable::landlock
