// What the panel's source files share: the language test, the texts said in several places,
// and the notice lifetimes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tesku_service/langue.hpp"

namespace orvel_tesku::panneau::interne {

using tesku_service::langue::t;

inline constexpr std::uint64_t duree_avis = 8'000;
inline constexpr std::uint64_t duree_alerte = 60'000;
inline constexpr std::uint64_t fenetre_retour = 600'000;

inline bool francais() {
    return tesku_service::langue::langue() == tesku_service::langue::Langue::Francais;
}

inline std::string reponse_inattendue() {
    return std::string(t("Réponse inattendue du service.", "Unexpected answer from the service."));
}

// Joins texts with a separator.
template <typename Liste>
std::string joindre(const Liste& morceaux, std::string_view separateur) {
    std::string sortie;
    bool premier = true;
    for (const auto& m : morceaux) {
        if (!premier) sortie += separateur;
        sortie += m;
        premier = false;
    }
    return sortie;
}

}  // namespace orvel_tesku::panneau::interne
