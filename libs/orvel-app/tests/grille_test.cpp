#include "orvel_app/grille.hpp"

#include <gtest/gtest.h>

namespace orvel_app {
namespace {

EntreeGrille entree(std::uint32_t l, std::uint32_t h, double s, std::uint32_t cw, std::uint32_t ch,
                    std::uint16_t barre = 0) {
    return EntreeGrille{l, h, s, cw, ch, barre};
}

TEST(Grille, MargeSelonLEchelle) {
    EXPECT_EQ(ajuster_grille(entree(800, 600, 1.0, 8, 16)).marge, 4u);
    EXPECT_EQ(ajuster_grille(entree(800, 600, 2.0, 8, 16)).marge, 8u);
    EXPECT_EQ(ajuster_grille(entree(800, 600, 1.125, 8, 16)).marge, 5u);  // 4.5 rounds up
    EXPECT_EQ(ajuster_grille(entree(800, 600, -3.0, 8, 16)).marge, 0u);
}

TEST(Grille, LignesColonnesEtOrigines) {
    const Grille g = ajuster_grille(entree(808, 496, 1.0, 8, 16, 2));
    EXPECT_EQ(g.fenetre, (Dimensions{30, 100}));
    EXPECT_EQ(g.shell, (Dimensions{28, 100}));
    EXPECT_EQ(g.lignes_barre_montrees, 2);
    EXPECT_EQ(g.haut_barre, 4u + 28u * 16u);
    EXPECT_EQ(g.origine_shell, (Origine{4, 4}));
    EXPECT_EQ(g.origine_ecran, (Origine{4, 4}));
    EXPECT_EQ(g.origine_barre, (Origine{4, 4 + 28 * 16 + 2}));
    EXPECT_EQ(g.surcouche_barre, (Dimensions{2, 100}));
    EXPECT_EQ(g.pty, (TaillePty{28, 100, 800, 448}));
}

TEST(Grille, LaBarreCedeLaPremiere) {
    struct Cas {
        std::uint32_t hauteur;
        std::uint16_t total, shell, barre;
    };
    // Two bar lines wanted; cells of 16 pixels and a 4-pixel margin.
    for (const Cas c : {Cas{8 + 30 * 16, 30, 28, 2}, Cas{8 + 3 * 16, 3, 2, 1},
                        Cas{8 + 2 * 16, 2, 2, 0}, Cas{8 + 16, 1, 1, 0}}) {
        const Grille g = ajuster_grille(entree(808, c.hauteur, 1.0, 8, 16, 2));
        EXPECT_EQ(g.fenetre.lignes, c.total) << c.hauteur;
        EXPECT_EQ(g.shell.lignes, c.shell) << c.hauteur;
        EXPECT_EQ(g.lignes_barre_montrees, c.barre) << c.hauteur;
        // The bar's overlay always holds every bar line.
        EXPECT_EQ(g.surcouche_barre.lignes, 2) << c.hauteur;
    }
}

TEST(Grille, SurfacesExtremes) {
    // Smaller than two margins, and cells of zero size: still a 1 × 1 grid.
    Grille g = ajuster_grille(entree(3, 3, 1.0, 0, 0, 0));
    EXPECT_EQ(g.fenetre, (Dimensions{1, 1}));
    EXPECT_EQ(g.surcouche_barre, (Dimensions{1, 1}));
    EXPECT_EQ(g.pty, (TaillePty{1, 1, 0, 0}));
    // Huge surfaces with tiny cells cap at 65,535 rows, columns and pixels.
    g = ajuster_grille(entree(4'000'000'000u, 4'000'000'000u, 1.0, 1, 1, 2));
    EXPECT_EQ(g.fenetre, (Dimensions{65535, 65535}));
    EXPECT_EQ(g.shell.lignes, 65533);
    EXPECT_EQ(g.pty.largeur_px, 65535);
    EXPECT_EQ(g.pty.hauteur_px, 65533);
}

TEST(Grille, TailleAnnonceeUneFoisParTailleDistincte) {
    TailleAnnoncee t;
    const Dimensions a{30, 100}, b{31, 100};
    EXPECT_FALSE(t.a_envoyer(0, a, true));  // no image yet: nothing goes out
    EXPECT_EQ(t.a_envoyer(1, a, true), a);
    EXPECT_FALSE(t.a_envoyer(2, a, true));  // unchanged: not again
    EXPECT_EQ(t.a_envoyer(2, b, true), b);
    EXPECT_FALSE(t.a_envoyer(0, b, true));  // images start over: forget what was sent
    EXPECT_EQ(t.a_envoyer(1, b, true), b);
    // Another window shows the panel: this one says nothing, and says its size again once the
    // panel comes back to it (another grid was told meanwhile).
    EXPECT_FALSE(t.a_envoyer(3, b, false));
    EXPECT_FALSE(t.a_envoyer(4, a, false));
    EXPECT_EQ(t.a_envoyer(5, b, true), b);
}

TEST(Grille, TaillePolice) {
    EXPECT_EQ(borner_taille_police(4), 5.0f);
    EXPECT_EQ(borner_taille_police(100), 72.0f);
    EXPECT_EQ(borner_taille_police(13.5f), 13.5f);
}

TEST(Grille, TexteDesSurcouches) {
    const std::string t = texte_surcouche("x");
    EXPECT_EQ(t, "\x1b[0m\x1b[H\x1b[2J\x1b[?7l\x1b[?25lx\x1b[?25l");
    EXPECT_EQ(t.size(), 22u + 1u + 6u);
    EXPECT_EQ(texte_barre({}), "");
    EXPECT_EQ(texte_barre({"un"}), "un");
    EXPECT_EQ(texte_barre({"un", "deux"}), "un\r\ndeux");
}

TEST(Grille, RectanglesDeLaBarre) {
    EXPECT_TRUE(rectangles_barre(true, 2, 800, 600, 500, 1.0).empty());
    EXPECT_TRUE(rectangles_barre(false, 0, 800, 600, 500, 1.0).empty());
    auto r = rectangles_barre(false, 1, 800, 600, 500, 2.5);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (Rectangle{0, 500, 800, 100, {0x2E, 0x2A, 0x22, 0xFF}}));
    EXPECT_EQ(r[1], (Rectangle{0, 500, 800, 3, {0xF2, 0xA9, 0x3B, 0xFF}}));  // 2.5 → 3
    r = rectangles_barre(false, 1, 800, 600, 500, 0.5);
    EXPECT_EQ(r[1].hauteur, 1.0f);  // the rule is at least one pixel
}

TEST(Grille, CouchesDUneTrame) {
    EXPECT_EQ(couches_trame(true, 2), std::vector{Couche::Ecran});
    EXPECT_EQ(couches_trame(false, 2), (std::vector{Couche::Shell, Couche::Barre}));
    EXPECT_EQ(couches_trame(false, 0), std::vector{Couche::Shell});
}

}  // namespace
}  // namespace orvel_app
