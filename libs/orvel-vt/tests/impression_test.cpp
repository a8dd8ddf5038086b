/*
 * Feeds text and escape sequences to a terminal and checks what printing leaves behind: cells and
 * their flags, the marks on the line, the cursor, the history and the view. The terminals are
 * built from rows, columns and history limit, a fresh one for each case, so that no state passes
 * between cases. Input goes in through `avancer`; results are read from `etat` or as text through
 * the `aide` helpers. Positions in escape sequences count from 1, those in the checks from 0.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "aide.hpp"
#include "orvel_vt/etat.hpp"
#include "socle/unicode.hpp"

namespace {

using orvel_vt::etat::Terminal;
namespace drapeau = orvel_vt::grille::drapeau;
using orvel_vt::grille::sans_caractere;

TEST(Impression, AsciiGardeLeRemplissageEtLEtendue) {
    Terminal t(24, 80, 100);
    t.avancer("abc");
    const auto& l = t.etat.ligne(0);
    EXPECT_EQ(t.etat.curseur().colonne, 3u);
    EXPECT_EQ(l.etendue, 3);
    EXPECT_TRUE(l.remplissage.est_blanc_defaut());
    t.avancer("\x1b[31mx");
    // One coloured cell is enough to turn the fill into `sans_caractere`: the line no longer
    // counts as plain. LigneSansGrappeSansExtras checks the way back.
    EXPECT_EQ(t.etat.ligne(0).remplissage.caractere, sans_caractere);
}

TEST(Impression, RetourAutomatiqueEnFinDeLigne) {
    Terminal t(24, 80, 100);
    t.avancer(std::string(80, 'a'));
    // The 80th character fills column 79 and the cursor stays on it with the wrap pending. Only
    // the next printed character moves to row 1, so a line filled exactly leaves no blank row
    // behind.
    EXPECT_EQ(t.etat.curseur().colonne, 79u);
    EXPECT_TRUE(t.etat.curseur().retour_attente);
    t.avancer("b");
    EXPECT_TRUE(t.etat.ligne(0).enroulee);
    EXPECT_EQ(aide::rangee(t, 1), "b");
    EXPECT_EQ(t.etat.curseur().ligne, 1u);
    EXPECT_EQ(t.etat.curseur().colonne, 1u);
}

TEST(Impression, SansRetourAutomatiqueLaDerniereColonneEstReecrite) {
    Terminal t(24, 80, 100);
    // Column 78 is index 77: a, b and c fill 77 to 79, then d, e and f each overwrite column 79.
    // The pending mark is set even though wrapping is off.
    t.avancer("\x1b[?7l\x1b[1;78Habcdef");
    EXPECT_EQ(aide::rangee(t, 0), std::string(77, ' ') + "abf");
    EXPECT_EQ(t.etat.curseur().colonne, 79u);
    EXPECT_TRUE(t.etat.curseur().retour_attente);
}

TEST(Impression, CaractereLargeALaLimiteLaisseUnBoucheTrou) {
    Terminal t(24, 80, 100);
    // One column is left and the character needs two, so that column becomes a filler and both
    // halves go to row 1.
    t.avancer("\x1b[1;80H\xe4\xb8\xad");  // U+4E2D
    const auto& l0 = t.etat.ligne(0);
    EXPECT_TRUE(l0.bouche_trou);
    EXPECT_TRUE(l0.enroulee);
    EXPECT_TRUE(t.etat.ligne(1).cellules[0].drapeaux & drapeau::large);
    EXPECT_TRUE(t.etat.ligne(1).cellules[1].drapeaux & drapeau::suite);
    EXPECT_EQ(t.etat.curseur().colonne, 2u);

    Terminal u(24, 80, 100);
    // With wrapping off there is no next row to go to: the character is dropped and the cursor
    // stays where it was.
    u.avancer("\x1b[?7l\x1b[1;80H\xe4\xb8\xad");
    EXPECT_EQ(aide::rangee(u, 0), "");
    EXPECT_EQ(u.etat.curseur().colonne, 79u);

    // A terminal one column wide: no line can take it, so it is dropped rather than wrapped.
    Terminal v(24, 1, 100);
    v.avancer("\xe4\xb8\xad");
    EXPECT_EQ(v.etat.curseur().ligne, 0u);
    for (std::size_t r = 0; r < 2; ++r) EXPECT_EQ(aide::rangee(v, r), "") << r;
}

TEST(Impression, GrappesEtEmoji) {
    Terminal t(24, 80, 100);
    t.avancer("e\xcc\x81");  // e + U+0301
    EXPECT_TRUE(t.etat.ligne(0).cellules[0].drapeaux & drapeau::grappe);
    EXPECT_EQ(*t.grapheme(0, 0), "e\xcc\x81");
    EXPECT_EQ(t.etat.curseur().colonne, 1u);

    Terminal u(24, 80, 100);
    u.avancer("\xcc\x81");  // alone at column 0: dropped
    EXPECT_EQ(u.etat.ligne(0).etendue, 0);

    Terminal v(24, 80, 100);
    // U+2764 alone takes one column. The variation selector that follows widens the cell already
    // written, so column 6 becomes its right half and the cursor moves on to 7.
    v.avancer("\x1b[1;6H\xe2\x9d\xa4\xef\xb8\x8f");  // U+2764 U+FE0F
    EXPECT_TRUE(v.etat.ligne(0).cellules[5].drapeaux & drapeau::large);
    EXPECT_TRUE(v.etat.ligne(0).cellules[6].drapeaux & drapeau::suite);
    EXPECT_EQ(v.etat.curseur().colonne, 7u);

    Terminal w(24, 80, 100);
    const std::string fr = "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7";  // two regional indicators
    // Regional indicators join two by two: the first two make one flag in columns 0 and 1, and the
    // third starts a new wide cell in 2 and 3.
    w.avancer(fr + "\xf0\x9f\x87\xab");
    EXPECT_EQ(*w.grapheme(0, 0), fr);
    EXPECT_EQ(w.etat.curseur().colonne, 4u);

    Terminal x(24, 80, 100);
    x.avancer(
        "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"
        "a\xf0\x9f\x8f\xbd");  // thumbs + tone, a + tone
    EXPECT_EQ(*x.grapheme(0, 0), "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd");
    // A skin tone joins the thumb but not a letter: the a stays a plain cell, for which `grapheme`
    // returns nothing, and the tone takes columns 3 and 4 by itself.
    EXPECT_FALSE(x.grapheme(0, 2).has_value());
    EXPECT_EQ(x.etat.curseur().colonne, 5u);

    Terminal y(24, 80, 100);
    std::string marques = "a";
    // The a and 40 marks of two bytes make 81 bytes; a cluster must stop growing at 64.
    for (int i = 0; i < 40; ++i) marques += "\xcc\x81";
    y.avancer(marques);
    EXPECT_LE(y.grapheme(0, 0)->size(), 64u);
}

TEST(Impression, InsertionEtJeuxDeCaracteres) {
    Terminal t(24, 80, 100);
    t.avancer("0123456789\x1b[1;6H\x1b[4hx");
    EXPECT_EQ(aide::rangee(t, 0), "01234x56789");
    Terminal u(24, 80, 100);
    // G0 goes from line drawing to the British set (# gives a pound sign) and back to ASCII. ESC N
    // takes only the next character from G2, so the first q is a line and the second a letter.
    u.avancer("\x1b(0lqk\x1b(A#\x1b(B\x1b*0\x1bNqq");
    EXPECT_EQ(aide::rangee(u, 0), "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90\xc2\xa3\xe2\x94\x80q");
}

TEST(Impression, LiensSurChaqueCellule) {
    Terminal t(24, 80, 100);
    t.avancer("\x1b]8;;http://x\aab\x1b]8;;\ac");
    const auto& l = t.etat.ligne(0);
    EXPECT_TRUE(l.cellules[0].drapeaux & drapeau::lien);
    EXPECT_TRUE(l.cellules[1].drapeaux & drapeau::lien);
    EXPECT_FALSE(l.cellules[2].drapeaux & drapeau::lien);
    ASSERT_TRUE(l.extras);
    EXPECT_EQ(l.extras->liens.size(), 2u);
    // Both cells point to the same link object; it is not copied for each cell.
    EXPECT_EQ(l.extras->liens[0].second.get(), l.extras->liens[1].second.get());
}

TEST(Impression, DefilementVersLHistoriqueEtMarges) {
    Terminal t(5, 10, 100);
    t.avancer("1\r\n2\r\n3\r\n4\r\n5\r\n6");
    EXPECT_EQ(t.etat.historique.longueur(), 1u);
    EXPECT_EQ(aide::historique(t, 0), "1");
    EXPECT_EQ(aide::rangee(t, 0), "2");
    // With the view scrolled back by one, a line entering the history moves the offset to 2, so
    // that the reader keeps seeing the same text.
    t.etat.decalage_vue = 1;
    t.avancer("\r\n7");
    EXPECT_EQ(t.etat.decalage_vue, 2u);

    Terminal u(12, 10, 100);
    // The line feed on the bottom margin scrolls rows 5 to 10 only. The x leaves from the top of
    // the region, not of the screen, and does not enter the history.
    u.avancer("\x1b[6;11r\x1b[6;1Hx\x1b[11;1H\n");
    EXPECT_EQ(u.etat.historique.longueur(), 0u);
    EXPECT_EQ(aide::rangee(u, 5), "");

    Terminal v(3, 30, 100);
    v.avancer(
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\nbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\r\ncccccccccccccccccccccc"
        "cccccccc");
    // With side margins at columns 10 to 20, only those 11 columns move up. The rows are not whole
    // when they leave, so the history stays empty.
    v.avancer("\x1b[?69h\x1b[11;21s\x1b[3;11H\n");
    EXPECT_EQ(aide::rangee(v, 0), "aaaaaaaaaabbbbbbbbbbbaaaaaaaaa");
    EXPECT_EQ(aide::rangee(v, 2), "cccccccccc           ccccccccc");
    EXPECT_EQ(v.etat.historique.longueur(), 0u);
}

}  // namespace

namespace {

TEST(Impression, DefilementDeRegionParLAnneau) {
    // Regions taller and shorter than the rows outside them take different paths; both must
    // leave the outside rows alone.
    for (const char* marges : {"\x1b[3;9r", "\x1b[4;6r", "\x1b[1;9r", "\x1b[2;10r"}) {
        Terminal t(10, 5, 100);
        t.avancer("0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9");
        t.avancer(marges);
        const std::size_t haut = t.etat.marge_haut, bas = t.etat.marge_bas;
        t.avancer("\x1b[2S");
        for (std::size_t r = 0; r < 10; ++r) {
            std::string attendu = std::to_string(r);
            // With margins 3;9, `haut` is 2 and `bas` is 8: row 2 now shows 4, row 6 shows 8, and
            // rows 7 and 8 are blank.
            if (r >= haut && r <= bas) attendu = r + 2 <= bas ? std::to_string(r + 2) : "";
            EXPECT_EQ(aide::rangee(t, r), attendu) << marges << " row " << r;
        }
        EXPECT_EQ(t.etat.historique.longueur(), 0u);
    }
}

// A run of characters written over a line's earlier cells breaks the wide pair it starts
// inside and drops the clusters it covers.
TEST(Impression, CourseSurDesCellulesEcrites) {
    Terminal t(2, 12, 0);
    // The cursor lands on column 1, the right half of the first character, whose left half must
    // then become a blank. The new wide character covers columns 2 and 3 exactly, so the two after
    // it stay whole.
    t.avancer(
        "中文字符\r\x1b[C"
        "é中");
    EXPECT_EQ(aide::rangee(t, 0), " é中字符");
    t.avancer(
        "\r\nab\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"
        "cd\r\x1b[2C"
        "中x");
    EXPECT_EQ(aide::rangee(t, 1), "ab中xd");
    const auto& l = t.etat.ligne(1);
    EXPECT_TRUE(!l.extras || l.extras->grappes.empty());
}

// A line whose last cluster goes, pushed out by inserted blanks or dropped with the wide pair
// whose right half is overwritten, keeps no extras, so that plain text over it makes it a
// plain line again.
TEST(Impression, LigneSansGrappeSansExtras) {
    // The cluster sits in columns 2 and 3 of 4: four blanks inserted at column 0 push it out,
    // while the x lands on its right half.
    for (const std::string moyen : {"\r\x1b[4@", "\r\x1b[3Cx"}) {
        Terminal t(2, 4, 0);
        t.avancer("ab\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd" + moyen);
        EXPECT_FALSE(t.etat.ligne(0).extras) << moyen;
        t.avancer("\rwxyz");
        const auto& l = t.etat.ligne(0);
        EXPECT_FALSE(l.extras) << moyen;
        EXPECT_EQ(l.remplissage.caractere, U' ') << moyen;
    }
}

// The widths answered without the table are the table's, for every code point.
TEST(Impression, LargeurSansTableEgaleLaTable) {
    for (char32_t c = 0; c <= 0x110000; ++c) {
        const int table = socle::unicode::largeur(c);
        // Printable ASCII is always 1; for the rest, a table value above 2 counts as 2, the most
        // cells a character takes.
        const int attendue = c >= 0x20 && c < 0x7F ? 1 : std::min(table, 2);
        ASSERT_EQ(orvel_vt::etat::largeur(c), attendue) << std::hex << static_cast<unsigned>(c);
    }
}

}  // namespace
