// The launcher is still an ordinary terminal program: run from zsh on a real pseudo-terminal,
// its program sees window resizes, keeps running when it handles Ctrl-C, and is suspended by
// Ctrl-Z (or by suspending itself) and brought back by fg, with the exit status it chose.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>

#include "banc.hpp"
#include "terminal_pty.hpp"

namespace fs = std::filesystem;

using banc::Terminal;

namespace {

const std::string lanceur = GRUV_LANCEUR;

}  // namespace

TEST(Terminal, RedimensionnementEtCtrlCAttrape) {
    banc::Banc b;
    Terminal t(b);
    t.taper(lanceur +
            " gruv sh -c 'trap \"stty size\" WINCH; trap \"echo attrape\" INT; echo pret;"
            " while :; do read x && break; done; echo lu=$x; exit 5'\n");
    ASSERT_TRUE(t.attendre("\npret\n")) << t.ecran();
    t.redimensionner(30, 100);
    EXPECT_TRUE(t.attendre("\n30 100\n")) << t.ecran();
    t.taper("\x03");
    EXPECT_TRUE(t.attendre("attrape")) << t.ecran();
    t.taper("\x03");
    EXPECT_TRUE(t.attendre("attrape", 2)) << t.ecran();
    t.taper("encore\n");
    EXPECT_TRUE(t.attendre("lu=encore")) << t.ecran();
    // What is typed before the launcher's summary is the job's input, and is dropped with it.
    EXPECT_TRUE(t.attendre("Gruvelin · sh finished")) << t.ecran();
    t.taper("echo statut=$?\n");
    EXPECT_TRUE(t.attendre("\nstatut=5\n")) << t.ecran();
}

TEST(Terminal, HupTermEtQuitPassentAuProgramme) {
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
        banc::Banc b;
        Terminal t(b);
        t.taper(lanceur + " gruv sh -c 'trap \"echo recu; exit 7\" HUP TERM QUIT; echo pret;" +
                " while :; do sleep 0.05; done'\n");
        ASSERT_TRUE(t.attendre("\npret\n")) << t.ecran();
        const auto job = t.enfants();
        ASSERT_EQ(job.size(), 1u);
        ::kill(job[0], signal);
        EXPECT_TRUE(t.attendre("\nrecu\n")) << signal << t.ecran();
        // The launcher waited for the program and closed the job.
        EXPECT_TRUE(t.attendre("Gruvelin · sh finished: nothing changed.")) << t.ecran();
        t.taper("echo statut=$?\n");
        EXPECT_TRUE(t.attendre("\nstatut=7\n")) << t.ecran();
    }
}

// Told to end while the job opens, the launcher does not start the program, and closes the job.
TEST(Terminal, UnSignalAvantLeProgrammeLEmpecheDePartir) {
    for (int signal : {SIGTERM, SIGHUP}) {
        banc::Banc b;
        b.avant_travail_ouvert = [&] { ::kill(b.pid_lanceur.load(), signal); };
        const auto s = b.lancer({"gruv", "sh", "-c", "echo parti"});
        EXPECT_EQ(s.statut, 1) << s.erreur;
        EXPECT_EQ(s.sortie, "");
        EXPECT_NE(s.erreur.find(std::string("sh could not be started (") + ::strsignal(signal) +
                                "); nothing changed."),
                  std::string::npos)
            << s.erreur;
        std::lock_guard g(b.verrou);
        EXPECT_EQ(b.demandes_pont,
                  (std::vector<std::string>{"couvrir", "travail_ouvert", "travail_fini"}));
    }
}

// An interactive shell run as the program takes the terminal for its own group and cannot give
// it back to a group it does not see: the launcher takes it back to write its summary, even
// where writing from the background would stop it.
TEST(Terminal, LeTerminalRevientAuLanceur) {
    banc::Banc b;
    Terminal t(b);
    t.taper("stty tostop; " + lanceur + " gruv bash --norc --noprofile -i\n");
    ASSERT_TRUE(t.attendre("sandbox).")) << t.ecran();
    t.taper("exit\n");
    EXPECT_TRUE(t.attendre("Gruvelin · bash finished: nothing changed.")) << t.ecran();
    t.taper("echo statut=$?\n");
    EXPECT_TRUE(t.attendre("\nstatut=0\n")) << t.ecran();
}

TEST(Terminal, CtrlZSuspendEtFgReprend) {
    banc::Banc b;
    Terminal t(b);
    t.taper(lanceur + " gruv sh -c 'echo pret; read x; echo lu=$x; exit 4'\n");
    ASSERT_TRUE(t.attendre("\npret\n")) << t.ecran();
    t.taper("\x1a");
    EXPECT_TRUE(t.attendre("suspended")) << t.ecran();
    t.taper("fg\n");
    EXPECT_TRUE(t.attendre("continued")) << t.ecran();
    t.taper("bonjour\n");
    EXPECT_TRUE(t.attendre("lu=bonjour")) << t.ecran();
    // What is typed before the launcher's summary is the job's input, and is dropped with it.
    EXPECT_TRUE(t.attendre("Gruvelin · sh finished")) << t.ecran();
    t.taper("echo statut=$?\n");
    EXPECT_TRUE(t.attendre("\nstatut=4\n")) << t.ecran();
}

TEST(Terminal, UnProgrammeQuiSeSuspendLuiMeme) {
    banc::Banc b;
    Terminal t(b);
    // As an editor does on Ctrl-Z: the program stops its whole process group itself.
    t.taper(lanceur + " gruv sh -c 'echo pret; kill -TSTP 0; echo repris; read x; exit 3'\n");
    EXPECT_TRUE(t.attendre("suspended")) << t.ecran();
    t.taper("fg\n");
    EXPECT_TRUE(t.attendre("\nrepris\n")) << t.ecran();
    t.taper("fin\n");
    // What is typed before the launcher's summary is the job's input, and is dropped with it.
    EXPECT_TRUE(t.attendre("Gruvelin · sh finished")) << t.ecran();
    t.taper("echo statut=$?\n");
    EXPECT_TRUE(t.attendre("\nstatut=3\n")) << t.ecran();
}
