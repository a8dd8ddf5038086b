/*
 * Checks how a list of paths becomes the drawn rows of a tree, how folder listings are merged into
 * it, and how a real folder is listed from disk. The first two tests feed the listings through a
 * callback and touch no files; the last one builds a temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "gruv_test/dossier.hpp"
#include "orvel_tesku/arbre.hpp"

using namespace orvel_tesku::arbre;

namespace {

const Lister sans_listage = [](const std::string&) { return std::optional<Listage>(); };

std::vector<std::string> dessins(const std::vector<Rangee>& r) {
    std::vector<std::string> d;
    d.reserve(r.size());
    for (const auto& x : r) d.push_back(x.dessin + x.nom);
    return d;
}

}  // namespace

TEST(Arbre, RangeesTrieesEtDessinees) {
    const std::vector<std::pair<std::string, std::uint64_t>> chemins = {
        {"b.txt", 0}, {"src/Main.c", 1}, {"src/lib/a.c", 2}, {"Src2/x", 3}};
    // Folders come before files and case does not decide the order. A row's index is the number
    // paired with its path, not its position: the seventh row, b.txt, has index 0.
    const auto r = rangees(chemins, false, {}, sans_listage);
    EXPECT_EQ(dessins(r),
              (std::vector<std::string>{"├─ src", "│  ├─ lib", "│  │  └─ a.c", "│  └─ Main.c",
                                        "├─ Src2", "│  └─ x", "└─ b.txt"}));
    EXPECT_EQ(r[0].cartes, (std::vector<std::uint64_t>{1, 2}));  // byte order: "Main.c" < "lib"
    EXPECT_TRUE(r[0].dossier && r[0].ouvert);
    EXPECT_EQ(r[2].cle, "src/lib/a.c");
    EXPECT_EQ(r[2].profondeur, 2u);
    EXPECT_EQ(r[6].index, 0u);

    const auto fermes = rangees(chemins, false, {{"src", false}}, sans_listage);
    EXPECT_EQ(dessins(fermes),
              (std::vector<std::string>{"├─ src", "├─ Src2", "│  └─ x", "└─ b.txt"}));

    // Paths that climb out or are absolute are not split into folders; each stays one row under
    // its full text.
    const auto hors = rangees({{"../x", 0}, {"/etc/hosts", 1}}, false, {}, sans_listage);
    EXPECT_EQ(dessins(hors), (std::vector<std::string>{"├─ ../x", "└─ /etc/hosts"}));
}

TEST(Arbre, ListagesFusionnesEtReste) {
    const Lister lister = [](const std::string& cle) -> std::optional<Listage> {
        if (!cle.empty()) return std::nullopt;
        Listage l;
        l.entrees = {{"docs", true}, {".DS_Store", false}, {"z.txt", false}};
        l.autres = 150;
        return l;
    };
    // .DS_Store is both given and listed, yet gets a single row. The last row has no name and
    // carries the 150 entries the listing left out.
    const auto r = rangees({{"a.txt", 7}, {".DS_Store", 8}}, true, {}, lister);
    EXPECT_EQ(dessins(r),
              (std::vector<std::string>{"├─ docs", "├─ .DS_Store", "├─ a.txt", "├─ z.txt", "└─ "}));
    EXPECT_FALSE(r[0].ouvert);  // a listed folder holding no given path stays closed
    EXPECT_EQ(r.back().hors_curseur, 150u);
}

TEST(Arbre, ListerSansSuivreDeLien) {
    gruv_test::DossierTemporaire d;
    std::filesystem::create_directories(d / "a/b");
    for (int i = 0; i < 450; ++i) std::ofstream(d / "a" / ("f" + std::to_string(i)));
    ASSERT_EQ(::symlink((d / "a").c_str(), (d / "lien").c_str()), 0);
    const auto l = lister_dossier(d.chemin(), "a");
    ASSERT_TRUE(l.has_value());
    // The 450 files and the folder b make 451 entries: 300 are kept and 151 only counted.
    EXPECT_EQ(l->entrees.size(), 300u);
    EXPECT_EQ(l->autres, 151u);
    EXPECT_FALSE(lister_dossier(d.chemin(), "lien").has_value());
    EXPECT_FALSE(lister_dossier(d.chemin(), "a/..").has_value());
    EXPECT_TRUE(lister_dossier(d.chemin(), "").has_value());
}
