#include "tesku_objets/cbor/ecrivain.hpp"

#include "socle/utf8.hpp"

namespace tesku_objets::cbor {

void Ecrivain::tete(std::uint8_t majeur, std::uint64_t n) {
    const auto m = static_cast<std::uint8_t>(majeur << 5);
    if (n < 24) {
        sortie_.push_back(static_cast<std::uint8_t>(m | n));
        return;
    }
    int octets = 8;
    std::uint8_t info = 27;
    if (n <= 0xFF) {
        octets = 1;
        info = 24;
    } else if (n <= 0xFFFF) {
        octets = 2;
        info = 25;
    } else if (n <= 0xFFFF'FFFF) {
        octets = 4;
        info = 26;
    }
    sortie_.push_back(static_cast<std::uint8_t>(m | info));
    for (int i = octets - 1; i >= 0; --i)
        sortie_.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
}

void Ecrivain::signe(std::int64_t n) {
    if (n >= 0)
        tete(0, static_cast<std::uint64_t>(n));
    else
        tete(1, static_cast<std::uint64_t>(-(n + 1)));
}

void Ecrivain::texte(std::string_view t) {
    if (!echec_ && !socle::est_utf8(t)) echec_ = "texte non UTF-8";
    tete(3, t.size());
    sortie_.insert(sortie_.end(), t.begin(), t.end());
}

void Ecrivain::chaine_octets(std::span<const std::uint8_t> octets) {
    tete(2, octets.size());
    brut(octets);
}

void Ecrivain::tableau_octets(std::span<const std::uint8_t> octets) {
    tete(4, octets.size());
    for (std::uint8_t o : octets) tete(0, o);
}

socle::Resultat<std::vector<std::uint8_t>, ErreurCbor> terminer(std::vector<std::uint8_t> octets,
                                                                const Ecrivain& e,
                                                                std::optional<std::size_t> limite) {
    if (e.echec()) return socle::echec(ErreurCbor{Encodage{*e.echec()}});
    if (limite && octets.size() > *limite) return socle::echec(ErreurCbor{Plafond{octets.size()}});
    return octets;
}

}  // namespace tesku_objets::cbor
