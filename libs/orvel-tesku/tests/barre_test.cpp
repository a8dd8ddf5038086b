/*
 * Checks the text of the terminal bar: the idle line, the review line, the live line of a running
 * job, and the result or banner that can take their place. Tests fill a state, ask for the bar at
 * a given width, and compare the lines byte for byte, colour escapes and non-breaking spaces
 * included. A language is set before each text is built, since the wording depends on it. The
 * later tests look at narrow widths: what is dropped, what is cut and what must stay whole.
 */
#include <gtest/gtest.h>

#include <string>

#include "en_langue.hpp"
#include "orvel_tesku/panneau/barre.hpp"
#include "orvel_tesku/panneau/mots.hpp"
#include "tesku_service/langue.hpp"

using namespace orvel_tesku::panneau;
using orvel_tesku::revue::Choix;
using orvel_tesku::revue::ModeleRevue;
using orvel_tesku::revue::VueCarte;
using orvel_tesku::revue::VueRevue;
using tesku_service::langue::Langue;

namespace {

using essai::EnLangue;

const std::string herisson = "\U0001F994";
const std::string nbsp = "\u00a0";
// Bold, then a 24-bit foreground colour. Tests also search for this sequence to prove that a
// warning or a count kept its emphasis.
const std::string orange = "\x1b[1;38;2;242;169;59m";

// Working byte by byte is enough: in UTF-8 the space byte never occurs inside a longer sequence,
// so accented letters and ‹ › pass unchanged.
std::string insecable(const std::string& s) {
    std::string sortie;
    for (const char c : s) sortie += c == ' ' ? nbsp : std::string(1, c);
    return sortie;
}

// A complete review of `gardees` kept cards out of `total` that take a choice, plus one card
// with a single choice.
ModeleRevue revue(int gardees, int total) {
    VueRevue r;
    r.travail = "t1";
    r.complet = true;
    for (int i = 0; i < total; ++i) {
        VueCarte c;
        c.id = "c" + std::to_string(i);
        c.en_attente = true;
        c.choix = {{Choix::Jeter, "j"}, {Choix::Garder, "g"}};
        // The first `gardees` cards are kept and the rest thrown away: revue(2, 5) gives 2 kept
        // and 3 dropped, and a sixth card that the bar does not count.
        c.decision = i < gardees ? Choix::Garder : Choix::Jeter;
        r.cartes.push_back(c);
    }
    // Added last, so it is the first entry only when `total` is 0; a test below relies on that.
    VueCarte seule;
    seule.en_attente = true;
    seule.choix = {{Choix::Vu, "v"}};
    r.cartes.push_back(seule);
    return ModeleRevue(std::move(r));
}

}  // namespace

TEST(Barre, LigneDeReposAjusteeALaLargeur) {
    EnLangue en(Langue::Anglais);
    const auto h1 = "\x1b[2m" + insecable("AI assistants work on a copy of your files") + "\x1b[0m";
    const auto h2 = "\x1b[2m" + insecable("gruv ‹command›: any command on a copy") + "\x1b[0m";
    const auto k = "\x1b[1m⌘J\x1b[0m" + nbsp + "status";
    EXPECT_EQ(
        barre_repos(herisson, 500, Integration::Presente),
        (std::vector<std::string>{" " + herisson + " Gruvelin · " + h1 + " · " + h2 + " · " + k}));
    // With the marker taking two columns, this line needs 69 and just fits in 70. The second hint
    // would need 40 more, so it is the part that goes.
    EXPECT_EQ(barre_repos(herisson, 70, Integration::Presente),
              (std::vector<std::string>{" " + herisson + " Gruvelin · " + h1 + " · " + k}));
    // Twenty columns is the floor: widths of 0 and 19 may still give a line of 20. The hint is
    // then gone altogether, dim escape included, and the ellipsis is followed by a reset so that
    // no style runs on.
    for (const std::uint64_t largeur : {0u, 19u, 20u}) {
        const auto ligne = barre_repos(herisson, largeur, Integration::Presente);
        ASSERT_EQ(ligne.size(), 1u);
        EXPECT_LE(largeur_visible(ligne[0]), 20u);
        EXPECT_TRUE(ligne[0].ends_with("…\x1b[0m"));
        EXPECT_EQ(ligne[0].find("\x1b[2m"), std::string::npos);
    }
    // Without the integration the line never says that assistants work on a copy: it says
    // they are not protected, even when cut, and names the launcher rather than `gruv`.
    const auto avertissement = orange +
                               insecable(
                                   "assistants typed in this shell are not "
                                   "protected (zsh only)") +
                               "\x1b[0m";
    // The warning brings the line to 86 columns. The launcher hint would take it past 100, so it
    // is looked for at 500 instead.
    EXPECT_EQ(
        barre_repos(herisson, 100, Integration::Absente),
        (std::vector<std::string>{" " + herisson + " Gruvelin · " + avertissement + " · " + k}));
    EXPECT_NE(barre_repos(herisson, 500, Integration::Absente)[0].find(
                  insecable("orvel-tesku gruv ‹command›: a command on a copy")),
              std::string::npos);
    // Even at 20 columns the warning's colour must survive the cut, and the promise about a copy
    // must appear at no width.
    for (const std::uint64_t largeur : {20u, 40u, 70u, 100u, 500u}) {
        const auto ligne = barre_repos(herisson, largeur, Integration::Absente);
        ASSERT_EQ(ligne.size(), 1u);
        EXPECT_LE(largeur_visible(ligne[0]), largeur);
        EXPECT_EQ(ligne[0].find("copy of your files"), std::string::npos);
        EXPECT_NE(ligne[0].find(orange), std::string::npos) << largeur;
    }
    {
        EnLangue fr(Langue::Francais);
        EXPECT_NE(barre_repos(herisson, 100, Integration::Absente)[0].find(
                      insecable("les assistants tapés dans ce shell ne sont pas protégés")),
                  std::string::npos);
    }
    // A marker from the marker file cannot carry a command to the terminal.
    EXPECT_EQ(barre_repos("\x1b[2J", 500, Integration::Presente)[0].find("\x1b[2J"),
              std::string::npos);
}

// Each step adds a field without clearing the earlier ones, so every expectation also shows which
// one wins. From weakest to strongest: the waiting review, the banner set before it, the running
// job, the request for confirmation.
TEST(Barre, CasDansLOrdre) {
    EnLangue en(Langue::Anglais);
    const auto modele = revue(2, 5);
    EtatBarre etat;
    EXPECT_FALSE(barre(etat, 80).has_value());

    etat.dernier_accepte =
        DernierAccepte{.resultat = "✓ accepted", .expire = 600000, .travail = "t1"};
    etat.maintenant = 599999;
    EXPECT_EQ(*barre(etat, 80),
              (std::vector<std::string>{" " + herisson + " ✓ accepted · \x1b[1m⌘Z\x1b[0m" + nbsp +
                                        "unwind"}));
    // The expiry is exclusive: the result shows at 599999 and is gone at 600000, the very value of
    // `expire`.
    etat.maintenant = 600000;
    EXPECT_FALSE(barre(etat, 80).has_value());

    etat.revue = &modele;
    etat.noms_revue = {.assistant = "Claude", .dossier = "/home/x/proj/"};
    // The folder is shown by its last component, even when the path ends in a slash.
    const auto r = orange + "●\x1b[0m Claude changed 5 files in a copy of proj · \x1b[1m⌘A\x1b[0m" +
                   nbsp + "accept 2, unwind 3 · \x1b[1m⌘Z\x1b[0m" + nbsp +
                   "unwind · \x1b[1m⌘J\x1b[0m" + nbsp + "status";
    EXPECT_EQ(barre_revue(modele, etat.noms_revue), r);
    EXPECT_EQ((*barre(etat, 500))[0], " " + herisson + " " + r);

    // The bell character must come out as U+FFFD, the three bytes EF BF BD, rather than reach the
    // terminal. The banner goes in front of the review and does not hide it.
    etat.bandeau = "Saved\x07";
    EXPECT_EQ((*barre(etat, 500))[0], " " + herisson + " Saved\xEF\xBF\xBD · " + r);

    // Empty names fall back to general words, "the assistant" and "your folder". Unlike the
    // review, a running job does hide the banner.
    etat.travail_suivi = NomsTravail{};
    const auto travail = (*barre(etat, 500))[0];
    EXPECT_TRUE(travail.starts_with(" " + herisson +
                                    " Gruvelin · the assistant is working on a \x1b[1mCOPY\x1b[0m "
                                    "of your folder · your files are untouched · "));
    EXPECT_EQ(travail.find("Saved"), std::string::npos);

    // The curly quotes around the folder name are expected to be gone from the bar.
    etat.raison_presence = "apply your choices in “proj”";
    EXPECT_EQ((*barre(etat, 500))[0],
              " " + herisson +
                  " Gruvelin · \x1b[1mconfirm in the dialog\x1b[0m to apply your choices in proj");
    // Wrapped to two lines at most, continuation lines indented.
    const auto etroit = *barre(etat, 20);
    EXPECT_EQ(etroit.size(), 2u);
    EXPECT_TRUE(etroit[1].starts_with("   "));
}

TEST(Barre, TravailSuiviEtMesure) {
    EtatBarre etat;
    etat.travail_suivi = NomsTravail{.assistant = "Codex", .dossier = "/p/app"};
    // Draws the bar again at each call, so it sees the changes made to `etat` in between. The
    // width of 1000 keeps wrapping and cutting out of this test.
    const auto texte = [&] {
        const auto lignes = *barre(etat, 1000);
        return lignes[0];
    };
    {
        EnLangue en(Langue::Anglais);
        // A measure that is present but empty says that nothing changed.
        etat.mesure = orvel_tesku::suivi::Mesure{};
        EXPECT_TRUE(texte().ends_with(" · \x1b[2mnothing changed yet\x1b[0m · \x1b[1m⌘J\x1b[0m" +
                                      nbsp + "status"));
        etat.mesure->fichiers = {"src/a.c"};
        EXPECT_NE(
            texte().find(orange + "1" + nbsp + "file" + nbsp + "changed\x1b[0m in the copy: a.c ·"),
            std::string::npos);
        // Two names at most are shown, each without its folder, and the rest are counted: three
        // files give "and 1 more", four give "and 2 more".
        etat.mesure->fichiers = {"a", "b/c", "d"};
        EXPECT_NE(texte().find("in the copy: a, c and 1 more ·"), std::string::npos);
        etat.mesure->fichiers.push_back("e");
        // 2048 bytes read as +2 KB, and the removed side, still zero, is left out. The flag for a
        // partial survey adds "(at least)".
        etat.mesure->ajoutes = 2048;
        etat.mesure->au_moins = true;
        EXPECT_NE(texte().find("in the copy: a, c and 2 more · +2 KB (at least) ·"),
                  std::string::npos);
    }
    // The state is kept from the English part, so the same four files must give the French
    // plurals.
    EnLangue fr(Langue::Francais);
    EXPECT_TRUE(texte().starts_with(
        " " + herisson + " Gruvelin · Codex travaille sur une \x1b[1mCOPIE\x1b[0m de app"));
    EXPECT_NE(texte().find(orange + "4" + nbsp + "fichiers" + nbsp +
                           "changés\x1b[0m dans la copie\u00a0: a, c et 2 autres"),
              std::string::npos);
}

TEST(Barre, RevueToutGardeOuSansChoix) {
    EnLangue fr(Langue::Francais);
    const auto tout = revue(3, 3);
    // With nothing to unwind, the accept key drops its counts.
    EXPECT_NE(barre_revue(tout, {}).find("l'assistant a changé 3 fichiers dans une copie de votre "
                                         "dossier · \x1b[1m⌘A\x1b[0m\u00a0accepter ·"),
              std::string::npos);
    // No card here takes a choice, so entry 0 is the single-choice one. Its size change still
    // shows although the file count is 0, in bytes because it is so small.
    auto aucun = revue(0, 0);
    aucun.entrees[0].ecart = orvel_tesku::difference::Ecart{.ajoutes = 3, .retires = 1};
    EXPECT_NE(barre_revue(aucun, {}).find("0 fichier dans une copie de votre dossier · +3 −1 "
                                          "octets · \x1b[1m⌘A\x1b[0m\u00a0accepter ·"),
              std::string::npos);
}

// A waiting review keeps one line at the default 100 columns: the size change goes first, then
// the description is cut, and the keys always stay whole.
TEST(Barre, UneRevueTientSurUneLigne) {
    EnLangue en(Langue::Anglais);
    auto modele = revue(2, 5);
    modele.entrees[0].ecart = orvel_tesku::difference::Ecart{.ajoutes = 3000, .retires = 1000};
    EtatBarre etat;
    etat.revue = &modele;
    const auto touches = " · \x1b[1m⌘A\x1b[0m" + nbsp + "accept 2, unwind 3 · \x1b[1m⌘Z\x1b[0m" +
                         nbsp + "unwind · \x1b[1m⌘J\x1b[0m" + nbsp + "status";
    struct Cas {
        const char* dossier;
        std::uint64_t largeur;
        bool ecart;  // the size change still shown
        bool coupe;  // the description cut
    };
    // At 200 all fits. The description and the keys take 97 columns for proj, so at 100 only the
    // size change goes. The longer folder name, or a width of 70, also forces a cut in the
    // description. The keys alone take 48, which is why a width of 40 has to wrap.
    for (const auto& [dossier, largeur, ecart, coupe] :
         {Cas{"/p/proj", 200, true, false}, Cas{"/p/proj", 100, false, false},
          Cas{"/p/un-dossier-au-nom-bien-trop-long", 100, false, true},
          Cas{"/p/proj", 70, false, true}}) {
        SCOPED_TRACE(std::string(dossier) + " " + std::to_string(largeur));
        etat.noms_revue = {.assistant = "Claude Code", .dossier = dossier};
        const auto lignes = *barre(etat, largeur);
        ASSERT_EQ(lignes.size(), 1u);
        EXPECT_LE(largeur_visible(lignes[0]), largeur);
        EXPECT_TRUE(lignes[0].ends_with(touches)) << lignes[0];
        EXPECT_EQ(lignes[0].find("KB") != std::string::npos, ecart);
        EXPECT_EQ(lignes[0].find("…") != std::string::npos, coupe);
    }
    // Too narrow for the keys: wrapped as before.
    EXPECT_EQ(barre(etat, 40)->size(), 2u);
}

TEST(Barre, DernierTravailPerdSesPartiesJusquADeuxLignes) {
    EnLangue en(Langue::Anglais);
    EtatBarre etat;
    // The current time is left at its default, so an expiry of 1 is enough for the result to show.
    etat.dernier_accepte =
        DernierAccepte{.resultat = "✓ accepted · first part · second part · third part",
                       .expire = 1,
                       .travail = "t1"};
    const auto large = *barre(etat, 200);
    EXPECT_EQ(large.size(), 1u);
    EXPECT_NE(large[0].find("third part · "), std::string::npos);

    // Parts are given up from the end and replaced by a count, so "third" must be gone and "more"
    // present.
    const auto etroit = *barre(etat, 30);
    ASSERT_LE(etroit.size(), 2u);
    // If there is only one line, it is joined to itself, which does not disturb the searches.
    const auto tout = etroit[0] + " " + etroit.back();
    EXPECT_NE(tout.find("more"), std::string::npos);
    EXPECT_EQ(tout.find("third"), std::string::npos);

    // A single remaining part is shown even when it needs more lines; only two are kept.
    etat.dernier_accepte->resultat = "✓ one two three four five six seven eight nine ten";
    EXPECT_EQ(barre(etat, 20)->size(), 2u);
}

// However long the names, no line of the bar runs past its width (the overlay does not wrap:
// the last column would show the line's last character), and a text cut short says so.
TEST(Barre, AucuneLigneNeDepasseLaLargeur) {
    EnLangue en(Langue::Anglais);
    // Ninety letters without a space exceed each width tried, so wrapping between words cannot be
    // enough: the name itself has to be cut.
    const std::string long_nom(90, 'n');
    EtatBarre etat;
    etat.dernier_accepte =
        DernierAccepte{.resultat = "✓ " + long_nom + " updated", .expire = 1, .travail = "t1"};
    for (const std::uint64_t l : {20u, 41u, 80u}) {
        const auto lignes = *barre(etat, l);
        for (const auto& ligne : lignes) EXPECT_LE(largeur_visible(ligne), l) << ligne;
        EXPECT_NE(lignes.back().find("…"), std::string::npos) << lignes.back();
    }
    // The result is cleared so that the banner is tested alone. Its two long names cannot fit,
    // hence exactly two lines with the ellipsis on the last.
    etat.dernier_accepte.reset();
    etat.bandeau = "⚠ " + long_nom + " could not come back, and neither could " + long_nom;
    for (const std::uint64_t l : {20u, 41u, 80u}) {
        const auto lignes = *barre(etat, l);
        ASSERT_EQ(lignes.size(), 2u);
        for (const auto& ligne : lignes) EXPECT_LE(largeur_visible(ligne), l) << ligne;
        EXPECT_NE(lignes.back().find("…"), std::string::npos) << lignes.back();
    }
}

// A long file name is cut before the live line loses its counts, its size or its key.
TEST(Barre, UnLongNomNeChassePasLesComptes) {
    EnLangue en(Langue::Anglais);
    EtatBarre etat;
    etat.travail_suivi = NomsTravail{.assistant = "claude", .dossier = "/home/ana/proj"};
    etat.mesure =
        orvel_tesku::suivi::Mesure{.fichiers = {".husky/pre-commit-" + std::string(60, 'x'),
                                                "src/a.js", "src/b.js", "src/c.js"},
                                   .ajoutes = 3 * 1024,
                                   .retires = 0,
                                   .au_moins = false};
    // Joined by non-breaking spaces, as in the bar, so the count must be found in one piece.
    const auto compte = "4" + nbsp + "files" + nbsp + "changed";
    for (const std::uint64_t l : {80u, 100u, 120u}) {
        const auto lignes = *barre(etat, l);
        ASSERT_LE(lignes.size(), 2u);
        std::string tout;
        for (const auto& ligne : lignes) {
            EXPECT_LE(largeur_visible(ligne), l) << ligne;
            // A line ending in a comma would mean the list of names was broken between two lines.
            EXPECT_FALSE(ligne.ends_with(",")) << ligne;
            // The indent is removed and the lines are joined by one space, so words such as "in
            // the copy" are found even when the wrap falls between them.
            tout += " " + ligne.substr(ligne.find_first_not_of(' '));
        }
        EXPECT_NE(tout.find(compte), std::string::npos) << tout;
        EXPECT_NE(tout.find("in the copy"), std::string::npos) << l << tout;
        EXPECT_NE(tout.find("+3 KB"), std::string::npos) << tout;
        EXPECT_NE(tout.find("⌘J"), std::string::npos) << tout;
    }
}
