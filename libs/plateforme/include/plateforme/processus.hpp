// What a child process gets between fork and exec, so that a program starts as a fresh one;
// following another process until it ends; and stopping only once the program waited for has.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>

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

// While it lives, the terminal's stop key (SIGTSTP) does not stop this process. A process that
// runs a program in its own process group holds one while the program runs, and stops itself
// with `s_arreter` only once the program has stopped: the shell then reports the job stopped
// only when nothing of it can still read the terminal. Its children get the default
// disposition back through `signaux_par_defaut`.
class ArretDiffere {
  public:
    ArretDiffere() noexcept;
    ArretDiffere(ArretDiffere&& autre) noexcept
        : avant_(autre.avant_), actif_(std::exchange(autre.actif_, false)) {}
    ArretDiffere& operator=(ArretDiffere&&) = delete;
    ~ArretDiffere();

  private:
    struct sigaction avant_ {};
    bool actif_ = true;
};

// Stops this process as the stop key would, even while the key is deferred, and returns once
// it is continued; at once in an orphaned process group, which the system does not stop.
void s_arreter() noexcept;

// Waits for the child `pid`, run in this process's group, to end. Each time it stops, this
// process stops after it (`s_arreter`) and continues it once continued itself.
[[nodiscard]] Fin attendre_enfant(pid_t pid);

}  // namespace plateforme::processus
