#include "plateforme/processus.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

socle::Descripteur suivre_pair(int socket) noexcept {
    ucred pair{};
    socklen_t taille = sizeof pair;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &pair, &taille) != 0 || pair.pid <= 0)
        return {};
    // A process descriptor is always close-on-exec, and names this process even if its
    // number is later given to another one.
    return socle::Descripteur(static_cast<int>(::syscall(SYS_pidfd_open, pair.pid, 0)));
}

bool processus_fini(const socle::Descripteur& suivi) noexcept {
    if (!suivi) return false;
    pollfd p{suivi.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP)) != 0;
}

ArretDiffere::ArretDiffere() noexcept {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    actif_ = ::sigaction(SIGTSTP, &ignore, &avant_) == 0;
}

ArretDiffere::~ArretDiffere() {
    if (actif_) ::sigaction(SIGTSTP, &avant_, nullptr);
}

void s_arreter() noexcept {
    struct sigaction defaut {
    }, avant{};
    defaut.sa_handler = SIG_DFL;
    sigemptyset(&defaut.sa_mask);
    if (::sigaction(SIGTSTP, &defaut, &avant) != 0) return;
    sigset_t arret, masque;
    sigemptyset(&arret);
    sigaddset(&arret, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &arret, &masque);
    // Sent to this thread, the signal acts before the call returns, while its default action is
    // still in place.
    (void)::raise(SIGTSTP);  // fails only for a signal that does not exist
    ::pthread_sigmask(SIG_SETMASK, &masque, nullptr);
    ::sigaction(SIGTSTP, &avant, nullptr);
}

Fin attendre_enfant(pid_t pid) {
    int statut = 0;
    for (;;) {
        if (::waitpid(pid, &statut, WUNTRACED) < 0) {
            if (errno == EINTR) continue;
            return {Fin::Genre::NonLance, errno, std::strerror(errno)};
        }
        if (!WIFSTOPPED(statut)) break;
        s_arreter();
        ::kill(pid, SIGCONT);
    }
    if (WIFEXITED(statut)) return {Fin::Genre::Sortie, WEXITSTATUS(statut), {}};
    return {Fin::Genre::Signal, WTERMSIG(statut), {}};
}

}  // namespace plateforme::processus
