#include "orvel_rendu/polices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "gruv_test/dossier.hpp"
#include "polices_commun.hpp"

namespace {

using namespace orvel_rendu::polices;
using essai::octets;

std::uint32_t u32(const std::vector<std::uint8_t>& o, std::size_t p) {
    return std::uint32_t{o[p]} << 24 | std::uint32_t{o[p + 1]} << 16 |
           std::uint32_t{o[p + 2]} << 8 | o[p + 3];
}
void poser_u32(std::vector<std::uint8_t>& o, std::size_t p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        o[p + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A font collection of single-font files: each font's table directory is copied with its
// tables moved after it, offsets rewritten from the collection's start.
std::vector<std::uint8_t> collection(const std::vector<std::vector<std::uint8_t>>& polices) {
    std::vector<std::uint8_t> c(12 + 4 * polices.size(), 0);
    poser_u32(c, 0, 0x74746366);
    poser_u32(c, 4, 0x00010000);
    poser_u32(c, 8, static_cast<std::uint32_t>(polices.size()));
    for (std::size_t i = 0; i < polices.size(); ++i) {
        const auto& p = polices[i];
        const std::size_t debut = c.size();
        poser_u32(c, 12 + 4 * i, static_cast<std::uint32_t>(debut));
        const std::size_t n = std::size_t{p[4]} << 8 | p[5];
        const std::size_t entete = 12 + 16 * n;
        c.insert(c.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(entete));
        for (std::size_t t = 0; t < n; ++t) {
            const std::size_t rec = 12 + 16 * t;
            const std::uint32_t position = u32(p, rec + 8);
            const std::uint32_t longueur = u32(p, rec + 12);
            while (c.size() % 4) c.push_back(0);
            poser_u32(c, debut + rec + 8, static_cast<std::uint32_t>(c.size()));
            c.insert(c.end(), p.begin() + position, p.begin() + position + longueur);
        }
    }
    return c;
}

TEST(Polices, ChargerTrouveLaFamilleAChasseFixeEnQuatreStyles) {
    const DonneesPolice& d = essai::police_principale();
    const Metriques m = d.metriques(13);
    EXPECT_EQ(m.largeur, 8u);
    EXPECT_EQ(m.hauteur, 16u);
    EXPECT_GT(m.ligne_de_base, 8);
    EXPECT_LT(m.ligne_de_base, 16);
    // four distinct files: regular, bold, oblique, bold oblique
    for (std::uint8_t a = 0; a < 4; ++a) {
        for (std::uint8_t b = a + 1; b < 4; ++b) EXPECT_NE(d.face(a).donnees, d.face(b).donnees);
    }
    EXPECT_EQ(*d.face(1).donnees, essai::lire(essai::dejavu + "DejaVuSansMono-Bold.ttf"));
    EXPECT_EQ(*d.face(3).donnees, essai::lire(essai::dejavu + "DejaVuSansMono-BoldOblique.ttf"));
}

TEST(Polices, SansPoliceAChasseFixeChargerEchoue) {
    gruv_test::DossierTemporaire dossier;
    std::filesystem::create_directory(dossier / "polices");
    auto configuration = [&](const std::string& nom) {
        std::ofstream(dossier / nom)
            << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (dossier / "polices").string()
            << "</dir><cachedir>" << (dossier / ("cache-" + nom)).string()
            << "</cachedir></fontconfig>\n";
        return dossier / nom;
    };
    // no font at all
    auto vide = DonneesPolice::charger(configuration("vide.conf"));
    ASSERT_FALSE(vide);
    EXPECT_EQ(vide.error().texte(), "aucune police à chasse fixe trouvée");
    // only a proportional font: the database's best "monospace" is not monospaced
    std::filesystem::copy_file(essai::dejavu + "DejaVuSans.ttf", dossier / "polices" / "a.ttf");
    EXPECT_FALSE(DonneesPolice::charger(configuration("proportionnelle.conf")));
    // a configuration that cannot be read is an error too
    EXPECT_FALSE(DonneesPolice::charger(dossier / "absente.conf"));
    // a monospaced family other than the preferred one is taken
    std::filesystem::copy_file("/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf",
                               dossier / "polices" / "b.ttf");
    auto autre = DonneesPolice::charger(configuration("autre.conf"));
    ASSERT_TRUE(autre) << autre.error().texte();
    EXPECT_EQ(*autre->face(0).donnees,
              essai::lire("/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf"));
}

TEST(Polices, DepuisRefuseCeQuiNEstPasUnePolice) {
    const std::vector<std::vector<std::uint8_t>> refuses = {
        {},
        {0x00, 0x01, 0x00},
        {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0},                       // 10 bytes
        {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x40},  // face past the end
        {'w', 'O', 'F', 'F', 0, 0, 0, 0},
        {0x00, 0x01, 0x00, 0x00, 1, 2, 3, 4},  // right tag, no tables
    };
    for (const auto& o : refuses) EXPECT_FALSE(DonneesPolice::depuis(o)) << o.size();
}

TEST(Polices, DepuisRangeLesFacesDUneCollectionParStyle) {
    const auto r = essai::lire(essai::dejavu + "DejaVuSansMono.ttf");
    const auto g = essai::lire(essai::dejavu + "DejaVuSansMono-Bold.ttf");
    const auto i = essai::lire(essai::dejavu + "DejaVuSansMono-Oblique.ttf");
    const auto gi = essai::lire(essai::dejavu + "DejaVuSansMono-BoldOblique.ttf");

    auto seule = DonneesPolice::depuis(r);
    ASSERT_TRUE(seule);
    EXPECT_EQ(seule->faces(), (std::array<std::uint32_t, 4>{0, 0, 0, 0}));

    auto dans_l_ordre = DonneesPolice::depuis(collection({r, g, i, gi}));
    ASSERT_TRUE(dans_l_ordre);
    EXPECT_EQ(dans_l_ordre->faces(), (std::array<std::uint32_t, 4>{0, 1, 2, 3}));

    auto melangee = DonneesPolice::depuis(collection({g, gi, r, i}));
    ASSERT_TRUE(melangee);
    EXPECT_EQ(melangee->faces(), (std::array<std::uint32_t, 4>{2, 0, 3, 1}));
    // the metrics come from the regular face whatever its place
    EXPECT_EQ(melangee->metriques(13), seule->metriques(13));

    // missing slots borrow: bold italic from bold, italic from regular
    auto sans_italique = DonneesPolice::depuis(collection({r, g}));
    EXPECT_EQ(sans_italique->faces(), (std::array<std::uint32_t, 4>{0, 1, 0, 1}));
    auto que_du_gras = DonneesPolice::depuis(collection({g}));
    EXPECT_EQ(que_du_gras->faces(), (std::array<std::uint32_t, 4>{0, 0, 0, 0}));

    // a bold cell is drawn from the bold face of the collection
    Polices p(std::move(*melangee), 13, {});
    Polices gras_seul(*DonneesPolice::depuis(g), 13, {});
    Polices normal_seul(*DonneesPolice::depuis(r), 13, {});
    const auto m_gras = p.chercher_glyphe(octets("M"), 1, 1);
    ASSERT_TRUE(m_gras);
    EXPECT_EQ(m_gras->octets, gras_seul.chercher_glyphe(octets("M"), 0, 1)->octets);
    EXPECT_EQ(p.chercher_glyphe(octets("M"), 0, 1)->octets,
              normal_seul.chercher_glyphe(octets("M"), 0, 1)->octets);
    EXPECT_NE(m_gras->octets, p.chercher_glyphe(octets("M"), 0, 1)->octets);
}

TEST(Polices, MetriquesArrondiesEtSaturees) {
    MesuresFace f;
    f.unites_par_em = 2048;
    f.ascendante = 1901;
    f.descendante = 483;
    f.interligne = 0;
    f.avance_m = 1233;
    f.epaisseur_trait = 90;
    f.soulignement = -130;
    f.biffure = 530;
    f.hauteur_x = 1120;
    // 13 px at scale 2: width 15.65 -> 16, height 30.27 -> 31 (rounded up), baseline
    // 24.13 + (31 - 29.10) / 2 = 25.08 -> 25
    const Metriques m = calculer_metriques(f, 26);
    EXPECT_EQ(m.largeur, 16u);
    EXPECT_EQ(m.hauteur, 31u);
    EXPECT_EQ(m.ligne_de_base, 25);
    EXPECT_EQ(m.epaisseur, 1);      // 1.14
    EXPECT_EQ(m.soulignement, 27);  // 25 + 1.65
    EXPECT_EQ(m.biffure, 18);       // 25 - max(6.73, 7.11)
    EXPECT_EQ(m.taille, 26.0f);

    // a thick underline is kept inside the cell
    MesuresFace epais = f;
    epais.soulignement = -2000;
    EXPECT_EQ(calculer_metriques(epais, 26).soulignement, 30);

    // no units per em: the size is the scale; nothing that is a number: zeros and ones
    MesuresFace sans_em = f;
    sans_em.unites_par_em = 0;
    EXPECT_EQ(calculer_metriques(sans_em, 0.01f).largeur, 12u);
    const Metriques nan = calculer_metriques(f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan.largeur, 1u);
    EXPECT_EQ(nan.hauteur, 1u);
    EXPECT_EQ(nan.ligne_de_base, 0);
    const Metriques negative = calculer_metriques(f, -13);
    EXPECT_EQ(negative.largeur, 1u);
    EXPECT_EQ(negative.hauteur, 1u);
}

TEST(Polices, GrappesEmoji) {
    struct Cas {
        const char* texte;
        std::uint8_t colonnes;
        bool emoji;
    };
    const Cas cas[] = {
        {"\u2764\uFE0F", 1, true},          // variation selector 16
        {"a\u200Db", 1, true},              // zero-width joiner
        {"\U0001F1EB\U0001F1F7", 2, true},  // a flag
        {"\U0001F1EB", 1, true},
        {"\U0001F600", 2, true},
        {"\U0001F600", 1, false},  // narrow, no selector: not an emoji cluster
        {"\u2764", 2, false},
        {"e\u0301", 1, false},
        {"", 2, false},
    };
    for (const Cas& c : cas)
        EXPECT_EQ(est_grappe_emoji(octets(c.texte), c.colonnes), c.emoji) << c.texte;
}

class Recherche : public ::testing::Test {
  protected:
    Polices polices{essai::police_principale(), 13, essai::fichiers_secours()};
};

TEST_F(Recherche, LaFaceDuStyleDessineSansSecours) {
    const auto a = polices.chercher_glyphe(octets("a"), 0, 1);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->couleur);
    EXPECT_EQ(a->octets.size(), std::size_t{a->largeur} * a->hauteur);
    // the letter sits on the baseline, inside the cell
    EXPECT_GE(a->gauche, 0);
    EXPECT_LE(a->gauche + static_cast<std::int32_t>(a->largeur), 8);
    EXPECT_NEAR(a->haut + static_cast<std::int32_t>(a->hauteur), polices.metriques().ligne_de_base,
                1);
    const auto italique = polices.chercher_glyphe(octets("a"), 2, 1);
    EXPECT_NE(italique->octets, a->octets);
    EXPECT_EQ(polices.essais_secours(), 0u);
    // a space has no pixels: nothing to draw
    EXPECT_FALSE(polices.chercher_glyphe(octets(" "), 0, 1));
}

TEST_F(Recherche, UnCaractereDuTroisiemeFichierEstCentreEtRetenu) {
    // U+4E2D is in neither the main face, DejaVu Sans nor the emoji face
    const auto large = polices.chercher_glyphe(octets("\u4E2D"), 0, 2);
    ASSERT_TRUE(large);
    EXPECT_EQ(polices.essais_secours(), 3u);
    EXPECT_FALSE(large->couleur);
    // its advance (13 px) is more than a pixel narrower than the 16 px span: shifted by
    // round(3 / 2) = 2 from where the same glyph sits in a narrow cell
    const auto etroit = polices.chercher_glyphe(octets("\u4E2D"), 0, 1);
    ASSERT_TRUE(etroit);
    EXPECT_EQ(polices.essais_secours(), 3u);  // answered from the remembered choice
    EXPECT_EQ(large->gauche - etroit->gauche, 2);
    EXPECT_EQ(large->octets, etroit->octets);
}

TEST_F(Recherche, UnCaractereQuePersonneNAEstOublieSansRechercher) {
    EXPECT_FALSE(polices.chercher_glyphe(octets("\U0010FFFD"), 0, 1));
    const std::uint64_t essais = polices.essais_secours();
    EXPECT_EQ(essais, 5u);  // every face: the collection of the third file holds two
    EXPECT_FALSE(polices.chercher_glyphe(octets("\U0010FFFD"), 1, 1));
    EXPECT_EQ(polices.essais_secours(), essais);
}

TEST_F(Recherche, UnEmojiEnCouleurTientDansDeuxCellules) {
    const auto e = polices.chercher_glyphe(octets("\U0001F600"), 0, 2);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->couleur);
    EXPECT_EQ(polices.essais_secours(), 1u);  // the colour face is tried first
    EXPECT_GE(e->gauche, 0);
    EXPECT_GE(e->haut, 0);
    EXPECT_LE(e->gauche + static_cast<std::int32_t>(e->largeur), 16);
    EXPECT_LE(e->haut + static_cast<std::int32_t>(e->hauteur), 16);
    EXPECT_GE(e->largeur, 14u);
    ASSERT_EQ(e->octets.size(), std::size_t{4} * e->largeur * e->hauteur);
    bool colore = false;
    for (std::size_t i = 0; i < e->octets.size(); i += 4) {
        const std::uint8_t r = e->octets[i], g = e->octets[i + 1], b = e->octets[i + 2],
                           a = e->octets[i + 3];
        EXPECT_LE(std::max({r, g, b}), a) << "premultiplied";
        colore = colore || (a == 255 && (r != g || g != b));
    }
    EXPECT_TRUE(colore);
    // emoji clusters are never remembered: the next one asks the faces again
    (void)polices.chercher_glyphe(octets("\U0001F600"), 0, 2);
    EXPECT_EQ(polices.essais_secours(), 2u);
}

TEST_F(Recherche, EmojiParSelecteurDrapeauEtEmojiEtroit) {
    const auto coeur = polices.chercher_glyphe(octets("\u2764\uFE0F"), 0, 2);
    ASSERT_TRUE(coeur);
    EXPECT_TRUE(coeur->couleur);
    EXPECT_EQ(polices.essais_secours(), 1u);

    const auto drapeau = polices.chercher_glyphe(octets("\U0001F1EB\U0001F1F7"), 0, 2);
    ASSERT_TRUE(drapeau);
    EXPECT_TRUE(drapeau->couleur);
    EXPECT_LE(drapeau->largeur, 16u);

    // a narrow U+1F600 is no emoji cluster: the main face, then the files in order, and the
    // first file has it
    const std::uint64_t avant = polices.essais_secours();
    const auto etroit = polices.chercher_glyphe(octets("\U0001F600"), 0, 1);
    ASSERT_TRUE(etroit);
    EXPECT_EQ(polices.essais_secours() - avant, 1u);
    EXPECT_FALSE(etroit->couleur);
    // without that file, the colour face draws it, sized to the one-cell span
    Polices sans_symboles(essai::police_principale(), 13,
                          {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"});
    const auto colore = sans_symboles.chercher_glyphe(octets("\U0001F600"), 0, 1);
    ASSERT_TRUE(colore);
    EXPECT_TRUE(colore->couleur);
    EXPECT_LE(colore->largeur, 8u);
}

TEST(Polices, UnFichierDeSecoursAbsentEstSaute) {
    Polices p(essai::police_principale(), 13,
              {"/nonexistent/font.ttf", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"});
    EXPECT_TRUE(p.chercher_glyphe(octets("\u4E2D"), 0, 2));
    EXPECT_EQ(p.essais_secours(), 1u);
}

TEST(Polices, LesFamillesDeSecoursDuSysteme) {
    // found through the font database on the first text that needs them
    Polices p(essai::police_principale(), 13);
    EXPECT_EQ(p.essais_secours(), 0u);
    const auto emoji = p.chercher_glyphe(octets("\U0001F600"), 0, 2);
    ASSERT_TRUE(emoji);
    EXPECT_TRUE(emoji->couleur);
    EXPECT_EQ(p.essais_secours(), 1u);
    const auto han = p.chercher_glyphe(octets("\u4E2D"), 0, 2);
    ASSERT_TRUE(han);
    EXPECT_FALSE(han->couleur);
}

TEST(Polices, ChangerDeTailleChangeLesMetriques) {
    Polices p(essai::police_principale(), 13, {});
    EXPECT_EQ(p.metriques().largeur, 8u);
    p.changer_taille(26);
    EXPECT_EQ(p.metriques(), essai::police_principale().metriques(26));
    const auto m = p.chercher_glyphe(octets("M"), 0, 1);
    EXPECT_GT(m->hauteur, 15u);
}

}  // namespace

// fontconfig 2.14 loses a few bytes while it parses the system's XML configuration files; only
// allocations made under that parser are left out of the leak report. The full unwinder is
// needed to see that frame through libraries built without frame pointers.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime calls it by this name
extern "C" const char* __lsan_default_suppressions() {
    return "leak:XML_ParseBuffer\n";
}
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime calls it by this name
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
