// `gruv --offline`: any command, run on a copy in the sandbox without the network; its work
// waits for review like an assistant's.
#include <gtest/gtest.h>

#include "poste.hpp"

namespace {

using systeme::lire;

TEST(Systeme, GruvHorsLigne) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    const auto avant = systeme::instantane(p.projet);
    ASSERT_TRUE(p.demarrer());
    const auto erreurs = p.controle_de("lanceur");
    ASSERT_TRUE(
        p.taper("gruv --offline sh -c 'echo hors > ligne.txt' 2> '" + erreurs.string() + "'"));
    ASSERT_TRUE(p.attendre_en_repondant([&] {
        return lire(erreurs).find("sh finished: 1 changed file waiting") != std::string::npos;
    })) << lire(erreurs);
    EXPECT_NE(lire(erreurs).find("sh is working on a copy of “projet” (sandbox, offline)."),
              std::string::npos)
        << lire(erreurs);
    EXPECT_EQ(systeme::instantane(p.projet), avant);

    auto attendu = avant;
    attendu["ligne.txt"] = "hors\n";
    // The consent's confirmation still holds: nothing to confirm again.
    EXPECT_TRUE(p.presser_en_confirmant("ctrl+shift+a",
                                        [&] { return systeme::instantane(p.projet) == attendu; }));
}

}  // namespace
