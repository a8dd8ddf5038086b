// The gate's only way to the journal: the service implements this port and lends it to each
// gate operation that writes. The gate never looks at the result beyond dropping it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "socle/resultat.hpp"
#include "tesku_objets/condense.hpp"
#include "tesku_objets/ids.hpp"
#include "tesku_objets/listes.hpp"

namespace tesku_porte {

using tesku_objets::ChoixConnexion;
using tesku_objets::Decideur;
using tesku_objets::DureePret;
using tesku_objets::NiveauPresence;

namespace decision {
struct Envoyer {
    DureePret duree;
};
struct Connexion {
    ChoixConnexion choix;
    DureePret duree;
};
struct NePasEnvoyer {};
}  // namespace decision

// The decision on a held action; the gate itself only ever records a refusal.
struct DecisionAction
    : std::variant<decision::Envoyer, decision::Connexion, decision::NePasEnvoyer> {
    using variant::variant;
};

// An amount with its unit.
using Montant = std::pair<std::uint64_t, std::string>;

}  // namespace tesku_porte

namespace tesku_porte::carnet {

namespace ecriture {
// What is held or refused at creation.
struct Retenue {
    std::optional<std::uint64_t> taille;
    std::optional<std::string> destinataire;
    std::optional<std::string> site;
    std::optional<Montant> montant;
    tesku_objets::ids::IdActionRetenue id;
    std::string regle;
    tesku_objets::condense::Condense empreinte;
    std::uint64_t expire_a = 0;
    tesku_objets::ClasseAction classe{};
};
struct Decision {
    tesku_objets::ids::IdActionRetenue id;
    DecisionAction decision;
    NiveauPresence preuve_presence;
    Decideur decideur;
};
// A held action lost when its job ended (state Perdue).
struct Perte {
    tesku_objets::ids::IdActionRetenue id;
};
struct Budget {
    std::string cle;
    std::string raison;  // "budget_global"
    std::uint64_t nombre;
};
}  // namespace ecriture

struct EcriturePorte
    : std::variant<ecriture::Retenue, ecriture::Decision, ecriture::Perte, ecriture::Budget> {
    using variant::variant;
};

class Carnet {
  public:
    virtual ~Carnet() = default;
    // Nothing, or the text of what failed.
    virtual socle::Resultat<void, std::string> ecrire(const tesku_objets::ids::IdTravail& travail,
                                                      EcriturePorte ecriture) = 0;
};

}  // namespace tesku_porte::carnet
