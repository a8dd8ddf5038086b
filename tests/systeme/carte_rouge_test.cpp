// A red card (the deletion of a file the person has no other copy of) is carried only with the
// person's confirmation: declined, nothing at all is accepted and the review still waits.
#include <gtest/gtest.h>

#include "poste.hpp"

namespace {

using systeme::attendre;

TEST(Systeme, UneCarteRougeAttendLaConfirmation) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    const auto avant = systeme::instantane(p.projet);
    ASSERT_TRUE(p.demarrer());
    ASSERT_TRUE(p.lancer_assistant()) << p.messages();
    ASSERT_TRUE(p.finir_assistant("Claude Code finished: 4 changed files waiting")) << p.messages();

    // Declined: not even the green and orange cards are carried.
    const auto revue = p.barre();
    ASSERT_TRUE(p.presser_jusquau_dialogue("ctrl+shift+a"));
    ASSERT_TRUE(p.repondre_dialogue("Escape"));
    ASSERT_TRUE(attendre([&] { return !p.dialogue() && p.barre() != revue; }));
    EXPECT_EQ(systeme::instantane(p.projet), avant);

    // Asked again and confirmed: everything goes.
    const auto attendu = systeme::Poste::tout_accepte(avant);
    ASSERT_TRUE(p.presser_en_confirmant("ctrl+shift+a",
                                        [&] { return systeme::instantane(p.projet) == attendu; }));
}

}  // namespace
