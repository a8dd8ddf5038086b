// Hosts and registrable domains: the normal form of a host, whether a host lies within a
// domain, and the registrable domain of a host under a short list of registrable suffixes
// (not the public suffix list: a host that no listed suffix ends is its last two labels).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tesku_porte::domaine {

// Trimmed, without trailing dots or enclosing brackets, ASCII letters in lower case.
[[nodiscard]] std::string normaliser_hote(std::string_view hote);
[[nodiscard]] bool sous_domaine_de(std::string_view hote, std::string_view domaine);
[[nodiscard]] std::string domaine_enregistrable(std::string_view hote,
                                                const std::vector<std::string>& suffixes);

[[nodiscard]] bool est_ipv4(std::string_view texte) noexcept;
[[nodiscard]] bool est_ipv6(std::string_view texte) noexcept;

}  // namespace tesku_porte::domaine
