/*
 * Changes the size of a terminal that already holds text and checks where the text, the cursor,
 * the tab stops and the history end up. The main screen joins wrapped rows and cuts them again at
 * the new width, exchanging rows with the history when the height changes. The alternate screen is
 * only cut. Most cases print, resize, then read rows through `aide`.
 */
#include <gtest/gtest.h>

#include "aide.hpp"
#include "orvel_vt/etat.hpp"

namespace {

using orvel_vt::etat::Terminal;
namespace drapeau = orvel_vt::grille::drapeau;

TEST(Recomposition, LignesEnrouleesRecomposees) {
    Terminal t(24, 80, 100);
    t.avancer(std::string(100, 'x'));
    // The text stood as rows of 80 and 20; at 120 columns they join into one row, which must lose
    // its wrapped mark.
    t.redimensionner(24, 120);
    EXPECT_EQ(aide::rangee(t, 0), std::string(100, 'x'));
    EXPECT_FALSE(t.etat.ligne(0).enroulee);
    t.redimensionner(24, 50);
    EXPECT_EQ(aide::rangee(t, 0), std::string(50, 'x'));
    EXPECT_EQ(aide::rangee(t, 1), std::string(50, 'x'));
    EXPECT_TRUE(t.etat.ligne(0).enroulee);
    EXPECT_EQ(t.etat.curseur().ligne, 2u);  // the cell after the text, where the cursor stands
}

TEST(Recomposition, MemeTailleNeMarqueRien) {
    Terminal t(24, 80, 100);
    (void)t.prendre_lignes_sales();
    t.redimensionner(24, 80);
    EXPECT_TRUE(t.prendre_lignes_sales().empty());
    // A size of zero is raised to one row and one column.
    t.redimensionner(0, 0);
    EXPECT_EQ(t.etat.lignes, 1u);
    EXPECT_EQ(t.etat.colonnes, 1u);
}

TEST(Recomposition, CaractereLargeEtBoucheTrou) {
    Terminal t(5, 81, 100);
    t.avancer(std::string(79, 'a') + "\xe4\xb8\xad");  // wide at columns 79-80
    t.redimensionner(5, 80);
    EXPECT_TRUE(t.etat.ligne(0).bouche_trou);
    EXPECT_TRUE(t.etat.ligne(1).cellules[0].drapeaux & drapeau::large);
    // The filler is not text: when the row widens again, the character must follow the last a with
    // no blank between them.
    t.redimensionner(5, 100);
    EXPECT_EQ(aide::rangee(t, 0), std::string(79, 'a') + "\xe4\xb8\xad");
}

TEST(Recomposition, BoucheTrouPerimeNePerdPasDeCaractere) {
    // The program writes into the filler's column: a letter, or a space that shows (inverse).
    const std::pair<const char*, const char*> cas[] = {{"Z", "Z"}, {"\x1b[7m \x1b[m", " "}};
    for (const auto& [ecrit, lu] : cas) {
        Terminal t(5, 10, 100);
        t.avancer("123456789\xe4\xb8\xad");  // filler in column 9, the wide char on row 1
        ASSERT_TRUE(t.etat.ligne(0).bouche_trou);
        // Column 10 is the filler's cell. Once written it holds text, so both the copy and the
        // reflow must keep it; skipping it because the row had a filler would lose the Z.
        t.avancer(std::string("\x1b[1;10H") + ecrit);
        EXPECT_EQ(t.texte_selection(0, 0, 1, 9, false),
                  std::string("123456789") + lu + "\xe4\xb8\xad");
        t.redimensionner(5, 20);
        EXPECT_EQ(aide::rangee(t, 0), std::string("123456789") + lu + "\xe4\xb8\xad");
    }
}

TEST(Recomposition, HistoriqueEtCurseur) {
    Terminal t(24, 80, 1000);
    // The 123 lines and the empty one under them make 124 rows, so 100 are in the history and the
    // cursor is on the last row.
    for (int i = 0; i < 123; ++i) t.avancer("l" + std::to_string(i) + "\r\n");
    ASSERT_EQ(t.etat.curseur().ligne, 23u);
    const std::size_t h = t.etat.historique.longueur();
    t.redimensionner(30, 80);
    EXPECT_EQ(t.etat.historique.longueur(), h - 6);
    EXPECT_EQ(t.etat.curseur().ligne, 29u);
    t.redimensionner(20, 80);
    // Growing to 30 rows took 6 back from the history and shrinking to 20 pushes 10 out: h - 6 +
    // 10.
    EXPECT_EQ(t.etat.historique.longueur(), h + 4);
    EXPECT_EQ(t.etat.curseur().ligne, 19u);

    Terminal u(24, 80, 0);
    for (int i = 0; i < 30; ++i) u.avancer("l\r\n");
    u.redimensionner(10, 80);
    EXPECT_EQ(u.etat.historique.longueur(), 0u);

    Terminal v(24, 80, 100);
    v.redimensionner(10, 40);
    // The rows under the cursor are blank, so they are dropped instead of filling the history with
    // empty lines.
    EXPECT_EQ(v.etat.historique.longueur(), 0u);
    EXPECT_EQ(v.etat.actif.nombre(), 10u);
}

TEST(Recomposition, RetourEnAttenteEtTabulations) {
    Terminal t(5, 80, 100);
    t.avancer(std::string(80, 'x'));
    t.redimensionner(5, 100);
    // The wrap pending at column 79 becomes a real position once there is a column 80 to stand on.
    EXPECT_EQ(t.etat.curseur().colonne, 80u);
    EXPECT_FALSE(t.etat.curseur().retour_attente);
    t.avancer("\x1b[3g\x1b[1;5H\x1bH");
    t.redimensionner(5, 120);
    std::vector<std::size_t> arrets;
    for (std::size_t k = 0; k < 120; ++k)
        if (t.etat.tabulations[k]) arrets.push_back(k);
    // The stops cleared below column 100 stay cleared, except the one set at 4; only the added
    // columns get the default stop every 8.
    EXPECT_EQ(arrets, (std::vector<std::size_t>{4, 104, 112}));
}

TEST(Recomposition, UneColonne) {
    Terminal t(5, 10, 100);
    t.avancer("\x1b[41m\xe4\xb8\xad");
    t.redimensionner(5, 1);
    // A wide character cannot fit in one column, so a blank with its background takes its place.
    EXPECT_EQ(t.etat.ligne(0).cellules[0].caractere, U' ');
    EXPECT_EQ(t.etat.ligne(0).cellules[0].fond, orvel_vt::grille::Couleur::indexee(1));
}

TEST(Recomposition, EcranAlterneCoupeSansRecomposer) {
    Terminal t(10, 20, 100);
    t.avancer(
        "\x1b[?1049h"
        "0123456789\xe4\xb8\xad"
        "\x1b[9;1H");
    t.redimensionner(5, 11);
    EXPECT_EQ(aide::rangee(t, 0), "");  // rows removed from the top to keep the cursor
    EXPECT_EQ(t.etat.curseur().ligne, 4u);
    Terminal u(10, 20, 100);
    u.avancer(
        "\x1b[?1049h"
        "0123456789\xe4\xb8\xad");
    // The wide character held columns 10 and 11. The cut at 11 would leave half of it, so it goes
    // whole, and nothing moves to row 1.
    u.redimensionner(10, 11);
    EXPECT_EQ(aide::rangee(u, 0), "0123456789");
    EXPECT_EQ(aide::rangee(u, 1), "");
}

TEST(Recomposition, CurseurSauveSuitLeCurseurSurLEcranAlterne) {
    Terminal t(10, 40, 100);
    t.avancer("$ " + std::string(50, 'o') + "\r\n$ ");  // two rows of output, prompt on row 2
    t.avancer("\x1b[?1049h\x1b[Hfull screen");
    // The 52 characters took two rows of 40 and now fit in one, so the prompt moves from row 2 to
    // row 1. The cursor saved on entering the alternate screen must move with it, or the text
    // typed after the return lands on the wrong row.
    t.redimensionner(10, 80);
    t.avancer("\x1b[?1049l");
    t.avancer("next");
    EXPECT_EQ(aide::rangee(t, 0), "$ " + std::string(50, 'o'));
    EXPECT_EQ(aide::rangee(t, 1), "$ next");
}

}  // namespace
