#include "orvel_vt/historique.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "aide.hpp"
#include "orvel_vt/etat.hpp"

namespace {

using namespace orvel_vt;

TEST(Historique, LimiteEtBlocsReutilises) {
    historique::Historique h(10000);
    std::vector<grille::Cellule> ligne(80, grille::cellule_de(U'x'));
    for (int i = 0; i < 10001; ++i) h.pousser_texte(ligne, grille::blanc_defaut, false, false);
    EXPECT_EQ(h.longueur(), 10000u);
    historique::Historique zero(0);
    zero.pousser_texte(ligne, grille::blanc_defaut, false, false);
    EXPECT_EQ(zero.longueur(), 0u);
}

TEST(Historique, LignesTexteEtCellules) {
    etat::Terminal t(2, 10, 100);
    t.avancer("ab\r\n\r\n");  // "ab" with default colours: a 2-byte text record
    auto r = t.etat.historique.lire(0);
    EXPECT_TRUE(r.texte);
    EXPECT_EQ(r.longueur(), 2u);
    t.avancer("\x1b[41mab  \x1b[m\r\n\r\n");  // coloured: spaces kept
    EXPECT_EQ(t.etat.historique.lire(2).longueur(), 4u);
    t.avancer("a\x1b[31mb\x1b[m  \x1b[41m \x1b[m\r\n\r\n");  // mixed: coloured trailing space stays
    r = t.etat.historique.lire(4);
    EXPECT_FALSE(r.texte);
    EXPECT_EQ(r.longueur(), 5u);
    t.avancer("xyz\x1b[2K\r\n\r\n");
    EXPECT_EQ(t.etat.historique.lire(6).longueur(), 0u);
}

TEST(Historique, LigneEnrouleeGardeeCommeTexte) {
    etat::Terminal t(2, 4, 100);
    t.avancer("abcdefgh\x1b[44mijklmn\x1b[m\r\n\r\n");
    // The rows wrapped by the terminal itself stay text records, each its own style.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto r = t.etat.historique.lire(i);
        EXPECT_TRUE(r.texte) << i;
        EXPECT_TRUE(r.enroulee) << i;
    }
    EXPECT_EQ(t.etat.historique.lire(2).modele.fond, grille::Couleur::indexee(4));
    EXPECT_EQ(aide::historique(t, 0) + aide::historique(t, 1), "abcdefgh");
    t.redimensionner(2, 8);  // the wrapped rows still join up on a reflow, and stay text
    EXPECT_EQ(aide::historique(t, t.etat.historique.longueur() - 1).substr(0, 6), "ijklmn");
    for (std::size_t i = 0; i < t.etat.historique.longueur(); ++i)
        EXPECT_TRUE(t.etat.historique.lire(i).texte) << i;
}

TEST(Historique, MemoirePlateSurUnLongFlux) {
    etat::Terminal t(24, 80, 10000);
    std::string bloc;
    for (int i = 0; i < 400; ++i)
        bloc += "line " + std::to_string(i) + " \x1b[31mred\x1b[m text text text\r\n";
    for (int i = 0; i < 50; ++i) t.avancer(bloc);
    std::size_t capacite = 0;
    // The record ring is full after 10,000 lines; more output must not grow anything.
    auto mesure = [&] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < t.etat.historique.longueur(); ++i)
            n += t.etat.historique.lire(i).longueur();
        return n;
    };
    capacite = mesure();
    for (int i = 0; i < 100; ++i) t.avancer(bloc);
    EXPECT_EQ(t.etat.historique.longueur(), 10000u);
    EXPECT_EQ(mesure(), capacite);
}

// Whatever was done to a row after it was printed, it enters the history as the screen showed
// it: random edits of plain, styled and non-ASCII rows, then every row scrolled out.
TEST(Historique, RangeesEntrentCommeAffichees) {
    const char* ops[] = {
        "word",       "ab cd",   "0123456789abc", "\r",        "\n",       "\r\n",      "\b",
        "\t",         "\x1b[K",  "\x1b[1K",       "\x1b[2K",   "\x1b[3X",  "\x1b[2@",   "\x1b[2P",
        "\x1b[J",     "\x1b[1J", "\x1b[2J",       "\x1b#8",    "\x1b[31m", "\x1b[44m",  "\x1b[m",
        "\xc3\xa9",   "\x1b[L",  "\x1b[M",        "\x1b[2;3r", "\x1b[r",   "\x1bM",     "\x1b[S",
        "\x1b[T",     "\x1b[4h", "\x1b[4l",       "\x1b[?7l",  "\x1b[?7h", "\x1b[2;5H", "\x1b[1;8H",
        "\x1b[4;10H", "\x1b[3G"};
    std::mt19937 g(7);
    for (int essai = 0; essai < 3000; ++essai) {
        etat::Terminal t(4, 10, 100);
        for (int i = 0; i < 24; ++i) {
            t.avancer(ops[g() % std::size(ops)]);
            if (g() % 40 == 0) t.redimensionner(4, g() % 2 ? 12 : 10);
        }
        t.avancer("\x1b[r\x1b[?7h\x1b[4l\x1b[m");
        std::string attendu, obtenu;
        for (std::size_t r = 0; r < 4; ++r) attendu += aide::rangee(t, r) + "|";
        t.avancer("\x1b[4;1H\n\n\n\n");
        const std::size_t n = t.etat.historique.longueur();
        ASSERT_GE(n, 4u);
        for (std::size_t r = 0; r < 4; ++r) {
            std::string h = aide::historique(t, n - 4 + r);
            while (!h.empty() && h.back() == ' ') h.pop_back();
            obtenu += h + "|";
        }
        ASSERT_EQ(obtenu, attendu) << "trial " << essai;
    }
}

// The extras of lines that leave a full history serve new lines emptied: each line, on the
// screen and in the history, holds its own clusters and links and no others.
TEST(Historique, ExtrasReutilisesVides) {
    etat::Terminal t(2, 20, 3);
    const std::vector<std::string> lignes = {
        "a\xcc\x81 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd e\xcc\x82",
        "\x1b]8;;https://x\x1b\\lien\x1b]8;;\x1b\\ \xf0\x9f\x87\xab\xf0\x9f\x87\xb7",
        "\xe2\x9d\xa4\xef\xb8\x8f", "plain"};
    for (int tour = 0; tour < 6; ++tour)
        for (const auto& l : lignes) t.avancer(l + "\r\n");
    const auto compter = [](const grille::Extras* x) {
        return x ? std::pair{x->grappes.size(), x->liens.size()}
                 : std::pair<std::size_t, std::size_t>{};
    };
    // Oldest first, the history holds the last three lines before the screen's.
    const std::vector<std::pair<std::size_t, std::size_t>> attendus = {{3, 0}, {1, 4}, {1, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(compter(t.etat.historique.lire(i).extras), attendus[i]) << i;
        for (const auto& [c, g] : t.etat.historique.lire(i).extras->grappes)
            EXPECT_TRUE(t.etat.historique.lire(i).cellules[c].drapeaux & grille::drapeau::grappe);
    }
    EXPECT_EQ(aide::historique(t, 0).substr(0, 1), "a");
    EXPECT_EQ(compter(t.etat.ligne(0).extras.get()), (std::pair<std::size_t, std::size_t>{}));
    t.avancer(lignes[0]);
    EXPECT_EQ(compter(t.etat.ligne(1).extras.get()), (std::pair<std::size_t, std::size_t>{3, 0}));
    EXPECT_EQ(aide::rangee(t, 1), lignes[0]);
}

}  // namespace
