/*
 * Builds small reviews in memory and checks how ModeleRevue sorts their cards, picks a starting
 * choice for each entry and lets that choice be changed. The helpers make cards, wrap them in a
 * VueRevue and read the chosen positions back as a plain vector, so a whole state compares in one
 * line. An incomplete review still gets entries, but its choices cannot be moved. Calls on one
 * model build on each other, so the expected vectors hold only in the order written.
 */
#include <gtest/gtest.h>

#include "orvel_tesku/revue.hpp"

using namespace orvel_tesku::revue;

namespace {

VueCarte carte(std::string id, const std::vector<Choix>& choix, bool en_attente = true,
               std::optional<Choix> decision = std::nullopt) {
    VueCarte c;
    c.id = std::move(id);
    for (const auto ch : choix) c.choix.emplace_back(ch, "libellé");
    c.en_attente = en_attente;
    c.decision = decision;
    return c;
}

VueRevue revue(std::vector<VueCarte> cartes, bool complet = true) {
    VueRevue r;
    r.travail = "t3";
    r.complet = complet;
    r.cartes = std::move(cartes);
    return r;
}

// Each number is a position in that entry's own choix list, not a Choix value: 1 means Garder for
// {Jeter, Garder} but PrendreAssistant for {Garder, PrendreAssistant, Jeter}.
std::vector<std::uint64_t> choisis(const ModeleRevue& m) {
    std::vector<std::uint64_t> sortie;
    for (const auto& e : m.entrees) sortie.push_back(e.choisi);
    return sortie;
}

}  // namespace

TEST(Revue, TriDesCartesEtChoixInitiaux) {
    auto fenetre = carte("f", {Choix::Garder});
    fenetre.dans_la_fenetre = true;
    const auto cartes = std::vector<VueCarte>{
        carte("attente", {Choix::Jeter, Choix::Garder}),
        carte("decidee", {Choix::Jeter, Choix::Garder, Choix::Vu}, false, Choix::Vu),
        carte("hors_choix", {Choix::Jeter, Choix::Garder, Choix::PrendreAssistant}, false,
              Choix::GarderMienne),
        carte("seule", {Choix::Jeter}),
        carte("ni_ni", {Choix::Garder}, false),
        fenetre,
        carte("sans_choix", {}),
    };
    const ModeleRevue complet(revue(cartes));
    EXPECT_EQ(complet.travail, "t3");
    EXPECT_EQ(complet.courante, 0u);
    ASSERT_EQ(complet.entrees.size(), 4u);
    // "hors_choix" was decided with GarderMienne, which it does not offer, so it falls back to the
    // default of a complete review, here PrendreAssistant at position 2.
    EXPECT_EQ(choisis(complet), (std::vector<std::uint64_t>{1, 2, 2, 0}));
    EXPECT_EQ(complet.entrees[0].nature, 3u);
    EXPECT_FALSE(complet.entrees[0].ecart.has_value());
    // Three reasons keep a card out of the entries: neither pending nor decided, dans_la_fenetre
    // set, or no choices to offer.
    ASSERT_EQ(complet.autres.size(), 3u);
    EXPECT_EQ(complet.autres[0].id, "ni_ni");
    EXPECT_EQ(complet.autres[2].id, "sans_choix");

    const ModeleRevue incomplet(revue(cartes, false));
    // Only a decision found among the card's own choices counts here (Vu at 2); the other entries
    // start at position 0, whatever it stands for.
    EXPECT_EQ(choisis(incomplet), (std::vector<std::uint64_t>{0, 2, 0, 0}));
}

TEST(Revue, FixerEtBasculerSeulementSurUneRevueComplete) {
    const auto cartes = std::vector<VueCarte>{
        carte("a", {Choix::Garder, Choix::PrendreAssistant, Choix::Jeter}),
        carte("b", {Choix::Jeter, Choix::Garder}),
        carte("c", {Choix::Garder}),
        carte("d", {Choix::GarderMienne, Choix::GarderLesDeux}),
    };
    ModeleRevue incomplet(revue(cartes, false));
    const auto avant = choisis(incomplet);
    EXPECT_FALSE(incomplet.fixer({0, 1}, true));
    EXPECT_FALSE(incomplet.tout_basculer());
    EXPECT_EQ(choisis(incomplet), avant);

    ModeleRevue m(revue(cartes));
    EXPECT_EQ(choisis(m), (std::vector<std::uint64_t>{1, 1, 0, 1}));
    EXPECT_FALSE(m.fixer({}, false));
    EXPECT_TRUE(m.fixer({1, 2, 99}, false));  // single-choice and missing entries are skipped
    EXPECT_EQ(choisis(m), (std::vector<std::uint64_t>{1, 0, 0, 1}));
    EXPECT_FALSE(m.fixer({1}, false));  // already there
    EXPECT_TRUE(m.fixer({0}, false));
    EXPECT_TRUE(m.fixer({0}, true));
    EXPECT_EQ(m.entrees[0].choisi, 1u);  // "prendre_assistant" before the first keeping one

    // Some kept: everything unwinds; then nothing kept: everything is kept again.
    EXPECT_TRUE(m.tout_basculer());
    // The lone Garder of "c" stays at 0 and does not count as kept; if it did, the next toggle
    // would unwind again instead of restoring.
    EXPECT_EQ(choisis(m), (std::vector<std::uint64_t>{2, 0, 0, 0}));
    EXPECT_TRUE(m.tout_basculer());
    EXPECT_EQ(choisis(m), (std::vector<std::uint64_t>{1, 1, 0, 1}));

    EXPECT_EQ(m.decisions(),
              (std::vector<std::pair<std::string, Choix>>{{"a", Choix::PrendreAssistant},
                                                          {"b", Choix::Garder},
                                                          {"c", Choix::Garder},
                                                          {"d", Choix::GarderLesDeux}}));
}

TEST(Revue, SansCarteADeciderRienNeBasculeNiNeSEnvoie) {
    ModeleRevue vide(revue({carte("seule", {Choix::Garder}), carte("ni", {Choix::Jeter}, false)}));
    EXPECT_FALSE(vide.tout_basculer());
    // An entry with a single choice cannot be toggled, yet decisions() still reports it; the card
    // "ni" is no entry and is left out.
    EXPECT_EQ(vide.decisions().size(), 1u);
    ModeleRevue rien(revue({}));
    EXPECT_TRUE(rien.decisions().empty());
}
