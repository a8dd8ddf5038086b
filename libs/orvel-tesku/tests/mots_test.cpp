/*
 * Checks the panel's text helpers: measuring and cutting by terminal columns, wrapping with styles
 * carried over, and wording sizes, counts, names, key lines and service messages. Expected texts
 * are mostly compared whole, so they fix the escape sequences, the no-break spaces and the padding
 * too. Where the wording depends on the language, an EnLangue imposes it until its block ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "en_langue.hpp"
#include "orvel_tesku/panneau/mots.hpp"
#include "orvel_tesku/revue.hpp"
#include "tesku_service/langue.hpp"

using namespace orvel_tesku::panneau;
using tesku_service::langue::Langue;

namespace {

using essai::EnLangue;

// Held as std::string so that the expected texts can be joined with +.
const std::string orange(style::orange);
const std::string reinit(style::reinit);

}  // namespace

TEST(Mots, LargeurVisibleNeComptePasLesStyles) {
    EXPECT_EQ(largeur_visible(orange + "▶" + reinit), 1u);
    // The emoji takes two columns: 1 + 2 + 1 = 4.
    EXPECT_EQ(largeur_visible("a\U0001F994b"), 4u);
    EXPECT_EQ(largeur_visible("\x1b]x\x07"), 0u);  // ESC swallows up to a letter
    EXPECT_EQ(largeur_visible("\t\x7f"), 0u);
}

TEST(Mots, CouperGardeLaLargeurEtLeStyleAvantLaCoupe) {
    std::string long_;
    // Every x carries its own style and reset, so a cut that counted bytes would land inside an
    // escape sequence.
    for (int i = 0; i < 30; ++i) long_.append(orange).append("x").append(reinit);
    const auto coupe = couper_visible(long_, 10);
    EXPECT_EQ(largeur_visible(coupe), 10u);
    // Nine x and the ellipsis make ten columns. The orange opened for the tenth x comes before the
    // cut and is kept, so the ellipsis takes that colour and a reset closes it.
    EXPECT_TRUE(coupe.ends_with("x" + reinit + orange + "…" + reinit));
    EXPECT_EQ(std::count(coupe.begin(), coupe.end(), 'x'), 9);
    EXPECT_EQ(couper_visible("court", 5), "court");
    EXPECT_EQ(couper("abcdef", 4), "abc…");
    // Two wide characters and the ellipsis fill 4 + 1 = 5 columns; a text that fits exactly, as
    // below, gets no ellipsis.
    EXPECT_EQ(couper("漢字漢字", 5), "漢字…");
    EXPECT_EQ(couper("abcd", 4), "abcd");
}

TEST(Mots, EnvelopperInsecableEtStylePorte) {
    Enveloppe e{.lignes = {}, .largeur = 9};
    envelopper(e, " « a : b ? »", "   ");
    // The spaces inside the guillemets and before ":" and "?" become no-break, so no line starts
    // with a lone mark. The first line has 6 columns; adding a space and the 5 of the next group
    // would pass 9.
    EXPECT_EQ(e.lignes, (std::vector<std::string>{" «\u00a0a\u00a0:", "   b\u00a0?\u00a0»"}));

    Enveloppe pale{.lignes = {}, .largeur = 13};
    envelopper_pale(pale, "  un deux trois quatre cinq");
    ASSERT_EQ(pale.lignes.size(), 3u);
    // The pale style is opened again after the indent of each line and closed once, at the very
    // end. Widths decide the breaks: "  un deux" is 9 and "trois" would make it 15, while "
    // quatre cinq" fills 13 exactly.
    EXPECT_EQ(pale.lignes[0], "  \x1b[2mun deux");
    EXPECT_EQ(pale.lignes[1], "  \x1b[2mtrois");
    EXPECT_EQ(pale.lignes[2], "  \x1b[2mquatre cinq\x1b[0m");

    // A reset before the last one: the opening style does not span the text, nothing carried.
    Enveloppe sans{.lignes = {}, .largeur = 6};
    envelopper(sans, "\x1b[1mab\x1b[0m cd ef\x1b[0m", ">");
    EXPECT_EQ(sans.lignes, (std::vector<std::string>{"\x1b[1mab\x1b[0m cd", ">ef\x1b[0m"}));

    // A word wider than the line is never split and leaves no empty line behind.
    Enveloppe large{.lignes = {}, .largeur = 5};
    envelopper(large, " a immensement b", "   ");
    EXPECT_EQ(large.lignes, (std::vector<std::string>{" a", "   immensement", "   b"}));
    // Two spaces in a row are kept.
    Enveloppe double_{.lignes = {}, .largeur = 40};
    envelopper(double_, "a  b", "");
    EXPECT_EQ(double_.lignes, (std::vector<std::string>{"a  b"}));
}

TEST(Mots, TaillesEcartsEtPluriels) {
    struct Cas {
        std::uint64_t n;
        const char* fr;
        const char* en;
    };
    // The unit is chosen before rounding: 1048575 is one byte short of a megabyte and stays in
    // kilobytes, shown as 1024. Kilobytes round to whole numbers (1536 gives 2), megabytes keep
    // one decimal, with a comma in French.
    const Cas tailles[] = {{0, "0 octet", "0 bytes"},
                           {1, "1 octet", "1 byte"},
                           {1023, "1023 octets", "1023 bytes"},
                           {1024, "1 Ko", "1 KB"},
                           {1536, "2 Ko", "2 KB"},
                           {1048575, "1024 Ko", "1024 KB"},
                           {3 * 1048576 / 2, "1,5 Mo", "1.5 MB"}};
    for (const auto& c : tailles) {
        {
            EnLangue fr(Langue::Francais);
            EXPECT_EQ(taille_lisible(c.n), c.fr);
        }
        EnLangue en(Langue::Anglais);
        EXPECT_EQ(taille_lisible(c.n), c.en);
    }
    {
        EnLangue fr(Langue::Francais);
        EXPECT_EQ(texte_ecart(1, 0), "+1 octet");
        // When both sides are in bytes the unit is written once, at the end; with different units,
        // as in the 2048 and 10 case, each side has its own. A side of zero is left out, and two
        // zeros give an empty text.
        EXPECT_EQ(texte_ecart(1, 1), "+1 −1 octet");
        EXPECT_EQ(texte_ecart(0, 5), "−5 octets");
        EXPECT_EQ(texte_ecart(2048, 10), "+2 Ko −10 octets");
        EXPECT_EQ(texte_ecart(0, 2048), "−2 Ko");
        EXPECT_EQ(texte_ecart(0, 0), "");
        // Zero takes the singular in French and the plural in English.
        EXPECT_EQ(accord(0, "fichier", "fichiers"), "0 fichier");
        EXPECT_EQ(nom_nature(0), "nouveau");
        EXPECT_EQ(nom_nature(7), "supprimé");
    }
    EnLangue en(Langue::Anglais);
    EXPECT_EQ(texte_ecart(1, 0), "+1 byte");
    EXPECT_EQ(accord(0, "file", "files"), "0 files");
    EXPECT_EQ(accord(1, "file", "files"), "1 file");
    EXPECT_EQ(nom_nature(1), "modified");
}

TEST(Mots, NomsCourtsEtEntrees) {
    EXPECT_EQ(nom_court("/Users/x/projet/"), "projet");
    EXPECT_EQ(nom_court("/"), "");
    EXPECT_EQ(nom_court(""), "");
    // The escape byte becomes U+FFFD, so a file name cannot start a terminal sequence; the rest
    // stays as plain text.
    EXPECT_EQ(nom_court("a/\x1b[2Jb"), "\xEF\xBF\xBD[2Jb");

    using orvel_tesku::revue::EntreeRevue;
    using tesku_objets::Choix;
    using tesku_objets::Couleur;
    EntreeRevue titre;
    titre.carte.titre = "Paquet\x1b";
    titre.carte.couleur = Couleur::Rouge;
    titre.carte.choix = {{Choix::Jeter, "j"}, {Choix::GarderLesDeux, "d"}};
    // An index into the choices above: 1 picks GarderLesDeux.
    titre.choisi = 1;
    EntreeRevue deux;
    deux.carte.chemins = {"src/a.c", "src/b.c"};
    deux.carte.couleur = Couleur::Rouge;
    deux.carte.choix = {{Choix::Jeter, "j"}};
    EntreeRevue trois;
    trois.carte.chemins = {"x/", "y", "z"};
    trois.carte.couleur = Couleur::Orange;
    trois.carte.choix = {{Choix::Garder, "g"}};
    EntreeRevue hors;
    hors.carte.couleur = Couleur::Rouge;
    hors.carte.titre = "hors";
    hors.carte.choix = {{Choix::Garder, "g"}};
    hors.choisi = 4;  // out of range: not kept

    EnLangue fr(Langue::Francais);
    EXPECT_EQ(nom_entree(titre), "Paquet\xEF\xBF\xBD");
    // Without a title, the first path's short name stands for the entry and the others are
    // counted: two paths leave 1, three leave 2.
    EXPECT_EQ(nom_entree(deux), "a.c et 1 autre");
    EXPECT_EQ(nom_entree(trois), "x et 2 autres");
    const EntreeRevue entrees[] = {titre, deux, trois, hors};
    // Red and kept are both needed. The first entry keeps both versions, which counts as kept; the
    // second can only be thrown away, the third is orange, and the last one's index 4 is past its
    // single choice.
    EXPECT_EQ(rouges_gardees(entrees), (std::vector<std::string>{"Paquet\xEF\xBF\xBD"}));
    {
        // The end of this block clears the imposed language and does not bring French back, so the
        // checks after it must not depend on the language.
        EnLangue en(Langue::Anglais);
        EXPECT_EQ(nom_entree(trois), "x and 2 more");
    }
    const std::string textes[] = {"a\x07", "b"};
    EXPECT_EQ(assainir_tous(textes), (std::vector<std::string>{"a\xEF\xBF\xBD", "b"}));
}

TEST(Mots, LignesDeTouches) {
    const std::string cap(style::touche);
    {
        EnLangue fr(Langue::Francais);
        // The key cap is padded by visible columns, not bytes: " Échap  ", " ⌘A     " and " Esc
        // " are all 8 wide, which lines up the labels.
        EXPECT_EQ(ligne_touche("Échap", "Fermer"), "  " + cap + " Échap  " + reinit + "  Fermer");
        EXPECT_EQ(ligne_touche("⌘A", "Accepter"), "  " + cap + " ⌘A     " + reinit + "  Accepter");
    }
    EnLangue en(Langue::Anglais);
    // The key is passed under its French name and translated here; the label is shown as given.
    EXPECT_EQ(ligne_touche("Échap", "Close"), "  " + cap + " Esc    " + reinit + "  Close");
}

TEST(Mots, GuillemetsEtCommandes) {
    // The spaces just inside the guillemets go with them, so no double space is left.
    EXPECT_EQ(sans_guillemets("appliquer « proj » et “x”"), "appliquer proj et x");
    EXPECT_EQ(sans_commande("Task t3 on this folder is waiting for your review. Nothing is lost. "
                            "Review it: ⌘J in the terminal, or the request revue_cartes on task "
                            "t3."),
              "Task t3 on this folder is waiting for your review. Nothing is lost. Review it: "
              "⌘J in the terminal.");
    // The cut runs from the comma to the end of that sentence: its stop and the text after it,
    // "Suite.", remain.
    EXPECT_EQ(sans_commande("Appliqué. Vous pouvez défaire : ⌘Z dans le terminal, ou la demande "
                            "retour_plan sur le travail t3. Suite."),
              "Appliqué. Vous pouvez défaire : ⌘Z dans le terminal. Suite.");
    EXPECT_EQ(sans_commande("  Nothing to do here.  "), "Nothing to do here.");
    EXPECT_EQ(sans_commande(""), "");
}
