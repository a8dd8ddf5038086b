// Turning a decided review into a merge plan, and the merge itself: the plan is stored before
// any real file is touched, carried out by the executor, and what it could not do comes back
// to the review as cards.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_objets/ids.hpp"
#include "tesku_revue/catalogue.hpp"
#include "tesku_revue/fusion/erreur.hpp"
#include "tesku_revue/fusion/executeur.hpp"
#include "tesku_revue/fusion/plan.hpp"
#include "tesku_revue/ports.hpp"
#include "tesku_revue/revue.hpp"

namespace tesku_revue::fusion {

// The person's explicit confirmation of the kept cards that ask for one.
struct Confirmation {
    std::string travail;
    std::vector<tesku_objets::ids::IdCarte> cartes;
};

// The merge plan of a decided review. Pure but for `LecteurReel::existe`; writes nothing.
[[nodiscard]] socle::Resultat<Plan, ErreurFusion> planifier(
    const revue::Revue& revue, const std::optional<Confirmation>& confirmation,
    ports::LecteurReel& lecteur);

// The kept changes that would put a new entry where the person's own choices keep the entry
// the job deleted: neither can give way, so the new entry is left out. Their positions.
[[nodiscard]] std::vector<std::size_t> places_gardees(const revue::Revue& revue);
// The kept changes that would put a new entry inside a folder the job made and the person
// left as before: without that folder they cannot land. Their positions.
[[nodiscard]] std::vector<std::size_t> sous_dossiers_laisses(const revue::Revue& revue);

// Applies a decided review. A plan of the job already stored (an earlier run stopped on an
// error) is carried on first, so its deposits are never lost, and a new plan then carries out
// what was kept since; otherwise a new plan is made, checked, stored and run. Carried-out
// changes are marked in the review and what was skipped comes back as cards.
[[nodiscard]] socle::Resultat<Bilan, ErreurFusion> fusionner(
    revue::Revue& revue, const std::optional<Confirmation>& confirmation,
    const catalogue::Catalogue& catalogue, ports::Ports& ports);

}  // namespace tesku_revue::fusion
