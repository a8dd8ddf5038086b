// The keeper of a sandboxed program: the first process of the sandbox's process namespace.
// It starts the program, tells the launcher through a pipe how the program ended (its exit
// status, the signal that ended it, or why it could not be started) and each time it stopped,
// and passes on the signals that the launcher sends it. When it returns, the system ends every
// other process of the sandbox, so that nothing of the job outlives the program.
//
// Command line: orvel-tesku-garde FD PROGRAM [ARG...], FD being the pipe's write end.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plateforme/processus.hpp"
#include "rapport_garde.hpp"

namespace {

using plateforme::bac_a_sable::rapport::Genre;

volatile pid_t programme = 0;

// Only what the launcher sends from outside the namespace is passed on; what the terminal
// sends to the whole group reaches the program already.
void transmettre(int signal, siginfo_t* info, void*) {
    if (info->si_code != SI_USER || info->si_pid != 0 || programme <= 0) return;
    const int sauve = errno;
    if (signal == SIGCONT) {
        // The launcher continues once its program has stopped: the program goes on with it,
        // and with it its group when it left ours.
        ::kill(programme, SIGCONT);
        const pid_t groupe = ::getpgid(programme);
        if (groupe > 0 && groupe != ::getpgrp()) ::kill(-groupe, SIGCONT);
    } else {
        ::kill(programme, signal);
    }
    errno = sauve;
}

void dire(int fd, Genre genre, std::int32_t valeur) {
    struct timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    const auto message = plateforme::bac_a_sable::rapport::coder(
        genre, valeur, static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec);
    std::size_t fait = 0;
    while (fait < message.size()) {
        const ssize_t n = ::write(fd, message.data() + fait, message.size() - fait);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the launcher is gone: nobody is left to tell
        fait += static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 127;
    const int rapport = std::atoi(argv[1]);
    if (rapport < 3 || ::fcntl(rapport, F_SETFD, FD_CLOEXEC) != 0) return 127;
    (void)::signal(SIGPIPE, SIG_IGN);  // cannot fail for this signal
    struct sigaction a {};
    a.sa_sigaction = transmettre;
    a.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&a.sa_mask);
    for (int s : {SIGHUP, SIGTERM, SIGQUIT, SIGCONT}) ::sigaction(s, &a, nullptr);

    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) {
        dire(rapport, Genre::NonLance, errno);
        return 0;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        dire(rapport, Genre::NonLance, errno);
        return 0;
    }
    if (pid == 0) {
        plateforme::processus::signaux_par_defaut();
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execvp(argv[2], argv + 2);
        const int e = errno;
        (void)!::write(tube[1], &e, sizeof e);
        ::_exit(127);
    }
    programme = pid;
    ::close(tube[1]);
    int erreur = 0;
    ssize_t lu;
    while ((lu = ::read(tube[0], &erreur, sizeof erreur)) < 0 && errno == EINTR) {
    }
    const bool pas_lance = lu == sizeof erreur;
    for (;;) {
        int statut = 0;
        const pid_t p = ::waitpid(-1, &statut, WUNTRACED);
        if (p < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (p != pid) continue;  // an orphan of the sandbox, reaped
        if (WIFSTOPPED(statut)) {
            dire(rapport, Genre::Arret, WSTOPSIG(statut));
            continue;
        }
        if (pas_lance)
            dire(rapport, Genre::NonLance, erreur);
        else if (WIFEXITED(statut))
            dire(rapport, Genre::Sortie, WEXITSTATUS(statut));
        else
            dire(rapport, Genre::Signal, WTERMSIG(statut));
        return 0;
    }
}
