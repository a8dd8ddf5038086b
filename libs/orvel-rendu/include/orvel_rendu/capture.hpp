// Screenshots as PNG files, written without a compression library: the image rows are stored
// uncompressed inside a valid zlib stream, in one IDAT chunk. The renderer reads a frame back
// (rows of B, G, R, A bytes) and hands it here; the file is written in one go and a capture that
// could not be written is reported as an error, never as success.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "plateforme/fichiers.hpp"

namespace orvel_rendu::capture {

// Appends one PNG chunk: length, the 4-byte type, the data, then the CRC-32 of type and data.
void crc32(std::vector<std::uint8_t>& sortie, std::string_view type,
           std::span<const std::uint8_t> donnees);
// The CRC-32 of the PNG standard over the given bytes.
[[nodiscard]] std::uint32_t somme_crc32(std::span<const std::uint8_t> octets);
[[nodiscard]] std::uint32_t adler32(std::span<const std::uint8_t> octets);

// A zlib stream holding the bytes in stored blocks of at most 65,535 bytes.
[[nodiscard]] std::vector<std::uint8_t> zlib_stocke(std::span<const std::uint8_t> brut);

// A whole PNG file (8-bit RGBA, no interlace) of an image given as rows of R, G, B, A bytes.
// The caller guarantees rgba.size() == largeur x hauteur x 4.
[[nodiscard]] std::vector<std::uint8_t> encoder_png(std::uint32_t largeur, std::uint32_t hauteur,
                                                    std::span<const std::uint8_t> rgba);

// Bytes per row of a read-back buffer: 4 x largeur rounded up to a multiple of 256.
[[nodiscard]] constexpr std::uint32_t pas_lecture(std::uint32_t largeur) {
    return (4 * largeur + 255) / 256 * 256;
}

enum class SensLignes : std::uint8_t { HautEnBas, BasEnHaut };

// The RGBA image of a read-back frame: rows of `pas` bytes whose first 4 x largeur bytes are
// B, G, R, A pixels; alpha is made opaque. BasEnHaut when the first row read is the bottom one.
// The caller guarantees lecture.size() >= pas x hauteur and pas >= 4 x largeur.
[[nodiscard]] std::vector<std::uint8_t> rgba_depuis_lecture(std::span<const std::uint8_t> lecture,
                                                            std::uint32_t largeur,
                                                            std::uint32_t hauteur,
                                                            std::uint32_t pas, SensLignes sens);

// Writes an RGBA image as a PNG file at `chemin` (created or truncated), flushed. On failure the
// error of the system call is returned and no partial file is left behind.
[[nodiscard]] plateforme::ResultatSys<void> ecrire_png(plateforme::Fichiers& fichiers,
                                                       const std::filesystem::path& chemin,
                                                       std::uint32_t largeur, std::uint32_t hauteur,
                                                       std::span<const std::uint8_t> rgba);

}  // namespace orvel_rendu::capture
