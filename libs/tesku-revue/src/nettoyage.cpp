/*
 * Turns text into a single trimmed line of bounded length, without control or invisible formatting
 * characters.
 */
#include "socle/unicode.hpp"
#include "socle/utf8.hpp"
#include "tesku_revue/carte.hpp"

namespace tesku_revue::nettoyage {

namespace {
// Covers guillemets and curly double quotes as well as zero-width, bidirectional and annotation
// characters, which could hide or reorder the text around them.
bool retire(char32_t c) {
    return c == 0xAB || c == 0xBB || c == 0x061C || (c >= 0x200B && c <= 0x200F) || c == 0x201C ||
           c == 0x201D || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}
}  // namespace

std::string nettoyer(std::string_view texte, std::size_t max) {
    std::u32string s;
    for (std::size_t i = 0; i < texte.size();) {
        const auto pas = socle::decoder_utf8(texte, i);
        i += pas.longueur;
        const char32_t c = pas.point;
        // White space is tested first, so a control character that counts as such becomes a space
        // instead of joining two words.
        if (socle::unicode::est_espace_blanc(c))
            s.push_back(U' ');
        else if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || retire(c))
            continue;
        else
            s.push_back(c);
    }
    std::size_t debut = 0;
    while (debut < s.size() && s[debut] == U' ') ++debut;
    std::size_t fin = s.size();
    while (fin > debut && s[fin - 1] == U' ') --fin;
    std::u32string_view vue(s.data() + debut, fin - debut);
    std::string r;
    // The limit counts code points, not bytes, and includes the ellipsis: with max 5, "abcdefg"
    // gives "abcd…".
    if (vue.size() <= max) {
        for (char32_t c : vue) socle::ajouter_utf8(r, c);
        return r;
    }
    for (std::size_t i = 0; i + 1 < max; ++i) socle::ajouter_utf8(r, vue[i]);
    socle::ajouter_utf8(r, U'\u2026');
    return r;
}

}  // namespace tesku_revue::nettoyage
