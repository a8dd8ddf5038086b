/*
 * Encodes values as CBOR by appending to one output buffer. Each item begins with a head from
 * `tete`, which carries a number or a length, and strings then add their bytes. Text that is not
 * UTF-8 does not stop the writing: the failure is kept in the writer, and `terminer` turns it into
 * an error at the end.
 */
#include "tesku_objets/cbor/ecrivain.hpp"

#include "socle/utf8.hpp"

namespace tesku_objets::cbor {

void Ecrivain::tete(Majeur majeur, std::uint64_t n) {
    if (n < info::un_octet) {
        sortie_.push_back(octet_initial(majeur, static_cast<std::uint8_t>(n)));
        return;
    }
    int octets = 8;
    std::uint8_t taille = info::huit_octets;
    if (n <= 0xFF) {
        octets = 1;
        taille = info::un_octet;
    } else if (n <= 0xFFFF) {
        octets = 2;
        taille = info::deux_octets;
    } else if (n <= 0xFFFF'FFFF) {
        octets = 4;
        taille = info::quatre_octets;
    }
    sortie_.push_back(octet_initial(majeur, taille));
    // Most significant byte first, as CBOR requires: 500 takes two bytes, shifted by 8 then by 0,
    // giving 01 F4.
    for (int i = octets - 1; i >= 0; --i)
        sortie_.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
}

// CBOR stores a negative n as -1 - n, so -500 is written as 499. Adding 1 before negating keeps
// the smallest int64 from overflowing.
void Ecrivain::signe(std::int64_t n) {
    if (n >= 0)
        tete(Majeur::NonSigne, static_cast<std::uint64_t>(n));
    else
        tete(Majeur::Negatif, static_cast<std::uint64_t>(-(n + 1)));
}

void Ecrivain::texte(std::string_view t) {
    // Only the first failure is kept.
    if (!echec_ && !socle::est_utf8(t)) echec_ = "texte non UTF-8";
    // The length counts bytes, not characters: "é" counts for 2.
    tete(Majeur::Texte, t.size());
    sortie_.insert(sortie_.end(), t.begin(), t.end());
}

void Ecrivain::chaine_octets(std::span<const std::uint8_t> octets) {
    tete(Majeur::Octets, octets.size());
    brut(octets);
}

// Writes an array of integers, not a byte string: bytes below 24 take one byte each and the others
// two, so {1, 200} becomes 82 01 18 C8.
void Ecrivain::tableau_octets(std::span<const std::uint8_t> octets) {
    tete(Majeur::Tableau, octets.size());
    for (std::uint8_t o : octets) tete(Majeur::NonSigne, o);
}

socle::Resultat<std::vector<std::uint8_t>, ErreurCbor> terminer(std::vector<std::uint8_t> octets,
                                                                const Ecrivain& e,
                                                                std::optional<std::size_t> limite) {
    // An encoding failure is reported before the size is looked at; a size equal to the limit
    // passes.
    if (e.echec()) return socle::echec(ErreurCbor{Encodage{*e.echec()}});
    if (limite && octets.size() > *limite) return socle::echec(ErreurCbor{Plafond{octets.size()}});
    return octets;
}

}  // namespace tesku_objets::cbor
