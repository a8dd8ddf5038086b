// The person changes an accepted file while the panel shows the accepted work: ⌘Z reads the
// files' state again before the dialog, which names the file left as the person has it, and
// the undo puts back the rest without touching that file.
#include <gtest/gtest.h>

#include "poste.hpp"

namespace {

using systeme::attendre;

TEST(Systeme, DefaireLaisseCeQueLaPersonneAChange) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    const auto avant = systeme::instantane(p.projet);
    ASSERT_TRUE(p.demarrer());
    ASSERT_TRUE(p.lancer_assistant()) << p.messages();
    ASSERT_TRUE(p.finir_assistant("Claude Code finished: ")) << p.messages();
    const auto accepte = systeme::Poste::tout_accepte(avant);
    ASSERT_TRUE(p.presser_en_confirmant("ctrl+shift+a",
                                        [&] { return systeme::instantane(p.projet) == accepte; }));
    ASSERT_TRUE(attendre([&] { return !p.dialogue(); }));

    // ⌘J shows the accepted work; then the person edits garde.txt.
    ASSERT_TRUE(attendre([&] {
        (void)p.touches("ctrl+shift+j");
        return attendre([&] { return p.panneau_ouvert(); }, 1);
    }));
    const auto ecrit = [&] {
        std::string s;
        for (const auto& l : p.texte()) s += l + "\n";
        return s;
    };
    EXPECT_TRUE(attendre(
        [&] {
            return ecrit().find("garde.txt · ✓ unchanged since you accepted it") !=
                   std::string::npos;
        },
        5))
        << ecrit();
    const std::string a_moi = accepte.at("garde.txt") + "et ceci est à moi\n";
    systeme::ecrire(p.projet / "garde.txt", a_moi);

    ASSERT_TRUE(p.presser_jusquau_dialogue("ctrl+shift+z"));
    p.photo("defaire-en-partie-dialogue");
    const auto pendant = ecrit();
    EXPECT_EQ(pendant.find("garde.txt · ✓ unchanged since you accepted it"), std::string::npos)
        << pendant;
    EXPECT_NE(pendant.find("left as it is: garde.txt"), std::string::npos) << pendant;

    auto attendu = avant;
    attendu["garde.txt"] = a_moi;
    EXPECT_TRUE(p.attendre_en_repondant([&] { return systeme::instantane(p.projet) == attendu; }));
    p.photo("defaire-en-partie");
}

}  // namespace
