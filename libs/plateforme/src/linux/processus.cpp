#include "plateforme/processus.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plateforme::processus {

namespace {

// The kernel's own sigaction, which the C library's wrapper would not pass for its reserved
// signals.
struct ActionNoyau {
    void (*gestionnaire)(int);
    unsigned long drapeaux;
    void (*restaurateur)();
    unsigned long masque;
};

}  // namespace

void signaux_par_defaut() noexcept {
    sigset_t vide;
    sigemptyset(&vide);
    ::sigprocmask(SIG_SETMASK, &vide, nullptr);
    const ActionNoyau defaut{SIG_DFL, 0, nullptr, 0};
    for (int s = 1; s <= 64; ++s) {
        if (s == SIGKILL || s == SIGSTOP) continue;
        ::syscall(SYS_rt_sigaction, s, &defaut, nullptr, sizeof defaut.masque);
    }
}

}  // namespace plateforme::processus
