// The outbound gate's summary of one held request, as the journal records it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tesku_objets {

struct ResumeHote {
    std::optional<std::string> destinataire;
    std::optional<std::pair<std::uint64_t, std::string>> montant;  // amount, ISO 4217 code
    std::optional<std::string> site;
    std::optional<std::uint64_t> taille;

    friend bool operator==(const ResumeHote&, const ResumeHote&) = default;
};

}  // namespace tesku_objets
