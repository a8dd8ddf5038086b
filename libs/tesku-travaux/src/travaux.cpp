/*
 * Turns job conflicts, job errors and opening refusals into texts, and holds the path comparison
 * and the choice of record kind for a transition. The texts nest: an error that wraps another puts
 * a prefix before the inner text, so a deferred opening on a locked folder "/a" reads "differe :
 * dossier verrouillé : /a". Path comparison first brings both sides to one normal form.
 */
#include "tesku_travaux/travaux.hpp"

#include "socle/surcharge.hpp"
#include "socle/unicode.hpp"
#include "socle/utf8.hpp"
#include "tesku_objets/chemin.hpp"

namespace tesku_travaux::travaux {

std::string ConflitTravail::texte() const {
    // std::visit needs the same return type from every branch, which is why bare literals are
    // wrapped in std::string. A new alternative without a branch does not compile.
    return std::visit(
        socle::Surcharge{
            [](const CreneauOccupe&) { return std::string("creneau_occupe"); },
            [](const DossierVerrouille& d) { return "dossier verrouillé : " + d.dossier; },
            [](const VerrouProfil&) { return std::string("verrou_profil"); }},
        static_cast<const variant&>(*this));
}

std::string ErreurTravaux::texte() const {
    return std::visit(
        socle::Surcharge{
            [](const TravailInconnu&) { return std::string("travail inconnu"); },
            [](const TransitionRefusee& t) { return t.erreur.texte(); },
            [](const CarnetIndisponible&) {
                return std::string("carnet indisponible : la transition n'a pas lieu");
            },
            [](const Courtier& c) { return "courtier : " + c.erreur.texte(); },
            [](const Presence& p) { return std::string(presence::texte(p.erreur)); },
            [](const DejaFait&) { return std::string("deja_fait"); },
            [](const PlaceInsuffisante&) { return std::string("place_insuffisante"); },
            [](const TropTot&) {
                return std::string(
                    "trop tôt : « garder en attente » n'est possible qu'à partir de J7");
            },
            [](const RepriseImpossible&) { return std::string("reprise impossible (QZ-T06)"); },
            [](const Differe& d) { return "differe : " + d.conflit.texte(); },
            [](const FinSurInactiviteRefusee&) {
                return std::string("fin sur inactivité refusée tant que le relais est connecté");
            },
            [](const DoubleNonGele&) {
                return std::string("un double n'a pas pu être gelé : fini n'est pas atteint");
            },
            [](const VerrouDeProfil&) { return std::string("verrou de profil"); },
        },
        static_cast<const variant&>(*this));
}

std::string RefusOuverture::texte() const {
    return std::visit(
        socle::Surcharge{
            [](const InterfaceAbsente&) { return std::string("interface_absente"); },
            [](const HorsDossiers&) { return std::string("hors_dossiers"); },
            [](const Differe& d) { return "differe : " + d.conflit.texte(); },
            [](const RevueEnAttente&) { return std::string("revue_en_attente"); },
            [](const TropDeTravaux&) { return std::string("trop_de_travaux"); },
            [](const CompteAbsent&) { return std::string("compte d'assistant absent"); },
            [](const CarnetIndisponible&) { return std::string("carnet indisponible"); },
            [](const Courtier& c) { return "courtier : " + c.erreur.texte(); },
        },
        static_cast<const variant&>(*this));
}

std::string normaliser(std::string_view chemin) {
    // Malformed bytes are replaced first, so the loop below decodes well-formed UTF-8.
    const std::string propre = socle::utf8_avec_remplacement(chemin);
    std::string r;
    r.reserve(propre.size());
    for (std::size_t i = 0; i < propre.size();) {
        // Works by code point, not by byte, so accented capitals are lowered too:
        // "C:\Users\ÉLÈVE\Projet//" becomes "c:/users/élève/projet" once the final slashes are
        // cut. The size test in the cutting loop keeps one character, so "///" ends as "/" and not
        // as an empty string.
        const auto pas = socle::decoder_utf8(propre, i);
        i += pas.longueur;
        socle::ajouter_utf8(r, pas.point == U'\\' ? U'/' : socle::unicode::minuscule(pas.point));
    }
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
}

bool chemin_sous(std::string_view a, std::string_view b) {
    const std::string na = normaliser(a);
    const std::string nb = normaliser(b);
    // A folder counts as being under itself.
    if (na == nb) return true;
    // The root is the one normal form that still ends in a slash, so it gets its own rule: every
    // path that starts with "/" is under it.
    if (nb == "/") return na.starts_with('/');
    return tesku_objets::chemin::sous_dossier(na, nb);
}

tesku_objets::Genre genre_transition(std::uint8_t numero) {
    switch (numero) {
        // In the machine's table, these event numbers lead to the states Clos or Abandonne; the
        // others leave the job open.
        case 2:
        case 9:
        case 10:
        case 11:
            return tesku_objets::Genre::TravailClos;
        default:
            return tesku_objets::Genre::Travail;
    }
}

}  // namespace tesku_travaux::travaux
