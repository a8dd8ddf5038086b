// The person's settings store, and the list of what a proposed change alters: a change that
// lowers the protection is only stored with a presence proof for exactly those changes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_objets/reglages.hpp"
#include "tesku_travaux/presence.hpp"

namespace tesku_travaux::reglages {

using tesku_objets::Reglages;

struct ChangementReglage {
    std::string cle;  // the field's name
    std::string ancienne;
    std::string nouvelle;
    bool reduction = false;  // this change alone lowers the protection
    friend bool operator==(const ChangementReglage&, const ChangementReglage&) = default;
};

// Field by field, in the order of the settings' fields; the version is not a setting.
[[nodiscard]] std::vector<ChangementReglage> changements(const Reglages& anciens,
                                                         const Reglages& nouveaux);
// "cle=valeur" for each lowering change, joined by ";": what the person's proof must name.
[[nodiscard]] std::string valeur_defi_reduction(const std::vector<ChangementReglage>& changements);

struct VersionPerimee {};
struct Presence {
    presence::ErreurPresence erreur;
};
struct ReglagesInconnus {};
struct HorsBornes {
    std::string champ;
};
struct AutrePersonne {};
struct CarnetRefuse {};
struct ErreurReglages : std::variant<VersionPerimee, Presence, ReglagesInconnus, HorsBornes,
                                     AutrePersonne, CarnetRefuse> {
    using variant::variant;
    [[nodiscard]] std::string texte() const;
};

// What a write needs to consume a proof when the change lowers the protection.
struct Autorisation {
    presence::ServicePresence& presence;
    std::string tube;
    std::optional<presence::Octets32> preuve;
    std::uint64_t maintenant = 0;
};

class MagasinReglages {
  public:
    MagasinReglages() = default;
    [[nodiscard]] static MagasinReglages creer(Reglages reglages);

    [[nodiscard]] std::optional<Reglages> lire(const std::string& personne) const;

    // Stores `nouveaux` for the person `personne_du_tube` (the channel's own person), checking
    // in order: same person, settings known, same version, retention of 7 to 90 days, the
    // proof when protection is lowered, then `journaliser` (false: the journal refused). The
    // stored version is the previous one plus one; nothing changes on any error.
    [[nodiscard]] socle::Resultat<void, ErreurReglages> ecrire(
        const std::string& personne_du_tube, const Reglages& nouveaux, Autorisation autorisation,
        const std::function<bool()>& journaliser);

  private:
    std::map<std::string, Reglages> par_personne_;
};

}  // namespace tesku_travaux::reglages
