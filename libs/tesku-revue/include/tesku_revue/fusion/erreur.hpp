// The one error of merge planning, the plan executor, the merge entry points and the rollback.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "tesku_objets/ids.hpp"

namespace tesku_revue::fusion {

namespace erreur {
struct TravailIncomplet {};
struct CartesSansDecision {
    std::uint64_t nombre = 0;
};
struct ConfirmationDemandee {
    std::vector<tesku_objets::ids::IdCarte> cartes;
};
struct PlanNonEcrit {};
struct CarnetIndisponible {};
struct PlaceInsuffisante {};
struct Interrompue {
    std::string texte;
};
struct PlanIllisible {};
struct PlanDevenuFaux {};
// A plan that would outgrow its stored form or its journal record, or names an unsafe path:
// refused before anything is stored, locked or touched.
struct PlanTropGrand {
    std::string texte;
};
}  // namespace erreur

struct ErreurFusion
    : std::variant<erreur::TravailIncomplet, erreur::CartesSansDecision,
                   erreur::ConfirmationDemandee, erreur::PlanNonEcrit, erreur::CarnetIndisponible,
                   erreur::PlaceInsuffisante, erreur::Interrompue, erreur::PlanIllisible,
                   erreur::PlanDevenuFaux, erreur::PlanTropGrand> {
    using variant::variant;
    [[nodiscard]] std::string texte() const;
};

}  // namespace tesku_revue::fusion
