// The plan-building steps that merge and rollback plans share: the folders to create, one
// entry of each kind, a free name beside a file, and the assembly of the final ordered list.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tesku_revue/fusion/plan.hpp"
#include "tesku_revue/ports.hpp"

namespace tesku_revue::fusion::assemblage {

struct HachageCible {
    std::size_t operator()(const Cible& c) const noexcept {
        const std::hash<std::string> h;
        return h(c.racine) * 31 ^ h(c.chemin);
    }
};
using EnsembleCibles = std::unordered_set<Cible, HachageCible>;

struct Contexte {
    std::string autorisation;
    std::optional<std::uint64_t> element;
    TypeEntree type_entree = TypeEntree::Fichier;
};

// While a plan is built, `verse` fields hold a position in `versements`; the assembly turns
// them into positions in the final list.
struct EtatPlanification {
    explicit EtatPlanification(ports::LecteurReel& l) : lecteur(l) {}

    ports::LecteurReel& lecteur;
    // Entries the plan itself removes before it puts something else at their path: they count
    // as absent when the plan decides what to create.
    EnsembleCibles liberes;
    std::vector<OpPlan> versements;
    std::vector<OpPlan> ecritures;
    std::vector<OpPlan> renommages;
    std::vector<OpPlan> apres_renommages;  // writes over a moved file, at its new path
    std::vector<OpPlan> suppressions;
    std::vector<OpPlan> retraits;  // folders removed when empty
    EnsembleCibles dossiers;
    // The folders that are kept changes themselves: their entry carries the change, so that
    // the cleaning step spares them even when empty.
    std::unordered_map<Cible, Contexte, HachageCible> dossiers_gardes;
    // Built on first use (a name for both versions), then kept up to date.
    std::optional<EnsembleCibles> cibles_ecrites;
    std::set<std::string> racines;
};

// The position a folder removal's `verse` holds: outside every plan, so that it names no
// deposit (an empty folder holds nothing to keep).
inline constexpr std::uint64_t sans_depot = UINT64_MAX;

// Whether something is at the path as the plan will find it; a reader error counts as yes.
[[nodiscard]] bool existe(EtatPlanification& e, const Cible& c);
void noter_dossiers(EtatPlanification& e, const Cible& c);
void creer_dossier(EtatPlanification& e, const Cible& c,
                   const std::optional<Contexte>& garde = std::nullopt);
[[nodiscard]] std::uint64_t ajouter_verser(EtatPlanification& e, const Cible& c,
                                           const EtatBase& base, bool sans_retour_permis,
                                           const Contexte& x);
void ajouter_ecrire(EtatPlanification& e, const Cible& c, SourceEcriture source,
                    std::uint64_t taille, const std::optional<Condense>& condense, bool remplacer,
                    const EtatBase& base, std::optional<std::uint64_t> verse,
                    std::vector<AttributSecondaire> marques, const Contexte& x);
// A write over a file that a move of the same plan brings to `c`: it runs once the moves are
// done, so that a move that cannot be made leaves the old path as it was.
void ajouter_ecrire_deplace(EtatPlanification& e, const Cible& c, SourceEcriture source,
                            std::uint64_t taille, const std::optional<Condense>& condense,
                            const EtatBase& base, std::optional<std::uint64_t> verse,
                            std::vector<AttributSecondaire> marques, const Contexte& x);
void ajouter_renommer(EtatPlanification& e, const Cible& de, const Cible& vers,
                      const EtatBase& base, std::optional<std::uint64_t> verse, const Contexte& x);
void ajouter_supprimer(EtatPlanification& e, const Cible& c, std::uint64_t verse,
                       const Contexte& x);
void ajouter_retrait(EtatPlanification& e, const Cible& c, const Contexte& x);
[[nodiscard]] Cible nom_pour_les_deux(EtatPlanification& e, const Cible& c);
[[nodiscard]] bool avant_chemin(const std::string& a, const std::string& b);
[[nodiscard]] Plan assembler_plan(EtatPlanification& e, std::string id, GenrePlan genre,
                                  std::string travail, std::string personne,
                                  const std::string& autorisation, std::optional<Issue> issue);

}  // namespace tesku_revue::fusion::assemblage
