/*
 * Text helpers shared by the readers and detectors: ASCII case and trimming, a bounded copy that
 * repairs UTF-8, and a keyed hash. The ASCII helpers work byte by byte and need no locale.
 */
#include "tesku_porte/chaines.hpp"

#include <sodium.h>

#include <array>
#include <cstdlib>

#include "socle/utf8.hpp"

namespace tesku_porte::chaines {

bool egal_ascii_sans_casse(std::string_view a, std::string_view b) noexcept {
    // Also keeps b[i] in range below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (minuscule_ascii(a[i]) != minuscule_ascii(b[i])) return false;
    return true;
}

bool commence_par_ascii_sans_casse(std::string_view texte, std::string_view debut) noexcept {
    return texte.size() >= debut.size() &&
           egal_ascii_sans_casse(texte.substr(0, debut.size()), debut);
}

std::string minuscules_ascii(std::string_view texte) {
    std::string s(texte);
    for (char& c : s) c = minuscule_ascii(c);
    return s;
}

std::string majuscules_ascii(std::string_view texte) {
    std::string s(texte);
    for (char& c : s) c = majuscule_ascii(c);
    return s;
}

// Returns a view into the caller's bytes, empty when they are all white space; it must not outlive
// them.
std::string_view rogner_ascii(std::string_view t) noexcept {
    std::size_t debut = 0;
    std::size_t fin = t.size();
    while (debut < fin && est_espace_ascii(t[debut])) ++debut;
    while (fin > debut && est_espace_ascii(t[fin - 1])) --fin;
    return t.substr(debut, fin - debut);
}

// `reste` counts characters, not bytes, and is lowered in place so that several calls can share
// one budget. With 2 left, "abc" appends "ab" and returns false, while "ab" returns true and
// leaves 0. An invalid sequence costs one character, as its replacement does.
bool ajouter_utf8_borne(std::string& sortie, std::string_view octets, std::size_t& reste) {
    std::size_t i = 0;
    while (i < octets.size()) {
        if (reste == 0) return false;
        const auto c = static_cast<unsigned char>(octets[i]);
        if (c < 0x80) {
            sortie.push_back(static_cast<char>(c));
            ++i;
        } else {
            const socle::PasUtf8 pas = socle::decoder_utf8(octets, i);
            if (pas.valide)
                sortie.append(octets.substr(i, pas.longueur));
            else
                socle::ajouter_utf8(sortie, socle::remplacement);
            i += pas.longueur;
        }
        --reste;
    }
    return true;
}

namespace {

const std::array<unsigned char, crypto_shorthash_KEYBYTES>& cle_hachage() {
    // Drawn once per process, on first use; the language makes this initialisation thread-safe.
    static const auto cle = [] {
        std::array<unsigned char, crypto_shorthash_KEYBYTES> k{};
        if (sodium_init() < 0) std::abort();  // no random source: nothing of the gate is safe
        randombytes_buf(k.data(), k.size());
        return k;
    }();
    return cle;
}

}  // namespace

// Equal bytes hash alike only within one process, because the key is random. The values must not
// be stored or compared across runs.
std::uint64_t hacher(std::string_view octets) noexcept {
    std::array<unsigned char, crypto_shorthash_BYTES> h{};
    crypto_shorthash(h.data(), reinterpret_cast<const unsigned char*>(octets.data()), octets.size(),
                     cle_hachage().data());
    std::uint64_t v = 0;
    for (unsigned char b : h) v = (v << 8) | b;
    return v;
}

}  // namespace tesku_porte::chaines
