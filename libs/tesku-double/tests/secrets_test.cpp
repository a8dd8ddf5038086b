// Where the home's secret places lie inside a folder about to be copied: as named and as
// their links resolve, and all of the folder when it lies inside one.
#include "tesku_double/secrets.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "gruv_test/dossier.hpp"

namespace {

namespace fs = std::filesystem;
using tesku_double::secrets::dans;
using tesku_double::secrets::masque;

bool contient(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

TEST(Secrets, CeQuiEnTombeDansLeDossier) {
    gruv_test::DossierTemporaire t;
    const fs::path maison = tesku_double::secrets::chemin_reel(t.chemin());
    fs::create_directories(maison / "dotfiles/ssh");
    fs::create_directory_symlink(maison / "dotfiles/ssh", maison / ".ssh");
    fs::create_directories(maison / "proj");

    const auto dotfiles = dans(maison, maison / "dotfiles");
    EXPECT_TRUE(contient(dotfiles, "ssh"));
    EXPECT_TRUE(dans(maison, maison / "proj").empty());
    // The home covered: each place as named, and where its link leads.
    const auto tout = dans(maison, maison);
    for (const char* p :
         {".ssh", "dotfiles/ssh", ".aws", ".git-credentials", ".config/gh/hosts.yml"})
        EXPECT_TRUE(contient(tout, p)) << p;
    // A folder inside a secret place is secret whole; so is anything in the machine's root.
    EXPECT_EQ(dans(maison, maison / "dotfiles/ssh/cles"), std::vector<std::string>{""});
    EXPECT_TRUE(contient(dans(maison, "/"), (maison / "dotfiles/ssh").relative_path().string()));

    const std::vector<std::string> m{"ssh", ".git-credentials"};
    for (const auto& [chemin, attendu] :
         std::vector<std::pair<std::string, bool>>{{"ssh", true},
                                                   {"ssh/id_ed25519", true},
                                                   {"sshd", false},
                                                   {"a/ssh", false},
                                                   {".git-credentials", true},
                                                   {".git-credentials2", false}})
        EXPECT_EQ(masque(chemin, m), attendu) << chemin;
    EXPECT_TRUE(masque("tout", {""}));
}

}  // namespace
