// The terminal program on a virtual display, each figure beside its baseline of the same run:
// the wake-ups of an idle window (a count), 100 MiB of log lines shown against the same cat
// into a pseudo-terminal that is only read and discarded (a ratio), how soon a key is
// answered meanwhile, and the first frame against an empty SDL and OpenGL window (a ratio).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

const fs::path& journal_100_mio() {
    static const fs::path chemin = [] {
        fs::path p = fs::temp_directory_path() / "gruv-bench-journal-100m.log";
        if (fs::exists(p) && fs::file_size(p) >= 100u << 20) return p;
        std::ofstream f(p, std::ios::binary);
        std::size_t n = 0;
        char ligne[160];
        for (unsigned i = 0; n < (100u << 20); ++i) {
            const int l = std::snprintf(
                ligne, sizeof ligne,
                "2026-12-28T12:%02u:%02u.%03uZ INFO  worker-%u request id=%08x path=/api/v1/items "
                "status=200 bytes=%u\n",
                (i / 60000) % 60, (i / 1000) % 60, i % 1000, i % 16, i * 2654435761u,
                (i * 37) % 9000);
            f.write(ligne, l);
            n += static_cast<std::size_t>(l);
        }
        return p;
    }();
    return chemin;
}

// The shell script that times the cat itself, in nanoseconds, into `resultat`, followed by the
// processor time of the shell's children (the cat) as the shell's `times` prints it.
std::string script_cat(const fs::path& resultat, const fs::path& debut) {
    return "a=$(date +%s%N); : > '" + debut.string() + "'; cat '" + journal_100_mio().string() +
           "'; b=$(date +%s%N); { echo $((b-a)); times; } > '" + resultat.string() + "'";
}

// One pass: the wall time of the cat, its own processor time, and that of whoever reads it.
struct Passe {
    double ns = 0;
    double cat_ms = 0;
    double lecteur_ms = 0;
};

// "1m2.500000s" as milliseconds.
double duree_times(const std::string& t) {
    const auto m = t.find('m');
    if (m == std::string::npos) return 0;
    return (std::stod(t.substr(0, m)) * 60 + std::stod(t.substr(m + 1))) * 1e3;
}

Passe lire_passe(const fs::path& p) {
    std::istringstream f(lire(p));
    Passe passe;
    std::string ns, u0, s0, u1, s1;
    if (!(f >> ns >> u0 >> s0 >> u1 >> s1)) return passe;
    passe.ns = std::stod(ns);
    passe.cat_ms = duree_times(u1) + duree_times(s1);
    return passe;
}

// User and system time of a whole process (every thread), in milliseconds.
double processeur_ms(pid_t pid) {
    std::istringstream f(lire("/proc/" + std::to_string(pid) + "/stat"));
    std::string champ;
    // The name, the 2nd field, is in parentheses and may hold spaces: skip past it.
    std::getline(f, champ, ')');
    for (int i = 3; i <= 13; ++i) f >> champ;
    double utime = 0, stime = 0;
    f >> utime >> stime;
    return (utime + stime) * 1e3 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double processeur_fil_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The same cat into a pseudo-terminal of the same size, read and discarded.
Passe cat_pty_nu(const fs::path& dossier) {
    const fs::path res = dossier / "nu", debut = dossier / "nu-debut";
    int maitre = -1;
    winsize w{30, 100, 0, 0};
    const pid_t pid = ::forkpty(&maitre, nullptr, nullptr, &w);
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", script_cat(res, debut).c_str(), nullptr);
        ::_exit(127);
    }
    std::vector<char> tampon(1 << 16);
    const double avant = processeur_fil_ms();
    while (::read(maitre, tampon.data(), tampon.size()) > 0) {
    }
    const double lecteur = processeur_fil_ms() - avant;
    ::waitpid(pid, nullptr, 0);
    ::close(maitre);
    Passe p = lire_passe(res);
    p.lecteur_ms = lecteur;
    return p;
}

Passe cat_orvel(gruv_test::Xvfb& x, const fs::path& dossier, double* touche_ms) {
    const fs::path res = dossier / "orvel", debut = dossier / "orvel-debut",
                   interrompu = dossier / "interrompu", partez = dossier / "partez";
    // The cat starts once the window is shown.
    Orvel o(x.affichage(),
            {"-e", "sh", "-c",
             "while [ ! -e '" + partez.string() + "' ]; do sleep 0.01; done; " +
                 script_cat(res, debut) + "; trap ': > \"" + interrompu.string() +
                 "\"' INT; while :; do cat '" + journal_100_mio().string() + "'; done"},
            {{"ORVEL_LIGNES", "30"}, {"ORVEL_COLONNES", "100"}}, false);
    (void)x.xdotool("search --sync --onlyvisible --name Gruvelin windowfocus --sync");
    std::ofstream(partez).put('\n');
    double avant = 0;
    if (attendre([&] { return fs::exists(debut); }, 120)) avant = processeur_ms(o.pid);
    if (!attendre([&] { return lire_passe(res).ns > 0; }, 120)) return {};
    const double lecteur = processeur_ms(o.pid) - avant;
    // Meanwhile: the output floods on, and Control-C must still get through.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = Horloge::now();
    (void)x.xdotool("key ctrl+c");
    if (touche_ms && attendre([&] { return fs::exists(interrompu); }, 30))
        *touche_ms = ms(Horloge::now() - t0);
    Passe p = lire_passe(res);
    p.lecteur_ms = lecteur;
    return p;
}

double mediane(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Bare and window passes alternate, starting and ending with a bare one; each window pass is
// weighed against the two bare passes around it, so that a load that changes during the run
// weighs on both sides of each ratio. The processor times are those of the reading side (this
// program's reading thread; the whole terminal process) and of the cat itself.
void BM_cat_100_mio(benchmark::State& etat) {
    constexpr int tours = 5;
    gruv_test::Xvfb x;
    Dossier d;
    (void)journal_100_mio();
    std::vector<Passe> nus, orvels;
    double touche = -1;
    for (auto _ : etat) {
        auto nettoyer = [&] {
            for (const char* f : {"nu", "nu-debut", "orvel", "orvel-debut", "interrompu", "partez"})
                fs::remove(d.chemin / f);
        };
        nus.push_back(cat_pty_nu(d.chemin));
        for (int i = 0; i < tours; ++i) {
            double t = -1;
            orvels.push_back(cat_orvel(x, d.chemin, &t));
            nus.push_back(cat_pty_nu(d.chemin));
            if (t >= 0 && (touche < 0 || t > touche)) touche = t;  // the slowest answer
            nettoyer();
        }
    }
    std::vector<double> rapports, o_ms, n_ms, o_cpu, n_cpu, o_cat, n_cat;
    for (std::size_t i = 0; i < orvels.size(); ++i) {
        const double autour = (nus[i].ns + nus[i + 1].ns) / 2;
        if (orvels[i].ns <= 0 || nus[i].ns <= 0 || nus[i + 1].ns <= 0) continue;
        rapports.push_back(orvels[i].ns / autour);
        o_ms.push_back(orvels[i].ns / 1e6);
        o_cpu.push_back(orvels[i].lecteur_ms);
        o_cat.push_back(orvels[i].cat_ms);
    }
    for (const Passe& p : nus) {
        if (p.ns <= 0) continue;
        n_ms.push_back(p.ns / 1e6);
        n_cpu.push_back(p.lecteur_ms);
        n_cat.push_back(p.cat_ms);
    }
    if (rapports.size() != orvels.size()) etat.SkipWithError("a pass failed");
    etat.counters["rapport"] = mediane(rapports);
    etat.counters["rapport_min"] =
        rapports.empty() ? 0 : *std::min_element(rapports.begin(), rapports.end());
    etat.counters["rapport_max"] =
        rapports.empty() ? 0 : *std::max_element(rapports.begin(), rapports.end());
    etat.counters["orvel_ms"] = mediane(o_ms);
    etat.counters["pty_nu_ms"] = mediane(n_ms);
    etat.counters["orvel_cpu_ms"] = mediane(o_cpu);
    etat.counters["pty_nu_cpu_ms"] = mediane(n_cpu);
    etat.counters["cat_orvel_cpu_ms"] = mediane(o_cat);
    etat.counters["cat_nu_cpu_ms"] = mediane(n_cat);
    etat.counters["ctrl_c_ms"] = touche;
}
BENCHMARK(BM_cat_100_mio)->Iterations(1)->Unit(benchmark::kMillisecond);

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
    std::fputs("1\n", stdout);
    std::fflush(stdout);
    for (;;) SDL_Delay(1000);
}

}  // namespace

int main(int argc, char** argv) {
    g_moi = argv[0];
    if (argc > 1 && std::string_view(argv[1]) == "--fenetre-vide") return fenetre_vide();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
