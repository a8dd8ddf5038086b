// What a child process gets between fork and exec, so that a program starts as a fresh one;
// and following another process until it ends.
#pragma once

#include <cstdint>
#include <string>

#include "socle/descripteur.hpp"

namespace plateforme::processus {

// How a child program ended: with an exit status, by a signal, or not at all because it could
// not be started (the system's text for why).
struct Fin {
    enum class Genre : std::uint8_t { Sortie, Signal, NonLance };
    Genre genre = Genre::NonLance;
    int valeur = 0;  // the exit status or the signal
    std::string erreur;
    friend bool operator==(const Fin&, const Fin&) = default;
};

// A descriptor that follows the process at the other end of a connected Unix socket, opened
// close-on-exec; invalid when the peer cannot be named.
[[nodiscard]] socle::Descripteur suivre_pair(int socket) noexcept;
// True once the process that `suivi` follows has ended (never for an invalid descriptor).
[[nodiscard]] bool processus_fini(const socle::Descripteur& suivi) noexcept;

// Unblocks every signal and gives every one its default disposition, the two that the C
// library keeps for itself included (it refuses to change those, so an ancestor that ignored
// them would otherwise pass that on). Only async-signal-safe calls: for use after fork.
void signaux_par_defaut() noexcept;

}  // namespace plateforme::processus
