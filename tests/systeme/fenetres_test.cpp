// A window closed while its job runs, another window of the same terminal left open: the
// folder is untouched, and what the assistant had done waits for review in the other window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "poste.hpp"

namespace {

using systeme::attendre;

TEST(Systeme, UneFenetreFermeePendantSonTravail) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    const auto avant = systeme::instantane(p.projet);
    ASSERT_TRUE(p.demarrer());
    const unsigned long premiere = p.fenetre();
    p.cible = premiere;
    // Sent again only after a wait that a loaded machine needs to open a window: a second
    // Ctrl+Shift+N that lands opens a third.
    ASSERT_TRUE(attendre([&] {
        (void)p.touches("ctrl+shift+n");
        return attendre([&] { return p.fenetres().size() == 2; }, 5);
    }));
    unsigned long seconde = 0;
    for (const auto f : p.fenetres())
        if (f != premiere) seconde = f;

    ASSERT_TRUE(p.taper("claude"));
    ASSERT_TRUE(p.attendre_en_repondant([&] { return p.present("etape1"); }));
    // Sent once: this window has taken keys, and a second press could close the other one.
    ASSERT_TRUE(p.touches("ctrl+shift+w"));
    ASSERT_TRUE(attendre([&] { return p.fenetres().size() == 1; }));
    ASSERT_FALSE(p.terminal->termine());
    EXPECT_EQ(systeme::instantane(p.projet), avant);

    // The other window: the review of the stopped job waits there, and ⌘A carries it.
    p.cible = seconde;
    auto attendu = avant;
    attendu["a.txt"] = "un\ndeux et demi\ntrois\n";
    ASSERT_TRUE(p.presser_en_confirmant("ctrl+shift+a",
                                        [&] { return systeme::instantane(p.projet) == attendu; }));
    p.photo("fenetre-restante");
    EXPECT_FALSE(p.terminal->termine());
}

// A review that waits shows in every window's bar, not only in the one whose shell ran the job.
TEST(Systeme, UneRevueEnAttenteSeVoitDansLAutreFenetre) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    ASSERT_TRUE(p.demarrer());
    const unsigned long premiere = p.fenetre();
    p.cible = premiere;
    ASSERT_TRUE(attendre([&] {
        (void)p.touches("ctrl+shift+n");
        return attendre([&] { return p.fenetres().size() == 2; }, 5);
    }));
    unsigned long seconde = 0;
    for (const auto f : p.fenetres())
        if (f != premiere) seconde = f;
    // The first window lies under the second, which is the one the display shows.
    p.cible = seconde;
    const auto repos = p.barre();
    p.cible = premiere;
    ASSERT_TRUE(p.lancer_assistant()) << p.messages();
    ASSERT_TRUE(p.finir_assistant("Claude Code finished: 4 changed files waiting")) << p.messages();
    // The review's line, with its orange dot, stands in the other window's bar too.
    p.cible = seconde;
    const auto orange = [](const systeme::Pixels& px) { return px.combien(242, 169, 59); };
    EXPECT_TRUE(attendre([&] { return orange(p.barre()) > orange(repos); }, 10));
    p.photo("revue-dans-l-autre-fenetre");
}

// ⌘Q with a review waiting would lose it: the first asks, in the window's title, and the
// terminal stays; a second one quits.
TEST(Systeme, QuitterAvecUneRevueEnAttenteDemandeDAbord) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    ASSERT_TRUE(p.demarrer());
    p.cible = p.fenetre();  // its title changes below
    auto titre = [&] {
        std::string t;
        // The UTF-8 title, which a window manager shows.
        if (FILE* f = popen(("DISPLAY=" + p.x.affichage() + " xprop -id " +
                             std::to_string(p.cible) + " _NET_WM_NAME 2>/dev/null")
                                .c_str(),
                            "r")) {
            char tampon[256];
            for (std::size_t n; (n = std::fread(tampon, 1, sizeof tampon, f)) > 0;)
                t.append(tampon, n);
            pclose(f);
        }
        return t;
    };
    ASSERT_TRUE(p.lancer_assistant()) << p.messages();
    ASSERT_TRUE(p.finir_assistant("Claude Code finished: 4 changed files waiting")) << p.messages();
    ASSERT_TRUE(p.touches("ctrl+shift+q"));
    EXPECT_TRUE(p.attendre_vivant(
        [&] { return titre().find("again to quit: a review is waiting") != std::string::npos; },
        10))
        << titre();
    EXPECT_FALSE(p.terminal->termine());
    ASSERT_TRUE(p.touches("ctrl+shift+q"));
    ASSERT_TRUE(attendre([&] { return p.terminal->termine(); }, 10));
    EXPECT_TRUE(WIFEXITED(p.terminal->statut()) && WEXITSTATUS(p.terminal->statut()) == 0);
}

}  // namespace
