// An assistant renames a file: the panel shows the former name as renamed to the new one in
// both views of the list, and ⌘A then moves the person's file, as the list said.
#include <gtest/gtest.h>

#include "poste.hpp"

namespace {

using systeme::attendre;

TEST(Systeme, UnRenommageMontreLAncienNom) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    p.scripter_assistant("mv b.txt renomme.txt\n", "");
    const auto avant = systeme::instantane(p.projet);
    ASSERT_TRUE(p.demarrer());
    ASSERT_TRUE(p.lancer_assistant()) << p.messages();
    ASSERT_TRUE(p.finir_assistant("Claude Code finished: ")) << p.messages();
    EXPECT_EQ(systeme::instantane(p.projet), avant);

    ASSERT_TRUE(attendre([&] {
        (void)p.touches("ctrl+shift+j");
        return attendre([&] { return p.panneau_ouvert(); }, 1);
    }));
    const auto changements = p.ecran();
    p.photo("renommage-changements");
    // "a" shows the whole folder; keys are ignored for a moment after the panel opens.
    ASSERT_TRUE(attendre([&] {
        (void)p.touches("a");
        return attendre([&] { return p.ecran() != changements; }, 1);
    }));
    p.photo("renommage-dossier");

    ASSERT_TRUE(p.presser_en_confirmant("ctrl+shift+a", [&] {
        return !systeme::fs::exists(p.projet / "b.txt") &&
               systeme::fs::exists(p.projet / "renomme.txt");
    }));
    auto attendu = avant;
    attendu["renomme.txt"] = attendu["b.txt"];
    attendu.erase("b.txt");
    EXPECT_EQ(systeme::instantane(p.projet), attendu);
}

}  // namespace
