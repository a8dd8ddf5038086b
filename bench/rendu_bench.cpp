// Glyph placement: what a frame pays per cell once its glyphs are known, against the first
// rasterisation of a letter and the drawing of a box character, in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "orvel_rendu/atlas.hpp"
#include "orvel_rendu/boites.hpp"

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

}  // namespace

BENCHMARK_MAIN();
