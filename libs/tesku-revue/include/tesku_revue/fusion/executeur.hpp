// Carries out a stored plan entry by entry against the real folders, writing the plan again
// after each batch of entries so that a run cut short is carried on from its first entry not
// recorded as done. Every operation first checks whether an earlier attempt already did it.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_revue/fusion/erreur.hpp"
#include "tesku_revue/fusion/plan.hpp"
#include "tesku_revue/ports.hpp"

namespace tesku_revue::fusion {

struct OperationIgnoree {
    std::optional<std::uint64_t> element;
    Cible cible;  // for a rename, its source
    MotifConflit motif = MotifConflit::Conflit;
    friend bool operator==(const OperationIgnoree&, const OperationIgnoree&) = default;
};

namespace arret {
struct Fini {};
struct Verrou {
    std::string racine;
};
struct Session {};
}  // namespace arret
using Arret = std::variant<arret::Fini, arret::Verrou, arret::Session>;

// What stopped a rollback, which was then concluded with what it had done: the entry that
// failed, or none when the run stopped between entries.
struct EchecEntree {
    std::optional<Cible> cible;
    std::string texte;
    // The file entries after it that were not tried.
    std::uint64_t non_tentes = 0;
    // What stopped it, for the words the person reads.
    std::optional<ErreurFusion> erreur = std::nullopt;
};

struct Bilan {
    std::string id;
    std::vector<OperationIgnoree> non_appliques;
    Arret arret;
    // What the run's conclusion wrote to the journal, when it got there.
    std::vector<ports::FichierTraite> traites = {};
    std::optional<EchecEntree> echec = std::nullopt;
};

// The longest version reference the size check assumes for a deposit still to be made.
inline constexpr std::size_t reference_max = 256;

// Refuses a plan whose stored form could outgrow the cap once every deposit is recorded, whose
// journal record would, or that names a path outside the one relative-path rule.
[[nodiscard]] socle::Resultat<void, ErreurFusion> verifier_plan(const Plan& plan);

// A rollback whose entry fails is concluded with what it has done: the files already brought
// back stay so and are journalled, its roots are unlocked, and the report names that entry.
// Only when the conclusion fails too is the error returned, with the plan left stored.
[[nodiscard]] socle::Resultat<Bilan, ErreurFusion> executer_operations(Plan& plan,
                                                                       ports::Ports& ports);
[[nodiscard]] socle::Resultat<void, ErreurFusion> ecrire_plan(const Plan& plan,
                                                              ports::DepotPlans& plans);
// Locks every root; on a refusal releases all it registered, the refused root included, and
// answers that root.
[[nodiscard]] socle::Resultat<void, arret::Verrou> verrouiller_racines(
    const Plan& plan, ports::ServicesTravail& services);
[[nodiscard]] std::vector<OperationIgnoree> operations_ignorees(
    const std::vector<OpPlan>& operations);

// Writes the plan, locks its roots and runs it; a plan failing `verifier_plan` is refused with
// nothing stored or locked.
[[nodiscard]] socle::Resultat<Bilan, ErreurFusion> executer(Plan& plan, ports::Ports& ports);
[[nodiscard]] socle::Resultat<Plan, ErreurFusion> lire_plan(std::span<const std::uint8_t> octets);
// Carries on every stored plan of the person (every plan when none is given).
[[nodiscard]] std::vector<socle::Resultat<Bilan, ErreurFusion>> reprendre(
    const std::optional<std::string>& personne, ports::Ports& ports);

}  // namespace tesku_revue::fusion
