#include "orvel_rendu/trame.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "polices_commun.hpp"

namespace orvel_rendu {
namespace {

struct Trame : ::testing::Test {
    atlas::Glyphes glyphes{
        polices::Polices(essai::police_principale(), 16.0f, essai::fichiers_secours())};
    orvel_vt::etat::Terminal terminal{3, 10, 100};
    Plan plan{4, 4};
    std::vector<Quad> quads;

    BilanQuads construire(bool focus = true, std::optional<ZoneSelection> zone = std::nullopt,
                          std::uint64_t generation = 0) {
        std::vector<EntreePlan> plans{EntreePlan{&plan, &terminal, [](bool) {}, zone, focus}};
        return construire_quads(quads, plans, {}, glyphes, generation, 1.0);
    }
    std::vector<Quad> unis() const {
        std::vector<Quad> r;
        for (const auto& q : quads)
            if (q.mode == mode_uni) r.push_back(q);
        return r;
    }
    [[nodiscard]] float cw() const { return static_cast<float>(glyphes.metriques().largeur); }
};

bool meme(const Quad& a, const Quad& b) {
    auto champs = [](const Quad& q) {
        return std::tuple{q.pos[0],     q.pos[1],     q.taille[0],  q.taille[1],
                          q.atlas[0],   q.atlas[1],   q.couleur[0], q.couleur[1],
                          q.couleur[2], q.couleur[3], q.mode};
    };
    return champs(a) == champs(b);
}

TEST_F(Trame, PaleCacheEtLarge) {
    // Hidden cursor; a dim red x, a hidden y on blue, a wide character on green.
    terminal.avancer(
        "\x1b[?25l\x1b[2;38;2;255;0;0mx\x1b[0m\x1b[8;44my\x1b[0m\x1b[42m\xe4\xb8\xad\x1b[0m");
    const auto bilan = construire();
    EXPECT_TRUE(bilan.contenu_shell);
    int rouge_pale = 0;
    for (const auto& q : quads)
        if (q.mode != mode_uni && q.couleur[0] == 0xB0 && q.couleur[1] == 0x0B &&
            q.couleur[2] == 0x0C)
            ++rouge_pale;
    EXPECT_EQ(rouge_pale, 1);
    // Backgrounds: the hidden cell's and one quad of two cells for the wide character.
    const auto fonds = unis();
    ASSERT_EQ(fonds.size(), 2u);
    EXPECT_EQ(fonds[0].taille[0], cw());
    EXPECT_EQ(fonds[1].taille[0], 2 * cw());
    EXPECT_EQ(fonds[1].pos[0], 4 + 2 * cw());
    // Glyphs: x and the wide character; nothing for the hidden y.
    EXPECT_EQ(quads.size() - fonds.size(), 2u);
}

TEST_F(Trame, RienDeSaleRedonneLesMemesQuads) {
    terminal.avancer("abc\r\ndef");
    construire();
    const auto avant = quads;
    construire();
    ASSERT_EQ(quads.size(), avant.size());
    for (std::size_t i = 0; i < quads.size(); ++i) EXPECT_TRUE(meme(quads[i], avant[i]));
}

TEST_F(Trame, LaSelectionInverseEtLeCurseurSansFocusEstCreux) {
    terminal.avancer("ab");
    construire(false, ZoneSelection{0, 0, 0, 1, false});
    const auto fonds = unis();
    // One run for the two selected cells in the foreground colour, then the four edges.
    ASSERT_EQ(fonds.size(), 5u);
    EXPECT_EQ(fonds[0].taille[0], 2 * cw());
    EXPECT_EQ(fonds[0].couleur[0], 0xC5);
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_TRUE(fonds[i].taille[0] == 1.0f || fonds[i].taille[1] == 1.0f);
}

TEST_F(Trame, UneSelectionEnBlocGardeSesColonnesUnFluxSuitLesLignes) {
    // Three full lines; the selection runs from line 0 column 6 to line 2 column 2.
    terminal.avancer("\x1b[?25laaaaaaaaaa\r\naaaaaaaaaa\r\naaaaaaaaaa");
    struct Cas {
        bool bloc;
        std::vector<std::pair<float, float>> attendu;  // (first column, cells) of each run
    };
    const Cas cas[] = {
        {false, {{6, 4}, {0, 10}, {0, 3}}},
        {true, {{2, 5}, {2, 5}, {2, 5}}},
    };
    for (const auto& c : cas) {
        construire(true, ZoneSelection{0, 6, 2, 2, c.bloc});
        const auto fonds = unis();
        ASSERT_EQ(fonds.size(), c.attendu.size()) << c.bloc;
        for (std::size_t i = 0; i < fonds.size(); ++i) {
            EXPECT_EQ(fonds[i].pos[0], 4 + c.attendu[i].first * cw()) << c.bloc << i;
            EXPECT_EQ(fonds[i].taille[0], c.attendu[i].second * cw()) << c.bloc << i;
        }
    }
}

TEST_F(Trame, UnTexteInverseChoisiRetrouveSesCouleurs) {
    // Inverse video and the selection each swap the colours: both together draw no background.
    terminal.avancer("\x1b[?25l\x1b[7mab\x1b[0mcd");
    construire(true, ZoneSelection{0, 0, 0, 3, false});
    const auto fonds = unis();
    ASSERT_EQ(fonds.size(), 1u);
    EXPECT_EQ(fonds[0].pos[0], 4 + 2 * cw());
    EXPECT_EQ(fonds[0].taille[0], 2 * cw());
}

TEST_F(Trame, UneVueRemonteeMontreLHistoriqueSansCurseurEtSeRefaitEntiere) {
    terminal.avancer("un\r\ndeux\r\ntrois\r\nquatre");
    construire();
    const auto couleur_curseur = terminal.etat.palette[258];
    auto curseurs = [&] {
        int n = 0;
        for (const auto& q : unis())
            if (q.couleur[0] == couleur_curseur.r && q.couleur[1] == couleur_curseur.g &&
                q.couleur[2] == couleur_curseur.b && q.taille[1] > 1)
                ++n;
        return n;
    };
    EXPECT_EQ(curseurs(), 1);
    terminal.defiler_vue(1);
    const auto bilan = construire();
    EXPECT_EQ(bilan.lignes_refaites, 3u);  // every row, though the terminal marked none
    EXPECT_EQ(curseurs(), 0);
    // The top row is now the line that scrolled off: "un", two glyphs.
    EXPECT_EQ(plan.lignes[0].glyphes.size(), 2u);
    EXPECT_EQ(plan.lignes[2].glyphes.size(), 5u);  // "trois"
}

TEST_F(Trame, TraitsEtRectanglesDessousOuDessus) {
    // a underlined, b underlined twice, c struck through; a rectangle under and one over.
    terminal.avancer("\x1b[?25l\x1b[4ma\x1b[0m\x1b[21mb\x1b[0m\x1b[9mc");
    const std::vector<RectangleTrame> rectangles{{0, 0, 50, 50, {1, 2, 3, 255}, false},
                                                 {0, 0, 60, 60, {4, 5, 6, 255}, true}};
    std::vector<EntreePlan> plans{EntreePlan{&plan, &terminal, [](bool) {}, std::nullopt, true}};
    construire_quads(quads, plans, rectangles, glyphes, 0, 1.0);
    ASSERT_GE(quads.size(), 2u);
    EXPECT_EQ(quads.front().taille[0], 50.0f);
    EXPECT_EQ(quads.back().taille[0], 60.0f);

    const auto& m = glyphes.metriques();
    const float t = static_cast<float>(std::max(1, m.epaisseur));
    const float u = 4 + static_cast<float>(m.soulignement);
    const float bas_double = std::min(u + 2 * t, 4 + static_cast<float>(m.hauteur) - t);
    std::vector<std::pair<float, float>> traits;  // (x, y) of each bar one cell wide
    for (const auto& q : unis())
        if (q.taille[1] == t && q.taille[0] == cw()) traits.emplace_back(q.pos[0], q.pos[1]);
    const std::vector<std::pair<float, float>> attendus{
        {4, u},
        {4 + cw(), bas_double - 2 * t},
        {4 + cw(), bas_double},
        {4 + 2 * cw(), 4 + static_cast<float>(m.biffure)}};
    EXPECT_EQ(traits, attendus);
}

TEST_F(Trame, UnePaletteChangeeRefaitChaqueLigne) {
    terminal.avancer("\x1b[31mun\r\ndeux\r\ntrois");
    construire();
    EXPECT_EQ(construire().lignes_refaites, 0u);
    terminal.avancer("\x1b]4;1;rgb:00/00/ff\x1b\\");
    EXPECT_EQ(construire().lignes_refaites, 3u);
    // The red text of the first row is drawn in the new colour.
    ASSERT_FALSE(plan.lignes[0].glyphes.empty());
    const auto& c = plan.lignes[0].glyphes.front().couleur;
    EXPECT_EQ((std::array<std::uint8_t, 3>{c[0], c[1], c[2]}),
              (std::array<std::uint8_t, 3>{0, 0, 255}));
}

TEST(CelluleSous, Bornee) {
    EXPECT_EQ(cellule_sous(4, 4, 3, 10, 8, 16, 0, 0).colonne, 0);
    const auto c = cellule_sous(4, 4, 3, 10, 8, 16, 1e6, 1e6);
    EXPECT_EQ(c.ligne, 2);
    EXPECT_EQ(c.colonne, 9);
    EXPECT_EQ(cellule_sous(4, 4, 3, 10, 8, 16, 4 + 8 * 3 + 1, 4 + 16).colonne, 3);
}

}  // namespace
}  // namespace orvel_rendu
