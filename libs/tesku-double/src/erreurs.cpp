/*
 * Renders each kind of error as one French sentence, with its detail or path where it carries one,
 * and flattens the counters of a copy into a fixed-order array.
 */
#include "tesku_double/erreurs.hpp"

#include "socle/surcharge.hpp"
#include "tesku_double/fournisseur.hpp"

#include <array>
#include <string_view>

namespace tesku_double::erreurs {

namespace {

// Indexed by the numeric value of `genre`, so the order here must follow that enumeration; a
// missing text would compile and leave an empty string at the end.
constexpr std::array<std::string_view, 7> textes_refus{
    "place insuffisante pour le double",
    "entrée illisible",
    "le dossier n'est pas un dossier ordinaire",
    "copie interrompue, rien n'a été gardé",
    "nom de double refusé",
    "dossier des doubles inaccessible",
    "trop de doubles",
};

}  // namespace

std::string ErreurDouble::texte() const {
    // Every branch has to return `std::string`, since `std::visit` needs one common type; hence
    // the explicit construction for the fixed text.
    return std::visit(socle::Surcharge{
                          [](const Refus& r) {
                              // The index is not bounds-checked: `genre` must stay below 7.
                              std::string t(textes_refus[static_cast<std::size_t>(r.genre)]);
                              // Value 1 with detail "a/b" gives "entrée illisible : a/b"; without
                              // detail the bare text stands.
                              if (!r.detail.empty()) t += " : " + r.detail;
                              return t;
                          },
                          [](const DoubleAbsent&) { return std::string("double inconnu"); },
                          [](const EtatImpossible& e) {
                              return "opération impossible dans l'état du double : " + e.detail;
                          },
                          [](const CheminRefuse& c) { return "chemin refusé : " + c.chemin; },
                          [](const ErreurEntreeSortie& e) { return "entrée-sortie : " + e.detail; },
                      },
                      static_cast<const variant&>(*this));
}

}  // namespace tesku_double::erreurs

namespace tesku_double {

// Callers get values by position only, e.g. `liens_durs_refuses` at index 4; a counter left out
// would compile, shift the later ones and leave a trailing zero.
std::array<std::uint64_t, 11> CompteursDouble::en_liste() const {
    return {
        ouverts_chez_la_personne, en_ligne_seulement, phototheque_exclue,   liens_exclus,
        liens_durs_refuses,       hors_travail,       crees_puis_supprimes, lecture_seule_taille,
        attributs_retires,        noms_refuses,       secrets_exclus};
}

}  // namespace tesku_double
