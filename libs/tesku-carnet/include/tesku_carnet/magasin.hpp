// What the version store needs from the outside: the measure of the volume that holds it.
#pragma once

#include <cstdint>

namespace tesku_carnet::magasin {

class Volume {
  public:
    virtual ~Volume() = default;
    [[nodiscard]] virtual std::uint64_t taille_totale() const = 0;
    [[nodiscard]] virtual std::uint64_t libre() const = 0;
};

struct EtatDisque {
    std::uint64_t taille = 0;
    std::uint64_t plafond = 0;
    std::uint64_t seuil_80 = 0;
    std::uint64_t place_libre = 0;
    std::uint16_t jours_historique = 0;
    friend bool operator==(const EtatDisque&, const EtatDisque&) = default;
};

}  // namespace tesku_carnet::magasin
