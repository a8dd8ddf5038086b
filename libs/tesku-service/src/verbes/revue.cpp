// The end of a job and the review of what it changed: the job's processes are stopped and its
// copy frozen before the review opens, the person decides card by card, and the kept changes
// are merged by a plan written before the first real file is touched.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "../service/services_travail.hpp"
#include "fmt/format.h"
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

api::Reponse erreur_choisie(std::string_view code, std::string fr, std::string en) {
    return api::Reponse::erreur(code, choisir_langue(std::move(fr), std::move(en)));
}

// How the person undoes an accepted job: the terminal's key, or the request a client sends.
std::string defaire_fr(std::string_view travail) {
    return fmt::format("⌘Z dans le terminal, ou la demande retour_plan sur le travail {}.",
                       travail);
}
std::string defaire_en(std::string_view travail) {
    return fmt::format("⌘Z in the terminal, or the request retour_plan on task {}.", travail);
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

std::string_view libelle_de_secours(tesku_objets::Choix c) {
    using tesku_objets::Choix;
    const bool fr = langue::langue() == langue::Langue::Francais;
    switch (c) {
        case Choix::Garder:
            return fr ? "garder" : "keep";
        case Choix::Jeter:
            return fr ? "jeter" : "discard";
        case Choix::GarderMienne:
            return fr ? "garder ma version" : "keep my version";
        case Choix::PrendreAssistant:
            return fr ? "prendre celle de l'assistant" : "use the assistant's version";
        case Choix::GarderLesDeux:
            return fr ? "garder les deux" : "keep both";
        case Choix::Vu:
            return fr ? "vu" : "seen";
    }
    return {};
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
                                 : std::string(libelle_de_secours(c.choix_offerts[i])));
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
    const std::string code = code_erreur_revue(e);
    switch (e) {
        case rv::ErreurRevue::Inconnue:
            return erreur_choisie(code,
                                  "Cette carte est introuvable dans ce travail. Rien n'a été fait.",
                                  "This card cannot be found in this task. Nothing was done.");
        case rv::ErreurRevue::ChoixNonOffert:
            return erreur_choisie(code,
                                  "Ce choix n'est pas proposé pour cette carte. Rien n'a été fait. "
                                  "Voyez les choix offerts : ⌘J dans le terminal, ou la demande "
                                  "revue_cartes.",
                                  "This choice is not offered for this card. Nothing was done. See "
                                  "the choices offered: ⌘J in the terminal, or the request "
                                  "revue_cartes.");
        case rv::ErreurRevue::DecideeDansLaFenetre:
            return erreur_choisie(
                code,
                "Cette carte concerne un envoi retenu : elle se décide dans la fenêtre de décision "
                "(ou refusez l'envoi par la demande porte_refuser). Rien n'a été fait.",
                "This card is about a send that is held back: it is decided in the decision "
                "window (or refuse the send with the request porte_refuser). Nothing was done.");
        case rv::ErreurRevue::Incomplete:
            return erreur_choisie(
                code,
                "Le double n'est pas complet : seul « jeter » est possible. Rien n'a été gardé.",
                "The copy is not complete: only “discard” is possible. Nothing was kept.");
        case rv::ErreurRevue::RougeEnAttente:
            return erreur_choisie(code,
                                  "Une carte rouge attend votre réponse. Rien n'a été gardé. "
                                  "Répondez d'abord aux cartes rouges.",
                                  "A red card is waiting for your answer. Nothing was kept. Answer "
                                  "the red cards first.");
        case rv::ErreurRevue::SansAccuse:
            return erreur_choisie(code,
                                  "Le carnet n'a pas pu écrire la décision. Rien n'a été appliqué. "
                                  "Réessayez (QZ-R06).",
                                  "The logbook could not record the decision. Nothing was "
                                  "applied. Try again (QZ-R06).");
        case rv::ErreurRevue::RetraitEchoue:
            return erreur_choisie(
                code, "Le retrait n'a pas abouti (QZ-R10). Rien d'autre n'a changé. Réessayez.",
                "The removal did not go through (QZ-R10). Nothing else was changed. Try again.");
        case rv::ErreurRevue::ApprentissageRefuse:
            break;
    }
    return erreur_choisie(code, "Cette carte ne peut pas servir de règle. Rien n'a changé.",
                          "This card cannot be used as a rule. Nothing was changed.");
}

api::Reponse revue_introuvable() {
    return erreur_choisie("inconnu", "Revue introuvable.", "The review cannot be found.");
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

struct ErreurFin {
    std::string code;
    std::string texte;
};

}  // namespace

adaptateurs::CarnetF06 Service::construire_carnet_f06(
    std::optional<std::string> id_double, const rv::Revue* revue,
    std::optional<tesku_carnet::retour::PlanRetourCarnet> plan) const {
    adaptateurs::CartesConnues cartes;
    if (revue)
        for (const auto& c : revue->cartes)
            cartes[c.id.texte()] = adaptateurs::CarteConnue{
                c.nom_gabarit, chemins_de(*revue, c, true, chemins_par_carte), texte_regle(c)};
    return adaptateurs::CarnetF06(personne_, std::move(id_double), std::move(plan), carnet_,
                                  std::move(cartes));
}

api::Reponse Service::repondre(api::Requete::TravauxFin r) {
    std::pair<std::string, std::string> entree;
    std::optional<tesku_double::ResultatGel> gel;
    if (auto en = en_cours_.find(r.travail); en != en_cours_.end()) {
        entree = en->second;
        en_cours_.erase(en);
        auto arreter = [&]() -> std::optional<ErreurFin> {
            auto it = travaux_.find(r.travail);
            if (it == travaux_.end()) return ErreurFin{"travail_inconnu", "travail inconnu"};
            FicheTravail& f = it->second;
            const auto fin = machine::Evenement::signaler_fin(machine::RaisonFin::SortieProcessus);
            if (auto t = machine::transition(machine::NatureTravail::Tache, f.etat, fin); !t)
                return ErreurFin{"transition_interdite", t.error().texte()};
            if (auto g = courtier_.geler_processus(tesku_objets::ids::IdTravail(f.id),
                                                   tesku_travaux::courtier::OperationGel::Arreter);
                !g)
                return ErreurFin{"QZ-T10", "courtier : " + g.error().texte()};
            std::vector<tesku_objets::ids::IdDouble> attendus, geles;
            if (f.double_) attendus.emplace_back(*f.double_);
            for (const auto& id : attendus) {
                std::lock_guard garde(doubles_->verrou);
                if (auto g = doubles_->fournisseur->geler(id)) {
                    gel = std::move(*g);
                    geles.push_back(id);
                }
            }
            if (!machine::PreuveGel::confirmer(true, attendus, geles))
                return ErreurFin{"QZ-T10",
                                 "un double n'a pas pu être gelé : fini n'est pas atteint"};
            if (!transition_travail(f, fin))
                return ErreurFin{"carnet_indisponible",
                                 "carnet indisponible : la transition n'a pas lieu"};
            return std::nullopt;
        };
        if (auto e = arreter()) {
            en_cours_[r.travail] = entree;
            return erreur_choisie(
                e->code,
                fmt::format("Le travail n'a pas pu être arrêté ({}). Rien n'est perdu : le double "
                            "est intact.",
                            e->texte),
                fmt::format("The task could not be stopped ({}). Nothing is lost: the copy is "
                            "intact.",
                            e->texte));
        }
        (void)courtier_.activer_compte(personne_, 1, false);  // the account is off between jobs
        (void)porte_->travail_fini(tesku_objets::ids::IdTravail(r.travail), *carnet_porte_);
    } else if (auto a = a_revoir_.find(r.travail); a != a_revoir_.end()) {
        // The job ended but its review could not be opened: the same changes are tried again.
        entree = a->second.entree;
        gel = a->second.gel;
    } else {
        return erreur_choisie("inconnu", "Ce travail n'est pas en cours. Rien n'a été fait.",
                              "This task is not running. Nothing was done.");
    }

    std::vector<tesku_revue::revue::TraceActivite> traces;
    auto& evenements = porte_->evenements();
    for (auto it = evenements.begin(); it != evenements.end();) {
        if (it->travail.texte() != r.travail) {
            ++it;
            continue;
        }
        traces.push_back(rv::TraceActivite{std::nullopt, std::nullopt, it->nom, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt});
        it = evenements.erase(it);
    }
    const tesku_objets::ids::IdTravail id_travail(r.travail);
    std::vector<rv::RetenueRevue> retenues;
    for (const auto& v : porte_->file().liste(personne_, &id_travail))
        retenues.push_back(rv::RetenueRevue{v.id.texte(), v.travail.texte(), v.etat, v.classe,
                                            std::nullopt, v.site, v.destinataire, v.detail});
    const auto fiche = travaux_.find(r.travail);
    if (fiche == travaux_.end())
        return erreur_choisie("interne", "Travail introuvable. Rien n'est perdu.",
                              "The task cannot be found. Nothing is lost.");
    rv::EntreeRevue e;
    e.travail = rv::TravailRevue{r.travail, fiche->second.personne, {entree.first}};
    if (gel) {
        e.rapports.push_back(rapport_revue(gel->rapport));
        e.changements = gel->changements;
    }
    e.traces = std::move(traces);
    e.retenues = std::move(retenues);
    tesku_revue::classement::ContexteRevue contexte;
    contexte.doubles_courants = {entree.first};
    contexte.racines[entree.first] = entree.second;
    reel::LecteurReelDev lecteur(couverts_);
    reel::LecteurDoubleDev lecteur_double(doubles_);
    adaptateurs::VersionsF07 versions = construire_versions();
    adaptateurs::CarnetF06 carnet = construire_carnet_f06(entree.first, nullptr, std::nullopt);
    auto revue = rv::Revue::ouvrir(std::move(e), contexte, {lecteur, lecteur_double},
                                   *donnees_revue_, versions, carnet);
    if (!revue) {
        a_revoir_[r.travail] = ARevoir{entree, std::move(gel)};
        const std::string t(rv::texte(revue.error()));
        return erreur_choisie(
            "QZ-R06",
            fmt::format("La revue n'a pas pu être préparée ({}). Rien n'est perdu : le double est "
                        "gardé.",
                        t),
            fmt::format("The review could not be prepared ({}). Nothing is lost: the copy is "
                        "kept.",
                        t));
    }
    a_revoir_.erase(r.travail);
    if (fiche->second.etat == EtatTravail::Fini)
        (void)transition_travail(fiche->second, machine::Evenement::signaler_classe());
    fiche->second.tout_vert = revue->tout_vert();
    api::Reponse::FinTravail fin{r.travail, 0, 0, 0, revue->tout_vert()};
    for (const auto& c : revue->cartes) {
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
    revues_.insert_or_assign(r.travail, std::pair{std::move(*revue), entree.first});
    return fin;
}

socle::Resultat<std::string, api::Reponse> Service::travail_en_revue(
    const std::optional<std::string>& travail) const {
    if (travail) {
        if (revues_.contains(*travail)) return *travail;
        return socle::echec(erreur_choisie(
            "inconnu",
            fmt::format("Le travail {} n'attend pas de revue. Rien n'a été fait.", *travail),
            fmt::format("Task {} is not waiting for review. Nothing was done.", *travail)));
    }
    if (revues_.empty())
        return socle::echec(erreur_choisie("aucune_revue", "Aucun travail n'attend de revue.",
                                           "No task is waiting for review."));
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
    adaptateurs::CarnetF06 carnet = construire_carnet_f06(it->second.second, &revue, std::nullopt);
    ServicesF03 services(*this, *travail);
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
    adaptateurs::CarnetF06 carnet = construire_carnet_f06(it->second.second, &revue, std::nullopt);
    auto gardees = revue.garder_le_reste(carnet);
    if (!gardees) return reponse_erreur_revue(gardees.error());
    const std::size_t n = gardees->size();
    const std::uint32_t reste = compter_en_attente(revue);
    std::string fr = fmt::format("{} carte(s) gardée(s).", n);
    std::string en = fmt::format(
        "{} kept.", n == 1 ? fmt::format("1 {}", "card") : fmt::format("{} {}", n, "cards"));
    if (reste > 0) {
        fr += fmt::format(
            " {} carte(s) attendent encore votre réponse : « Garder le reste » ne "
            "garde jamais ce qui fait entrer du code ou des consignes pour "
            "l'assistant (comme CLAUDE.md).",
            reste);
        en += fmt::format(
            " {} still waiting for your answer: “Accept all the rest” never keeps "
            "anything that brings in code or instructions for the assistant (such "
            "as CLAUDE.md).",
            reste == 1 ? fmt::format("1 {} is", "card") : fmt::format("{} {} are", reste, "cards"));
    }
    return api::Reponse::Fait{choisir_langue(std::move(fr), std::move(en))};
}

namespace {
// What the job's earlier merges already carried into the real folders, as the journal has it.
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
                n += f->fichiers.size();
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
            reel::LecteurReelDev lecteur(couverts_);
            reel::C19Dev applicateur = construire_c19(std::nullopt, versions_des_plans(*depot));
            adaptateurs::VersionsF07 versions = construire_versions();
            adaptateurs::CarnetF06 carnet = construire_carnet_f06(id_double, &revue, std::nullopt);
            ServicesF03 services(*this, *travail);
            tesku_revue::ports::Ports ports{lecteur, applicateur, versions,
                                            carnet,  services,    *depot};
            for (const auto& issue : tesku_revue::fusion::reprendre(personne_, ports))
                if (!issue ||
                    !std::holds_alternative<tesku_revue::fusion::arret::Fini>(issue->arret))
                    return erreur_choisie(
                        "QZ-R06",
                        fmt::format("L'application commencée n'a pas pu être terminée. Rien n'est "
                                    "perdu : ce qui était fait est gardé. Réessayez : ⌘Z dans le "
                                    "terminal, ou la demande revue_tout_jeter sur le travail {}.",
                                    *travail),
                        fmt::format("The merge that had begun could not be finished. Nothing is "
                                    "lost: what was done is kept. Try again: ⌘Z in the terminal, "
                                    "or the request revue_tout_jeter on task {}.",
                                    *travail));
            if (services.clos()) {
                {
                    std::lock_guard garde(doubles_->verrou);
                    (void)doubles_->fournisseur->jeter(tesku_objets::ids::IdDouble(id_double));
                }
                revues_.erase(*travail);
                return api::Reponse::Fait{choisir_langue(
                    fmt::format("L'application commencée est terminée et écrite au carnet ; il "
                                "ne restait rien à jeter. Vous pouvez défaire : {}",
                                defaire_fr(*travail)),
                    fmt::format("The merge that had begun is finished and written in the "
                                "logbook; nothing was left to discard. You can undo: {}",
                                defaire_en(*travail)))};
            }
        }
    }
    adaptateurs::CarnetF06 carnet = construire_carnet_f06(id_double, &revue, std::nullopt);
    ServicesF03 services(*this, *travail);
    if (auto t = revue.tout_jeter(carnet, services); !t) return reponse_erreur_revue(t.error());
    // A merge that stopped on new cards has carried part of the job already: that part stays.
    if (const auto n = deja_appliques(*carnet_, personne_, *travail); !repris && n > 0)
        return api::Reponse::Fait{choisir_langue(
            fmt::format("Ce que le travail avait déjà appliqué ({} élément(s)) reste dans vos "
                        "dossiers et est écrit au carnet ; le reste est jeté. Vous pouvez le "
                        "défaire : {}",
                        n, defaire_fr(*travail)),
            fmt::format("What the task had already applied ({}) stays in your folders and is "
                        "written in the logbook; the rest is discarded. You can undo it: {}",
                        textes::nombre_en(n, "item", "items"), defaire_en(*travail)))};
    if (repris)
        return api::Reponse::Fait{choisir_langue(
            fmt::format("Ce qui avait déjà été appliqué est gardé et écrit au carnet ; le reste "
                        "est jeté. Vous pouvez défaire : {}",
                        defaire_fr(*travail)),
            fmt::format("What had already been applied is kept and written in the logbook; the "
                        "rest is discarded. You can undo: {}",
                        defaire_en(*travail)))};
    return api::Reponse::Fait{
        choisir_langue("Tout est jeté : vos dossiers restent comme avant le travail.",
                       "Everything is discarded: your folders stay as they were before the task.")};
}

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
    if (!racine)
        return erreur_choisie("inconnu", "Le dossier de ce travail est inconnu. Rien n'a été fait.",
                              "The folder of this task is unknown. Nothing was done.");
    std::vector<std::uint64_t> choisis;  // entries shown, the one asked for first
    const auto montrable = [&](std::uint64_t i) {
        return i < revue.entrees.size() &&
               !revue.entrees[i].chemin.starts_with(prefixe_persistance);
    };
    // The path asked for comes first when it is one of the card's files that can be shown.
    if (r.chemin)
        for (const auto i : carte->changements)
            if (montrable(i) && revue.entrees[i].chemin == *r.chemin) {
                choisis.push_back(i);
                break;
            }
    for (const auto i : carte->changements) {
        if (choisis.size() == 5) break;
        if (!montrable(i)) continue;
        if (choisis.empty() || revue.entrees[i].chemin != revue.entrees[choisis.front()].chemin)
            choisis.push_back(i);
    }
    // Each excerpt is shortened so that the whole detail fits in one reply.
    const std::uint64_t limite =
        choisis.empty()
            ? 65'536
            : std::min<std::uint64_t>(65'536, extraits_par_detail / (2 * choisis.size()));
    reel::LecteurReelDev lecteur(couverts_);
    api::VueDetail v{*travail, id, {}};
    for (const auto i : choisis) {
        const auto& e = revue.entrees[i];
        const std::string& p = e.chemin;
        api::VueFichierDetail f;
        f.chemin = p;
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
            std::vector<std::uint8_t> octets(static_cast<std::size_t>(limite));
            std::size_t total = 0;
            bool rate = false;
            while (total < octets.size()) {
                const ssize_t lu = ::read(fd->get(), octets.data() + total, octets.size() - total);
                if (lu < 0 && errno == EINTR) continue;
                if (lu < 0) rate = true;
                if (lu <= 0) break;
                total += static_cast<std::size_t>(lu);
            }
            octets.resize(total);
            if (!rate) f.double_ = std::move(octets);
        }
        v.fichiers.push_back(std::move(f));
    }
    return api::Reponse::Detail{std::move(v)};
}

namespace {
// The merge keeps each new version for the undo to come; one it could not keep must find room
// in the store when that undo runs, or the undo goes ahead without keeping it.
std::string avis_versions_non_gardees(const tesku_revue::fusion::Bilan& bilan) {
    const auto n = static_cast<std::uint64_t>(
        std::count_if(bilan.traites.begin(), bilan.traites.end(), [](const auto& f) {
            return !f.supprime && !f.version_apres &&
                   f.type_entree == tesku_revue::fusion::TypeEntree::Fichier;
        }));
    if (n == 0) return {};
    return choisir_langue(
        fmt::format(" Attention : le magasin de versions n'a pas pu garder la nouvelle version de "
                    "{} fichier(s) ; s'il n'a toujours pas de place quand vous défaites ce "
                    "travail, ce retour-là ne pourra pas lui-même être défait.",
                    n),
        fmt::format(" Warning: the version store could not keep the new version of {}; if it "
                    "still has no room when you undo this task, that undo cannot itself be "
                    "undone.",
                    textes::nombre_en(n, "file", "files")));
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
        std::string cartes;
        for (std::size_t i = 0; i < a_confirmer.size(); ++i)
            cartes += (i ? "," : "") + a_confirmer[i].texte();
        if (auto rep = exiger_presence(
                tesku_objets::VerbeDefi::GarderCarte,
                fmt::format("travail={};cartes={}", *travail, cartes), r.preuve,
                choisir_langue("Ce fichier, écrit par l'assistant, lui donne du code ou des "
                               "consignes qu'il relira.",
                               "This file, written by the assistant, gives it code or "
                               "instructions that it will read again.")))
            return std::move(*rep);
        confirmation = tesku_revue::fusion::Confirmation{*travail, a_confirmer};
    }
    auto depot = ouvrir_depot_plans();
    if (!depot)
        return erreur_choisie("QZ-R06",
                              "Le carnet est indisponible. Rien n'a été appliqué. Réessayez.",
                              "The logbook is not available. Nothing was applied. Try again.");
    it = revues_.find(*travail);
    if (it == revues_.end()) return revue_introuvable();
    rv::Revue& revue = it->second.first;
    const std::string id_double = it->second.second;
    reel::LecteurReelDev lecteur(couverts_);
    reel::C19Dev applicateur = construire_c19(std::nullopt, versions_des_plans(*depot));
    adaptateurs::VersionsF07 versions = construire_versions();
    adaptateurs::CarnetF06 carnet = construire_carnet_f06(id_double, &revue, std::nullopt);
    ServicesF03 services(*this, *travail);
    tesku_revue::ports::Ports ports{lecteur, applicateur, versions, carnet, services, *depot};
    auto bilan =
        tesku_revue::fusion::fusionner(revue, confirmation, donnees_revue_->catalogue, ports);
    if (!bilan) {
        if (const auto* n =
                std::get_if<tesku_revue::fusion::erreur::CartesSansDecision>(&bilan.error())) {
            const std::uint64_t k = n->nombre;
            return erreur_choisie(
                "decisions_manquantes",
                fmt::format("{} carte(s) attendent votre réponse. Rien n'a été appliqué.", k),
                fmt::format("{} waiting for your answer. Nothing was applied.",
                            k == 1 ? fmt::format("1 {} is", "card")
                                   : fmt::format("{} {} are", k, "cards")));
        }
        const std::string t = bilan.error().texte();
        if (std::holds_alternative<tesku_revue::fusion::erreur::PlanTropGrand>(bilan.error()))
            return erreur_choisie(
                "QZ-R06",
                fmt::format("L'application est refusée ({}) : ce travail change trop de choses "
                            "pour un seul plan et son retour. Rien n'a été appliqué. Décochez "
                            "des dossiers dans ⌘J (node_modules par exemple) et acceptez le "
                            "reste, ou jetez tout.",
                            t),
                fmt::format("Applying is refused ({}): this task changes too much for one plan "
                            "and its undo. Nothing was applied. Uncheck folders in ⌘J (such as "
                            "node_modules) and accept the rest, or discard it all.",
                            t));
        return erreur_choisie(
            "QZ-R06",
            fmt::format("L'application s'est arrêtée ({}). Ce qui était fait est écrit ; le reste "
                        "reprendra. Relancez : ⌘A dans le terminal, ou la demande "
                        "revue_appliquer sur le travail {}.",
                        t, *travail),
            fmt::format("Applying your decisions stopped ({}). What was done is written down; the "
                        "rest will resume. Run again: ⌘A in the terminal, or the request "
                        "revue_appliquer on task {}.",
                        t, *travail));
    }
    if (std::holds_alternative<tesku_revue::fusion::arret::Verrou>(bilan->arret)) {
        // Nothing waits: the plan would only be carried on at the next start, against a review
        // that no longer exists then.
        abandonner_plan_refuse(*depot, *bilan, *travail);
        return api::Reponse::Applique{
            false,
            choisir_langue(
                fmt::format("Ce dossier est occupé par un autre travail. Rien n'a été appliqué et "
                            "rien ne se fera tout seul. Quand il sera libre, acceptez à nouveau : "
                            "⌘A dans le terminal, ou la demande revue_appliquer sur le travail "
                            "{}.",
                            *travail),
                fmt::format("This folder is busy with another task. Nothing was applied, and "
                            "nothing will be by itself. When it is free, accept again: ⌘A in the "
                            "terminal, or the request revue_appliquer on task {}.",
                            *travail)),
            {}};
    }
    if (std::holds_alternative<tesku_revue::fusion::arret::Session>(bilan->arret))
        return api::Reponse::Applique{
            false,
            choisir_langue("Votre session est fermée : l'application reprendra à son ouverture. "
                           "Rien n'est perdu.",
                           "Your session is closed: your decisions will be applied when you open "
                           "it again. Nothing is lost."),
            {}};
    std::vector<std::string> incidents;
    for (const auto& o : bilan->non_appliques)
        incidents.push_back(fmt::format("{} : {}", o.cible.chemin,
                                        textes::motif_fusion(static_cast<std::size_t>(o.motif))));
    if (services.clos()) {
        {
            std::lock_guard garde(doubles_->verrou);
            (void)doubles_->fournisseur->jeter(tesku_objets::ids::IdDouble(id_double));
        }
        revues_.erase(*travail);
        return api::Reponse::Applique{
            true,
            choisir_langue(
                fmt::format("Travail {} terminé : vos décisions sont appliquées, le double est "
                            "jeté. Tout est écrit au carnet ; vous pouvez défaire : {}",
                            *travail, defaire_fr(*travail)),
                fmt::format("Task {} is finished: your decisions are applied and the copy is "
                            "discarded. Everything is written in the logbook; you can undo: {}",
                            *travail, defaire_en(*travail))) +
                avis_versions_non_gardees(*bilan),
            std::move(incidents)};
    }
    return api::Reponse::Applique{
        false,
        choisir_langue("Une partie n'a pas pu être appliquée : de nouvelles cartes attendent votre "
                       "réponse. Rien n'est perdu.",
                       "Part of it could not be applied: new cards are waiting for your answer. "
                       "Nothing is lost.") +
            avis_versions_non_gardees(*bilan),
        std::move(incidents)};
}

}  // namespace tesku_service::service
