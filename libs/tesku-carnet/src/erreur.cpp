/*
 * Turns an error case into its message. Where the message ends in a colon the detail is appended;
 * in the other cases a detail is dropped even when it is set.
 */
#include "tesku_carnet/erreur.hpp"

namespace tesku_carnet::erreur {

std::string ErreurCarnet::texte() const {
    switch (cas) {
        case Cas::EntreeRefusee:
            return "entrée refusée (QZ-C10) : " + detail;
        case Cas::MagasinPlein:
            return "MAGASIN_PLEIN";
        case Cas::Oublie:
            return "ce travail a été oublié";
        case Cas::Inconnu:
            return "travail inconnu du carnet de cette personne";
        case Cas::VersionAbsente:
            return "version absente du magasin";
        case Cas::VersionAbimee:
            return "version abîmée dans le magasin";
        case Cas::PlanExpire:
            return "plan de retour expiré";
        case Cas::PlanInvalide:
            return "plan de retour invalide : " + detail;
        case Cas::ChoixRequis:
            return "choix requis pour un fichier unique modifié depuis";
        case Cas::FichierChange:
            return "un fichier a changé depuis le calcul du plan";
        case Cas::HorsBornes:
            return "valeur hors bornes : " + detail;
        case Cas::TableIllisible:
            return "table des clés illisible (QZ-C08)";
        case Cas::Coffre:
            return "coffre : " + detail;
        case Cas::Disque:
            return "disque : " + detail;
        case Cas::Interne:
            return "interne : " + detail;
    }
    // Reached only by a value outside the cases above, and gives an empty text. Without a default
    // label, compilers that check switches over enums can point out a new case that has no
    // message.
    return {};
}

}  // namespace tesku_carnet::erreur
