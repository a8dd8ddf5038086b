// The key table: first opening, generations, names and what opening passes over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commun.hpp"

namespace essai {
namespace {

// The vault file lies beside the key folder, not in it, so noms() sees nothing but what the key
// table writes. Each ouvrir() reads the vault again from its file, so successive openings share
// state only through the disk.
struct Cles : ::testing::Test {
    DossierTemporaire d;
    fs::path dossier = d.chemin() / "cles";
    fs::path chemin_coffre = d.chemin() / "coffre-dev";

    std::unique_ptr<coffre::CoffreFichierNonProtege> coffre() {
        return coffre::CoffreFichierNonProtege::ouvrir_ou_creer(chemin_coffre).value();
    }
    ResultatCarnet<cles::GestionCles> ouvrir() {
        return cles::GestionCles::ouvrir(dossier, coffre());
    }
    std::vector<std::string> noms() {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(dossier)) n.push_back(e.path().filename());
        // Directory order is unspecified, so the names are sorted before they are compared.
        std::sort(n.begin(), n.end());
        return n;
    }
};

TEST_F(Cles, PremiereOuvertureEtGenerations) {
    {
        auto g = ouvrir().value();
        EXPECT_EQ(g.table().generation, 1u);
        EXPECT_TRUE(g.table().personnes.empty());
        EXPECT_EQ(g.table().plafond_pour_mille, 20u);
        EXPECT_EQ(noms(), std::vector<std::string>{"table-1.bin"});
        struct stat st {};
        ASSERT_EQ(::stat((dossier / "table-1.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Returns true only when the person was added, and names are case-sensitive: "Ana" and
        // "ana" are two people.
        EXPECT_TRUE(cles::assurer_personne(g.table().personnes, "Ana"));
        EXPECT_FALSE(cles::assurer_personne(g.table().personnes, "Ana"));
        EXPECT_TRUE(cles::assurer_personne(g.table().personnes, "ana"));
        ASSERT_TRUE(g.ecrire_table(false));
        // Saving writes the next generation under a new name and then leaves no older table
        // behind.
        EXPECT_EQ(noms(), std::vector<std::string>{"table-2.bin"});
        const auto nom = cles::nom_personne(g.table(), "Ana");
        EXPECT_EQ(nom.size(), 64u);
        EXPECT_EQ(nom, cles::nom_personne(g.table(), "Ana"));
    }
    auto g = ouvrir().value();
    EXPECT_EQ(g.table().generation, 2u);
    EXPECT_EQ(g.table().personnes.size(), 2u);
}

TEST_F(Cles, NomsDesFichiers) {
    fs::create_directories(dossier);
    // A number with leading zeros or a plus sign is accepted, giving 7 and 8. A changed case, an
    // extra suffix, a minus sign, an empty number and one too large for 64 bits are passed over.
    for (auto n : {"table-007.bin", "table-+8.bin", "table-7.bin.ecriture", "Table-7.bin",
                   "table-7.BIN", "table--7.bin", "table-.bin", "table-99999999999999999999.bin"})
        std::ofstream(dossier / n) << "x";
    const auto t = cles::lister_tables(dossier);
    ASSERT_EQ(t.size(), 2u);
    // Newest first, the order in which opening tries them.
    EXPECT_EQ(t[0].first, 8u);
    EXPECT_EQ(t[1].first, 7u);
}

TEST_F(Cles, OuvertureChoisitLaPlusRecenteQuiSOuvre) {
    { ASSERT_TRUE(ouvrir()); }
    fs::copy_file(dossier / "table-1.bin", dossier / "table-5.bin");
    // Shorter than the 28 bytes that even an empty sealed text takes, so it cannot be opened.
    std::ofstream(dossier / "table-3.bin") << std::string(27, 'x');
    {
        auto g = ouvrir().value();
        EXPECT_EQ(g.table().generation, 1u);  // the number inside, not the name
        // The copy named 5 is tried first and opens, so the other tables are removed, including
        // the original table-1.bin.
        EXPECT_EQ(noms(), std::vector<std::string>{"table-5.bin"});
        ASSERT_TRUE(g.ecrire_table(false));
        // The new name follows the generation inside the table, 1 + 1 = 2, not the 5 in the file
        // name. The old file goes even though its name carries the higher number.
        EXPECT_EQ(noms(), std::vector<std::string>{"table-2.bin"});
    }
    // Sealed under another key: passed over.
    std::ofstream(dossier / "table-9.bin") << std::string(200, 'y');
    EXPECT_EQ(ouvrir().value().table().generation, 2u);
    EXPECT_EQ(noms(), std::vector<std::string>{"table-2.bin"});
}

TEST_F(Cles, TablesSansRacineOuRacineSansTable) {
    { ASSERT_TRUE(ouvrir()); }
    fs::remove(dossier / "table-1.bin");
    // The vault holds a root, so a table must have existed. Opening reports the loss and leaves
    // the folder empty; creating a new table here would silently replace all the keys.
    auto sans_table = ouvrir();
    ASSERT_FALSE(sans_table);
    EXPECT_EQ(sans_table.error().texte(), "table des clés illisible (QZ-C08)");
    EXPECT_TRUE(fs::is_empty(dossier));
    // Tables beside a vault without root: only a first start can leave that, and only as
    // table-1.bin; any later generation means something is wrong.
    fs::remove(chemin_coffre);
    std::ofstream(dossier / "table-2.bin") << std::string(200, 'y');
    auto sans_racine = ouvrir();
    ASSERT_FALSE(sans_racine);
    EXPECT_EQ(sans_racine.error().cas, ErreurCarnet::Cas::TableIllisible);
}

// A first start writes its table before the vault takes the root; one stopped in between is
// finished by the next opening.
TEST_F(Cles, PremierDemarrageInterrompuSeTermine) {
    {
        // Creates the vault file without a root, the state before a first start has finished.
        auto c = coffre();
        EXPECT_FALSE(c->racine().value());
    }
    fs::create_directories(dossier);
    // These bytes cannot be opened, and no stored root could open them anyway. With the name
    // table-1.bin and no root in the vault, opening replaces them and stores a root.
    std::ofstream(dossier / "table-1.bin") << std::string(120, 'z');
    auto g = ouvrir();
    ASSERT_TRUE(g) << g.error().texte();
    EXPECT_EQ(g->table().generation, 1u);
    EXPECT_TRUE(coffre()->racine().value());
    EXPECT_TRUE(ouvrir());
}

// A table that opening would pass over is never written: the previous generation stays.
TEST_F(Cles, TableTropGrandePourEtreRelue) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs some 800 MB, too much under the address sanitizer";
#endif
    auto g = ouvrir().value();
    // One name as long as the whole limit guarantees that the encoded table exceeds it.
    cles::assurer_personne(g.table().personnes, std::string(cles::taille_table_max, 'x'));
    auto r = g.ecrire_table(false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().cas, ErreurCarnet::Cas::Interne);
    // A failed save leaves the generation in memory unchanged too, so it still matches the file on
    // disk.
    EXPECT_EQ(g.table().generation, 1u);
    EXPECT_EQ(noms(), std::vector<std::string>{"table-1.bin"});
    g.table().personnes.clear();
    EXPECT_TRUE(ouvrir());
}

}  // namespace
}  // namespace essai
