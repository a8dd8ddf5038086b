#include <gtest/gtest.h>

#include "aide.hpp"
#include "orvel_vt/etat.hpp"

namespace {

using orvel_vt::etat::Terminal;
namespace drapeau = orvel_vt::grille::drapeau;

// Replies come back joined in the order of their requests, so a case with two requests expects
// both answers end to end, and an empty string means that nothing was answered.
std::string reponse(const std::string& entree, std::uint16_t lignes = 24,
                    std::uint16_t colonnes = 80) {
    Terminal t(lignes, colonnes, 100);
    t.avancer(entree);
    return t.etat.reponses;
}

TEST(Commandes, Reponses) {
    struct Cas {
        const char* entree;
        const char* attendu;
    };
    // In mode reports, the number after the semicolon is 1 for set, 2 for reset, 3 and 4 for
    // permanently set and reset, and 0 for unknown. Setting mouse mode 1000 turns 9 off, but
    // resetting 1000 leaves 1002 on. Keyboard flags go 0, then 5 when pushed, then 7 when =2;2u
    // adds 2 to 5, then 0 once 99 pops have emptied the stack; =1;4u has an unknown operation and
    // leaves 5 as it was.
    const Cas cas[] = {
        {"\x1b[c", "\x1b[?62;22;52c"},
        {"\x1bZ", "\x1b[?62;22;52c"},
        {"\x1b[>c", "\x1b[>1;10;0c"},
        {"\x1b[=c", "\x1bP!|00000000\x1b\\"},
        {"\x1b[>q", "\x1bP>|Gruvelin 0.1.0\x1b\\"},
        {"\x1b[5n", "\x1b[0n"},
        {"\x1b[3;7H\x1b[6n", "\x1b[3;7R"},
        {"\x1b[?6n", "\x1b[?1;1R"},
        {"\x1b[?15n\x1b[?26n", "\x1b[?13n\x1b[?27;1;0;0n"},
        {"\x1b[x\x1b[1x", "\x1b[2;1;1;128;128;1;0x\x1b[3;1;1;128;128;1;0x"},
        {"\x1b[18t", "\x1b[8;24;80t"},
        {"\x1b[?1$p\x1b[?1h\x1b[?1$p", "\x1b[?1;2$y\x1b[?1;1$y"},
        {"\x1b[?2027$p\x1b[?1048$p\x1b[?9999$p", "\x1b[?2027;3$y\x1b[?1048;1$y\x1b[?9999;0$y"},
        {"\x1b[2$p\x1b[3$p\x1b[4$p", "\x1b[2;4$y\x1b[3;0$y\x1b[4;2$y"},
        {"\x1b[?9h\x1b[?1000h\x1b[?9$p\x1b[?1000$p", "\x1b[?9;2$y\x1b[?1000;1$y"},
        {"\x1b[?1002h\x1b[?1000l\x1b[?1002$p", "\x1b[?1002;1$y"},
        {"\x1bP$qm\x1b\\", "\x1bP1$r0m\x1b\\"},
        {"\x1b[1;31m\x1bP$qm\x1b\\", "\x1bP1$r0;1;31m\x1b\\"},
        {"\x1b[4:3;38:5:200;48:2::1:2:3m\x1bP$qm\x1b\\",
         "\x1bP1$r0;4:3;38:5:200;48:2::1:2:3m\x1b\\"},
        {"\x1bP$q q\x1b\\", "\x1bP1$r2 q\x1b\\"},
        {"\x1bP$qx\x1b\\", "\x1bP0$r\x1b\\"},
        {"\x1bP$qr\x1b\\", "\x1bP1$r1;24r\x1b\\"},
        {"\x1bP+q54\x1b\\", ""},
        {"\x1b[?u\x1b[>5u\x1b[?u\x1b[=2;2u\x1b[?u\x1b[<99u\x1b[?u",
         "\x1b[?0u\x1b[?5u\x1b[?7u\x1b[?0u"},
        {"\x1b[=5;2u\x1b[?u\x1b[=1;4u\x1b[?u", "\x1b[?5u\x1b[?5u"},
        {"\x1b[?1$s\x1b[?1h\x1b[?1$p", "\x1b[?1;1$y"},
        {"\x1b[?1s\x1b[?1h\x1b[?1r\x1b[?1$p", "\x1b[?1;2$y"},
    };
    for (const auto& c : cas) EXPECT_EQ(reponse(c.entree), c.attendu) << c.entree;
}

TEST(Commandes, LimiteDesReponses) {
    Terminal t(24, 80, 100);
    // The buffer starts exactly at its limit of 1 MiB, so a single byte of the next reply would
    // show in the size.
    t.etat.reponses.assign(1048576, 'x');
    t.avancer("\x1b[c");
    EXPECT_EQ(t.etat.reponses.size(), 1048576u);
}

TEST(Commandes, PileDeClavierEtTitres) {
    Terminal t(24, 80, 100);
    // Seventeen pushes onto a stack that holds sixteen drop the oldest, so 1 is gone and 2 is at
    // the front.
    for (int i = 0; i < 17; ++i) t.avancer("\x1b[>" + std::to_string(i + 1) + "u");
    EXPECT_EQ(t.etat.actif.clavier.size(), 16u);
    EXPECT_EQ(t.etat.actif.clavier.front(), 2);
    t.avancer("\x1b]2;a\a\x1b[22t\x1b]2;b\a\x1b[23t");
    EXPECT_EQ(t.etat.titre, "a");
    // The pop above emptied the title stack; with the earlier events cleared, the list shows only
    // what a pop from an empty stack does.
    t.etat.evenements.clear();
    t.avancer("\x1b[23t");
    EXPECT_TRUE(t.etat.evenements.empty());
}

// A program sets whatever changes what the next one receives or how text shows, then ends:
// the settings taken before it put everything back, on the screen it started on, while what
// the shell had set stays.
TEST(Commandes, RemettreDefaitCeQuUnProgrammeARegle) {
    Terminal t(24, 80, 100);
    // The terminal is asked for its own view of its modes, keyboard flags, pen, scroll region and
    // foreground colour, so comparing two reply strings compares all of these at once.
    const std::string requetes =
        "\x1b[?1000$p\x1b[?1006$p\x1b[?1004$p\x1b[?1$p\x1b[?66$p\x1b[?2004$p\x1b[?6$p\x1b[?1049$p"
        "\x1b[?u\x1bP$qm\x1b\\\x1bP$qr\x1b\\\x1b]10;?\a";
    // Old replies are cleared first, so that each call returns only the answers to its own
    // requests.
    auto etat = [&] {
        t.etat.reponses.clear();
        t.avancer(requetes);
        return t.etat.reponses;
    };
    t.avancer("\x1b[?2004h\x1b[1m\x1b]2;shell\a");
    const std::string avant = etat();
    // The settings have to be taken here, after the shell's sequences and before the program's,
    // for remettre to return to this point.
    const auto reglages = t.etat.reglages();
    t.avancer(
        "\x1b[?1000h\x1b[?1006h\x1b[?1004h\x1b[?1h\x1b=\x1b[?2004l\x1b[>8u\x1b[2;3r\x1b[?6h"
        "\x1b[8;31m\x1b(0\x0e\x1b]8;;https://ailleurs\x1b\\\x1b]10;#123456\a\x1b]2;faux\a"
        "\x1b[?1049h");
    // Without a visible change here, the equality after remettre would prove nothing.
    ASSERT_NE(etat(), avant);
    // Clearing the events leaves only those that remettre raises, of which there must be exactly
    // one.
    t.etat.evenements.clear();
    t.etat.remettre(reglages);
    EXPECT_EQ(etat(), avant);
    EXPECT_FALSE(t.etat.alterne);
    EXPECT_EQ(t.etat.titre, "shell");
    ASSERT_EQ(t.etat.evenements.size(), 1u);
    // Printing after the restore shows what the requests do not cover: the letters come out as
    // themselves, and the open link does not stick to new cells.
    t.avancer("\rlisible");
    const std::size_t ligne = t.etat.curseur().ligne;
    EXPECT_EQ(aide::rangee(t, ligne), "lisible");
    EXPECT_FALSE(t.etat.ligne(ligne).cellules[0].drapeaux & drapeau::lien);
}

// What a later program takes back without having set it, and would get from the one before: a
// tab stop, a saved cursor with its pen and character set, the alternate screen's keyboard
// flags, a saved mode, a pushed title. The width changes on the way, as a window's may.
TEST(Commandes, RemettreDefaitCeQuUnProgrammeLaisseAuSuivant) {
    Terminal t(24, 80, 100);
    t.avancer(
        "\x1b]2;shell\a\x1b[3;5H\x1b"
        "7\x1b[10;1H");
    const auto reglages = t.etat.reglages();
    t.avancer(
        "\x1b[3g\x1b[1;4H\x1bH\x1b[8;31m\x1b(0\x1b[20;30H\x1b"
        "7\x1b[?1049h\x1b[>31u"
        "\x1b[?1049l\x1b[?1000h\x1b[?1000s\x1b[?1000l\x1b]2;faux\a\x1b[22t\x1b[22t");
    t.etat.redimensionner(24, 100);
    t.etat.remettre(reglages);
    t.etat.reponses.clear();
    // The first tab goes from column 1 to 9, passing over column 4 where the program had set its
    // stop. The second goes from 88 to 89, a stop beyond the old width of 80, so the columns
    // gained by the resize have stops too.
    t.avancer("\x1b[10;1H\t\x1b[6n\x1b[88G\t\x1b[6n");
    // Restoring the cursor must give the position saved before the program, 3;5, with a plain pen
    // and a q that is not turned into a line.
    t.avancer(
        "\x1b"
        "8\x1b[6nq\x1bP$qm\x1b\\");
    EXPECT_EQ(t.etat.reponses, "\x1b[10;9R\x1b[10;89R\x1b[3;5R\x1bP1$r0m\x1b\\");
    EXPECT_EQ(aide::rangee(t, 2), "    q");
    t.etat.reponses.clear();
    t.avancer("\x1b[?1049h\x1b[?u\x1b[?1049l\x1b[?1000r\x1b[?1000$p");
    EXPECT_EQ(t.etat.reponses, "\x1b[?0u\x1b[?1000;2$y");
    t.avancer("\x1b[23t");
    EXPECT_EQ(t.etat.titre, "shell");
}

TEST(Commandes, MouvementsDuCurseur) {
    struct Cas {
        const char* entree;
        std::size_t ligne, colonne;
    };
    const Cas cas[] = {
        {"\x1b[5;5H\x1b[H", 0, 0},
        {"\x1b[5;5H\x1b[0;0H", 0, 0},
        {"\x1b[999;999H", 23, 79},
        {"\x1b[5;10r\x1b[?6h\x1b[1;1H", 4, 0},
        {"\x1b[5;10r\x1b[?6h\x1b[20H", 9, 0},
        {"\x1b[5;10r\x1b[2;1H\x1b[5A", 0, 0},
        {"\x1b[5;10r\x1b[20;1H\x1b[30B", 23, 0},
        {"\x1b[5;10r\x1b[8;1H\x1b[30B", 9, 0},
        {"\x1b[1;10H\x1b[3D", 0, 6},
        {"\x1b[1;10H\x1b[Z", 0, 8},
        {"\x1b[1;3H\x1b[Z", 0, 0},
        {"\x1b[1;80Ha\x1b[Zb", 0, 73},  // the pending wrap goes with the move
        {"\x1b[1;3H\t", 0, 8},
        {"\x1b[1;3H\x1b[3I", 0, 24},
        {"\x1b[1;78H\t", 0, 79},
        {"\x1b[3g\x1b[1;3H\t", 0, 79},
        {"\x1b[?5W\x1b[1;3H\t", 0, 8},
        {"abc\x08\x08", 0, 1},
        {"\x08", 0, 0},
        {"\x1b[3;5H\x1b[E", 3, 0},
        {"\x1b[3;5H\x1bM", 1, 4},
        {"\x1b[3;5H\x1b"
         "7\x1b[10;10H\x1b"
         "8",
         2, 4},
        {"\x1b[10;10H\x1b"
         "8",
         0, 0},
        {"\x1b[3;5H\x1b[s\x1b[10;10H\x1b[u", 2, 4},
        {"\x1b[3;5H\x1b[s\x1b[10;10H\x1b[1u", 9, 9},
        {"\x1b[3;5H\x1b[!p", 2, 4},
        {"\x1b[5;5H\x1b[3G\x1b[7d", 6, 2},
    };
    for (const auto& c : cas) {
        Terminal t(24, 80, 100);
        t.avancer(c.entree);
        EXPECT_EQ(t.etat.curseur().ligne, c.ligne) << c.entree;
        EXPECT_EQ(t.etat.curseur().colonne, c.colonne) << c.entree;
    }
}

TEST(Commandes, RetourArriereInverse) {
    Terminal t(24, 10, 100);
    t.avancer(
        "\x1b[?45h"
        "0123456789");
    EXPECT_TRUE(t.etat.curseur().retour_attente);
    // The tenth digit leaves the cursor on the last column with a wrap pending, so the first
    // backspace only cancels the wrap and the second one moves.
    t.avancer("\x08");
    EXPECT_EQ(t.etat.curseur().colonne, 9u);
    t.avancer("\x08");
    EXPECT_EQ(t.etat.curseur().colonne, 8u);
    // From column 0 a backspace climbs to the end of the row above only if that row wrapped into
    // this one.
    t.avancer(
        "\r\n"
        "0123456789ab\r\x08");  // soft wrapped onto row 2
    EXPECT_EQ(t.etat.curseur().ligne, 1u);
    EXPECT_EQ(t.etat.curseur().colonne, 9u);
    t.avancer("\r\x08");  // row 1 was ended by CR LF
    EXPECT_EQ(t.etat.curseur().ligne, 1u);
    EXPECT_EQ(t.etat.curseur().colonne, 0u);
}

TEST(Commandes, EffacementsEtEdition) {
    struct Cas {
        const char* entree;
        const char* rangee0;
    };
    // The character itself and three repeats make four x. Plain erases ignore protection, while
    // \x1b[?2K spares the protected cd. Erasing from the second half of a wide character blanks
    // its first half too. With margins 3 to 6, inserting a column pushes 5 out at the right margin
    // and leaves 6789 in place; with the cursor outside the margins, an insertion does nothing.
    const Cas cas[] = {
        {"0123456789\x1b[1;4H\x1b[K", "012"},
        {"0123456789\x1b[1;4H\x1b[1K", "    456789"},
        {"0123456789\x1b[1;4H\x1b[2K", ""},
        {"0123456789\x1b[1;4H\x1b[2P", "01256789"},
        {"0123456789\x1b[1;4H\x1b[2@", "012  3456789"},
        {"0123456789\x1b[1;4H\x1b[2X", "012  56789"},
        {"0123456789\x1b[1;4Hx\x1b[3b", "012xxxx789"},
        {"\x1b[3b", ""},
        {"ab\x1b[\"q\x1b[1\"qcd\x1b[0\"q\x1b[1;1H\x1b[?2K", "  cd"},
        {"ab\x1b[1\"qcd\x1b[2J", ""},
        {"0123456789\x1b[4J", "0123456789"},
        {"\x1b#8",
         "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE"},
        {"\xe4\xb8\xad\xe4\xb8\xad\x1b[1;2H\x1b[5X", ""},
        {"0123456789\x1b[?69h\x1b[3;6s\x1b[1;3H\x1b['}", "01 2346789"},
        {"0123456789\x1b[?69h\x1b[3;6s\x1b[1;3H\x1b['~", "01345 6789"},
        {"0123456789\x1b[?69h\x1b[3;6s\x1b[1;8H\x1b[@", "0123456789"},
    };
    for (const auto& c : cas) {
        Terminal t(4, 82, 100);
        t.avancer(c.entree);
        std::string attendu = c.rangee0;
        if (std::string(c.entree) == "\x1b#8") attendu = std::string(82, 'E');
        EXPECT_EQ(aide::rangee(t, 0), attendu) << c.entree;
    }
}

TEST(Commandes, LignesEtDefilement) {
    Terminal t(5, 10, 100);
    t.avancer("a\r\nb\r\nc\r\nd\r\ne\x1b[2;1H\x1b[L");
    EXPECT_EQ(aide::ecran(t), "a\n\nb\nc\nd\n");
    t.avancer("\x1b[M");
    EXPECT_EQ(aide::ecran(t), "a\nb\nc\nd\n\n");
    // Rows a and b leave the top of the screen, yet this scroll must not send them to the history.
    t.avancer("\x1b[2S");
    EXPECT_EQ(aide::ecran(t), "c\nd\n\n\n\n");
    EXPECT_EQ(t.etat.historique.longueur(), 0u);
    // With three parameters the sequence is not a scroll, so the screen must stay the same.
    t.avancer("\x1b[1;2;3T");
    EXPECT_EQ(aide::ecran(t), "c\nd\n\n\n\n");
    t.avancer("\x1b[3T");
    EXPECT_EQ(aide::ecran(t), "\n\n\nc\nd\n");
    t.avancer("\x1b[1;1H\x1b[2;1r\x1b[2;4r");
    EXPECT_EQ(t.etat.marge_haut, 1u);
    EXPECT_EQ(t.etat.marge_bas, 3u);
}

TEST(Commandes, DchEffaceLEnroulement) {
    Terminal t(5, 10, 100);
    // Twelve characters wrap row 0 onto row 1; deleting one leaves a gap at the right edge, so the
    // row must stop counting as continued.
    t.avancer("0123456789ab\x1b[1;1H\x1b[P");
    EXPECT_FALSE(t.etat.ligne(0).enroulee);
}

TEST(Commandes, SgrEtProtection) {
    struct Cas {
        const char* sgr;
        orvel_vt::grille::Couleur avant;
        std::uint16_t drapeaux;
    };
    using C = orvel_vt::grille::Couleur;
    // A bad colour still uses up its own parameters: index 300 sets nothing but the 1 after it
    // gives bold, and the numbers after 58 are not read as bold, faint or italic.
    const Cas cas[] = {
        {"38;5;300;1", C{}, drapeau::gras},
        {"38;2;1;2", C{}, 0},
        {"38:2:10:20:30", C::directe(10, 20, 30), 0},
        {"38:2::10:20:30", C::directe(10, 20, 30), 0},
        {"38:2:10:20", C{}, 0},
        {"4:0", C{}, 0},
        {"4:3", C{}, drapeau::souligne_ondule},
        {"21", C{}, drapeau::souligne_double},
        {"4;21;24", C{}, 0},
        {"58;2;1;2;3", C{}, 0},
        {"91", C::indexee(9), 0},
        {"1;2;22", C{}, 0},
        {"38;5;100", C::indexee(100), 0},
    };
    for (const auto& c : cas) {
        Terminal t(4, 10, 100);
        t.avancer(std::string("\x1b[") + c.sgr + "m");
        EXPECT_EQ(t.etat.curseur().stylo.avant, c.avant) << c.sgr;
        EXPECT_EQ(t.etat.curseur().stylo.drapeaux, c.drapeaux) << c.sgr;
    }
    // Protection is set outside SGR, so a full SGR reset has to leave it on the pen.
    Terminal t(4, 10, 100);
    t.avancer("\x1b[1\"q\x1b[0m");
    EXPECT_TRUE(t.etat.curseur().stylo.drapeaux & drapeau::protege);
}

TEST(Commandes, EcranAlterneEtReinitialisation) {
    Terminal t(5, 10, 100);
    // Mode 1049 keeps the cursor's column, so alt starts at column 4, after the width of main.
    t.avancer(
        "main\x1b[?1049h"
        "alt");
    EXPECT_TRUE(t.etat.alterne);
    EXPECT_EQ(aide::rangee(t, 0), "    alt");
    t.avancer("\x1b[?1049h");  // twice: nothing cleared, cursor saved once
    EXPECT_EQ(aide::rangee(t, 0), "    alt");
    t.avancer("\x1b[?1049l");
    EXPECT_EQ(aide::rangee(t, 0), "main");
    EXPECT_EQ(t.etat.curseur().colonne, 4u);
    t.avancer("\x1b[?1049l");
    EXPECT_EQ(t.etat.curseur().colonne, 4u);

    // The cursor is still at column 4, so x replaces the a of alt.
    t.avancer("\x1b[?47hx\x1b[?47l\x1b[?47h");
    EXPECT_EQ(aide::rangee(t, 0), "    xlt");  // mode 1049 left it uncleared
    // Leaving by mode 1047 clears the alternate screen, unlike the two modes used before.
    t.avancer("\x1b[?1047l\x1b[?47h");
    EXPECT_EQ(aide::rangee(t, 0), "");
    t.avancer("\x1b[?47l");

    // A full reset restores the palette, the automatic wrap and a blank screen, but keeps the
    // title and the replies not yet read.
    t.avancer(
        "\x1b]2;titre\a\x1b]4;1;red\a\x1b[c\x1b[?7l\x1b"
        "c");
    EXPECT_EQ(t.etat.titre, "titre");
    EXPECT_EQ(t.etat.reponses, "\x1b[?62;22;52c");
    EXPECT_TRUE(t.etat.modes.retour_auto);
    EXPECT_EQ(t.etat.palette, orvel_vt::couleur::Palette{});
    EXPECT_EQ(aide::rangee(t, 0), "");
    EXPECT_FALSE(t.etat.evenements.empty());

    Terminal u(5, 10, 100);
    // Mode 3 is ignored until mode 40 allows it; then it clears the screen, though the width stays
    // at 10.
    u.avancer("\x1b[?3h");
    EXPECT_FALSE(u.etat.modes.colonnes_132);
    u.avancer("abc\x1b[?40h\x1b[?3h");
    EXPECT_EQ(aide::rangee(u, 0), "");
    EXPECT_EQ(u.etat.colonnes, 10u);
}

TEST(Commandes, CreationEtTabulations) {
    // A size of zero is raised to one row and one column, and column 0 has no tab stop.
    Terminal t(0, 0, 10000);
    EXPECT_EQ(t.etat.lignes, 1u);
    EXPECT_EQ(t.etat.tabulations, std::vector<std::uint8_t>{0});
    Terminal u(24, 24, 10);
    EXPECT_EQ(std::count(u.etat.tabulations.begin(), u.etat.tabulations.end(), 1), 2);
    EXPECT_TRUE(u.etat.tabulations[8] && u.etat.tabulations[16]);
    EXPECT_EQ(u.prendre_lignes_sales().size(), 24u);
}

}  // namespace

namespace {

TEST(Commandes, IndexArriereEtAvantDansLesMarges) {
    Terminal t(3, 10, 100);
    // The shift pushes 5 out at the right margin, so the shift back below brings in a blank there,
    // not the 5.
    t.avancer(
        "0123456789\x1b[?69h\x1b[3;6s\x1b[1;3H\x1b"
        "6");  // at the left margin: shift right
    EXPECT_EQ(aide::rangee(t, 0), "01 2346789");
    t.avancer(
        "\x1b[1;6H\x1b"
        "9");  // at the right margin: shift left
    EXPECT_EQ(aide::rangee(t, 0), "01234 6789");
    t.avancer(
        "\x1b[1;4H\x1b"
        "6");
    EXPECT_EQ(t.etat.curseur().colonne, 2u);
}

TEST(Commandes, ReinitialisationDouceOublieLeCurseurSauve) {
    Terminal t(5, 10, 100);
    // The soft reset clears the pen and character set and forgets the saved position 3;4, so the
    // later restore goes home, but new line mode survives it.
    t.avancer(
        "\x1b[3;4H\x1b"
        "7\x1b[1;31m\x1b(0\x1b[20h\x1b[!p");
    EXPECT_EQ(t.etat.curseur().stylo.drapeaux, 0);
    EXPECT_EQ(t.etat.curseur().jeux[0], 0);
    EXPECT_TRUE(t.etat.modes.nouvelle_ligne);
    t.avancer(
        "\x1b"
        "8");
    EXPECT_EQ(t.etat.curseur().ligne, 0u);
    EXPECT_EQ(t.etat.curseur().colonne, 0u);
}

}  // namespace
