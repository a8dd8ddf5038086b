#include "tesku_revue/fusion/planification.hpp"

namespace tesku_revue::fusion {

socle::Resultat<Plan, ErreurFusion> planifier(const revue::Revue&,
                                              const std::optional<Confirmation>&,
                                              ports::LecteurReel&) {
    return socle::echec(ErreurFusion{erreur::TravailIncomplet{}});
}

socle::Resultat<Bilan, ErreurFusion> fusionner(revue::Revue&, const std::optional<Confirmation>&,
                                               const catalogue::Catalogue&, ports::Ports&) {
    return socle::echec(ErreurFusion{erreur::TravailIncomplet{}});
}

}  // namespace tesku_revue::fusion
