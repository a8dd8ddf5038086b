// One change seen in a job's copy, as the copies report it and the review reads it, with the
// identity of a real file and the extended attributes that go with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tesku_objets/cbor/champs.hpp"
#include "tesku_objets/condense.hpp"
#include "tesku_objets/ids.hpp"
#include "tesku_objets/listes.hpp"

namespace tesku_objets {

// The identity of a file: inode, size (0 unless regular), modification and birth times in
// milliseconds since 1970 (0 before it; birth absent when the file system gives none).
struct Identite {
    std::uint64_t identifiant = 0;
    std::uint64_t taille = 0;
    std::uint64_t modifie = 0;
    std::optional<std::uint64_t> cree;

    friend bool operator==(const Identite&, const Identite&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("identifiant", &Identite::identifiant),
                                              cbor::champ("taille", &Identite::taille),
                                              cbor::champ("modifie", &Identite::modifie),
                                              cbor::champ("cree", &Identite::cree)};
};

// One extended attribute: its name and the digest of its value (none once removed).
struct AttributSecondaire {
    std::string nom;
    std::optional<condense::Condense> condense;

    friend bool operator==(const AttributSecondaire&, const AttributSecondaire&) = default;
    static constexpr std::string_view description = "struct AttributSecondaire";
    static constexpr auto champs =
        std::tuple{cbor::champ("nom", &AttributSecondaire::nom),
                   cbor::champ("condense", &AttributSecondaire::condense)};
};

// The origin of a change: the job's assistant, or another program (a larger value outweighs
// a smaller one).
inline constexpr std::uint8_t origine_assistant = 0;
// `genre_entree` of a folder; 0 is a file.
inline constexpr std::uint8_t genre_entree_fichier = 0;
inline constexpr std::uint8_t genre_entree_dossier = 1;

struct Changement {
    ids::IdTravail travail;
    std::string chemin;  // inside the copy, "/" between components; or "persistance:<kind>..."
    std::string chemin_affiche;
    std::optional<ids::IdDouble> double_;
    std::uint64_t numero = 0;  // 1..k in the copy's record, without gaps
    NatureChangement nature = NatureChangement::Modification;
    bool persistance = false;
    std::optional<std::string> chemin_avant;  // former path of a renommage
    std::optional<Identite> identite;         // of the real file when the copy was made
    std::vector<AttributSecondaire> attributs;
    std::optional<std::string> note;
    std::uint64_t taille_avant = 0;
    std::uint64_t taille_apres = 0;
    std::uint64_t modifie = 0;
    std::optional<condense::Condense> condense_avant;
    std::optional<condense::Condense> condense_apres;
    bool sans_base = false;
    std::uint8_t origine = origine_assistant;
    std::uint8_t genre_entree = genre_entree_fichier;
    // Where the job changed a file's permission bits (0777): those it had when copied, and
    // those the job left. None otherwise.
    std::optional<std::uint32_t> permissions_avant;
    std::optional<std::uint32_t> permissions_apres;

    // For a "persistance:<kind>[/...]" path, the kind (possibly empty); none otherwise.
    [[nodiscard]] std::optional<std::string_view> genre_persistance() const;

    friend bool operator==(const Changement&, const Changement&) = default;
};

}  // namespace tesku_objets
