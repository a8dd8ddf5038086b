// The layout of a person's journal on disk: one segment file per UTC day, named by its date,
// holding frames back to back. A frame is one byte 0x01, the payload's length (four bytes,
// least significant first, at most `longueur_cadre_max`) and the entry sealed under the day's
// key, bound to the person and the day. Reading never goes past the bytes it is given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tesku_carnet/crypto.hpp"

namespace tesku_carnet::carnet {

namespace fs = std::filesystem;

inline constexpr std::uint32_t longueur_cadre_max = 0x100040;

[[nodiscard]] std::string nom_segment(std::uint64_t jour);
// The day segments of a person's folder, ascending by day; unreadable gives none.
[[nodiscard]] std::vector<std::pair<std::uint64_t, fs::path>> segments_personne(
    const fs::path& dossier);
[[nodiscard]] std::array<std::uint8_t, 92> aad_segment(std::string_view nom_personne,
                                                       std::uint64_t jour);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> cadre_segment(
    const crypto::Cle& cle_jour, std::string_view nom_personne, std::uint64_t jour,
    std::span<const std::uint8_t> entree);

struct TrameLue {
    std::optional<std::vector<std::uint8_t>> clair;
    std::uint64_t debut = 0;
};
struct SegmentLu {
    bool fin_abimee = false;
    std::uint64_t fin_valide = 0;
    std::vector<TrameLue> trames;
};
// The frames of a segment's bytes, opened with the day key when one is given.
[[nodiscard]] SegmentLu lire_trames(std::span<const std::uint8_t> contenu, const crypto::Cle* cle,
                                    std::span<const std::uint8_t> aad);
// Whether the bytes from `debut` hold a frame sealed under the day's key: a frame further on,
// or the payload of a last frame whose head was damaged, running to the end.
[[nodiscard]] bool tient_une_trame(std::span<const std::uint8_t> contenu, std::size_t debut,
                                   const crypto::Cle& cle, std::span<const std::uint8_t> aad);

// Beside a segment `S`: `S.coupe-<offset>[-k]`, the bytes a repair cut from that offset, with
// the suffix `.a-signaler` until the incident entry of that cut is in the journal.
inline constexpr std::string_view suffixe_a_signaler = ".a-signaler";
// In a person's folder: the cut that a failed append could not make, for the next start.
inline constexpr std::string_view nom_coupe_en_attente = "coupe-en-attente";
// In a person's folder: the number and digest of the last acknowledged entry ("<n> <digest>"),
// rewritten after each append, so that a start can tell entries lost from the segments.
inline constexpr std::string_view nom_dernier_acquis = "dernier-acquis";
// In a person's folder: `perte-<n>` stands for entries up to n found missing at a start, with
// the suffix `.a-signaler` until the incident entry of that loss is in the journal.
inline constexpr std::string_view prefixe_perte = "perte-";

}  // namespace tesku_carnet::carnet
