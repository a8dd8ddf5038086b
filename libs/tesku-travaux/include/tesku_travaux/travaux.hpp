// What the job keeping shares with the service: the job errors and the refusals of an
// opening with their texts, the folder comparison rule, and the journal port that records
// every job event before the job record changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "socle/resultat.hpp"
#include "tesku_objets/ids.hpp"
#include "tesku_objets/listes.hpp"
#include "tesku_travaux/courtier.hpp"
#include "tesku_travaux/machine.hpp"
#include "tesku_travaux/presence.hpp"

namespace tesku_travaux::travaux {

struct CreneauOccupe {};
struct DossierVerrouille {
    std::string dossier;
};
struct VerrouProfil {};
struct ConflitTravail : std::variant<CreneauOccupe, DossierVerrouille, VerrouProfil> {
    using variant::variant;
    [[nodiscard]] std::string texte() const;
};

struct TravailInconnu {};
struct TransitionRefusee {
    machine::ErreurTransition erreur;
};
struct CarnetIndisponible {};
struct Courtier {
    courtier::ErreurCourtier erreur;
};
struct Presence {
    presence::ErreurPresence erreur;
};
struct DejaFait {};
struct PlaceInsuffisante {};
struct TropTot {};
struct RepriseImpossible {};
struct Differe {
    ConflitTravail conflit;
};
struct FinSurInactiviteRefusee {};
struct DoubleNonGele {};
struct VerrouDeProfil {};
struct ErreurTravaux
    : std::variant<TravailInconnu, TransitionRefusee, CarnetIndisponible, Courtier, Presence,
                   DejaFait, PlaceInsuffisante, TropTot, RepriseImpossible, Differe,
                   FinSurInactiviteRefusee, DoubleNonGele, VerrouDeProfil> {
    using variant::variant;
    [[nodiscard]] std::string texte() const;
};

struct InterfaceAbsente {};
struct HorsDossiers {};
struct RevueEnAttente {
    tesku_objets::ids::IdTravail travail;
    bool tout_vert = false;
};
struct TropDeTravaux {};
struct CompteAbsent {};
struct RefusOuverture : std::variant<InterfaceAbsente, HorsDossiers, Differe, RevueEnAttente,
                                     TropDeTravaux, CompteAbsent, CarnetIndisponible, Courtier> {
    using variant::variant;
    [[nodiscard]] std::string texte() const;
};

// Backslashes made "/", lower case (Unicode), trailing "/" removed while more than one
// character remains.
[[nodiscard]] std::string normaliser(std::string_view chemin);
// After normalising both: `a` equals `b`, or lies below it.
[[nodiscard]] bool chemin_sous(std::string_view a, std::string_view b);

// The journal kind of a transition's entry: events 2, 9, 10 and 11 close the job.
[[nodiscard]] tesku_objets::Genre genre_transition(std::uint8_t numero_evenement);

struct Ouverture {
    tesku_objets::ids::IdTravail travail;
    std::string assistant;
    std::optional<std::string> assistant_version;
    std::optional<std::string> adaptateur_version;
    std::uint32_t nombre_dossiers = 0;
    tesku_objets::ModeBureau bureau = tesku_objets::ModeBureau::SansEcran;
    std::uint64_t instant = 0;
};
struct TransitionJournal {
    tesku_objets::ids::IdTravail travail;
    tesku_objets::ModeBureau bureau = tesku_objets::ModeBureau::SansEcran;
    tesku_objets::EtatTravail depuis;
    tesku_objets::EtatTravail vers;
    std::uint8_t evenement = 0;
    machine::Motif motif;
    std::uint64_t instant = 0;
    tesku_objets::Genre genre = tesku_objets::Genre::Travail;
};
using EvenementTravail = std::variant<Ouverture, TransitionJournal>;

// The journal of job events, implemented by the service over the protection journal.
class Carnet {
  public:
    virtual ~Carnet() = default;
    // Passes once the entry is written; else the journal's error text.
    [[nodiscard]] virtual socle::Resultat<void, std::string> ecrire(
        const EvenementTravail& evenement) = 0;
};

}  // namespace tesku_travaux::travaux
