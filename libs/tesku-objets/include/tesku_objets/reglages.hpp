// A person's protection settings, and the rule that says whether a change lowers the
// protection (such a change needs the person's presence).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tesku_objets/cbor/champs.hpp"

namespace tesku_objets {

// The numeric value of each enumerator is its position in the name table below, so the two lists
// must keep the same order: ALaDemande is 1 and its name is "a_la_demande".
enum class ModeProtection : std::uint8_t { Toujours, ALaDemande };
// The parameter has no name because only its type matters: it picks the overload, and so the
// table, for this enumeration.
constexpr auto noms_cbor(ModeProtection) {
    return std::array{std::string_view("toujours"), std::string_view("a_la_demande")};
}

enum class Langue : std::uint8_t { Fr, En, Systeme };
constexpr auto noms_cbor(Langue) {
    return std::array{std::string_view("fr"), std::string_view("en"), std::string_view("systeme")};
}

// A default-constructed value covers no folder, keeps 0 days, names no responsable, and has the
// mode Toujours with every switch off.
struct Reglages {
    std::string personne;
    std::uint64_t version = 0;
    std::vector<std::string> dossiers_couverts;
    ModeProtection mode = ModeProtection::Toujours;
    std::uint16_t retention_jours = 0;
    bool telemetrie = false;
    bool comptage_activation = false;
    Langue langue = Langue::Systeme;
    bool crochet_entrees = false;
    bool mineur = false;
    std::optional<std::string> responsable;
    bool aide_distance = false;
    bool aides_techniques = false;

    // `*this` holds the settings in force, `nouveau` the proposed ones.
    [[nodiscard]] bool est_reduction_de_protection(const Reglages& nouveau) const;

    // Compares every member, `version` included, so settings that differ only by their version are
    // unequal. The folders compare in order: {"a", "b"} is not equal to {"b", "a"}.
    friend bool operator==(const Reglages&, const Reglages&) = default;

    // Pairs each member with its written name. A member added to the struct but left out of this
    // table would still count in the comparison above.
    static constexpr auto champs =
        std::tuple{cbor::champ("personne", &Reglages::personne),
                   cbor::champ("version", &Reglages::version),
                   cbor::champ("dossiers_couverts", &Reglages::dossiers_couverts),
                   cbor::champ("mode", &Reglages::mode),
                   cbor::champ("retention_jours", &Reglages::retention_jours),
                   cbor::champ("telemetrie", &Reglages::telemetrie),
                   cbor::champ("comptage_activation", &Reglages::comptage_activation),
                   cbor::champ("langue", &Reglages::langue),
                   cbor::champ("crochet_entrees", &Reglages::crochet_entrees),
                   cbor::champ("mineur", &Reglages::mineur),
                   cbor::champ("responsable", &Reglages::responsable),
                   cbor::champ("aide_distance", &Reglages::aide_distance),
                   cbor::champ("aides_techniques", &Reglages::aides_techniques)};
};

}  // namespace tesku_objets
