// Two terminal programs on one data folder share one service: a job started and accepted in
// the second is journalled by the service that the first one opened.
#include <gtest/gtest.h>

#include "poste.hpp"

namespace {

using systeme::attendre;

TEST(Systeme, DeuxTerminauxPartagentLeService) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    const auto avant = systeme::instantane(p.projet);
    ASSERT_TRUE(p.demarrer());
    const unsigned long premiere = p.fenetre();
    systeme::Terminal autre(p.x.affichage(), p.env, p.projet);
    ASSERT_TRUE(attendre([&] { return p.fenetres().size() == 2; }));
    for (const auto f : p.fenetres())
        if (f != premiere) p.cible = f;
    systeme::fs::remove(p.controle_de("pret"));
    ASSERT_TRUE(p.commande_jusqua("cd '" + p.projet.string() + "' && whence -w claude > '" +
                                      p.controle_de("pret").string() + "'",
                                  "pret"));

    ASSERT_TRUE(p.lancer_assistant()) << p.messages();
    ASSERT_TRUE(p.finir_assistant("Claude Code finished: 4 changed files waiting")) << p.messages();

    const auto attendu = systeme::Poste::tout_accepte(avant);
    ASSERT_TRUE(p.presser_jusquau_dialogue("ctrl+shift+a"));
    EXPECT_TRUE(p.attendre_en_repondant([&] { return systeme::instantane(p.projet) == attendu; }));
    EXPECT_FALSE(p.terminal->termine());
    EXPECT_FALSE(autre.termine());
    // Only the first terminal serves the socket; the check goes through it.
    const auto [bon, message] = p.verifier_carnet();
    EXPECT_TRUE(bon) << message;
}

}  // namespace
