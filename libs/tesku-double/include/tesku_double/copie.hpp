// The copy provider over the real file system. Copies live in `<racine>/doubles/<id>/<name>`
// (`<id>` private, 0700; the service's root is `<data>/doubles`); what each entry was when
// copied is kept in memory with the copy, so copies do not outlive the process. Their ids do
// not repeat under one root: `<racine>/numero-doubles` holds the number of the last one.
// Not thread-safe: the service calls it under its own lock, which a freeze lets go while it
// reads (see `geler`); the copy itself uses workers.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "tesku_double/fournisseur.hpp"
#include "tesku_double/place.hpp"
#include "tesku_objets/temps.hpp"

namespace plateforme {
class Fichiers;
}

namespace tesku_double::copie {

// A file whose status changed less than this before it was copied could be written again
// within the same tick of its file system's clock, and its status would not show it: such a
// file is hashed when copied, while the copy's content is the person's, and every other file
// is read only by a freeze that needs it. Two seconds cover the coarsest file system clock.
inline constexpr std::chrono::seconds marge_recents{2};

// The three pointers are required and must outlive the provider.
struct Configuration {
    std::filesystem::path racine;  // the copies root; the copies go in its folder `doubles`
    const place::MesurePlace* place = nullptr;
    const tesku_objets::temps::Horloge* horloge = nullptr;
    plateforme::Fichiers* fichiers = nullptr;  // for the copies' private folders
    unsigned ouvriers = 0;                     // copy threads; 0 chooses from the processors
    // A changed or new file larger than this is neither read by the freeze nor carried back:
    // the service gives the most its version store could ever keep, so that no freeze reads
    // more than that for one file. An opening reads at most this much in all.
    std::uint64_t taille_max_fichier = std::numeric_limits<std::uint64_t>::max();
    // Files whose status changed within this before the opening are hashed by it.
    std::chrono::nanoseconds recents = marge_recents;
    // What a freeze, with the review that follows it, may read in all: the service gives the
    // most its version store could ever keep, since a job whose changes outgrow that could
    // not be undone anyway. What the freeze commits of it is in `ResultatGel::octets_engages`.
    std::uint64_t budget_fin = std::numeric_limits<std::uint64_t>::max();
    // The person's home: its secret places lying inside a copied folder are left out of the
    // copy, and a job's changes there are never carried back.
    std::optional<std::filesystem::path> maison{};
};

// How many files of the last opening were cloned and how many copied.
struct BilanCopie {
    std::uint64_t clones = 0;
    std::uint64_t copies = 0;
};

struct EtatDouble;

class FournisseurCopie final : public FournisseurDouble {
  public:
    explicit FournisseurCopie(Configuration configuration);
    ~FournisseurCopie() override;
    FournisseurCopie(const FournisseurCopie&) = delete;
    FournisseurCopie& operator=(const FournisseurCopie&) = delete;

    [[nodiscard]] ResultatDouble<DoubleOuvert> ouvrir(const DescriptionTravail& travail,
                                                      const std::filesystem::path& dossier,
                                                      std::string_view nom) override;
    [[nodiscard]] ResultatDouble<ResultatGel> geler(const tesku_objets::ids::IdDouble& id) override;
    // The same for a caller that shares the provider behind `garde`, held on entry: the freeze
    // takes the copy and publishes its state under it, and lets it go while it walks and reads
    // the copy (taken back also on a throw), so that other copies can be opened, served and
    // removed meanwhile. Until the freeze ends, this copy refuses another freeze, its files
    // and its removal.
    [[nodiscard]] ResultatDouble<ResultatGel> geler(const tesku_objets::ids::IdDouble& id,
                                                    std::unique_lock<std::mutex>& garde);
    [[nodiscard]] ResultatDouble<socle::Descripteur> lire(const tesku_objets::ids::IdDouble& id,
                                                          std::string_view chemin) override;
    [[nodiscard]] ResultatDouble<void> jeter(const tesku_objets::ids::IdDouble& id) override;

    [[nodiscard]] BilanCopie dernier_bilan() const { return bilan_; }

    // Called by each freeze once it has walked the copy, before it reads any file, with the
    // caller's lock let go; set between calls. Tests hold a freeze there.
    void observer_gels(std::function<void(const tesku_objets::ids::IdDouble&)> observateur) {
        observateur_gel_ = std::move(observateur);
    }

    // The file of the copies root that holds the number of the last copy made under it.
    static constexpr std::string_view nom_numero = "numero-doubles";

  private:
    [[nodiscard]] ResultatDouble<std::uint64_t> prochain_numero();

    Configuration config_;
    std::optional<std::uint64_t> compteur_;  // read from the root at the first opening
    std::map<tesku_objets::ids::IdDouble, std::unique_ptr<EtatDouble>> doubles_;
    BilanCopie bilan_;
    std::function<void(const tesku_objets::ids::IdDouble&)> observateur_gel_;
};

// Removes a tree without following links, making read-only folders writable on the way.
[[nodiscard]] ResultatDouble<void> supprimer_arbre(const std::filesystem::path& chemin);

}  // namespace tesku_double::copie
