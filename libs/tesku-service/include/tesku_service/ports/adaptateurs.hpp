// The ports that bind the review, merge and rollback engines to the service's own parts: the
// plan store, the review journal, the version store and the check of a rollback plan's
// signature. Each is built for one request (or for the resumption at start-up) and dropped
// with it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "plateforme/etat_fichier.hpp"
#include "plateforme/fichiers.hpp"
#include "tesku_carnet/carnet.hpp"
#include "tesku_revue/ports.hpp"
#include "tesku_revue/retour.hpp"
#include "tesku_service/ports/reel.hpp"
#include "tesku_service/service/partages.hpp"

namespace tesku_service::adaptateurs {

// The key-table name of the plan key, also the associated data of every plan file.
inline constexpr std::string_view nom_cle_plans = "tesku-plans-1";

// What a covered folder is, as opened by its name: a plan is carried on only in the very folder
// it was stored for, never in another that took its name since.
struct IdentiteRacine {
    std::uint64_t appareil = 0;
    std::uint64_t inode = 0;
    std::optional<plateforme::Instant> naissance;
    friend bool operator==(const IdentiteRacine&, const IdentiteRacine&) = default;
};
// Nothing when no folder answers to that name.
[[nodiscard]] std::optional<IdentiteRacine> identite_racine(const std::string& racine);

// One sealed file per stored plan in `<data>/plans`, named by the SHA-256 of the plan id, each
// replaced whole and durably: a crash leaves the old or the new plan under the name. Beside it,
// `<name>.racines` holds what the plan's folders were when it was first stored, made durable
// before the plan itself.
class DepotPlansScelles final : public tesku_revue::ports::DepotPlans {
  public:
    // Nothing when the key cannot be had from the journal or the folder cannot be made private.
    [[nodiscard]] static std::optional<DepotPlansScelles> ouvrir(
        service::CarnetPartage& carnet, const std::filesystem::path& donnees,
        plateforme::Fichiers& fichiers);
    bool ecrire(const std::string& id, const std::vector<std::uint8_t>& octets) override;
    std::vector<std::vector<std::uint8_t>> lire_tous() override;
    void effacer(const std::string& id) override;

    [[nodiscard]] static std::string nom_fichier(std::string_view id);
    [[nodiscard]] const std::filesystem::path& dossier() const { return dossier_; }
    // The identity of each of the plan's folders when it was first stored, in the order of its
    // roots (none for a folder that was not there); nothing when none was recorded.
    [[nodiscard]] std::optional<std::vector<std::optional<IdentiteRacine>>> racines_notees(
        const std::string& id);

  private:
    bool noter_racines(const std::string& id, const std::vector<std::uint8_t>& octets);
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> lire_scelle(
        const std::filesystem::path& chemin) const;
    DepotPlansScelles(std::filesystem::path dossier, tesku_carnet::carnet::CleDeDouble cle,
                      plateforme::Fichiers& fichiers)
        : dossier_(std::move(dossier)), cle_(std::move(cle)), fichiers_(&fichiers) {}
    std::filesystem::path dossier_;
    tesku_carnet::carnet::CleDeDouble cle_;
    plateforme::Fichiers* fichiers_;
    std::set<std::string, std::less<>> notes_;  // plans whose roots are recorded
};

// What a decision entry says of its card.
struct CarteConnue {
    std::string intitule;
    std::vector<std::string> chemins;  // without start-up entries
    std::optional<std::string> regle;
};
using CartesConnues = std::unordered_map<std::string, CarteConnue>;

// Every review event becomes one journal entry of component F06 by the person.
class CarnetDeRevue final : public tesku_revue::ports::Carnet {
  public:
    CarnetDeRevue(std::string personne, std::optional<std::string> id_double,
                  std::optional<tesku_carnet::retour::PlanRetourCarnet> retour,
                  std::shared_ptr<service::CarnetPartage> carnet, CartesConnues cartes)
        : personne_(std::move(personne)),
          double_(std::move(id_double)),
          retour_(std::move(retour)),
          carnet_(std::move(carnet)),
          cartes_(std::move(cartes)) {}
    socle::Resultat<std::string, std::string> ecrire(
        const tesku_revue::ports::EvenementCarnet& e) override;
    socle::Resultat<void, std::string> retour_tient(
        const tesku_revue::ports::evenement::FinDePlan& pire) override;

  private:
    std::string personne_;
    std::optional<std::string> double_;
    std::optional<tesku_carnet::retour::PlanRetourCarnet> retour_;
    std::shared_ptr<service::CarnetPartage> carnet_;
    CartesConnues cartes_;
};

// The journal form of one file a plan changed; nothing when a reference is unreadable.
[[nodiscard]] std::optional<tesku_carnet::resume::FichierFusion> fichier_au_carnet(
    const tesku_revue::ports::FichierTraite& f);

// Deposits a real file's current content, read through a descriptor opened without links; the
// deposits are made durable together, by `rendre_durables`.
class MagasinDeVersions final : public tesku_revue::ports::Versions {
  public:
    MagasinDeVersions(std::string personne, std::shared_ptr<service::CarnetPartage> carnet,
                      std::shared_ptr<service::DossiersCouverts> couverts)
        : personne_(std::move(personne)),
          carnet_(std::move(carnet)),
          lecteur_(std::move(couverts)) {}
    socle::Resultat<tesku_revue::ports::Versement, tesku_revue::ports::ErreurVersement> verser(
        const std::string& travail, const tesku_revue::ports::Cible& cible) override;
    bool connait(const tesku_revue::ports::Versement& v) override;
    std::uint64_t place_libre() override;
    std::vector<std::string> travaux_sans_retour(std::uint64_t besoin) override;
    bool rendre_durables() override;

  private:
    std::string personne_;
    std::shared_ptr<service::CarnetPartage> carnet_;
    reel::LecteurDossiersCouverts lecteur_;
};

// The journal checked the plan's signature just before: this only holds the executor to the
// very bytes that were checked.
class VerificateurPlanScelle final : public tesku_revue::retour::VerificateurPlan {
  public:
    VerificateurPlanScelle(std::vector<std::uint8_t> contenu, std::vector<std::uint8_t> signature)
        : contenu_(std::move(contenu)), signature_(std::move(signature)) {}
    bool verifier(const std::vector<std::uint8_t>& contenu,
                  const std::vector<std::uint8_t>& signature) override {
        return !contenu_.empty() && contenu == contenu_ && signature == signature_;
    }

  private:
    std::vector<std::uint8_t> contenu_;
    std::vector<std::uint8_t> signature_;
};

// The executor's form of a journal rollback plan, for the job's root folder.
[[nodiscard]] tesku_revue::retour::PlanRetour plan_pour_executeur(
    const tesku_carnet::retour::PlanRetourCarnet& plan, const std::string& racine);

}  // namespace tesku_service::adaptateurs
