// Building the engine's ports for one request, and carrying on the plans that an earlier
// process left unfinished.
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "services_travail.hpp"
#include "tesku_revue/fusion/executeur.hpp"
#include "tesku_service/textes.hpp"

namespace tesku_service::service {

namespace fs = std::filesystem;
namespace fusion = tesku_revue::fusion;

std::optional<adaptateurs::DepotPlansScelles> Service::ouvrir_depot_plans() {
    return adaptateurs::DepotPlansScelles::ouvrir(*carnet_, dossier_, *fichiers_);
}

reel::ApplicateurReel Service::construire_applicateur(
    std::optional<tesku_carnet::retour::PlanRetourCarnet> retour, reel::VersionsDePlans plans) {
    struct stat st {};
    std::optional<dev_t> appareil;
    if (::stat(dossier_.c_str(), &st) == 0) appareil = st.st_dev;
    auto relire = [this]() -> std::optional<reel::VersionsDePlans> {
        auto depot = ouvrir_depot_plans();
        if (!depot) return std::nullopt;
        return versions_des_plans(*depot);
    };
    return reel::ApplicateurReel(reel::ApplicateurReel::Contexte{
        personne_, std::move(retour), std::nullopt, std::move(plans), couverts_, doubles_, carnet_,
        fichiers_, appareil, std::move(relire)});
}

adaptateurs::MagasinDeVersions Service::construire_versions() const {
    return adaptateurs::MagasinDeVersions(personne_, carnet_, couverts_);
}

namespace {

// The job under which the start-up carries on the plans left by an earlier process.
constexpr std::string_view travail_reprise = "reprise";

// What the stored plans still need: the versions each may write back and the copies and jobs
// they read from.
struct BesoinsPlans {
    reel::VersionsDePlans versions;
    std::set<std::string> doubles;
    std::set<std::string> travaux;
};

BesoinsPlans besoins(adaptateurs::DepotPlansScelles& depot) {
    BesoinsPlans b;
    for (const auto& octets : depot.lire_tous()) {
        auto plan = fusion::lire_plan(octets);
        if (!plan) continue;
        auto& versions = b.versions[plan->id];
        b.travaux.insert(plan->travail);
        for (const auto& e : plan->operations) {
            if (const auto* v = std::get_if<fusion::Verser>(&e.op); v && v->versement)
                versions.insert(v->versement->reference.texte);
            if (const auto* w = std::get_if<fusion::Ecrire>(&e.op)) {
                if (const auto* m = std::get_if<fusion::SourceMagasin>(&w->source))
                    versions.insert(m->reference.texte);
                if (const auto* d = std::get_if<fusion::SourceDouble>(&w->source))
                    b.doubles.insert(d->double_.texte());
            }
        }
    }
    return b;
}

// The copies that stored plans read are moved aside before the copies root is emptied, and
// those no plan needs any more are removed.
void mettre_de_cote(const fs::path& doubles, const fs::path& reprises,
                    const std::set<std::string>& gardes) {
    std::error_code ec;
    if (!gardes.empty()) fs::create_directories(reprises, ec);
    (void)::chmod(reprises.c_str(), 0700);
    for (const auto& id : gardes) {
        const fs::path source = doubles / "doubles" / id;
        if (!fs::exists(fs::symlink_status(source, ec)) || fs::exists(reprises / id, ec)) continue;
        (void)::chmod(source.c_str(), 0700);  // a frozen copy's folder moves only when writable
        fs::rename(source, reprises / id, ec);
    }
    fs::directory_iterator it(reprises, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (gardes.contains(it->path().filename().string())) continue;
        std::error_code ignore;
        for (auto& p : fs::recursive_directory_iterator(it->path(), ignore))
            if (p.is_directory(ignore)) (void)::chmod(p.path().c_str(), 0700);
        (void)::chmod(it->path().c_str(), 0700);
        fs::remove_all(it->path(), ignore);  // what cannot go now goes at a later start
    }
}

}  // namespace

reel::VersionsDePlans versions_des_plans(adaptateurs::DepotPlansScelles& depot) {
    return besoins(depot).versions;
}

void Service::abandonner_plan_refuse(adaptateurs::DepotPlansScelles& depot,
                                     const fusion::Bilan& bilan, const std::string& travail) {
    for (const auto& octets : depot.lire_tous()) {
        auto plan = fusion::lire_plan(octets);
        if (!plan || plan->id != bilan.id) continue;
        const bool commence = std::any_of(
            plan->operations.begin(), plan->operations.end(),
            [](const auto& e) { return !std::holds_alternative<fusion::AFaire>(e.etat); });
        if (commence) return;
        depot.effacer(bilan.id);
    }
    const auto* refuse = std::get_if<fusion::arret::Verrou>(&bilan.arret);
    if (!refuse) return;
    const auto it = verrous_.find(refuse->racine);
    if (it == verrous_.end() || it->second.travail != travail) return;
    deverrouiller_dossiers(refuse->racine, travail);
    std::lock_guard garde(carnet_->verrou);
    carnet_->carnet.magasin().liberer_travail(travail);
}

namespace {

// A stored plan's folder that is gone, or that another folder has replaced since the plan was
// first stored; nothing when each of its folders is still the one it was stored for.
std::optional<std::string> racine_perdue(const fusion::Plan& plan,
                                         adaptateurs::DepotPlansScelles& depot) {
    const auto notees = depot.racines_notees(plan.id);
    for (std::size_t i = 0; i < plan.racines.size(); ++i) {
        const auto actuelle = adaptateurs::identite_racine(plan.racines[i]);
        if (!actuelle) return plan.racines[i];
        if (notees && i < notees->size() && (*notees)[i] && !(*(*notees)[i] == *actuelle))
            return plan.racines[i];
    }
    return std::nullopt;
}

// The plan store as the resumption sees it: without the plans already handled here.
class DepotSauf final : public tesku_revue::ports::DepotPlans {
  public:
    DepotSauf(tesku_revue::ports::DepotPlans& depot, const std::set<std::string>& exclus)
        : depot_(depot), exclus_(exclus) {}
    bool ecrire(const std::string& id, const std::vector<std::uint8_t>& octets) override {
        return depot_.ecrire(id, octets);
    }
    std::vector<std::vector<std::uint8_t>> lire_tous() override {
        auto tous = depot_.lire_tous();
        std::erase_if(tous, [&](const auto& octets) {
            auto plan = fusion::lire_plan(octets);
            return plan && exclus_.contains(plan->id);
        });
        return tous;
    }
    void effacer(const std::string& id) override { depot_.effacer(id); }

  private:
    tesku_revue::ports::DepotPlans& depot_;
    const std::set<std::string>& exclus_;
};

}  // namespace

std::set<std::string> Service::abandonner_plans_sans_dossier(adaptateurs::DepotPlansScelles& depot,
                                                             tesku_revue::ports::Ports& ports) {
    std::set<std::string> abandonnes;
    for (const auto& octets : depot.lire_tous()) {
        auto plan = fusion::lire_plan(octets);
        if (!plan || plan->personne != personne_) continue;
        const auto perdue = racine_perdue(*plan, depot);
        if (!perdue) continue;
        abandonnes.insert(plan->id);
        // Everything still to do is dropped; the run then only concludes, which journals what
        // was done there (so that it can be undone) and lets the folder's name go.
        for (auto& e : plan->operations)
            if (std::holds_alternative<fusion::AFaire>(e.etat) &&
                !std::holds_alternative<fusion::Conclure>(e.op))
                e.etat = fusion::Ignoree{fusion::MotifConflit::Refuse};
        plan->repris = true;
        const auto bilan = fusion::executer(*plan, ports);
        for (const auto& r : plan->racines) deverrouiller_dossiers(r, std::string(travail_reprise));
        if (!bilan || !std::holds_alternative<fusion::arret::Fini>(bilan->arret)) continue;
        const auto ignore = ports.carnet.ecrire(
            tesku_revue::ports::EvenementCarnet{tesku_revue::ports::evenement::Erreur{
                plan->travail, std::string(textes::code_plan_abandonne)}});
        (void)ignore;  // the merge entry already says what was done; this says why no more
        abandons_.push_back(
            PlanAbandonne{plan->travail, *perdue, plan->genre == fusion::GenrePlan::Retour});
    }
    return abandonnes;
}

void Service::reprendre_plans() {
    auto depot = ouvrir_depot_plans();
    if (!depot) return;
    // A plan write cut short leaves its temporary file, which holds nothing to carry on; a
    // record of a plan's folders outlives its plan only when a removal was cut short.
    std::error_code ec;
    for (fs::directory_iterator it(depot->dossier(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string nom = it->path().filename().string();
        const bool orphelin = nom.ends_with(".racines") &&
                              !fs::exists(depot->dossier() / nom.substr(0, nom.find('.')));
        if (nom.starts_with(".") || orphelin) (void)fichiers_->supprimer(it->path());
    }
    BesoinsPlans b = besoins(*depot);
    if (b.versions.empty()) {
        mettre_de_cote(dossier_ / "doubles", doubles_->reprises, {});
        return;
    }
    reel::LecteurDossiersCouverts lecteur(couverts_);
    reel::ApplicateurReel applicateur = construire_applicateur(std::nullopt, b.versions);
    adaptateurs::MagasinDeVersions versions = construire_versions();
    adaptateurs::CarnetDeRevue carnet(personne_, std::nullopt, std::nullopt, carnet_, {});
    ServicesDuTravail services(*this, std::string(travail_reprise));
    tesku_revue::ports::Ports ports{lecteur, applicateur, versions, carnet, services, *depot};
    const std::set<std::string> abandonnes = abandonner_plans_sans_dossier(*depot, ports);
    DepotSauf restants(*depot, abandonnes);
    tesku_revue::ports::Ports ports_restants{lecteur, applicateur, versions,
                                             carnet,  services,    restants};
    const auto issues = fusion::reprendre(personne_, ports_restants);
    (void)issues;  // a plan that did not conclude stays stored and is carried on at the next start
    // Such a plan keeps its folders for its own job, so that applying or discarding that job
    // again carries it on, and no other job's merge or undo takes them meanwhile.
    for (const auto& octets : depot->lire_tous())
        if (auto plan = fusion::lire_plan(octets))
            for (const auto& r : plan->racines)
                transmettre_verrou(r, std::string(travail_reprise), plan->travail);
    const BesoinsPlans restent = besoins(*depot);
    std::lock_guard garde(carnet_->verrou);
    for (const auto& t : b.travaux)
        if (!restent.travaux.contains(t)) carnet_->carnet.magasin().liberer_travail(t);
    mettre_de_cote(dossier_ / "doubles", doubles_->reprises, restent.doubles);
}

void Service::proteger_plans_stockes() {
    auto depot = ouvrir_depot_plans();
    if (!depot) return;
    const BesoinsPlans b = besoins(*depot);
    {
        std::lock_guard garde(carnet_->verrou);
        for (const auto& t : b.travaux) carnet_->carnet.magasin().proteger_travail(t);
    }
    mettre_de_cote(dossier_ / "doubles", dossier_ / "reprises", b.doubles);
}

}  // namespace tesku_service::service
