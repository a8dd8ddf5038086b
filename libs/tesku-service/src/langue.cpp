/*
 * Chooses between the French and English form of a text. A language set through `imposer` wins;
 * otherwise the environment decides, with English as the fallback. Detection runs once per
 * process, but the imposed value is read at each call, so changing it affects the next text.
 */
#include "tesku_service/langue.hpp"

#include <atomic>
#include <cstdlib>

#include "socle/unicode.hpp"
#include "socle/utf8.hpp"

namespace tesku_service::langue {

namespace {

bool guillemet_ou_virgule(char c) {
    return c == '"' || c == ',';
}

// The value without white space, quotation marks and commas at both ends, in any mix: a list
// item copied from a preference (` "fr-CA", `) reads as its language.
std::string_view depouiller(std::string_view v) {
    // Each pass trims spaces, then drops one character: `"fr-CA",` becomes `fr-CA",`, then
    // `fr-CA"`, then `fr-CA`.
    for (;;) {
        v = socle::unicode::rogner_espaces(v);
        if (!v.empty() && guillemet_ou_virgule(v.front()))
            v.remove_prefix(1);
        else if (!v.empty() && guillemet_ou_virgule(v.back()))
            v.remove_suffix(1);
        else
            return v;
    }
}

char minuscule_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `debut` must be in lower case, since only `v` is folded.
bool commence_par(std::string_view v, std::string_view debut) {
    if (v.size() < debut.size()) return false;
    for (std::size_t i = 0; i < debut.size(); ++i)
        if (minuscule_ascii(v[i]) != debut[i]) return false;
    return true;
}

// The one piece of global mutable state: 0 none, 1 French, 2 English.
std::atomic<unsigned char> impose{0};

}  // namespace

std::optional<Langue> analyser_langue(std::string_view valeur) {
    const std::string_view v = depouiller(valeur);
    if (v.size() < 2) return std::nullopt;
    // Only the first two letters count, so `FR` and `fr_CA.UTF-8` both give French.
    if (commence_par(v, "fr")) return Langue::Francais;
    if (commence_par(v, "en")) return Langue::Anglais;
    return std::nullopt;
}

Langue langue_de_l_environnement(const std::function<const char*(const char*)>& variable) {
    for (const char* nom : {"TESKU_LANGUE", "LC_ALL", "LANG"}) {
        const char* valeur = variable(nom);
        // A value that names neither language does not end the search: `LC_ALL=C` with
        // `LANG=fr_CA` gives French.
        if (valeur == nullptr || !socle::est_utf8(valeur)) continue;
        if (const auto l = analyser_langue(valeur)) return *l;
    }
    return Langue::Anglais;
}

Langue detecter_langue() {
    static const Langue detectee =
        langue_de_l_environnement([](const char* nom) { return std::getenv(nom); });
    return detectee;
}

void imposer(std::optional<Langue> l) {
    // Relaxed order is enough because no other data is published through this byte.
    impose.store(!l ? 0 : (*l == Langue::Francais ? 1 : 2), std::memory_order_relaxed);
}

Langue langue() {
    switch (impose.load(std::memory_order_relaxed)) {
        case 1:
            return Langue::Francais;
        case 2:
            return Langue::Anglais;
        default:
            return detecter_langue();
    }
}

std::string_view t(std::string_view francais, std::string_view anglais) {
    return langue() == Langue::Francais ? francais : anglais;
}

}  // namespace tesku_service::langue
