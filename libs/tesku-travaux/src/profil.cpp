/*
 * Plans how a profile's persistence items return to a reference after thrown-away work, or makes
 * the current items the new reference when work is kept.
 */
#include "tesku_travaux/profil.hpp"

namespace tesku_travaux::profil {

ReferenceProfil ReferenceProfil::depuis(const std::vector<ElementPersistance>& elements) {
    return {{elements.begin(), elements.end()}};
}

std::pair<std::vector<ActionProfil>, ReferenceProfil> plan_entre_travaux(
    const ReferenceProfil& reference, const std::vector<ElementPersistance>& actuels, bool jete) {
    if (!jete) return {{}, ReferenceProfil::depuis(actuels)};
    const std::set<ElementPersistance> presents(actuels.begin(), actuels.end());
    std::vector<ActionProfil> actions;
    // Removals come before restorations: reference {a} with current {b} gives Retirer b, then
    // Remettre a.
    for (const auto& e : presents)
        if (!reference.elements.contains(e)) actions.push_back({ActionProfil::Genre::Retirer, e});
    for (const auto& e : reference.elements)
        if (!presents.contains(e)) actions.push_back({ActionProfil::Genre::Remettre, e});
    return {std::move(actions), reference};
}

}  // namespace tesku_travaux::profil
