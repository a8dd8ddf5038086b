// The one door through which a person's side speaks to the gate: one command in, one answer
// out, carried out on the gate for that person. It adds no rule of its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tesku_porte/porte.hpp"

namespace tesku_porte::interface {

namespace commande {
struct Retenues {
    std::optional<IdTravail> travail;
};
struct OuvrirDecision {
    IdActionRetenue action;
};
struct Refuser {
    IdActionRetenue action;
};
struct Resume {};
struct Volumes {
    IdTravail travail;
};
// The signed bytes are those of a `DefiVerbe`, whose subject is "<job>:<value>": job "t1" raised
// to 500 gives "t1:500". A signature made for one job, value or nonce therefore does not fit
// another.
struct ReleverPlafond {
    IdTravail travail;
    std::uint64_t valeur;
    std::array<std::uint8_t, 16> nonce;
    std::string signature;
};
struct Capacites {};
struct SitesAutorises {
    std::optional<std::string> assistant;
};
struct RetirerSite {
    std::string assistant;
    std::string site;
};
}  // namespace commande

// Inheriting the variant's constructors lets a plain `commande::Refuser{id}` convert to a command.
// Default-constructed, it holds the first alternative, `Retenues` with no job, so the order of the
// list matters.
struct CommandePorte
    : std::variant<commande::Retenues, commande::OuvrirDecision, commande::Refuser,
                   commande::Resume, commande::Volumes, commande::ReleverPlafond,
                   commande::Capacites, commande::SitesAutorises, commande::RetirerSite> {
    using variant::variant;
};

namespace erreur {
struct VerbeInconnu {};
struct Decision {
    file::ErreurDecision erreur;
};
struct PlafondNonReleve {
    porte::ErreurPlafond erreur;
};
struct TravailInconnuPourPersonne {};
}  // namespace erreur

// Wraps the gate's own errors unchanged: a closed action is `ActionClose` inside
// `file::ErreurDecision` inside `erreur::Decision`.
struct ErreurInterface
    : std::variant<erreur::VerbeInconnu, erreur::Decision, erreur::PlafondNonReleve,
                   erreur::TravailInconnuPourPersonne> {
    using variant::variant;
};
[[nodiscard]] std::string texte(const ErreurInterface& e);

namespace reponse {
struct Retenues {
    std::vector<file::VueRetenue> vues;
};
struct Fait {};
struct Resume {
    std::uint64_t nombre;
    std::uint32_t version;
};
// Both fields have the same type, so swapping them in a braced initialiser still compiles.
struct Volumes {
    std::uint64_t volume;
    std::uint64_t plafond;
};
struct Capacites {
    std::vector<ClasseAction> classes_regles;
    std::vector<ClasseAction> autres_classes;
    std::vector<std::string> canaux;
    std::uint32_t version;
};
struct SitesAutorises {
    std::vector<porte::SiteAutorise> sites;
};
struct SiteRetire {
    bool retire;
};
struct Erreur {
    ErreurInterface erreur;
};
}  // namespace reponse

// Failure is one more alternative, so a caller must look for `reponse::Erreur` before reading a
// result.
struct ReponsePorte : std::variant<reponse::Retenues, reponse::Fait, reponse::Resume,
                                   reponse::Volumes, reponse::Capacites, reponse::SitesAutorises,
                                   reponse::SiteRetire, reponse::Erreur> {
    using variant::variant;
};

// The person is fixed at construction and no command carries one, so a command cannot name
// somebody else.
class InterfacePorte {
  public:
    InterfacePorte(std::string personne, porte::Porte& porte)
        : personne_(std::move(personne)), porte_(porte) {}

    // Const covers only this object: the gate behind the reference can still change. As the gate
    // takes no lock, calls must be serialised with its other users.
    [[nodiscard]] ReponsePorte servir(CommandePorte commande, carnet::Carnet& carnet,
                                      const porte::VerificateurVerbe& verificateur) const;

  private:
    std::string personne_;
    // Not owned: the gate must outlive this object, which the reference also makes non-assignable.
    porte::Porte& porte_;
};

}  // namespace tesku_porte::interface
