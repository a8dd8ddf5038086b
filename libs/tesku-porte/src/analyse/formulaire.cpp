/*
 * Reads form bodies and the parameters of header values. A form is split on "&", then on the first
 * "=", and only then percent-decoded, so an encoded separator stays inside its name or value. The
 * parameter reader also serves the multipart code, for the boundary and the part names.
 */
#include "socle/hexa.hpp"
#include "socle/utf8.hpp"
#include "tesku_porte/analyse.hpp"
#include "tesku_porte/chaines.hpp"

namespace tesku_porte::analyse {

namespace {

std::string texte_de(std::string_view octets) {
    // Decoding comes before the UTF-8 check because escapes can build or break a sequence:
    // "%C3%A9" is valid only once decoded.
    std::string d = decoder_pourcent(octets, true);
    if (socle::est_utf8(d)) return d;
    return socle::utf8_avec_remplacement(d);
}

}  // namespace

std::string decoder_pourcent(std::string_view texte, bool plus_en_espace) {
    std::string sortie;
    sortie.reserve(texte.size());
    for (std::size_t i = 0; i < texte.size(); ++i) {
        const char c = texte[i];
        // A "%" without two hexadecimal digits after it is copied as it stands. Decoding is a
        // single pass, so "%2541" gives "%41", not "A".
        if (c == '%' && i + 2 < texte.size()) {
            const auto h = socle::chiffre_hexa(texte[i + 1]);
            const auto b = socle::chiffre_hexa(texte[i + 2]);
            if (h && b) {
                sortie.push_back(static_cast<char>(*h << 4 | *b));
                i += 2;
                continue;
            }
        }
        sortie.push_back(plus_en_espace && c == '+' ? ' ' : c);
    }
    return sortie;
}

std::pair<Champs, bool> analyser_formulaire(std::string_view texte) {
    Champs champs;
    std::size_t debut = 0;
    // The bound includes the size itself so that empty text ends cleanly; the last piece sets
    // `debut` to size + 1, which stops the loop.
    while (debut <= texte.size()) {
        auto fin = texte.find('&', debut);
        if (fin == std::string_view::npos) fin = texte.size();
        const std::string_view morceau = texte.substr(debut, fin - debut);
        debut = fin + 1;
        if (morceau.empty()) continue;
        // Judged after empty pieces are skipped, so a form with exactly the limit and a trailing
        // "&" is not reported as cut.
        if (champs.size() >= limite_champs_formulaire) return {std::move(champs), true};
        const auto egal = morceau.find('=');
        std::string nom = texte_de(morceau.substr(0, egal));
        std::string valeur =
            egal == std::string_view::npos ? std::string() : texte_de(morceau.substr(egal + 1));
        const bool vide = chaines::rogner(valeur).empty();
        champs.ajouter(std::move(nom), std::move(valeur), vide);
    }
    return {std::move(champs), false};
}

std::optional<std::string> parametre(std::string_view valeur_en_tete, std::string_view nom) {
    std::size_t debut = valeur_en_tete.find(';');
    while (debut != std::string_view::npos) {
        ++debut;
        auto fin = valeur_en_tete.find(';', debut);
        const std::string_view morceau =
            valeur_en_tete.substr(debut, fin == std::string_view::npos ? fin : fin - debut);
        // Moved on before the checks below, so that each `continue` advances; npos ends the loop.
        debut = fin;
        const auto egal = morceau.find('=');
        if (egal == std::string_view::npos) continue;
        if (!chaines::egal_ascii_sans_casse(chaines::rogner(morceau.substr(0, egal)), nom))
            continue;
        std::string_view v = chaines::rogner(morceau.substr(egal + 1));
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // An empty or overlong value does not end the search: a later parameter of the same name
        // may still be returned.
        if (!v.empty() && v.size() <= longueur_parametre) return std::string(v);
    }
    return std::nullopt;
}

}  // namespace tesku_porte::analyse
