/*
 * Checks how a path or the first bytes of a content are judged able to run. Paths go through
 * classer on the embedded list, which liste() loads once. Leading bytes go through
 * contenu_executable, which needs no list, and small TOML texts go through depuis_toml to show
 * what loads and what is refused.
 */
#include "tesku_revue/implicites.hpp"

#include <gtest/gtest.h>

#include "tesku_revue/catalogue.hpp"

namespace {

using namespace tesku_revue;
using namespace tesku_revue::implicites;
using F = FamilleImplicite;

// The static holds the data for the whole run, so the reference into it stays valid after the
// return.
const ListeImplicites& liste() {
    static const auto d = Donnees::embarquees();
    return d->implicites;
}

TEST(Implicites, Chemins) {
    EXPECT_EQ(liste().version, 2);
    EXPECT_EQ(liste().execute.extensions.size(), 116u);
    EXPECT_EQ(liste().configuration_executable.noms.size(), 66u);
    struct Cas {
        std::string_view chemin;
        std::optional<Implicite> attendu;
    };
    // Case, trailing dots and spaces, and the direction of slashes do not matter: "Setup.EXE. "
    // still matches ".exe". A rule ending in a slash needs something below the folder, so
    // "notes/.git" alone gives nothing.
    const Cas cas[] = {
        {"Setup.EXE", Implicite{".exe", F::Execute}},
        {"Setup.EXE. ", Implicite{".exe", F::Execute}},
        {"setup.exe:Zone.Identifier", Implicite{".exe", F::Execute}},
        {"notes/.git/config", Implicite{".git/", F::ConfigurationExecutable}},
        {"notes/.git", std::nullopt},
        {"Users\\x\\Library\\LaunchAgents\\agent.plist",
         Implicite{"library/launchagents/", F::Execute}},
        {"x/.github/copilot-instructions.md",
         Implicite{"copilot-instructions.md", F::ConfigurationExecutable}},
        {"x/.cargo/config.toml", Implicite{".cargo/config.toml", F::ConfigurationExecutable}},
        {"x/cargo/config.toml", std::nullopt},
        {"Makefile", Implicite{"makefile", F::ConfigurationExecutable}},
        {"config.fish", Implicite{".fish", F::Execute}},
        {"autorun.inf", Implicite{".inf", F::Execute}},
        {"archive.tar.gz", Implicite{".gz", F::Conteneurs}},
        {"photo.", std::nullopt},
        // A colon must not hide what the whole name runs as.
        {"d/a.txt:x.command", Implicite{".command", F::Execute}},
        {"d/a.txt:x", std::nullopt},
    };
    for (const auto& c : cas) EXPECT_EQ(liste().classer(c.chemin), c.attendu) << c.chemin;
}

TEST(Implicites, Contenu) {
    using O = std::vector<std::uint8_t>;
    EXPECT_FALSE(contenu_executable(O{0x4D}));
    EXPECT_EQ(contenu_executable(O{0x4D, 0x5A}), "contenu:MZ");
    EXPECT_EQ(contenu_executable(O{'#', '!', '/'}), "contenu:#!");
    EXPECT_FALSE(contenu_executable(O{0x7F, 0x45, 0x4C}));
    EXPECT_EQ(contenu_executable(O{0xCA, 0xFE, 0xBA, 0xBE}), "contenu:Mach-O");
    EXPECT_FALSE(contenu_executable(O{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}));
    O zip{0x50, 0x4B, 0x03, 0x04};
    const std::string membre = "xl/vbaProject.bin";
    O dedans = zip;
    dedans.insert(dedans.end(), membre.begin(), membre.end());
    EXPECT_EQ(contenu_executable(dedans), "contenu:document à macros");
    // The member name now starts at byte 4096 instead of byte 4 and is no longer found: only the
    // start of the content is searched.
    O loin = zip;
    loin.resize(4096, 0);
    loin.insert(loin.end(), membre.begin(), membre.end());
    EXPECT_FALSE(contenu_executable(loin));
}

TEST(Implicites, Chargement) {
    // Each error alternative has a texte, so one generic visitor reduces any failure to a string.
    const auto erreur = [](std::string_view t) {
        const auto r = ListeImplicites::depuis_toml(t);
        return r ? std::string("ok") : std::visit([](auto& e) { return e.texte; }, r.error());
    };
    // An empty section is refused by name; the keys a and b keep the other two sections from being
    // empty.
    EXPECT_EQ(
        erreur("version = 2\n[execute]\na = 1\n[conteneurs]\n[configuration_executable]\nb = 1"),
        "conteneurs");
    EXPECT_EQ(erreur("version = \"2\""), "version");
    // A string where a list belongs is not an error here: the section loads with no extensions.
    const auto l = ListeImplicites::depuis_toml(
        "version = 2\n[execute]\nextensions = \"exe\"\n[conteneurs]\na = 1\n"
        "[configuration_executable]\nb = 1");
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->execute.extensions.empty());
}

}  // namespace
