// The broker: what creates the person's assistant accounts, their network filters and the
// block on virtual machines, switches accounts on and off, runs a job's program under an
// account and stops it. This build has only the simulated broker, which keeps it all in memory.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_objets/ids.hpp"
#include "tesku_objets/listes.hpp"

namespace tesku_travaux::courtier {

// The empty structs here carry no detail: which alternative the variant holds is the whole
// message. Those with a `raison` add a text.
struct Injoignable {};
struct RefusGardeFou {
    std::string raison;
};
struct FiltresAbsents {};
struct BlocageVmNonVerifie {};
struct MotDePasseScelleInvalide {};
struct CompteInconnu {};
struct HorsRacine {};
struct AttendreSession {};
struct EchecSimule {
    std::string raison;
};
// Inheriting the variant's constructors lets a method return any one of these structs directly as
// its error, while the derived type adds `texte`. A default-constructed error holds the first
// alternative, `Injoignable`, so the order of the list matters.
struct ErreurCourtier : std::variant<Injoignable, RefusGardeFou, FiltresAbsents,
                                     BlocageVmNonVerifie, MotDePasseScelleInvalide, CompteInconnu,
                                     HorsRacine, AttendreSession, EchecSimule> {
    using variant::variant;
    [[nodiscard]] std::string texte() const;
};

template <class T>
using ResultatCourtier = socle::Resultat<T, ErreurCourtier>;

// Something an account starts on its own (a login item, a scheduled task, ...).
struct ElementPersistance {
    std::string genre;
    std::string chemin;
    std::string empreinte;  // identifies its content
    // `std::set<ElementPersistance>` in the simulated account relies on this order: `genre`, then
    // `chemin`, then `empreinte`. Two items with the same kind and path but different content are
    // therefore two distinct elements.
    friend auto operator<=>(const ElementPersistance&, const ElementPersistance&) = default;
};

// One step on one element; `RemettreReference` carries a list of them.
struct ActionProfil {
    enum class Genre : std::uint8_t { Retirer, Remettre } genre;
    ElementPersistance element;
    friend bool operator==(const ActionProfil&, const ActionProfil&) = default;
};

// Carries nothing, as it asks only for the list. Both operations go through
// `inventorier_persistance`, whose result is a list of elements in either case.
struct Inventorier {};
struct RemettreReference {
    std::vector<ActionProfil> actions;
};
using OperationPersistance = std::variant<Inventorier, RemettreReference>;

enum class GenreCompte : std::uint8_t { Assistant };

struct DemandeLancement {
    // The same id type is what `geler_processus` and `etat_processus` take to name the job
    // afterwards.
    tesku_objets::ids::IdTravail travail;
    std::string personne;
    std::vector<std::string> arguments;
    // A vector of pairs, not a map: it keeps the order given and does not itself rule out a name
    // that appears twice.
    std::vector<std::pair<std::string, std::string>> environnement;
    std::uint64_t premier = 0;
    std::uint64_t second = 0;
    std::uint8_t drapeaux = 0;
    GenreCompte compte = GenreCompte::Assistant;
    tesku_objets::ModeBureau bureau = tesku_objets::ModeBureau::SansEcran;
    std::uint8_t creneau = 1;
};

// Serves both as a request and as a state: the simulated broker maps each job it holds to one of
// these values, and `etat_processus` hands it back.
enum class OperationGel : std::uint8_t { Geler, Degeler, Arreter };

// Failures come back as values in `ResultatCourtier`, and `[[nodiscard]]` makes the compiler warn
// when one is dropped. Accounts are named in two ways: by `personne` and `creneau` together, or by
// a single string, as in `poser_filtres`. Callers must not mix the two.
class Courtier {
  public:
    virtual ~Courtier() = default;
    [[nodiscard]] virtual ResultatCourtier<std::string> creer_compte(const std::string& personne,
                                                                     std::uint8_t creneau,
                                                                     const std::string& nom_affiche,
                                                                     std::uint64_t a,
                                                                     std::uint64_t b) = 0;
    [[nodiscard]] virtual ResultatCourtier<void> poser_filtres(std::uint64_t a, std::uint64_t b,
                                                               std::uint64_t c,
                                                               const std::string& compte) = 0;
    // Takes no `creneau`: the block is asked for a person, not for one of their accounts.
    [[nodiscard]] virtual ResultatCourtier<void> bloquer_vm(const std::string& personne,
                                                            std::uint64_t a, std::uint64_t b,
                                                            std::uint64_t c, std::uint64_t d) = 0;
    // Switches both ways; `actif` gives the state wanted.
    [[nodiscard]] virtual ResultatCourtier<void> activer_compte(const std::string& personne,
                                                                std::uint8_t creneau,
                                                                bool actif) = 0;
    [[nodiscard]] virtual ResultatCourtier<std::vector<ElementPersistance>> inventorier_persistance(
        const std::string& personne, std::uint8_t creneau,
        const OperationPersistance& operation) = 0;
    [[nodiscard]] virtual ResultatCourtier<void> lancer_sous_jeton(
        const DemandeLancement& demande) = 0;
    // Receives only the job's id, so an implementation has to remember by itself what it started
    // for that job.
    [[nodiscard]] virtual ResultatCourtier<void> geler_processus(
        const tesku_objets::ids::IdTravail& cible, OperationGel operation) = 0;
};

// The broker of this build: accounts, filters and processes exist only in its memory. A test
// may make the next call of an operation fail with a given error.
class CourtierSimule final : public Courtier {
  public:
    [[nodiscard]] static CourtierSimule nouveau() { return {}; }

    ResultatCourtier<std::string> creer_compte(const std::string& personne, std::uint8_t creneau,
                                               const std::string& nom_affiche, std::uint64_t a,
                                               std::uint64_t b) override;
    ResultatCourtier<void> poser_filtres(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                         const std::string& compte) override;
    ResultatCourtier<void> bloquer_vm(const std::string& personne, std::uint64_t a, std::uint64_t b,
                                      std::uint64_t c, std::uint64_t d) override;
    ResultatCourtier<void> activer_compte(const std::string& personne, std::uint8_t creneau,
                                          bool actif) override;
    ResultatCourtier<std::vector<ElementPersistance>> inventorier_persistance(
        const std::string& personne, std::uint8_t creneau,
        const OperationPersistance& operation) override;
    ResultatCourtier<void> lancer_sous_jeton(const DemandeLancement& demande) override;
    ResultatCourtier<void> geler_processus(const tesku_objets::ids::IdTravail& cible,
                                           OperationGel operation) override;

    // One value for each virtual operation of `Courtier`, so that a failure can be aimed at just
    // one. A new operation needs its own value here before a test can make it fail.
    enum class Operation : std::uint8_t {
        CreerCompte,
        PoserFiltres,
        BloquerVm,
        ActiverCompte,
        InventorierPersistance,
        LancerSousJeton,
        GelerProcessus,
    };
    // `pannes_` has room for one error per operation, so failures planned for different operations
    // can wait side by side.
    void echouer_prochain(Operation operation, ErreurCourtier erreur);

    // What a test may look at.
    [[nodiscard]] bool compte_actif(const std::string& compte) const;
    [[nodiscard]] std::optional<OperationGel> etat_processus(
        const tesku_objets::ids::IdTravail& travail) const;
    // Adds an item to an account's persistence, as a job's program would.
    void ajouter_persistance(const std::string& compte, ElementPersistance element);

  private:
    // Starts inactive and without filters; whatever needs either must set it explicitly.
    struct Compte {
        std::string personne;
        std::uint8_t creneau = 1;
        std::string nom_affiche;
        bool actif = false;
        bool filtres = false;
        // A set, so adding an identical element twice leaves one, and iteration follows the
        // element order whatever the order of insertion.
        std::set<ElementPersistance> persistance;
    };
    // An empty result means no failure is planned. Not const, which allows it to use up the entry
    // in `pannes_`.
    std::optional<ErreurCourtier> panne(Operation operation);
    // `comptes_` is keyed by a string, while this takes the pair that each `Compte` also stores. A
    // pointer into the map stays valid when other accounts are added, but not once its own entry
    // is erased.
    Compte* compte_de(const std::string& personne, std::uint8_t creneau);

    std::map<std::string, Compte> comptes_;
    // Being a set, it holds a given string once, however many times it is blocked.
    std::set<std::string> vm_bloquees_;
    // One entry per job: it can hold only the latest state, not a history.
    std::map<tesku_objets::ids::IdTravail, OperationGel> processus_;
    std::map<Operation, ErreurCourtier> pannes_;
};

}  // namespace tesku_travaux::courtier
