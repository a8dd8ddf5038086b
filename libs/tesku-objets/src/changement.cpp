/*
 * Extracts the part of a change's path between the `persistance:` prefix and the first slash.
 */
#include "tesku_objets/changement.hpp"

namespace tesku_objets {

std::optional<std::string_view> Changement::genre_persistance() const {
    constexpr std::string_view prefixe = "persistance:";
    const std::string_view c = chemin;
    if (c.size() < prefixe.size() || c.substr(0, prefixe.size()) != prefixe) return std::nullopt;
    const std::string_view reste = c.substr(prefixe.size());
    // Without a slash the whole rest is kept.
    return reste.substr(0, reste.find('/'));
}

}  // namespace tesku_objets
