#include "orvel_rendu/atlas.hpp"

#include <gtest/gtest.h>

#include "allocations.hpp"
#include "orvel_rendu/boites.hpp"
#include "polices_commun.hpp"

namespace {

using namespace orvel_rendu::atlas;
using essai::octets;

TEST(Etageres, PlacementEtHauteursTolerees) {
    Atlas a = Atlas::creer(64, false);
    // first glyph opens a shelf of h + 1
    EXPECT_EQ(a.reserver(10, 10), (Place{0, 0}));
    ASSERT_EQ(a.etageres.size(), 1u);
    EXPECT_EQ(a.etageres[0].hauteur, 11u);
    EXPECT_EQ(a.etageres[0].x_libre, 11u);
    EXPECT_EQ(a.hauteur_utilisee, 11u);
    // a shorter glyph still fits when the shelf is at most h + (h + 1) / 2 + 3: 6 + 3 + 3 = 12
    EXPECT_EQ(a.reserver(5, 6), (Place{11, 0}));
    // too short for it (4 + 2 + 3 = 9 < 11): a new shelf
    EXPECT_EQ(a.reserver(5, 4), (Place{0, 11}));
    EXPECT_EQ(a.etageres.size(), 2u);
    // the lowest fitting shelf wins: height 5 for h = 4, not 11
    EXPECT_EQ(a.reserver(3, 4), (Place{6, 11}));
    // too tall for both: a third shelf below
    EXPECT_EQ(a.reserver(3, 20), (Place{0, 16}));
    EXPECT_EQ(a.hauteur_utilisee, 37u);
    // a full row goes to a new shelf; no room left below: does not fit
    EXPECT_EQ(a.reserver(60, 10), (Place{0, 37}));
    EXPECT_FALSE(a.reserver(60, 20));
    EXPECT_EQ(a.hauteur_utilisee, 48u);
}

TEST(Etageres, LesBordsDeLAtlas) {
    Atlas a = Atlas::creer(64, false);
    EXPECT_FALSE(a.reserver(64, 1));
    EXPECT_FALSE(a.reserver(1, 64));
    EXPECT_EQ(a.reserver(63, 63), (Place{0, 0}));
    EXPECT_FALSE(a.reserver(1, 1));
    // among equal heights the first created shelf is taken
    Atlas b = Atlas::creer(64, false);
    (void)b.reserver(50, 8);
    EXPECT_EQ(b.reserver(20, 8), (Place{0, 9}));  // no room left on the first shelf
    EXPECT_EQ(b.reserver(5, 8), (Place{51, 0}));  // both have room: the first one
    EXPECT_EQ(b.etageres[1].x_libre, 21u);
    // sizes near the 32-bit limit do not wrap around
    EXPECT_FALSE(b.reserver(0xFFFFFFFFu, 1));
    EXPECT_FALSE(b.reserver(1, 0xFFFFFFFFu));
}

TEST(Etageres, EcrireCopieLesLignesEtNoteLaRegion) {
    Atlas a = Atlas::creer(16, true);
    EXPECT_EQ(a.etiquette(), "orvel-atlas-couleur");
    EXPECT_EQ(a.pixels.size(), 16u * 16u * 4u);
    std::vector<std::uint8_t> image(2 * 3 * 4);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i + 1);
    (void)a.reserver(4, 4);
    const Place p = *a.reserver(2, 3);
    a.ecrire(p, image, 2, 3);
    ASSERT_EQ(a.a_televerser.size(), 1u);
    EXPECT_EQ(a.a_televerser[0].x, 5u);
    EXPECT_EQ(a.a_televerser[0].largeur, 2u);
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t o = 0; o < 8; ++o) {
            EXPECT_EQ(a.pixels[(y * 16 + 5) * 4 + o], image[y * 8 + o]);
        }
        EXPECT_EQ(a.pixels[(y * 16 + 7) * 4], 0);  // the gap column stays free
    }
}

class Placement : public ::testing::Test {
  protected:
    Glyphes g{
        orvel_rendu::polices::Polices(essai::police_principale(), 13, essai::fichiers_secours())};

    // the atlas pixels under a placed glyph, rows packed
    std::vector<std::uint8_t> pixels(const Glyphe& gl) const {
        const Atlas& a = gl.genre == GenreGlyphe::Couleur ? g.atlas_couleur : g.atlas_masques;
        std::vector<std::uint8_t> r;
        for (std::uint32_t y = 0; y < gl.hauteur; ++y) {
            const auto debut = a.pixels.begin() +
                               static_cast<std::ptrdiff_t>((std::size_t{gl.y + y} * a.cote + gl.x) *
                                                           a.octets_par_pixel);
            r.insert(r.end(), debut, debut + gl.largeur * a.octets_par_pixel);
        }
        return r;
    }
};

TEST_F(Placement, DeuxTraitsVoisinsFormentUneLigneContinue) {
    const Glyphe t = placer(g, U'\u2500', std::nullopt, 0, 1);
    EXPECT_EQ(t.genre, GenreGlyphe::Masque);
    EXPECT_EQ(t.largeur, 8);
    EXPECT_EQ(t.hauteur, 16);
    EXPECT_EQ(t.gauche, 0);
    EXPECT_EQ(t.haut, 0);
    const std::vector<std::uint8_t> cellule = pixels(t);
    EXPECT_EQ(cellule, orvel_rendu::boites::dessiner(U'\u2500', g.metriques())->octets);
    // two cells side by side: every column of the middle row is covered, nothing else is
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            EXPECT_EQ(cellule[y * 8 + x % 8], y == 8 ? 255 : 0) << x << "," << y;
        }
    }
    // a wide cell still gets a one-cell mask, in its own cache entry
    const Glyphe large = placer(g, U'\u2500', std::nullopt, 0, 2);
    EXPECT_EQ(large.largeur, 8);
    EXPECT_NE(large.x, t.x);
    EXPECT_EQ(placer(g, U'\u2500', std::nullopt, 0, 1), t);
    EXPECT_EQ(g.nombre_en_cache(), 2u);
    EXPECT_EQ(g.atlas_masques.a_televerser.size(), 2u);
}

TEST_F(Placement, TiretsEtDiagonalesViennentDesPolices) {
    for (char32_t c : {U'\u2504', U'\u254C', U'\u2571'}) {
        const Glyphe t = placer(g, c, std::nullopt, 0, 1);
        EXPECT_EQ(t.genre, GenreGlyphe::Masque) << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(g.polices().essais_secours(), 0u);  // the main face has them
    }
    // a dashed line keeps the font's side bearings: it does not fill the cell edge to edge
    const Glyphe tirets = placer(g, U'\u2504', std::nullopt, 0, 1);
    EXPECT_FALSE(tirets.gauche == 0 && tirets.largeur == 8 && tirets.hauteur == 16);
}

TEST_F(Placement, ChaqueStyleEtLargeurASaPlace) {
    const Glyphe a = placer(g, U'a', std::nullopt, 0, 1);
    const Glyphe gras = placer(g, U'a', std::nullopt, style_gras, 1);
    const Glyphe large = placer(g, U'a', std::nullopt, 0, 2);
    EXPECT_EQ(a.genre, GenreGlyphe::Masque);
    EXPECT_NE(a.x, gras.x);
    EXPECT_NE(pixels(a), pixels(gras));
    EXPECT_NE(large.x, a.x);
    EXPECT_EQ(g.nombre_en_cache(), 3u);
    // known glyphs write nothing more
    const std::size_t ecrits = g.atlas_masques.a_televerser.size();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(placer(g, U'a', std::nullopt, style_gras, 1), gras);
    EXPECT_EQ(g.atlas_masques.a_televerser.size(), ecrits);
    // bits other than bold and italic do not split the cache
    EXPECT_EQ(placer(g, U'a', std::nullopt, 0x80 | style_gras, 1), gras);
}

TEST_F(Placement, GrappesEtCaracteresOntLeursCaches) {
    const std::string e_aigu = "e\u0301";
    const Glyphe grappe = placer(g, U'e', octets(e_aigu), 0, 1);
    const Glyphe seul = placer(g, U'\u00E9', std::nullopt, 0, 1);
    EXPECT_EQ(grappe.genre, GenreGlyphe::Masque);
    EXPECT_EQ(seul.genre, GenreGlyphe::Masque);
    EXPECT_NE(grappe.x, seul.x);
    EXPECT_EQ(g.nombre_en_cache(), 2u);
    EXPECT_EQ(placer(g, U'e', octets(e_aigu), 0, 1), grappe);
    // a cluster that starts with a box character comes from the fonts, not from the code
    const std::string boite = "\u2500\u0301";
    const Glyphe b = placer(g, U'\u2500', octets(boite), 0, 1);
    EXPECT_EQ(b.genre, GenreGlyphe::Masque);
    EXPECT_NE(pixels(b), orvel_rendu::boites::dessiner(U'\u2500', g.metriques())->octets);
}

TEST_F(Placement, UneTrameDeGlyphesConnusNAlloueRien) {
    const std::string grappe = "e\u0301";
    auto trame = [&] {
        for (char32_t c : {U'a', U'\u2500', U'\u2588', U'\U0001F600', U'\U0010FFFD'}) {
            (void)placer(g, c, std::nullopt, 0, c == U'\U0001F600' ? 2 : 1);
        }
        (void)placer(g, U'e', octets(grappe), style_gras, 1);
    };
    trame();
    const std::uint64_t avant = essai::allocations_faites();
    for (int i = 0; i < 10; ++i) trame();
    EXPECT_EQ(essai::allocations_faites(), avant);
    (void)placer(g, U'b', std::nullopt, 0, 1);  // a new glyph does allocate: the count works
    EXPECT_GT(essai::allocations_faites(), avant);
}

TEST_F(Placement, UnEmojiEnCouleurDansLAtlasCouleur) {
    const Glyphe e = placer(g, U'\U0001F600', std::nullopt, 0, 2);
    EXPECT_EQ(e.genre, GenreGlyphe::Couleur);
    EXPECT_LE(e.gauche + e.largeur, 16);
    EXPECT_LE(e.haut + e.hauteur, 16);
    EXPECT_EQ(g.atlas_couleur.a_televerser.size(), 1u);
    EXPECT_TRUE(g.atlas_masques.a_televerser.empty());
    const std::vector<std::uint8_t> px = pixels(e);
    bool colore = false;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        colore = colore || (px[i + 3] == 255 && (px[i] != px[i + 1] || px[i + 1] != px[i + 2]));
    }
    EXPECT_TRUE(colore);
}

TEST_F(Placement, UnCaractereSansFaceNEstPasCherchePlusieursFois) {
    EXPECT_EQ(placer(g, U'\U0010FFFD', std::nullopt, 0, 1).genre, GenreGlyphe::Rien);
    EXPECT_EQ(placer(g, U' ', std::nullopt, 0, 1).genre, GenreGlyphe::Rien);
    const std::uint64_t essais = g.polices().essais_secours();
    EXPECT_EQ(placer(g, U'\U0010FFFD', std::nullopt, 0, 1), Glyphe{});
    EXPECT_EQ(g.polices().essais_secours(), essais);
    EXPECT_EQ(g.nombre_en_cache(), 2u);
    g.vider_atlas();
    EXPECT_EQ(g.nombre_en_cache(), 0u);
    // the fonts keep their remembered choice: still no face asked
    EXPECT_EQ(placer(g, U'\U0010FFFD', std::nullopt, 0, 1).genre, GenreGlyphe::Rien);
    EXPECT_EQ(g.polices().essais_secours(), essais);
}

TEST_F(Placement, UnAtlasPleinGranditEtRecommence) {
    g.atlas_masques = Atlas::creer(20, false);
    // 8 x 16 cells: two fit on the first shelf of a 20-pixel atlas, nothing below
    EXPECT_EQ(placer(g, U'\u2588', std::nullopt, 0, 1).genre, GenreGlyphe::Masque);
    EXPECT_EQ(placer(g, U'\u2580', std::nullopt, 0, 1).genre, GenreGlyphe::Masque);
    EXPECT_FALSE(g.atlas_plein);
    EXPECT_EQ(placer(g, U'\u2584', std::nullopt, 0, 1).genre, GenreGlyphe::Rien);
    EXPECT_TRUE(g.atlas_plein);
    EXPECT_EQ(g.nombre_en_cache(), 2u);  // the one that did not fit is not cached

    const std::uint64_t generation = g.generation;
    EXPECT_TRUE(g.agrandir_si_plein());
    EXPECT_FALSE(g.atlas_plein);
    EXPECT_EQ(g.atlas_masques.cote, 40u);
    EXPECT_EQ(g.atlas_couleur.cote, 1024u);
    EXPECT_TRUE(g.atlas_masques.etageres.empty());
    EXPECT_EQ(g.generation, generation + 1);
    EXPECT_EQ(g.nombre_en_cache(), 0u);
    EXPECT_FALSE(g.agrandir_si_plein());  // nothing filled since
    EXPECT_EQ(placer(g, U'\u2584', std::nullopt, 0, 1).genre, GenreGlyphe::Masque);

    // the side never exceeds 8192
    g.atlas_masques = Atlas::creer(8192, false);
    g.atlas_couleur = Atlas::creer(16, true);
    g.atlas_plein = true;
    EXPECT_TRUE(g.agrandir_si_plein());
    EXPECT_EQ(g.atlas_masques.cote, 8192u);
    EXPECT_EQ(g.atlas_couleur.cote, 32u);
}

TEST_F(Placement, ChangerDeTailleOublieToutEtRedessine) {
    const Glyphe petit = placer(g, U'\u2588', std::nullopt, 0, 1);
    EXPECT_EQ(petit.hauteur, 16);
    g.changer_taille(26);
    EXPECT_EQ(g.generation, 1u);
    EXPECT_EQ(g.atlas_masques.hauteur_utilisee, 0u);
    const Glyphe grand = placer(g, U'\u2588', std::nullopt, 0, 1);
    EXPECT_EQ(grand.largeur, g.metriques().largeur);
    EXPECT_EQ(grand.hauteur, g.metriques().hauteur);
    EXPECT_EQ(grand.x, 0);
    EXPECT_EQ(grand.y, 0);
}

}  // namespace
