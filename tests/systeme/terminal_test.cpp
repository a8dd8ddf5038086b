// The launcher is still an ordinary terminal program: run from zsh on a real pseudo-terminal,
// its program sees window resizes, keeps running when it handles Ctrl-C, and is suspended by
// Ctrl-Z (or by suspending itself) and brought back by fg, with the exit status it chose.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstring>

#include "banc.hpp"
#include "orvel_pty/pty.hpp"
#include "socle/utf8.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Stands for the terminal's event loop: counts output events and wakes whoever waits.
struct Boucle {
    std::mutex m;
    std::condition_variable cv;
    std::size_t evenements = 0;
};

class Terminal {
  public:
    explicit Terminal(const banc::Banc& b) : boucle_(std::make_shared<Boucle>()) {
        std::vector<std::pair<std::string, std::string>> env;
        for (const auto& v : b.environnement()) {
            const auto egal = v.find('=');
            env.emplace_back(v.substr(0, egal), v.substr(egal + 1));
        }
        auto r = orvel_pty::Pty::lancer(1, 24, 80, std::vector<std::string>{"zsh", "-f", "-i"}, env,
                                        [b = boucle_](orvel_pty::EvenementPty) {
                                            {
                                                std::lock_guard g(b->m);
                                                ++b->evenements;
                                            }
                                            b->cv.notify_all();
                                            return true;
                                        });
        EXPECT_TRUE(r.has_value());
        if (r) pty_ = std::move(*r);
        taper("PS1='$ '; cd " + b.reel.string() + "; clear\n");
        // The cleared screen's prompt, its trailing space dropped as on every row read.
        EXPECT_TRUE(attendre("$\n")) << ecran();
    }

    void taper(std::string_view octets) { pty_->ecrire(octets); }

    [[nodiscard]] std::string ecran() const {
        auto& t = *pty_->terminal();
        std::lock_guard g(t.verrou);
        std::string s;
        const auto& e = t.terminal.etat;
        for (std::size_t r = 0; r < e.lignes; ++r) {
            std::string l;
            for (const auto& c : e.ligne(r).cellules) socle::ajouter_utf8(l, c.caractere);
            while (!l.empty() && l.back() == ' ') l.pop_back();
            s += l + "\n";
        }
        return s;
    }

    // Waits for output until the screen shows `texte` `fois` times.
    bool attendre(const std::string& texte, std::size_t fois = 1) {
        const auto limite = std::chrono::steady_clock::now() + 60s;  // only against a hang
        while (std::chrono::steady_clock::now() < limite) {
            std::size_t vus;
            {
                std::lock_guard g(boucle_->m);
                vus = boucle_->evenements;
            }
            pty_->sortie_en_attente()->store(false);
            const std::string e = ecran();
            std::size_t n = 0;
            for (auto p = e.find(texte); p != std::string::npos; p = e.find(texte, p + 1)) ++n;
            if (n >= fois) return true;
            std::unique_lock g(boucle_->m);
            boucle_->cv.wait_for(g, 1s, [&] { return boucle_->evenements > vus; });
        }
        return false;
    }

    // The shell's children: the job it runs.
    [[nodiscard]] std::vector<pid_t> enfants() const {
        const auto pid = std::to_string(*pty_->pid());
        std::ifstream f("/proc/" + pid + "/task/" + pid + "/children");
        std::vector<pid_t> r;
        for (pid_t p; f >> p;) r.push_back(p);
        return r;
    }

    void redimensionner(std::uint16_t lignes, std::uint16_t colonnes) {
        {
            std::lock_guard g(pty_->terminal()->verrou);
            pty_->terminal()->terminal.redimensionner(lignes, colonnes);
        }
        EXPECT_TRUE(pty_->redimensionner(lignes, colonnes, 800, 600).has_value());
    }

  private:
    std::shared_ptr<Boucle> boucle_;
    std::unique_ptr<orvel_pty::Pty> pty_;
};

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
    t.taper("echo statut=$?\n");
    EXPECT_TRUE(t.attendre("\nstatut=3\n")) << t.ecran();
}
