// The job state machine's table, the job texts and the folder rule.
#include <gtest/gtest.h>

#include "tesku_travaux/machine.hpp"
#include "tesku_travaux/travaux.hpp"

namespace {

using namespace tesku_travaux::machine;
using E = tesku_objets::EtatTravail;
using tesku_objets::nom;

// Checks each row on four points: the state left, the state reached, the name of the motive and
// the event number. A change to any of them in the table breaks this test.
TEST(Machine, LignesDontDependLeService) {
    struct Cas {
        E depuis;
        Evenement ev;
        E vers;
        std::string motif;
        std::uint8_t numero;
    };
    // The columns are start state, event, end state, motive and number. The argument of
    // echec_ouverture picks the motive while the number stays 2, and the three review outcomes
    // share the motive "decisions" and number 8 but lead to different states.
    const std::vector<Cas> cas{
        {E::Prepare, Evenement::lancer(), E::EnCours, "lance", 1},
        {E::Prepare, Evenement::echec_ouverture(0), E::Clos, "echec_double", 2},
        {E::Prepare, Evenement::echec_ouverture(1), E::Clos, "echec_lancement", 2},
        {E::Prepare, Evenement::echec_ouverture(2), E::Clos, "blocage_vm", 2},
        {E::Prepare, Evenement::echec_ouverture(3), E::Clos, "filtres_absents", 2},
        {E::Prepare, Evenement::echec_ouverture(4), E::Clos, "compte_inutilisable", 2},
        {E::EnCours, Evenement::signaler_fin(RaisonFin::SortieProcessus), E::Fini,
         "sortie_processus", 3},
        {E::Fini, Evenement::signaler_classe(), E::EnRevue, "classe", 7},
        {E::EnRevue, Evenement::signaler_issue(Issue::Garde), E::Garde, "decisions", 8},
        {E::EnRevue, Evenement::signaler_issue(Issue::Jete), E::Jete, "decisions", 8},
        {E::EnRevue, Evenement::signaler_issue(Issue::Partiel), E::Partiel, "decisions", 8},
        {E::Garde, Evenement::signaler_clos(), E::Clos, "fusion_faite", 9},
        {E::Jete, Evenement::signaler_clos(), E::Clos, "fusion_faite", 9},
        {E::Partiel, Evenement::signaler_clos(), E::Clos, "fusion_faite", 9},
        {E::EnCours, Evenement::suspendre(), E::Suspendu, "service_arrete", 4},
        {E::Suspendu, Evenement::reprendre(), E::EnCours, "reprise", 5},
        {E::EnRevue, Evenement::abandonner(), E::Abandonne, "sans_decision_j14", 10},
        {E::Fini, Evenement::clore_sans_revue(), E::Clos, "fermeture", 11},
    };
    for (const auto& c : cas) {
        auto t = transition(NatureTravail::Tache, c.depuis, c.ev);
        // ASSERT leaves the test on a refusal, so the result is not read below when it holds an
        // error.
        ASSERT_TRUE(t) << t.error().texte();
        EXPECT_EQ(t->avant, c.depuis);
        EXPECT_EQ(t->apres, c.vers);
        EXPECT_EQ(nom(t->motif), c.motif);
        EXPECT_EQ(t->evenement, c.numero);
    }
}

// Covers three grounds for refusal: the event does not fit the state, the motive does not fit the
// nature of the job, or the argument is out of range.
TEST(Machine, RefusAvecLeursTextes) {
    // A suspended job cannot end directly; the table takes it back to EnCours through reprendre
    // first.
    auto fin = transition(NatureTravail::Tache, E::Suspendu,
                          Evenement::signaler_fin(RaisonFin::SortieProcessus));
    ASSERT_FALSE(fin);
    EXPECT_EQ(fin.error().texte(), "transition_interdite : signaler_fin depuis l'état suspendu");
    for (auto e : {E::Clos, E::Abandonne, E::Garde})
        EXPECT_FALSE(transition(NatureTravail::Tache, e, Evenement::lancer()));
    // Argument 6 has a motive, but only for some natures: it is refused for a Tache and accepted
    // just below for a Connexion, from the same state.
    auto k6 = transition(NatureTravail::Tache, E::Prepare, Evenement::echec_ouverture(6));
    ASSERT_FALSE(k6);
    EXPECT_EQ(k6.error().texte(),
              "transition_interdite : motif connexion_expiree impossible pour la nature tache");
    auto connexion =
        transition(NatureTravail::Connexion, E::Prepare, Evenement::echec_ouverture(6));
    ASSERT_TRUE(connexion);
    EXPECT_EQ(nom(connexion->motif), "connexion_expiree");
    // For a Tache, 7 is refused as well.
    EXPECT_FALSE(transition(NatureTravail::Tache, E::Prepare, Evenement::echec_ouverture(7)));
    // The event is built by hand with the raw argument 3, past the Issue type, so transition
    // itself has to check the number.
    EXPECT_FALSE(
        transition(NatureTravail::Tache, E::EnRevue, Evenement{TypeEvenement::SignalerIssue, 3}));
}

// The proof needs the flag to be true and the frozen doubles to match the expected ones.
TEST(Machine, PreuveGel) {
    using tesku_objets::ids::IdDouble;
    const std::vector<IdDouble> a{IdDouble("d1"), IdDouble("d2")};
    // The order of the two lists does not matter.
    EXPECT_TRUE(PreuveGel::confirmer(true, a, {IdDouble("d2"), IdDouble("d1")}));
    // With d2 not frozen there is no proof.
    EXPECT_FALSE(PreuveGel::confirmer(true, a, {IdDouble("d1")}));
    // A full list does not make up for a false flag.
    EXPECT_FALSE(PreuveGel::confirmer(false, a, a));
    // A job without doubles has nothing to freeze, so two empty lists are enough.
    EXPECT_TRUE(PreuveGel::confirmer(true, {}, {}));
}

TEST(Travaux, NormaliserEtCheminSous) {
    using tesku_travaux::travaux::chemin_sous;
    using tesku_travaux::travaux::normaliser;
    // É and È are lowered too, which plain ASCII lowering would miss.
    EXPECT_EQ(normaliser("C:\\Users\\ÉLÈVE\\Projet//"), "c:/users/élève/projet");
    EXPECT_EQ(normaliser("///"), "/");
    // Differences in case and a final slash do not count.
    EXPECT_TRUE(chemin_sous("/home/a/projet", "/HOME/A/"));
    EXPECT_TRUE(chemin_sous("/home/a", "/home/a"));
    // Sharing the first letters is not enough: "/home/ab" starts with "/home/a" but is a sibling
    // folder.
    EXPECT_FALSE(chemin_sous("/home/ab", "/home/a"));
    // The relation goes one way, so a parent is not under its child.
    EXPECT_FALSE(chemin_sous("/home", "/home/a"));
    EXPECT_TRUE(chemin_sous("/home", "/"));
}

// Mostly checks wrapped errors, where the outer text must carry the inner one.
TEST(Travaux, TextesDesErreurs) {
    using namespace tesku_travaux::travaux;
    using tesku_travaux::courtier::ErreurCourtier;
    using tesku_travaux::courtier::FiltresAbsents;
    EXPECT_EQ(ErreurTravaux(Courtier{ErreurCourtier(FiltresAbsents{})}).texte(),
              "courtier : filtres absents");
    EXPECT_EQ(ErreurTravaux(DoubleNonGele{}).texte(),
              "un double n'a pas pu être gelé : fini n'est pas atteint");
    // The machine's own text comes through with no prefix added.
    EXPECT_EQ(
        ErreurTravaux(TransitionRefusee{EvenementInterdit{TypeEvenement::Lancer, E::Clos}}).texte(),
        "transition_interdite : lancer depuis l'état clos");
    EXPECT_EQ(RefusOuverture(CompteAbsent{}).texte(), "compte d'assistant absent");
    // Three levels are joined here: the refusal, the conflict and the folder name.
    EXPECT_EQ(RefusOuverture(Differe{DossierVerrouille{"/a"}}).texte(),
              "differe : dossier verrouillé : /a");
    // Event 2 closes the job and event 3 only ends its run, so their records differ in kind.
    EXPECT_EQ(genre_transition(2), tesku_objets::Genre::TravailClos);
    EXPECT_EQ(genre_transition(3), tesku_objets::Genre::Travail);
}

}  // namespace
