#include "orvel_app/cadence.hpp"

#include <gtest/gtest.h>

namespace orvel_app {
namespace {

using namespace std::chrono_literals;

const Instant t0 = Instant{} + 1000s;
constexpr Duree soixante_hz = std::chrono::microseconds(16'667);

// A window's pacing with the redraw events the window system would deliver.
struct Fenetre {
    Cadence cadence{t0, soixante_hz};
    int redessins_demandes = 0;

    void demander(Instant t) { redessins_demandes += cadence.demander(t) ? 1 : 0; }
    // Delivers the pending redraw and draws a frame with the given flags.
    bool dessiner(Instant t, DrapeauxTrame d = {.presentee = true, .contenu_shell = true},
                  bool synchro = false) {
        if (!cadence.commencer(t, synchro)) return false;
        redessins_demandes += cadence.terminer(t, d) ? 1 : 0;
        return true;
    }
    Cadence::Reveil reveiller(Instant t) {
        auto r = cadence.reveiller(t);
        redessins_demandes += r.redessiner ? 1 : 0;
        return r;
    }
};

TEST(Cadence, DeuxSortiesRapprocheesDonnentUneTramePuisUneAutreApresUnIntervalle) {
    Fenetre f;
    f.demander(t0);
    EXPECT_EQ(f.redessins_demandes, 1);
    f.demander(t0);  // any number of requests before the frame collapse into one
    EXPECT_EQ(f.redessins_demandes, 1);
    ASSERT_TRUE(f.dessiner(t0));
    f.demander(t0 + 1ms);
    EXPECT_EQ(f.redessins_demandes, 1);
    EXPECT_EQ(f.cadence.echeance(), t0 + soixante_hz);
    // The loop sleeps until the deadline, then asks for the redraw.
    EXPECT_EQ(f.reveiller(t0 + 5ms).echeance, t0 + soixante_hz);
    EXPECT_EQ(f.redessins_demandes, 1);
    const auto r = f.reveiller(t0 + soixante_hz);
    EXPECT_TRUE(r.redessiner);
    EXPECT_FALSE(r.echeance);
    EXPECT_EQ(f.redessins_demandes, 2);
}

TEST(Cadence, UneFenetreInactiveNaNiTrameNiMinuterie) {
    Fenetre f;
    f.demander(t0);
    ASSERT_TRUE(f.dessiner(t0));
    const auto r = f.reveiller(t0 + 10s);
    EXPECT_FALSE(r.redessiner);
    EXPECT_FALSE(r.echeance);
    EXPECT_FALSE(f.cadence.trame_demandee());
    EXPECT_EQ(f.redessins_demandes, 1);
    EXPECT_EQ(f.cadence.trames_presentees(), 1u);
}

TEST(Cadence, SortieSynchroniseeRetenueAuPlusUneSeconde) {
    Fenetre f;
    f.demander(t0);
    EXPECT_FALSE(f.dessiner(t0, {}, true));  // held
    EXPECT_EQ(f.cadence.echeance(), t0 + 1s);
    EXPECT_FALSE(f.reveiller(t0 + 500ms).redessiner);
    EXPECT_TRUE(f.reveiller(t0 + 1s).redessiner);
    EXPECT_TRUE(f.dessiner(t0 + 1s, {.presentee = true}, true));  // shown after 1 s
    // Still on: normal pace from now on.
    f.demander(t0 + 1s + 1ms);
    EXPECT_EQ(f.cadence.echeance(), t0 + 1s + soixante_hz);
    EXPECT_TRUE(f.reveiller(t0 + 1s + soixante_hz).redessiner);
    EXPECT_TRUE(f.dessiner(t0 + 1s + soixante_hz, {.presentee = true}, true));
}

TEST(Cadence, LaFinDUneRetenueNeFigePasLaFenetre) {
    Fenetre f;
    f.demander(t0);
    EXPECT_FALSE(f.dessiner(t0, {}, true));
    ASSERT_EQ(f.cadence.echeance(), t0 + 1s);
    // The program ends its synchronized update 100 ms later: its output asks for a frame,
    // which must come at once rather than at the hold's deadline.
    f.demander(t0 + 100ms);
    EXPECT_EQ(f.redessins_demandes, 2);
    EXPECT_FALSE(f.cadence.echeance());
    EXPECT_TRUE(f.dessiner(t0 + 100ms));
}

TEST(Cadence, UneDemandeAvanceUneEcheanceTardive) {
    Fenetre f;
    f.demander(t0);
    ASSERT_TRUE(f.dessiner(t0));
    f.cadence.programmer(t0 + 10s);
    f.demander(t0 + 1ms);  // brought forward to one interval after the last frame
    EXPECT_EQ(f.cadence.echeance(), t0 + soixante_hz);
    f.cadence.programmer(t0 + 5s);  // a later deadline never pushes an earlier one back
    EXPECT_EQ(f.cadence.echeance(), t0 + soixante_hz);
}

TEST(Cadence, RedemanderEtReessayer) {
    Fenetre f;
    f.demander(t0);
    // The renderer wants another frame: it comes one interval later.
    ASSERT_TRUE(f.dessiner(t0, {.presentee = true, .redemander = true}));
    EXPECT_EQ(f.cadence.echeance(), t0 + soixante_hz);

    // Nothing could be presented in the first two seconds with no frame yet: retry after
    // one interval; once a frame was presented, after 100 ms.
    Fenetre g;
    g.demander(t0);
    ASSERT_TRUE(g.dessiner(t0, {.reessayer = true}));
    EXPECT_EQ(g.cadence.echeance(), t0 + soixante_hz);
    EXPECT_TRUE(g.reveiller(t0 + soixante_hz).redessiner);
    ASSERT_TRUE(g.dessiner(t0 + 3s, {.reessayer = true}));  // past 2 s: 100 ms
    EXPECT_EQ(g.cadence.echeance(), t0 + 3s + 100ms);

    Fenetre h;
    h.demander(t0);
    ASSERT_TRUE(h.dessiner(t0, {.presentee = true}));
    h.demander(t0 + 20ms);
    ASSERT_TRUE(h.dessiner(t0 + 20ms, {.reessayer = true}));
    EXPECT_EQ(h.cadence.echeance(), t0 + 120ms);
}

TEST(Cadence, IntervalleSelonLAffichage) {
    using Ns = std::chrono::nanoseconds;
    EXPECT_EQ(std::chrono::duration_cast<Ns>(intervalle_trames(60'000)).count(), 16'666'666);
    EXPECT_EQ(std::chrono::duration_cast<Ns>(intervalle_trames(144'000)).count(), 6'944'444);
    for (auto lent : {std::optional<std::uint32_t>{24'000}, std::optional<std::uint32_t>{}}) {
        EXPECT_EQ(std::chrono::duration_cast<Ns>(intervalle_trames(lent)).count(), 8'333'333);
    }
}

TEST(Cadence, AdditionSaturee) {
    EXPECT_EQ(plus_sature(Instant::max() - 1s, 10s), Instant::max());
    EXPECT_EQ(plus_sature(t0, 1s), t0 + 1s);
    EXPECT_EQ(plus_tot(std::nullopt, t0), t0);
    EXPECT_EQ(plus_tot(t0 + 1s, t0), t0);
    EXPECT_FALSE(plus_tot(std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace orvel_app
