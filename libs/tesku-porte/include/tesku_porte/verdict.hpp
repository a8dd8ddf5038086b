// What the gate tells the rest of the system about one examination: the verdict, the reason
// of a refusal with its one-line text form, the events queued for the job's record and the
// notices kept about volumes, caps, lost actions and the global budget.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tesku_objets/ids.hpp"
#include "tesku_objets/listes.hpp"

namespace tesku_porte {

using tesku_objets::ClasseAction;
using tesku_objets::ids::IdActionRetenue;
using tesku_objets::ids::IdTravail;

namespace motif {
struct HorsTravail {};
struct ConnexionSeulement {};
struct PreparationSeulement {};
struct NonServi {};
struct TiersRefuse {};
struct TropGros {
    IdActionRetenue id;
};
struct LotPlein {
    IdActionRetenue id;
};
struct DejaEnvoyee {
    std::optional<std::uint16_t> code_retour;
};
struct Gele {};
struct Plafond {};
struct RelaisEditeur {};
}  // namespace motif

struct MotifRefus
    : std::variant<motif::HorsTravail, motif::ConnexionSeulement, motif::PreparationSeulement,
                   motif::NonServi, motif::TiersRefuse, motif::TropGros, motif::LotPlein,
                   motif::DejaEnvoyee, motif::Gele, motif::Plafond, motif::RelaisEditeur> {
    using variant::variant;
};

// "LotPlein(IdActionRetenue(\"ar-3\"))", "DejaEnvoyee { code_retour: Some(200) }", "Gele".
[[nodiscard]] std::string texte(const MotifRefus& motif);
// The same, one field per line with four spaces of indent.
[[nodiscard]] std::string texte_multiligne(const MotifRefus& motif);
// IdActionRetenue("...") with backslash escapes.
[[nodiscard]] std::string texte(const IdActionRetenue& id);

namespace verdict {
struct Passe {};
struct Retenue {
    IdActionRetenue id;
    std::string regle;     // the rule reference, "<id>@v<version>"
    std::uint8_t maniere;  // 0 new, 1 already held, 2 replaced, 3 grouped
    ClasseAction classe;
};
struct Refusee {
    MotifRefus motif;
};
}  // namespace verdict

struct Verdict : std::variant<verdict::Passe, verdict::Retenue, verdict::Refusee> {
    using variant::variant;
};

// One event queued for the job's record. The four fields without a role here are filled by
// other producers of the record: the gate leaves them as built.
struct EvenementPorte {
    std::optional<std::uint64_t> sequence;
    std::optional<std::uint64_t> duree_ms;
    std::string id;  // "ev-porte-<n>"
    IdTravail travail;
    std::string nom;
    std::optional<std::string> origine;
    std::optional<std::string> site;
    std::optional<std::string> detail;
    std::uint64_t instant = 0;
    bool visible = true;
    std::uint8_t niveau = 2;
};

namespace avis {
struct VolumeAtteint {
    IdTravail travail;
    std::uint64_t octets;
};
struct PlafondAtteint {
    IdTravail travail;
    std::string site;
};
struct ActionsPerdues {
    IdTravail travail;
    std::vector<IdActionRetenue> ids;
};
struct BudgetGlobal {
    IdTravail travail;
    std::string cle;
    std::uint64_t nombre;
    bool second_budget_possible;
};
}  // namespace avis

struct AvisPorte : std::variant<avis::VolumeAtteint, avis::PlafondAtteint, avis::ActionsPerdues,
                                avis::BudgetGlobal> {
    using variant::variant;
};

}  // namespace tesku_porte
