// Fixtures shared by the journal's tests: a temporary data folder, a manual clock, an
// in-memory volume and current states, and a journal opened over them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "plateforme/fichiers_fragiles.hpp"
#include "socle/hexa.hpp"
#include "tesku_carnet/carnet.hpp"

namespace essai {

namespace fs = std::filesystem;
using namespace tesku_carnet;
namespace cbor = tesku_objets::cbor;

// Spaces are dropped first, so test data can be written in readable groups. Other characters go to
// the decoder as they are, and an invalid string is a mistake in the test itself.
inline std::vector<std::uint8_t> hexa(std::string_view h) {
    std::string propre;
    for (char c : h)
        if (c != ' ') propre.push_back(c);
    return socle::depuis_hexa(propre).value();
}

inline std::vector<std::uint8_t> octets(std::string_view t) {
    return {t.begin(), t.end()};
}

class DossierTemporaire {
  public:
    DossierTemporaire() {
        // mkdtemp replaces the six X's in place and returns the same buffer, so it needs a
        // writable string, and the path must be copied before that string goes away.
        std::string modele = (fs::temp_directory_path() / "carnet-XXXXXX").string();
        chemin_ = ::mkdtemp(modele.data());
    }
    ~DossierTemporaire() {
        // The overload with an error code does not throw on a failed removal, which would
        // otherwise end the program from a destructor.
        std::error_code ec;
        fs::remove_all(chemin_, ec);
    }
    [[nodiscard]] const fs::path& chemin() const { return chemin_; }

  private:
    fs::path chemin_;
};

// Both sizes are plain fields, so a test can change the free space while the journal is in use.
struct VolumeMemoire final : magasin::Volume {
    std::uint64_t total = 1'000'000'000'000ULL;
    std::uint64_t disponible = 1'000'000'000'000ULL;
    [[nodiscard]] std::uint64_t taille_totale() const override { return total; }
    [[nodiscard]] std::uint64_t libre() const override { return disponible; }
};

struct EtatMemoire final : retour::EtatActuel {
    // The transparent comparator lets etat() look up a string_view without building a string. A
    // path that was not entered counts as absent.
    std::map<std::string, retour::EtatChemin, std::less<>> chemins;
    [[nodiscard]] retour::EtatChemin etat(std::string_view c) const override {
        auto it = chemins.find(c);
        if (it == chemins.end()) return retour::EtatAbsent{};
        return it->second;
    }
};

// A version's bytes read from memory; the bytes must outlive the reading.
inline carnet::Source depuis(const std::vector<std::uint8_t>& contenu) {
    // The position is shared so that copies of the source continue from one another. With five
    // bytes and a buffer of three, successive reads return 3, 2 and then 0, which marks the end.
    auto pos = std::make_shared<std::size_t>(0);
    return [&contenu, pos](std::span<std::uint8_t> t) -> plateforme::ResultatSys<std::size_t> {
        const std::size_t n = std::min(t.size(), contenu.size() - *pos);
        std::copy_n(contenu.begin() + static_cast<std::ptrdiff_t>(*pos), n, t.begin());
        *pos += n;
        return n;
    };
}

inline constexpr std::uint64_t jour_ms = 86'400'000;

// A journal over a data folder, reopened as the service does at start-up.
struct Banc {
    fs::path donnees;
    plateforme::Fichiers& fichiers;
    // Starts one hour into day 20000. The clock belongs to the bench, not to the journal, so the
    // time set by a test survives a reopening.
    std::shared_ptr<tesku_objets::temps::HorlogeManuelle> horloge =
        std::make_shared<tesku_objets::temps::HorlogeManuelle>(20000 * jour_ms + 3'600'000);
    // Owned by the journal; the pointer is valid only until the next ouvrir().
    VolumeMemoire* volume = nullptr;
    std::unique_ptr<carnet::Carnet> carnet;

    explicit Banc(fs::path d, plateforme::Fichiers& f = plateforme::fichiers_systeme())
        : donnees(std::move(d)), fichiers(f) {}

    // The old journal is released first so that two never work on the same folder. The vault must
    // open before the keys, and the keys before the journal; then the store is cleaned and each
    // person repaired. The first error stops the sequence.
    ResultatCarnet<void> ouvrir() {
        carnet.reset();
        auto coffre = coffre::CoffreFichierNonProtege::ouvrir_ou_creer(
            donnees / "coffre" / "coffre-dev", fichiers);
        if (!coffre)
            return socle::echec(
                ErreurCarnet::de(ErreurCarnet::Cas::Coffre, coffre.error().texte()));
        auto cles =
            cles::GestionCles::ouvrir(donnees / "carnet" / "cles", std::move(*coffre), fichiers);
        if (!cles) return socle::echec(cles.error());
        auto v = std::make_unique<VolumeMemoire>();
        volume = v.get();
        carnet = std::make_unique<carnet::Carnet>(donnees / "carnet", std::move(*cles), horloge,
                                                  std::move(v), fichiers);
        ESSAYER(carnet->magasin().nettoyer_magasin());
        // The names are copied so that the loop does not walk the key table while repairs run on
        // the journal that holds it.
        std::vector<std::string> personnes;
        for (const auto& p : carnet->cles().table().personnes) personnes.push_back(p.personne);
        for (const auto& p : personnes) ESSAYER(carnet->reparer(p));
        return {};
    }
};

// The default name is well formed and therefore accepted; a name such as "a b" is what makes
// ecrire_entree refuse the entry.
inline resume::Resume signal(std::string nom = "essai") {
    return resume::SignalCarnet{"F03", std::move(nom), 1};
}

}  // namespace essai
