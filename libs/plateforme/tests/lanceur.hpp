// A launcher as a shell starts it, for the tests of stopping and continuing a job: a process
// in a process group of its own, whose body runs a script and exits with the script's status.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace gruv_test {

struct Lanceur {
    pid_t pid = -1;
    int sortie = -1;  // what the script writes
    // `corps` runs in the launcher, given the write end of `sortie`; its value is the
    // launcher's exit status.
    explicit Lanceur(const std::function<int(int ecriture)>& corps) {
        int tube[2];
        EXPECT_EQ(::pipe2(tube, O_CLOEXEC), 0);
        pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::_exit(corps(tube[1]));
        }
        ::setpgid(pid, pid);
        ::close(tube[1]);
        sortie = tube[0];
    }
    Lanceur(const Lanceur&) = delete;
    Lanceur& operator=(const Lanceur&) = delete;
    ~Lanceur() { ::close(sortie); }
    // The launcher's next change of state: stopped (-1), or its exit status.
    int attendre() const {
        int statut = 0;
        while (::waitpid(pid, &statut, WUNTRACED) < 0 && errno == EINTR) {
        }
        if (WIFSTOPPED(statut)) return -1;
        return WIFEXITED(statut) ? WEXITSTATUS(statut) : 200;
    }
    // Its exit status once it alone is continued; 300 when it is still there after a minute.
    int fin_apres_reprise() const {
        ::kill(pid, SIGCONT);
        const int suivi = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        pollfd attente{suivi, POLLIN, 0};
        const bool fini = ::poll(&attente, 1, 60'000) == 1;  // only against a hang
        ::close(suivi);
        if (!fini) {
            ::kill(pid, SIGKILL);
            (void)attendre();
            return 300;
        }
        return attendre();
    }
};

}  // namespace gruv_test
