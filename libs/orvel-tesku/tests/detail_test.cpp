/*
 * Checks the lines that lignes_detail produces to show a changed file on a terminal, down to their
 * escape sequences. The helpers turn two plain strings into the VueDetail a service would send,
 * with each side cut to an excerpt beside its full size, and the tests compare the resulting
 * lines. The cases follow the choices the view has to make: created, deleted or modified, text or
 * not, complete or cut, identical or merely equal in the part received. An EnLangue object comes
 * before the calls in each test, since the wording depends on the language.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "en_langue.hpp"
#include "orvel_tesku/panneau/detail.hpp"
#include "tesku_service/langue.hpp"

using namespace orvel_tesku::panneau;
using tesku_service::api::VueDetail;
using tesku_service::api::VueFichierDetail;
using tesku_service::langue::Langue;

namespace {

using essai::EnLangue;

// Bold, then a 24-bit foreground colour as red;green;blue. In the numbered lines the colour is
// closed right after the bar, so the file's own text keeps the terminal's colour.
const std::string vert = "\x1b[1;38;2;126;231;135m";
const std::string rouge = "\x1b[1;38;2;255;123;114m";
const std::string identique = "  The text is identical (only attributes changed).";
const std::string coupe_ko = "\x1b[2m  (only the first 64 KB are shown)\x1b[0m";
const std::string coupe_lignes = "\x1b[2m  (only the first 1,500 lines are shown)\x1b[0m";

std::vector<std::uint8_t> octets(std::string_view s) {
    return {s.begin(), s.end()};
}

// A side as the service sends it: at most 64 KiB of the file, and its full size.
void cote(std::optional<std::vector<std::uint8_t>>& contenu, std::optional<std::uint64_t>& taille,
          std::optional<std::string> texte) {
    // A missing side leaves both the content and the size empty, which is how a file that does not
    // exist is described.
    if (!texte) return;
    // The size is taken before the cut. A text of 100000 bytes gives a size of 100000 and a
    // content of 65536, and this gap shows that the excerpt is partial.
    taille = texte->size();
    contenu = octets(std::string_view(*texte).substr(0, 65536));
}

// No reel stands for a created file, no double_ for a deleted one, and neither for a file that is
// nowhere to be found.
std::vector<std::string> detail(std::string chemin, std::optional<std::string> reel,
                                std::optional<std::string> double_) {
    VueFichierDetail f;
    f.chemin = std::move(chemin);
    cote(f.reel, f.taille_reel, std::move(reel));
    cote(f.double_, f.taille_double, std::move(double_));
    VueDetail d;
    d.fichiers.push_back(std::move(f));
    return lignes_detail(d, "Claude");
}

bool contient(const std::vector<std::string>& lignes, const std::string& ligne) {
    return std::find(lignes.begin(), lignes.end(), ligne) != lignes.end();
}

// Lines count from 1 and each ends with a newline; the default ou of -1 changes none. For example,
// (3, "x", 2) gives "ligne 1", "x", "ligne 3".
std::string lignes_numerotees(int n, const std::string& changee = {}, int ou = -1) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += (i == ou ? changee : "ligne " + std::to_string(i)) + "\n";
    return s;
}

}  // namespace

TEST(Detail, FichiersCreesEtSupprimes) {
    {
        EnLangue en(Langue::Anglais);
        // "un\ndeux" is 2 + 1 + 4 = 7 bytes. The last line is shown although no newline ends it.
        EXPECT_EQ(
            detail("src/a.c", std::nullopt, "un\ndeux"),
            (std::vector<std::string>{
                "\x1b[1msrc/a.c\x1b[0m — created by the assistant · before: none · after: 7 bytes",
                "\x1b[2mContent written by Claude:\x1b[0m", "", vert + "+    1 │\x1b[0m un",
                vert + "+    2 │\x1b[0m deux", ""}));
    }
    EnLangue fr(Langue::Francais);
    // The carriage return counts in the size (3 + 2 + 2 = 7 bytes) but is not shown, because it
    // belongs to the line ending.
    EXPECT_EQ(detail("b", "1\r\n2\n3\n", std::nullopt),
              (std::vector<std::string>{
                  "\x1b[1mb\x1b[0m — supprimé par l'assistant · avant : 7 octets · après : absent",
                  "\x1b[2mClaude a supprimé ce fichier. Votre version :\x1b[0m", "",
                  rouge + "−    1 │\x1b[0m 1", rouge + "−    2 │\x1b[0m 2",
                  rouge + "−    3 │\x1b[0m 3", ""}));
}

TEST(Detail, DifferenceAvecContexteEtSauts) {
    EnLangue en(Langue::Anglais);
    const auto lignes =
        detail("f.txt", lignes_numerotees(20), lignes_numerotees(20, "changée\t\x1b", 12));
    // Three equal lines are kept on each side of the change, 9 to 11 and 13 to 15, so 8 lines are
    // folded before them and 5 after. The tab becomes four spaces and the escape a replacement
    // character, which keeps file content from driving the terminal.
    const std::vector<std::string> attendu = {
        "\x1b[1mf.txt\x1b[0m — modified · before: 171 bytes · after: 173 bytes",
        "\x1b[2m\x1b[38;2;255;123;114m−\x1b[0m\x1b[2m your current version   \x1b[0m" + vert +
            "+\x1b[0m\x1b[2m Claude's version\x1b[0m",
        "",
        "\x1b[2m       ⋯ 8 identical lines\x1b[0m",
        "\x1b[2m     9 │\x1b[0m ligne 9",
        "\x1b[2m    10 │\x1b[0m ligne 10",
        "\x1b[2m    11 │\x1b[0m ligne 11",
        rouge + "−   12 │\x1b[0m ligne 12",
        vert + "+   12 │\x1b[0m changée    \xEF\xBF\xBD",
        "\x1b[2m    13 │\x1b[0m ligne 13",
        "\x1b[2m    14 │\x1b[0m ligne 14",
        "\x1b[2m    15 │\x1b[0m ligne 15",
        "\x1b[2m       ⋯ 5 identical lines\x1b[0m",
        ""};
    EXPECT_EQ(lignes, attendu);
    EXPECT_TRUE(contient(detail("g", lignes_numerotees(5), lignes_numerotees(5, "x", 1)),
                         "\x1b[2m       ⋯ 1 identical line\x1b[0m"));
    EnLangue fr(Langue::Francais);
    EXPECT_TRUE(contient(detail("g", lignes_numerotees(5), lignes_numerotees(5, "x", 1)),
                         "\x1b[2m       ⋯ 1 ligne identique\x1b[0m"));
}

TEST(Detail, IdentiqueSeulementPourDesOctetsEgauxEtComplets) {
    EnLangue en(Langue::Anglais);
    const auto pareil = detail("p", "a\nb\n", "a\nb\n");
    EXPECT_EQ(pareil.size(), 5u);
    // The sentence takes the place of the file's text: five lines in all, none of them numbered.
    EXPECT_EQ(pareil[3], identique);

    // The change lies past the 1,500 lines compared.
    const auto loin = detail("l", lignes_numerotees(1600), lignes_numerotees(1600, "cachée", 1550));
    EXPECT_FALSE(contient(loin, identique));
    EXPECT_TRUE(contient(loin, coupe_lignes));
    EXPECT_TRUE(contient(loin, "\x1b[2m       ⋯ 1500 identical lines\x1b[0m"));

    // The change lies past the 64 KiB sent.
    std::string grand(100000, 'x');
    // Lines of 80 characters put about 810 of them in the excerpt, so the limit on bytes acts
    // before the one on lines. Both files have the same size and the same first 64 KiB: neither
    // comparison may be taken as proof that they are identical.
    for (std::size_t i = 80; i < grand.size(); i += 81) grand[i] = '\n';
    auto modifie = grand;
    modifie[90000] = 'y';
    const auto apres_extrait = detail("g", grand, modifie);
    EXPECT_FALSE(contient(apres_extrait, identique));
    EXPECT_TRUE(contient(apres_extrait, coupe_ko));

    // Only the line endings changed: the changed lines are shown.
    const auto fins = detail("crlf", "a\nb\n", "a\r\nb\n");
    EXPECT_FALSE(contient(fins, identique));
    EXPECT_TRUE(contient(fins, rouge + "−    1 │\x1b[0m a"));
    EXPECT_TRUE(contient(fins, vert + "+    1 │\x1b[0m a\xEF\xBF\xBD"));
}

TEST(Detail, ExtraitsCoupesEtFichiersIllisibles) {
    EnLangue en(Langue::Anglais);
    // The 64 KiB excerpt ends inside a three-byte character: still text.
    std::string texte(65535, 'a');
    texte[100] = '\n';
    // The euro sign starts at offset 65535, so the cut keeps the first of its three bytes. Such a
    // torn end is accepted because the excerpt is partial; the complete file "a\xC3" below ends in
    // the same way and is refused as text.
    texte += "€ fin\n";
    auto autre = texte;
    autre[0] = 'b';
    const auto coupe = detail("u.txt", texte, autre);
    EXPECT_TRUE(contient(coupe, coupe_ko));
    // One added line, the first, since the cut second line is equal on both sides. The legend also
    // holds a green plus but does not start with it, so it is not counted.
    EXPECT_EQ(std::count_if(coupe.begin(), coupe.end(),
                            [](const std::string& l) { return l.starts_with(vert + "+"); }),
              1);
    // A large file without a preview is not said to be shown in part: nothing of it is.
    std::string binaire(6 * 1024 * 1024, '\0');
    const auto gros = detail("video.bin", std::nullopt, binaire);
    EXPECT_TRUE(contient(gros, "  Non-text file (.bin): no line-by-line preview."));
    EXPECT_FALSE(contient(gros, coupe_ko));
    // A stray ill-formed byte in a complete file is not text.
    EXPECT_TRUE(contient(detail("v.txt", "a\xC3", "a"),
                         "  Non-text file (.txt): no line-by-line preview."));

    // An escape in the assistant's name never reaches the screen.
    VueFichierDetail cree;
    cree.chemin = "n";
    cree.double_ = octets("x");
    cree.taille_double = 1;
    VueDetail avec_nom;
    avec_nom.fichiers = {cree};
    EXPECT_EQ(lignes_detail(avec_nom, "C\x1b]0;x\x07")[1],
              "\x1b[2mContent written by C\xEF\xBF\xBD]0;x\xEF\xBF\xBD:\x1b[0m");

    // A real file that exists but could not be read is not shown as created.
    VueFichierDetail illisible;
    illisible.chemin = "secret";
    // A size without content says that the file exists, unlike a missing file, which has neither.
    // cote cannot build this state, so the fields are set by hand.
    illisible.taille_reel = 10;
    illisible.double_ = octets("x\n");
    illisible.taille_double = 2;
    VueDetail d;
    d.fichiers = {illisible};
    const auto lignes = lignes_detail(d, "Claude");
    EXPECT_EQ(lignes[0], "\x1b[1msecret\x1b[0m — modified · before: 10 bytes · after: 2 bytes");
    EXPECT_EQ(lignes[1], "  Non-text file: no line-by-line preview.");
}

TEST(Detail, FichiersNonTextuels) {
    // Just the last suffix is named, a leading dot does not start one, and a control character in
    // it is replaced before it is shown.
    const std::pair<const char*, const char*> cas[] = {
        {"x/archive.tar.gz", "  Non-text file (.gz): no line-by-line preview."},
        {"Makefile", "  Non-text file: no line-by-line preview."},
        {".env", "  Non-text file: no line-by-line preview."},
        {"a.\x1b", "  Non-text file (.\xEF\xBF\xBD): no line-by-line preview."},
    };
    EnLangue en(Langue::Anglais);
    for (const auto& [chemin, attendu] : cas)
        EXPECT_EQ(detail(chemin, std::string("a\0b", 3), "ab")[1], attendu) << chemin;
    EnLangue fr(Langue::Francais);
    EXPECT_EQ(
        detail("n", std::nullopt, std::nullopt),
        (std::vector<std::string>{"\x1b[1mn\x1b[0m — introuvable · avant : absent · après : absent",
                                  "  Fichier non textuel : pas d'aperçu ligne à ligne.", ""}));
}

// The job's change of a file's permission bits is said under its header, with what it does;
// a text that did not change says that its permissions alone change.
TEST(Detail, DroitsChangesDitsPourCeQuIlsFont) {
    // The real side is fixed to "echo\n", so passing the same text leaves the permissions as the
    // sole change. The sentence about them comes right after the header, at index 1.
    const auto avec_droits = [](std::uint32_t avant, std::uint32_t apres, std::string texte) {
        VueFichierDetail f;
        f.chemin = "x.sh";
        cote(f.reel, f.taille_reel, "echo\n");
        cote(f.double_, f.taille_double, std::move(texte));
        f.permissions = {avant, apres};
        VueDetail d;
        d.fichiers.push_back(std::move(f));
        return lignes_detail(d, "Claude");
    };
    {
        EnLangue en(Langue::Anglais);
        const auto x = avec_droits(0644, 0755, "echo\n");
        ASSERT_GE(x.size(), 2u);
        EXPECT_EQ(x[1], "  Permissions: rw-r--r-- → rwxr-xr-x: the file becomes executable.");
        EXPECT_TRUE(contient(x, "  The text is identical: only its permissions change."));
        EXPECT_FALSE(contient(x, identique));
        EXPECT_EQ(
            avec_droits(0600, 0666, "echo\n")[1],
            "  Permissions: rw------- → rw-rw-rw-: other accounts can now read and change it.");
        // Two effects in one sentence: the execute bits go, and the group and the others lose
        // their read access. The changed text does not alter this line.
        EXPECT_EQ(avec_droits(0755, 0600, "echo 2\n")[1],
                  "  Permissions: rwxr-xr-x → rw-------: the file can no longer be run; only your "
                  "account can read or change it.");
        // The group could already read the file at 0640, so what is new is the read bit of the
        // others.
        EXPECT_EQ(avec_droits(0640, 0644, "echo\n")[1],
                  "  Permissions: rw-r----- → rw-r--r--: other accounts can now read it.");
    }
    EnLangue fr(Langue::Francais);
    const auto x = avec_droits(0644, 0755, "echo\n");
    ASSERT_GE(x.size(), 2u);
    EXPECT_EQ(x[1], "  Droits : rw-r--r-- → rwxr-xr-x : le fichier devient exécutable.");
    EXPECT_TRUE(contient(x, "  Le texte est identique : seuls ses droits changent."));
}
