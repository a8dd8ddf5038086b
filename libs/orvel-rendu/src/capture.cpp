/*
 * Turns the pixels of a rendered image into a PNG file without a compression library.
 * rgba_depuis_lecture tidies raw rows into tightly packed, opaque RGBA. encoder_png then puts a
 * filter byte before each row, wraps the result with zlib_stocke as uncompressed deflate blocks,
 * and frames it with crc32. ecrire_png writes the encoded bytes through the file interface and
 * removes the file if writing fails. The functions share no mutable state; data passes between
 * them as byte vectors and spans.
 */
#include "orvel_rendu/capture.hpp"

#include <algorithm>

namespace orvel_rendu::capture {

namespace {

constexpr std::uint8_t signature_png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// A stored deflate block gives its length in 16 bits, so it can hold no more than this.
constexpr std::size_t bloc_stocke_max = 65535;

void ajouter_u32_gros(std::vector<std::uint8_t>& sortie, std::uint32_t v) {
    sortie.push_back(static_cast<std::uint8_t>(v >> 24));
    sortie.push_back(static_cast<std::uint8_t>(v >> 16));
    sortie.push_back(static_cast<std::uint8_t>(v >> 8));
    sortie.push_back(static_cast<std::uint8_t>(v));
}

void ajouter_u16_petit(std::vector<std::uint8_t>& sortie, std::uint16_t v) {
    sortie.push_back(static_cast<std::uint8_t>(v));
    sortie.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Bit by bit, without a table: a capture is rare and the image is not large.
std::uint32_t crc_continuer(std::uint32_t crc, std::span<const std::uint8_t> octets) {
    // crc is the raw register: the caller supplies the initial all-ones value and does the final
    // inversion. This lets crc32 run one checksum over two separate spans.
    for (std::uint8_t octet : octets) {
        crc ^= octet;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

}  // namespace

std::uint32_t somme_crc32(std::span<const std::uint8_t> octets) {
    return ~crc_continuer(0xFFFFFFFFu, octets);
}

// Appends a whole PNG chunk to sortie. The length counts donnees alone, while the checksum covers
// the type and the data but not the length.
void crc32(std::vector<std::uint8_t>& sortie, std::string_view type,
           std::span<const std::uint8_t> donnees) {
    ajouter_u32_gros(sortie, static_cast<std::uint32_t>(donnees.size()));
    const auto* type_octets = reinterpret_cast<const std::uint8_t*>(type.data());
    sortie.insert(sortie.end(), type_octets, type_octets + type.size());
    sortie.insert(sortie.end(), donnees.begin(), donnees.end());
    std::uint32_t crc = crc_continuer(0xFFFFFFFFu, {type_octets, type.size()});
    ajouter_u32_gros(sortie, ~crc_continuer(crc, donnees));
}

std::uint32_t adler32(std::span<const std::uint8_t> octets) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t octet : octets) {
        // Reducing at each step keeps both sums below 65521, so nothing overflows 32 bits. The
        // single byte 1 gives a = 2 and b = 2, hence 0x00020002.
        a = (a + octet) % 65521;
        b = (b + a) % 65521;
    }
    return b * 65536 + a;
}

std::vector<std::uint8_t> zlib_stocke(std::span<const std::uint8_t> brut) {
    std::vector<std::uint8_t> flux;
    // Empty input still needs one block. 65536 bytes need two: 65535 and 1. Each block costs 5
    // bytes of header, next to the 2-byte zlib header and the 4-byte checksum.
    const std::size_t blocs =
        std::max<std::size_t>(1, (brut.size() + bloc_stocke_max - 1) / bloc_stocke_max);
    flux.reserve(2 + brut.size() + 5 * blocs + 4);
    // The two header bytes read as a big-endian number must be a multiple of 31: 0x7801 = 31 *
    // 991.
    flux.push_back(0x78);
    flux.push_back(0x01);
    std::size_t debut = 0;
    // The test comes last so that empty input emits a final block of length 0; without one the
    // stream would never end.
    do {
        const std::size_t n = std::min(bloc_stocke_max, brut.size() - debut);
        const bool dernier = debut + n == brut.size();
        // Bit 0 marks the last block; the zero type bits above it mean "stored". The rest of the
        // byte is padding, since a stored length starts on a byte boundary.
        flux.push_back(dernier ? 1 : 0);
        ajouter_u16_petit(flux, static_cast<std::uint16_t>(n));
        ajouter_u16_petit(flux, static_cast<std::uint16_t>(~n));
        flux.insert(flux.end(), brut.begin() + static_cast<std::ptrdiff_t>(debut),
                    brut.begin() + static_cast<std::ptrdiff_t>(debut + n));
        debut += n;
    } while (debut < brut.size());
    ajouter_u32_gros(flux, adler32(brut));
    return flux;
}

// rgba must hold at least 4 * largeur * hauteur bytes, top row first and without padding between
// rows.
std::vector<std::uint8_t> encoder_png(std::uint32_t largeur, std::uint32_t hauteur,
                                      std::span<const std::uint8_t> rgba) {
    const std::size_t ligne = std::size_t{4} * largeur;
    std::vector<std::uint8_t> brut;
    brut.reserve(hauteur * (ligne + 1));
    for (std::uint32_t y = 0; y < hauteur; ++y) {
        brut.push_back(0);  // filter type: none
        const auto debut = rgba.begin() + static_cast<std::ptrdiff_t>(y * ligne);
        brut.insert(brut.end(), debut, debut + static_cast<std::ptrdiff_t>(ligne));
    }
    const std::vector<std::uint8_t> flux = zlib_stocke(brut);

    std::vector<std::uint8_t> png(std::begin(signature_png), std::end(signature_png));
    // The 64 spare bytes cover the fixed part: 8 of signature, 13 of IHDR data and 12 of framing
    // for each of three chunks, 57 in all.
    png.reserve(flux.size() + 64);
    std::vector<std::uint8_t> entete;
    ajouter_u32_gros(entete, largeur);
    ajouter_u32_gros(entete, hauteur);
    entete.insert(entete.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, adaptive, none
    crc32(png, "IHDR", entete);
    crc32(png, "IDAT", flux);
    crc32(png, "IEND", {});
    return png;
}

// pas is the distance in bytes between rows of lecture and may exceed 4 * largeur; the padding is
// dropped here.
std::vector<std::uint8_t> rgba_depuis_lecture(std::span<const std::uint8_t> lecture,
                                              std::uint32_t largeur, std::uint32_t hauteur,
                                              std::uint32_t pas, SensLignes sens) {
    std::vector<std::uint8_t> rgba(std::size_t{4} * largeur * hauteur);
    for (std::uint32_t y = 0; y < hauteur; ++y) {
        // For bottom-up input of 3 rows, output row 0 comes from source row 2.
        const std::uint32_t source = sens == SensLignes::HautEnBas ? y : hauteur - 1 - y;
        const std::uint8_t* ligne = lecture.data() + std::size_t{source} * pas;
        std::uint8_t* sortie = rgba.data() + std::size_t{4} * largeur * y;
        for (std::uint32_t x = 0; x < largeur; ++x) {
            // Bytes 0 and 2 trade places, BGRA to RGBA, and the source alpha is ignored.
            sortie[4 * x + 0] = ligne[4 * x + 2];
            sortie[4 * x + 1] = ligne[4 * x + 1];
            sortie[4 * x + 2] = ligne[4 * x + 0];
            sortie[4 * x + 3] = 255;
        }
    }
    return rgba;
}

plateforme::ResultatSys<void> ecrire_png(plateforme::Fichiers& fichiers,
                                         const std::filesystem::path& chemin, std::uint32_t largeur,
                                         std::uint32_t hauteur,
                                         std::span<const std::uint8_t> rgba) {
    const std::vector<std::uint8_t> png = encoder_png(largeur, hauteur, rgba);
    plateforme::FichierEcrit f =
        ESSAYER(fichiers.ouvrir(chemin, plateforme::Creation::Remplacer, 0644));
    auto ecrit = fichiers.ecrire(f, png);
    // Flushing is tried only after a successful write, so ecrit keeps the first error.
    if (ecrit) ecrit = fichiers.vider(f);
    if (!ecrit) {
        // A truncated image must not pass for the capture; the write error is the one to report.
        (void)fichiers.supprimer(chemin);
        return ecrit;
    }
    return {};
}

}  // namespace orvel_rendu::capture
