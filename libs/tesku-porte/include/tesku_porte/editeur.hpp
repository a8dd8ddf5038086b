// What a publisher declares for a job (its sites, how its requests carry its identifier,
// where that identifier is renewed, which fields mark a relay), and the gate's follow-up of
// one assistant's dealings with publishers. Identifiers are kept only as digests.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tesku_objets/condense.hpp"
#include "tesku_porte/analyse.hpp"

namespace tesku_porte::editeur {

using tesku_objets::condense::Condense;

struct PointRenouvellement {
    std::string hote;
    std::string chemin;  // without query
    friend bool operator==(const PointRenouvellement&, const PointRenouvellement&) = default;
};

struct DeclarationEditeur {
    std::vector<std::string> sites;
    std::string en_tete_identifiant;
    std::string parametre_identifiant;
    std::vector<std::string> complements;  // read by no operation of the gate
    std::vector<std::string> champs_relais;
    std::vector<std::string> types_relais;
    std::optional<PointRenouvellement> point_renouvellement;

    friend bool operator==(const DeclarationEditeur&, const DeclarationEditeur&) = default;

    [[nodiscard]] bool declare_un_relais(const analyse::Champs& champs) const;
    // The identifier in a header value: the value trimmed, after "bearer " when it starts so.
    [[nodiscard]] static std::string identifiant_presente(std::string_view valeur);
    [[nodiscard]] bool est_point_renouvellement(std::string_view hote,
                                                std::string_view chemin) const;
};

struct HachageCondense {
    std::size_t operator()(const Condense& c) const noexcept;
};

inline constexpr std::size_t renouvellements_gardes = 64;
inline constexpr std::uint64_t duree_identifiant_ms = 2'592'000'000;  // 30 days

class SuiviEditeur {
  public:
    void noter_renouvellement(const Condense& empreinte);
    // True when the identifier's digest is known; refreshes it. Entries 30 days old go first.
    [[nodiscard]] bool valide(std::string_view identifiant, std::uint64_t maintenant);

    [[nodiscard]] const std::deque<Condense>& renouvellements() const { return renouvellements_; }
    // Identifiers are never learnt by the gate: whoever knows one records it here.
    [[nodiscard]] std::unordered_map<Condense, std::uint64_t, HachageCondense>& identifiants() {
        return identifiants_;
    }

  private:
    std::deque<Condense> renouvellements_;  // oldest first
    std::unordered_map<Condense, std::uint64_t, HachageCondense> identifiants_;
};

}  // namespace tesku_porte::editeur
