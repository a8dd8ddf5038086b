// Whether a job's change list is complete, and its net effect: the events of each path in
// each copy folded into one entry. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tesku_objets/changement.hpp"

namespace tesku_revue::net {

using tesku_objets::AttributSecondaire;
using tesku_objets::Changement;
using tesku_objets::Identite;
using tesku_objets::condense::Condense;

// What one copy of the job reported when it was frozen.
struct RapportDouble {
    std::string double_;
    std::string travail;
    std::uint64_t nombre = 0;   // numbered events recorded
    std::uint64_t dernier = 0;  // number of the last one
    bool gele = false;
    std::array<std::uint64_t, 11> avis{};  // the notice counters, in the review's order
    // Notice categories: a name and example names of what the copy did not show.
    std::vector<std::pair<std::string, std::vector<std::string>>> categories;
};

enum class GenreNet : std::uint8_t { Cree, Modifie, Supprime, Deplace, DeplaceModifie, Attributs };

struct ChangementNet {
    std::optional<Identite> identite;
    std::vector<std::string> chemins_affiches;
    std::string chemin;
    std::vector<AttributSecondaire> attributs;
    std::optional<std::string> double_;
    std::optional<std::string> chemin_avant;
    std::optional<std::string> note;
    std::uint64_t taille_avant = 0;
    std::uint64_t taille_apres = 0;
    std::uint64_t modifie = 0;
    bool persistance = false;
    std::optional<Condense> condense_avant;
    bool sans_base = false;
    std::optional<Condense> condense_apres;
    std::uint8_t origine = 0;
    std::uint8_t genre_entree = 0;
    GenreNet genre = GenreNet::Cree;
    // The permission bits before the job's first change of them and after its last.
    std::optional<std::uint32_t> permissions_avant;
    std::optional<std::uint32_t> permissions_apres;
    friend bool operator==(const ChangementNet&, const ChangementNet&) = default;
};

// What a change of a file's permission bits does for the person, one bit each.
namespace effet {
inline constexpr std::uint8_t executable = 1;       // it can now be run, and could not before
inline constexpr std::uint8_t non_executable = 2;   // it could be run, and no longer can
inline constexpr std::uint8_t ouvert_lecture = 4;   // others may now read what they could not
inline constexpr std::uint8_t ouvert_ecriture = 8;  // others may now change what they could not
inline constexpr std::uint8_t prive = 16;           // others had some access, and now have none
inline constexpr std::uint8_t autre = 32;           // none of these, but the bits changed
}  // namespace effet

// The effects of the entry's change of permission bits; 0 when it made none.
[[nodiscard]] std::uint8_t effet_permissions(const ChangementNet& e);

// True when every copy was frozen and numbered its events 1..k without gap, as it reported.
[[nodiscard]] bool controler_completude(const std::string& travail,
                                        const std::vector<std::string>& attendus,
                                        const std::vector<RapportDouble>& rapports,
                                        const std::vector<Changement>& changements);

// One entry per path and copy. A path whose entry kind changed (a file replaced by a folder,
// or the reverse) gives two entries, the removal of the old kind first, so that what blocks
// the path goes before what takes it.
[[nodiscard]] std::vector<ChangementNet> effet_net(const std::vector<Changement>& changements);

}  // namespace tesku_revue::net
