// The gate's way to the journal: what the gate holds, refuses or counts becomes one journal
// entry of the person. Also the check of signed gate verbs, which refuses every signature.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tesku_carnet/carnet.hpp"
#include "tesku_porte/carnet.hpp"
#include "tesku_porte/porte.hpp"

namespace tesku_service::service {
struct CarnetPartage;
}

namespace tesku_service::adaptateurs {

class CarnetDePorte final : public tesku_porte::carnet::Carnet {
  public:
    [[nodiscard]] static CarnetDePorte nouveau(std::shared_ptr<service::CarnetPartage> carnet,
                                               std::string personne);

    socle::Resultat<void, std::string> ecrire(const tesku_objets::ids::IdTravail& travail,
                                              tesku_porte::carnet::EcriturePorte ecriture) override;

    // Whether the last write reached the journal: a reply says the journal holds a refusal
    // only when it does.
    [[nodiscard]] bool dernier_ecrit() const { return dernier_ecrit_; }
    void oublier_dernier() { dernier_ecrit_ = false; }
    // Called before each new held action is journalled, its number already handed out.
    void avant_chaque_retenue(std::function<void()> f) { avant_retenue_ = std::move(f); }

  private:
    CarnetDePorte(std::shared_ptr<service::CarnetPartage> carnet, std::string personne)
        : carnet_(std::move(carnet)), personne_(std::move(personne)) {}
    socle::Resultat<void, std::string> ecrire_entree(const tesku_objets::ids::IdTravail& travail,
                                                     tesku_carnet::resume::Resume r);

    std::shared_ptr<service::CarnetPartage> carnet_;
    std::string personne_;
    std::unordered_map<std::string, tesku_porte::carnet::ecriture::Retenue> retenues_;
    bool dernier_ecrit_ = false;
    std::function<void()> avant_retenue_;
};

// The gate's signed verbs are checked against no key here: every signed verb is refused.
class VerificateurSansCle final : public tesku_porte::porte::VerificateurVerbe {
  public:
    [[nodiscard]] bool verifier(std::string_view, std::string_view) const override { return false; }
};

}  // namespace tesku_service::adaptateurs
