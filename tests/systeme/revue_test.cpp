// A person's first protected job, end to end: typing `claude` in the terminal's zsh asks for
// consent, the assistant works on a copy while the bar follows it and the real folder stays as
// it was, the review shows the tree and a difference, one change is left out, the rest is
// accepted, then unwound back to the original bytes, and the journal is in good order; as root,
// and again as an ordinary user.
#include <gtest/gtest.h>

#include <unistd.h>

#include "gruv_test/utilisateur.hpp"
#include "poste.hpp"

namespace {

using systeme::attendre;
using systeme::lire;

TEST(Systeme, UnTravailRevuAccepteEtDefait) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    const auto avant = systeme::instantane(p.projet);
    ASSERT_TRUE(p.demarrer());
    const auto repos = p.barre();

    // Consent: the folder is not covered yet; the person confirms in the dialog.
    const auto erreurs = p.controle_de("lanceur");
    ASSERT_TRUE(p.taper("claude 2> '" + erreurs.string() + "'"));
    ASSERT_TRUE(attendre([&] { return p.dialogue(); })) << lire(erreurs);
    p.photo("consentement");
    ASSERT_TRUE(p.repondre_dialogue("alt+o"));

    // The first change: the bar counts it (orange), the real folder has not moved.
    ASSERT_TRUE(attendre([&] { return p.present("etape1"); })) << lire(erreurs);
    EXPECT_NE(lire(erreurs).find("Claude Code is working on a copy of “projet” (sandbox)."),
              std::string::npos)
        << lire(erreurs);
    ASSERT_TRUE(attendre([&] { return p.barre().combien(242, 169, 59) > 0; }));
    const auto un = p.barre();
    EXPECT_NE(un, repos);
    EXPECT_EQ(systeme::instantane(p.projet), avant);
    p.photo("barre-1");

    // Two more files: the bar changes again; still nothing in the real folder.
    systeme::ecrire(p.controle_de("suite"), "");
    ASSERT_TRUE(attendre([&] { return p.present("etape2"); }));
    ASSERT_TRUE(attendre([&] { return p.barre() != un && p.barre().combien(242, 169, 59) > 0; }));
    EXPECT_EQ(systeme::instantane(p.projet), avant);
    p.photo("barre-3");

    systeme::ecrire(p.controle_de("fin"), "");
    ASSERT_TRUE(attendre([&] {
        return lire(erreurs).find("Claude Code finished: 4 changed files waiting") !=
               std::string::npos;
    })) << lire(erreurs);
    EXPECT_EQ(systeme::instantane(p.projet), avant);

    // ⌘J: the list screen, then the detail of a changed file shows removed and added lines.
    ASSERT_TRUE(p.touches("ctrl+shift+j"));
    attendre([&] { return p.panneau_ouvert(); }, 3);
    p.photo("revue");
    ASSERT_TRUE(p.panneau_ouvert());
    const auto liste = p.ecran();
    ASSERT_FALSE(liste.rgb.empty());
    // Keys are ignored for a moment after the panel opens: Return is pressed until it takes.
    ASSERT_TRUE(attendre([&] {
        (void)p.touches("Return");
        return attendre([&] { return p.ecran() != liste; }, 1);
    }));
    p.photo("difference");
    ASSERT_TRUE(p.touches("Escape"));
    ASSERT_TRUE(attendre([&] { return p.ecran() == liste; }));

    // The new file is left out: the cursor is on a.txt, three rows above it.
    ASSERT_TRUE(p.touches("Down Down Down"));
    ASSERT_TRUE(attendre([&] { return p.ecran() != liste; }));
    const auto sur_nouveau = p.ecran();
    ASSERT_TRUE(attendre([&] {
        (void)p.touches("space");
        return attendre([&] { return p.ecran() != sur_nouveau; }, 1);
    }));
    p.photo("decoche");

    // ⌘A carries the rest; the deletion asks for the person's confirmation.
    ASSERT_TRUE(p.presser_jusquau_dialogue("ctrl+shift+a"));
    auto attendu = avant;
    attendu["a.txt"] = "un\ndeux et demi\ntrois\n";
    attendu["garde.txt"] =
        "la personne garde ceci\nla personne garde ceci\nl assistant ajoute cela\n";
    attendu.erase("b.txt");
    EXPECT_TRUE(p.attendre_en_repondant([&] { return systeme::instantane(p.projet) == attendu; }));
    p.photo("accepte");

    // ⌘Z unwinds the accepted work back to the bytes the person had.
    ASSERT_TRUE(attendre([&] { return !p.dialogue(); }));
    ASSERT_TRUE(p.presser_jusquau_dialogue("ctrl+shift+z"));
    EXPECT_TRUE(p.attendre_en_repondant([&] { return systeme::instantane(p.projet) == avant; }));
    p.photo("defait");

    const auto [bon, message] = p.verifier_carnet();
    EXPECT_TRUE(bon) << message;
    EXPECT_EQ(message,
              "The logbook is in good order: every entry is in its place, linked and signed.");
}

// The same job as an ordinary user, when this test runs as root: the terminal, its zsh, the
// launcher, the sandbox and the service then have no right a person at a desk lacks.
TEST(Systeme, CommeUnUtilisateurOrdinaire) {
    if (::geteuid() != 0) GTEST_SKIP() << "already an ordinary user: the other test is this one";
    const auto issue = gruv_test::relancer_comme_utilisateur("Systeme.UnTravailRevuAccepteEtDefait",
                                                             {ORVEL_BINAIRE});
    if (issue == gruv_test::Relance::HorsDePortee)
        GTEST_SKIP() << "this build's folder is out of an ordinary user's reach";
    EXPECT_EQ(issue, gruv_test::Relance::Reussie);
}

}  // namespace
