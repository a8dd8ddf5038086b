#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "plateforme/processus.hpp"

namespace {

std::string ligne_statut(const std::string& debut) {
    std::ifstream f("/proc/self/status");
    std::string l;
    while (std::getline(f, l))
        if (l.rfind(debut, 0) == 0) return l;
    return {};
}

}  // namespace

TEST(Processus, SignauxParDefautMemeCeuxDeLaBibliotheque) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // An ancestor that ignored everything, the C library's reserved signals included.
        struct {
            void (*h)(int);
            unsigned long f;
            void (*r)();
            unsigned long m;
        } ignore{SIG_IGN, 0, nullptr, 0};
        for (int s : {SIGINT, SIGHUP, 32, 33, 40})
            ::syscall(SYS_rt_sigaction, s, &ignore, nullptr, 8);
        sigset_t tout;
        sigfillset(&tout);
        ::sigprocmask(SIG_BLOCK, &tout, nullptr);
        plateforme::processus::signaux_par_defaut();
        const bool ok = ligne_statut("SigIgn:") == "SigIgn:\t0000000000000000" &&
                        ligne_statut("SigBlk:") == "SigBlk:\t0000000000000000";
        ::_exit(ok ? 0 : 1);
    }
    int statut = 0;
    ASSERT_EQ(::waitpid(pid, &statut, 0), pid);
    EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
}
