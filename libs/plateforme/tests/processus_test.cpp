#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "gruv_test/dossier.hpp"
#include "lanceur.hpp"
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

namespace {

std::string lire(const std::string& chemin) {
    std::ifstream f(chemin);
    return {std::istreambuf_iterator<char>(f), {}};
}

// A launcher that runs `script` as its child. The script reads from a fifo.
gruv_test::Lanceur lanceur_de(const std::string& script) {
    return gruv_test::Lanceur([&](int ecriture) -> int {
        const plateforme::processus::ArretDiffere arret;
        const pid_t enfant = ::fork();
        if (enfant == 0) {
            plateforme::processus::signaux_par_defaut();
            ::dup2(ecriture, 1);
            ::execl("/bin/sh", "sh", "-c", script.c_str(), nullptr);
            ::_exit(127);
        }
        const auto fin = plateforme::processus::attendre_enfant(enfant);
        // Exits while the stop key is still deferred.
        ::_exit(fin.genre == plateforme::processus::Fin::Genre::Sortie ? fin.valeur : 101);
    });
}

}  // namespace

// The shell takes the launcher for the job: the stop key stops the launcher only once its
// child has stopped, never while the child still runs and could read the keys meant for the
// shell; and the launcher, continued, continues the child.
TEST(Processus, UnArretSuitCeluiDeLEnfant) {
    gruv_test::DossierTemporaire d;
    const std::string fifo = (d / "suite").native();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open both ways, so that neither end waits for the other to open it.
    const int suite = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(suite, 0);
    char pret[5];
    {
        // A child that takes no notice of the key: nothing stops.
        const auto l = lanceur_de("trap '' TSTP; echo pret; read x < " + fifo + "; exit 5");
        ASSERT_EQ(::read(l.sortie, pret, 5), 5);
        ::kill(-l.pid, SIGTSTP);
        ASSERT_EQ(::write(suite, "x\n", 2), 2);
        const int fin = l.attendre();
        EXPECT_EQ(fin, 5);
        if (fin == -1) (void)l.fin_apres_reprise();
    }
    {
        const auto l = lanceur_de("echo pret; read x < " + fifo + "; exit 6");
        ASSERT_EQ(::read(l.sortie, pret, 5), 5);
        ::kill(-l.pid, SIGTSTP);
        ASSERT_EQ(l.attendre(), -1);
        std::ifstream enfants("/proc/" + std::to_string(l.pid) + "/task/" + std::to_string(l.pid) +
                              "/children");
        pid_t enfant = 0;
        ASSERT_TRUE(enfants >> enfant);
        const std::string stat = lire("/proc/" + std::to_string(enfant) + "/stat");
        EXPECT_EQ(stat.substr(stat.rfind(')') + 2, 1), "T") << stat;
        ASSERT_EQ(::write(suite, "x\n", 2), 2);
        EXPECT_EQ(l.fin_apres_reprise(), 6);
    }
    ::close(suite);
}
