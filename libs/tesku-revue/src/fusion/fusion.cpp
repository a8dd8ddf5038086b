// Applying a decided review: the job's stored plan carried on, or a new one made and run;
// then what became of each change goes back to the review.
#include "tesku_revue/fusion/planification.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace tesku_revue::fusion {

namespace {

using regles::CodeRegle;
using tesku_objets::Couleur;

// The job's plan an earlier run left in the store, if any.
std::optional<Plan> plan_en_attente(const revue::Revue& r, ports::DepotPlans& plans) {
    for (const auto& octets : plans.lire_tous()) {
        auto p = lire_plan(octets);
        if (p && p->genre == GenrePlan::Fusion && p->travail == r.travail &&
            p->personne == r.titulaire)
            return std::move(*p);
    }
    return std::nullopt;
}

socle::Resultat<Bilan, ErreurFusion> poursuivre(Plan& plan, ports::Ports& ports) {
    plan.repris = true;
    if (auto ecrit = ecrire_plan(plan, ports.plans); !ecrit) return socle::echec(ecrit.error());
    if (auto verrou = verrouiller_racines(plan, ports.services); !verrou)
        return Bilan{plan.id, {}, verrou.error()};
    return executer_operations(plan, ports);
}

void marquer(revue::Revue& r, const Plan& plan) {
    std::map<std::uint64_t, bool> faits;
    for (const auto& o : plan.operations) {
        if (!o.element) continue;
        const bool fait = std::holds_alternative<Faite>(o.etat);
        const auto [it, neuf] = faits.try_emplace(*o.element, fait);
        if (!neuf) it->second = it->second && fait;
    }
    for (const auto& [k, fait] : faits)
        if (fait && k < r.ecartees.size()) r.ecartees[k] = revue::Ecart::Faite;
}

void cartes_des_ignorees(revue::Revue& r, const Bilan& b, const catalogue::Catalogue& cat,
                         ports::LecteurReel& lecteur) {
    const auto ajouter = [&](CodeRegle code, Couleur couleur, catalogue::Gabarit g,
                             std::vector<std::size_t> positions) {
        auto c = revue::nouvelle_carte(r.travail, r.id_suivant(), code, couleur, g, cat);
        c.changements = std::move(positions);
        cartes::remplir_sujets(c, r.entrees, r.entrees.size(), r.racines);
        r.cartes.push_back(std::move(c));
    };
    std::vector<std::size_t> magasin;
    for (const auto& o : b.non_appliques) {
        if (!o.element) continue;
        const auto k = static_cast<std::size_t>(*o.element);
        const bool valide = k < r.entrees.size();
        switch (o.motif) {
            case MotifConflit::Conflit:
                if (valide) {
                    auto& e = r.entrees[k];
                    const auto id = lecteur.identite(o.cible);
                    e.identite_reelle = id ? *id : std::nullopt;
                    e.present_reel = e.identite_reelle.has_value();
                    const auto c = lecteur.condense(o.cible);
                    e.condense_reel = c ? *c : std::nullopt;
                }
                ajouter(CodeRegle::C07, Couleur::Orange, catalogue::Gabarit::Con, {k});
                break;
            case MotifConflit::Ouvert:
                ajouter(CodeRegle::Message, Couleur::Orange, catalogue::Gabarit::Ouv, {k});
                break;
            case MotifConflit::Altere:
            case MotifConflit::Refuse:
                if (k < r.ecartees.size()) r.ecartees[k] = revue::Ecart::Refusee;
                ajouter(CodeRegle::Message, Couleur::Rouge, catalogue::Gabarit::R11, {k});
                break;
            case MotifConflit::MagasinPlein:
                magasin.push_back(k);
                break;
            case MotifConflit::Dependance:
                break;
            case MotifConflit::Interdit:
            case MotifConflit::Protege:
            case MotifConflit::LectureSeule:
            case MotifConflit::AutreDisque:
            case MotifConflit::NomTropLong:
            case MotifConflit::VolumePlein:
            case MotifConflit::DossierOccupe:
            case MotifConflit::DossierHabite:
            case MotifConflit::PlaceGardee:
            case MotifConflit::DossierLaisse:
                // Asked again, the folder would say the same, and what the person keeps stays
                // kept: the change is left out, and the reply names it with its reason; no
                // card waits for it.
                if (k < r.ecartees.size()) r.ecartees[k] = revue::Ecart::Refusee;
                break;
        }
    }
    if (!magasin.empty())
        ajouter(CodeRegle::Message, Couleur::Rouge, catalogue::Gabarit::Mag, std::move(magasin));
}

}  // namespace

socle::Resultat<Bilan, ErreurFusion> fusionner(revue::Revue& revue,
                                               const std::optional<Confirmation>& confirmation,
                                               const catalogue::Catalogue& catalogue,
                                               ports::Ports& ports) {
    // What the person's choices keep out is left out before any plan is made, and told with
    // what the plan left out.
    std::vector<OperationIgnoree> tenues;
    for (const auto p : places_gardees(revue)) {
        const auto& en = revue.entrees[p];
        revue.ecartees[p] = revue::Ecart::Refusee;
        tenues.push_back(OperationIgnoree{p, Cible{revue.racines.at(*en.double_), en.chemin},
                                          MotifConflit::PlaceGardee});
    }
    for (const auto p : sous_dossiers_laisses(revue)) {
        const auto& en = revue.entrees[p];
        revue.ecartees[p] = revue::Ecart::Refusee;
        tenues.push_back(OperationIgnoree{p, Cible{revue.racines.at(*en.double_), en.chemin},
                                          MotifConflit::DossierLaisse});
    }
    const auto conclure =
        [&](const Plan& plan,
            socle::Resultat<Bilan, ErreurFusion> fait) -> socle::Resultat<Bilan, ErreurFusion> {
        if (!fait || !std::holds_alternative<arret::Fini>(fait->arret)) return fait;
        fait->non_appliques.insert(fait->non_appliques.end(), tenues.begin(), tenues.end());
        tenues.clear();
        marquer(revue, plan);
        cartes_des_ignorees(revue, *fait, catalogue, ports.lecteur);
        return fait;
    };
    auto plan = planifier(revue, confirmation, ports.lecteur);
    if (!plan) return socle::echec(plan.error());
    // A plan stopped by an error holds deposits already made: it is carried on as it stands,
    // never replaced by a new one.
    auto attente = plan_en_attente(revue, ports.plans);
    if (!attente) {
        auto fait = executer(*plan, ports);
        return conclure(*plan, std::move(fait));
    }
    // Changes the person has kept since that run are not in it: the stored plan then leaves
    // the job open, and a new plan carries them out and closes the job with the outcome of
    // the final decisions.
    std::set<std::uint64_t> portes;
    for (const auto& o : attente->operations)
        if (o.element) portes.insert(*o.element);
    const bool reste =
        std::any_of(plan->operations.begin(), plan->operations.end(),
                    [&](const OpPlan& o) { return o.element && !portes.contains(*o.element); });
    if (reste) attente->issue.reset();
    auto fait = conclure(*attente, poursuivre(*attente, ports));
    if (!reste || !fait || !std::holds_alternative<arret::Fini>(fait->arret) ||
        std::any_of(fait->non_appliques.begin(), fait->non_appliques.end(),
                    [](const OperationIgnoree& o) { return !laisse_sans_carte(o.motif); }))
        return fait;
    plan = planifier(revue, confirmation, ports.lecteur);
    if (!plan) return socle::echec(plan.error());
    auto suite = executer(*plan, ports);
    return conclure(*plan, std::move(suite));
}

}  // namespace tesku_revue::fusion
