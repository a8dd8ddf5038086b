// What the panel's source files share: the language test, the texts said in several places,
// and the notice lifetimes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orvel_tesku/difference.hpp"
#include "tesku_service/api/vues.hpp"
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

// Kind of change of one file of a detail (the values of `revue::Nature`), and its added and
// removed bytes; a file whose excerpt was cut short counts whole.
std::uint8_t nature_fichier(const tesku_service::api::VueFichierDetail& f);
difference::Ecart ecart_fichier(const tesku_service::api::VueFichierDetail& f);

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
