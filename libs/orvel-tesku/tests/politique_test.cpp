/*
 * Checks the macOS sandbox profile that Politique builds for a program: the paths it opens, those
 * it denies, and their order. Decor lays out a temporary home and supplies the arguments of
 * Politique::pour; the tests then read the result's fields, the text and parameters from profil(),
 * or the command line from arguments(). Several checks compare positions in the text because a
 * later matching rule overrides an earlier one. TMPDIR is process-wide and changes the result of
 * pour, so Decor clears it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gruv_test/dossier.hpp"
#include "orvel_tesku/politique.hpp"

namespace fs = std::filesystem;
using namespace orvel_tesku::bac_a_sable;

namespace {

struct Decor {
    gruv_test::DossierTemporaire d;
    // Links in the temporary path are resolved first, so paths built from maison compare equal to
    // resolved ones. The fields derive from one another and must keep this order.
    fs::path maison = chemin_reel(d.chemin()) / "maison";
    fs::path reel = maison / "proj";
    fs::path donnees = maison / "donnees";
    fs::path double_ = donnees / "doubles/t1/proj";
    Decor() {
        fs::create_directories(reel);
        fs::create_directories(double_);
        ::unsetenv("TMPDIR");
    }
    Politique pour(std::string_view programme) const {
        return Politique::pour(programme, double_, maison, reel, donnees,
                               {donnees / "tesku-api.sock"});
    }
};

// A missing motif fails the test without stopping it: npos is returned and the caller's comparison
// still runs.
std::size_t position(const std::string& texte, const std::string& motif) {
    const auto p = texte.find(motif);
    EXPECT_NE(p, std::string::npos) << motif;
    return p;
}

}  // namespace

TEST(Politique, TeteFixeEtOrdreDesParametres) {
    Decor d;
    const auto [texte, parametres] = d.pour("claude").profil();
    EXPECT_EQ(texte.find("(version 1)\n(deny default)\n"), 0u);
    const auto fin_tete = texte.find("\n; Écriture");
    EXPECT_EQ(fin_tete, 2116u);  // the fixed head, to the byte
    // Names run on across sections.
    EXPECT_EQ(parametres[0].first, "TMP0");
    EXPECT_EQ(parametres[1].first, "TMP1");
    // The suffix is the index in the whole list, not a count per section: two TMP entries take 0
    // and 1, so ORVEL starts at 2.
    EXPECT_EQ(parametres[2].first, "ORVEL2");
    EXPECT_EQ(parametres[4].first, "ETAT4");
    EXPECT_EQ(parametres[4].second, (d.maison / ".claude").native());
    EXPECT_NE(texte.find("(allow file-read* file-write* (literal (param \"ETAT4\")) (subpath "
                         "(param \"ETAT4\")))\n"),
              std::string::npos);
    // The keychain file is readable after the secret denials, and its folder can be looked up.
    const auto trousseau = position(texte, "(allow file-read* (literal (param \"SECRETP");
    EXPECT_LT(position(texte, "(param \"SECRET"), trousseau);
    EXPECT_NE(texte.find("(allow file-read-metadata (literal (param \"SECRETP"), std::string::npos);
    EXPECT_EQ(texte.find("Hors ligne"), std::string::npos);
}

TEST(Politique, LeDoubleResteAccessibleApresLesRefus) {
    Decor d;
    const auto [texte, parametres] = d.pour("npm").profil();
    // The double lies inside donnees, so its allowance has to follow the denial of donnees or it
    // would stay closed.
    EXPECT_LT(position(texte, "(deny file-read* file-write* (subpath (param \"DONNEES"),
              position(texte, "(allow file-read* file-write* (subpath (param \"DOUBLE"));
    std::size_t parents = 0;
    for (const auto& [nom, valeur] : parametres)
        if (nom.rfind("PARENT", 0) == 0) ++parents;
    // One PARENT per proper ancestor: /a/b/c has four path elements, root included, which gives
    // three parents: /, /a and /a/b.
    EXPECT_EQ(parents,
              static_cast<std::size_t>(std::distance(d.double_.begin(), d.double_.end())) - 1);
    EXPECT_EQ(parametres.back().second, (d.donnees / "tesku-api.sock").native());
    EXPECT_NE(
        texte.find("(deny network-outbound (remote unix-socket (path-literal (param \"SOCKET"),
        std::string::npos);
    Politique hors = d.pour("npm");
    hors.hors_ligne = true;
    const auto texte_hors = hors.profil().first;
    const std::string derniere =
        "(deny network-outbound (remote unix-socket (path-literal "
        "\"/private/var/run/mDNSResponder\")))\n";
    EXPECT_TRUE(texte_hors.ends_with(derniere));
    // The offline block is the last text of the profile.
    EXPECT_EQ(texte_hors.substr(0, texte.size()), texte);
    EXPECT_EQ(texte_hors.size() - texte.size(), 265u);
}

TEST(Politique, ProgrammeDansLeVraiDossierLuSeul) {
    Decor d;
    std::ofstream(d.reel / "run.sh") << "#!/bin/sh\n";
    const auto p = d.pour((d.reel / "run.sh").string());
    ASSERT_EQ(p.lecture.size(), 1u);
    EXPECT_TRUE(p.lecture_fichier_seul);
    EXPECT_EQ(p.lecture[0], d.reel / "run.sh");
    const auto texte = p.profil().first;
    EXPECT_NE(texte.find("(allow file-read* (literal (param \"LIRE"), std::string::npos);
    // Elsewhere, the program's folder is readable as a whole.
    const auto ailleurs = d.pour("/bin/sh");
    EXPECT_FALSE(ailleurs.lecture_fichier_seul);
    // /bin/sh can itself be a link, so the expected folder is that of the resolved file.
    EXPECT_EQ(ailleurs.lecture[0], chemin_reel("/bin/sh").parent_path());
}

TEST(Politique, LEtatQuiContientLeVraiDossierNeLeRouvrePas) {
    gruv_test::DossierTemporaire t;
    const fs::path maison = chemin_reel(t.chemin());
    fs::create_directories(maison / ".claude/projet");
    // The real folder sits inside .claude here, so opening .claude again after the denial would
    // open the real folder too.
    const auto p = Politique::pour("claude", maison / "d", maison, maison / ".claude/projet",
                                   maison / "donnees", {});
    std::size_t etats = 0;
    for (const auto& r : p.regles())
        if (r.section == "ETAT" && r.chemin == maison / ".claude") ++etats;
    EXPECT_EQ(etats, 1u);  // allowed once, before the denial of the real folder, never after
}

TEST(Politique, CheminsReelsEtArguments) {
    gruv_test::DossierTemporaire t;
    const fs::path base = chemin_reel(t.chemin());
    fs::create_directories(base / "vrai");
    fs::create_directory_symlink(base / "vrai", base / "lien");
    // The existing part is resolved through the link and the missing tail is kept as it is.
    EXPECT_EQ(chemin_reel(base / "lien/absent/x"), base / "vrai/absent/x");
    EXPECT_EQ(chemin_reel("relatif-absent"), fs::path("relatif-absent"));

    Decor d;
    const auto args = d.pour("npm").arguments("-rf", {"a b"});
    EXPECT_EQ(args[0], "-p");
    EXPECT_EQ(args[2], "-D");
    EXPECT_EQ(args[3].rfind("TMP0=", 0), 0u);
    ASSERT_GE(args.size(), 3u);
    // The separator keeps a word that starts with a dash, such as -rf, from being read as an
    // option.
    EXPECT_EQ(args[args.size() - 3], "--");
    EXPECT_EQ(args[args.size() - 2], "-rf");
    EXPECT_EQ(args.back(), "a b");
}

TEST(Politique, TmpdirParUtilisateur) {
    Decor d;
    ::setenv("TMPDIR", (d.maison / "tmp").c_str(), 1);
    // TMPDIR is set after Decor is built, because the constructor clears it.
    const auto p = d.pour("npm");
    ::unsetenv("TMPDIR");
    // The variable is already cleared here, so a failed assertion cannot leave it set for later
    // tests.
    ASSERT_EQ(p.temporaires.size(), 3u);
    EXPECT_EQ(p.temporaires[2], d.maison / "tmp");
    EXPECT_EQ(d.pour("npm").temporaires.size(), 2u);
}
