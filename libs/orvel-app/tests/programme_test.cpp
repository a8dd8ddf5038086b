// The terminal program driven as a person would, on a virtual display: real keystrokes on
// three keyboard layouts reach a raw-mode program with the right bytes, the clipboard works
// against another X client, a resize changes the shell's size, and quitting cleans up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gruv_test/dossier.hpp"
#include "gruv_test/xvfb.hpp"

// Xlib's macros (None, Bool, Status) come after every header that uses those names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;

std::string lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(f), {}};
}

// Polls a condition, at most about ten seconds.
bool attendre(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// The terminal as a child process, killed with the object if it is still running; `retirees`
// are variables it does not inherit; its error stream goes to `journal` when one is given.
class Terminal {
  public:
    Terminal(const std::string& affichage, const std::map<std::string, std::string>& env,
             const std::vector<std::string>& arguments,
             const std::vector<std::string>& retirees = {}, const fs::path& journal = {}) {
        pid_ = fork();
        if (pid_ == 0) {
            if (!journal.empty()) {
                const int fd = open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
            }
            setenv("DISPLAY", affichage.c_str(), 1);
            setenv("ORVEL_TEST", "1", 1);
            unsetenv("ORVEL_CAPTURE");
            for (const auto& [n, v] : env) setenv(n.c_str(), v.c_str(), 1);
            for (const auto& n : retirees) unsetenv(n.c_str());
            std::vector<char*> argv{const_cast<char*>("orvel")};
            for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(ORVEL_BINAIRE, argv.data());
            _exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0 && !fini_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // True once the program ended; its status is then in `statut`.
    bool termine() {
        if (!fini_ && waitpid(pid_, &statut_, WNOHANG) == pid_) fini_ = true;
        return fini_;
    }
    [[nodiscard]] int statut() const { return statut_; }

  private:
    pid_t pid_ = -1;
    bool fini_ = false;
    int statut_ = 0;
};

// A program that puts its terminal in raw mode and records every byte it reads; it first
// writes `modes` (printf's escapes), the sequences that turn the modes it wants on.
std::vector<std::string> enregistreur(const fs::path& sortie, const std::string& modes = "") {
    return {"-e", "sh", "-c",
            "printf '" + modes + "'; stty raw -echo; exec cat > '" + sortie.string() + "'"};
}

std::string hexa(const std::string& s) {
    static const char* chiffres = "0123456789abcdef";
    std::string r;
    for (unsigned char c : s) {
        r += chiffres[c >> 4];
        r += chiffres[c & 15];
        r += ' ';
    }
    return r;
}

struct CasClavier {
    const char* disposition;
    std::vector<std::string> frappes;  // xdotool commands
    std::string attendu;
    bool pave_application = false;
};

TEST(Programme, LesFrappesArriventAvecLesBonsOctets) {
    const CasClavier cas[] = {
        // Ctrl+? is DEL (the "?" is the key's character with Shift), Ctrl+{ still ESC (the "{"
        // has no control byte, its key's "[" has); Linefeed is LF.
        {"us",
         {"type 'aZ1~'", "key ctrl+c", "key alt+x", "key Up", "key shift+Tab", "key F5",
          "key ctrl+question", "key ctrl+braceleft", "key Linefeed", "key ctrl+shift+a"},
         "aZ1~\x03\x1bx\x1b[A\x1b[Z\x1b[15~\x7f\x1b\na"},
        // AltGr and dead keys compose; Ctrl+A is the A of the layout (the key left of Z), and
        // Ctrl+? the "?" that it puts on its own key.
        {"fr",
         {"type 'aé@€'", "key dead_circumflex e", "key ctrl+a", "key ctrl+question",
          "key ctrl+shift+a"},
         "a\xC3\xA9@\xE2\x82\xAC\xC3\xAA\x01\x7f"},
        // On a Cyrillic layout, Control takes the key's position.
        {"ru",
         {"key Cyrillic_ef", "key ctrl+Cyrillic_es", "type 'Жж'"},
         "\xD1\x84\x03\xD0\x96\xD0\xB6"},
        // The keypad in application mode: its keys are told apart by their position.
        {"us", {"key KP_5", "key KP_Multiply", "key KP_Enter"}, "\x1bOu\x1bOj\x1bOM", true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.disposition);
        gruv_test::Xvfb x;
        ASSERT_TRUE(x.pret());
        ASSERT_EQ(
            std::system(("setxkbmap -display " + x.affichage() + " " + c.disposition).c_str()), 0);
        gruv_test::DossierTemporaire d;
        const fs::path sortie = d / "octets";
        Terminal t(x.affichage(), {{"ORVEL_LIGNES", "5"}, {"ORVEL_COLONNES", "30"}},
                   enregistreur(sortie, c.pave_application ? "\\033=" : ""));
        // A first key tells when the window takes keys; it is not part of the case.
        ASSERT_TRUE(x.presser("Gruvelin", "space", [&] { return !lire(sortie).empty(); }));
        const std::size_t debut = lire(sortie).size();
        for (const auto& f : c.frappes) ASSERT_TRUE(x.xdotool(f)) << f;
        // ⌘A on the US layout does nothing here (no protection): an "a" follows as a marker.
        if (std::string_view(c.disposition) == "us" && !c.pave_application) {
            ASSERT_TRUE(x.xdotool("type a"));
        }
        attendre([&] { return lire(sortie).size() >= debut + c.attendu.size(); });
        const std::string recu = lire(sortie).substr(debut);
        EXPECT_EQ(hexa(recu), hexa(c.attendu));
    }
}

// Keys typed as fast as a tool types them (a password manager, a barcode reader) arrive once
// each, in order, however the window system batches their events: an input method hands the
// text of a key back after the next key's press, or in a later batch.
TEST(Programme, UneFrappeRapideArriveUneFois) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    const fs::path sortie = d / "octets";
    // The terminal echoes what it reads, as at a prompt: output comes back between the keys.
    Terminal t(x.affichage(), {{"ORVEL_LIGNES", "5"}, {"ORVEL_COLONNES", "30"}},
               {"-e", "sh", "-c", "stty raw; exec cat > '" + sortie.string() + "'"});
    ASSERT_TRUE(x.presser("Gruvelin", "space", [&] { return !lire(sortie).empty(); }));
    const std::string touches = "?n[~a8sNQz:Xb{3}J\"|<m,.W";
    std::string texte;
    for (std::size_t i = 0; texte.size() < 1500; ++i)
        texte += touches[(i * 7 + i / touches.size()) % touches.size()];
    for (int tour = 0; tour < 3; ++tour) {
        SCOPED_TRACE(tour);
        const std::size_t debut = lire(sortie).size();
        ASSERT_TRUE(x.xdotool("type --delay 1 '" + texte + "'"));
        ASSERT_TRUE(x.xdotool("key Return"));
        ASSERT_TRUE(attendre([&] { return lire(sortie).ends_with("\r"); }));
        const std::string recu = lire(sortie).substr(debut);
        EXPECT_EQ(recu.size(), texte.size() + 1);
        EXPECT_TRUE(recu == texte + "\r") << recu;
    }
}

// A key costs no frame of its own: what it changes on screen (the echo) asks for one when it
// is read, so that a frame drawn at the key cannot hold the echo's back by a frame interval.
TEST(Programme, UneToucheNeCouteAucuneTrame) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    const fs::path sortie = d / "octets", journal = d / "journal";
    Terminal t(x.affichage(),
               {{"ORVEL_LIGNES", "5"},
                {"ORVEL_COLONNES", "30"},
                {"ORVEL_SANS_TESKU", "1"},
                {"ORVEL_COMPTE_TRAMES", "1"}},
               {"-e", "sh", "-c", "stty raw -echo; exec cat > '" + sortie.string() + "'"}, {},
               journal);
    ASSERT_TRUE(x.presser("Gruvelin", "space", [&] { return !lire(sortie).empty(); }));
    const std::string touches(40, 'k');
    ASSERT_TRUE(x.xdotool("type --delay 20 " + touches));
    ASSERT_TRUE(attendre([&] { return lire(sortie).size() > touches.size(); }));
    ASSERT_TRUE(x.presser("Gruvelin", "ctrl+shift+q", [&] { return t.termine(); }));
    int trames = -1;
    ASSERT_EQ(std::sscanf(lire(journal).c_str(), "orvel : %d trames", &trames), 1) << lire(journal);
    // The frames of the start and of the focus, not one per key.
    EXPECT_LT(trames, 20) << lire(journal);
}

// The codes of the SGR mouse reports in `octets`, in order.
std::vector<int> codes_souris(const std::string& octets) {
    std::vector<int> codes;
    for (auto p = octets.find("\x1b[<"); p != std::string::npos; p = octets.find("\x1b[<", p + 1))
        codes.push_back(std::atoi(octets.c_str() + p + 3));
    return codes;
}

// Wheel and motion reports carry the modifiers held at the time, as buttons do; a motion with
// Shift held belongs to the person (a selection), not to the program.
TEST(Programme, LaMoletteEtLeMouvementPortentLesModificateurs) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    const fs::path sortie = d / "octets";
    Terminal t(x.affichage(), {{"ORVEL_LIGNES", "5"}, {"ORVEL_COLONNES", "30"}},
               enregistreur(sortie, "\\033[?1003h\\033[?1006h"));
    ASSERT_TRUE(x.presser("Gruvelin", "space", [&] { return !lire(sortie).empty(); }));
    const std::string fenetre = "search --onlyvisible --name Gruvelin ";
    ASSERT_TRUE(x.xdotool(fenetre + "mousemove --window %1 20 12"));
    ASSERT_TRUE(attendre([&] { return lire(sortie).find("\x1b[<35;3;1M") != std::string::npos; }))
        << hexa(lire(sortie));
    const std::size_t debut = lire(sortie).size();
    // One notch of the wheel is three lines, each a report.
    for (const char* f :
         {"keydown ctrl click 4 keyup ctrl", "keydown shift click 5 keyup shift",
          "keydown alt click 4 keyup alt", "keydown ctrl", "mousemove --window %1 60 28",
          "keyup ctrl", "keydown shift", "mousemove --window %1 100 44", "keyup shift"})
        ASSERT_TRUE(x.xdotool(std::string(f).starts_with("mousemove") ? fenetre + f : f)) << f;
    ASSERT_TRUE(x.xdotool("type z"));
    ASSERT_TRUE(attendre([&] { return lire(sortie).ends_with("z"); })) << hexa(lire(sortie));
    const std::string recu = lire(sortie).substr(debut);
    EXPECT_EQ(codes_souris(recu), (std::vector<int>{80, 80, 80, 69, 69, 69, 72, 72, 72, 51}))
        << hexa(recu);
    EXPECT_NE(recu.find("\x1b[<51;8;2M"), std::string::npos) << hexa(recu);
}

TEST(Programme, CopierEtCollerAvecUnAutreClient) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    const fs::path sortie = d / "octets";
    // The word to copy is on the first row; then the program records what is pasted.
    Terminal t(
        x.affichage(), {{"ORVEL_LIGNES", "5"}, {"ORVEL_COLONNES", "30"}},
        {"-e", "sh", "-c",
         "printf 'tortue lente\\r\\n'; stty raw -echo; exec cat > '" + sortie.string() + "'"});
    ASSERT_TRUE(x.presser("Gruvelin", "space", [&] { return !lire(sortie).empty(); }));
    const std::string dpy = "DISPLAY=" + x.affichage() + " ";

    // Paste: text set by xclip, its line end sent as a carriage return.
    ASSERT_EQ(std::system(("printf 'vert\\nbleu' | " + dpy +
                           "xclip -selection clipboard -i -loops 1 >/dev/null 2>&1 &")
                              .c_str()),
              0);
    ASSERT_TRUE(attendre([&] {
        (void)x.xdotool("key ctrl+shift+v");
        return lire(sortie).find("vert\rbleu") != std::string::npos;
    }));

    // Copy: a double click on the first word (8 x 16 cells, 4 pixel margin), then ⌘C.
    ASSERT_TRUE(
        x.xdotool("search --onlyvisible --name Gruvelin mousemove --window %1 20 12 "
                  "click --repeat 2 --delay 50 1 key ctrl+shift+c"));
    std::string copie;
    EXPECT_TRUE(attendre([&] {
        FILE* p = popen((dpy + "xclip -selection clipboard -o 2>/dev/null").c_str(), "r");
        if (!p) return false;
        char tampon[64] = {};
        const std::size_t n = fread(tampon, 1, sizeof tampon - 1, p);
        pclose(p);
        copie.assign(tampon, n);
        return copie == "tortue";
    }));
    EXPECT_EQ(copie, "tortue");
}

// A paste of any size arrives whole: a large text reaches the terminal in pieces (the INCR
// transfer of X), once as a whole from its own copy.
TEST(Programme, UnGrandCollageArriveEntier) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    const fs::path sortie = d / "octets", source = d / "source";
    std::string texte;
    for (int i = 0; texte.size() < 2'000'000; ++i) texte += "ligne" + std::to_string(i) + " ";
    { std::ofstream(source, std::ios::binary) << texte; }
    Terminal t(x.affichage(), {{"ORVEL_LIGNES", "5"}, {"ORVEL_COLONNES", "30"}},
               enregistreur(sortie));
    ASSERT_TRUE(x.presser("Gruvelin", "space", [&] { return !lire(sortie).empty(); }));
    const std::size_t debut = lire(sortie).size();
    const std::string dpy = "DISPLAY=" + x.affichage() + " ";
    // xclip serves the clipboard from the background until the display ends.
    ASSERT_EQ(std::system((dpy + "xclip -selection clipboard -i < '" + source.string() +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_TRUE(attendre([&] {
        return std::system(
                   (dpy + "xclip -selection clipboard -o -t TARGETS >/dev/null 2>&1").c_str()) == 0;
    }));
    ASSERT_TRUE(x.xdotool("key ctrl+shift+v"));
    EXPECT_TRUE(attendre([&] { return lire(sortie).size() >= debut + texte.size(); }))
        << lire(sortie).size() - debut;
    EXPECT_TRUE(lire(sortie).substr(debut) == texte);
}

TEST(Programme, UnRedimensionnementChangeLaTailleDuShell) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    const fs::path taille = d / "taille";
    Terminal t(x.affichage(), {{"ORVEL_LIGNES", "10"}, {"ORVEL_COLONNES", "40"}},
               {"-e", "sh", "-c",
                "f='" + taille.string() +
                    "'; trap 'stty size > \"$f\"' WINCH; stty size > \"$f\"; "
                    "while :; do sleep 1; done"});
    ASSERT_TRUE(attendre([&] { return lire(taille) == "10 40\n"; })) << lire(taille);
    // 400 x 300 pixels less two margins of 4, in cells of 8 x 16.
    ASSERT_TRUE(
        x.xdotool("search --sync --onlyvisible --name Gruvelin windowsize --sync %1 400 300"));
    EXPECT_TRUE(attendre([&] { return lire(taille) == "18 49\n"; })) << lire(taille);
}

TEST(Programme, LaBarreDEtatPrendUneLigneAuShell) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    const fs::path taille = d / "taille";
    Terminal t(x.affichage(),
               {{"ORVEL_LIGNES", "10"},
                {"ORVEL_COLONNES", "40"},
                {"ORVEL_TESKU_DONNEES", (d / "donnees").string()},
                {"TMPDIR", d.chemin().string()}},
               {"-e", "sh", "-c",
                "f='" + taille.string() +
                    "'; trap 'stty size > \"$f\"' WINCH; stty size > \"$f\"; "
                    "while :; do sleep 1; done"});
    // Once the protection shows its idle line, the shell keeps the rows above it.
    EXPECT_TRUE(attendre([&] { return lire(taille) == "9 40\n"; })) << lire(taille);
}

TEST(Programme, UneNouvelleEchelleRemesureLaGrille) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    const std::string xrdb = "echo 'Xft.dpi: %d' | DISPLAY=" + x.affichage() + " xrdb -merge";
    char commande[256];
    ASSERT_GT(std::snprintf(commande, sizeof commande, xrdb.c_str(), 192), 0);
    ASSERT_EQ(std::system(commande), 0);
    gruv_test::DossierTemporaire d;
    const fs::path taille = d / "taille";
    Terminal t(x.affichage(), {{"ORVEL_LIGNES", "10"}, {"ORVEL_COLONNES", "40"}},
               {"-e", "sh", "-c",
                "f='" + taille.string() +
                    "'; trap 'stty size > \"$f\"' WINCH; stty size > \"$f\"; "
                    "while :; do sleep 1; done"});
    ASSERT_TRUE(attendre([&] { return lire(taille) == "10 40\n"; })) << lire(taille);
    ASSERT_TRUE(x.xdotool("search --sync --onlyvisible --name Gruvelin"));
    // Back to scale 1 while it runs: the same window holds cells half as large.
    ASSERT_GT(std::snprintf(commande, sizeof commande, xrdb.c_str(), 96), 0);
    ASSERT_EQ(std::system(commande), 0);
    int lignes = 0, colonnes = 0;
    EXPECT_TRUE(attendre([&] {
        return std::sscanf(lire(taille).c_str(), "%d %d", &lignes, &colonnes) == 2 &&
               lignes >= 19 && colonnes >= 79;
    })) << lire(taille);
}

TEST(Programme, LaClocheSansLeFocusDemandeLAttention) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    const fs::path sonner = d / "sonner";
    Terminal t(x.affichage(), {},
               {"-e", "sh", "-c",
                "while [ ! -e '" + sonner.string() +
                    "' ]; do sleep 0.01; done; while :; do printf '\\a'; sleep 0.2; done"});
    ASSERT_TRUE(x.xdotool("search --sync --onlyvisible --name Gruvelin windowfocus --sync"));
    // The focus goes to the root window: the terminal is in the background.
    const std::string dpy = "DISPLAY=" + x.affichage() + " ";
    ASSERT_EQ(std::system((dpy + "xdotool windowfocus $(" + dpy +
                           "xwininfo -root | awk '/Window id/{print $4}')")
                              .c_str()),
              0);
    // The bell rings on, so one of them comes after the window heard of the focus change.
    std::ofstream(sonner).put('\n');
    EXPECT_TRUE(attendre([&] {
        const std::string c = dpy + "xprop -id $(" + dpy +
                              "xdotool search --onlyvisible --name Gruvelin | head -1) WM_HINTS "
                              "| grep -q 'urgency hint bit is set'";
        return std::system(c.c_str()) == 0;
    }));
}

// What the shell's environment holds, from `env` run as the terminal's command.
std::map<std::string, std::string> environnement_du_shell(
    const gruv_test::Xvfb& x, const gruv_test::DossierTemporaire& d,
    const std::map<std::string, std::string>& env) {
    const fs::path sortie = d / "env", fini = d / "env-fini";
    fs::remove(sortie);
    fs::remove(fini);
    Terminal t(x.affichage(), env,
               {"-e", "sh", "-c",
                "env > '" + sortie.string() + "'; : > '" + fini.string() + "'; sleep 30"});
    std::map<std::string, std::string> r;
    if (!attendre([&] { return fs::exists(fini); })) return r;
    std::istringstream lignes(lire(sortie));
    for (std::string l; std::getline(lignes, l);)
        if (const auto egal = l.find('='); egal != std::string::npos)
            r[l.substr(0, egal)] = l.substr(egal + 1);
    return r;
}

TEST(Programme, EnvironnementDesShells) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    const std::string donnees = (d / "donnees").string();
    // An outer terminal's link must not leak into a terminal whose protection is off.
    const std::map<std::string, std::string> exterieur{{"ORVEL_PONT", "/tmp/autre.sock"},
                                                       {"ORVEL_JETON", "0123"},
                                                       {"ORVEL_SESSION", "4"},
                                                       {"ORVEL_ZDOTDIR_ORIGINE", "/home/z"},
                                                       {"ZDOTDIR", "/tmp/orvel-1-zsh"}};
    const auto e_sans = environnement_du_shell(x, d, exterieur);
    ASSERT_FALSE(e_sans.empty());
    for (const char* n : {"ORVEL_PONT", "ORVEL_JETON", "TESKU_DONNEES", "TESKU_SOCKET",
                          "ORVEL_SESSION", "ORVEL_ZDOTDIR_ORIGINE"})
        EXPECT_EQ(e_sans.count(n), 0u) << n;
    EXPECT_EQ(e_sans.at("ZDOTDIR"), "/home/z");
    EXPECT_EQ(e_sans.at("TERM"), "xterm-256color");

    auto avec = exterieur;
    avec["ORVEL_TESKU_DONNEES"] = donnees;
    avec["SHELL"] = "/bin/zsh";
    const auto e = environnement_du_shell(x, d, avec);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.at("TESKU_DONNEES"), donnees);
    EXPECT_EQ(e.at("TESKU_SOCKET"), donnees + "/tesku-api.sock");
    EXPECT_EQ(e.at("ORVEL_SESSION"), "0");
    EXPECT_TRUE(e.at("ORVEL_PONT").ends_with(".sock"));
    EXPECT_NE(e.at("ORVEL_PONT"), "/tmp/autre.sock");
    EXPECT_EQ(e.at("ORVEL_JETON").size(), 32u);
    // The launcher, which its own texts tell the person to run, is on the shells' PATH.
    EXPECT_TRUE(e.at("PATH").starts_with(fs::canonical(ORVEL_BINAIRE).parent_path().string() + ":"))
        << e.at("PATH");
    // A command after -e gets no integration: the person's own ZDOTDIR stays.
    EXPECT_EQ(e.at("ZDOTDIR"), "/home/z");
    EXPECT_EQ(e.count("ORVEL_ZDOTDIR_ORIGINE"), 0u);
}

// One pixel of a window as the display holds it; none when it cannot be read.
std::optional<std::array<int, 3>> pixel(const std::string& affichage, unsigned long fenetre, int x,
                                        int y) {
    Display* d = XOpenDisplay(affichage.c_str());
    if (!d) return std::nullopt;
    // A window that is gone or unmapped is a failed read here, not the end of the test.
    auto ancien = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::optional<std::array<int, 3>> r;
    if (XImage* im = XGetImage(d, fenetre, x, y, 1, 1, AllPlanes, ZPixmap)) {
        const unsigned long p = XGetPixel(im, 0, 0);
        r = std::array<int, 3>{static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                               static_cast<int>(p & 255)};
        XDestroyImage(im);
    }
    XSync(d, False);
    XSetErrorHandler(ancien);
    XCloseDisplay(d);
    return r;
}

std::vector<unsigned long> fenetres_visibles(const std::string& affichage,
                                             const std::string& titre = "Gruvelin") {
    std::vector<unsigned long> r;
    FILE* p = popen(("DISPLAY=" + affichage + " xdotool search --onlyvisible --name '" + titre +
                     "' 2>/dev/null")
                        .c_str(),
                    "r");
    if (!p) return r;
    unsigned long id = 0;
    while (std::fscanf(p, "%lu", &id) == 1) r.push_back(id);
    pclose(p);
    return r;
}

// A selection stays on the text it was made on while output arrives, scrolled back or at the
// bottom, and shows nothing once the screen is erased under it.
TEST(Programme, LaSelectionResteSurSonTexte) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    const std::string dossier = d.chemin().string();
    // Each step prints its lines once the test creates its file, then titles the window after
    // it: the title changes once the terminal has taken the lines in.
    Terminal t(x.affichage(),
               {{"ORVEL_LIGNES", "10"}, {"ORVEL_COLONNES", "30"}, {"ORVEL_SANS_TESKU", "1"}},
               {"-e", "sh", "-c",
                "d='" + dossier +
                    "'; lignes() { for i in $(seq $1 $2); do printf 'word%03d\\n' $i; done; }; "
                    "etape() { while [ ! -e \"$d/$1\" ]; do sleep 0.02; done; }; "
                    "lignes 0 39; printf '\\033]2;etape0\\007'; "
                    "etape 1; lignes 40 44; printf '\\033]2;etape1\\007'; "
                    "etape 2; lignes 45 49; printf '\\033]2;etape2\\007'; "
                    "etape 3; printf '\\033[H\\033[2J\\033]2;etape3\\007'; sleep 60"});
    auto etape = [&](int n) {
        if (n > 0) std::ofstream(d / std::to_string(n)).put('\n');
        return attendre([&] {
            return x.xdotool("search --onlyvisible --name '^etape" + std::to_string(n) + "$'");
        });
    };
    const std::string dpy = "DISPLAY=" + x.affichage() + " ";
    auto presse_papiers = [&] {
        std::string s;
        if (FILE* p = popen((dpy + "xclip -selection clipboard -o 2>/dev/null").c_str(), "r")) {
            char tampon[64];
            for (std::size_t n; (n = fread(tampon, 1, sizeof tampon, p)) > 0;) s.append(tampon, n);
            pclose(p);
        }
        return s;
    };
    // A double click on the word at a view row (cells of 8 x 16 in a margin of 4).
    auto double_clic = [&](int rangee) {
        return x.xdotool(
            "search --onlyvisible --name etape windowfocus --sync mousemove --window %1 24 " +
            std::to_string(4 + rangee * 16 + 8) + " click --repeat 2 --delay 50 1");
    };
    auto copier = [&](const std::string& avant) {
        EXPECT_TRUE(x.xdotool("key ctrl+shift+c"));
        std::string s;
        attendre([&] { return (s = presse_papiers()) != avant; });
        return s;
    };
    ASSERT_TRUE(etape(0));
    // Scrolled back nine lines, view row 3 shows word025.
    ASSERT_TRUE(x.xdotool("search --onlyvisible --name etape windowfocus --sync key shift+Prior"));
    ASSERT_TRUE(double_clic(3));
    ASSERT_TRUE(etape(1));
    EXPECT_EQ(copier(""), "word025");
    // At the bottom, screen row 8 shows word044, which five lines move up to row 3.
    ASSERT_TRUE(x.xdotool("key shift+End"));
    ASSERT_TRUE(double_clic(8));
    ASSERT_TRUE(etape(2));
    EXPECT_EQ(copier("word025"), "word044");
    // The screen erased under a selection shows no highlight there (the blank is dark).
    ASSERT_TRUE(double_clic(1));
    ASSERT_TRUE(etape(3));
    const auto f = fenetres_visibles(x.affichage(), "etape3");
    ASSERT_FALSE(f.empty());
    std::optional<std::array<int, 3>> p;
    EXPECT_TRUE(attendre([&] {
        p = pixel(x.affichage(), f.front(), 4 + 2 * 8 + 4, 4 + 16 + 8);
        return p && (*p)[0] + (*p)[1] + (*p)[2] < 200;
    })) << (p ? (*p)[0] + (*p)[1] + (*p)[2] : -1);
}

TEST(Programme, LePanneauPasseAUneAutreFenetreQuandLaSienneSeFerme) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    Terminal t(x.affichage(),
               {{"ORVEL_LIGNES", "10"},
                {"ORVEL_COLONNES", "40"},
                {"ORVEL_TESKU_DONNEES", (d / "donnees").string()},
                {"TMPDIR", d.chemin().string()}},
               {"-e", "sh", "-c", "sleep 100"});
    ASSERT_TRUE(x.xdotool("search --sync --onlyvisible --name Gruvelin"));
    const unsigned long premiere = fenetres_visibles(x.affichage()).at(0);
    const auto taper = [&](unsigned long f, const std::string& touches) {
        (void)x.xdotool("windowfocus --sync " + std::to_string(f) + " key --clearmodifiers " +
                        touches);
    };
    // A key sent before a new window takes keys is lost, so it is sent again; but only after a
    // wait long enough for a loaded machine to have shown its effect, since none of these keys
    // may be pressed twice (a second Ctrl+Shift+N opens a third window).
    const auto presser = [&](unsigned long f, const std::string& touches,
                             const std::function<bool()>& fait) {
        for (int essai = 0; essai < 4; ++essai) {
            taper(f, touches);
            for (int i = 0; i < 300; ++i) {
                if (fait()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return fait();
    };
    ASSERT_TRUE(presser(premiere, "ctrl+shift+n",
                        [&] { return fenetres_visibles(x.affichage()).size() == 2; }));
    unsigned long seconde = 0;
    for (const auto f : fenetres_visibles(x.affichage()))
        if (f != premiere) seconde = f;
    ASSERT_TRUE(x.xdotool("windowmove --sync " + std::to_string(seconde) + " 0 0"));
    // The panel's title row is drawn in orange; the shell's background is dark.
    const auto panneau_montre = [&](unsigned long f) {
        const auto p = pixel(x.affichage(), f, 10, 10);
        return p && (*p)[0] > 200 && (*p)[1] > 120 && (*p)[2] < 120;
    };
    ASSERT_TRUE(presser(seconde, "ctrl+shift+j", [&] { return panneau_montre(seconde); }));
    EXPECT_FALSE(panneau_montre(premiere));
    // Its window closed, the open panel shows in the one that is left.
    // Sent once: the window has taken keys already, and a second press would land in the first
    // window once this one is gone, and close it too.
    taper(seconde, "ctrl+shift+w");
    ASSERT_TRUE(attendre([&] { return fenetres_visibles(x.affichage()).size() == 1; }));
    EXPECT_TRUE(attendre([&] { return panneau_montre(premiere); }));
    // Its keys now go to the panel: Escape closes it.
    EXPECT_TRUE(presser(premiere, "Escape", [&] { return !panneau_montre(premiere); }));
}

TEST(Programme, UnPremierShellImpossibleNeLaisseRien) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    const fs::path temp = d / "tmp";
    fs::create_directories(temp);
    Terminal t(x.affichage(),
               {{"ORVEL_TESKU_DONNEES", (d / "donnees").string()}, {"TMPDIR", temp.string()}},
               {"-e", (d / "absent").string()});
    ASSERT_TRUE(attendre([&] { return t.termine(); }));
    ASSERT_TRUE(WIFEXITED(t.statut()));
    EXPECT_EQ(WEXITSTATUS(t.statut()), 1);
    EXPECT_TRUE(fs::is_empty(temp));
}

// What the terminal wrote in its temporary folder for the link: the bridge socket and the
// shell integration's zsh folder.
struct LienEcrit {
    bool pont = false;
    bool zsh = false;
};
LienEcrit lien_ecrit(const fs::path& temp) {
    LienEcrit r;
    for (const auto& e : fs::directory_iterator(temp)) {
        const std::string n = e.path().filename().string();
        r.pont = r.pont || (n.ends_with(".sock") && e.is_socket());
        r.zsh = r.zsh || (n.ends_with("-zsh") && e.is_directory());
    }
    return r;
}

// The integration follows the shell that is started: zsh when SHELL is unset, and none for
// another shell, whose assistants would otherwise run unprotected under a bar saying they are.
TEST(Programme, LIntegrationSuitLeShellLance) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    struct Cas {
        std::optional<std::string> shell;
        bool integration;
    };
    for (const auto& [shell, integration] :
         {Cas{std::nullopt, true}, Cas{"", true}, Cas{"/bin/sh", false}, Cas{"/bin/zsh", true}}) {
        SCOPED_TRACE(shell.value_or("(unset)"));
        gruv_test::DossierTemporaire d;
        const fs::path temp = d / "tmp";
        fs::create_directories(temp);
        std::map<std::string, std::string> env{{"ORVEL_TESKU_DONNEES", (d / "donnees").string()},
                                               {"TMPDIR", temp.string()}};
        if (shell) env["SHELL"] = *shell;
        Terminal t(x.affichage(), env, {},
                   shell ? std::vector<std::string>{} : std::vector<std::string>{"SHELL"});
        // The bridge socket comes after the integration folder, which is written first.
        LienEcrit ecrit;
        ASSERT_TRUE(attendre([&] { return (ecrit = lien_ecrit(temp)).pont; }));
        EXPECT_EQ(ecrit.zsh, integration);
    }
}

// Without a display the person is told, in their language, what is missing.
TEST(Programme, SansSessionGraphiqueLeDitClairement) {
    for (const auto& [langue, texte] :
         {std::pair{"en",
                    "orvel: a graphical session is needed (neither DISPLAY nor "
                    "WAYLAND_DISPLAY is set).\n"},
          std::pair{"fr",
                    "orvel : il faut une session graphique (ni DISPLAY ni WAYLAND_DISPLAY "
                    "n'est défini).\n"}}) {
        const std::string commande = std::string(
                                         "env -u DISPLAY -u WAYLAND_DISPLAY -u ORVEL_TEST "
                                         "TESKU_LANGUE=") +
                                     langue + " ORVEL_SANS_TESKU=1 '" + ORVEL_BINAIRE + "' 2>&1";
        FILE* p = ::popen(commande.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string sortie;
        char tampon[512];
        while (std::size_t n = std::fread(tampon, 1, sizeof tampon, p)) sortie.append(tampon, n);
        const int statut = ::pclose(p);
        EXPECT_NE(sortie.find(texte), std::string::npos) << sortie;
        EXPECT_EQ(sortie.find("boucle d'événements"), std::string::npos) << sortie;
        EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 1) << statut;
    }
}

// What stops the terminal at start is told in the person's language, with what to do.
TEST(Programme, UnDemarrageImpossibleDitQuoiFaire) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    struct Cas {
        const char* langue;
        std::string env;
        const char* texte;
    };
    const Cas cas[] = {
        {"en", "DISPLAY=" + x.affichage() + " SHELL=/nonexistent/shell",
         "orvel: the shell cannot be started (/nonexistent/shell: No such file or directory): "
         "check the SHELL variable, or the command after -e.\n"},
        {"fr", "DISPLAY=" + x.affichage() + " SHELL=/nonexistent/shell",
         "vérifiez la variable SHELL, ou la commande après -e.\n"},
        {"en", "DISPLAY=:9999", "orvel: the display :9999 does not answer ("},
        {"fr", "DISPLAY=:9999", "orvel : l'écran :9999 ne répond pas ("},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.env + " " + c.langue);
        const std::string commande = "env -u ORVEL_TEST " + c.env + " TESKU_LANGUE=" + c.langue +
                                     " ORVEL_SANS_TESKU=1 '" + ORVEL_BINAIRE + "' 2>&1";
        FILE* p = ::popen(commande.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string sortie;
        char tampon[512];
        while (std::size_t n = std::fread(tampon, 1, sizeof tampon, p)) sortie.append(tampon, n);
        const int statut = ::pclose(p);
        EXPECT_NE(sortie.find(c.texte), std::string::npos) << sortie;
        EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 1) << statut;
    }
}

TEST(Programme, CommandeQRetireLeSocketDuPontEtLIntegration) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    const fs::path temp = d / "tmp";
    fs::create_directories(temp);
    Terminal t(x.affichage(),
               {{"ORVEL_TESKU_DONNEES", (d / "donnees").string()},
                {"TMPDIR", temp.string()},
                {"SHELL", "/bin/zsh"},
                {"ZDOTDIR", d.chemin().string()}},
               {});
    // The bridge is up and the integration written.
    ASSERT_TRUE(attendre([&] {
        const LienEcrit ecrit = lien_ecrit(temp);
        return ecrit.pont && ecrit.zsh;
    }));
    EXPECT_TRUE(x.presser("Gruvelin", "ctrl+shift+q", [&] {
        for (int i = 0; i < 20 && !t.termine(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return t.termine();
    }));
    ASSERT_TRUE(t.termine());
    ASSERT_TRUE(WIFEXITED(t.statut()));
    EXPECT_EQ(WEXITSTATUS(t.statut()), 0);
    EXPECT_TRUE(fs::is_empty(temp));
}

// The display going away (a logout, an X restart, a forwarded connection dropped) ends the
// terminal as a quit does: its shells are hung up, the bridge and the integration removed,
// and it exits, with no crash in the exit handlers under its other threads.
TEST(Programme, LaPerteDeLEcranFermeCommeUnQuitter) {
    std::optional<gruv_test::Xvfb> x(std::in_place);
    ASSERT_TRUE(x->pret());
    gruv_test::DossierTemporaire d;
    const fs::path temp = d / "tmp", raccroche = d / "raccroche";
    fs::create_directories(temp);
    std::ofstream(d / ".zshrc") << "trap 'print hup > " << raccroche.string() << "; exit' HUP\n";
    Terminal t(x->affichage(),
               {{"ORVEL_TESKU_DONNEES", (d / "donnees").string()},
                {"TMPDIR", temp.string()},
                {"SHELL", "/bin/zsh"},
                {"ZDOTDIR", d.chemin().string()}},
               {});
    ASSERT_TRUE(attendre([&] {
        const LienEcrit ecrit = lien_ecrit(temp);
        return ecrit.pont && ecrit.zsh;
    }));
    ASSERT_TRUE(x->xdotool("search --sync --onlyvisible --name Gruvelin"));
    x.reset();
    ASSERT_TRUE(attendre([&] { return t.termine(); }));
    ASSERT_TRUE(WIFEXITED(t.statut())) << "signal " << WTERMSIG(t.statut());
    EXPECT_EQ(WEXITSTATUS(t.statut()), 0);
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_TRUE(attendre([&] { return lire(raccroche) == "hup\n"; })) << lire(raccroche);
}

}  // namespace
