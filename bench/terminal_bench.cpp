// The terminal program on a virtual display, each figure beside its baseline of the same run:
// the wake-ups of an idle window (a count), 100 MiB of log lines shown against the same cat
// into a pseudo-terminal that is only read and discarded (a ratio), how soon a key is
// answered meanwhile, the first frame against an empty SDL and OpenGL window (a ratio), and a
// typed key's echo on screen against the same echo read from a bare pseudo-terminal.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gruv_test/xvfb.hpp"

namespace {

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

const char* g_moi = nullptr;

double ms(Horloge::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(f), {}};
}

bool attendre(const std::function<bool()>& condition, int secondes = 60) {
    const auto fin = Horloge::now() + std::chrono::seconds(secondes);
    while (Horloge::now() < fin) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

struct Dossier {
    fs::path chemin;
    Dossier() {
        char modele[] = "/tmp/gruv-bench-XXXXXX";
        chemin = ::mkdtemp(modele);
    }
    ~Dossier() {
        std::error_code ec;
        fs::remove_all(chemin, ec);
    }
};

// The terminal as a child; its error stream on a pipe when asked.
struct Orvel {
    pid_t pid = -1;
    int erreurs = -1;
    Orvel(const std::string& affichage, const std::vector<std::string>& arguments,
          const std::vector<std::pair<std::string, std::string>>& env, bool tube_erreurs) {
        int tube[2] = {-1, -1};
        if (tube_erreurs && ::pipe(tube) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            if (tube_erreurs) {
                ::dup2(tube[1], 2);
                ::close(tube[0]);
                ::close(tube[1]);
            }
            ::setenv("DISPLAY", affichage.c_str(), 1);
            ::setenv("ORVEL_TEST", "1", 1);
            ::setenv("ORVEL_SANS_TESKU", "1", 1);
            for (const auto& [n, v] : env) ::setenv(n.c_str(), v.c_str(), 1);
            if (std::getenv("ORVEL_TESKU_DONNEES")) ::unsetenv("ORVEL_SANS_TESKU");
            std::vector<char*> argv{const_cast<char*>("orvel")};
            for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(ORVEL_BINAIRE, argv.data());
            ::_exit(127);
        }
        if (tube_erreurs) {
            ::close(tube[1]);
            erreurs = tube[0];
        }
    }
    ~Orvel() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (erreurs >= 0) ::close(erreurs);
    }
    // Reads the error stream until a line holding `texte`.
    bool attendre_ligne(const std::string& texte) const {
        std::string lu;
        char c;
        while (::read(erreurs, &c, 1) == 1) {
            lu.push_back(c);
            if (c == '\n') {
                if (lu.find(texte) != std::string::npos) return true;
                lu.clear();
            }
        }
        return false;
    }
};

// Context switches of a process's main thread: each wake-up counts one.
long reveils(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    std::string ligne;
    long total = 0;
    while (std::getline(f, ligne))
        if (ligne.find("ctxt_switches:") != std::string::npos)
            total += std::stol(ligne.substr(ligne.find(':') + 1));
    return total;
}

// An idle window, once it has drawn what it had to: how often its loop wakes in 2 s, with the
// protection off (0) and on (1: the protection thread ticks every second, unseen while its
// image does not change).
void BM_fenetre_au_repos(benchmark::State& etat) {
    gruv_test::Xvfb x;
    Dossier d;
    const fs::path pret = d.chemin / "pret";
    std::vector<std::pair<std::string, std::string>> env;
    if (etat.range(0) == 1)
        env.emplace_back("ORVEL_TESKU_DONNEES", (d.chemin / "donnees").string());
    Orvel o(x.affichage(),
            {"-e", "sh", "-c", "printf 'au repos'; : > '" + pret.string() + "'; exec sleep 1000"},
            env, false);
    (void)attendre([&] { return fs::exists(pret); });
    (void)x.xdotool("search --sync --onlyvisible --name Gruvelin");
    // Settled: the first frames drawn, and the service started when the protection is on.
    std::this_thread::sleep_for(std::chrono::seconds(etat.range(0) == 1 ? 3 : 1));
    long n = 0;
    for (auto _ : etat) {
        const long avant = reveils(o.pid);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        n = reveils(o.pid) - avant;
    }
    etat.counters["reveils_en_2s"] = static_cast<double>(n);
}
BENCHMARK(BM_fenetre_au_repos)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Log lines in `dossier`, cut at the last line feed before `taille` bytes.
fs::path journal(const fs::path& dossier, std::size_t taille) {
    fs::path p = dossier / "journal.log";
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    std::size_t n = 0;
    char ligne[160];
    for (unsigned i = 0;; ++i) {
        const int l = std::snprintf(
            ligne, sizeof ligne,
            "2026-12-28T12:%02u:%02u.%03uZ INFO  worker-%u request id=%08x path=/api/v1/items "
            "status=200 bytes=%u\n",
            (i / 60000) % 60, (i / 1000) % 60, i % 1000, i % 16, i * 2654435761u, (i * 37) % 9000);
        if (n + static_cast<std::size_t>(l) > taille) break;
        f.write(ligne, l);
        n += static_cast<std::size_t>(l);
    }
    return p;
}

// The shell of one side of the cat benchmark. It stays for the whole run, as a terminal a
// person keeps open, and runs one timed cat of `lignes` for every number written to its
// fifo: the wall time in nanoseconds, then the processor time of the cat as the shell's
// `times` prints it, go into `<prefixe>.<number>`. "fin" ends the passes; `ensuite` follows.
std::string script_passes(const fs::path& fifo, const fs::path& prefixe, const fs::path& lignes,
                          const std::string& ensuite) {
    const std::string p = prefixe.string();
    return "while read i < '" + fifo.string() + "'; do [ \"$i\" = fin ] && break; ( a=$(date " +
           "+%s%N); cat '" + lignes.string() + "'; b=$(date +%s%N); { echo $((b-a)); times; } > '" +
           p + ".tmp' ); mv '" + p + ".tmp' '" + p + "'.$i; done; " + ensuite;
}

// Writes one order to a side's fifo, once its shell reads it.
bool ordonner(const fs::path& fifo, const std::string& ordre) {
    const auto fin = Horloge::now() + std::chrono::seconds(60);
    int fd = -1;
    while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        if (errno != ENXIO || Horloge::now() > fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string ligne = ordre + "\n";
    const bool ok = ::write(fd, ligne.data(), ligne.size()) == static_cast<ssize_t>(ligne.size());
    ::close(fd);
    return ok;
}

// "1m2.500000s" as milliseconds.
double duree_times(const std::string& t) {
    const auto m = t.find('m');
    if (m == std::string::npos) return 0;
    return (std::stod(t.substr(0, m)) * 60 + std::stod(t.substr(m + 1))) * 1e3;
}

// One pass: the wall time of the cat, its own processor time, and that of whoever reads it.
struct Passe {
    double ns = 0;
    double cat_ms = 0;
    double lecteur_ms = 0;
};

// A pass, once its shell has written it; a wall time of 0 if it never comes.
Passe attendre_passe(const fs::path& prefixe, int i) {
    const fs::path r = prefixe.string() + "." + std::to_string(i);
    Passe passe;
    if (!attendre([&] { return fs::exists(r); }, 120)) return passe;
    std::istringstream f(lire(r));
    fs::remove(r);
    std::string ns, u0, s0, u1, s1;
    if (!(f >> ns >> u0 >> s0 >> u1 >> s1)) return passe;
    passe.ns = std::stod(ns);
    passe.cat_ms = duree_times(u1) + duree_times(s1);
    return passe;
}

// Processor time of every thread of a process, in milliseconds, from the scheduler's
// nanosecond counts.
double processeur_ms(pid_t pid) {
    std::error_code ec;
    double ns = 0;
    for (const auto& fil : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream f(lire(fil.path() / "schedstat"));
        double n = 0;
        if (f >> n) ns += n;
    }
    return ns / 1e6;
}

double processeur_fil_ms(clockid_t horloge) {
    timespec t{};
    ::clock_gettime(horloge, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The bare side: a pseudo-terminal of the window's size whose output one thread reads and
// discards.
struct PtyNu {
    int maitre = -1;
    pid_t pid = -1;
    std::thread lecteur;

    explicit PtyNu(const std::string& script) {
        winsize w{30, 100, 0, 0};
        pid = ::forkpty(&maitre, nullptr, nullptr, &w);
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", script.c_str(), nullptr);
            ::_exit(127);
        }
        if (pid < 0) return;
        lecteur = std::thread([m = maitre] {
            std::vector<char> tampon(1 << 16);
            while (::read(m, tampon.data(), tampon.size()) > 0) {
            }
        });
    }
    double processeur_lecteur_ms() {
        clockid_t horloge{};
        if (::pthread_getcpuclockid(lecteur.native_handle(), &horloge) != 0) return 0;
        return processeur_fil_ms(horloge);
    }
    ~PtyNu() {
        if (pid > 0) {
            // The shell leads its own session: its group holds a cat it may have left.
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        // The slave has no holder left: the reader's next read fails and it ends.
        if (lecteur.joinable()) lecteur.join();
        if (maitre >= 0) ::close(maitre);
    }
};

double mediane(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The ratio of each pass of `v` to the mean of the two baseline passes around it.
std::vector<double> rapports_aux_voisins(const std::vector<Passe>& v,
                                         const std::vector<Passe>& base) {
    std::vector<double> r;
    for (std::size_t i = 0; i < v.size() && i + 1 < base.size(); ++i)
        r.push_back(v[i].ns / ((base[i].ns + base[i + 1].ns) / 2));
    return r;
}

double moyenne_ns(const std::vector<Passe>& v) {
    double total = 0;
    for (const Passe& p : v) total += p.ns;
    return v.empty() ? 0 : total / static_cast<double>(v.size());
}

// 100 MiB of log lines through the window against the same into a bare pseudo-terminal.
// Each side keeps one shell for the whole run, as a person keeps a terminal open. The time a
// pty takes to pass the stream swings from about 0.55 s to 2.5 s and more from one cat to the
// next, and within one, whatever reads it: the kernel moves what the cat writes on to the
// reading side in a worker thread, and when that worker keeps up with the cat it runs out of
// work and has to be queued and woken again every line or few, which the cat pays for, while
// when it lags it moves kilobytes per run. Which of the two holds changes within a few hundred
// milliseconds. Shorter cats are no cure: over a few MiB both sides run slower per byte, the
// bare one more, which would flatter the window. So the passes alternate over many rounds,
// each round a bare pass, then the window and a second bare pseudo-terminal (the control) in
// turns, and every window or control pass is weighed against the two bare passes around it;
// the figure is the median of the window's ratios. The control's ratios, weighed the same way,
// show what the measure gives for two sides that do the same work: the figure means something
// only beside them. The ratios of mean times are given too. The processor times are those of
// the reading side (this program's reading thread; the whole terminal process) and of the cat.
void BM_cat_100_mio(benchmark::State& etat) {
    constexpr int tours = 20;
    gruv_test::Xvfb x;
    Dossier d;
    const fs::path j = journal(d.chemin, 100u << 20);
    const fs::path fifo_nu = d.chemin / "nu.fifo", fifo_temoin = d.chemin / "temoin.fifo",
                   fifo_orvel = d.chemin / "orvel.fifo", nu = d.chemin / "nu",
                   temoin = d.chemin / "temoin", orvel = d.chemin / "orvel",
                   interrompu = d.chemin / "interrompu";
    for (const fs::path& f : {fifo_nu, fifo_temoin, fifo_orvel})
        if (::mkfifo(f.c_str(), 0600) != 0) {
            etat.SkipWithError("mkfifo");
            return;
        }
    std::vector<Passe> nus, temoins, orvels;
    double touche = -1;
    bool ok = true;
    for (auto _ : etat) {
        // Once its passes are done the window's shell floods on, and Control-C must still
        // get through.
        Orvel o(x.affichage(),
                {"-e", "sh", "-c",
                 script_passes(fifo_orvel, orvel, j,
                               "trap ': > \"" + interrompu.string() + "\"' INT; while :; do cat '" +
                                   j.string() + "'; done")},
                {{"ORVEL_LIGNES", "30"}, {"ORVEL_COLONNES", "100"}}, false);
        PtyNu pty(script_passes(fifo_nu, nu, j, "exit 0"));
        PtyNu pty_temoin(script_passes(fifo_temoin, temoin, j, "exit 0"));
        (void)x.xdotool("search --sync --onlyvisible --name Gruvelin windowfocus --sync");
        auto passe = [&](const fs::path& fifo, const fs::path& prefixe, int i,
                         const std::function<double()>& processeur, std::vector<Passe>& v) {
            const double avant = processeur();
            Passe p = ordonner(fifo, std::to_string(i)) ? attendre_passe(prefixe, i) : Passe{};
            p.lecteur_ms = processeur() - avant;
            v.push_back(p);
            return p.ns > 0;
        };
        auto lecteur_nu = [&] { return pty.processeur_lecteur_ms(); };
        auto lecteur_temoin = [&] { return pty_temoin.processeur_lecteur_ms(); };
        auto fenetre = [&] { return processeur_ms(o.pid); };
        ok = passe(fifo_nu, nu, 0, lecteur_nu, nus);
        for (int i = 0; ok && i < tours; ++i) {
            auto passe_orvel = [&] { return passe(fifo_orvel, orvel, i, fenetre, orvels); };
            auto passe_temoin = [&] {
                return passe(fifo_temoin, temoin, i, lecteur_temoin, temoins);
            };
            // Neither always runs right after a bare pass.
            ok = i % 2 == 0 ? passe_orvel() && passe_temoin() : passe_temoin() && passe_orvel();
            ok = ok && passe(fifo_nu, nu, i + 1, lecteur_nu, nus);
        }
        if (!ok) break;
        ok =
            ordonner(fifo_nu, "fin") && ordonner(fifo_temoin, "fin") && ordonner(fifo_orvel, "fin");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto t0 = Horloge::now();
        (void)x.xdotool("key ctrl+c");
        if (attendre([&] { return fs::exists(interrompu); }, 30)) touche = ms(Horloge::now() - t0);
    }
    if (!ok || touche < 0) {
        etat.SkipWithError("a pass failed");
        return;
    }
    const std::vector<double> rapports = rapports_aux_voisins(orvels, nus),
                              rapports_temoin = rapports_aux_voisins(temoins, nus);
    std::vector<double> o_ms, n_ms, t_ms, o_cpu, n_cpu, o_cat, n_cat, t_cat;
    for (const Passe& p : orvels) {
        o_ms.push_back(p.ns / 1e6);
        o_cpu.push_back(p.lecteur_ms);
        o_cat.push_back(p.cat_ms);
    }
    for (const Passe& p : nus) {
        n_ms.push_back(p.ns / 1e6);
        n_cpu.push_back(p.lecteur_ms);
        n_cat.push_back(p.cat_ms);
    }
    for (const Passe& p : temoins) {
        t_ms.push_back(p.ns / 1e6);
        t_cat.push_back(p.cat_ms);
    }
    etat.counters["rapport"] = mediane(rapports);
    etat.counters["rapport_min"] = *std::min_element(rapports.begin(), rapports.end());
    etat.counters["rapport_max"] = *std::max_element(rapports.begin(), rapports.end());
    etat.counters["rapport_des_moyennes"] = moyenne_ns(orvels) / moyenne_ns(nus);
    etat.counters["temoin"] = mediane(rapports_temoin);
    etat.counters["temoin_min"] = *std::min_element(rapports_temoin.begin(), rapports_temoin.end());
    etat.counters["temoin_max"] = *std::max_element(rapports_temoin.begin(), rapports_temoin.end());
    etat.counters["temoin_des_moyennes"] = moyenne_ns(temoins) / moyenne_ns(nus);
    etat.counters["orvel_ms"] = mediane(o_ms);
    etat.counters["pty_nu_ms"] = mediane(n_ms);
    etat.counters["temoin_ms"] = mediane(t_ms);
    etat.counters["orvel_cpu_ms"] = mediane(o_cpu);
    etat.counters["pty_nu_cpu_ms"] = mediane(n_cpu);
    etat.counters["cat_orvel_cpu_ms"] = mediane(o_cat);
    etat.counters["cat_nu_cpu_ms"] = mediane(n_cat);
    etat.counters["cat_temoin_cpu_ms"] = mediane(t_cat);
    etat.counters["ctrl_c_ms"] = touche;
}
BENCHMARK(BM_cat_100_mio)->Iterations(1)->Unit(benchmark::kMillisecond);

// Keys typed into the window and the echo's pixels, against the same key's echo read back from a
// bare pseudo-terminal. Both run a cat in canonical mode, so the echo is the terminal driver's
// own: the only difference is the way from the key to the screen. A bare GL window that redraws
// at each key stands for the least that way can take through this window system and driver.

// The first visible window of that name on the display, or 0.
Window fenetre_nommee(const std::string& affichage, const std::string& nom) {
    const std::string commande =
        "DISPLAY=" + affichage + " xdotool search --sync --onlyvisible --name " + nom;
    FILE* f = ::popen(commande.c_str(), "r");
    if (!f) return 0;
    unsigned long id = 0;
    if (std::fscanf(f, "%lu", &id) != 1) id = 0;
    ::pclose(f);
    return id;
}

// The pixels of the window's top band, where the first rows of text are.
struct Bande {
    Display* d;
    Window w;
    int largeur = 0, hauteur = 0;

    std::string lire() const {
        XImage* i = XGetImage(d, w, 0, 0, static_cast<unsigned>(largeur),
                              static_cast<unsigned>(hauteur), AllPlanes, ZPixmap);
        if (!i) return {};
        std::string v(i->data, static_cast<std::size_t>(i->bytes_per_line) *
                                   static_cast<std::size_t>(i->height));
        XDestroyImage(i);
        return v;
    }
};

double centile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto k = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(k, v.size() - 1)];
}

// One key pressed and released through XTest; the milliseconds until the band's pixels change,
// or a negative figure when they do not within a second.
double frappe_fenetre(Display* d, const Bande& b, KeyCode touche) {
    const std::string avant = b.lire();
    const auto t0 = Horloge::now();
    XTestFakeKeyEvent(d, touche, True, CurrentTime);
    XTestFakeKeyEvent(d, touche, False, CurrentTime);
    XFlush(d);
    while (Horloge::now() - t0 < std::chrono::seconds(1))
        if (b.lire() != avant) return ms(Horloge::now() - t0);
    return -1;
}

// One byte written to the bare pseudo-terminal; the milliseconds until `attendu` is read back.
double frappe_pty(int maitre, char octet, std::string_view attendu) {
    const auto t0 = Horloge::now();
    if (::write(maitre, &octet, 1) != 1) return -1;
    std::string lu;
    while (lu.size() < attendu.size() && Horloge::now() - t0 < std::chrono::seconds(1)) {
        pollfd p{maitre, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
        char tampon[64];
        const ssize_t n = ::read(maitre, tampon, sizeof tampon);
        if (n <= 0) break;
        lu.append(tampon, static_cast<std::size_t>(n));
    }
    return lu.size() >= attendu.size() ? ms(Horloge::now() - t0) : -1;
}

// A window on the display to type into, with the top band of its pixels.
struct Cible {
    Window w = 0;
    std::optional<Bande> bande;

    Cible(Display* d, gruv_test::Xvfb& x, const std::string& nom) {
        w = d ? fenetre_nommee(x.affichage(), nom) : 0;
        if (!w || !x.xdotool("windowfocus --sync " + std::to_string(w))) return;
        XWindowAttributes a{};
        XGetWindowAttributes(d, w, &a);
        bande = Bande{d, w, a.width, std::min(a.height, 120)};
    }
};

// An SDL window with an OpenGL 3.3 core context, as the terminal's, that clears itself to
// another colour and presents the frame at every key: the least a key's way to the screen
// through the same window system and GL driver takes.
int fenetre_echo() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* w = SDL_CreateWindow("echo-gl", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     808, 488, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!w) return 1;
    SDL_GLContext c = SDL_GL_CreateContext(w);
    if (!c) return 1;
    (void)SDL_GL_SetSwapInterval(1);
    float gris = 0.1f;
    for (;;) {
        glClearColor(gris, gris, gris, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(w);
        SDL_Event e;
        if (SDL_WaitEvent(&e) && e.type == SDL_KEYDOWN) gris = gris < 0.5f ? 0.7f : 0.1f;
    }
}

// 120 keys, a letter and a Backspace in turn so that the line stays put, each typed into the
// window, written to the bare pseudo-terminal and typed into the bare GL window, 30 ms after
// the last echo. The figures are the median and the 95th percentile of each, and the ratios of
// the window's to those of the bare pseudo-terminal and of the bare GL window.
void BM_frappe(benchmark::State& etat) {
    constexpr int touches = 120;
    gruv_test::Xvfb x;
    Dossier d;
    const fs::path pret = d.chemin / "pret";
    Orvel o(x.affichage(), {"-e", "sh", "-c", ": > '" + pret.string() + "'; exec cat"},
            {{"ORVEL_LIGNES", "30"}, {"ORVEL_COLONNES", "100"}}, false);
    const pid_t echo = ::fork();
    if (echo == 0) {
        ::setenv("DISPLAY", x.affichage().c_str(), 1);
        ::execl(g_moi, g_moi, "--fenetre-echo", nullptr);
        ::_exit(127);
    }
    winsize taille{30, 100, 0, 0};
    int maitre = -1;
    const pid_t nu = ::forkpty(&maitre, nullptr, nullptr, &taille);
    if (nu == 0) {
        ::execl("/bin/cat", "cat", nullptr);
        ::_exit(127);
    }
    Display* dpy = XOpenDisplay(x.affichage().c_str());
    std::vector<double> fenetre, pty, gl;
    bool ok = dpy && nu > 0 && echo > 0 && attendre([&] { return fs::exists(pret); });
    if (ok) {
        Cible orvel(dpy, x, "Gruvelin"), nue(dpy, x, "echo-gl");
        ok = orvel.bande && nue.bande;
        const KeyCode lettre = XKeysymToKeycode(dpy, XK_a),
                      arriere = XKeysymToKeycode(dpy, XK_BackSpace);
        auto frapper = [&](Cible& c, KeyCode k) {
            // The two windows overlap: each is raised and given the keyboard before its key,
            // and left to settle.
            (void)x.xdotool("windowraise " + std::to_string(c.w) + " windowfocus --sync " +
                            std::to_string(c.w));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return frappe_fenetre(dpy, *c.bande, k);
        };
        for (auto _ : etat) {
            for (int i = 0; ok && i < touches; ++i) {
                const bool efface = i % 2 == 1;
                const double f = frapper(orvel, efface ? arriere : lettre);
                const double g = frapper(nue, lettre);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                const double p = frappe_pty(maitre, efface ? '\x7f' : 'a', efface ? "\b \b" : "a");
                ok = f >= 0 && p >= 0 && g >= 0;
                fenetre.push_back(f);
                pty.push_back(p);
                gl.push_back(g);
            }
        }
    }
    if (dpy) XCloseDisplay(dpy);
    for (const pid_t p : {nu, echo})
        if (p > 0) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
    if (maitre >= 0) ::close(maitre);
    if (!ok) {
        etat.SkipWithError("a key's echo did not show");
        return;
    }
    etat.counters["fenetre_ms"] = mediane(fenetre);
    etat.counters["fenetre_p95_ms"] = centile(fenetre, 0.95);
    etat.counters["pty_nu_ms"] = mediane(pty);
    etat.counters["pty_nu_p95_ms"] = centile(pty, 0.95);
    etat.counters["gl_nu_ms"] = mediane(gl);
    etat.counters["gl_nu_p95_ms"] = centile(gl, 0.95);
    etat.counters["rapport_pty"] = mediane(fenetre) / mediane(pty);
    etat.counters["rapport_gl"] = mediane(fenetre) / mediane(gl);
    etat.counters["rapport_gl_p95"] = centile(fenetre, 0.95) / centile(gl, 0.95);
}
BENCHMARK(BM_frappe)->Iterations(1)->Unit(benchmark::kMillisecond);

// From the start of the process to its first frame shown on screen.
double premiere_trame_orvel(gruv_test::Xvfb& x) {
    const auto t0 = Horloge::now();
    Orvel o(x.affichage(), {"-e", "sh", "-c", "exec sleep 1000"}, {{"ORVEL_MESURE_ALLUMAGE", "1"}},
            true);
    if (!o.attendre_ligne("première trame présentée")) return 0;
    return ms(Horloge::now() - t0);
}

double premiere_trame_vide(gruv_test::Xvfb& x) {
    int tube[2];
    if (::pipe(tube) != 0) return 0;
    const auto t0 = Horloge::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(tube[1], 1);
        ::setenv("DISPLAY", x.affichage().c_str(), 1);
        ::execl(g_moi, g_moi, "--fenetre-vide", nullptr);
        ::_exit(127);
    }
    ::close(tube[1]);
    char c;
    const bool ok = ::read(tube[0], &c, 1) == 1;
    const double t = ms(Horloge::now() - t0);
    ::close(tube[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return ok ? t : 0;
}

void BM_premiere_trame(benchmark::State& etat) {
    gruv_test::Xvfb x;
    std::vector<double> orvel, vide;
    for (auto _ : etat) {
        for (int i = 0; i < 5; ++i) {
            vide.push_back(premiere_trame_vide(x));
            orvel.push_back(premiere_trame_orvel(x));
        }
    }
    std::sort(orvel.begin(), orvel.end());
    std::sort(vide.begin(), vide.end());
    const double mo = orvel[orvel.size() / 2], mv = vide[vide.size() / 2];
    etat.counters["orvel_ms"] = mo;
    etat.counters["vide_ms"] = mv;
    etat.counters["rapport"] = mv > 0 ? mo / mv : 0;
}
BENCHMARK(BM_premiere_trame)->Iterations(1)->Unit(benchmark::kMillisecond);

// The baseline: an SDL window with an OpenGL 3.3 core context, cleared and shown once.
int fenetre_vide() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* w = SDL_CreateWindow("vide", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 808,
                                     488, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!w) return 1;
    SDL_GLContext c = SDL_GL_CreateContext(w);
    if (!c) return 1;
    glClearColor(0.1f, 0.1f, 0.1f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(w);
    (void)std::fputs("1\n", stdout);
    (void)std::fflush(stdout);
    for (;;) SDL_Delay(1000);
}

}  // namespace

int main(int argc, char** argv) {
    g_moi = argv[0];
    if (argc > 1 && std::string_view(argv[1]) == "--fenetre-vide") return fenetre_vide();
    if (argc > 1 && std::string_view(argv[1]) == "--fenetre-echo") return fenetre_echo();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
