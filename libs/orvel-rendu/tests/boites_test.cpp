#include "orvel_rendu/boites.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using orvel_rendu::boites::dessiner;
using orvel_rendu::boites::TABLE_BRAS;
using orvel_rendu::polices::Metriques;

Metriques cellule(std::uint32_t l, std::uint32_t h, std::int32_t epaisseur = 1, float taille = 13) {
    Metriques m;
    m.largeur = l;
    m.hauteur = h;
    m.epaisseur = epaisseur;
    m.taille = taille;
    return m;
}

struct Rect {
    int x0, y0, x1, y1;
};

// The mask covered exactly by the union of these rectangles, at value v.
std::vector<std::uint8_t> attendu(std::uint32_t l, std::uint32_t h, const std::vector<Rect>& rects,
                                  std::uint8_t v = 255) {
    std::vector<std::uint8_t> m(std::size_t{l} * h, 0);
    for (const Rect& r : rects) {
        for (int y = r.y0; y < r.y1; ++y) {
            for (int x = r.x0; x < r.x1; ++x)
                m[static_cast<std::size_t>(y) * l + static_cast<std::size_t>(x)] = v;
        }
    }
    return m;
}

// The arms a character's Unicode name gives, in the table's encoding. A name with one weight
// word at its start gives it to every arm ("LIGHT DOWN AND RIGHT"); otherwise each group
// between "AND"s carries its own ("DOWN LIGHT AND RIGHT HEAVY", "LIGHT UP AND HEAVY DOWN").
std::uint8_t bras_du_nom(const std::string& nom) {
    std::istringstream mots(nom);
    std::vector<std::string> t;
    for (std::string m; mots >> m;) t.push_back(m);
    auto poids_de = [](const std::string& m) -> int {
        if (m == "LIGHT" || m == "SINGLE") return 1;
        if (m == "HEAVY") return 2;
        if (m == "DOUBLE") return 3;
        return 0;
    };
    int nombre_poids = 0;
    for (const std::string& m : t) nombre_poids += poids_de(m) != 0;
    const int general = nombre_poids == 1 && !t.empty() ? poids_de(t[0]) : 0;
    int bras[4] = {0, 0, 0, 0};  // left, down, right, up
    std::vector<int> groupe;
    int poids_groupe = 0;
    auto fermer = [&] {
        for (int b : groupe) bras[b] = general ? general : poids_groupe;
        groupe.clear();
        poids_groupe = 0;
    };
    for (const std::string& m : t) {
        if (m == "AND") {
            fermer();
        } else if (poids_de(m)) {
            poids_groupe = poids_de(m);
        } else if (m == "LEFT") {
            groupe.push_back(0);
        } else if (m == "DOWN") {
            groupe.push_back(1);
        } else if (m == "RIGHT") {
            groupe.push_back(2);
        } else if (m == "UP") {
            groupe.push_back(3);
        } else if (m == "HORIZONTAL") {
            groupe.insert(groupe.end(), {0, 2});
        } else if (m == "VERTICAL") {
            groupe.insert(groupe.end(), {1, 3});
        }
    }
    fermer();
    return static_cast<std::uint8_t>(bras[0] | bras[1] << 2 | bras[2] << 4 | bras[3] << 6);
}

TEST(Boites, LaTableSuitLesNomsUnicode) {
    std::ifstream ucd(std::string(GRUV_UCD) + "/UnicodeData.txt");
    ASSERT_TRUE(ucd) << "UnicodeData.txt is needed";
    int vus = 0;
    for (std::string ligne; std::getline(ucd, ligne);) {
        const auto c =
            static_cast<char32_t>(std::stoul(ligne.substr(0, ligne.find(';')), nullptr, 16));
        if (c < 0x2500 || c > 0x257F) continue;
        ++vus;
        const std::string nom = ligne.substr(ligne.find(';') + 1);
        std::string court = nom.substr(0, nom.find(';'));
        court = court.substr(std::string("BOX DRAWINGS ").size());
        std::uint8_t voulu = 0;
        if (court.find("DASH") != std::string::npos ||
            court.find("DIAGONAL") != std::string::npos) {
            voulu = 0;
        } else {
            // the arcs ("LIGHT ARC DOWN AND RIGHT") are drawn as the square corners of their arms
            voulu = bras_du_nom(court);
        }
        EXPECT_EQ(TABLE_BRAS[c - 0x2500], voulu)
            << std::hex << static_cast<unsigned>(c) << " " << court;
    }
    EXPECT_EQ(vus, 128);
}

TEST(Boites, UnTraitHorizontalSeJointDUneCelluleALautre) {
    const auto m = dessiner(U'\u2500', cellule(8, 16));
    ASSERT_TRUE(m);
    // left arm [0, 4), right arm [4, 8), row 8: two cells side by side form one unbroken line
    EXPECT_EQ(m->octets, attendu(8, 16, {{0, 8, 8, 9}}));
    const auto v = dessiner(U'\u2502', cellule(8, 16));
    EXPECT_EQ(v->octets, attendu(8, 16, {{4, 0, 5, 16}}));
}

TEST(Boites, CroixEtCroixDouble) {
    // light cross, fin 1, 9 x 17: rows [8, 9) across, columns [4, 5) down
    const auto croix = dessiner(U'\u253C', cellule(9, 17));
    EXPECT_EQ(croix->octets, attendu(9, 17, {{0, 8, 9, 9}, {4, 0, 5, 17}}));

    // double cross, 10 x 20, fin 2: arms [0, 8) and [2, 10) as rows [7, 9) and [11, 13);
    // [0, 13) and [7, 20) as columns [2, 4) and [6, 8); the centre stays empty
    const auto dbl = dessiner(U'\u256C', cellule(10, 20, 2));
    ASSERT_TRUE(dbl);
    EXPECT_EQ(dbl->fin, 2);
    EXPECT_EQ(dbl->octets, attendu(10, 20,
                                   {{0, 7, 8, 9},
                                    {0, 11, 8, 13},
                                    {2, 7, 10, 9},
                                    {2, 11, 10, 13},
                                    {2, 0, 4, 13},
                                    {6, 0, 8, 13},
                                    {2, 7, 4, 20},
                                    {6, 7, 8, 20}}));
    EXPECT_EQ(dbl->octets[10 * 10 + 5], 0);

    // a heavy corner closes: the down arm starts above the row band of the right arm
    const auto coin = dessiner(U'\u250F', cellule(9, 17, 1));
    // fin 1, gras 2: dv = dh = 1; right arm [3, 9) rows [7, 9); down arm [7, 17) columns [3, 5)
    EXPECT_EQ(coin->octets, attendu(9, 17, {{3, 7, 9, 9}, {3, 7, 5, 17}}));
}

TEST(Boites, LesArcsSontLesCoinsEtLesTiretsVontAuxPolices) {
    const Metriques m = cellule(8, 16);
    EXPECT_EQ(dessiner(U'\u256D', m)->octets, dessiner(U'\u250C', m)->octets);
    EXPECT_EQ(dessiner(U'\u2570', m)->octets, dessiner(U'\u2514', m)->octets);
    for (char32_t c : {U'\u2504', U'\u254C', U'\u2571', U'\u2573', U'\u24FF', U'\u25A0', U'a'}) {
        EXPECT_FALSE(dessiner(c, m)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(Boites, LargeurFineSuitLaTaille) {
    // the largest of 1, the underline thickness and size / 12 rounded
    EXPECT_EQ(dessiner(U'\u2500', cellule(8, 16, 1, 13))->fin, 1);
    EXPECT_EQ(dessiner(U'\u2500', cellule(8, 16, 1, 30))->fin, 3);  // 2.5 rounds to 3
    EXPECT_EQ(dessiner(U'\u2500', cellule(8, 16, 4, 13))->fin, 4);
    EXPECT_EQ(dessiner(U'\u2501', cellule(16, 32, 1, 30))->octets,
              attendu(16, 32, {{0, 13, 16, 19}}));  // heavy: 6 rows centred on 16
}

TEST(Boites, ElementsDeBloc) {
    struct Cas {
        char32_t c;
        std::uint32_t l, h;
        std::vector<Rect> rects;
        std::uint8_t v = 255;
    };
    const std::vector<Cas> cas = {
        {U'\u2580', 9, 17, {{0, 0, 9, 8}}},
        {U'\u2581', 9, 17, {{0, 15, 9, 17}}},  // (17 + 4) / 8 = 2 rows
        {U'\u2584', 9, 17, {{0, 8, 9, 17}}},   // (4 * 17 + 4) / 8 = 9
        {U'\u2588', 9, 17, {{0, 0, 9, 17}}},
        {U'\u2589', 9, 17, {{0, 0, 8, 17}}},  // (7 * 9 + 4) / 8 = 8
        {U'\u258F', 9, 17, {{0, 0, 1, 17}}},  // (9 + 4) / 8 = 1
        {U'\u2590', 9, 17, {{4, 0, 9, 17}}},
        {U'\u2591', 9, 17, {{0, 0, 9, 17}}, 64},
        {U'\u2592', 9, 17, {{0, 0, 9, 17}}, 128},
        {U'\u2593', 9, 17, {{0, 0, 9, 17}}, 192},
        {U'\u2594', 9, 17, {{0, 0, 9, 2}}},
        {U'\u2595', 9, 17, {{8, 0, 9, 17}}},
        {U'\u2596', 9, 17, {{0, 8, 4, 17}}},
        {U'\u2599', 9, 17, {{0, 0, 4, 8}, {0, 8, 4, 17}, {4, 8, 9, 17}}},
        {U'\u259A', 9, 17, {{0, 0, 4, 8}, {4, 8, 9, 17}}},
        {U'\u259E', 9, 17, {{4, 0, 9, 8}, {0, 8, 4, 17}}},
        {U'\u259F', 9, 17, {{4, 0, 9, 8}, {0, 8, 4, 17}, {4, 8, 9, 17}}},
    };
    for (const Cas& k : cas) {
        const auto m = dessiner(k.c, cellule(k.l, k.h));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->octets, attendu(k.l, k.h, k.rects, k.v))
            << std::hex << static_cast<unsigned>(k.c);
    }
}

TEST(Boites, UneCelluleMinusculeResteDansSesBords) {
    // bands that start above the cell are clipped, never written outside it
    for (char32_t c = 0x2500; c <= 0x259F; ++c) {
        const auto m = dessiner(c, cellule(1, 1, 3, 40));
        if (m) {
            EXPECT_EQ(m->octets.size(), 1u);
        }
    }
}

}  // namespace
