/*
 * Keeps a list of names and a list of values that refer to them by index, so one name can serve
 * several values and a second list can be appended to the first.
 */
#include "tesku_porte/analyse.hpp"

namespace tesku_porte::analyse {

std::uint32_t Champs::nouvelle_cle(std::string nom) {
    noms_.push_back(std::move(nom));
    return static_cast<std::uint32_t>(noms_.size() - 1);
}

void Champs::ajouter(std::uint32_t cle, std::string valeur, bool vide) {
    champs_.push_back(Champ{cle, std::move(valeur), vide});
}

void Champs::ajouter(std::string nom, std::string valeur, bool vide) {
    const std::uint32_t cle = nouvelle_cle(std::move(nom));
    ajouter(cle, std::move(valeur), vide);
}

void Champs::etendre(const Champs& autres) {
    // Taken before the names are inserted, because it shifts the incoming keys: with 3 names here,
    // key 1 of `autres` becomes 4.
    const auto decalage = static_cast<std::uint32_t>(noms_.size());
    noms_.insert(noms_.end(), autres.noms_.begin(), autres.noms_.end());
    champs_.reserve(champs_.size() + autres.champs_.size());
    for (const Champ& c : autres.champs_)
        champs_.push_back(Champ{c.cle + decalage, c.valeur, c.vide});
}

}  // namespace tesku_porte::analyse
