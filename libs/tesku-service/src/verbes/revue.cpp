// The end of a job and the review of what it changed: the job's processes are stopped and its
// copy frozen before the review opens, the person decides card by card, and the kept changes
// are merged by a plan written before the first real file is touched.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "../service/services_travail.hpp"
#include "fmt/format.h"
#include "socle/utf8.hpp"
#include "tesku_revue/fusion/executeur.hpp"
#include "tesku_revue/fusion/planification.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_service/textes.hpp"

namespace tesku_service::service {

namespace machine = tesku_travaux::machine;
namespace rv = tesku_revue::revue;
using tesku_objets::EtatTravail;

namespace {

using textes::TexteRevue;

api::Reponse erreur_revue(std::string_view code, TexteRevue texte,
                          std::initializer_list<std::string_view> valeurs = {}) {
    return api::Reponse::erreur(code, textes::revue(texte, valeurs));
}

// How the person undoes an accepted job: the terminal's key, or the request a client sends.
std::string defaire(std::string_view travail) {
    return textes::revue(TexteRevue::Defaire, {travail});
}

// "1 card is", "3 cards are": the English subject of a sentence on cards still to answer.
std::string cartes_en_attente_en(std::uint64_t n) {
    return textes::nombre_en(n, "card is", "cards are");
}

constexpr std::string_view prefixe_persistance = "persistance:";
// What a reply or a journal entry may spend on a card's paths: the frame and the entry hold
// at most 1 MiB, and a review of any size must still be shown and decided.
constexpr std::size_t chemins_par_carte = 256 * 1024;
constexpr std::size_t chemins_par_reponse = 640 * 1024;
// Excerpts travel as arrays of integers, up to two bytes each; the five files of a detail,
// real and copied, stay under 1 MiB together.
constexpr std::size_t extraits_par_detail = 440 * 1024;

std::vector<std::string> chemins_de(const rv::Revue& revue, const rv::Carte& carte,
                                    bool sans_persistance, std::size_t budget) {
    std::vector<std::string> chemins;
    std::size_t total = 0;
    for (const auto i : carte.changements) {
        if (i >= revue.entrees.size()) continue;
        const std::string& c = revue.entrees[i].chemin;
        if (sans_persistance && c.starts_with(prefixe_persistance)) continue;
        if (total + c.size() + 8 > budget) break;
        total += c.size() + 8;
        chemins.push_back(c);
    }
    return chemins;
}

// The former path of a moved entry, as the merge reads it: the real file it moves.
const std::string* chemin_d_origine(const tesku_revue::classement::ChangementClasse& e) {
    const bool deplace = e.genre == tesku_revue::net::GenreNet::Deplace ||
                         e.genre == tesku_revue::net::GenreNet::DeplaceModifie;
    return deplace && e.chemin_avant ? &*e.chemin_avant : nullptr;
}

// What a card's paths and moves take of a reply's budget.
std::size_t place_prise(const api::VueCarte& v) {
    std::size_t n = 0;
    for (const auto& p : v.chemins) n += p.size() + 8;
    for (const auto& [avant, apres] : v.renommages) n += avant.size() + apres.size() + 8;
    return n;
}

// The moves among the card's files, within what its paths left of the budget.
std::vector<std::pair<std::string, std::string>> renommages_de(const rv::Revue& revue,
                                                               const rv::Carte& carte,
                                                               std::size_t budget) {
    std::vector<std::pair<std::string, std::string>> renommages;
    std::size_t total = 0;
    for (const auto i : carte.changements) {
        if (i >= revue.entrees.size()) continue;
        const auto& e = revue.entrees[i];
        const auto* avant = chemin_d_origine(e);
        if (!avant) continue;
        const std::size_t taille = avant->size() + e.chemin.size() + 8;
        if (total + taille > budget) break;
        total += taille;
        renommages.emplace_back(*avant, e.chemin);
    }
    return renommages;
}

std::optional<std::string> texte_regle(const rv::Carte& c) {
    if (c.code == tesku_revue::regles::CodeRegle::Message) return std::nullopt;
    return fmt::format("C-{:02}", static_cast<unsigned>(c.code) + 1);
}

bool en_attente(const rv::Carte& c) {
    return !c.decision && !c.information && !c.fermee;
}

std::uint32_t compter_en_attente(const rv::Revue& revue) {
    return static_cast<std::uint32_t>(
        std::count_if(revue.cartes.begin(), revue.cartes.end(), en_attente));
}

api::VueCarte vue_carte(const rv::Revue& revue, const rv::Carte& c,
                        const tesku_revue::catalogue::Catalogue& catalogue, std::size_t budget) {
    const auto langue_revue = langue::langue() == langue::Langue::Francais
                                  ? tesku_revue::catalogue::francais
                                  : tesku_revue::catalogue::anglais;
    auto rendu = tesku_revue::cartes::rendre(c, catalogue, langue_revue);
    api::VueCarte v;
    v.id = c.id.texte();
    v.couleur = c.couleur;
    v.regle = texte_regle(c);
    v.titre = std::move(rendu.titre);
    v.lignes = std::move(rendu.lignes);
    for (std::size_t i = 0; i < c.choix_offerts.size(); ++i)
        v.choix.emplace_back(c.choix_offerts[i],
                             i < rendu.boutons.size()
                                 ? rendu.boutons[i]
                                 : std::string(textes::choix(c.choix_offerts[i])));
    v.conseil = std::move(rendu.conseil);
    v.citation = std::move(rendu.citation);
    v.consequences = std::move(rendu.consequences);
    v.decision = c.decision;
    v.en_attente = en_attente(c);
    v.dans_la_fenetre = c.gabarit == tesku_revue::catalogue::Gabarit::Act;
    v.chemins = chemins_de(revue, c, false, budget);
    v.renommages = renommages_de(revue, c, budget - std::min(budget, place_prise(v)));
    return v;
}

std::string code_erreur_revue(rv::ErreurRevue e) {
    switch (e) {
        case rv::ErreurRevue::Inconnue:
            return "INCONNU";
        case rv::ErreurRevue::Incomplete:
            return "INCOMPLET";
        case rv::ErreurRevue::RougeEnAttente:
            return "ROUGE_EN_ATTENTE";
        default:
            return std::string(rv::texte(e));
    }
}

api::Reponse reponse_erreur_revue(rv::ErreurRevue e) {
    return api::Reponse::erreur(code_erreur_revue(e), std::string(textes::erreur_revue(e)));
}

api::Reponse revue_introuvable() {
    return erreur_revue("inconnu", TexteRevue::RevueIntrouvable);
}

std::string id_carte_complet(const std::string& travail, const std::string& carte) {
    return carte.find('#') != std::string::npos ? carte : fmt::format("{}#{}", travail, carte);
}

tesku_revue::net::RapportDouble rapport_revue(const tesku_double::RapportDouble& r) {
    tesku_revue::net::RapportDouble v;
    v.double_ = r.double_.texte();
    v.travail = r.travail.texte();
    v.nombre = r.nombre;
    v.dernier = r.dernier;
    v.gele = r.gele;
    v.avis = r.compteurs.en_liste();
    for (const auto& a : r.avis) v.categories.emplace_back(a.nom, a.exemples);
    return v;
}

// Why a job could not be stopped and its copy frozen; the job goes on.
api::Reponse arret_impossible(std::string_view code, std::string_view texte) {
    return erreur_revue(code, TexteRevue::ArretImpossible, {texte});
}

// What the end of a job answers: the cards to decide, by colour.
api::Reponse::FinTravail bilan_de_fin(const std::string& travail, const rv::Revue& revue) {
    api::Reponse::FinTravail fin{travail, 0, 0, 0, revue.tout_vert()};
    for (const auto& c : revue.cartes) {
        if (c.masquee || c.information) continue;
        switch (c.couleur) {
            case tesku_objets::Couleur::Rouge:
                ++fin.rouges;
                break;
            case tesku_objets::Couleur::Orange:
                ++fin.oranges;
                break;
            case tesku_objets::Couleur::Vert:
                ++fin.vertes;
                break;
        }
    }
    return fin;
}

}  // namespace

adaptateurs::CarnetDeRevue Service::construire_carnet_de_revue(
    std::optional<std::string> id_double, const rv::Revue* revue,
    std::optional<tesku_carnet::retour::PlanRetourCarnet> plan) const {
    adaptateurs::CartesConnues cartes;
    if (revue)
        for (const auto& c : revue->cartes)
            cartes[c.id.texte()] = adaptateurs::CarteConnue{
                c.nom_gabarit, chemins_de(*revue, c, true, chemins_par_carte), texte_regle(c)};
    return adaptateurs::CarnetDeRevue(personne_, std::move(id_double), std::move(plan), carnet_,
                                      std::move(cartes));
}

api::Reponse Service::repondre(const api::Requete::TravauxFin& r) {
    // From the stop of its processes until its review is stored the job is closing: its freeze
    // and its review read the copy with the service lock let go, so that other clients are
    // answered meanwhile, and what names the job is told that it is still closing.
    class Fermeture {
      public:
        Fermeture(std::set<std::string, std::less<>>& fermetures, const std::string& travail)
            : fermetures_(fermetures), travail_(travail) {
            fermetures_.insert(travail_);
        }
        Fermeture(const Fermeture&) = delete;
        Fermeture& operator=(const Fermeture&) = delete;
        ~Fermeture() { fermetures_.erase(travail_); }

      private:
        std::set<std::string, std::less<>>& fermetures_;
        const std::string& travail_;
    } fermeture(fermetures_, r.travail);
    auto fin = arreter_travail(r.travail);
    if (!fin) return std::move(fin.error());
    auto traces = prendre_traces(r.travail);
    auto retenues = retenues_du_travail(r.travail);
    const auto fiche = travaux_.find(r.travail);
    if (fiche == travaux_.end()) return erreur_revue("interne", TexteRevue::TravailIntrouvable);
    rv::EntreeRevue e;
    e.travail = rv::TravailRevue{r.travail, fiche->second.personne, {fin->entree.first}};
    if (fin->gel) {
        e.rapports.push_back(rapport_revue(fin->gel->rapport));
        e.changements = fin->gel->changements;
    }
    e.traces = std::move(traces);
    e.retenues = std::move(retenues);
    auto revue = ouvrir_revue(std::move(e), fin->entree, fin->gel ? &*fin->gel : nullptr);
    if (!revue) {
        a_revoir_[r.travail] = std::move(*fin);
        return erreur_revue("QZ-R06", TexteRevue::RevueImpossible,
                            {textes::raison_revue(revue.error())});
    }
    a_revoir_.erase(r.travail);
    if (fiche->second.etat == EtatTravail::Fini)
        (void)transition_travail(fiche->second, machine::Evenement::signaler_classe());
    fiche->second.tout_vert = revue->tout_vert();
    auto reponse = bilan_de_fin(r.travail, *revue);
    revues_.insert_or_assign(r.travail, std::pair{std::move(*revue), fin->entree.first});
    return reponse;
}

socle::Resultat<Service::ARevoir, api::Reponse> Service::arreter_travail(
    const std::string& travail) {
    if (auto en = en_cours_.find(travail); en != en_cours_.end()) {
        ARevoir fin{en->second, std::nullopt};
        en_cours_.erase(en);
        if (auto e = arreter_et_geler(travail, fin.gel)) {
            en_cours_[travail] = fin.entree;
            return socle::echec(std::move(*e));
        }
        (void)courtier_.activer_compte(personne_, 1, false);  // the account is off between jobs
        (void)porte_->travail_fini(tesku_objets::ids::IdTravail(travail), *carnet_porte_);
        return fin;
    }
    // The job ended but its review could not be opened: the same changes are tried again.
    if (auto a = a_revoir_.find(travail); a != a_revoir_.end()) return a->second;
    return socle::echec(erreur_revue("inconnu", TexteRevue::PasEnCours));
}

std::optional<api::Reponse> Service::arreter_et_geler(
    const std::string& travail, std::optional<tesku_double::ResultatGel>& gel) {
    auto it = travaux_.find(travail);
    if (it == travaux_.end())
        return arret_impossible("travail_inconnu", textes::raison(textes::Raison::TravailInconnu));
    FicheTravail& f = it->second;
    const auto fin = machine::Evenement::signaler_fin(machine::RaisonFin::SortieProcessus);
    if (auto t = machine::transition(machine::NatureTravail::Tache, f.etat, fin); !t)
        return arret_impossible("transition_interdite",
                                textes::raison(textes::Raison::FinNonPermise));
    if (auto g = courtier_.geler_processus(tesku_objets::ids::IdTravail(f.id),
                                           tesku_travaux::courtier::OperationGel::Arreter);
        !g)
        return arret_impossible("QZ-T10", textes::raison_courtier(g.error()));
    std::vector<tesku_objets::ids::IdDouble> attendus, geles;
    if (f.double_) attendus.emplace_back(*f.double_);
    for (const auto& id : attendus) {
        // The freeze reads the whole copy with the service's lock let go, and the copy
        // provider's too, but to take the copy and publish it: the service answers others
        // meanwhile, and their requests can use other copies.
        auto g = hors_verrou([&] {
            std::unique_lock garde(doubles_->verrou);
            return doubles_->fournisseur->geler(id, garde);
        });
        if (g) {
            gel = std::move(*g);
            geles.push_back(id);
        }
    }
    if (!machine::PreuveGel::confirmer(true, attendus, geles))
        return arret_impossible("QZ-T10", textes::raison(textes::Raison::CopieNonGelee));
    if (!transition_travail(f, fin))
        return arret_impossible("carnet_indisponible",
                                textes::raison(textes::Raison::CarnetIndisponible));
    return std::nullopt;
}

void Service::observer_gels(std::function<void()> observateur) {
    std::lock_guard garde(doubles_->verrou);
    if (!observateur) return doubles_->fournisseur->observer_gels({});
    doubles_->fournisseur->observer_gels(
        [o = std::move(observateur)](const tesku_objets::ids::IdDouble&) { o(); });
}

std::vector<rv::TraceActivite> Service::prendre_traces(const std::string& travail) {
    std::vector<rv::TraceActivite> traces;
    auto& evenements = porte_->evenements();
    for (auto it = evenements.begin(); it != evenements.end();) {
        if (it->travail.texte() != travail) {
            ++it;
            continue;
        }
        traces.push_back(rv::TraceActivite{std::nullopt, std::nullopt, it->nom, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt});
        it = evenements.erase(it);
    }
    return traces;
}

std::vector<rv::RetenueRevue> Service::retenues_du_travail(const std::string& travail) const {
    const tesku_objets::ids::IdTravail id_travail(travail);
    std::vector<rv::RetenueRevue> retenues;
    for (const auto& v : porte_->file().liste(personne_, &id_travail))
        retenues.push_back(rv::RetenueRevue{v.id.texte(), v.travail.texte(), v.etat, v.classe,
                                            std::nullopt, v.site, v.destinataire, v.detail});
    return retenues;
}

socle::Resultat<rv::Revue, rv::ErreurRevue> Service::ouvrir_revue(
    rv::EntreeRevue entree, const std::pair<std::string, std::string>& double_et_racine,
    const tesku_double::ResultatGel* gel) {
    const auto& [id_double, racine] = double_et_racine;
    tesku_revue::classement::ContexteRevue contexte;
    contexte.doubles_courants = {id_double};
    contexte.racines[id_double] = racine;
    // The freeze and the review together read at most what the version store could keep; the
    // person's files the freeze hashed are not read again while their status holds.
    reel::LecteurDossiersCouverts lecteur(couverts_);
    const std::uint64_t engages = gel ? gel->octets_engages : 0;
    lecteur.borner(racine, gel ? &gel->bases_lues : nullptr,
                   plafond_lecture_ - std::min(plafond_lecture_, engages));
    reel::LecteurDoublesGeles lecteur_double(doubles_);
    adaptateurs::MagasinDeVersions versions = construire_versions();
    adaptateurs::CarnetDeRevue carnet =
        construire_carnet_de_revue(id_double, nullptr, std::nullopt);
    // The readers, the store and the journal each keep their own lock; the data are read only.
    return hors_verrou([&] {
        return rv::Revue::ouvrir(std::move(entree), contexte, {lecteur, lecteur_double},
                                 *donnees_revue_, versions, carnet);
    });
}

socle::Resultat<std::string, api::Reponse> Service::travail_en_revue(
    const std::optional<std::string>& travail) const {
    if (travail) {
        if (revues_.contains(*travail)) return *travail;
        return socle::echec(erreur_revue("inconnu", TexteRevue::PasEnRevue, {*travail}));
    }
    if (revues_.empty()) return socle::echec(erreur_revue("aucune_revue", TexteRevue::AucuneRevue));
    std::string meilleur;
    std::optional<std::uint64_t> debut;
    for (const auto& [id, r] : revues_) {
        const auto f = travaux_.find(id);
        const std::uint64_t d = f == travaux_.end() ? 0 : f->second.debut;
        if (!debut || d >= *debut) {
            debut = d;
            meilleur = id;
        }
    }
    return meilleur;
}

api::Reponse Service::repondre(const api::Requete::RevueCartes& r) {
    auto travail = travail_en_revue(r.travail);
    if (!travail) return std::move(travail.error());
    const auto it = revues_.find(*travail);
    if (it == revues_.end()) return revue_introuvable();
    const rv::Revue& revue = it->second.first;
    api::VueRevue v;
    v.travail = *travail;
    const auto f = travaux_.find(*travail);
    v.etat = f == travaux_.end() ? EtatTravail::EnRevue : f->second.etat;
    v.complet = revue.complet;
    v.depassement = revue.depassement;
    v.tout_vert = revue.tout_vert();
    std::size_t reste = chemins_par_reponse;
    for (const auto& c : revue.cartes) {
        if (c.masquee) continue;
        auto vue =
            vue_carte(revue, c, donnees_revue_->catalogue, std::min(reste, chemins_par_carte));
        reste -= std::min(reste, place_prise(vue));
        v.cartes.push_back(std::move(vue));
    }
    return api::Reponse::Revue{std::move(v)};
}

api::Reponse Service::repondre(api::Requete::RevueDecider r) {
    auto travail = travail_en_revue(r.travail);
    if (!travail) return std::move(travail.error());
    const std::string carte = id_carte_complet(*travail, r.carte);
    const auto it = revues_.find(*travail);
    if (it == revues_.end()) return revue_introuvable();
    rv::Revue& revue = it->second.first;
    adaptateurs::CarnetDeRevue carnet =
        construire_carnet_de_revue(it->second.second, &revue, std::nullopt);
    ServicesDuTravail services(*this, *travail);
    auto d = revue.decider(tesku_objets::ids::IdCarte(carte), r.choix, 10'000, maintenant(), carnet,
                           services);
    if (!d) return reponse_erreur_revue(d.error());
    const bool vert = revue.tout_vert();
    if (auto f = travaux_.find(*travail); f != travaux_.end()) f->second.tout_vert = vert;
    return api::Reponse::Decision{vert, d->hate, compter_en_attente(revue)};
}

api::Reponse Service::repondre(api::Requete::RevueGarderLeReste r) {
    auto travail = travail_en_revue(r.travail);
    if (!travail) return std::move(travail.error());
    const auto it = revues_.find(*travail);
    if (it == revues_.end()) return revue_introuvable();
    rv::Revue& revue = it->second.first;
    adaptateurs::CarnetDeRevue carnet =
        construire_carnet_de_revue(it->second.second, &revue, std::nullopt);
    auto gardees = revue.garder_le_reste(carnet);
    if (!gardees) return reponse_erreur_revue(gardees.error());
    const std::size_t n = gardees->size();
    const std::uint32_t reste = compter_en_attente(revue);
    std::string texte = textes::revue(TexteRevue::Gardees,
                                      {std::to_string(n), textes::nombre_en(n, "card", "cards")});
    if (reste > 0)
        texte += textes::revue(TexteRevue::EncoreEnAttente,
                               {std::to_string(reste), cartes_en_attente_en(reste)});
    return api::Reponse::Fait{std::move(texte)};
}

namespace {
// What the job's earlier merges already carried into the real folders, as the journal counts
// it: each file, and each folder they made.
std::uint64_t deja_appliques(CarnetPartage& carnet, const std::string& personne,
                             const std::string& travail) {
    tesku_carnet::carnet::FiltreLecture filtre;
    filtre.travail = travail;
    std::lock_guard garde(carnet.verrou);
    const auto entrees = carnet.carnet.lire(personne, filtre);
    std::uint64_t n = 0;
    if (entrees)
        for (const auto& e : *entrees)
            if (const auto* f =
                    e.corps ? std::get_if<tesku_carnet::resume::FusionCarnet>(&e.corps->resume)
                            : nullptr;
                f && !f->restauration)
                n += f->fichiers.size() + f->dossiers_crees.size();
    return n;
}
}  // namespace

api::Reponse Service::repondre(api::Requete::RevueToutJeter r) {
    auto travail = travail_en_revue(r.travail);
    if (!travail) return std::move(travail.error());
    const auto it = revues_.find(*travail);
    if (it == revues_.end()) return revue_introuvable();
    rv::Revue& revue = it->second.first;
    const std::string id_double = it->second.second;
    // A merge that stopped on an error has changed files already: its stored plan is carried
    // on first, so that what it did is journalled and can be undone, before the rest goes.
    bool repris = false;
    if (auto depot = ouvrir_depot_plans()) {
        for (const auto& octets : depot->lire_tous()) {
            auto plan = tesku_revue::fusion::lire_plan(octets);
            repris = repris || (plan && plan->travail == *travail);
        }
        if (repris) {
            reel::LecteurDossiersCouverts lecteur(couverts_);
            reel::ApplicateurReel applicateur =
                construire_applicateur(std::nullopt, versions_des_plans(*depot));
            adaptateurs::MagasinDeVersions versions = construire_versions();
            adaptateurs::CarnetDeRevue carnet =
                construire_carnet_de_revue(id_double, &revue, std::nullopt);
            ServicesDuTravail services(*this, *travail);
            tesku_revue::ports::Ports ports{lecteur, applicateur, versions,
                                            carnet,  services,    *depot};
            for (const auto& issue : tesku_revue::fusion::reprendre(personne_, ports))
                if (!issue ||
                    !std::holds_alternative<tesku_revue::fusion::arret::Fini>(issue->arret))
                    return erreur_revue("QZ-R06", TexteRevue::RepriseInachevee, {*travail});
            if (services.clos()) {
                {
                    std::lock_guard garde(doubles_->verrou);
                    (void)doubles_->fournisseur->jeter(tesku_objets::ids::IdDouble(id_double));
                }
                revues_.erase(*travail);
                return api::Reponse::Fait{
                    textes::revue(TexteRevue::RepriseTerminee, {defaire(*travail)})};
            }
        }
    }
    adaptateurs::CarnetDeRevue carnet = construire_carnet_de_revue(id_double, &revue, std::nullopt);
    ServicesDuTravail services(*this, *travail);
    if (auto t = revue.tout_jeter(carnet, services); !t) return reponse_erreur_revue(t.error());
    // The decisions are noted; the review stays open until they are applied.
    const std::string fermeture = textes::revue(TexteRevue::FermeeEnAppliquant, {*travail});
    // A merge that stopped on new cards has carried part of the job already: that part stays.
    if (const auto n = deja_appliques(*carnet_, personne_, *travail); !repris && n > 0)
        return api::Reponse::Fait{
            textes::revue(
                TexteRevue::DejaAppliquesGardes,
                {std::to_string(n), textes::nombre_en(n, "item", "items"), defaire(*travail)}) +
            fermeture};
    if (repris)
        return api::Reponse::Fait{textes::revue(TexteRevue::RepriseGardee, {defaire(*travail)}) +
                                  fermeture};
    return api::Reponse::Fait{textes::revue(TexteRevue::ToutJete) + fermeture};
}

namespace {

// The entries a card's detail shows, at most five and none of them twice: the path asked for
// first when it is one of the card's files that can be shown, then the card's others in order.
std::vector<std::uint64_t> entrees_a_montrer(const rv::Revue& revue, const rv::Carte& carte,
                                             const std::optional<std::string>& chemin) {
    std::vector<std::uint64_t> choisis;
    const auto montrable = [&](std::uint64_t i) {
        return i < revue.entrees.size() &&
               !revue.entrees[i].chemin.starts_with(prefixe_persistance);
    };
    if (chemin)
        for (const auto i : carte.changements)
            if (montrable(i) && revue.entrees[i].chemin == *chemin) {
                choisis.push_back(i);
                break;
            }
    for (const auto i : carte.changements) {
        if (choisis.size() == 5) break;
        if (!montrable(i)) continue;
        if (choisis.empty() || revue.entrees[i].chemin != revue.entrees[choisis.front()].chemin)
            choisis.push_back(i);
    }
    return choisis;
}

// At most `limite` bytes from the start of the open file; none when a read fails.
std::optional<std::vector<std::uint8_t>> lire_debut(int fd, std::uint64_t limite) {
    std::vector<std::uint8_t> octets(static_cast<std::size_t>(limite));
    std::size_t total = 0;
    while (total < octets.size()) {
        const ssize_t lu = ::read(fd, octets.data() + total, octets.size() - total);
        if (lu < 0 && errno == EINTR) continue;
        if (lu < 0) return std::nullopt;
        if (lu == 0) break;
        total += static_cast<std::size_t>(lu);
    }
    octets.resize(total);
    return octets;
}

}  // namespace

api::Reponse Service::repondre(api::Requete::RevueDetail r) {
    auto travail = travail_en_revue(r.travail);
    if (!travail) return std::move(travail.error());
    const std::string id = id_carte_complet(*travail, r.carte);
    const auto it = revues_.find(*travail);
    if (it == revues_.end()) return revue_introuvable();
    const rv::Revue& revue = it->second.first;
    const auto carte = std::find_if(revue.cartes.begin(), revue.cartes.end(),
                                    [&](const rv::Carte& c) { return c.id.texte() == id; });
    if (carte == revue.cartes.end()) return reponse_erreur_revue(rv::ErreurRevue::Inconnue);
    const auto racine = racine_du_travail(*travail);
    if (!racine) return erreur_revue("inconnu", TexteRevue::DossierInconnu);
    const auto choisis = entrees_a_montrer(revue, *carte, r.chemin);
    // Each excerpt is shortened so that the whole detail fits in one reply.
    const std::uint64_t limite =
        choisis.empty()
            ? 65'536
            : std::min<std::uint64_t>(65'536, extraits_par_detail / (2 * choisis.size()));
    reel::LecteurDossiersCouverts lecteur(couverts_);
    api::VueDetail v{*travail, id, {}};
    for (const auto i : choisis) {
        const auto& e = revue.entrees[i];
        const std::string& p = e.chemin;
        api::VueFichierDetail f;
        f.chemin = p;
        if (e.permissions_avant && e.permissions_apres)
            f.permissions = {*e.permissions_avant, *e.permissions_apres};
        // A moved file is compared with the real file it moves, at its former path.
        const auto* avant = chemin_d_origine(e);
        const tesku_revue::ports::Cible cible{*racine, avant ? *avant : p};
        if (auto identite = lecteur.identite(cible); identite && *identite) {
            f.taille_reel = (*identite)->taille;
            if (auto debut = lecteur.lire_debut(cible, limite); debut && *debut)
                f.reel = std::move(**debut);
        }
        if (auto fd = reel::ouvrir_fichier_double(*doubles_, it->second.second, p)) {
            struct stat st {};
            if (::fstat(fd->get(), &st) == 0)
                f.taille_double = static_cast<std::uint64_t>(st.st_size);
            f.double_ = lire_debut(fd->get(), limite);
        }
        v.fichiers.push_back(std::move(f));
    }
    return api::Reponse::Detail{std::move(v)};
}

namespace {
// The merge keeps each new version for the undo to come; one it could not keep must find room
// in the store when that undo runs, or the undo goes ahead without keeping it. A file that no
// longer holds what the merge wrote (changed again at once, by the person or another program)
// was not kept for that reason, not for want of room, and its undo will not replace it
// unasked: nothing is said of it. Nor of a file kept without undo, which has none to undo.
std::string avis_versions_non_gardees(const tesku_revue::fusion::Bilan& bilan,
                                      reel::LecteurDossiersCouverts& lecteur) {
    const auto n = static_cast<std::uint64_t>(
        std::count_if(bilan.traites.begin(), bilan.traites.end(), [&](const auto& f) {
            if (f.supprime || f.version_apres || f.sans_versement ||
                f.type_entree != tesku_revue::fusion::TypeEntree::Fichier)
                return false;
            const auto present = lecteur.condense(f.cible);
            if (!f.condense_apres || !present) return true;
            return *present && **present == *f.condense_apres;
        }));
    if (n == 0) return {};
    return textes::revue(TexteRevue::VersionsNonGardees,
                         {std::to_string(n), textes::nombre_en(n, "file", "files")});
}

// The cards that bring in code or instructions for the assistant, as the presence proof names
// them.
std::string cartes_a_confirmer(const std::vector<tesku_objets::ids::IdCarte>& cartes) {
    std::string s;
    for (std::size_t i = 0; i < cartes.size(); ++i) s += (i ? "," : "") + cartes[i].texte();
    return s;
}

// A merge refused before it began: cards still to decide, a copy that could not be listed
// whole, a plan too large, or a stop.
api::Reponse refus_fusion(const tesku_revue::fusion::ErreurFusion& e, const std::string& travail) {
    namespace erreur = tesku_revue::fusion::erreur;
    // Nothing was begun and trying again cannot change it: only discarding is left.
    if (std::holds_alternative<erreur::TravailIncomplet>(e))
        return reponse_erreur_revue(rv::ErreurRevue::Incomplete);
    if (const auto* n = std::get_if<erreur::CartesSansDecision>(&e)) {
        const std::uint64_t k = n->nombre;
        return erreur_revue("decisions_manquantes", TexteRevue::DecisionsManquantes,
                            {std::to_string(k), cartes_en_attente_en(k)});
    }
    // Its own code: the logbook's QZ-R06 would send the person to try again, which cannot help.
    if (std::holds_alternative<erreur::PlanTropGrand>(e))
        return erreur_revue("plan_trop_grand", TexteRevue::PlanTropGrand, {});
    return erreur_revue("QZ-R06", TexteRevue::ApplicationArretee,
                        {textes::raison_fusion(e), travail});
}

// The changes the person's folder refused, left out of a merge that closed all the same.
std::string avis_refus(const tesku_revue::fusion::Bilan& bilan) {
    const auto n = static_cast<std::uint64_t>(std::count_if(
        bilan.non_appliques.begin(), bilan.non_appliques.end(),
        [](const auto& o) { return tesku_revue::fusion::refus_du_dossier(o.motif); }));
    if (n == 0) return {};
    return textes::revue(TexteRevue::NonPortes,
                         {std::to_string(n), textes::nombre_en(n, "change", "changes")});
}

// Each entry the merge left as it was, with why.
namespace fs = std::filesystem;

// Whether the real folder holds what a job's copy never shows: a link, a pipe or device, or
// a name that is not UTF-8. Read without following links, and only so far.
bool tient_du_non_montre(const tesku_revue::ports::Cible& dossier) {
    std::error_code ec;
    const fs::path racine = fs::path(dossier.racine) / dossier.chemin;
    if (!fs::is_directory(fs::symlink_status(racine, ec))) return false;
    std::size_t vus = 0;
    for (auto it = fs::recursive_directory_iterator(racine, ec);
         !ec && it != fs::recursive_directory_iterator() && vus < 10'000; it.increment(ec), ++vus) {
        const auto s = it->symlink_status(ec);
        if (ec) return false;
        if (!fs::is_regular_file(s) && !fs::is_directory(s)) return true;
        if (!socle::est_utf8(it->path().filename().native())) return true;
    }
    return false;
}

std::vector<std::string> incidents_de(const tesku_revue::fusion::Bilan& bilan) {
    std::vector<std::string> incidents;
    for (const auto& o : bilan.non_appliques) {
        const bool non_montre = o.motif == tesku_revue::fusion::MotifConflit::DossierHabite &&
                                tient_du_non_montre(o.cible);
        incidents.push_back(fmt::format(
            "{} : {}", o.cible.chemin,
            non_montre ? textes::revue(TexteRevue::DossierNonMontre)
                       : std::string(textes::motif_fusion(static_cast<std::size_t>(o.motif)))));
    }
    return incidents;
}
}  // namespace

api::Reponse Service::repondre(api::Requete::RevueAppliquer r) {
    auto travail = travail_en_revue(r.travail);
    if (!travail) return std::move(travail.error());
    auto it = revues_.find(*travail);
    if (it == revues_.end()) return revue_introuvable();
    const auto a_confirmer = it->second.first.confirmation_requise();
    std::optional<tesku_revue::fusion::Confirmation> confirmation;
    if (!a_confirmer.empty()) {
        if (auto rep = exiger_presence(
                tesku_objets::VerbeDefi::GarderCarte,
                fmt::format("travail={};cartes={}", *travail, cartes_a_confirmer(a_confirmer)),
                r.preuve, textes::revue(TexteRevue::ConsignesAssistant)))
            return std::move(*rep);
        confirmation = tesku_revue::fusion::Confirmation{*travail, a_confirmer};
    }
    auto depot = ouvrir_depot_plans();
    if (!depot) return erreur_revue("QZ-R06", TexteRevue::CarnetIndisponible);
    it = revues_.find(*travail);
    if (it == revues_.end()) return revue_introuvable();
    rv::Revue& revue = it->second.first;
    const std::string id_double = it->second.second;
    reel::LecteurDossiersCouverts lecteur(couverts_);
    reel::ApplicateurReel applicateur =
        construire_applicateur(std::nullopt, versions_des_plans(*depot));
    adaptateurs::MagasinDeVersions versions = construire_versions();
    adaptateurs::CarnetDeRevue carnet = construire_carnet_de_revue(id_double, &revue, std::nullopt);
    ServicesDuTravail services(*this, *travail);
    tesku_revue::ports::Ports ports{lecteur, applicateur, versions, carnet, services, *depot};
    auto bilan =
        tesku_revue::fusion::fusionner(revue, confirmation, donnees_revue_->catalogue, ports);
    if (!bilan) return refus_fusion(bilan.error(), *travail);
    if (std::holds_alternative<tesku_revue::fusion::arret::Verrou>(bilan->arret)) {
        // Nothing waits: the plan would only be carried on at the next start, against a review
        // that no longer exists then.
        abandonner_plan_refuse(*depot, *bilan, *travail);
        return api::Reponse::Applique{
            false, textes::revue(TexteRevue::DossierOccupe, {*travail}), {}};
    }
    if (std::holds_alternative<tesku_revue::fusion::arret::Session>(bilan->arret))
        return api::Reponse::Applique{false, textes::revue(TexteRevue::SessionFermee), {}};
    const std::string avis = avis_refus(*bilan) + avis_versions_non_gardees(*bilan, lecteur);
    if (!services.clos())
        return api::Reponse::Applique{false, textes::revue(TexteRevue::NouvellesCartes) + avis,
                                      incidents_de(*bilan)};
    {
        std::lock_guard garde(doubles_->verrou);
        (void)doubles_->fournisseur->jeter(tesku_objets::ids::IdDouble(id_double));
    }
    revues_.erase(*travail);
    // "You can undo" only where an undo would change something.
    const std::string dit =
        retour_possible(*travail)
            ? textes::revue(TexteRevue::Appliquee, {*travail, defaire(*travail)})
            : textes::revue(TexteRevue::AppliqueeSansRetour, {*travail});
    return api::Reponse::Applique{true, dit + avis, incidents_de(*bilan)};
}

}  // namespace tesku_service::service
