/*
 * Sends OSC sequences to a terminal and checks the events they raise, the replies they ask for and
 * the palette they change. Events gather in `etat.evenements` and replies in `etat.reponses`,
 * which a test clears between two checks. Colour texts and the default palette are also checked
 * directly, without a terminal.
 */
#include "orvel_vt/osc.hpp"

#include <gtest/gtest.h>

#include "orvel_vt/etat.hpp"

namespace {

using namespace orvel_vt;
using etat::EvenementTerminal;
using etat::Terminal;

std::vector<EvenementTerminal> evenements(const std::string& entree) {
    Terminal t(4, 10, 10);
    t.avancer(entree);
    return t.etat.evenements;
}

// Empty unless the input raised exactly one event and it holds a T, so an extra event of any kind
// counts as a failure.
template <class T>
std::optional<T> seul(const std::string& entree) {
    auto v = evenements(entree);
    if (v.size() != 1 || !std::holds_alternative<T>(v[0])) return std::nullopt;
    return std::get<T>(v[0]);
}

TEST(Osc, TitreEtDossierEtNotifications) {
    // The literal is cut after \x9c because the b would be read as another hexadecimal digit. The
    // control character U+009C is removed from the title.
    EXPECT_EQ(seul<etat::evenement::Titre>("\x1b]2;a\xc2\x9c"
                                           "b\a")
                  ->texte,
              "ab");
    EXPECT_EQ(seul<etat::evenement::Titre>("\x1b]2;x;y\a")->texte, "x;y");
    EXPECT_TRUE(evenements("\x1b]1;x\a\x1b]02;x\a").empty());
    EXPECT_EQ(seul<etat::evenement::DossierCourant>("\x1b]7;file://host/tmp/a%20b\a")->chemin,
              "/tmp/a b");
    EXPECT_EQ(seul<etat::evenement::DossierCourant>("\x1b]7;file://host\a")->chemin, "/");
    // Only a file URL has its escapes decoded; a bare path is kept as it is.
    EXPECT_EQ(seul<etat::evenement::DossierCourant>("\x1b]7;/tmp/x%20y\a")->chemin, "/tmp/x%20y");
    EXPECT_TRUE(evenements("\x1b]9;1;x\a").empty());
    // Unlike the 1 above, 0 and 13 are not held back as commands, so the number stays in the text.
    EXPECT_EQ(seul<etat::evenement::Notification>("\x1b]9;0;x\a")->corps, "0;x");
    EXPECT_EQ(seul<etat::evenement::Notification>("\x1b]9;13;x\a")->corps, "13;x");
    const auto n = seul<etat::evenement::Notification>("\x1b]777;notify;T;B;C\a");
    EXPECT_EQ(n->titre, "T");
    EXPECT_EQ(n->corps, "B;C");
    EXPECT_TRUE(evenements("\x1b]777;Notify;T\a").empty());
    EXPECT_EQ(seul<etat::evenement::MarqueInvite>("\x1b]133;d;0\a")->lettre, 'd');
    EXPECT_TRUE(evenements("\x1b]133;1\a").empty());
    EXPECT_EQ(seul<etat::evenement::PressePapiers>("\x1b]52;c;aGk=\a")->texte, "hi");
    EXPECT_EQ(seul<etat::evenement::PressePapiers>("\x1b]52;c;aG k=\a")->texte, "hi");
    EXPECT_EQ(seul<etat::evenement::PressePapiers>("\x1b]52;c;\a")->texte, "");
    // Nothing is raised for padding in the middle, a character outside base64, a missing selection
    // field or a request to read the clipboard.
    EXPECT_TRUE(evenements("\x1b]52;c;aG=k\a\x1b]52;c;a*\a\x1b]52;aGk=\a\x1b]52;c;?\a").empty());
    EXPECT_EQ(evenements("\a\a").size(), 1u);
}

TEST(Osc, ListeDEvenementsPleine) {
    Terminal t(4, 10, 10);
    for (int i = 0; i < 4096; ++i) t.avancer("\x1b]133;A\a");
    t.avancer("\x1b]2;nouveau\a");
    EXPECT_EQ(t.etat.titre, "nouveau");
    // A full list stops growing at 4096, but the sequence still takes effect on the state.
    EXPECT_EQ(t.etat.evenements.size(), 4096u);
}

TEST(Osc, Couleurs) {
    Terminal t(4, 10, 10);
    t.avancer("\x1b]4;1;?\a\x1b]4;1;?\x1b\\");
    // A reply ends as its question did, with BEL or with ESC \, and each byte is doubled to make
    // 16 bits.
    EXPECT_EQ(t.etat.reponses, "\x1b]4;1;rgb:cccc/6666/6666\a\x1b]4;1;rgb:cccc/6666/6666\x1b\\");
    t.etat.reponses.clear();
    t.avancer("\x1b]4;1;#ff0000;2;rgb:0/f/0\a");
    EXPECT_EQ(t.etat.palette[1], (couleur::Rgb{255, 0, 0}));
    EXPECT_EQ(t.etat.palette[2], (couleur::Rgb{0, 255, 0}));
    t.avancer("\x1b]4;+000003;#0a0b0c;000256;red\a");  // leading zeros: 3 yes, 256 no
    EXPECT_EQ(t.etat.palette[3], (couleur::Rgb{10, 11, 12}));
    EXPECT_EQ(t.etat.palette[256], (couleur::Rgb{0xc5, 0xc8, 0xc6}));
    // Entry 256 is the default foreground; OSC 104 resets the indexed colours and leaves it alone.
    t.avancer("\x1b]10;#010203\a\x1b]104\a");
    EXPECT_EQ(t.etat.palette[1], (couleur::Rgb{0xcc, 0x66, 0x66}));
    EXPECT_EQ(t.etat.palette[256], (couleur::Rgb{1, 2, 3}));
    // The second question mark applies to the next number, so 11, the background, is answered too.
    t.avancer("\x1b]110\a\x1b]10;?;?\a");
    EXPECT_EQ(t.etat.reponses, "\x1b]10;rgb:c5c5/c8c8/c6c6\a\x1b]11;rgb:1d1d/1f1f/2121\a");
    EXPECT_EQ(osc::lire_couleur(" red "), (couleur::Rgb{255, 0, 0}));
    EXPECT_EQ(osc::lire_couleur("RED"), (couleur::Rgb{255, 0, 0}));
    EXPECT_FALSE(osc::lire_couleur("rgb:1/2"));
    EXPECT_EQ(osc::lire_couleur("rgb:f/80/8000"), (couleur::Rgb{255, 128, 128}));
    // The # form puts the digits in the high bits, so f gives f0, or 240; the rgb: form scales f
    // to 255.
    EXPECT_EQ(osc::lire_couleur("#fff"), (couleur::Rgb{240, 240, 240}));
    EXPECT_EQ(osc::lire_couleur("#fff000fff"), (couleur::Rgb{255, 0, 255}));
    EXPECT_FALSE(osc::lire_couleur("#ffff"));
}

TEST(Osc, PaletteParDefaut) {
    const couleur::Palette p;
    EXPECT_EQ(p[16], (couleur::Rgb{0, 0, 0}));
    EXPECT_EQ(p[21], (couleur::Rgb{0, 0, 255}));
    // The colour cube is 16 + 36r + 6g + b with levels 0 to 5, so 196 is r = 5. Greys follow from
    // 232 as 8 + 10i, up to 238.
    EXPECT_EQ(p[196], (couleur::Rgb{255, 0, 0}));
    EXPECT_EQ(p[231], (couleur::Rgb{255, 255, 255}));
    EXPECT_EQ(p[232], (couleur::Rgb{8, 8, 8}));
    EXPECT_EQ(p[255], (couleur::Rgb{0xee, 0xee, 0xee}));
}

}  // namespace
