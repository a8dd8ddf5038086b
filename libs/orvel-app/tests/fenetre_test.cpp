// The terminal program itself on a virtual display: its capture mode writes what the window
// showed, checked pixel by pixel; a capture that cannot be written fails the program.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gruv_test/dossier.hpp"
#include "gruv_test/xvfb.hpp"

namespace {

struct Image {
    std::uint32_t largeur = 0, hauteur = 0;
    std::vector<std::uint8_t> rgba;
    [[nodiscard]] const std::uint8_t* px(std::uint32_t x, std::uint32_t y) const {
        return rgba.data() + (static_cast<std::size_t>(y) * largeur + x) * 4;
    }
};

Image lire_png(const std::string& chemin) {
    Image r;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, chemin.c_str())) return r;
    image.format = PNG_FORMAT_RGBA;
    r.largeur = image.width;
    r.hauteur = image.height;
    r.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, r.rgba.data(), 0, nullptr)) r.rgba.clear();
    return r;
}

// Runs the terminal with a command and the capture settings; its exit status.
int lancer(const std::string& affichage, const std::string& capture, const std::string& script) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", affichage.c_str(), 1);
        setenv("ORVEL_TEST", "1", 1);
        setenv("ORVEL_CAPTURE", capture.c_str(), 1);
        setenv("ORVEL_CAPTURE_DELAI", "300", 1);
        setenv("ORVEL_LIGNES", "4", 1);
        setenv("ORVEL_COLONNES", "20", 1);
        execl(ORVEL_BINAIRE, "orvel", "-e", "sh", "-c", script.c_str(), nullptr);
        _exit(127);
    }
    int statut = 0;
    waitpid(pid, &statut, 0);
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128;
}

bool proche(const std::uint8_t* p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
}

TEST(Fenetre, LaCaptureMontreCouleursTraitsEtEmoji) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    const std::string chemin = (d / "ecran.png").string();
    // Row 0: five full blocks in a 24-bit colour; row 1: eight light horizontal lines;
    // row 2: an emoji over two cells. The cursor is hidden so that it covers nothing.
    const std::string script =
        "printf '\\033[?25l\\033[38;2;10;200;30m\\342\\226\\210\\342\\226\\210\\342\\226\\210"
        "\\342\\226\\210\\342\\226\\210\\033[0m\\r\\n"
        "\\342\\224\\200\\342\\224\\200\\342\\224\\200\\342\\224\\200\\342\\224\\200\\342\\224"
        "\\200\\342\\224\\200\\342\\224\\200\\r\\n\\360\\237\\230\\200'; sleep 30";
    ASSERT_EQ(lancer(x.affichage(), chemin, script), 0);
    const Image im = lire_png(chemin);
    ASSERT_FALSE(im.rgba.empty());

    // The background is the default one, corners included.
    EXPECT_TRUE(proche(im.px(0, 0), 0x1D, 0x1F, 0x21));
    EXPECT_TRUE(proche(im.px(im.largeur - 1, im.hauteur - 1), 0x1D, 0x1F, 0x21));

    // The blocks: one run of the exact colour, five cells wide, from the margin on.
    std::uint32_t y_bloc = 0, debut = 0, fin = 0;
    for (std::uint32_t y = 0; y < im.hauteur / 4 && !fin; ++y)
        for (std::uint32_t xx = 0; xx < im.largeur; ++xx)
            if (proche(im.px(xx, y), 10, 200, 30)) {
                if (!fin) debut = xx, y_bloc = y;
                fin = xx + 1;
            }
    ASSERT_GT(fin, debut);
    const std::uint32_t cw = (fin - debut) / 5;
    ASSERT_GT(cw, 3u);
    std::uint32_t bas_bloc = y_bloc;
    while (bas_bloc < im.hauteur && proche(im.px(debut, bas_bloc), 10, 200, 30)) ++bas_bloc;
    const std::uint32_t ch = bas_bloc - y_bloc;
    ASSERT_GT(ch, cw);

    // The line: some pixel row of the second text row is lit without a gap over 8 cells.
    bool ligne_entiere = false;
    for (std::uint32_t y = y_bloc + ch; y < y_bloc + 2 * ch && !ligne_entiere; ++y) {
        bool tout = true;
        for (std::uint32_t xx = debut; xx < debut + 8 * cw; ++xx)
            if (im.px(xx, y)[0] < 0x80) tout = false;
        ligne_entiere = tout;
    }
    EXPECT_TRUE(ligne_entiere);

    // The emoji: coloured (not grey) pixels inside its two cells, none right of them.
    std::size_t dedans = 0, dehors = 0;
    for (std::uint32_t y = y_bloc + 2 * ch; y < y_bloc + 3 * ch; ++y)
        for (std::uint32_t xx = 0; xx < im.largeur; ++xx) {
            const auto* p = im.px(xx, y);
            const int ecart = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
            if (ecart < 60) continue;
            if (xx >= debut && xx < debut + 2 * cw)
                ++dedans;
            else
                ++dehors;
        }
    EXPECT_GT(dedans, static_cast<std::size_t>(cw * ch / 4));
    EXPECT_EQ(dehors, 0u);
}

TEST(Fenetre, UneCaptureImpossibleEstUnEchec) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    const std::string chemin = (d / "absent" / "ecran.png").string();
    EXPECT_EQ(lancer(x.affichage(), chemin, "echo bonjour; sleep 30"), 1);
}

TEST(Fenetre, CommandeQQuitteAvecLeStatutZero) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", x.affichage().c_str(), 1);
        setenv("ORVEL_TEST", "1", 1);
        unsetenv("ORVEL_CAPTURE");
        execl(ORVEL_BINAIRE, "orvel", "-e", "sh", "-c", "sleep 30", nullptr);
        _exit(127);
    }
    // ⌘ is Ctrl+Shift here; the window is found by its title.
    int statut = 0;
    pid_t fini = 0;
    EXPECT_TRUE(x.presser("Gruvelin", "ctrl+shift+q", [&] {
        for (int i = 0; i < 20 && (fini = waitpid(pid, &statut, WNOHANG)) == 0; ++i) usleep(10'000);
        return fini != 0;
    }));
    if (fini == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &statut, 0);
    }
    ASSERT_TRUE(WIFEXITED(statut));
    EXPECT_EQ(WEXITSTATUS(statut), 0);
}

// Asked to quit after the first frame with shell content, the program ends by itself with
// status 0, and that frame counts among those presented.
TEST(Fenetre, QuitterApresLaPremiereTrameLaCompte) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    gruv_test::DossierTemporaire d;
    const std::string erreurs = (d / "erreurs").string();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", x.affichage().c_str(), 1);
        setenv("ORVEL_TEST", "1", 1);
        setenv("ORVEL_MESURE_ALLUMAGE", "quitter", 1);
        setenv("ORVEL_COMPTE_TRAMES", "", 1);
        unsetenv("ORVEL_CAPTURE");
        if (!std::freopen(erreurs.c_str(), "w", stderr)) _exit(126);
        execl(ORVEL_BINAIRE, "orvel", "-e", "sh", "-c", "echo bonjour; sleep 30", nullptr);
        _exit(127);
    }
    int statut = 0;
    waitpid(pid, &statut, 0);
    ASSERT_TRUE(WIFEXITED(statut));
    EXPECT_EQ(WEXITSTATUS(statut), 0);
    std::ifstream f(erreurs);
    const std::string texte{std::istreambuf_iterator<char>(f), {}};
    EXPECT_NE(texte.find("première trame avec contenu du shell"), std::string::npos) << texte;
    const auto debut = texte.find("orvel : ");
    ASSERT_NE(debut, std::string::npos) << texte;
    const auto fin = texte.find(" trames présentées\n", debut);
    ASSERT_NE(fin, std::string::npos) << texte;
    EXPECT_GE(std::stoul(texte.substr(debut + 8, fin - debut - 8)), 1u) << texte;
}

}  // namespace
