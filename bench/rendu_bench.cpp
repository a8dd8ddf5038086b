// Glyph placement: what a frame pays per cell once its glyphs are known, against the first
// rasterisation of a letter and the drawing of a box character, in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "orvel_rendu/atlas.hpp"
#include "orvel_rendu/boites.hpp"
#include "orvel_rendu/trame.hpp"
#include "orvel_vt/etat.hpp"

namespace {

using namespace orvel_rendu;

const polices::DonneesPolice& police() {
    static const auto d = polices::DonneesPolice::charger();
    if (!d) {
        (void)std::fprintf(stderr, "%s\n", d.error().texte().c_str());  // exiting anyway
        std::exit(1);
    }
    return *d;
}

// One screen of 80 x 24 cells of known glyphs: letters, box lines, a cluster.
void BM_placer_cellules_connues(benchmark::State& etat) {
    atlas::Glyphes g(polices::Polices(police(), 13));
    const std::string grappe = "e\u0301";
    const std::span<const std::uint8_t> octets(reinterpret_cast<const std::uint8_t*>(grappe.data()),
                                               grappe.size());
    for (auto _ : etat) {
        for (int rangee = 0; rangee < 24; ++rangee) {
            for (int colonne = 0; colonne < 80; ++colonne) {
                const auto c = static_cast<char32_t>(colonne % 3 == 0 ? U'\u2500' + rangee % 4
                                                                      : U'a' + (colonne % 26));
                benchmark::DoNotOptimize(
                    colonne == 79 ? atlas::placer(g, U'e', octets, 0, 1)
                                  : atlas::placer(g, c, std::nullopt,
                                                  static_cast<std::uint8_t>(rangee % 2), 1));
            }
        }
    }
    etat.SetItemsProcessed(etat.iterations() * 80 * 24);
}
BENCHMARK(BM_placer_cellules_connues);

// A letter rasterised and placed from an empty cache, every time.
void BM_rasteriser_lettre(benchmark::State& etat) {
    atlas::Glyphes g(polices::Polices(police(), 13));
    for (auto _ : etat) {
        g.vider_atlas();
        benchmark::DoNotOptimize(atlas::placer(g, U'g', std::nullopt, 0, 1));
    }
    etat.SetItemsProcessed(etat.iterations());
}
BENCHMARK(BM_rasteriser_lettre);

// A box-drawing cross drawn by code and placed from an empty cache, every time.
void BM_dessiner_boite(benchmark::State& etat) {
    atlas::Glyphes g(polices::Polices(police(), 13));
    for (auto _ : etat) {
        g.vider_atlas();
        benchmark::DoNotOptimize(atlas::placer(g, U'\u256C', std::nullopt, 0, 1));
    }
    etat.SetItemsProcessed(etat.iterations());
}
BENCHMARK(BM_dessiner_boite);

// A full 100 x 30 screen already drawn; one character typed at the prompt. Counts the rows a
// frame rebuilds for it (the others reuse their cached quads) and the quads it hands over.
void BM_frappe_un_caractere(benchmark::State& etat) {
    atlas::Glyphes g(polices::Polices(police(), 13));
    orvel_vt::etat::Terminal terminal(30, 100, 10'000);
    for (int i = 0; i < 29; ++i)
        terminal.avancer("\x1b[32mdrwxr-xr-x\x1b[0m  2 alice  staff  4096 Dec 28 12:00 src-" +
                         std::to_string(i) + "\r\n");
    terminal.avancer("$ ");
    Plan plan(4, 4);
    std::vector<Quad> quads;
    std::vector<EntreePlan> plans{EntreePlan{&plan, &terminal, [](bool) {}, std::nullopt, true}};
    (void)construire_quads(quads, plans, {}, g, 0, 1.0);
    std::size_t refaites = 0, frappes = 0;
    for (auto _ : etat) {
        terminal.avancer(frappes % 60 == 59 ? "\r\x1b[K$ " : "x");
        const auto b = construire_quads(quads, plans, {}, g, 0, 1.0);
        refaites += b.lignes_refaites;
        ++frappes;
        benchmark::DoNotOptimize(quads.data());
    }
    etat.counters["lignes_refaites_par_frappe"] =
        static_cast<double>(refaites) / static_cast<double>(frappes);
    etat.counters["quads"] = static_cast<double>(quads.size());
}
BENCHMARK(BM_frappe_un_caractere);

}  // namespace

BENCHMARK_MAIN();
