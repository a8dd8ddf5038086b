#include <fmt/format.h>

#include "tesku_revue/fusion/erreur.hpp"
#include "tesku_revue/ports.hpp"

TESKU_CBOR_INSTANCIER(tesku_revue::ports::evenement::FinDePlan);

namespace tesku_revue::fusion {

std::string ErreurFusion::texte() const {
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
        std::string operator()(const erreur::PlanNonEcrit&) const {
            return "plan non écrit sur disque";
        }
        std::string operator()(const erreur::CarnetIndisponible&) const {
            return "F07 indisponible (QZ-R06)";
        }
        std::string operator()(const erreur::PlaceInsuffisante&) const {
            return "place insuffisante (QZ-R04)";
        }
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

std::string ErreurC19::texte() const {
    switch (code) {
        case CodeC19::SessionFermee:
            return "session de la personne fermée (attendre_session)";
        case CodeC19::FichierOuvert:
            return "violation de partage : fichier ouvert";
        case CodeC19::CondenseDifferent:
            return "octets copiés différents du condensé attendu";
        case CodeC19::HorsDossiers:
            return "chemin hors des dossiers couverts";
        case CodeC19::PointRefuse:
            return "point d'analyse refusé";
        case CodeC19::CibleExiste:
            return "la cible existe déjà";
        case CodeC19::Introuvable:
            return "la source ou la cible n'existe pas";
        case CodeC19::DossierNonVide:
            return "dossier non vide";
        case CodeC19::RemplacementInterrompu:
            return "remplacement interrompu";
        case CodeC19::DisquePlein:
            return "place insuffisante sur le disque";
        case CodeC19::Panne:
            break;
    }
    return fmt::format("panne : {}", panne);
}

}  // namespace tesku_revue::ports
