#include "tesku_objets/reglages.hpp"

#include <algorithm>

namespace tesku_objets {

bool Reglages::est_reduction_de_protection(const Reglages& n) const {
    const auto nouveau_dossier = std::any_of(
        n.dossiers_couverts.begin(), n.dossiers_couverts.end(), [&](const std::string& d) {
            return std::find(dossiers_couverts.begin(), dossiers_couverts.end(), d) ==
                   dossiers_couverts.end();
        });
    return nouveau_dossier || (crochet_entrees && !n.crochet_entrees) ||
           n.retention_jours < retention_jours ||
           (mode == ModeProtection::Toujours && n.mode == ModeProtection::ALaDemande) ||
           (mineur && !n.mineur) || (responsable && !n.responsable) ||
           (!aide_distance && n.aide_distance) || (!aides_techniques && n.aides_techniques) ||
           (!telemetrie && n.telemetrie) || (!comptage_activation && n.comptage_activation);
}

}  // namespace tesku_objets
