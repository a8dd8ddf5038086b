// The same first job for a person whose language is French: the launcher, the dialog's reason
// and the summary speak French, and the work is carried as in English.
#include <gtest/gtest.h>

#include "poste.hpp"

namespace {

TEST(Systeme, EnFrancais) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    p.env["LANG"] = "fr_FR.UTF-8";
    const auto avant = systeme::instantane(p.projet);
    ASSERT_TRUE(p.demarrer());
    ASSERT_TRUE(p.lancer_assistant()) << p.messages();
    EXPECT_NE(p.messages().find("Claude Code travaille sur une copie de « projet » (bac à sable)."),
              std::string::npos)
        << p.messages();
    ASSERT_TRUE(p.finir_assistant("Claude Code a fini : 4 fichiers changés à revoir."))
        << p.messages();
    EXPECT_EQ(systeme::instantane(p.projet), avant);

    const auto attendu = systeme::Poste::tout_accepte(avant);
    ASSERT_TRUE(p.presser_jusquau_dialogue("ctrl+shift+a"));
    EXPECT_TRUE(p.attendre_en_repondant([&] { return systeme::instantane(p.projet) == attendu; }));
    p.photo("francais");
}

}  // namespace
