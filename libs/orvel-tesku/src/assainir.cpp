/*
 * Replaces each control character, newline, tab and escape included, and each invalid UTF-8
 * sequence with the replacement character; valid text is copied byte for byte, so nothing else in
 * it changes.
 */
#include "orvel_tesku/assainir.hpp"

#include "socle/utf8.hpp"

namespace orvel_tesku {

std::string assainir(std::string_view texte) {
    std::string sortie;
    sortie.reserve(texte.size());
    std::size_t i = 0;
    while (i < texte.size()) {
        const socle::PasUtf8 pas = socle::decoder_utf8(texte, i);
        const char32_t c = pas.point;
        if (!pas.valide || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) {
            socle::ajouter_utf8(sortie, socle::remplacement);
        } else {
            sortie.append(texte.substr(i, pas.longueur));
        }
        i += pas.longueur;
    }
    return sortie;
}

}  // namespace orvel_tesku
