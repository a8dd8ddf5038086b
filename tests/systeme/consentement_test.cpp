// A person who declines the consent dialog: the assistant never runs, the launcher says why in
// one line, and neither the folder nor the terminal is left in a job.
#include <gtest/gtest.h>

#include "poste.hpp"

namespace {

using systeme::attendre;
using systeme::lire;

TEST(Systeme, UnConsentementRefuseNeChangeRien) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    const auto avant = systeme::instantane(p.projet);
    ASSERT_TRUE(p.demarrer());
    const auto repos = p.barre();

    const auto erreurs = p.controle_de("lanceur");
    const auto code = p.controle_de("code");
    ASSERT_TRUE(p.taper("claude 2> '" + erreurs.string() + "'; echo $? > '" + code.string() + "'"));
    ASSERT_TRUE(attendre([&] { return p.dialogue(); })) << lire(erreurs);
    ASSERT_TRUE(p.repondre_dialogue("Escape"));
    ASSERT_TRUE(attendre([&] { return !lire(code).empty(); })) << lire(erreurs);
    EXPECT_EQ(lire(code), "1\n");
    EXPECT_EQ(lire(erreurs),
              "Gruvelin · Claude Code was not started: you did not confirm in the confirmation "
              "dialog.\n");
    EXPECT_FALSE(p.present("etape1"));
    EXPECT_EQ(systeme::instantane(p.projet), avant);

    // Asked again, the folder is still not covered: the dialog comes back, and is declined.
    systeme::fs::remove(code);
    ASSERT_TRUE(p.taper("claude 2> '" + erreurs.string() + "'; echo $? > '" + code.string() + "'"));
    ASSERT_TRUE(attendre([&] { return p.dialogue(); })) << lire(erreurs);
    ASSERT_TRUE(p.repondre_dialogue("Escape"));
    ASSERT_TRUE(attendre([&] { return !lire(code).empty(); }));
    EXPECT_FALSE(p.present("etape1"));
    EXPECT_EQ(systeme::instantane(p.projet), avant);
    // The bar went back to its idle line once the notices are gone (at most a minute).
    EXPECT_TRUE(attendre([&] { return p.barre() == repos; }, 70));
}

}  // namespace
