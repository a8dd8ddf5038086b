#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gruv_test/dossier.hpp"
#include "orvel_tesku/assistants.hpp"
#include "orvel_tesku/integration.hpp"

namespace fs = std::filesystem;
using namespace orvel_tesku;

namespace {

std::string lire(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs zsh with the given standard input and environment prefix; returns its output. The shell
// runs in a session of its own, without a controlling terminal: an interactive zsh that has one
// reads the terminal rather than its standard input, and would wait at a prompt drawn on the
// person's terminal.
std::string zsh(const std::string& environnement, const std::string& arguments,
                const std::string& entree) {
    const std::string commande = "printf '%s' '" + entree + "' | setsid -w env " + environnement +
                                 " zsh " + arguments + " 2>/dev/null";
    std::string sortie;
    FILE* p = ::popen(commande.c_str(), "r");
    char tampon[4096];
    while (std::size_t n = std::fread(tampon, 1, sizeof tampon, p)) sortie.append(tampon, n);
    ::pclose(p);
    return sortie;
}

}  // namespace

TEST(Assistants, TableEtDernierComposant) {
    EXPECT_EQ(assistants::reconnaitre("cursor-agent"), "Cursor");
    EXPECT_FALSE(assistants::reconnaitre("cursor").has_value());
    EXPECT_EQ(assistants::reconnaitre("opencode"), "opencode");
    EXPECT_EQ(assistants::reconnaitre("../bin/claude"), "Claude Code");
    for (const char* autre : {"Claude", "claude-dev", "claude.sh", "claude/"})
        EXPECT_FALSE(assistants::reconnaitre(autre).has_value()) << autre;
    const auto goose = bac_a_sable::etats_assistant("goose");
    EXPECT_EQ(goose.etats.size(), 2u);
    EXPECT_TRUE(goose.prefixes_etat.empty() && goose.reglages.empty());
    EXPECT_TRUE(bac_a_sable::etats_assistant("npm").etats.empty());
    EXPECT_EQ(bac_a_sable::etats_assistant("/opt/homebrew/bin/aider").prefixes_etat.front(),
              ".aider.");
}

TEST(Integration, TexteDesFonctions) {
    const std::string texte = integration::fonctions("/opt/o'k/orvel-tesku");
    EXPECT_NE(texte.find("claude() { '/opt/o'\\''k/orvel-tesku' lancer --assistant 'Claude Code' "
                         "-- claude \"$@\"; }\n"),
              std::string::npos);
    EXPECT_NE(texte.find("gruv() { '/opt/o'\\''k/orvel-tesku' gruv \"$@\"; }\n"),
              std::string::npos);
    EXPECT_EQ(std::count(texte.begin(), texte.end(), '\n'), 11);
    EXPECT_NE(integration::fonctions("/a\xFF/l").find("'/a\xEF\xBF\xBD/l'"), std::string::npos);
}

TEST(Integration, ZshReelTransmetLesArgumentsIntacts) {
    gruv_test::DossierTemporaire d;
    // A recording script in the launcher's place, under a path holding a quote and a space.
    const fs::path rep = d / "o'k dir";
    fs::create_directories(rep);
    const fs::path lanceur = rep / "orvel-tesku";
    const fs::path journal = d / "arguments";
    std::ofstream(lanceur) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                  journal.string() + "'\n";
    fs::permissions(lanceur, fs::perms::owner_all);
    const fs::path maison = d / "maison";
    fs::create_directories(maison);
    std::ofstream(maison / ".zshenv") << "export LU_PAR_LA_PERSONNE=oui\n";

    const fs::path dossier = d / "orvel-1-zsh";
    ASSERT_EQ(integration::preparer_zsh(dossier, lanceur).value(), dossier);
    struct stat st {};
    ASSERT_EQ(::stat(dossier.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dossier / ".zshenv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(integration::preparer_zsh(dossier, lanceur).has_value());  // a second call rewrites

    const std::string env = "HOME='" + maison.string() + "' ZDOTDIR='" + dossier.string() + "'";
    const std::string sortie = zsh(
        env, "-i", "claude \"a b\" \"\\$(x)\"\necho ZD=$ZDOTDIR LU=$LU_PAR_LA_PERSONNE\nexit\n");
    EXPECT_EQ(lire(journal), "lancer\n--assistant\nClaude Code\n--\nclaude\na b\n$(x)\n");
    EXPECT_NE(sortie.find("ZD= LU=oui"), std::string::npos) << sortie;

    // ZDOTDIR comes back to the person's own value.
    const fs::path propre = d / "zdot";
    fs::create_directories(propre);
    const std::string env2 = env + " ORVEL_ZDOTDIR_ORIGINE='" + propre.string() + "'";
    EXPECT_NE(zsh(env2, "-i", "echo ZD=$ZDOTDIR\nexit\n").find("ZD=" + propre.string()),
              std::string::npos);

    // A non-interactive shell defines nothing (a `claude` installed on the PATH is no function).
    EXPECT_EQ(zsh(env, "-c 'print ${+functions[claude]} ${+functions[gruv]}'", ""), "0 0\n");
}

TEST(Integration, RefuseUnDossierQuiNEstPasLeNotre) {
    gruv_test::DossierTemporaire d;
    const fs::path ouvert = d / "orvel-2-zsh";
    fs::create_directories(ouvert);
    fs::permissions(ouvert, fs::perms::all);
    EXPECT_FALSE(integration::preparer_zsh(ouvert, "/x").has_value());
    const fs::path lien = d / "orvel-3-zsh";
    fs::create_directory_symlink(d.chemin(), lien);
    EXPECT_FALSE(integration::preparer_zsh(lien, "/x").has_value());
    // A link planted where the file goes is not followed.
    const fs::path prive = d / "orvel-4-zsh";
    fs::create_directory(prive);
    fs::permissions(prive, fs::perms::owner_all);
    fs::create_symlink(d / "cible", prive / ".zshenv");
    EXPECT_FALSE(integration::preparer_zsh(prive, "/x").has_value());
    EXPECT_FALSE(fs::exists(d / "cible"));
}
