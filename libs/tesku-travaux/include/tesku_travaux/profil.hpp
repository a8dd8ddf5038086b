// The reference profile of an assistant account: what it starts on its own when no job runs.
// Between jobs the account is brought back to it, unless the person kept the job's work.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "tesku_travaux/courtier.hpp"

namespace tesku_travaux::profil {

using courtier::ActionProfil;
using courtier::ElementPersistance;

struct ReferenceProfil {
    std::set<ElementPersistance> elements;

    [[nodiscard]] static ReferenceProfil depuis(const std::vector<ElementPersistance>& elements);
    friend bool operator==(const ReferenceProfil&, const ReferenceProfil&) = default;
};

// When an outcome `jete` was reported, the actions that remove what the jobs added and put
// back what they removed, the reference staying; otherwise no action, and what the account
// now holds becomes the reference (the person kept the work that set it up).
[[nodiscard]] std::pair<std::vector<ActionProfil>, ReferenceProfil> plan_entre_travaux(
    const ReferenceProfil& reference, const std::vector<ElementPersistance>& actuels, bool jete);

}  // namespace tesku_travaux::profil
