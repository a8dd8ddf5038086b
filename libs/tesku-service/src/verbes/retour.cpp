// Undoing a finished job from a signed rollback plan, and bringing back accepted versions of
// chosen files beside the person's own. Nothing is ever overwritten by a restore.
#include <algorithm>
#include <map>

#include "../service/interne.hpp"
#include "../service/services_travail.hpp"
#include "fmt/format.h"
#include "tesku_revue/retour.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/ports/references.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_service/textes.hpp"

namespace tesku_service::service {

namespace r = tesku_carnet::retour;
using tesku_objets::CasRetour;
using tesku_objets::NatureChangement;
using tesku_objets::RaisonRetrait;

namespace {

api::Reponse erreur_choisie(std::string_view code, std::string fr, std::string en) {
    return api::Reponse::erreur(code, choisir_langue(std::move(fr), std::move(en)));
}

std::string_view code_cas(CasRetour c) {
    constexpr std::array<std::string_view, 9> codes{"R1", "R2", "R2U", "R3", "R4",
                                                    "R5", "R6", "R7",  "R8"};
    return codes[static_cast<std::size_t>(c)];
}

std::string nom_choix(const r::ChoixRetour& c) {
    return std::visit([](const auto& v) { return std::string(v.nom_variante); },
                      static_cast<const r::ChoixRetour::variant&>(c));
}

template <class T>
bool est(const std::optional<r::ChoixRetour>& c) {
    return c && std::holds_alternative<T>(*c);
}

}  // namespace

namespace adaptateurs_texte {

std::string texte_raison(RaisonRetrait raison) {
    switch (raison) {
        case RaisonRetrait::PurgeePlace:
            return choisir_langue("la version d'avant a été retirée pour faire de la place",
                                  "the earlier version was removed to free up room");
        case RaisonRetrait::Retention:
            return choisir_langue("la version d'avant a dépassé la durée de conservation",
                                  "the earlier version is past the time it is kept");
        case RaisonRetrait::Oubliee:
            return choisir_langue("ce travail a été oublié", "this task was forgotten");
        case RaisonRetrait::SansRetour:
            return choisir_langue("vous aviez gardé ce fichier sans retour possible",
                                  "you kept this file without a way back");
        case RaisonRetrait::Absente:
            return choisir_langue("aucune version d'avant n'a été gardée",
                                  "no earlier version was kept");
        case RaisonRetrait::DossierInaccessible:
            return choisir_langue("le dossier n'est pas accessible",
                                  "the folder cannot be reached");
    }
    return {};
}

api::VuePlan vue_plan_retour(const r::PlanRetourCarnet& plan) {
    api::VuePlan v;
    v.plan = plan.id.texte();
    v.travail = plan.travail;
    for (const auto& a : plan.non_defaisables)
        v.non_defaisables.push_back(
            fmt::format("{} ({})", textes::classe(a.classe), a.site.value_or("")));
    const std::string defaut_inutile =
        choisir_langue("créé par le travail, déjà supprimé depuis : rien à faire",
                       "created by the task, already deleted since: nothing to do");
    for (const auto& l : plan.lignes) {
        api::LigneVuePlan ligne;
        ligne.chemin = l.chemin;
        ligne.cas = std::string(code_cas(l.cas));
        for (const auto& c : l.choix_offerts) ligne.choix.push_back(nom_choix(c));
        const std::optional<r::ChoixRetour> choix = l.choix ? l.choix : l.proposition;
        if (choix) ligne.retenu = nom_choix(*choix);
        const bool absent = std::holds_alternative<r::EtatAbsent>(l.actuel);
        const bool r2 = l.cas == CasRetour::R2 || l.cas == CasRetour::R2U;
        const std::string defaut(textes::cas_retour(l.cas));
        auto poser = [&](std::string t, bool change) {
            ligne.texte = std::move(t);
            ligne.change = change;
        };
        if (l.non_rendable)
            poser(choisir_langue("ne peut pas revenir : " + texte_raison(l.non_rendable->first),
                                 "cannot go back: " + texte_raison(l.non_rendable->first)),
                  false);
        else if (l.cas == CasRetour::R3 && est<r::GarderCree>(choix) && absent)
            poser(defaut_inutile, false);
        else if (l.cas == CasRetour::R3 && est<r::GarderCree>(choix))
            poser(choisir_langue("créé par le travail : gardé", "created by the task: kept"),
                  false);
        else if (!choix && l.cas == CasRetour::R2U)
            poser(choisir_langue("modifié depuis : un choix est nécessaire",
                                 "changed since: a choice is needed"),
                  false);
        else if (!choix)
            poser(defaut, true);
        else if (est<r::RendreAvant>(choix) && r2 && absent && !l.version_avant)
            poser(defaut_inutile, false);
        else if (est<r::RendreAvant>(choix) && r2 && absent)
            poser(choisir_langue(
                      "supprimé depuis le travail : la version d'avant le travail revient",
                      "deleted since the task: the version from before the task comes back"),
                  true);
        else if (est<r::RendreAvant>(choix) && r2)
            poser(choisir_langue("modifié depuis : la version d'avant le travail remplace votre "
                                 "version actuelle (gardée au carnet)",
                                 "changed since: the version from before the task replaces your "
                                 "current version (kept in the logbook)"),
                  true);
        else if (est<r::GarderActuelle>(choix) && r2 && absent)
            poser(choisir_langue("supprimé depuis le travail : laissé supprimé",
                                 "deleted since the task: left deleted"),
                  false);
        else if (est<r::GarderActuelle>(choix) && r2)
            poser(choisir_langue("modifié depuis : votre version actuelle est gardée",
                                 "changed since: your current version is kept"),
                  false);
        else if (est<r::NePasRemettre>(choix) && (l.cas == CasRetour::R5 || l.cas == CasRetour::R8))
            poser(choisir_langue("laissé tel quel", "left as it is"), false);
        else
            poser(defaut, true);
        if (l.cas == CasRetour::R6 || l.cas == CasRetour::R7)
            ++v.ne_peut_pas_revenir;
        else if (r2)
            ++(ligne.change ? v.revient : v.modifie_depuis);
        else if (ligne.change)
            ++v.revient;
        v.lignes.push_back(std::move(ligne));
    }
    return v;
}

}  // namespace adaptateurs_texte

namespace {

// Takes out of a fresh plan the paths that an undo of the job already brought back: undoing
// them again would put the job's own versions back while saying that the files go back to how
// they were before it. A path stays in the plan when a merge touched it after its last undo.
// The plan is signed again when a line goes.
tesku_carnet::ResultatCarnet<void> retirer_chemins_defaits(tesku_carnet::carnet::Carnet& carnet,
                                                           r::PlanRetourCarnet& plan) {
    tesku_carnet::carnet::FiltreLecture filtre;
    filtre.travail = plan.travail;
    const auto entrees = ESSAYER(carnet.lire(plan.personne, filtre));
    // For each path, the number of the entry that last merged it, and of the last undo that
    // named it (under its name, its former name, or the name it was put back under).
    std::map<std::string, std::uint64_t, std::less<>> fusionne;
    std::map<std::string, std::uint64_t, std::less<>> defait;
    for (const auto& e : entrees) {
        if (!e.corps) continue;
        if (const auto* f = std::get_if<tesku_carnet::resume::FusionCarnet>(&e.corps->resume)) {
            for (const auto& fichier : f->fichiers) fusionne[fichier.chemin] = e.n;
        } else if (const auto* d =
                       std::get_if<tesku_carnet::resume::DefaireCarnet>(&e.corps->resume)) {
            for (const auto& fd : d->fichiers) {
                defait[fd.fichier.chemin] = e.n;
                if (fd.fichier.chemin_avant) defait[*fd.fichier.chemin_avant] = e.n;
            }
        }
    }
    const auto defait_depuis = [&](const std::string& chemin, const std::string& trace) {
        const auto d = defait.find(trace);
        if (d == defait.end()) return false;
        const auto f = fusionne.find(chemin);
        return f == fusionne.end() || d->second > f->second;
    };
    const std::size_t avant = plan.lignes.size();
    std::erase_if(plan.lignes, [&](const r::LignePlanCarnet& l) {
        return defait_depuis(l.chemin, l.chemin) ||
               (l.cas == CasRetour::R5 && defait_depuis(l.chemin, r::nom_retour(l.chemin))) ||
               (l.cas == CasRetour::R8 && l.chemin_avant &&
                defait_depuis(l.chemin, r::nom_retour(*l.chemin_avant)));
    });
    if (plan.lignes.size() == avant) return {};
    return r::signer_plan(carnet.cles().coffre(), plan);
}

}  // namespace

std::optional<std::string> Service::racine_du_travail(std::string_view travail) const {
    for (auto it = etat_.racines.rbegin(); it != etat_.racines.rend(); ++it)
        if (it->first == travail) return it->second;
    return std::nullopt;
}

api::Reponse Service::repondre(api::Requete::RetourPlan req) {
    const auto racine = racine_du_travail(req.travail);
    if (!racine)
        return erreur_choisie(
            "inconnu", fmt::format("Le travail {} est inconnu. Rien n'a été fait.", req.travail),
            fmt::format("Task {} is unknown. Nothing was done.", req.travail));
    reel::LecteurReelDev lecteur(couverts_);
    reel::EtatActuelDev etat(*racine, lecteur);
    tesku_carnet::ResultatCarnet<r::PlanRetourCarnet> plan;
    {
        std::lock_guard garde(carnet_->verrou);
        plan = carnet_->carnet.plans().plan_retour(personne_, req.travail, etat,
                                                   donnees_revue_->catalogue.uniques);
        if (plan) {
            if (auto retrait = retirer_chemins_defaits(carnet_->carnet, *plan); !retrait)
                plan = socle::echec(std::move(retrait.error()));
        }
    }
    if (!plan) {
        const std::string e = plan.error().texte();
        return erreur_choisie(
            "QZ-C07",
            fmt::format("Le retour n'a pas pu être préparé ({}). Rien n'a été modifié.", e),
            fmt::format("The undo could not be prepared ({}). Nothing was changed.", e));
    }
    api::VuePlan vue = adaptateurs_texte::vue_plan_retour(*plan);
    plans_retour_.insert_or_assign(plan->id.texte(), std::move(*plan));
    return api::Reponse::PlanRetour{std::move(vue)};
}

namespace {
api::Reponse plan_inconnu() {
    return erreur_choisie("plan_inconnu",
                          "Ce plan de retour est inconnu ou a expiré. Rien n'a été modifié. "
                          "Recalculez-le.",
                          "This undo plan is unknown or has expired. Nothing was changed. Prepare "
                          "it again.");
}
}  // namespace

api::Reponse Service::repondre(const api::Requete::RetourChoisir& req) {
    const auto it = plans_retour_.find(req.plan);
    if (it == plans_retour_.end()) return plan_inconnu();
    const r::PlanRetourCarnet copie = it->second;
    std::vector<std::pair<std::string, r::ChoixRetour>> choix;
    for (const auto& paire : req.choix) {
        const std::string& chemin = paire.first;
        const std::string& nom = paire.second;
        const auto ligne = std::find_if(copie.lignes.begin(), copie.lignes.end(),
                                        [&](const auto& l) { return l.chemin == chemin; });
        const r::ChoixRetour* offert = nullptr;
        if (ligne != copie.lignes.end())
            for (const auto& c : ligne->choix_offerts)
                if (nom_choix(c) == nom) {
                    offert = &c;
                    break;
                }
        if (!offert)
            return erreur_choisie(
                "choix_invalide",
                "Ce choix n'est pas offert pour ce fichier. Rien n'a été modifié.",
                "This choice is not offered for this file. Nothing was changed.");
        choix.emplace_back(chemin, *offert);
    }
    tesku_carnet::ResultatCarnet<r::PlanRetourCarnet> valide;
    {
        std::lock_guard garde(carnet_->verrou);
        valide = carnet_->carnet.plans().valider_plan(copie, choix);
    }
    if (!valide) {
        const std::string e = valide.error().texte();
        return erreur_choisie(
            "QZ-C07", fmt::format("Le choix n'a pas pu être pris ({}). Rien n'a été modifié.", e),
            fmt::format("The choice could not be saved ({}). Nothing was changed.", e));
    }
    api::VuePlan vue = adaptateurs_texte::vue_plan_retour(*valide);
    plans_retour_.insert_or_assign(req.plan, std::move(*valide));
    return api::Reponse::PlanRetour{std::move(vue)};
}

namespace {

// Why an undo left a file as it was, in the words of an undo.
std::string raison_non_revenu(tesku_revue::fusion::MotifConflit motif) {
    using tesku_revue::fusion::MotifConflit;
    switch (motif) {
        case MotifConflit::Conflit:
            return choisir_langue("il a changé entre-temps", "it changed in the meantime");
        case MotifConflit::Ouvert:
            return choisir_langue("il est ouvert dans un programme", "it is open in a program");
        case MotifConflit::Altere:
            return choisir_langue("la version d'avant gardée ne correspond plus",
                                  "the kept earlier version no longer matches");
        case MotifConflit::MagasinPlein:
            return choisir_langue(
                "pas de place dans le magasin de versions pour garder votre version actuelle",
                "no room in the version store to keep your current version");
        case MotifConflit::Refuse:
            return choisir_langue("ce chemin n'est pas accessible", "this path cannot be reached");
        case MotifConflit::DossierOccupe:
            return choisir_langue("un fichier que vous gardez occupe la place de son dossier",
                                  "a file you keep stands where its folder would be");
        case MotifConflit::Dependance:
            break;
    }
    return choisir_langue("une étape précédente n'a pas pu être faite",
                          "an earlier step could not be done");
}

// "“a”, “b” and 3 more": at most five names, each quoted in the language in force.
std::string liste_chemins(const std::vector<std::string>& items) {
    std::string s;
    for (std::size_t i = 0; i < items.size() && i < 5; ++i) s += (i ? ", " : "") + items[i];
    if (items.size() > 5)
        s += choisir_langue(fmt::format(" et {} autre(s)", items.size() - 5),
                            fmt::format(" and {} more", items.size() - 5));
    return s;
}

std::string cite(const std::string& chemin) {
    return choisir_langue(fmt::format("« {} »", chemin), fmt::format("“{}”", chemin));
}

std::string fichiers(std::uint64_t n) {
    return choisir_langue(fmt::format("{} fichier(s)", n), textes::nombre_en(n, "file", "files"));
}

// What the run really did, line by line of the plan: the files it brought back, removed or
// put back under another name (as the journal recorded them), those it left and why, those
// that could not go back at all, and the file it stopped on.
std::string message_retour(const r::PlanRetourCarnet& plan,
                           const tesku_revue::retour::PlanRetour& converti,
                           const tesku_revue::fusion::Bilan& bilan) {
    const auto traite = [&](const tesku_revue::retour::FichierRetour& f)
        -> const tesku_revue::ports::FichierTraite* {
        for (const auto& t : bilan.traites)
            if (t.cible.chemin == f.cible.chemin ||
                (f.chemin_avant && t.cible.chemin == *f.chemin_avant))
                return &t;
        return nullptr;
    };
    std::uint64_t revenus = 0;
    std::uint64_t sans_retour = 0;
    std::vector<std::string> ailleurs;
    std::vector<std::string> impossibles;
    for (std::size_t i = 0; i < plan.lignes.size() && i < converti.fichiers.size(); ++i) {
        const auto& l = plan.lignes[i];
        if (l.cas == CasRetour::R6 || l.cas == CasRetour::R7) {
            impossibles.push_back(
                fmt::format("{} ({})", cite(l.chemin),
                            l.non_rendable ? adaptateurs_texte::texte_raison(l.non_rendable->first)
                                           : std::string(textes::cas_retour(l.cas))));
            continue;
        }
        const auto* t = traite(converti.fichiers[i]);
        if (!t) continue;
        ++revenus;
        if (t->sans_versement) ++sans_retour;
        const std::optional<r::ChoixRetour> choix = l.choix ? l.choix : l.proposition;
        if (est<r::RemettreSous>(choix))
            ailleurs.push_back(choisir_langue(
                fmt::format("{} est revenu sous {}", cite(l.chemin), cite(t->cible.chemin)),
                fmt::format("{} came back as {}", cite(l.chemin), cite(t->cible.chemin))));
    }
    std::vector<std::string> laisses;
    for (const auto& o : bilan.non_appliques)
        laisses.push_back(fmt::format("{} ({})", cite(o.cible.chemin), raison_non_revenu(o.motif)));
    // A stop between entries once every file was done changes nothing of the outcome.
    const auto& echec = bilan.echec;
    const bool arrete = echec && (echec->cible || echec->non_tentes > 0);
    const bool partiel = arrete || !laisses.empty();

    std::string m;
    if (revenus == 0) {
        m = choisir_langue(fmt::format("Rien du travail {} n'est revenu.", plan.travail),
                           fmt::format("Nothing of task {} came back.", plan.travail));
    } else {
        m = partiel
                ? choisir_langue(fmt::format("Le travail {} est défait en partie : {} concerné(s).",
                                             plan.travail, fichiers(revenus)),
                                 fmt::format("Task {} is partly undone: {} affected.", plan.travail,
                                             fichiers(revenus)))
                : choisir_langue(fmt::format("Le travail {} est défait : {} concerné(s).",
                                             plan.travail, fichiers(revenus)),
                                 fmt::format("Task {} is undone: {} affected.", plan.travail,
                                             fichiers(revenus)));
        if (!ailleurs.empty())
            m += choisir_langue(
                fmt::format(" {}, à côté du fichier qui porte son nom.", liste_chemins(ailleurs)),
                fmt::format(" {}, beside the file that holds its name.", liste_chemins(ailleurs)));
        if (sans_retour == 0)
            m += choisir_langue(" Le retour est écrit au carnet, et peut lui-même être défait.",
                                " The undo is written in the logbook, and can itself be undone.");
        else
            m += choisir_langue(
                fmt::format(" Le retour est écrit au carnet ; il ne peut pas lui-même être défait "
                            "pour {} : le magasin de versions n'avait plus de place pour garder "
                            "la version qu'il a remplacée.",
                            fichiers(sans_retour)),
                fmt::format(" The undo is written in the logbook; it cannot itself be undone for "
                            "{}: the version store had no room left to keep the version it "
                            "replaced.",
                            fichiers(sans_retour)));
    }
    if (!laisses.empty())
        m += choisir_langue(fmt::format(" {} n'ont pas pu revenir : {}.", fichiers(laisses.size()),
                                        liste_chemins(laisses)),
                            fmt::format(" {} could not go back: {}.", fichiers(laisses.size()),
                                        liste_chemins(laisses)));
    if (!impossibles.empty())
        m += choisir_langue(fmt::format(" {} ne peuvent pas revenir : {}.",
                                        fichiers(impossibles.size()), liste_chemins(impossibles)),
                            fmt::format(" {} cannot go back: {}.", fichiers(impossibles.size()),
                                        liste_chemins(impossibles)));
    if (const auto& e = echec; arrete) {
        if (e->cible)
            m += choisir_langue(
                fmt::format(" {} n'a pas pu revenir ({}).", cite(e->cible->chemin), e->texte),
                fmt::format(" {} could not come back ({}).", cite(e->cible->chemin), e->texte));
        else
            m += choisir_langue(fmt::format(" Le retour s'est arrêté ({}).", e->texte),
                                fmt::format(" The undo stopped ({}).", e->texte));
        if (e->non_tentes > 0)
            m += choisir_langue(
                fmt::format(" {} de plus n'ont pas été tentés.", fichiers(e->non_tentes)),
                fmt::format(" {} more were not tried.", fichiers(e->non_tentes)));
        m += choisir_langue(
            fmt::format(" Pour défaire le reste : ⌘Z dans le terminal, ou la demande retour_plan "
                        "sur le travail {}.",
                        plan.travail),
            fmt::format(" To undo the rest: ⌘Z in the terminal, or the request retour_plan on "
                        "task {}.",
                        plan.travail));
    }
    return m;
}

}  // namespace

api::Reponse Service::repondre(const api::Requete::RetourExecuter& req) {
    const auto it = plans_retour_.find(req.plan);
    if (it == plans_retour_.end()) return plan_inconnu();
    const r::PlanRetourCarnet plan = it->second;
    const auto racine = racine_du_travail(plan.travail);
    if (!racine)
        return erreur_choisie("inconnu", "Travail inconnu. Rien n'a été modifié.",
                              "Unknown task. Nothing was changed.");
    if (auto reponse = exiger_presence(
            tesku_objets::VerbeDefi::RetourExecuter, req.plan, req.preuve,
            choisir_langue(fmt::format("Pour défaire le travail {} : vos fichiers reviendront "
                                       "comme avant lui.",
                                       plan.travail),
                           fmt::format("To undo task {}: your files will go back to how they "
                                       "were before it.",
                                       plan.travail))))
        return std::move(*reponse);
    reel::LecteurReelDev lecteur(couverts_);
    {
        reel::EtatActuelDev etat(*racine, lecteur);
        std::lock_guard garde(carnet_->verrou);
        if (auto c = carnet_->carnet.plans().controler_plan(plan, etat); !c) {
            plans_retour_.erase(req.plan);
            const std::string e = c.error().texte();
            return erreur_choisie("QZ-R07",
                                  fmt::format("Le plan n'est plus juste ({}) : un fichier a changé "
                                              "depuis. Rien n'a été modifié. Recalculez-le.",
                                              e),
                                  fmt::format("The plan is out of date ({}): a file has changed "
                                              "since. Nothing was changed. Prepare it again.",
                                              e));
        }
    }
    const tesku_revue::retour::PlanRetour converti =
        adaptateurs::plan_pour_executeur(plan, *racine);
    adaptateurs::VerificateurPlanScelle verificateur(converti.contenu_signe(), converti.signature);
    auto depot = ouvrir_depot_plans();
    if (!depot)
        return erreur_choisie("QZ-R06", "Le carnet est indisponible. Rien n'a été modifié.",
                              "The logbook is not available. Nothing was changed.");
    reel::ApplicateurReel applicateur = construire_applicateur(plan);
    adaptateurs::MagasinDeVersions versions = construire_versions();
    adaptateurs::CarnetDeRevue carnet(personne_, std::nullopt, plan, carnet_, {});
    ServicesDuTravail services(*this, plan.travail);
    tesku_revue::ports::Ports ports{lecteur, applicateur, versions, carnet, services, *depot};
    auto bilan = tesku_revue::retour::executer_plan(converti, verificateur, maintenant(), ports);
    plans_retour_.erase(req.plan);
    if (!bilan) {
        const std::string e = bilan.error().texte();
        // A run that began and could not even be concluded stays stored, its folder locked:
        // the next start of the service carries it on and writes it in the logbook.
        const auto stockes = depot->lire_tous();
        const bool stocke = std::any_of(stockes.begin(), stockes.end(), [&](const auto& octets) {
            const auto p = tesku_revue::fusion::lire_plan(octets);
            return p && p->genre == tesku_revue::fusion::GenrePlan::Retour &&
                   p->travail == plan.travail;
        });
        if (stocke)
            return erreur_choisie(
                "QZ-R07",
                fmt::format("Le retour s'est arrêté ({}) avant d'être écrit au carnet. Rien n'est "
                            "perdu : il sera repris et écrit au prochain démarrage du service.",
                            e),
                fmt::format("The undo stopped ({}) before it was written in the logbook. Nothing "
                            "is lost: it will be carried on and written at the next start of the "
                            "service.",
                            e));
        return erreur_choisie(
            "QZ-R07",
            fmt::format("Le retour n'a pas abouti ({}). Rien n'est perdu ; recalculez le plan.", e),
            fmt::format("The undo did not go through ({}). Nothing is lost; prepare the plan "
                        "again.",
                        e));
    }
    if (std::holds_alternative<tesku_revue::fusion::arret::Verrou>(bilan->arret)) {
        abandonner_plan_refuse(*depot, *bilan, plan.travail);
        return erreur_choisie(
            "dossier_occupe",
            fmt::format("Ce dossier est occupé par un autre travail. Rien n'a été défait et rien "
                        "ne se fera tout seul. Quand il sera libre, demandez à nouveau : ⌘Z "
                        "dans le terminal, ou la demande retour_plan sur le travail {}.",
                        plan.travail),
            fmt::format("This folder is busy with another task. Nothing was undone, and nothing "
                        "will be by itself. When it is free, ask again: ⌘Z in the terminal, or "
                        "the request retour_plan on task {}.",
                        plan.travail));
    }
    if (!std::holds_alternative<tesku_revue::fusion::arret::Fini>(bilan->arret))
        return api::Reponse::Fait{
            choisir_langue("Le retour attend que votre session soit ouverte. Rien n'est perdu.",
                           "The undo is waiting for your session to be open. Nothing is lost.")};
    return api::Reponse::Fait{message_retour(plan, converti, *bilan)};
}

}  // namespace tesku_service::service

// --- State after acceptance, and restore

namespace tesku_service::service {

namespace {

struct LigneVue {
    r::FichierAccepte accepte;
    api::LigneEtat ligne;
};

std::string nom_libre(const std::string& chemin, reel::LecteurReelDev& lecteur,
                      const std::string& racine, std::vector<std::string>& proposes) {
    const auto barre = chemin.rfind('/');
    const std::string prefixe = barre == std::string::npos ? "" : chemin.substr(0, barre + 1);
    const std::string nom = barre == std::string::npos ? chemin : chemin.substr(barre + 1);
    const auto point = nom.rfind('.');
    const bool ext = point != std::string::npos && point != 0;
    const std::string tige = ext ? nom.substr(0, point) : nom;
    const std::string extension = ext ? nom.substr(point) : "";
    const std::string mot = choisir_langue("restauré", "restored");
    std::string candidat;
    for (int n = 1; n <= 999; ++n) {
        const std::string suffixe =
            n == 1 ? fmt::format("({})", mot) : fmt::format("({} {})", mot, n);
        candidat = std::string(prefixe).append(tige).append(" ").append(suffixe).append(extension);
        if (std::find(proposes.begin(), proposes.end(), candidat) != proposes.end()) continue;
        auto existe = lecteur.existe({racine, candidat});
        if (!existe || *existe) continue;
        break;
    }
    proposes.push_back(candidat);
    return candidat;
}

}  // namespace

namespace {
socle::Resultat<std::pair<std::string, std::vector<LigneVue>>, api::Reponse> vue_etat(
    const std::optional<std::string>& racine, std::shared_ptr<CarnetPartage>& carnet,
    std::shared_ptr<DossiersCouverts>& couverts, const std::string& personne,
    const std::string& travail) {
    if (!racine)
        return socle::echec(erreur_choisie(
            "inconnu", fmt::format("Le travail {} est inconnu. Rien n'a été fait.", travail),
            fmt::format("Task {} is unknown. Nothing was done.", travail)));
    reel::LecteurReelDev lecteur(couverts);
    reel::EtatActuelDev etat(*racine, lecteur);
    tesku_carnet::ResultatCarnet<std::vector<r::FichierAccepte>> acceptes;
    {
        std::lock_guard garde(carnet->verrou);
        acceptes = carnet->carnet.plans().etat_accepte(personne, travail, etat);
    }
    if (!acceptes) {
        const std::string e = acceptes.error().texte();
        return socle::echec(erreur_choisie(
            "QZ-C07",
            fmt::format("L'état du travail {} n'a pas pu être lu ({}). Rien n'a été modifié.",
                        travail, e),
            fmt::format("The state of task {} could not be read ({}). Nothing was changed.",
                        travail, e)));
    }
    std::vector<LigneVue> vue;
    std::vector<std::string> proposes;
    for (auto& a : *acceptes) {
        const auto& f = a.fichier;
        api::LigneEtat l;
        l.chemin = f.chemin;
        switch (f.nature) {
            case NatureChangement::Creation:
                l.nature = "cree";
                break;
            case NatureChangement::Suppression:
                l.nature = "supprime";
                break;
            case NatureChangement::Renommage:
                l.nature = "renomme";
                break;
            default:
                l.nature = "modifie";
        }
        std::optional<tesku_objets::condense::Condense> accepte = f.condense_apres;
        if (!accepte && f.version_apres) accepte = f.version_apres->condense;
        const auto* present = std::get_if<r::EtatPresent>(&a.actuel);
        const bool supprime = f.nature == NatureChangement::Suppression;
        auto poser = [&](std::string code, std::string fr, std::string en, bool restaurable) {
            l.etat = std::move(code);
            l.restaurable = restaurable;
            if (!restaurable && (l.etat == "modifie_depuis" || l.etat == "supprime_depuis")) {
                fr += f.version_apres ? " ; la version acceptée n'est plus gardée"
                                      : " ; la version acceptée n'a pas été gardée";
                en += f.version_apres ? "; the accepted version is no longer kept"
                                      : "; the accepted version was not kept";
            }
            l.texte = choisir_langue(std::move(fr), std::move(en));
        };
        if (std::holds_alternative<r::EtatInaccessible>(a.actuel))
            poser("inaccessible", "le dossier n'est pas accessible", "the folder cannot be reached",
                  false);
        else if (present && supprime)
            poser("recree_depuis",
                  "supprimé par le travail ; un fichier est revenu à cet endroit depuis",
                  "deleted by the task; a file is back in its place since", false);
        else if (present && (!accepte || present->condense == *accepte))
            poser("comme_accepte", "inchangé depuis que vous l'avez accepté",
                  "unchanged since you accepted it", false);
        else if (present)
            poser("modifie_depuis", "modifié depuis que vous l'avez accepté",
                  "changed since you accepted it", a.version_apres_disponible);
        else if (supprime)
            poser("toujours_supprime", "supprimé par le travail, toujours absent",
                  "deleted by the task, still gone", false);
        else
            poser("supprime_depuis", "supprimé depuis que vous l'avez accepté",
                  "deleted since you accepted it", a.version_apres_disponible);
        if (l.etat == "modifie_depuis" && l.restaurable)
            l.restaurer_sous = nom_libre(f.chemin, lecteur, *racine, proposes);
        vue.push_back({std::move(a), std::move(l)});
    }
    return std::pair{*racine, std::move(vue)};
}
}  // namespace

api::Reponse Service::repondre(const api::Requete::RetourEtat& req) {
    auto vue = vue_etat(racine_du_travail(req.travail), carnet_, couverts_, personne_, req.travail);
    if (!vue) return std::move(vue.error());
    api::VueEtatTravail v{req.travail, {}};
    for (auto& l : vue->second) v.fichiers.push_back(std::move(l.ligne));
    return api::Reponse::EtatTravail{std::move(v)};
}

api::Reponse Service::repondre(api::Requete::RetourRestaurer req) {
    if (req.chemins.empty())
        return erreur_choisie("rien_a_restaurer", "Aucun fichier demandé. Rien n'a été fait.",
                              "No file was asked for. Nothing was done.");
    const auto racine_connue = racine_du_travail(req.travail);
    auto premiere = vue_etat(racine_connue, carnet_, couverts_, personne_, req.travail);
    if (!premiere) return std::move(premiere.error());
    const std::string racine = premiere->first;
    std::vector<std::string> choisis;
    for (const auto& c : req.chemins)
        if (std::find(choisis.begin(), choisis.end(), c) == choisis.end()) choisis.push_back(c);
    auto ligne_de = [](const std::vector<LigneVue>& vue, const std::string& c) -> const LigneVue* {
        for (const auto& l : vue)
            if (l.ligne.chemin == c) return &l;
        return nullptr;
    };
    for (const auto& c : choisis) {
        const LigneVue* l = ligne_de(premiere->second, c);
        if (!l || !l->ligne.restaurable)
            return erreur_choisie(
                "non_restaurable",
                fmt::format(
                    "« {} » ne peut pas être restauré (inchangé depuis, ou version acceptée "
                    "non gardée). Rien n'a été fait.",
                    c),
                fmt::format("“{}” cannot be restored (unchanged since, or the accepted version "
                            "was not kept). Nothing was done.",
                            c));
    }
    std::string liste_fr, liste_en, valeur;
    for (std::size_t i = 0; i < choisis.size(); ++i) {
        valeur += (i ? "\n" : "") + choisis[i];
        if (i >= 5) continue;
        liste_fr += (i ? ", " : "") + fmt::format("« {} »", choisis[i]);
        liste_en += (i ? ", " : "") + fmt::format("“{}”", choisis[i]);
    }
    if (choisis.size() > 5) {
        liste_fr += fmt::format(" et {} autre(s)", choisis.size() - 5);
        liste_en += fmt::format(" and {} more", choisis.size() - 5);
    }
    if (auto reponse = exiger_presence(
            tesku_objets::VerbeDefi::RetourExecuter,
            fmt::format("retour.restaurer:{}:{}", req.travail, valeur), req.preuve,
            choisir_langue(fmt::format("Pour remettre la version que vous aviez acceptée de {} "
                                       "(travail {}). Rien ne sera écrasé.",
                                       liste_fr, req.travail),
                           fmt::format("To bring back the version you accepted of {} (task {}). "
                                       "Nothing will be overwritten.",
                                       liste_en, req.travail))))
        return std::move(*reponse);
    auto verrou = garder_dossier(racine, tesku_revue::fusion::GenrePlan::Retour, req.travail);
    if (!verrou)
        return erreur_choisie("dossier_occupe",
                              "Ce dossier est occupé par un autre travail. Rien n'a été restauré. "
                              "Réessayez quand il sera libre.",
                              "This folder is busy with another task. Nothing was restored. Try "
                              "again when it is free.");
    auto seconde = vue_etat(racine_connue, carnet_, couverts_, personne_, req.travail);
    if (!seconde) return std::move(seconde.error());
    struct Cible {
        const LigneVue* ligne;
        std::string vers;
    };
    std::vector<Cible> cibles;
    for (const auto& c : choisis) {
        const LigneVue* a = ligne_de(premiere->second, c);
        const LigneVue* b = ligne_de(seconde->second, c);
        if (!a || !b || !(a->accepte.actuel == b->accepte.actuel) ||
            a->ligne.restaurer_sous != b->ligne.restaurer_sous || !b->ligne.restaurable) {
            return erreur_choisie(
                "QZ-R07",
                fmt::format("« {} » a changé pendant la demande. Rien n'a été restauré. Regardez à "
                            "nouveau l'état du travail.",
                            c),
                fmt::format("“{}” changed during the request. Nothing was restored. Look at the "
                            "task again.",
                            c));
        }
        cibles.push_back({b, b->ligne.restaurer_sous.value_or(c)});
    }
    reel::ApplicateurReel applicateur = construire_applicateur(std::nullopt);
    applicateur.accepter_pour(req.travail);
    reel::LecteurReelDev lecteur(couverts_);
    const std::string nom_plan = "restaurer-" + req.travail;
    const std::string autorisation = "restaurer:" + req.travail;
    std::vector<tesku_carnet::resume::FichierFusion> journal;
    std::vector<std::string> dossiers_crees;
    std::vector<std::pair<std::string, std::string>> revenus;
    std::optional<std::pair<std::string, std::string>> echec;
    for (const auto& c : cibles) {
        const auto& f = c.ligne->accepte.fichier;
        if (!f.version_apres) continue;
        std::vector<std::string> manquants;
        for (auto p = c.vers.rfind('/'); p != std::string::npos && p > 0;
             p = c.vers.rfind('/', p - 1)) {
            const std::string d = c.vers.substr(0, p);
            auto existe = lecteur.existe({racine, d});
            if (!existe || *existe) break;
            manquants.push_back(d);
        }
        std::optional<std::string> rate;
        for (auto it = manquants.rbegin(); it != manquants.rend() && !rate; ++it) {
            auto cree = applicateur.appliquer_fichier(
                {personne_, nom_plan, autorisation,
                 tesku_revue::ports::operations_reelles::CreerDossier{{racine, *it}}});
            if (!cree)
                rate = cree.error().texte();
            else
                dossiers_crees.push_back(*it);
        }
        if (!rate) {
            auto ecrit = applicateur.appliquer_fichier(
                {personne_, nom_plan, autorisation,
                 tesku_revue::ports::operations_reelles::Ecrire{
                     {racine, c.vers},
                     tesku_revue::fusion::SourceMagasin{
                         tesku_revue::fusion::RefVersion{
                             adaptateurs::encoder_ref(*f.version_apres)},
                         std::nullopt},
                     {},
                     f.version_apres->condense,
                     f.version_apres->taille,
                     false}});
            if (!ecrit) rate = ecrit.error().texte();
        }
        if (rate) {
            echec = std::pair{f.chemin, *rate};
            break;
        }
        tesku_carnet::resume::FichierFusion j;
        j.chemin = c.vers;
        j.type_entree = f.type_entree;
        j.version_apres = f.version_apres;
        j.condense_apres = f.version_apres->condense;
        j.nature = NatureChangement::Creation;
        const bool sa_place = c.vers == f.chemin;
        if (sa_place &&
            (f.nature == NatureChangement::Modification ||
             f.nature == NatureChangement::Attributs) &&
            f.version_avant) {
            std::lock_guard garde(carnet_->verrou);
            if (std::holds_alternative<tesku_carnet::magasin::Presente>(
                    carnet_->carnet.magasin().etat_cles_travail(personne_, req.travail,
                                                                *f.version_avant))) {
                j.nature = f.nature;
                j.version_avant = f.version_avant;
            }
        }
        journal.push_back(std::move(j));
        revenus.emplace_back(f.chemin, c.vers);
    }
    bool journal_ecrit = true;
    if (!journal.empty()) {
        tesku_carnet::resume::FusionCarnet entree{std::move(journal), dossiers_crees, false, true};
        std::lock_guard garde(carnet_->verrou);
        journal_ecrit = carnet_->carnet
                            .ecrire_entree(personne_, tesku_carnet::carnet::Composant::Revue,
                                           req.travail, tesku_objets::Auteur::Personne,
                                           tesku_carnet::resume::Resume{std::move(entree)})
                            .has_value();
    }
    verrou.reset();  // the folder is free again before the summary is written
    std::string fr, en;
    if (revenus.empty()) {
        fr = "Rien n'a été restauré.";
        en = "Nothing was restored.";
    } else {
        std::string items_fr, items_en;
        for (std::size_t i = 0; i < revenus.size(); ++i) {
            const auto& [chemin, vers] = revenus[i];
            const std::string sep = i ? ", " : "";
            if (chemin == vers) {
                items_fr += sep + fmt::format("« {} » est revenu à sa place", chemin);
                items_en += sep + fmt::format("“{}” is back in its place", chemin);
            } else {
                items_fr += sep + fmt::format("« {} » est revenu à côté du vôtre, sous « {} »",
                                              chemin, vers);
                items_en += sep + fmt::format("“{}” is back next to yours, as “{}”", chemin, vers);
            }
        }
        fr = fmt::format(
            "Version acceptée remise : {}. Rien n'a été écrasé ; c'est écrit au "
            "carnet.",
            items_fr);
        en = fmt::format(
            "Accepted version brought back: {}. Nothing was overwritten; it is "
            "written in the logbook.",
            items_en);
    }
    if (echec) {
        fr += fmt::format(" « {} » n'a pas pu revenir ({}) ; rien n'a été écrasé.", echec->first,
                          echec->second);
        en += fmt::format(" “{}” could not come back ({}); nothing was overwritten.", echec->first,
                          echec->second);
    }
    if (!revenus.empty() && !journal_ecrit) {
        fr += " Attention : le carnet n'a pas pu l'enregistrer.";
        en += " Warning: the logbook could not record it.";
    }
    return api::Reponse::Fait{choisir_langue(std::move(fr), std::move(en))};
}

}  // namespace tesku_service::service
