// The same first job for a person whose language is French: the launcher, the dialog's reason
// and the summary speak French, and the work is carried as in English.
#include <gtest/gtest.h>

#include "poste.hpp"

namespace {

using systeme::attendre;
using systeme::lire;

TEST(Systeme, EnFrancais) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    p.env["LANG"] = "fr_FR.UTF-8";
    const auto avant = systeme::instantane(p.projet);
    ASSERT_TRUE(p.demarrer());
    const auto erreurs = p.controle_de("lanceur");
    ASSERT_TRUE(p.taper("claude 2> '" + erreurs.string() + "'"));
    ASSERT_TRUE(p.attendre_en_repondant([&] { return p.present("etape1"); })) << lire(erreurs);
    EXPECT_NE(
        lire(erreurs).find("Claude Code travaille sur une copie de « projet » (bac à sable)."),
        std::string::npos)
        << lire(erreurs);
    systeme::ecrire(p.controle_de("suite"), "");
    ASSERT_TRUE(attendre([&] { return p.present("etape2"); }));
    systeme::ecrire(p.controle_de("fin"), "");
    ASSERT_TRUE(attendre([&] {
        return lire(erreurs).find("Claude Code a fini : 3 changements à revoir.") !=
               std::string::npos;
    })) << lire(erreurs);
    EXPECT_EQ(systeme::instantane(p.projet), avant);

    auto attendu = avant;
    attendu["a.txt"] = "un\ndeux et demi\ntrois\n";
    attendu["garde.txt"] =
        "la personne garde ceci\nla personne garde ceci\nl assistant ajoute cela\n";
    attendu["nouveau.txt"] = "nouveau\n";
    attendu.erase("b.txt");
    ASSERT_TRUE(p.touches("ctrl+shift+a"));
    EXPECT_TRUE(p.attendre_en_repondant([&] { return systeme::instantane(p.projet) == attendu; }));
    p.photo("francais");
}

}  // namespace
