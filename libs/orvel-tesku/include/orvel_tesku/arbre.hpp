// The folder tree of the panel's list screen: the paths a job touched, with optional listings
// of the real folder merged in, as visible rows with their box-drawn branch prefixes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace orvel_tesku::arbre {

inline constexpr std::size_t entrees_max = 300;

struct Entree {
    std::string nom;  // invalid UTF-8 replaced by U+FFFD
    bool dossier = false;
    friend bool operator==(const Entree&, const Entree&) = default;
};

// One folder listing: its first 300 entries in the system's order, and how many more.
struct Listage {
    std::vector<Entree> entrees;
    std::uint64_t autres = 0;
};

struct Noeud {
    std::optional<std::uint64_t> index;
    std::map<std::string, Noeud> enfants;
    std::uint64_t autres = 0;
    bool dossier = false;
};

struct Rangee {
    std::optional<std::uint64_t> index;
    std::string cle;  // the node's path, names joined with "/" (empty for the remainder row)
    std::string nom;
    std::string dessin;                 // the branch prefix drawn before the name
    std::vector<std::uint64_t> cartes;  // every index in the subtree, the node's own first
    // The indices of the subtree's entries that hold nothing changed below them: its files,
    // never the folders among them.
    std::vector<std::uint64_t> fichiers;
    std::uint64_t profondeur = 0;
    std::uint64_t hors_curseur = 0;  // the remainder row: entries not shown
    bool dossier = false;
    bool ouvert = false;
    friend bool operator==(const Rangee&, const Rangee&) = default;
};

using Lister = std::function<std::optional<Listage>(const std::string& cle)>;

// Lists racine/relatif, walking each component without following links; none when a
// component is "..", is not a folder, or cannot be opened.
[[nodiscard]] std::optional<Listage> lister_dossier(const std::filesystem::path& racine,
                                                    std::string_view relatif);

// The visible rows for the given (path, value) pairs. `plis` holds the open (true) or closed
// (false) state chosen for folder keys; `lister` is asked for listings when `entier` is set.
[[nodiscard]] std::vector<Rangee> rangees(
    const std::vector<std::pair<std::string, std::uint64_t>>& chemins, bool entier,
    const std::map<std::string, bool>& plis, const Lister& lister);

// Folders before files, then the lower-cased names bytewise, then the names.
[[nodiscard]] std::tuple<int, std::string, std::string> cle_tri(const Noeud& enfant,
                                                                const std::string& nom);

}  // namespace orvel_tesku::arbre
