// Live tracking of a job's copy: a snapshot when the job starts, then, once a second, which
// files differ from it and how many bytes of lines were added and removed. The copy is the
// assistant's and treated as hostile: nothing is followed, only regular files are read, and
// never more than 1 MiB of one.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvel_tesku::suivi {

inline constexpr std::uint64_t entrees_max = 50'000;
inline constexpr std::uint64_t lecture_max = 1'048'576;

struct Instant {
    std::int64_t secondes;
    std::uint32_t nanosecondes;
    friend bool operator==(const Instant&, const Instant&) = default;
};

struct EtatFichier {
    std::uint64_t taille = 0;
    std::optional<Instant> modifie;
    // Any execute bit set: made executable is a change even with the same bytes.
    bool executable = false;
    friend bool operator==(const EtatFichier&, const EtatFichier&) = default;
};

// Relative paths in path order: component by component, each bytewise.
struct OrdreChemins {
    bool operator()(const std::string& a, const std::string& b) const;
};
using Releve = std::map<std::string, EtatFichier, OrdreChemins>;

// Counted as the review counts them: a file moved as it was (same size, time and mode under
// another name) is one changed file, under its new name, with no bytes added or removed.
struct Mesure {
    std::vector<std::string> fichiers;  // changed files, in path order, shown as text
    std::uint64_t ajoutes = 0;
    std::uint64_t retires = 0;
    bool au_moins = false;  // a walk stopped at its cap: the counts are lower bounds
};

// The regular files under `racine` and their states, without following links; the flag says
// the walk stopped after 50,000 entries.
[[nodiscard]] std::pair<Releve, bool> relever(const std::filesystem::path& racine);

// The content of racine/relatif when `etat` says it holds at most 1 MiB: opened without
// following a link anywhere on the way and without blocking, regular files only, and never
// read past that size whatever the file has become.
[[nodiscard]] std::optional<std::string> lire_si_petit(const std::string& relatif,
                                                       const std::filesystem::path& racine,
                                                       const std::optional<EtatFichier>& etat);

class Suivi {
  public:
    [[nodiscard]] static Suivi commencer(std::filesystem::path dossier,
                                         std::filesystem::path copie);
    [[nodiscard]] Mesure mesurer();

  private:
    struct Souvenir {
        std::optional<EtatFichier> avant;
        std::optional<EtatFichier> apres;
        std::uint64_t ajoutes = 0;
        std::uint64_t retires = 0;
    };
    // Keyed with random keys, so that names chosen by the assistant cannot flood one bucket.
    struct HachageCle {
        std::array<unsigned char, 16> cle;
        std::size_t operator()(const std::string& s) const;
    };
    using Memoire = std::unordered_map<std::string, Souvenir, HachageCle>;

    Suivi(std::filesystem::path dossier, std::filesystem::path copie);
    [[nodiscard]] Memoire nouvelle_memoire() const;
    // The bytes of lines of a path that differs, remembered from the last measure when both
    // sides are as they were then.
    [[nodiscard]] Souvenir souvenir(const std::string& chemin,
                                    const std::optional<EtatFichier>& avant,
                                    const std::optional<EtatFichier>& apres) const;

    std::filesystem::path dossier_;
    std::filesystem::path double_;
    Memoire memoire_;
    Releve depart_;
    bool au_moins_ = false;
};

}  // namespace orvel_tesku::suivi
