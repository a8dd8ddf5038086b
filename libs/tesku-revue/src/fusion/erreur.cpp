/*
 * Turns the two error types of a plan run into French text: `ErreurFusion`, which ends a run, and
 * `ErreurApplication`, which the applier returns for one operation. The second often feeds the
 * first: the executor puts an applier error's text inside `Interrompue`, so one message can nest
 * in another. A rollback concluded after a failure also carries this text in its `Bilan`. Nothing
 * here changes state.
 */
#include <fmt/format.h>

#include "tesku_objets/cbor/codec.hpp"
#include "tesku_revue/fusion/erreur.hpp"
#include "tesku_revue/ports.hpp"

// `verifier_plan` encodes this event by itself, to learn before a run whether its journal entry
// would fit.
TESKU_CBOR_INSTANCIER(tesku_revue::ports::evenement::FinDePlan);

namespace tesku_revue::fusion {

std::string ErreurFusion::texte() const {
    // One overload per alternative and no catch-all, so an alternative added without its text does
    // not compile.
    struct Texte {
        std::string operator()(const erreur::TravailIncomplet&) const {
            return "travail incomplet (QZ-R01)";
        }
        std::string operator()(const erreur::CartesSansDecision& e) const {
            return fmt::format("{} carte(s) sans décision", e.nombre);
        }
        std::string operator()(const erreur::ConfirmationDemandee&) const {
            return "CONFIRMATION_DEMANDEE";
        }
        // Covers a plan that could not be encoded as well as one the store did not write.
        std::string operator()(const erreur::PlanNonEcrit&) const {
            return "plan non écrit sur disque";
        }
        // Also raised when the version store is unavailable or cannot make its deposits durable,
        // not just when the journal refuses the conclusion.
        std::string operator()(const erreur::CarnetIndisponible&) const {
            return "F07 indisponible (QZ-R06)";
        }
        std::string operator()(const erreur::PlaceInsuffisante&) const {
            return "place insuffisante (QZ-R04)";
        }
        // With an applier failure whose `panne` is "x", this reads "fusion interrompue : panne :
        // x".
        std::string operator()(const erreur::Interrompue& e) const {
            return fmt::format("fusion interrompue : {}", e.texte);
        }
        std::string operator()(const erreur::PlanIllisible&) const { return "plan illisible"; }
        std::string operator()(const erreur::PlanDevenuFaux&) const {
            return "plan devenu faux (QZ-R07)";
        }
        std::string operator()(const erreur::PlanTropGrand& e) const {
            return fmt::format("plan refusé : {}", e.texte);
        }
    };
    return std::visit(Texte{}, static_cast<const variant&>(*this));
}

}  // namespace tesku_revue::fusion

namespace tesku_revue::ports {

std::string ErreurApplication::texte() const {
    switch (code) {
        case CodeApplication::SessionFermee:
            return "session de la personne fermée (attendre_session)";
        case CodeApplication::FichierOuvert:
            return "violation de partage : fichier ouvert";
        case CodeApplication::CondenseDifferent:
            return "octets copiés différents du condensé attendu";
        case CodeApplication::HorsDossiers:
            return "chemin hors des dossiers couverts";
        case CodeApplication::PointRefuse:
            return "point d'analyse refusé";
        case CodeApplication::CibleExiste:
            return "la cible existe déjà";
        case CodeApplication::Introuvable:
            return "la source ou la cible n'existe pas";
        case CodeApplication::DossierNonVide:
            return "dossier non vide";
        case CodeApplication::RemplacementInterrompu:
            return "remplacement interrompu";
        case CodeApplication::CibleChangee:
            return "la cible a changé depuis sa vérification";
        // Unlike `VolumePlein`, which leaves out a single entry, this code stops the run as
        // `PlaceInsuffisante`.
        case CodeApplication::DisquePlein:
            return "place insuffisante sur le disque";
        // Leaves the switch for the final return, the one text that carries a detail; a value
        // outside the listed codes would end there too.
        case CodeApplication::Panne:
            break;
        case CodeApplication::Interdit:
            return "écriture refusée dans le dossier";
        case CodeApplication::Protege:
            return "fichier ou dossier protégé contre les changements";
        case CodeApplication::LectureSeule:
            return "disque en lecture seule";
        case CodeApplication::AutreDisque:
            return "déplacement vers un autre disque";
        case CodeApplication::NomTropLong:
            return "nom trop long pour le disque";
        case CodeApplication::VolumePlein:
            return "disque du dossier plein";
    }
    return fmt::format("panne : {}", panne);
}

}  // namespace tesku_revue::ports
