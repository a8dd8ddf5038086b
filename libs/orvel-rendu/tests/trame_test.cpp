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

TEST(CelluleSous, Bornee) {
    EXPECT_EQ(cellule_sous(4, 4, 3, 10, 8, 16, 0, 0).colonne, 0);
    const auto c = cellule_sous(4, 4, 3, 10, 8, 16, 1e6, 1e6);
    EXPECT_EQ(c.ligne, 2);
    EXPECT_EQ(c.colonne, 9);
    EXPECT_EQ(cellule_sous(4, 4, 3, 10, 8, 16, 4 + 8 * 3 + 1, 4 + 16).colonne, 3);
}

}  // namespace
}  // namespace orvel_rendu
