/*
 * Checks what the person sees and copies: the view scrolled over the history, the rows reported
 * for redrawing and the text of a selection. Selections and changed rows are counted in view rows,
 * so the scroll offset shifts both.
 */
#include <gtest/gtest.h>

#include "aide.hpp"
#include "orvel_vt/etat.hpp"

namespace {

using orvel_vt::etat::Terminal;

// The n + 23 lines and the empty one after them make n + 24 rows: 24 stay on the screen and l0 to
// l(n-1) enter the history.
Terminal avec_historique(std::size_t n) {
    Terminal t(24, 80, 1000);
    for (std::size_t i = 0; i < n + 23; ++i) t.avancer("l" + std::to_string(i) + "\r\n");
    return t;
}

TEST(Vue, DefilementBorne) {
    Terminal t = avec_historique(100);
    ASSERT_EQ(t.etat.historique.longueur(), 100u);
    t.defiler_vue(3);
    EXPECT_EQ(t.etat.decalage_vue, 3u);
    t.defiler_vue(1000);
    EXPECT_EQ(t.etat.decalage_vue, 100u);
    t.defiler_vue(-1000);
    EXPECT_EQ(t.etat.decalage_vue, 0u);
    (void)t.prendre_lignes_sales();
    t.defiler_vue(-1);
    EXPECT_TRUE(t.prendre_lignes_sales().empty());
    t.defiler_vue(5);
    EXPECT_EQ(t.texte_selection(5, 0, 5, 79, false), "l100");  // view row 5 is screen line 0
    EXPECT_EQ(t.texte_selection(0, 0, 0, 79, false), "l95");
    EXPECT_EQ(t.etat.vue[0].size(), 80u);
    t.avancer("\x1b[?1049h");
    t.defiler_vue(3);
    // The alternate screen has no history to scroll into, so the offset stays 0.
    EXPECT_EQ(t.etat.decalage_vue, 0u);
}

TEST(Vue, LignesSales) {
    Terminal t(24, 80, 100);
    EXPECT_EQ(t.prendre_lignes_sales().size(), 24u);
    EXPECT_TRUE(t.prendre_lignes_sales().empty());
    Terminal u = avec_historique(10);
    u.defiler_vue(2);
    (void)u.prendre_lignes_sales();
    u.avancer("\x1b[1;1Hx\x1b[23;1Hy");
    // With an offset of 2, screen row 0 shows at view row 2, while row 22 would be at 24, below
    // the view.
    EXPECT_EQ(u.prendre_lignes_sales(), (std::vector<std::uint16_t>{2}));
}

TEST(Vue, Selection) {
    Terminal t(5, 10, 100);
    t.avancer(
        "abc\r\nde\xe4\xb8\xad"
        "f\r\ne\xcc\x81x");
    // The ends may come in reverse order, and the blanks after the c are left out.
    EXPECT_EQ(t.texte_selection(0, 5, 0, 2, false), "c");
    EXPECT_EQ(t.texte_selection(0, 0, 1, 9, false),
              "abc\nde\xe4\xb8\xad"
              "f");
    EXPECT_EQ(t.texte_selection(2, 0, 2, 9, false), "e\xcc\x81x");
    EXPECT_EQ(t.texte_selection(0, 1, 2, 3, true), "bc\ne\xe4\xb8\xad\nx");
    EXPECT_EQ(t.texte_selection(7, 0, 9, 9, false), "");
}

TEST(Vue, LigneEnrouleeGardeSesBlancs) {
    // "rm -r a /b" wrapped at its space must copy back with the space, from the screen and
    // from the history alike.
    Terminal t(3, 8, 100);
    t.avancer("$ rm -r a /b\r\n");
    EXPECT_EQ(t.texte_selection(0, 0, 1, 7, false), "$ rm -r a /b");
    // Two more line feeds on the last row push both halves of the command into the history.
    t.avancer("x\r\ny\r\nz");
    t.defiler_vue(3);
    ASSERT_EQ(t.etat.decalage_vue, 2u);
    EXPECT_EQ(t.texte_selection(0, 0, 1, 7, false), "$ rm -r a /b");

    Terminal u(3, 6, 100);  // a wide character's filler is not copied
    u.avancer("abcde\xe4\xb8\xad");
    EXPECT_EQ(u.texte_selection(0, 0, 1, 5, false), "abcde\xe4\xb8\xad");
}

}  // namespace
