/*
 * Checks the capture code from checksum to finished PNG file, using zlib and libpng as independent
 * references for what it writes. The tests climb in layers: checksums and chunk framing, then the
 * zlib stream of stored blocks, then the conversion of padded BGRA rows to RGBA, and last whole
 * files written to a temporary directory and decoded again. Pixel data comes from a seeded
 * generator, so a failing case gives the same bytes on the next run. The last test makes the
 * writing fail and checks both the reported error code and the absence of a file.
 */
#include "orvel_rendu/capture.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <random>

#include "gruv_test/dossier.hpp"
#include "plateforme/fichiers_fragiles.hpp"

namespace {

using namespace orvel_rendu::capture;

std::vector<std::uint8_t> aleatoire(std::size_t n, unsigned graine) {
    std::mt19937 g(graine);
    std::vector<std::uint8_t> o(n);
    for (auto& x : o) x = static_cast<std::uint8_t>(g());
    return o;
}

std::vector<std::uint8_t> decompresser(const std::vector<std::uint8_t>& flux, std::size_t taille) {
    // The spare byte lets a stream that yields one byte too many still decode, so the caller's
    // comparison shows the wrong length. A longer excess fails the Z_OK check instead.
    std::vector<std::uint8_t> sortie(taille + 1);
    uLongf longueur = static_cast<uLongf>(sortie.size());
    EXPECT_EQ(uncompress(sortie.data(), &longueur, flux.data(), static_cast<uLong>(flux.size())),
              Z_OK);
    sortie.resize(longueur);
    return sortie;
}

// The defaults double as the failure result: a file libpng cannot open leaves zero dimensions and
// type -1.
struct ImageLue {
    std::uint32_t largeur = 0;
    std::uint32_t hauteur = 0;
    int type = -1;
    std::vector<std::uint8_t> rgba;
};

// Decodes a PNG file with libpng.
ImageLue lire_png(const std::filesystem::path& chemin) {
    ImageLue r;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, chemin.c_str())) return r;
    // Must be read before the next line asks for RGBA output, or it would no longer tell the
    // format stored in the file.
    r.type = static_cast<int>(image.format);
    image.format = PNG_FORMAT_RGBA;
    r.largeur = image.width;
    r.hauteur = image.height;
    r.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, r.rgba.data(), 0, nullptr)) r.rgba.clear();
    png_image_free(&image);
    return r;
}

TEST(Capture, SommesDeControle) {
    // the CRC of the IEND chunk, type only
    std::vector<std::uint8_t> iend;
    crc32(iend, "IEND", {});
    EXPECT_EQ(iend,
              (std::vector<std::uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
    for (std::size_t n : {0u, 1u, 5u, 1000u, 70000u}) {
        const auto o = aleatoire(n, static_cast<unsigned>(n));
        // The leading :: selects zlib's function over the one under test. The starting values
        // differ: 0 for CRC-32, 1 for Adler-32.
        EXPECT_EQ(somme_crc32(o), ::crc32(0, o.data(), static_cast<uInt>(o.size())));
        EXPECT_EQ(adler32(o), ::adler32(1, o.data(), static_cast<uInt>(o.size())));
    }
}

TEST(Capture, BlocsStockesDuFluxZlib) {
    // a 1 x 1 image: 5 bytes, one last block 01 05 00 FA FF
    const std::vector<std::uint8_t> cinq = {0, 1, 2, 3, 255};
    const auto f = zlib_stocke(cinq);
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.begin() + 7),
              (std::vector<std::uint8_t>{0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF}));
    EXPECT_EQ(f.size(), 2u + 5 + 5 + 4);

    // Empty input still needs one last block, of length 0 with complement FFFF, and the Adler-32
    // of nothing is 1.
    const auto vide = zlib_stocke({});
    EXPECT_EQ(vide,
              (std::vector<std::uint8_t>{0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 1}));

    const auto juste = zlib_stocke(aleatoire(65535, 1));
    EXPECT_EQ(juste[2], 0x01);  // one block, marked last
    EXPECT_EQ(juste.size(), 2u + 5 + 65535 + 4);

    // One byte more than a 16-bit length can hold: the first block is full and not marked last,
    // and the second header starts at 2 + 5 + 65535 with length 1.
    const auto deux = zlib_stocke(aleatoire(65536, 2));
    EXPECT_EQ(std::vector<std::uint8_t>(deux.begin() + 2, deux.begin() + 7),
              (std::vector<std::uint8_t>{0x00, 0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(std::vector<std::uint8_t>(deux.begin() + 7 + 65535, deux.begin() + 12 + 65535),
              (std::vector<std::uint8_t>{0x01, 0x01, 0x00, 0xFE, 0xFF}));

    // zlib itself reads them back
    for (std::size_t n : {0u, 5u, 65535u, 65536u, 200000u}) {
        const auto brut = aleatoire(n, static_cast<unsigned>(n) + 7);
        EXPECT_EQ(decompresser(zlib_stocke(brut), n), brut) << n;
    }
}

TEST(Capture, LectureBgraVersRgba) {
    // Four bytes per pixel, rounded up to a multiple of 256: 64 pixels fill exactly 256, while 65
    // need 260 and so take 512.
    EXPECT_EQ(pas_lecture(1), 256u);
    EXPECT_EQ(pas_lecture(64), 256u);
    EXPECT_EQ(pas_lecture(65), 512u);
    // two rows of 2 pixels with a padded pitch of 256: a blue then a red pixel, then green, grey
    std::vector<std::uint8_t> lecture(2 * 256, 0xEE);
    const std::uint8_t ligne0[] = {255, 0, 0, 10, 0, 0, 255, 0};
    const std::uint8_t ligne1[] = {0, 255, 0, 0, 7, 8, 9, 200};
    std::copy(std::begin(ligne0), std::end(ligne0), lecture.begin());
    std::copy(std::begin(ligne1), std::end(ligne1), lecture.begin() + 256);
    const std::vector<std::uint8_t> haut = {0, 0, 255, 255, 255, 0, 0, 255};
    // Source alpha is dropped: 7, 8, 9, 200 becomes 9, 8, 7, 255.
    const std::vector<std::uint8_t> bas = {0, 255, 0, 255, 9, 8, 7, 255};
    auto attendu = haut;
    attendu.insert(attendu.end(), bas.begin(), bas.end());
    EXPECT_EQ(rgba_depuis_lecture(lecture, 2, 2, 256, SensLignes::HautEnBas), attendu);
    auto inverse = bas;
    inverse.insert(inverse.end(), haut.begin(), haut.end());
    EXPECT_EQ(rgba_depuis_lecture(lecture, 2, 2, 256, SensLignes::BasEnHaut), inverse);
}

TEST(Capture, LePngSeRelitAvecSesPixels) {
    gruv_test::DossierTemporaire dossier;
    // 1 x 1, and an image whose rows exceed one stored block
    for (const auto& [l, h] : {std::pair{1u, 1u}, std::pair{65u, 3u}, std::pair{300u, 120u}}) {
        auto rgba = aleatoire(std::size_t{4} * l * h, l);
        for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        const auto chemin = dossier / ("c" + std::to_string(l) + ".png");
        ASSERT_TRUE(ecrire_png(plateforme::fichiers_systeme(), chemin, l, h, rgba));
        const ImageLue lue = lire_png(chemin);
        EXPECT_EQ(lue.largeur, l);
        EXPECT_EQ(lue.hauteur, h);
        EXPECT_EQ(lue.type, PNG_FORMAT_RGBA);
        EXPECT_EQ(lue.rgba, rgba);
        // signature, chunk framing, zlib header and checksum: 63 bytes, 5 more per block
        const std::size_t brut = h * (4 * l + 1);
        EXPECT_EQ(std::filesystem::file_size(chemin), brut + 63 + 5 * ((brut + 65534) / 65535));
    }
    // an existing file is replaced
    const std::vector<std::uint8_t> bleu = {0, 0, 255, 255};
    ASSERT_TRUE(ecrire_png(plateforme::fichiers_systeme(), dossier / "c300.png", 1, 1, bleu));
    EXPECT_EQ(lire_png(dossier / "c300.png").rgba, bleu);
}

TEST(Capture, UneCaptureImpossibleEstUneErreur) {
    gruv_test::DossierTemporaire dossier;
    const std::vector<std::uint8_t> px = {1, 2, 3, 255};
    const auto absent = dossier / "absent" / "capture.png";
    const auto r = ecrire_png(plateforme::fichiers_systeme(), absent, 1, 1, px);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ENOENT);
    EXPECT_FALSE(std::filesystem::exists(absent));

    // a write that fails leaves no truncated image behind
    for (plateforme::Appel appel : {plateforme::Appel::Ecrire, plateforme::Appel::Vider}) {
        // A new instance per pass keeps one programmed failure from carrying over into the next.
        plateforme::FichiersFragiles fragiles;
        fragiles.programmer(1, plateforme::Panne::Echec, {appel}, ENOSPC);
        const auto chemin = dossier / "plein.png";
        const auto e = ecrire_png(fragiles, chemin, 1, 1, px);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().code, ENOSPC);
        EXPECT_FALSE(std::filesystem::exists(chemin));
    }
}

}  // namespace
