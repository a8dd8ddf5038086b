/*
 * Decides whether a job may move from one state to another, as a pure function with no stored
 * state. An event and the current state select one row of a fixed table, the event's parameter
 * then picks the reason or the target state, and the nature of the job may replace or forbid that
 * reason. The result is either a complete transition for the caller to record or an error saying
 * what was refused. Separately, a freeze is confirmed by comparing the expected identifiers with
 * those reported frozen.
 */
#include "tesku_travaux/machine.hpp"

#include <algorithm>
#include <optional>

namespace tesku_travaux::machine {

namespace {

using E = EtatTravail;
using T = TypeEvenement;
using N = NatureTravail;

// One bit for each nature, so the three natures must have the values 0 to 2.
constexpr std::uint8_t toutes = 0b111;
constexpr std::uint8_t bit(N n) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(n));
}

// One row: an event from a state. The target and reason may depend on the parameter: the
// target through `vers` indexed by it (one entry: fixed), the reason as `motif` plus it.
struct Ligne {
    T evenement;
    E depuis;
    std::array<E, 3> vers;
    // With 1 the target is the first entry whatever the parameter; otherwise the parameter is the
    // index, so parametre_max must stay below 3.
    std::uint8_t nb_vers;
    Motif motif;
    bool motif_plus_parametre;
    // Highest parameter accepted; 0 for events that take none.
    std::uint8_t parametre_max;
};

// Builds a row with one target, one reason and no parameter.
constexpr Ligne ligne(T ev, E depuis, E vers, Motif m) {
    return {ev, depuis, {vers, vers, vers}, 1, m, false, 0};
}

// The search stops at the first match, so an event and state pair must appear once. Clos and
// Abandonne start no row, which makes them final. For SignalerIssue, 0 leads to Garde, 1 to Jete
// and 2 to Partiel, and from Partiel a job can return to review or be closed.
constexpr std::array table{
    ligne(T::Lancer, E::Prepare, E::EnCours, Motif::Lance),
    Ligne{
        T::EchecOuverture, E::Prepare, {E::Clos, E::Clos, E::Clos}, 1, Motif::EchecDouble, true, 6},
    Ligne{T::SignalerFin, E::EnCours, {E::Fini, E::Fini, E::Fini}, 1, Motif::MainRendue, true, 6},
    ligne(T::Suspendre, E::EnCours, E::Suspendu, Motif::ServiceArrete),
    ligne(T::Reprendre, E::Suspendu, E::EnCours, Motif::Reprise),
    ligne(T::Revoir, E::Partiel, E::EnRevue, Motif::Revoir),
    ligne(T::SignalerClasse, E::Fini, E::EnRevue, Motif::Classe),
    Ligne{T::SignalerIssue,
          E::EnRevue,
          {E::Garde, E::Jete, E::Partiel},
          3,
          Motif::Decisions,
          false,
          2},
    ligne(T::SignalerClos, E::Garde, E::Clos, Motif::FusionFaite),
    ligne(T::SignalerClos, E::Jete, E::Clos, Motif::FusionFaite),
    ligne(T::SignalerClos, E::Partiel, E::Clos, Motif::FusionFaite),
    ligne(T::Abandonner, E::Prepare, E::Abandonne, Motif::SansDecisionJ14),
    ligne(T::Abandonner, E::EnCours, E::Abandonne, Motif::SansDecisionJ14),
    ligne(T::Abandonner, E::Suspendu, E::Abandonne, Motif::SansDecisionJ14),
    ligne(T::Abandonner, E::Fini, E::Abandonne, Motif::SansDecisionJ14),
    ligne(T::Abandonner, E::EnRevue, E::Abandonne, Motif::SansDecisionJ14),
    ligne(T::CloreSansRevue, E::Fini, E::Clos, Motif::Fermeture),
};

// Reasons that belong to one nature of job only; every other reason fits all three.
constexpr std::uint8_t natures_du_motif(Motif m) {
    switch (m) {
        case Motif::ConnexionExpiree:
        case Motif::ConnexionFaite:
        case Motif::ConnexionClose:
            return bit(N::Connexion);
        case Motif::PreparationFaite:
        case Motif::PreparationExpiree:
        case Motif::PreparationClose:
            return bit(N::Preparation);
        default:
            return toutes;
    }
}

// A nature's own reason for the events that close a job without a review.
Motif motif_de_nature(T ev, N nature, Motif motif) {
    // Only these two events have their reason replaced; for the third nature, and for every other
    // event, the table's reason passes through unchanged.
    if (ev == T::Abandonner) {
        if (nature == N::Connexion) return Motif::ConnexionExpiree;
        if (nature == N::Preparation) return Motif::PreparationExpiree;
    }
    if (ev == T::CloreSansRevue) {
        if (nature == N::Connexion) return Motif::ConnexionClose;
        if (nature == N::Preparation) return Motif::PreparationClose;
    }
    return motif;
}

// Listed in the order of the event values, which start at 1; hence the subtraction in nom.
constexpr std::array<std::string_view, 11> noms_evenements{
    "lancer",        "echec_ouverture", "signaler_fin",    "suspendre",
    "reprendre",     "revoir",          "signaler_classe", "signaler_issue",
    "signaler_clos", "abandonner",      "clore_sans_revue"};

}  // namespace

std::string_view nom(TypeEvenement t) {
    return noms_evenements[static_cast<std::size_t>(t) - 1];
}

std::string ErreurTransition::texte() const {
    if (auto* e = std::get_if<EvenementInterdit>(this))
        return "transition_interdite : " + std::string(nom(e->evenement)) + " depuis l'état " +
               std::string(tesku_objets::nom(e->etat));
    const auto& m = std::get<MotifImpossible>(*this);
    return "transition_interdite : motif " + std::string(tesku_objets::nom(m.motif)) +
           " impossible pour la nature " + std::string(tesku_objets::nom(m.nature));
}

socle::Resultat<Transition, ErreurTransition> transition(NatureTravail nature, EtatTravail etat,
                                                         Evenement evenement) {
    auto it = std::find_if(table.begin(), table.end(), [&](const Ligne& l) {
        return l.evenement == evenement.type && l.depuis == etat;
    });
    if (it == table.end())
        return socle::echec(ErreurTransition(EvenementInterdit{evenement.type, etat}));
    const Ligne& l = *it;
    const std::uint8_t p = evenement.parametre;
    // Too large a parameter is refused either way; the test below only chooses the error. If the
    // offset still lands on an existing reason, the error names that reason, otherwise the event
    // is reported as forbidden from this state.
    if (p > l.parametre_max) {
        const auto m = static_cast<std::uint8_t>(static_cast<std::uint8_t>(l.motif) + p);
        if (l.motif_plus_parametre && m < noms_cbor(Motif{}).size())
            return socle::echec(ErreurTransition(MotifImpossible{static_cast<Motif>(m), nature}));
        return socle::echec(ErreurTransition(EvenementInterdit{evenement.type, etat}));
    }
    // The parameter counts places from the row's reason: SignalerFin with 0 gives MainRendue, with
    // 3 the reason three places later. Reordering the reasons would therefore change what these
    // events mean.
    Motif motif = l.motif_plus_parametre
                      ? static_cast<Motif>(static_cast<std::uint8_t>(l.motif) + p)
                      : l.motif;
    // Must come before the check below, so that a substituted reason is judged rather than the
    // table's general one.
    motif = motif_de_nature(l.evenement, nature, motif);
    // A reason such as ConnexionFaite has a single bit, so the other two natures give 0 and are
    // refused.
    if ((natures_du_motif(motif) & bit(nature)) == 0)
        return socle::echec(ErreurTransition(MotifImpossible{motif, nature}));
    // Within bounds, because the parameter was already held to the row's maximum, 2 for the row
    // with several targets.
    const EtatTravail vers = l.vers[l.nb_vers == 1 ? 0 : p];
    return Transition{etat, vers, evenement.numero(), motif};
}

bool PreuveGel::confirmer(bool drapeau, const std::vector<tesku_objets::ids::IdDouble>& attendus,
                          const std::vector<tesku_objets::ids::IdDouble>& geles) {
    if (!drapeau) return false;
    // Each expected identifier must be among the frozen ones; extra frozen ones do not matter.
    // With nothing expected, the flag alone decides: expecting A and B with A and C frozen fails,
    // expecting only A passes.
    return std::all_of(attendus.begin(), attendus.end(), [&](const auto& id) {
        return std::find(geles.begin(), geles.end(), id) != geles.end();
    });
}

}  // namespace tesku_travaux::machine
