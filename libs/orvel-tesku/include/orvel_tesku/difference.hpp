// Line differences for the panel: what an assistant changed in a text file, and how many bytes
// of lines it added and removed. A longest-common-subsequence difference over at most 1,500
// lines a side; no state, no failure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvel_tesku::difference {

inline constexpr std::size_t lignes_max = 1500;

struct Meme {
    std::string texte;
    std::uint64_t ancien;
    std::uint64_t nouveau;
    friend bool operator==(const Meme&, const Meme&) = default;
};
struct Retrait {
    std::string texte;
    std::uint64_t ancien;
    friend bool operator==(const Retrait&, const Retrait&) = default;
};
struct Ajout {
    std::string texte;
    std::uint64_t nouveau;
    friend bool operator==(const Ajout&, const Ajout&) = default;
};
// Stands for `nombre` consecutive unchanged lines left out.
struct Saut {
    std::uint64_t nombre;
    friend bool operator==(const Saut&, const Saut&) = default;
};
using LigneDiff = std::variant<Meme, Retrait, Ajout, Saut>;

// The text cut at each line feed, without a final empty piece, at most 1,500 lines.
[[nodiscard]] std::vector<std::string_view> lignes(std::string_view texte);

// The difference of `avant` and `apres`, keeping `contexte` unchanged lines around changes.
[[nodiscard]] std::vector<LigneDiff> comparer(std::string_view avant, std::string_view apres,
                                              std::uint64_t contexte);

struct Ecart {
    std::uint64_t ajoutes = 0;
    std::uint64_t retires = 0;
    friend bool operator==(const Ecart&, const Ecart&) = default;
};

// Bytes of added and removed lines between two contents (absent: no file on that side); whole
// sizes when a side is not comparable text or has more than 1,500 lines.
[[nodiscard]] Ecart ecart(std::optional<std::string_view> avant,
                          std::optional<std::string_view> apres);

}  // namespace orvel_tesku::difference
