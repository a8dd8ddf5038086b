// Opening a review and planning its merge should cost about n log n in the number of
// changes; rewriting a plan after each entry should not grow with the entries already encoded,
// only with the plan's size in bytes (which is copied once per rewrite).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <string_view>

#include "tesku_objets/cbor/codec.hpp"
#include "tesku_revue/fusion/plan.hpp"
#include "tesku_revue/fusion/planification.hpp"
#include "tesku_revue/revue.hpp"

namespace {

using namespace tesku_revue::fusion;

Plan plan_de(std::size_t n) {
    Plan p;
    p.id = "fusion-t1-1";
    p.travail = "t1";
    p.personne = "p";
    p.racines = {"/home/a"};
    for (std::size_t i = 0; i < n; ++i) {
        const std::string chemin = "d/" + std::to_string(i) + ".txt";
        p.operations.push_back(
            OpPlan{Ecrire{Cible{"/home/a", chemin},
                          SourceDouble{tesku_objets::ids::IdDouble("d1"), chemin, false},
                          5,
                          Condense::de_octets(chemin),
                          false,
                          EtatBase{},
                          std::nullopt,
                          {},
                          std::nullopt},
                   AFaire{},
                   "carnet:1",
                   i,
                   TypeEntree::Fichier,
                   {}});
    }
    return p;
}

// One rewrite after one entry changed, with the other entries' bytes kept.
void BM_Reecriture(benchmark::State& state) {
    Plan p = plan_de(static_cast<std::size_t>(state.range(0)));
    EncodeurPlan enc;
    benchmark::DoNotOptimize(enc.encoder(p));
    std::size_t i = 0;
    for (auto _ : state) {
        p.operations[i].etat = Faite{};
        enc.changee(i);
        benchmark::DoNotOptimize(enc.encoder(p));
        i = (i + 1) % p.operations.size();
    }
    state.counters["entrees_encodees"] =
        static_cast<double>(enc.entrees_encodees()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Reecriture)->Arg(500)->Arg(5000);

// The whole encoding, for comparison.
void BM_EncodageComplet(benchmark::State& state) {
    const Plan p = plan_de(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(encoder_plan(p));
}
BENCHMARK(BM_EncodageComplet)->Arg(500)->Arg(5000);

// Ports that answer at once: every real file is as the copy recorded it, folders are absent.
struct Ports : tesku_revue::ports::LecteurReel,
               tesku_revue::ports::LecteurDouble,
               tesku_revue::ports::Versions,
               tesku_revue::ports::Carnet,
               tesku_revue::ports::ServicesTravail {
    static inline const tesku_objets::Identite identite_{1, 5, 1, std::nullopt};
    static inline const Condense avant_ = Condense::de_octets("avant");
    socle::Resultat<std::optional<tesku_objets::Identite>, std::string> identite(
        const Cible& c) override {
        if (c.chemin.ends_with(".txt")) return std::optional(identite_);
        return std::optional<tesku_objets::Identite>{};
    }
    socle::Resultat<std::optional<Condense>, std::string> condense(const Cible&) override {
        return std::optional(avant_);
    }
    socle::Resultat<bool, std::string> existe(const Cible& c) override {
        return c.chemin.ends_with(".txt");
    }
    socle::Resultat<std::optional<std::vector<std::uint8_t>>, std::string> lire_debut(
        const Cible&, std::uint64_t) override {
        return std::optional<std::vector<std::uint8_t>>{};
    }
    std::optional<std::vector<std::string>> chercher_copies(const std::string&, std::uint64_t,
                                                            const Condense&,
                                                            std::uint64_t) override {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> lire_debut(const std::string&, const std::string&,
                                                        std::uint64_t) override {
        return std::nullopt;
    }
    socle::Resultat<Versement, tesku_revue::ports::ErreurVersement> verser(const std::string&,
                                                                           const Cible&) override {
        return socle::echec(tesku_revue::ports::ErreurVersement::Indisponible);
    }
    bool connait(const Versement&) override { return false; }
    std::uint64_t place_libre() override { return UINT64_MAX; }
    socle::Resultat<std::string, std::string> ecrire(
        const tesku_revue::ports::EvenementCarnet&) override {
        return std::string("carnet:1");
    }
    socle::Resultat<void, std::string> retour_tient(
        const tesku_revue::ports::evenement::FinDePlan&) override {
        return {};
    }
    bool verrouiller(const std::string&, GenrePlan) override { return false; }
    void deverrouiller(const std::string&) override {}
    void signaler_issue(const std::string&, Issue) override {}
    void signaler_clos(const std::string&) override {}
    void attendre_ms(std::uint64_t) override {}
};

// A job of n changes: half created in new folders, half modified, a hundred files a folder.
tesku_revue::revue::EntreeRevue entree_de(std::size_t n) {
    tesku_revue::revue::EntreeRevue e;
    e.travail = {"t1", "p", {"d1"}};
    for (std::size_t i = 0; i < n; ++i) {
        tesku_objets::Changement c;
        c.travail = tesku_objets::ids::IdTravail("t1");
        const bool cree = i % 2 == 0;
        c.chemin = "dossier-" + std::to_string(i / 100) + (cree ? "/neuf-" : "/fichier-") +
                   std::to_string(i) + (cree ? ".png" : ".txt");
        c.chemin_affiche = c.chemin;
        c.double_ = tesku_objets::ids::IdDouble("d1");
        c.numero = i + 1;
        c.nature = cree ? tesku_objets::NatureChangement::Creation
                        : tesku_objets::NatureChangement::Modification;
        if (!cree) {
            c.identite = Ports::identite_;
            c.condense_avant = Ports::avant_;
            c.taille_avant = 5;
        }
        c.taille_apres = 6;
        c.condense_apres = Condense::de_octets(c.chemin);
        e.changements.push_back(std::move(c));
    }
    e.rapports = {tesku_revue::net::RapportDouble{"d1", "t1", n, n, true, {}, {}}};
    return e;
}

const tesku_revue::Donnees& donnees() {
    static const tesku_revue::Donnees d = *tesku_revue::Donnees::embarquees();
    return d;
}

tesku_revue::classement::ContexteRevue contexte() {
    tesku_revue::classement::ContexteRevue c;
    c.racines = {{"d1", "/home/a"}};
    return c;
}

void BM_OuvertureRevue(benchmark::State& state) {
    const auto entree = entree_de(static_cast<std::size_t>(state.range(0)));
    const auto ctx = contexte();
    Ports p;
    for (auto _ : state) {
        // The job's record is the caller's, handed over: copying it is not the review's work.
        state.PauseTiming();
        auto copie = entree;
        state.ResumeTiming();
        auto r = tesku_revue::revue::Revue::ouvrir(std::move(copie), ctx, {p, p}, donnees(), p, p);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_OuvertureRevue)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_Planification(benchmark::State& state) {
    Ports p;
    auto r = *tesku_revue::revue::Revue::ouvrir(entree_de(static_cast<std::size_t>(state.range(0))),
                                                contexte(), {p, p}, donnees(), p, p);
    for (auto& c : r.cartes)
        if (!c.information) (void)r.decider(c.id, tesku_objets::Choix::Garder, 10'000, 0, p, p);
    for (auto _ : state) {
        auto plan = planifier(r, std::nullopt, p);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_Planification)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

// With its default thresholds the allocator hands the large runs' memory back to the system
// after each iteration and takes it again, page by page, in the next one; the small runs stay
// inside the heap. Keeping the heap makes both sizes pay for the same kind of memory, so that
// their ratio shows the work done. GRUV_BENCH_TAS_LIBRE=1 measures with the defaults.
int main(int argc, char** argv) {
    if (const char* v = std::getenv("GRUV_BENCH_TAS_LIBRE"); !v || std::string_view(v) != "1") {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
