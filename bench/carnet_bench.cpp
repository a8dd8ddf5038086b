// The journal's costs: what a steady append pays, what a deposit pays as the store grows, a
// large deposit beside a SHA-256 pass and a flushed copy of the same file, and reading the
// versions of a plan.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "plateforme/fichiers_fragiles.hpp"
#include "socle/descripteur.hpp"
#include "tesku_carnet/carnet.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tesku_carnet;
using plateforme::Appel;

// Reports 1 PiB (2^50 bytes), all of it free, so the journal never sees the real free space of the
// machine's disk.
struct VolumeFixe final : magasin::Volume {
    [[nodiscard]] std::uint64_t taille_totale() const override { return 1ULL << 50; }
    [[nodiscard]] std::uint64_t libre() const override { return 1ULL << 50; }
};

struct EtatVide final : retour::EtatActuel {
    [[nodiscard]] retour::EtatChemin etat(std::string_view) const override {
        return retour::EtatAbsent{};
    }
};

// A journal in a temporary folder of its own, its keys inside and its vault beside it. The clock
// starts at 20000 times 86,400,000, the milliseconds in a day, and nothing here moves it.
struct Banc {
    fs::path dossier;
    std::shared_ptr<tesku_objets::temps::HorlogeManuelle> horloge =
        std::make_shared<tesku_objets::temps::HorlogeManuelle>(20000ULL * 86'400'000);
    std::unique_ptr<carnet::Carnet> carnet;

    // `f` goes to the vault, the keys and the journal alike, so a counting interface sees the
    // calls of all three. It must outlive the Banc: a caller with its own declares it first.
    explicit Banc(plateforme::Fichiers& f) {
        std::string modele = (fs::temp_directory_path() / "carnet-bench-XXXXXX").string();
        dossier = ::mkdtemp(modele.data());
        auto coffre =
            coffre::CoffreFichierNonProtege::ouvrir_ou_creer(dossier / "coffre-dev", f).value();
        auto cles = cles::GestionCles::ouvrir(dossier / "carnet" / "cles", std::move(coffre), f);
        carnet = std::make_unique<carnet::Carnet>(dossier / "carnet", std::move(*cles), horloge,
                                                  std::make_unique<VolumeFixe>(), f);
    }
    // The journal is destroyed before its folder is deleted; left to the member's own destruction,
    // it would outlive its files. The error_code form keeps a failed deletion from throwing out of
    // the destructor.
    ~Banc() {
        carnet.reset();
        std::error_code ec;
        fs::remove_all(dossier, ec);
    }
};

// Serves `contenu` piece by piece: 4096 bytes asked for 1000 at a time come as four pieces of
// 1000, one of 96, then 0 for the end. The vector is captured by reference and must outlive the
// source. The position is shared, so a copy of the source goes on where the first stopped.
carnet::Source source_memoire(const std::vector<std::uint8_t>& contenu) {
    auto pos = std::make_shared<std::size_t>(0);
    return [&contenu, pos](std::span<std::uint8_t> t) -> plateforme::ResultatSys<std::size_t> {
        const std::size_t n = std::min(t.size(), contenu.size() - *pos);
        std::copy_n(contenu.begin() + static_cast<std::ptrdiff_t>(*pos), n, t.begin());
        *pos += n;
        return n;
    };
}

void BM_ajout_regulier(benchmark::State& etat) {
    plateforme::FichiersFragiles f;
    Banc banc(f);
    const resume::Resume r = resume::SignalCarnet{"F03", "mesure", 1};
    (void)banc.carnet->ecrire_entree("ana", carnet::Composant::Travaux, "t1", Auteur::Service, r);
    // The counts start after one entry is already written, so that what the first write of a new
    // journal costs stays out of the averages.
    const auto vidages = f.appels(Appel::Vider) + f.appels(Appel::ViderDossier);
    const auto renommages = f.appels(Appel::Renommer);
    std::uint64_t n = 0;
    for (auto _ : etat) {
        auto e =
            banc.carnet->ecrire_entree("ana", carnet::Composant::Travaux, "t1", Auteur::Service, r);
        benchmark::DoNotOptimize(e);
        ++n;
    }
    // The interface counts from its creation, so the number noted before the loop is taken off: 2
    // flushes before and 602 after 200 rounds would give 3 per append.
    etat.counters["vidages_par_ajout"] =
        static_cast<double>(f.appels(Appel::Vider) + f.appels(Appel::ViderDossier) - vidages) /
        static_cast<double>(n);
    // A rename is taken as the sign of one table rewritten; any other rename made during an append
    // would be counted here too.
    etat.counters["tables_par_ajout"] =
        static_cast<double>(f.appels(Appel::Renommer) - renommages) / static_cast<double>(n);
}
BENCHMARK(BM_ajout_regulier)->Iterations(200);

// Deposits into a store that already holds `range(0)` objects.
void BM_versement_selon_magasin(benchmark::State& etat) {
    Banc banc(plateforme::fichiers_systeme());
    std::vector<std::uint8_t> contenu(4096);
    std::uint64_t graine = 0;
    // Writes a running number over the first 8 bytes, so that no deposit repeats earlier contents.
    // With 10 objects to start with, the filling uses 1 to 10 and the timed rounds 11 to 40.
    auto varier = [&] {
        ++graine;
        std::memcpy(contenu.data(), &graine, sizeof graine);
    };
    for (std::int64_t i = 0; i < etat.range(0); ++i) {
        varier();
        (void)banc.carnet->magasin().verser("ana", "t1", source_memoire(contenu));
    }
    for (auto _ : etat) {
        varier();
        auto v = banc.carnet->magasin().verser("ana", "t1", source_memoire(contenu));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_versement_selon_magasin)
    ->Arg(10)
    ->Arg(1000)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// The key-table rewrite alone, with as many objects listed: what a deposit pays beyond its
// own file, since the store's size is kept as a running total and never walked.
void BM_ecriture_table_selon_magasin(benchmark::State& etat) {
    Banc banc(plateforme::fichiers_systeme());
    auto& table = banc.carnet->cles().table();
    for (std::int64_t i = 0; i < etat.range(0); ++i) {
        cles::ObjetMagasin o;
        // The low two bytes of `i` tell the addresses apart: 999 (0x3E7) gives 0xE7 then 0x03.
        // They stay distinct up to 65,536 objects.
        o.adresse.octets[0] = static_cast<std::uint8_t>(i);
        o.adresse.octets[1] = static_cast<std::uint8_t>(i >> 8);
        o.refs.push_back({"ana", "t1", 20000});
        table.objets.push_back(o);
    }
    for (auto _ : etat)
        if (!banc.carnet->cles().ecrire_table(false)) std::abort();
}
BENCHMARK(BM_ecriture_table_selon_magasin)
    ->Arg(10)
    ->Arg(1000)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

constexpr std::size_t grand = 256ULL * 1024 * 1024;

// Builds the large file at first use and leaves it in the temporary folder for later runs. Its
// size is checked too, so a file cut short by an interrupted run is written again.
fs::path grand_fichier() {
    static const fs::path chemin = [] {
        fs::path p = fs::temp_directory_path() / "carnet-bench-256M";
        if (!fs::exists(p) || fs::file_size(p) != grand) {
            std::ofstream o(p, std::ios::binary);
            std::vector<char> bloc(1 << 20);
            for (std::size_t i = 0; i < grand / bloc.size(); ++i) {
                // Changing one byte in 64 is enough to tell the blocks apart: the first byte of
                // block `i` is `i`, from 0 to 255 over the 256 blocks.
                for (std::size_t k = 0; k < bloc.size(); k += 64)
                    bloc[k] = static_cast<char>(i + k);
                o.write(bloc.data(), static_cast<std::streamsize>(bloc.size()));
            }
        }
        return p;
    }();
    return chemin;
}

// On Linux ru_maxrss is in KiB and is the process's peak, which never falls: a difference of two
// readings shows only what went beyond the earlier peak.
long rss_max_kio() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_sha256_256Mio(benchmark::State& etat) {
    const fs::path p = grand_fichier();
    for (auto _ : etat) {
        socle::Descripteur fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
        tesku_objets::condense::Hacheur h;
        std::vector<std::uint8_t> bloc(1 << 20);
        for (ssize_t n; (n = ::read(fd.get(), bloc.data(), bloc.size())) > 0;)
            h.ajouter(std::span(bloc).first(static_cast<std::size_t>(n)));
        benchmark::DoNotOptimize(h.terminer());
    }
}
BENCHMARK(BM_sha256_256Mio)->Iterations(2)->Unit(benchmark::kMillisecond);

// The fsync is inside the timed loop, so the figure includes getting the data to the disk, not
// only into the page cache.
void BM_copie_videe_256Mio(benchmark::State& etat) {
    const fs::path p = grand_fichier();
    const fs::path copie = fs::temp_directory_path() / "carnet-bench-copie";
    for (auto _ : etat) {
        socle::Descripteur in(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
        socle::Descripteur out(
            ::open(copie.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        std::vector<std::uint8_t> bloc(1 << 20);
        for (ssize_t n; (n = ::read(in.get(), bloc.data(), bloc.size())) > 0;)
            if (::write(out.get(), bloc.data(), static_cast<std::size_t>(n)) != n) std::abort();
        ::fsync(out.get());
    }
    fs::remove(copie);
}
BENCHMARK(BM_copie_videe_256Mio)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_versement_256Mio(benchmark::State& etat) {
    const fs::path p = grand_fichier();
    Banc banc(plateforme::fichiers_systeme());
    const long avant = rss_max_kio();
    std::uint64_t i = 0;
    for (auto _ : etat) {
        socle::Descripteur fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
        auto v = banc.carnet->magasin().verser("ana", "t" + std::to_string(i++),
                                               carnet::source_descripteur(fd.get()));
        if (!v) std::abort();
        // The next round stores it afresh.
        etat.PauseTiming();
        // The list of objects and the folder that holds them are emptied together, outside the
        // timing. An entry left in the list would name an object whose file is gone.
        banc.carnet->cles().table().objets.clear();
        std::error_code ec;
        fs::remove_all(banc.dossier / "carnet" / "magasin", ec);
        (void)banc.carnet->magasin().nettoyer_magasin();
        etat.ResumeTiming();
    }
    etat.counters["croissance_rss_Mio"] = static_cast<double>(rss_max_kio() - avant) / 1024.0;
}
BENCHMARK(BM_versement_256Mio)->Iterations(2)->Unit(benchmark::kMillisecond);

// Reading every earlier version a plan names, one call per file.
void BM_versions_d_un_plan(benchmark::State& etat) {
    Banc banc(plateforme::fichiers_systeme());
    auto& c = *banc.carnet;
    std::vector<resume::FichierFusion> fichiers;
    for (int i = 0; i < 200; ++i) {
        // The fill byte makes the 200 contents differ. The second byte holds the bits above 255,
        // which are 0 for each file here; it would keep file 256 apart from file 0.
        std::vector<std::uint8_t> contenu(512, static_cast<std::uint8_t>(i));
        contenu[1] = static_cast<std::uint8_t>(i >> 8);
        auto v = c.magasin().verser("ana", "t1", source_memoire(contenu)).value();
        fichiers.push_back({"f" + std::to_string(i),
                            {},
                            TypeEntree::Fichier,
                            NatureChangement::Modification,
                            v,
                            {},
                            false,
                            {},
                            {}});
    }
    (void)c.ecrire_entree("ana", carnet::Composant::Revue, "t1", Auteur::Personne,
                          resume::FusionCarnet{fichiers, {}, false, false});
    // Drawn up once, before the loop, so that the rounds time the reading alone. EtatVide stands
    // in for the real folder and calls each path absent.
    const auto plan = c.plans().plan_retour("ana", "t1", EtatVide{}, {}).value();
    std::uint64_t octets = 0;
    const carnet::Puits puits =
        [&](std::span<const std::uint8_t> b) -> plateforme::ResultatSys<void> {
        octets += b.size();
        return {};
    };
    // Each plan line must carry an earlier version, which the deposits above provide. One failed
    // reading ends the program, so no partial round is reported.
    for (auto _ : etat)
        for (const auto& l : plan.lignes)
            if (!c.plans().lire_version(plan, *l.version_avant, puits)) std::abort();
    etat.counters["fichiers"] = static_cast<double>(plan.lignes.size());
}
BENCHMARK(BM_versions_d_un_plan)->Unit(benchmark::kMillisecond);

void BM_verification_d_un_plan(benchmark::State& etat) {
    // The journal gets one signal entry and no merge, so the plan being verified has no deposited
    // file behind it.
    Banc banc(plateforme::fichiers_systeme());
    auto& c = *banc.carnet;
    (void)c.ecrire_entree("ana", carnet::Composant::Revue, "t1", Auteur::Personne,
                          resume::SignalCarnet{"F03", "s", 1});
    const auto plan = c.plans().plan_retour("ana", "t1", EtatVide{}, {}).value();
    for (auto _ : etat) benchmark::DoNotOptimize(retour::verifier_plan(c, plan));
}
BENCHMARK(BM_verification_d_un_plan)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
