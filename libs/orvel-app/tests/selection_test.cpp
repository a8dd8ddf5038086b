/*
 * Checks the conversions between user input and terminal: pasted text, mouse reports, word
 * boundaries, selections, and start-up arguments and timing lines. The selection tests feed a
 * small terminal model, describe a selection by line and column, and let marquer_selection turn it
 * into the visible range, or nothing. That range is what copying then reads, so some tests compare
 * the text and others the bounds. A selection also carries the model's erase count, which must
 * still match for it to be shown.
 */
#include "orvel_app/selection.hpp"

#include <gtest/gtest.h>

#include "orvel_app/demarrage.hpp"

namespace orvel_app {
namespace {

// Removing the inner ESC[201~ leaves ESC[20 followed by 1~, which is again ESC[201~, so removal
// must go on until none is left and only "ab" remains.
TEST(Coller, EncadreRetireToutesLesFermetures) {
    // One removal pass would join the pieces into a closing bracket.
    EXPECT_EQ(texte_colle("a\x1b[20\x1b[201~1~b", true), "\x1b[200~ab\x1b[201~");
    EXPECT_EQ(texte_colle("a\r\nb\nc", true), "\x1b[200~a\r\nb\nc\x1b[201~");
    // Without brackets, a CR LF pair becomes a single CR and a lone LF becomes CR, as if Enter had
    // been typed.
    EXPECT_EQ(texte_colle("a\r\nb\nc", false), "a\rb\rc");
}

TEST(Souris, Rapports) {
    // Positions are counted from 0 and reported from 1, column first: 4 and 9 give 5;10. The final
    // M is a press, m a release.
    EXPECT_EQ(rapport_souris(true, 0, true, 4, 9, {}), "\x1b[<0;5;10M");
    // The three modifiers add 4, 8 and 16 to the button: 2 + 28 = 30.
    EXPECT_EQ(rapport_souris(true, 2, false, 0, 0, {true, true, true}), "\x1b[<30;1;1m");
    // The older form sends single bytes. A release is code 3, sent as 3 + 32 = '#'. Column 230
    // would need 230 + 33 = 263, so it is capped at 255; row 1 gives 34, the double quote.
    EXPECT_EQ(rapport_souris(false, 0, false, 230, 1, {}), std::string("\x1b[M#\xff\"", 6));
    EXPECT_EQ(rapport_souris(false, 64, true, 0, 0, {}), "\x1b[M`!!");
}

TEST(Mots, Delimiteurs) {
    EXPECT_TRUE(est_delimiteur(U'('));
    EXPECT_TRUE(est_delimiteur(U'\u2502'));
    EXPECT_FALSE(est_dans_un_mot(U' '));
    EXPECT_FALSE(est_dans_un_mot(U'\u3000'));
    EXPECT_TRUE(est_dans_un_mot(U'é'));
    // Code point 0 does not end a word, unlike the plain space and U+3000.
    EXPECT_TRUE(est_dans_un_mot(0));
}

orvel_vt::etat::Terminal terminal_de(std::string_view texte) {
    orvel_vt::etat::Terminal t(3, 10, 100);
    t.avancer(texte);
    return t;
}

TEST(Selection, MotLigneEtClicSimple) {
    auto t = terminal_de("ab (mot) c");
    // Column 5 is the 'o' of "mot"; the word spans 4 to 6, as the parentheses at 3 and 7 delimit
    // it.
    Selection s{{0, 5}, {0, 5}, GenreSelection::ParMot, false};
    auto z = marquer_selection(s, t);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->premiere_colonne, 4);
    EXPECT_EQ(z->derniere_colonne, 6);
    s.genre = GenreSelection::ParLigne;
    z = marquer_selection(s, t);
    EXPECT_EQ(z->premiere_colonne, 0);
    EXPECT_EQ(z->derniere_colonne, 9);
    s.genre = GenreSelection::ParCellule;
    // Both ends on the same cell is a plain click, which selects nothing by cell.
    EXPECT_FALSE(marquer_selection(s, t));
    EXPECT_FALSE(marquer_selection(std::nullopt, t));
}

TEST(Selection, UnRectangleGardeSesColonnesHorsDeLaVue) {
    auto t = terminal_de("");
    // Its top end lies two rows above the view.
    Selection s{{-2, 3}, {1, 6}, GenreSelection::ParCellule, true};
    auto z = marquer_selection(s, t);
    ASSERT_TRUE(z);
    // Row -2 is clipped to the view's first row, but the rectangle keeps columns 3 to 6.
    EXPECT_EQ(z->premiere_ligne, 0);
    EXPECT_EQ(z->derniere_ligne, 1);
    EXPECT_EQ(z->premiere_colonne, 3);
    EXPECT_EQ(z->derniere_colonne, 6);
    s.rectangulaire = false;
    z = marquer_selection(s, t);
    // A running selection that began above the view covers row 0 from its first column, so column
    // 3 no longer applies.
    EXPECT_EQ(z->premiere_colonne, 0);
    // Wholly above or below the view: nothing.
    EXPECT_FALSE(
        marquer_selection(Selection{{-5, 0}, {-4, 2}, GenreSelection::ParCellule, false}, t));
    EXPECT_FALSE(
        marquer_selection(Selection{{3, 0}, {4, 2}, GenreSelection::ParCellule, false}, t));
}

// The text that a selection covers, as copying takes it.
std::string texte_de(const Selection& s, const orvel_vt::etat::Terminal& t) {
    const auto z = marquer_selection(s, t);
    if (!z) return "<none>";
    return t.texte_selection(z->premiere_ligne, z->premiere_colonne, z->derniere_ligne,
                             z->derniere_colonne, z->rectangulaire);
}

// A word selected stays the word selected as output scrolls it, at the bottom or scrolled
// back, until the screen is erased; a new selection after that works.
TEST(Selection, ResteSurSonTexteQuandLaSortieArrive) {
    for (const int recul : {0, 2}) {
        SCOPED_TRACE(recul);
        orvel_vt::etat::Terminal t(3, 10, 100);
        // Six lines on three rows leave mot4, mot5 and an empty row in view, with mot0 to mot3 in
        // the history.
        for (int i = 0; i < 6; ++i) t.avancer("mot" + std::to_string(i) + "\r\n");
        t.defiler_vue(recul);
        // View row 1 shows "mot5" at the bottom, "mot3" two lines back.
        const std::string attendu = recul == 0 ? "mot5" : "mot3";
        // Counted from the view's origin rather than as a screen row, so that the line still names
        // the same text after scrolling.
        const std::int64_t ligne = origine_vue(t.etat) + 1;
        const Selection s{
            {ligne, 1}, {ligne, 1}, GenreSelection::ParMot, false, t.etat.effacements};
        ASSERT_EQ(texte_de(s, t), attendu);
        t.avancer("mot6\r\n");
        EXPECT_EQ(texte_de(s, t), attendu);
        // Erasing changes the model's count, so the one copied into s no longer matches.
        t.avancer("\x1b[H\x1b[2J");
        EXPECT_EQ(texte_de(s, t), "<none>");
    }
    orvel_vt::etat::Terminal t(3, 10, 100);
    // The erase comes before the selection here, so the current count is the one copied and the
    // selection holds.
    t.avancer("\x1b[2Jnouveau");
    const Selection s{{origine_vue(t.etat), 0},
                      {origine_vue(t.etat), 0},
                      GenreSelection::ParMot,
                      false,
                      t.etat.effacements};
    EXPECT_EQ(texte_de(s, t), "nouveau");
}

TEST(Demarrage, TaillesEtCommande) {
    struct Cas {
        std::optional<std::string_view> valeur;
        std::uint16_t attendu;
    };
    // Zero, overflow above 65535, a sign without digits and invalid bytes fall back to 30; blanks
    // and a leading plus are accepted.
    for (const auto& c :
         {Cas{std::nullopt, 30}, Cas{"0", 30}, Cas{"70000", 30}, Cas{"abc", 30}, Cas{"-5", 30},
          Cas{"+", 30}, Cas{" +40 ", 40}, Cas{"\xff", 30}, Cas{"65535", 65535}})
        EXPECT_EQ(lire_u16_texte(c.valeur, 30), c.attendu) << (c.valeur ? *c.valeur : "none");
    const std::vector<std::string> a{"foo", "-e", "vim", "-e", "bar"};
    // Only the first -e splits the arguments; the second belongs to the command and is passed on.
    EXPECT_EQ(commande_apres_e(a, position_e(a)), (std::vector<std::string>{"vim", "-e", "bar"}));
    const std::vector<std::string> seul{"-e"};
    EXPECT_FALSE(commande_apres_e(seul, position_e(seul)));
    EXPECT_FALSE(position_e({"x"}));
}

}  // namespace
}  // namespace orvel_app

namespace orvel_app {
namespace {

TEST(Demarrage, LesDeuxGenresDeJalonSAlignent) {
    using namespace std::chrono;
    const auto a = ligne_jalon(false, microseconds(12345), "resumed");
    // 1234567.0 takes nine characters, more than the seven-wide field, which grows instead of
    // cutting digits.
    const auto b = ligne_jalon(true, milliseconds(1234567), "fenêtre créée");
    EXPECT_EQ(a, "orvel-jalon       12.3 ms  resumed\n");
    EXPECT_EQ(b, "orvel-allumage 1234567.0 ms  fenêtre créée\n");
    EXPECT_EQ(a.find("12.3"), 18u);  // right-aligned in columns 16 to 22
    // A negative duration is shown as zero.
    EXPECT_EQ(ligne_jalon(false, -seconds(1), "x"), "orvel-jalon        0.0 ms  x\n");
}

}  // namespace
}  // namespace orvel_app
