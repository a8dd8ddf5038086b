/*
 * Drives a real terminal program on a virtual X display and observes it from outside. Poste
 * prepares a git project, a scripted assistant and an environment, then demarrer forks the program
 * through Terminal and types into its window with xdotool. Test and assistant synchronise through
 * empty files in the control folder, and nearly every wait is a poll built on attendre, so
 * conditions are evaluated repeatedly. What happened is read back from window pixels, files on
 * disk or the service's socket. The constructor leaves the terminal unstarted, so demarrer has to
 * succeed before keys or captures mean anything.
 */
#include "poste.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "orvel_tesku/connexion.hpp"

// Xlib's macros (None, Bool, Status) come after every header that uses those names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace systeme {

namespace api = tesku_service::api;

// A file that cannot be opened reads as an empty string, so polling code can call this before the
// file exists.
std::string lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(f), {}};
}

void ecrire(const fs::path& p, const std::string& contenu) {
    std::ofstream(p, std::ios::binary) << contenu;
}

// The deadline is looked at between calls, so a condition that itself blocks can make the wait
// longer than `secondes`.
bool attendre(const std::function<bool()>& condition, int secondes) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(secondes);
    while (std::chrono::steady_clock::now() < fin) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last try after the deadline: it catches a change made during the final sleep, and gives
    // a wait of 0 seconds one evaluation.
    return condition();
}

namespace {

// One pass over the tree; empty when an entry went while it was read.
std::optional<std::map<std::string, std::string>> passe(const fs::path& dossier) {
    std::map<std::string, std::string> r;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dossier, ec); it != fs::end(it);
         it.increment(ec)) {
        if (ec) return std::nullopt;
        if (it->path().filename() == ".git") {
            // Must come before the `continue`, whose increment would otherwise descend into .git.
            it.disable_recursion_pending();
            continue;
        }
        const bool fichier = it->is_regular_file(ec);
        if (ec) return std::nullopt;
        if (!fichier) continue;
        std::ifstream f(it->path(), std::ios::binary);
        if (!f) return std::nullopt;
        // Lexical: a canonical form reads the disk, and the entry may have gone meanwhile.
        r[it->path().lexically_relative(dossier).string()] =
            std::string{std::istreambuf_iterator<char>(f), {}};
    }
    // An error while opening or advancing turns the iterator into the end one, so the loop can
    // stop without reaching its own check; this keeps a partial map from passing for a whole one.
    if (ec) return std::nullopt;
    return r;
}

}  // namespace

// The service writes under temporary names while it merges and renames them away, so an entry
// can go between its listing and its reading: the pass is then made again, whole.
std::map<std::string, std::string> instantane(const fs::path& dossier) {
    // Every error leads to another pass, with no limit, so the folder must exist and be readable.
    for (;;)
        if (auto r = passe(dossier)) return std::move(*r);
}

// The bounds are inclusive and each channel is judged alone: with r = 200 and a tolerance of 30,
// red values from 170 to 230 count.
std::size_t Pixels::combien(int r, int g, int b, int tolerance) const {
    std::size_t n = 0;
    for (const auto& p : rgb)
        if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
            std::abs(p[2] - b) <= tolerance)
            ++n;
    return n;
}

Terminal::Terminal(const std::string& affichage, const std::map<std::string, std::string>& env,
                   const fs::path& dossier, const fs::path& journal)
    : journal_(journal) {
    pid_ = fork();
    if (pid_ == 0) {
        setsid();  // its own group, so that the whole of it ends with the test
        if (!journal.empty()) {
            // O_CLOEXEC closes this descriptor at exec, while the copies dup2 makes on 1 and 2
            // stay open for the program.
            const int fd = open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            // _exit leaves without running the test process's exit handlers or flushing its copied
            // buffers. Status 126 means the setup failed, 127 below that the program could not be
            // executed.
            if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
        }
        setenv("DISPLAY", affichage.c_str(), 1);
        setenv("ORVEL_TEST", "1", 1);
        unsetenv("ORVEL_CAPTURE");
        for (const char* n :
             {"ORVEL_PONT", "ORVEL_JETON", "ORVEL_SESSION", "TESKU_SOCKET", "TESKU_DONNEES",
              "LC_ALL", "TESKU_LANGUE", "ORVEL_SANS_TESKU", "ORVEL_CONFIRMATION_FICHIER"})
            unsetenv(n);
        // Applied last, so that a test can set through `env` even a variable removed just above.
        for (const auto& [n, v] : env) setenv(n.c_str(), v.c_str(), 1);
        if (chdir(dossier.c_str()) != 0) _exit(126);
        execl(ORVEL_BINAIRE, "orvel", static_cast<char*>(nullptr));
        _exit(127);
    }
}

Terminal::~Terminal() {
    // A failed fork leaves pid_ at -1, and kill(-1) would signal every process this user may
    // signal.
    if (pid_ > 0 && !termine()) {
        kill(-pid_, SIGKILL);
        // The group exists only once the child has run setsid; this second signal reaches a child
        // that has not got that far.
        kill(pid_, SIGKILL);
        waitpid(pid_, &statut_, 0);
    }
}

bool Terminal::termine() const {
    // The result is latched because a child can be reaped once: later waitpid calls would fail
    // instead of returning its pid, and statut_ must keep the value collected here.
    if (!fini_ && waitpid(pid_, &statut_, WNOHANG) == pid_) fini_ = true;
    return fini_;
}

std::string Terminal::compte_rendu() const {
    std::string r;
    // termine() comes first because it is what fills statut_, which the branches below decode.
    if (!termine())
        r = "the terminal still runs";
    else if (WIFSIGNALED(statut_))
        r = "the terminal was killed by signal " + std::to_string(WTERMSIG(statut_));
    else
        r = "the terminal exited with status " + std::to_string(WEXITSTATUS(statut_));
    if (!journal_.empty()) r += "; it wrote:\n" + lire(journal_);
    return r;
}

namespace {

void executer(const std::string& commande) {
    if (std::system(commande.c_str()) != 0) std::abort();
}

}  // namespace

Poste::Poste() {
    projet = d / "projet";
    donnees = d / "donnees";
    // The stand-in assistant signals through its own state folder: the sandbox lets it write
    // there, while its temporary folders are private ones that the test cannot see. The folder
    // is named after this test process, so that two runs of the tests under one home cannot
    // take each other's signals.
    controle = fs::path(std::getenv("HOME")) / ".claude" /
               ("controle-essai-" + std::to_string(::getpid()));
    temporaire = d / "tmp";
    fs::remove_all(controle);  // left by an earlier test of the same process
    for (const auto& p : {projet, controle, temporaire, d / "bin", d / "zsh"})
        fs::create_directories(p);
    // Each file meets a different fate in the script below: a.txt is edited, b.txt removed,
    // garde.txt appended to. With nouveau.txt created, that makes four changed files.
    ecrire(projet / "a.txt", "un\ndeux\ntrois\n");
    ecrire(projet / "b.txt", "à supprimer\n");
    ecrire(projet / "garde.txt", "la personne garde ceci\n");
    // The identity is given on the command line so that the commit does not depend on the user's
    // git configuration.
    executer("cd '" + projet.string() +
             "' && git init -q && git add -A && git -c user.name=P -c user.email=p@p "
             "commit -qm depart");

    // The doubled backslashes leave `\n` in the script for the shell's printf to expand.
    // tout_accepte spells out the result of these commands, so the two must change together.
    scripter_assistant(
        "printf 'un\\ndeux et demi\\ntrois\\n' > a.txt\n",
        "printf 'nouveau\\n' > nouveau.txt\n"
        "rm b.txt\n"
        "printf 'la personne garde ceci\\nl assistant ajoute cela\\n' >> garde.txt\n");
    // A plain prompt, and no first-run wizard.
    ecrire(d / "zsh" / ".zshrc", "PS1='%# '\n");

    const char* path = std::getenv("PATH");
    env = {{"ORVEL_LIGNES", std::to_string(lignes)},
           {"ORVEL_COLONNES", std::to_string(colonnes)},
           {"ORVEL_TESKU_DONNEES", donnees.string()},
           {"TMPDIR", temporaire.string()},
           {"SHELL", "/bin/zsh"},
           {"ZDOTDIR", (d / "zsh").string()},
           {"LANG", "C.UTF-8"},
           {"PATH", (d / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")}};
}

Poste::~Poste() {
    // The program is ended before its control folder is removed, so it cannot write there during
    // the removal.
    terminal.reset();
    std::error_code ignore;
    fs::remove_all(controle, ignore);
}

void Poste::scripter_assistant(const std::string& premier, const std::string& second) const {
    const auto script = d / "bin" / "claude";
    ecrire(script,
           "#!/bin/sh\n"
           "# An assistant at work in its folder, released step by step.\n"
           "c='" +
               controle.string() +
               "'\n"
               "attendre() { while [ ! -e \"$c/$1\" ]; do sleep 0.02; done; }\n" +
               premier + ": > \"$c/etape1\"\nattendre suite\n" + second +
               ": > \"$c/etape2\"\nattendre fin\n");
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
}

std::vector<std::string> Poste::texte() const {
    // Loaded once per test process; if the font is not found, every later call returns no rows
    // too.
    static const auto lecteur = Lecteur::charger();
    if (!lecteur) return {};
    return lecteur->lire(ecran(), 4, lignes, colonnes);
}

bool Poste::attendre_vivant(const std::function<bool()>& condition, int secondes) const {
    const bool vivant =
        attendre([&] { return condition() || (terminal && terminal->termine()); }, secondes);
    // The condition is tested again because a terminal may end just as it comes true, or end as a
    // consequence of it; that counts as success.
    if (terminal && terminal->termine() && !condition()) {
        ADD_FAILURE() << terminal->compte_rendu();
        return false;
    }
    return vivant;
}

bool Poste::demarrer() {
    if (!x.pret()) return false;
    terminal.emplace(x.affichage(), env, projet, d / "orvel.log");
    if (!attendre_vivant([&] { return fenetre() != 0; })) {
        // attendre_vivant has already reported a terminal that ended, so only the plain timeout is
        // reported here.
        if (!terminal->termine()) ADD_FAILURE() << "no window: " << terminal->compte_rendu();
        return false;
    }
    // The integration is installed before the first prompt: `claude` is then a function.
    return commande_jusqua("cd '" + projet.string() + "' && whence -w claude > '" +
                               controle_de("pret").string() + "'",
                           "pret") &&
           attendre([&] { return lire(controle_de("pret")) == "claude: function\n"; }, 5);
}

bool Poste::taper(const std::string& ligne) const {
    if (fenetre() == 0) return false;
    const std::string f = std::to_string(fenetre());
    std::string guillemets = ligne;
    // The line travels inside single quotes, so each quote becomes the four characters '\''.
    // Advancing by 4 skips the quotes just inserted: in l'a the match is at 1 and the search
    // resumes at 5, on the a.
    for (std::size_t i = 0; (i = guillemets.find('\'', i)) != std::string::npos; i += 4)
        guillemets.replace(i, 1, "'\\''");
    return x.xdotool("windowfocus --sync " + f + " type --clearmodifiers --delay 5 '" + guillemets +
                     "'") &&
           x.xdotool("windowfocus --sync " + f + " key --clearmodifiers Return");
}

bool Poste::commande_jusqua(const std::string& ligne, const std::string& fichier) const {
    // The line may run several times, so it must bear repeating, and `fichier` must be absent
    // beforehand or the first try succeeds at once.
    for (int essai = 0; essai < 20; ++essai) {
        // A line half-typed before the window took keys is cleared first.
        (void)touches("ctrl+u");
        (void)taper(ligne);
        if (attendre_vivant([&] { return present(fichier); }, 2)) return true;
        if (terminal && terminal->termine()) return false;
    }
    return false;
}

bool Poste::touches(const std::string& noms) const {
    if (fenetre() == 0) return false;
    return x.xdotool("windowfocus --sync " + std::to_string(fenetre()) + " key --clearmodifiers " +
                     noms);
}

std::vector<unsigned long> Poste::fenetres() const {
    std::vector<unsigned long> r;
    // The title must end in Gruvelin, so a window that gets another title drops out of this list;
    // a test that changes titles sets `cible` first.
    FILE* p = popen(("DISPLAY=" + x.affichage() +
                     " xdotool search --onlyvisible --name 'Gruvelin$' 2>/dev/null")
                        .c_str(),
                    "r");
    if (!p) return r;
    unsigned long id = 0;
    while (std::fscanf(p, "%lu", &id) == 1) r.push_back(id);
    pclose(p);
    return r;
}

unsigned long Poste::fenetre() const {
    if (cible != 0) return cible;
    const auto f = fenetres();
    return f.empty() ? 0 : f.front();
}

Pixels Poste::capturer(unsigned long f, int x0, int y0, int largeur, int hauteur) const {
    Pixels r;
    Display* dpy = XOpenDisplay(x.affichage().c_str());
    if (!dpy) return r;
    // Xlib's default handler exits the process on a protocol error, such as a window that has just
    // closed. With this one XGetImage returns null and the result stays empty.
    auto ancien = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (XImage* im = XGetImage(dpy, f, x0, y0, static_cast<unsigned>(largeur),
                               static_cast<unsigned>(hauteur), AllPlanes, ZPixmap)) {
        r.largeur = largeur;
        r.hauteur = hauteur;
        for (int y = 0; y < hauteur; ++y)
            for (int xx = 0; xx < largeur; ++xx) {
                // Pixels are taken as packed 0xRRGGBB: 0xFF8000 gives 255, 128, 0. They are stored
                // row by row, so (x, y) is at y * largeur + x.
                const unsigned long p = XGetPixel(im, xx, y);
                r.rgb.push_back({static_cast<std::uint8_t>((p >> 16) & 255),
                                 static_cast<std::uint8_t>((p >> 8) & 255),
                                 static_cast<std::uint8_t>(p & 255)});
            }
        XDestroyImage(im);
    }
    // Brings in any pending errors while the quiet handler is still installed.
    XSync(dpy, False);
    XSetErrorHandler(ancien);
    XCloseDisplay(dpy);
    return r;
}

// Cells of 8 x 16 pixels inside a margin of 4, at scale 1.
Pixels Poste::barre() const {
    // With 24 rows and 100 columns this starts at y = 4 + 22 * 16 = 356 and is 808 wide and 36
    // high, ending at 392, the full height that ecran captures.
    return capturer(fenetre(), 0, 4 + (lignes - 2) * 16, 8 + colonnes * 8, 2 * 16 + 4);
}

Pixels Poste::ecran() const {
    return capturer(fenetre(), 0, 0, 8 + colonnes * 8, 8 + lignes * 16);
}

bool Poste::panneau_ouvert() const {
    // Pixel (10, 10) falls in the top left cell, which spans 4 to 11 across and 4 to 19 down.
    const auto p = capturer(fenetre(), 10, 10, 1, 1);
    return !p.rgb.empty() && p.rgb[0][0] > 200 && p.rgb[0][1] > 120 && p.rgb[0][2] < 120;
}

void Poste::photo(const std::string& nom) const {
    const char* dossier = std::getenv("GRUV_PHOTOS");
    if (!dossier || fenetre() == 0) return;
    (void)std::system(("DISPLAY=" + x.affichage() + " import -window " + std::to_string(fenetre()) +
                       " '" + dossier + "/" + nom + ".png'")
                          .c_str());
}

bool Poste::dialogue() const {
    return x.xdotool("search --onlyvisible --classname pinentry");
}

bool Poste::repondre_dialogue(const std::string& touche) const {
    return x.xdotool("search --onlyvisible --classname pinentry windowfocus --sync") &&
           x.xdotool("key --clearmodifiers " + touche);
}

bool Poste::presser_jusquau_dialogue(const std::string& noms) const {
    return attendre([&] {
        (void)touches(noms);
        // Each press gets two seconds to bring up the dialog before the keys are sent again.
        return attendre([&] { return dialogue(); }, 2);
    });
}

bool Poste::presser_en_confirmant(const std::string& noms,
                                  const std::function<bool()>& condition) const {
    // The keys go out at least once, even when `condition` already holds.
    return attendre([&] {
        (void)touches(noms);
        return attendre_en_repondant(condition, "alt+o", 2);
    });
}

bool Poste::attendre_en_repondant(const std::function<bool()>& condition, const std::string& touche,
                                  int secondes) const {
    return attendre_vivant(
        [&] {
            // Tested before the dialog, so no key is sent once the goal is reached; the effect of
            // an answer is seen at the next poll.
            if (condition()) return true;
            if (dialogue()) (void)repondre_dialogue(touche);
            return false;
        },
        secondes);
}

bool Poste::lancer_assistant() const {
    return taper("claude 2> '" + controle_de("lanceur").string() + "'") &&
           attendre_en_repondant([&] { return present("etape1"); });
}

bool Poste::finir_assistant(const std::string& phrase) const {
    // An empty file is enough, as the script tests only for existence.
    ecrire(controle_de("suite"), "");
    if (!attendre([&] { return present("etape2"); })) return false;
    ecrire(controle_de("fin"), "");
    return attendre([&] { return messages().find(phrase) != std::string::npos; });
}

std::map<std::string, std::string> Poste::tout_accepte(std::map<std::string, std::string> avant) {
    avant["a.txt"] = "un\ndeux et demi\ntrois\n";
    // The script appends with >>, and its text repeats the line already there, hence the same line
    // twice.
    avant["garde.txt"] =
        "la personne garde ceci\nla personne garde ceci\nl assistant ajoute cela\n";
    avant["nouveau.txt"] = "nouveau\n";
    avant.erase("b.txt");
    return avant;
}

std::pair<bool, std::string> Poste::verifier_carnet() const {
    auto tesku = orvel_tesku::connexion::Tesku::connecter(donnees, donnees / "tesku-api.sock");
    if (!tesku) return {false, tesku.error()};
    auto r = tesku->appeler(api::Requete::CarnetVerifier{});
    if (!r) return {false, r.error()};
    if (const auto* p = std::get_if<api::Reponse::PresenceRequise>(&*r)) {
        // repondre_defi runs on another thread because this one has to answer the dialog
        // meanwhile. The task reads `p`, which points into `r`, so `r` must not be reassigned
        // until the task has finished.
        auto preuve = std::async(std::launch::async,
                                 [&] { return tesku->repondre_defi(p->defi, p->pourquoi); });
        const bool repondu = attendre_en_repondant([&] {
            return preuve.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
        });
        if (!repondu) return {false, "no answer to the dialog"};
        auto reference = preuve.get();
        if (!reference) return {false, reference.error()};
        // Two layers: the outer one carries a failure, the inner one is empty when no confirmation
        // was given.
        if (!*reference) return {false, "cancelled"};
        // The same request again, now with the reference obtained; a second demand for presence
        // would end as an unexpected answer.
        r = tesku->appeler(api::Requete::CarnetVerifier{std::move(**reference)});
        if (!r) return {false, r.error()};
    }
    if (const auto* i = std::get_if<api::Reponse::Integrite>(&*r)) return {i->bon_etat, i->message};
    if (const auto* e = std::get_if<api::Reponse::Erreur>(&*r)) return {false, e->message};
    return {false, "unexpected answer"};
}

}  // namespace systeme
