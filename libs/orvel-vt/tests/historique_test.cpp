#include "orvel_vt/historique.hpp"

#include <gtest/gtest.h>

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

}  // namespace
