// Identifiers of the engine: distinct text types that do not convert into one another. Which
// characters one may hold when it is journalled is the journal's rule, not the type's.
#pragma once

#include <compare>
#include <ostream>
#include <string>
#include <string_view>

#include "tesku_objets/cbor/lectures.hpp"

namespace tesku_objets::ids {

template <class Etiquette>
class Identifiant {
  public:
    Identifiant() = default;
    explicit Identifiant(std::string texte) : texte_(std::move(texte)) {}

    [[nodiscard]] const std::string& texte() const { return texte_; }
    friend bool operator==(const Identifiant&, const Identifiant&) = default;
    friend auto operator<=>(const Identifiant&, const Identifiant&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Identifiant& i) { return o << i.texte_; }

  private:
    std::string texte_;
};

using IdTravail = Identifiant<struct EtiquetteTravail>;
using IdCarte = Identifiant<struct EtiquetteCarte>;
using IdDouble = Identifiant<struct EtiquetteDouble>;
using IdAdaptateur = Identifiant<struct EtiquetteAdaptateur>;
using IdActionRetenue = Identifiant<struct EtiquetteActionRetenue>;
using IdPlanRetour = Identifiant<struct EtiquettePlanRetour>;

}  // namespace tesku_objets::ids

template <class E>
struct std::hash<tesku_objets::ids::Identifiant<E>> {
    std::size_t operator()(const tesku_objets::ids::Identifiant<E>& i) const noexcept {
        return std::hash<std::string>{}(i.texte());
    }
};

// Written as the bare text.
template <class E>
struct tesku_objets::cbor::Codec<tesku_objets::ids::Identifiant<E>> {
    static void ecrire(Ecrivain& e, const Dialecte&, const ids::Identifiant<E>& i) {
        e.texte(i.texte());
    }
    static ResultatLecture<void> lire(Lecteur& l, ids::Identifiant<E>& i) {
        i = ids::Identifiant<E>(ESSAYER(detail::lire_texte(l)));
        return {};
    }
};
