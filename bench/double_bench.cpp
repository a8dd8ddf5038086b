// Copies of a folder of 20,000 files of about 8 KB: opening against `cp -a`, freezing after
// ten edits against a bare walk that only calls lstat, the bytes the freeze reads, and the
// memory an opening takes for one large file. Compare the figures within one run.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "plateforme/fichiers.hpp"
#include "tesku_double/copie.hpp"
#include "tesku_objets/temps.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int nombre_fichiers = 20'000;

struct Banc {
    fs::path racine;
    fs::path reel;
    tesku_double::place::PlaceSysteme place;
    tesku_objets::temps::HorlogeSysteme horloge;
    tesku_double::copie::FournisseurCopie fournisseur;

    // The double parentheses make a comma expression: the folder is created, then its path is
    // moved into `racine`. Members are built in the order they are declared, so `racine` is ready
    // for `reel`, and the place and the clock exist before the provider takes their addresses.
    explicit Banc(fs::path dans = creer_racine())
        : racine((fs::create_directories(dans), std::move(dans))),
          reel(racine / "reel"),
          fournisseur({racine / "donnees", &place, &horloge, &plateforme::fichiers_systeme()}) {
        std::mt19937 gen(7);
        std::string contenu(8192, 'x');
        for (int d = 0; d < 200; ++d)
            fs::create_directories(reel / ("d" + std::to_string(d / 20)) /
                                   ("s" + std::to_string(d)));
        // File `i` goes to folder `i % 200`: f237 lands in d1/s37, and each folder gets 100 files.
        // The fixed seed repeats the same contents in each run.
        for (int i = 0; i < nombre_fichiers; ++i) {
            const int d = i % 200;
            for (auto& c : contenu) c = static_cast<char>('a' + gen() % 26);
            // A draw of 500 writes 7500 bytes. From 1192 up, substr stops at the string's end, so
            // no file is larger than 8192 bytes.
            std::ofstream(reel / ("d" + std::to_string(d / 20)) / ("s" + std::to_string(d)) /
                          ("f" + std::to_string(i)))
                << contenu.substr(0, 7000 + gen() % 2000);
        }
    }
    ~Banc() {
        std::error_code ignoree;  // a mount point stays; its contents go
        for (auto& e : fs::directory_iterator(racine, ignoree)) fs::remove_all(e.path(), ignoree);
        fs::remove(racine, ignoree);
    }

    static fs::path creer_racine() {
        std::string modele = (fs::temp_directory_path() / "gruv-bench-XXXXXX").string();
        if (::mkdtemp(modele.data()) == nullptr) std::abort();
        return modele;
    }
};

Banc& banc() {
    static Banc b;
    return b;
}

int lancer(std::initializer_list<const char*> args);

// The same folder on an XFS image that shares blocks, when one can be mounted here (root,
// loop devices, mkfs.xfs); otherwise those benchmarks are skipped.
struct VolumeXfs {
    fs::path dossier = Banc::creer_racine();
    fs::path point = dossier / "mnt";
    bool monte = false;
    VolumeXfs() {
        fs::create_directory(point);
        const auto image = dossier / "xfs.img";
        std::ofstream(image).close();
        fs::resize_file(image, 1u << 30);
        // The mount is tried only once mkfs has succeeded. A missing program or a refused mount
        // gives a status other than 0 and leaves `monte` false.
        monte = lancer({"mkfs.xfs", "-q", "-m", "reflink=1", image.c_str()}) == 0 &&
                lancer({"mount", "-o", "loop", image.c_str(), point.c_str()}) == 0;
    }
    ~VolumeXfs() {
        if (monte) lancer({"umount", point.c_str()});
        fs::remove_all(dossier);
    }
};

VolumeXfs& volume_xfs() {
    static VolumeXfs v;
    return v;
}

// The volume is built before `b`, so at exit `b` is destroyed first and empties its folder while
// the image is still mounted.
Banc* banc_xfs() {
    if (!volume_xfs().monte) return nullptr;
    static Banc b(volume_xfs().point / "banc");
    return &b;
}

// Returns the raw wait status, not the exit code: an exit with 127 comes back as 32512 (127 *
// 256). Callers may compare it with 0 and nothing else.
int lancer(std::initializer_list<const char*> args) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto* a : args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        // The child holds copies of the static worlds. A plain exit would run their destructors
        // and delete the parent's folders; _Exit runs none.
        std::_Exit(127);
    }
    int s = 0;
    ::waitpid(pid, &s, 0);
    return s;
}

// Bytes this process has read through read(2) and its kin.
std::uint64_t octets_lus() {
    // The counter covers the whole life of the process, and reads served from the page cache count
    // too. A caller takes the difference of two readings.
    std::ifstream io("/proc/self/io");
    std::string cle;
    std::uint64_t v = 0;
    while (io >> cle >> v)
        if (cle == "rchar:") return v;
    return 0;
}

std::uint64_t pic_memoire_ko() {
    std::ifstream s("/proc/self/status");
    std::string ligne;
    while (std::getline(s, ligne))
        if (ligne.rfind("VmHWM:", 0) == 0) return std::stoull(ligne.substr(6));
    return 0;
}

// First, so that the peak it reads is its own: one file of 256 MiB.
void BM_OuvrirUnGrosFichier(benchmark::State& state) {
    const auto racine = Banc::creer_racine();
    fs::create_directory(racine / "reel");
    {
        std::ofstream f(racine / "reel" / "gros", std::ios::binary);
        std::string bloc(1 << 20, 'g');
        for (int i = 0; i < 256; ++i) f << bloc;
    }
    tesku_double::place::PlaceSysteme place;
    tesku_objets::temps::HorlogeSysteme horloge;
    tesku_double::copie::FournisseurCopie f(
        {racine / "donnees", &place, &horloge, &plateforme::fichiers_systeme()});
    const auto avant = pic_memoire_ko();
    for (auto _ : state) {
        auto o = f.ouvrir({tesku_objets::ids::IdTravail("t1"), "p", "a"}, racine / "reel", "reel");
        if (!o) state.SkipWithError(o.error().texte().c_str());
        state.PauseTiming();
        (void)f.jeter(o->id);
        state.ResumeTiming();
    }
    state.counters["pic_memoire_ajoute_ko"] = static_cast<double>(pic_memoire_ko() - avant);
    fs::remove_all(racine);
}
BENCHMARK(BM_OuvrirUnGrosFichier)->Unit(benchmark::kMillisecond)->Iterations(2);

// The world comes as a function, so it is built when the benchmark runs, not when it is
// registered, and a null result skips the run.
void BM_CpA(benchmark::State& state, Banc* (*quel)()) {
    Banc* pb = quel();
    if (pb == nullptr) return state.SkipWithError("no XFS image could be mounted");
    auto& b = *pb;
    const auto cible = b.racine / "cp";
    for (auto _ : state) {
        lancer({"cp", "-a", b.reel.c_str(), cible.c_str()});
        state.PauseTiming();
        // If the target were still there, the next `cp -a` would copy into it, as cp/reel, instead
        // of creating it.
        fs::remove_all(cible);
        state.ResumeTiming();
    }
}
// Despite the name, this is the world under the temporary directory, whatever its file system.
Banc* sur_ext() {
    return &banc();
}
BENCHMARK_CAPTURE(BM_CpA, ici, sur_ext)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Ouvrir(benchmark::State& state, Banc* (*quel)()) {
    Banc* pb = quel();
    if (pb == nullptr) return state.SkipWithError("no XFS image could be mounted");
    auto& b = *pb;
    for (auto _ : state) {
        auto o =
            b.fournisseur.ouvrir({tesku_objets::ids::IdTravail("t1"), "p", "a"}, b.reel, "reel");
        if (!o) state.SkipWithError(o.error().texte().c_str());
        state.PauseTiming();
        (void)b.fournisseur.jeter(o->id);
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_Ouvrir, ici, sur_ext)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_CpA, xfs_reflink, banc_xfs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_Ouvrir, xfs_reflink, banc_xfs)->Unit(benchmark::kMillisecond)->Iterations(5);

// Returning 0 keeps nftw going; the lstat calls it makes itself are the work being timed.
int compter(const char*, const struct stat*, int, struct FTW*) {
    return 0;
}

void BM_ParcoursLstat(benchmark::State& state) {
    auto& b = banc();
    for (auto _ : state) ::nftw(b.reel.c_str(), compter, 64, FTW_PHYS);
}
BENCHMARK(BM_ParcoursLstat)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GelerApresDixEditions(benchmark::State& state) {
    auto& b = banc();
    std::uint64_t lus = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto o =
            b.fournisseur.ouvrir({tesku_objets::ids::IdTravail("t1"), "p", "a"}, b.reel, "reel");
        if (!o) state.SkipWithError(o.error().texte().c_str());
        // Picks ten existing files in different folders: `i` = 3 gives d = 111 and f711, which is
        // in d5/s111 since 711 % 200 = 111. The edits are therefore modifications, not creations.
        for (int i = 0; i < 10; ++i) {
            const int d = (i * 37) % 200;
            std::ofstream(o->racine / ("d" + std::to_string(d / 20)) / ("s" + std::to_string(d)) /
                          ("f" + std::to_string(d + 200 * i)))
                << "édité " << i;
        }
        const auto avant = octets_lus();
        state.ResumeTiming();
        auto g = b.fournisseur.geler(o->id);
        state.PauseTiming();
        lus = octets_lus() - avant;
        // A freeze that missed an edit could look fast, so the count is checked before the figure
        // is accepted.
        if (!g || g->changements.size() != 10)
            state.SkipWithError("freeze did not find the 10 edits");
        (void)b.fournisseur.jeter(o->id);
        state.ResumeTiming();
    }
    // The figure is that of the last round, not an average.
    state.counters["octets_lus"] = static_cast<double>(lus);
}
BENCHMARK(BM_GelerApresDixEditions)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
