/*
 * Builds a new card from a template's catalogue entries and holds small helpers that word errors,
 * order cards and write sizes.
 */
#include "tesku_revue/carte.hpp"

#include <fmt/format.h>

#include <array>

namespace tesku_revue::revue {

Carte nouvelle_carte(std::string travail, tesku_objets::ids::IdCarte id, CodeRegle code,
                     Couleur couleur, Gabarit gabarit, const catalogue::Catalogue& catalogue) {
    Carte c;
    c.travail = std::move(travail);
    c.regle = regles::regle_texte(code, gabarit);
    c.nom_gabarit = std::string(catalogue::nom(gabarit));
    c.information = catalogue::est_information(gabarit);
    // The choices and the label keys come from the same list of the template, so they match index
    // by index.
    c.choix_offerts = catalogue.choix(gabarit);
    c.cles_libelles = catalogue.cles_libelles(gabarit);
    c.cle_conseil = catalogue.cle_conseil(gabarit);
    c.couleur = couleur;
    c.code = code;
    c.gabarit = gabarit;
    c.id = std::move(id);
    return c;
}

// The table is indexed by the enumerator's value, so its entries must stay in the order of
// ErreurRevue.
std::string_view texte(ErreurRevue e) {
    static constexpr std::array<std::string_view, 8> textes{
        "INCONNU",
        "choix absent de choix_offerts",
        "cette carte se décide dans la fenêtre de F04",
        "INCOMPLET",
        "ROUGE_EN_ATTENTE",
        "F07 n'a pas accusé la décision (QZ-R06)",
        "retrait de la persistance échoué (QZ-R10)",
        "apprentissage refusé pour cette carte"};
    return textes[static_cast<std::size_t>(e)];
}

// Lower rank first, and between equal ranks the lower index, so two different positions never tie.
bool avant_carte(const std::vector<Carte>& cartes, std::size_t i, std::size_t j) {
    const auto ri = regles::rang(cartes[i].code);
    const auto rj = regles::rang(cartes[j].code);
    return ri < rj || (ri == rj && i < j);
}

// Integer division rounds down: 1'048'575 bytes give 1023 KB, and 1'048'576 give 1 MB.
std::string taille_en_mots(std::uint64_t n, bool anglais) {
    if (n >= 1'048'576) return fmt::format("{} {}", n / 1'048'576, anglais ? "MB" : "Mo");
    if (n < 1'024) return fmt::format("{} {}", n, anglais ? (n == 1 ? "byte" : "bytes") : "o");
    return fmt::format("{} {}", n / 1'024, anglais ? "KB" : "Ko");
}

}  // namespace tesku_revue::revue
