// A red card (the deletion of a file the person has no other copy of) is carried only with the
// person's confirmation: declined, nothing at all is accepted and the review still waits.
#include <gtest/gtest.h>

#include "poste.hpp"

namespace {

using systeme::attendre;
using systeme::lire;

TEST(Systeme, UneCarteRougeAttendLaConfirmation) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    const auto avant = systeme::instantane(p.projet);
    ASSERT_TRUE(p.demarrer());
    const auto erreurs = p.controle_de("lanceur");
    ASSERT_TRUE(p.taper("claude 2> '" + erreurs.string() + "'"));
    ASSERT_TRUE(p.attendre_en_repondant([&] { return p.present("etape1"); })) << lire(erreurs);
    systeme::ecrire(p.controle_de("suite"), "");
    ASSERT_TRUE(attendre([&] { return p.present("etape2"); }));
    systeme::ecrire(p.controle_de("fin"), "");
    ASSERT_TRUE(attendre([&] {
        return lire(erreurs).find("Claude Code finished: 3 changes waiting") != std::string::npos;
    })) << lire(erreurs);

    // Declined: not even the green and orange cards are carried.
    const auto revue = p.barre();
    ASSERT_TRUE(p.touches("ctrl+shift+a"));
    ASSERT_TRUE(attendre([&] { return p.dialogue(); }));
    ASSERT_TRUE(p.repondre_dialogue("Escape"));
    ASSERT_TRUE(attendre([&] { return !p.dialogue() && p.barre() != revue; }));
    EXPECT_EQ(systeme::instantane(p.projet), avant);

    // Asked again and confirmed: everything goes.
    auto attendu = avant;
    attendu["a.txt"] = "un\ndeux et demi\ntrois\n";
    attendu["garde.txt"] =
        "la personne garde ceci\nla personne garde ceci\nl assistant ajoute cela\n";
    attendu["nouveau.txt"] = "nouveau\n";
    attendu.erase("b.txt");
    ASSERT_TRUE(attendre([&] {
        (void)p.touches("ctrl+shift+a");
        return p.attendre_en_repondant([&] { return systeme::instantane(p.projet) == attendu; },
                                       "alt+o", 2);
    }));
}

}  // namespace
