// The simulated broker with the account's reference profile, as a job's opening and end use
// them.
#include <gtest/gtest.h>

#include "tesku_travaux/courtier.hpp"
#include "tesku_travaux/profil.hpp"

namespace {

using namespace tesku_travaux::courtier;
using namespace tesku_travaux::profil;
using tesku_objets::ids::IdTravail;

// Walks through the order a launch depends on: the account, then its filters, then the VM block.
// The same request is tried again after each step, so the error text shows which condition is met
// next.
TEST(Courtier, DemarrageLancementEtArret) {
    auto c = CourtierSimule::nouveau();
    auto compte = c.creer_compte("p1", 1, "Assistant (Gruvelin)", 0, 0);
    ASSERT_TRUE(compte);
    DemandeLancement d{IdTravail("t1"),
                       "p1",
                       {},
                       {},
                       0,
                       0,
                       1,
                       GenreCompte::Assistant,
                       tesku_objets::ModeBureau::SansEcran,
                       1};
    // Both the filters and the VM block are still absent here; the filters are reported first.
    EXPECT_EQ(c.lancer_sous_jeton(d).error().texte(), "filtres absents");
    ASSERT_TRUE(c.poser_filtres(0, 1, 0, *compte));
    EXPECT_EQ(c.lancer_sous_jeton(d).error().texte(), "blocage des VM non vérifié");
    ASSERT_TRUE(c.bloquer_vm("p1", 1, 0, 1, 0));
    ASSERT_TRUE(c.activer_compte("p1", 1, true));
    EXPECT_TRUE(c.compte_actif(*compte));
    ASSERT_TRUE(c.lancer_sous_jeton(d));
    ASSERT_TRUE(c.geler_processus(IdTravail("t1"), OperationGel::Arreter));
    EXPECT_EQ(c.etat_processus(IdTravail("t1")), OperationGel::Arreter);
    // An account that was never created is refused with the same text whether it is looked up by
    // person or by account name.
    EXPECT_EQ(c.activer_compte("p2", 1, true).error().texte(), "compte inconnu");
    EXPECT_EQ(c.poser_filtres(0, 1, 0, "personne").error().texte(), "compte inconnu");

    // The planned failure serves once: the next freeze fails with the given reason and the one
    // after it succeeds, even though the process is already in the Arreter state.
    c.echouer_prochain(CourtierSimule::Operation::GelerProcessus, EchecSimule{"panne"});
    EXPECT_EQ(c.geler_processus(IdTravail("t1"), OperationGel::Arreter).error().texte(),
              "échec simulé : panne");
    EXPECT_TRUE(c.geler_processus(IdTravail("t1"), OperationGel::Arreter));
    EXPECT_EQ(ErreurCourtier(Injoignable{}).texte(), "courtier injoignable (QZ-T10)");
    EXPECT_EQ(ErreurCourtier(RefusGardeFou{"x"}).texte(), "opération refusée par le garde-fou : x");
}

// Runs a plan through the broker and back, so it checks that carrying out the actions really
// restores the reference, not just that the plan looks right.
TEST(Profil, RetourALaReferenceEntreTravaux) {
    auto c = CourtierSimule::nouveau();
    const auto compte = *c.creer_compte("p1", 1, "Assistant (Gruvelin)", 0, 0);
    const ElementPersistance a{"agent", "/a.plist", "1"}, b{"agent", "/b.plist", "2"};
    c.ajouter_persistance(compte, a);
    // The reference is taken while the account holds only a, so it is {a}.
    const auto reference =
        ReferenceProfil::depuis(*c.inventorier_persistance("p1", 1, Inventorier{}));

    // A job adds one item and removes the other; its work is thrown away.
    c.ajouter_persistance(compte, b);
    // The broker's restore order is used here to play the job's own removal of a, which leaves
    // {b}.
    ASSERT_TRUE(
        c.inventorier_persistance("p1", 1, RemettreReference{{{ActionProfil::Genre::Retirer, a}}}));
    const auto actuels = *c.inventorier_persistance("p1", 1, Inventorier{});
    auto [actions, apres] = plan_entre_travaux(reference, actuels, true);
    EXPECT_EQ(apres, reference);
    // One action removes b and the other puts a back.
    ASSERT_EQ(actions.size(), 2u);
    // The broker answers with the inventory as it stands after the actions, which is what gets
    // compared with the reference.
    auto remis = c.inventorier_persistance("p1", 1, RemettreReference{actions});
    ASSERT_TRUE(remis);
    EXPECT_EQ(ReferenceProfil::depuis(*remis), reference);

    // Kept work becomes the new reference, with nothing to undo.
    c.ajouter_persistance(compte, b);
    // The restored account holds a, and b was just added, so the current items are {a, b}. With
    // jete false they become the reference and the action list stays empty.
    const auto gardes = *c.inventorier_persistance("p1", 1, Inventorier{});
    auto [rien, nouvelle] = plan_entre_travaux(reference, gardes, false);
    EXPECT_TRUE(rien.empty());
    EXPECT_EQ(nouvelle, ReferenceProfil::depuis(gardes));
}

}  // namespace
