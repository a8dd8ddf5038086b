/*
 * Tests Ligne and Grille directly, without parsing sequences: erasing, inserting and deleting
 * cells, and rotating rows. A wide character takes two cells, marked large and suite, and clusters
 * are kept apart from the cells under their column number, so each edit has to keep these in step.
 * A Grille stores its rows in a ring, where haut is the stored row shown first.
 */
#include "orvel_vt/grille.hpp"

#include <gtest/gtest.h>

namespace {

using namespace orvel_vt::grille;

Ligne ligne_de(const std::string& texte) {
    Ligne l(texte.size());
    for (std::size_t i = 0; i < texte.size(); ++i)
        l.cellules[i].caractere = static_cast<char32_t>(texte[i]);
    l.etendue = static_cast<std::uint16_t>(texte.size());
    l.remplissage.caractere = sans_caractere;
    return l;
}

std::string texte(const Ligne& l) {
    std::string s;
    for (const auto& c : l.cellules) s.push_back(static_cast<char>(c.caractere));
    return s;
}

// Cell k + 1 must exist, since the pair covers both cells.
void rendre_large(Ligne& l, std::size_t k) {
    l.cellules[k].drapeaux |= drapeau::large | drapeau::grappe;
    l.cellules[k + 1].drapeaux |= drapeau::suite;
    l.poser_grapheme(k, "x");
}

TEST(Grille, EtendueApresEffacement) {
    Ligne l = ligne_de("abcdefgh  ");
    l.etendue = 8;
    l.effacer_plage(5, 10, blanc_defaut, false);
    EXPECT_EQ(l.etendue, 5);
    l = ligne_de("abcdefgh  ");
    l.etendue = 8;
    l.effacer_plage(5, 8, blanc_defaut, false);
    EXPECT_EQ(l.etendue, 5);
    l = ligne_de("abcdefgh  ");
    l.etendue = 8;
    // Stopping at 7 leaves the h in column 7, so the extent cannot shrink.
    l.effacer_plage(5, 7, blanc_defaut, false);
    EXPECT_EQ(l.etendue, 8);
    // A coloured blank counts as content and extends the row to 10.
    l.effacer_plage(5, 10, blanc_fond(Couleur::indexee(1)), false);
    EXPECT_EQ(l.etendue, 10);
}

TEST(Grille, PairesLargesReparees) {
    Ligne l = ligne_de("abcdefgh");
    rendre_large(l, 3);
    // Touching the second half must also strip the first of its flags and its cluster.
    l.preparer_plage(4, 5);
    EXPECT_EQ(l.cellules[3].drapeaux, 0);
    EXPECT_EQ(l.grappe(3), nullptr);
    l = ligne_de("abcdefgh");
    rendre_large(l, 3);
    l.preparer_plage(3, 4);
    EXPECT_EQ(l.cellules[4].drapeaux, 0);
    l = ligne_de("abcdefgh");
    rendre_large(l, 0);
    l.supprimer_cellules(0, 2, 8, blanc_defaut);
    EXPECT_EQ(texte(l), "cdefgh  ");
    l = ligne_de("abcdefgh");
    rendre_large(l, 0);
    l.supprimer_cellules(1, 1, 8, blanc_defaut);
    EXPECT_EQ(l.cellules[0].caractere, U' ');
    EXPECT_EQ(l.cellules[0].drapeaux, 0);
}

TEST(Grille, InsertionDecaleLesGrappes) {
    Ligne l = ligne_de("abcdefghijkl");
    for (std::size_t k : {2u, 6u, 9u}) l.poser_grapheme(k, "g" + std::to_string(k));
    // Only columns below 10 shift: h, i and j fall out and kl stays. The clusters at 2 and 6 move
    // to 5 and 9, and the one at 9 is lost.
    l.inserer_blancs(2, 3, 10, blanc_defaut);
    EXPECT_EQ(texte(l), "ab   cdefgkl");
    ASSERT_TRUE(l.extras);
    std::vector<std::uint16_t> colonnes;
    for (auto& [c, t] : l.extras->grappes) colonnes.push_back(c);
    EXPECT_EQ(colonnes, (std::vector<std::uint16_t>{5, 9}));
}

TEST(Grille, EffacementSelectifGardeLesCellulesProtegees) {
    Ligne l = ligne_de("abcd");
    l.cellules[1].drapeaux |= drapeau::protege;
    l.poser_grapheme(1, "b\xcc\x81");
    l.effacer_plage(0, 4, blanc_defaut, true);
    EXPECT_EQ(texte(l), " b  ");
    EXPECT_NE(l.grappe(1), nullptr);
}

TEST(Grille, RotationSurUnAnneauQuiBoucle) {
    Grille g(5, 1);
    for (std::size_t i = 0; i < 5; ++i)
        g.lignes[i].cellules[0].caractere = U'0' + static_cast<char32_t>(i);
    g.haut = 3;  // rows show 3 4 0 1 2
    // Both bounds are included: rows 3 4 0 1 turn up by one into 4 0 1 3, and the 2 stays last.
    g.tourner_lignes(0, 3, 1, true);
    std::string s;
    for (std::size_t r = 0; r < 5; ++r)
        s.push_back(static_cast<char>(g.ligne(r).cellules[0].caractere));
    EXPECT_EQ(s, "40132");
    g.tourner_lignes(1, 4, 2, false);
    s.clear();
    for (std::size_t r = 0; r < 5; ++r)
        s.push_back(static_cast<char>(g.ligne(r).cellules[0].caractere));
    EXPECT_EQ(s, "43201");
}

TEST(Grille, EffacementDiffereLaisseLesCellules) {
    Grille g(2, 4);
    g.ligne(0).cellules[0].caractere = U'x';
    g.ligne(0).etendue = 1;
    // Filling a row only marks it; its cells keep their old content until materialiser is called.
    g.remplir_ligne(0, blanc_defaut);
    EXPECT_TRUE(g.ligne(0).effacement_attente);
    EXPECT_EQ(g.ligne(0).cellules[0].caractere, U'x');
    g.ligne(0).materialiser();
    EXPECT_EQ(g.ligne(0).cellules[0].caractere, U' ');
    EXPECT_EQ(g.ligne(0).etendue, 0);
}

}  // namespace
