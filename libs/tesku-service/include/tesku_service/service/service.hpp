// The protection service of one person: it owns the engine parts it works with (journal,
// presence proofs, settings) and the state that outlives a restart, and answers each request
// of the service socket with exactly one reply in the language in force. Requests are handled
// one at a time, under the service lock that the socket server holds around `traiter`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "plateforme/fichiers.hpp"
#include "socle/descripteur.hpp"
#include "socle/resultat.hpp"
#include "tesku_carnet/carnet.hpp"
#include "tesku_double/copie.hpp"
#include "tesku_double/place.hpp"
#include "tesku_objets/temps.hpp"
#include "tesku_porte/porte.hpp"
#include "tesku_revue/catalogue.hpp"
#include "tesku_revue/fusion/plan.hpp"
#include "tesku_revue/revue.hpp"
#include "tesku_service/api/reponse.hpp"
#include "tesku_service/api/requete.hpp"
#include "tesku_service/ports/adaptateurs.hpp"
#include "tesku_service/ports/carnet_porte.hpp"
#include "tesku_service/ports/reel.hpp"
#include "tesku_service/service/etat.hpp"
#include "tesku_service/service/partages.hpp"
#include "tesku_service/service/travaux.hpp"
#include "tesku_service/transport/serveur.hpp"
#include "tesku_travaux/courtier.hpp"
#include "tesku_travaux/presence.hpp"
#include "tesku_travaux/profil.hpp"
#include "tesku_travaux/reglages.hpp"

namespace tesku_service::service {

struct ErreurService {
    enum class Cas : std::uint8_t { Dossier, Carnet, Demarrage };
    Cas cas = Cas::Dossier;
    std::string detail;
    // "dossier de données : …", "carnet : …" or "démarrage : …".
    [[nodiscard]] std::string texte() const;
};

// The person's activity as the job admission reads it.
struct Activite {
    bool connecte = false;
    std::uint64_t instant = 0;
};

// A folder being written by a merge or an undo, or worked in by a restore: no job opens on it,
// above it or below it.
struct VerrouDossier {
    std::string travail;
    tesku_revue::fusion::GenrePlan genre = tesku_revue::fusion::GenrePlan::Fusion;
};

// Creates the folder with its missing parents, then sets its mode to 0700.
[[nodiscard]] socle::Resultat<void, std::string> creer_prive(const std::filesystem::path& chemin);

class Service final : public transport::Gestionnaire {
  public:
    // Opens the data folder and every part the service uses. Only one service opens a data
    // folder at a time: a second one fails with `ErreurService::Dossier` before it changes
    // anything, and its caller connects to the first. `fichiers` and `horloge` stay the
    // caller's choice for tests; `fichiers` must outlive the service.
    [[nodiscard]] static socle::Resultat<std::unique_ptr<Service>, ErreurService> ouvrir(
        const std::filesystem::path& dossier,
        std::shared_ptr<const tesku_objets::temps::Horloge> horloge = nullptr,
        plateforme::Fichiers& fichiers = plateforme::fichiers_systeme());

    api::Reponse traiter(api::Requete requete) override;

    [[nodiscard]] const std::string& personne() const { return personne_; }
    [[nodiscard]] const std::filesystem::path& dossier_donnees() const { return dossier_; }
    [[nodiscard]] const EtatService& etat() const { return etat_; }
    [[nodiscard]] std::uint64_t compteur_travaux() const { return compteur_travaux_; }
    // What the person must be told once the service has started, in the language in force:
    // a journal that its start-up had to repair.
    [[nodiscard]] std::vector<std::string> avis_demarrage() const;
    [[nodiscard]] const std::map<std::string, FicheTravail>& travaux() const { return travaux_; }
    // The simulated broker of this build; tests make its calls fail through it.
    [[nodiscard]] tesku_travaux::courtier::CourtierSimule& courtier() { return courtier_; }
    [[nodiscard]] const std::unordered_map<std::string, Activite>& activite() const {
        return activite_;
    }
    [[nodiscard]] const std::map<std::string, VerrouDossier>& verrous() const { return verrous_; }
    // Called by each job's freeze once it has walked the copy, with neither the service's
    // lock nor the copy provider's held; set between requests. Tests hold a freeze there.
    void observer_gels(std::function<void()> observateur);

    // The presence requirement of a verb: nothing when the presence is proven (the verb goes
    // on), else the reply to return as it is.
    [[nodiscard]] std::optional<api::Reponse> exiger_presence(
        tesku_objets::VerbeDefi verbe, const std::string& valeur,
        const std::optional<api::Octets>& preuve, std::string pourquoi);

  private:
    friend class ServicesDuTravail;
    Service() = default;

    // One handler per request type, each giving the request's one reply. The deleted template
    // takes every request type left without a handler, so that forgetting one fails the build
    // rather than the request.
    api::Reponse repondre(const api::Requete::MoteurVersion& r);
    api::Reponse repondre(const api::Requete::PresenceEtat& r);
    api::Reponse repondre(api::Requete::PresenceEnregistrerCle r);
    api::Reponse repondre(api::Requete::PresenceRepondre r);
    api::Reponse repondre(api::Requete::ReglagesAjouterDossier r);
    api::Reponse repondre(const api::Requete::TravauxOuvrir& r);
    api::Reponse repondre(const api::Requete::TravauxLister& r);
    api::Reponse repondre(api::Requete::PorteRetenues r);
    api::Reponse repondre(const api::Requete::PorteRefuser& r);
    api::Reponse repondre(api::Requete::PorteEnvoiEssai r);
    api::Reponse repondre(api::Requete::CarnetLire r);
    api::Reponse repondre(const api::Requete::CarnetVerifier& r);
    api::Reponse repondre(const api::Requete::TravauxFin& r);
    api::Reponse repondre(const api::Requete::RevueCartes& r);
    api::Reponse repondre(api::Requete::RevueDecider r);
    api::Reponse repondre(api::Requete::RevueGarderLeReste r);
    api::Reponse repondre(api::Requete::RevueToutJeter r);
    api::Reponse repondre(api::Requete::RevueDetail r);
    api::Reponse repondre(api::Requete::RevueAppliquer r);
    api::Reponse repondre(const api::Requete::RetourPlan& r);
    api::Reponse repondre(const api::Requete::RetourChoisir& r);
    api::Reponse repondre(const api::Requete::RetourExecuter& r);
    api::Reponse repondre(const api::Requete::RetourEtat& r);
    api::Reponse repondre(const api::Requete::RetourRestaurer& r);
    template <typename R>
    api::Reponse repondre(const R&) = delete;

    // The job whose review a verb names (the latest started when none is named), or the reply.
    [[nodiscard]] socle::Resultat<std::string, api::Reponse> travail_en_revue(
        const std::optional<std::string>& travail) const;
    [[nodiscard]] adaptateurs::CarnetDeRevue construire_carnet_de_revue(
        std::optional<std::string> id_double, const tesku_revue::revue::Revue* revue,
        std::optional<tesku_carnet::retour::PlanRetourCarnet> plan) const;

    // Folder locks belong to a job. Taking one answers whether the folder may not be used
    // now: another job holds a lock on it, above it or below it (a merge that stopped keeps its
    // folders until it is finished), and then nothing is taken; or a job being prepared or
    // running works there, and then the lock is taken all the same. Releasing drops the lock
    // only when that job holds it.
    bool verrouiller_dossiers(const std::string& chemin, tesku_revue::fusion::GenrePlan genre,
                              const std::string& travail);
    void deverrouiller_dossiers(const std::string& chemin, const std::string& travail);
    // Hands the lock that `de` holds on the folder to `a`, when `de` holds it.
    void transmettre_verrou(const std::string& chemin, const std::string& de, const std::string& a);
    [[nodiscard]] bool dossier_occupe(const std::string& chemin) const;

    // A folder lock held by a verb for as long as it works there, with its job kept from the
    // journal's clean-up; the guard's end releases both, on every way out of the verb.
    class GardeDossier {
      public:
        GardeDossier(GardeDossier&& autre) noexcept
            : service_(std::exchange(autre.service_, nullptr)),
              chemin_(std::move(autre.chemin_)),
              travail_(std::move(autre.travail_)) {}
        GardeDossier(const GardeDossier&) = delete;
        GardeDossier& operator=(const GardeDossier&) = delete;
        GardeDossier& operator=(GardeDossier&&) = delete;
        ~GardeDossier();

      private:
        friend class Service;
        GardeDossier(Service& service, std::string chemin, std::string travail)
            : service_(&service), chemin_(std::move(chemin)), travail_(std::move(travail)) {}
        Service* service_;
        std::string chemin_;
        std::string travail_;
    };
    // The folder's lock for `travail`, or nothing, and nothing held, when a job being prepared
    // or running works in that folder, above it or below it.
    [[nodiscard]] std::optional<GardeDossier> garder_dossier(const std::string& chemin,
                                                             tesku_revue::fusion::GenrePlan genre,
                                                             const std::string& travail);

    // The stages of opening a job: why it may not open, if anything; the opening journalled
    // and its record made; the copy made; the job started on it (each failure after the copy
    // discards it), then made known to the gate, the readers and the job's end.
    [[nodiscard]] std::optional<api::Reponse> refus_d_ouverture(const std::string& dossier) const;
    [[nodiscard]] std::optional<api::Reponse> refus_d_admission() const;
    [[nodiscard]] std::optional<api::Reponse> refus_hors_couverture(
        const std::string& dossier) const;
    [[nodiscard]] std::optional<api::Reponse> refus_travaux_ouverts(
        const std::string& dossier) const;
    [[nodiscard]] socle::Resultat<FicheTravail*, api::Reponse> noter_ouverture(
        const std::string& assistant, const std::string& dossier);
    [[nodiscard]] socle::Resultat<tesku_double::DoubleOuvert, api::Reponse> preparer_double(
        FicheTravail& f, const std::string& dossier);
    [[nodiscard]] std::optional<api::Reponse> lancer_travail(
        FicheTravail& f, const std::string& dossier, const tesku_double::DoubleOuvert& copie);
    [[nodiscard]] std::optional<tesku_travaux::courtier::ErreurCourtier> lancer_sous_courtier(
        const FicheTravail& f);
    [[nodiscard]] api::Reponse abandonner_ouverture(const tesku_objets::ids::IdDouble& copie,
                                                    std::string_view code, std::string_view texte);
    void publier_travail(FicheTravail& f, const std::string& dossier,
                         const tesku_double::DoubleOuvert& copie);

    // An ended job: its (copy id, real folder) and what its copy's freeze gave.
    struct ARevoir {
        std::pair<std::string, std::string> entree;
        std::optional<tesku_double::ResultatGel> gel;
    };
    // The stages of ending a job: its processes stopped and its copy frozen (or, for a job whose
    // review could not be opened, what its freeze gave then); the gate's traces of it taken and
    // its held actions listed; its review opened on all that.
    [[nodiscard]] socle::Resultat<ARevoir, api::Reponse> arreter_travail(
        const std::string& travail);
    [[nodiscard]] std::optional<api::Reponse> arreter_et_geler(
        const std::string& travail, std::optional<tesku_double::ResultatGel>& gel);
    [[nodiscard]] std::vector<tesku_revue::revue::TraceActivite> prendre_traces(
        const std::string& travail);
    [[nodiscard]] std::vector<tesku_revue::revue::RetenueRevue> retenues_du_travail(
        const std::string& travail) const;
    [[nodiscard]] socle::Resultat<tesku_revue::revue::Revue, tesku_revue::revue::ErreurRevue>
    ouvrir_revue(tesku_revue::revue::EntreeRevue entree,
                 const std::pair<std::string, std::string>& double_et_racine,
                 const tesku_double::ResultatGel* gel);

    // Brings the assistant account's start-up items back towards its reference between jobs.
    // Fails with the broker's error when the account could not be made ready.
    [[nodiscard]] tesku_travaux::courtier::ResultatCourtier<void> preparer_profil(
        const std::string& compte);

    [[nodiscard]] std::optional<adaptateurs::DepotPlansScelles> ouvrir_depot_plans();
    [[nodiscard]] reel::ApplicateurReel construire_applicateur(
        std::optional<tesku_carnet::retour::PlanRetourCarnet> retour,
        reel::VersionsDePlans plans = {});
    [[nodiscard]] adaptateurs::MagasinDeVersions construire_versions() const;
    // The folder of the job's last recorded root.
    [[nodiscard]] std::optional<std::string> racine_du_travail(std::string_view travail) const;
    // Whether an undo of the job would now change anything in its folder.
    [[nodiscard]] bool retour_possible(const std::string& travail);
    // A plan whose folder was refused (a job works there) is dropped when none of it began,
    // with the folder's registration: nothing of it runs later unasked, and the person asks
    // again once the folder is free.
    void abandonner_plan_refuse(adaptateurs::DepotPlansScelles& depot,
                                const tesku_revue::fusion::Bilan& bilan,
                                const std::string& travail);
    // The start-up's stages, in the order `ouvrir` runs them.
    [[nodiscard]] socle::Resultat<void, ErreurService> preparer_dossier(
        const std::filesystem::path& dossier);
    // Opens the vault, the keys and the journal; answers the largest job number the keys know.
    [[nodiscard]] socle::Resultat<std::uint64_t, ErreurService> ouvrir_carnet();
    // Cleans the version store and repairs each person's journal; answers the largest file
    // the store could ever keep.
    [[nodiscard]] socle::Resultat<std::uint64_t, ErreurService> remettre_carnet_en_etat();
    void preparer_doubles(std::uint64_t taille_max_fichier);
    [[nodiscard]] socle::Resultat<void, ErreurService> preparer_compte();
    [[nodiscard]] socle::Resultat<void, ErreurService> charger_porte();
    void reprendre_couverts_et_retenues();

    // Carries on the plans that an earlier process left unfinished.
    void reprendre_plans();
    // At start-up, concludes as abandoned each stored plan whose folder was moved, removed or
    // replaced since: nothing more is written under that name. Answers the plans it handled,
    // concluded or not, which the resumption must leave alone.
    std::set<std::string> abandonner_plans_sans_dossier(adaptateurs::DepotPlansScelles& depot,
                                                        tesku_revue::ports::Ports& ports);
    // Before anything is removed at start-up: the jobs of stored plans are kept from the
    // store's clean-up and the copies those plans read are set aside.
    void proteger_plans_stockes();

    // Journals the job's transition, then applies it; false (and nothing changed) when the
    // state machine or the journal refuses.
    [[nodiscard]] bool transition_travail(FicheTravail& fiche,
                                          tesku_travaux::machine::Evenement evenement);
    // Writes `etat_` with the current job counter; false when the file was not replaced.
    [[nodiscard]] bool enregistrer_etat();
    // Records a newly covered folder in the state file, then in the journal, where `deja`
    // folders were covered before; false, and neither changed, when one refuses
    // (`etat_non_ecrit` says it was the state file).
    [[nodiscard]] bool inscrire_couverture(const std::string& chemin, std::size_t deja,
                                           bool& etat_non_ecrit);
    // Keeps the stored held-action reserve at or past the gate's last number; false when it
    // had to move and could not be written (it is tried again at the next held action).
    bool reserver_retenues();
    [[nodiscard]] std::uint64_t maintenant() const { return horloge_->maintenant(); }

    std::string personne_;
    std::string tube_;
    std::filesystem::path dossier_;
    // Held for the life of the service: the data folder's exclusive lock.
    socle::Descripteur verrou_dossier_;
    plateforme::Fichiers* fichiers_ = nullptr;
    std::shared_ptr<const tesku_objets::temps::Horloge> horloge_;
    EtatService etat_;
    std::optional<tesku_carnet::carnet::CleDeDouble> cle_etat_;
    std::shared_ptr<CarnetPartage> carnet_;
    std::shared_ptr<DossiersCouverts> couverts_;
    tesku_travaux::presence::VerificateurStandard verificateur_;
    tesku_travaux::presence::AleaSysteme alea_;
    std::optional<tesku_travaux::presence::ServicePresence> presence_;
    tesku_travaux::reglages::MagasinReglages reglages_;
    std::unordered_map<std::string, Activite> activite_;
    std::uint64_t compteur_travaux_ = 0;
    // The most the version store could ever keep: what ending a job may read in all.
    std::uint64_t plafond_lecture_ = std::numeric_limits<std::uint64_t>::max();
    std::size_t reparations_carnet_ = 0;  // cuts of damaged entries made or reported at start
    // Plans concluded as abandoned at start-up, because their folder had gone.
    struct PlanAbandonne {
        std::string travail;
        std::string racine;
        bool retour = false;
    };
    std::vector<PlanAbandonne> abandons_;
    tesku_double::place::PlaceSysteme place_;
    tesku_objets::temps::HorlogeSysteme horloge_doubles_;
    std::shared_ptr<DoublesPartages> doubles_;
    std::map<std::string, FicheTravail> travaux_;
    tesku_travaux::courtier::CourtierSimule courtier_ =
        tesku_travaux::courtier::CourtierSimule::nouveau();
    std::optional<tesku_porte::porte::Porte> porte_;
    std::optional<adaptateurs::CarnetDePorte> carnet_porte_;
    adaptateurs::VerificateurSansCle verificateur_verbe_;
    std::map<std::string, VerrouDossier> verrous_;
    std::unordered_map<std::string, tesku_carnet::retour::PlanRetourCarnet> plans_retour_;
    std::string compte_;
    std::optional<tesku_revue::Donnees> donnees_revue_;
    std::optional<tesku_travaux::profil::ReferenceProfil> reference_profil_;
    std::optional<bool> a_preparer_;  // set while the account's profile must be prepared
    // Open reviews: job id to (review, id of the frozen copy it reads).
    std::map<std::string, std::pair<tesku_revue::revue::Revue, std::string>> revues_;
    // Ended jobs whose review could not be opened, with what their copy's freeze gave, so that
    // ending them again retries the opening on the same changes.
    std::map<std::string, ARevoir> a_revoir_;
    // Jobs opened and not yet ended: job id to (copy id, real folder).
    std::map<std::string, std::pair<std::string, std::string>> en_cours_;
    // Jobs whose end is under way: their copy is frozen and read with the service lock let go,
    // and what names them is answered that they are still closing.
    std::set<std::string, std::less<>> fermetures_;
};

}  // namespace tesku_service::service
