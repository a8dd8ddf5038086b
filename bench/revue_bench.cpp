// Rewriting a plan after each entry: the cost of one rewrite should not grow with the entries
// already encoded, only with the plan's size in bytes (which is copied once per rewrite).
#include <benchmark/benchmark.h>

#include "tesku_revue/fusion/plan.hpp"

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
                          SourceDouble{tesku_objets::ids::IdDouble("d1"), chemin},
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

}  // namespace

BENCHMARK_MAIN();
