/*
 * Edits a copy of a folder and checks which paths count as changed and how many bytes came and
 * went. Most cases build a real tree and its double, call Suivi::commencer while the two still
 * match, change the copy, then call mesurer. The rest check the order of paths and the cap on the
 * number of entries surveyed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "gruv_test/dossier.hpp"
#include "orvel_tesku/suivi.hpp"

namespace fs = std::filesystem;
using namespace orvel_tesku::suivi;

namespace {

void ecrire(const fs::path& p, const std::string& contenu) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the content is written out
    // before the caller measures anything.
    std::ofstream(p, std::ios::binary) << contenu;
}

struct Decor {
    // Declared first because reel and copie are initialised from it, and members are built in
    // declaration order.
    gruv_test::DossierTemporaire d;
    fs::path reel = d / "reel";
    fs::path copie = d / "double";
    Decor() {
        ecrire(reel / "garde.txt", "un\ndeux\n");
        ecrire(reel / "src/main.c", "int main;\n");
        fs::copy(reel, copie, fs::copy_options::recursive);
    }
};

}  // namespace

TEST(Suivi, CreationsSuppressionsEtModifications) {
    Decor d;
    Suivi s = Suivi::commencer(d.reel, d.copie);
    Mesure rien = s.mesurer();
    EXPECT_TRUE(rien.fichiers.empty());
    EXPECT_EQ(rien.ajoutes + rien.retires, 0u);
    EXPECT_FALSE(rien.au_moins);

    ecrire(d.copie / "nouveau.txt", "abcde\nfgh\n");
    fs::remove(d.copie / "src/main.c");
    // Same content, new modification time: not a change.
    ::utimensat(AT_FDCWD, (d.copie / "garde.txt").c_str(), nullptr, 0);
    ecrire(d.copie / "garde.txt", "un\ndeux\n");
    const Mesure m = s.mesurer();
    EXPECT_EQ(m.fichiers, (std::vector<std::string>{"nouveau.txt", "src/main.c"}));
    // "abcde\nfgh\n" is 6 + 4 bytes, and the removed src/main.c held 10 as well; the rewritten
    // garde.txt adds to neither side.
    EXPECT_EQ(m.ajoutes, 10u);
    EXPECT_EQ(m.retires, 10u);
}

// A file moved as it was, in the copy, is one change under its new name and adds no bytes.
TEST(Suivi, DeplacementSansOctets) {
    Decor d;
    Suivi s = Suivi::commencer(d.reel, d.copie);
    fs::rename(d.copie / "src/main.c", d.copie / "main.c");
    const Mesure m = s.mesurer();
    EXPECT_EQ(m.fichiers, (std::vector<std::string>{"main.c"}));
    EXPECT_EQ(m.ajoutes + m.retires, 0u);
}

TEST(Suivi, OrdreParComposants) {
    const OrdreChemins o;
    // A plain string comparison says the opposite, since '-' (0x2D) sorts before '/' (0x2F). By
    // components, "a" is compared with "a-b" first and comes before it.
    EXPECT_TRUE(o("a/b", "a-b"));
    EXPECT_FALSE(o("a-b", "a/b"));
    EXPECT_TRUE(o("a", "a/b"));
    EXPECT_FALSE(o("a/b", "a"));
}

TEST(Suivi, CopieHostileNiBloqueeNiSuivie) {
    Decor d;
    Suivi s = Suivi::commencer(d.reel, d.copie);
    // A pipe and a link to /dev/zero in the copy, a link that swaps a folder: none is read.
    ASSERT_EQ(::mkfifo((d.copie / "tube").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", d.copie / "zero");
    fs::remove_all(d.copie / "src");
    // Through this link the path src/main.c still leads to the real file and its 10 bytes, so
    // following it would hide the removal.
    fs::create_directory_symlink(d.reel / "src", d.copie / "src");
    const Mesure m = s.mesurer();
    EXPECT_EQ(m.fichiers, (std::vector<std::string>{"src/main.c"}));  // gone from the copy's walk
    EXPECT_FALSE(lire_si_petit("tube", d.copie, EtatFichier{0, std::nullopt}).has_value());
    EXPECT_FALSE(lire_si_petit("zero", d.copie, EtatFichier{0, std::nullopt}).has_value());
    EXPECT_FALSE(lire_si_petit("src/main.c", d.copie, EtatFichier{10, std::nullopt}).has_value());
    // A file that grew past the limit after it was looked at is not read whole.
    ecrire(d.copie / "grand", std::string(lecture_max + 10, 'x'));
    // The state passed in says 1 byte while the file holds lecture_max + 10, so the limit must
    // hold for the read itself, not just for the size seen earlier.
    EXPECT_FALSE(lire_si_petit("grand", d.copie, EtatFichier{1, std::nullopt}).has_value());
}

TEST(Suivi, GrosFichierEtNomsNonUtf8) {
    Decor d;
    ecrire(d.reel / "gros", std::string(2 * lecture_max, 'a'));
    fs::copy(d.reel / "gros", d.copie / "gros");
    Suivi s = Suivi::commencer(d.reel, d.copie);
    {
        // Opening with both in and out keeps the content, so one byte changes and the size does
        // not; the block closes the stream before mesurer runs.
        std::fstream f(d.copie / "gros", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(5);
        f.put('b');
    }
    ecrire(d.copie / "nom\xFF", "x");
    const Mesure m = s.mesurer();
    ASSERT_EQ(m.fichiers.size(), 2u);
    EXPECT_EQ(m.fichiers[1], "nom\xEF\xBF\xBD");
    // One changed byte makes the whole large file count on both sides; the extra 1 is the "x" in
    // the new file.
    EXPECT_EQ(m.ajoutes, 2 * lecture_max + 1);
    EXPECT_EQ(m.retires, 2 * lecture_max);
}

TEST(Suivi, PlafondDesEntrees) {
    gruv_test::DossierTemporaire d;
    fs::create_directories(d / "c");
    for (std::uint64_t i = 0; i < entrees_max + 5; ++i) std::ofstream(d / "c" / std::to_string(i));
    const auto [releve, coupe] = relever(d.chemin());
    EXPECT_TRUE(coupe);
    EXPECT_LT(releve.size(), entrees_max);
}
