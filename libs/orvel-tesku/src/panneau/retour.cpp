// ⌘Z: unwinding a loaded review, and rolling back the last accepted work with the service's
// rollback plan. A rollback is reported as done only when the service's plan afterwards says
// that nothing more would change; otherwise its own sentence is shown and ⌘Z stays possible.
#include <fmt/format.h>

#include <algorithm>

#include "interne.hpp"
#include "orvel_tesku/assainir.hpp"
#include "orvel_tesku/panneau/mots.hpp"
#include "orvel_tesku/panneau/panneau.hpp"

namespace orvel_tesku::panneau {

namespace api = tesku_service::api;
using api::Reponse;
using api::Requete;
using interne::t;

std::vector<std::pair<std::string, std::string>> choix_garder_actuelle(const api::VuePlan& plan) {
    std::vector<std::pair<std::string, std::string>> sortie;
    for (const auto& ligne : plan.lignes)
        if (!ligne.retenu && std::find(ligne.choix.begin(), ligne.choix.end(), "garder_actuelle") !=
                                 ligne.choix.end())
            sortie.emplace_back(ligne.chemin, "garder_actuelle");
    return sortie;
}

// The files the undo confirmation names: first those it deletes (the job made them; they do
// not come back), then the others, at most `noms_confirmes_max`, and then how many are left.
std::vector<std::string> noms_a_confirmer(std::vector<const api::LigneVuePlan*> lignes) {
    std::stable_partition(lignes.begin(), lignes.end(),
                          [](const auto* l) { return l->cas == "R3"; });
    std::vector<std::string> noms;
    for (std::size_t i = 0; i < std::min(lignes.size(), noms_confirmes_max); ++i)
        noms.push_back(nom_court(lignes[i]->chemin));
    if (const auto reste = lignes.size() - noms.size(); reste > 0)
        noms.push_back(interne::francais()
                           ? fmt::format("et {} {}", reste, reste == 1 ? "autre" : "autres")
                           : fmt::format("and {} more", reste));
    return noms;
}

bool Panneau::defaire() {
    if (en_attente) return false;
    if (revue) {
        for (auto& e : revue->entrees) {
            if (e.carte.choix.size() < 2) continue;
            const auto& c = e.carte.choix;
            const auto it = std::find_if(
                c.begin(), c.end(), [](const auto& p) { return !revue::est_gardant(p.first); });
            if (it != c.end()) e.choisi = static_cast<std::uint64_t>(it - c.begin());
        }
        message.reset();
        const auto n = static_cast<std::uint64_t>(
            std::count_if(revue->entrees.begin(), revue->entrees.end(),
                          [](const auto& e) { return e.carte.choix.size() > 1; }));
        const auto dossier = dossier_de(revue->travail);
        std::string resultat;
        if (interne::francais())
            resultat =
                fmt::format("✓ Défait : {} {} jeté{}, vos fichiers de {} n'ont pas changé", n,
                            n < 2 ? "changement" : "changements", n < 2 ? "" : "s", dossier);
        else
            resultat = fmt::format("✓ Unwound: {} {} discarded, your files in {} are unchanged", n,
                                   n == 1 ? "change" : "changes", dossier);
        // Every card is discarded first, those the service did not list included, so that an
        // incomplete review or one with cards set aside closes as well.
        appliquer_revue(std::move(resultat), true, true, false);
        return true;
    }
    if (travail_suivi) {
        avis(std::string(
            t("L'assistant travaille encore sur la copie : vos fichiers n'ont pas changé",
              "The assistant is still working on the copy: your files are unchanged")));
        return false;
    }
    if (dernier_accepte) {
        retour_dernier();
        return true;
    }
    avis(std::string(t("Rien à défaire", "Nothing to unwind")));
    return false;
}

namespace {

// The "nothing to unwind" notice, with the plan's reason for its first two files.
std::string texte_rien_a_defaire(const api::VuePlan& plan) {
    std::string texte(t("Rien à défaire", "Nothing to unwind"));
    std::vector<std::string> morceaux;
    for (std::size_t i = 0; i < std::min<std::size_t>(plan.lignes.size(), 2); ++i)
        morceaux.push_back(nom_court(plan.lignes[i].chemin) + " : " +
                           assainir(plan.lignes[i].texte));
    if (!morceaux.empty()) texte += " · " + interne::joindre(morceaux, " · ");
    return texte;
}

// What the undo leaves as it is: each file's short name with the plan's reason, and its path.
struct Laisses {
    std::vector<std::string> noms;
    std::vector<std::string> chemins;
    // "left as it is: …", empty when the undo leaves nothing.
    std::string texte;
};

Laisses laisses_tels_quels(const api::VuePlan& plan) {
    Laisses laisses;
    for (const auto& l : plan.lignes)
        if (!l.change) {
            laisses.noms.push_back(fmt::format("{} ({})", nom_court(l.chemin), assainir(l.texte)));
            laisses.chemins.push_back(l.chemin);
        }
    if (!laisses.noms.empty())
        laisses.texte = fmt::format(fmt::runtime(t("laissé tel quel : {}", "left as it is: {}")),
                                    interne::joindre(laisses.noms, ", "));
    return laisses;
}

// Adds one group of files to a result: its first three names, then how many more.
void ajouter_groupe(std::string& resultat, const std::vector<std::string>& groupe,
                    std::string_view modele) {
    if (groupe.empty()) return;
    const std::vector<std::string> premiers(
        groupe.begin(), groupe.begin() + std::min<std::ptrdiff_t>(3, std::ssize(groupe)));
    resultat += fmt::format(fmt::runtime(modele), interne::joindre(premiers, ", "));
    const auto extra = groupe.size() - premiers.size();
    if (extra == 0) return;
    if (interne::francais())
        resultat += fmt::format(" (et {} {})", extra, extra < 2 ? "autre" : "autres");
    else
        resultat += fmt::format(" (and {} more)", extra);
}

// The result the bar shows once the undo is whole.
std::string resultat_retour(const std::string& assistant,
                            const std::vector<const api::LigneVuePlan*>& changent,
                            const Laisses& laisses) {
    // A file whose name is taken comes back beside it, under another name: it is not "back as
    // before".
    std::vector<std::string> comme_avant;
    std::vector<std::string> ailleurs;
    for (const auto* l : changent)
        (l->cas == "R5" && l->retenu == "remettre_sous" ? ailleurs : comme_avant)
            .push_back(nom_court(l->chemin));
    auto resultat =
        laisses.noms.empty()
            ? fmt::format(fmt::runtime(t("✓ Travail de {} défait", "✓ Unwound {}'s work")),
                          assistant)
            : fmt::format(fmt::runtime(
                              t("✓ Travail de {} défait en partie", "✓ Unwound {}'s work in part")),
                          assistant);
    // What stays comes first: the bar drops the last parts of a long result.
    if (!laisses.noms.empty()) resultat += " · " + laisses.texte;
    ajouter_groupe(resultat, comme_avant, t(" · {} comme avant", " · {} back as before"));
    ajouter_groupe(resultat, ailleurs,
                   t(" · {} remis sous un autre nom, à côté du fichier qui porte le sien",
                     " · {} put back under another name, beside the file that holds its own"));
    return resultat;
}

}  // namespace

std::optional<api::VuePlan> Panneau::plan_retour_choisi(const std::string& travail) {
    auto vp = appeler_pour<Reponse::PlanRetour>(
        Requete::RetourPlan{travail, std::nullopt},
        std::string(t("Ce moteur Gruvelin est trop ancien pour défaire.",
                      "This Gruvelin engine is too old to unwind.")));
    if (!vp) return std::nullopt;
    api::VuePlan plan = std::move(vp->vue);
    if (auto choix = choix_garder_actuelle(plan); !choix.empty()) {
        std::vector<api::PaireTextes> paires;
        paires.reserve(choix.size());
        for (auto& [chemin, c] : choix) paires.push_back({std::move(chemin), std::move(c)});
        auto c = appeler_ou_alerter(Requete::RetourChoisir{plan.plan, std::move(paires)});
        if (!c) return std::nullopt;
        if (auto* nouveau = std::get_if<Reponse::PlanRetour>(&*c)) plan = std::move(nouveau->vue);
    }
    return plan;
}

void Panneau::rien_a_defaire(const std::string& travail, const api::VuePlan& plan) {
    auto texte = texte_rien_a_defaire(plan);
    auto e = connexion.appeler(Requete::RetourEtat{travail});
    const auto* etat = e ? std::get_if<Reponse::EtatTravail>(&*e) : nullptr;
    const bool restaurable =
        etat && std::any_of(etat->vue.fichiers.begin(), etat->vue.fichiers.end(),
                            [](const auto& f) { return f.restaurable; });
    if (restaurable)
        texte +=
            t(" · ⌘J pour remettre la version acceptée", " · ⌘J to restore the accepted version");
    else if (dernier_accepte && dernier_accepte->travail == travail)
        dernier_accepte.reset();
    avis(texte);
}

void Panneau::retour_dernier() {
    const std::string travail = dernier_accepte->travail;
    message.reset();
    // The person may have changed files since the open panel read their state: what it shows
    // while the undo is confirmed is read again, as the plan below is.
    if (ecran_ouvert()) {
        charger_etat();
        listes.clear();
        recalculer_rangees();
    }
    auto plan = plan_retour_choisi(travail);
    if (!plan) return;
    std::vector<const api::LigneVuePlan*> changent;
    for (const auto& l : plan->lignes)
        if (l.change) changent.push_back(&l);
    if (changent.empty()) {
        rien_a_defaire(travail, *plan);
        return;
    }
    // What the undo leaves as it is, each with the plan's reason ("changed since: your current
    // version is kept"): named in the confirmation and in the result, never passed over.
    auto laisses = laisses_tels_quels(*plan);
    const auto assistant = assistant_de(travail);
    auto resultat = resultat_retour(assistant, changent, laisses);
    auto raison = fmt::format(fmt::runtime(t("défaire les modifications de {} dans « {} » : {}",
                                             "unwind {}'s changes in “{}”: {}")),
                              assistant, dossier_de(travail),
                              interne::joindre(noms_a_confirmer(changent), ", "));
    if (!laisses.noms.empty()) raison += "; " + laisses.texte;
    executer(
        Requete::RetourExecuter{plan->plan, std::nullopt},
        suites::Retour{travail, std::move(resultat), laisses.texte, std::move(laisses.chemins)},
        std::move(raison));
}

void Panneau::fin_retour(const suites::Retour& suite, const Reponse& reponse) {
    const auto* fait = std::get_if<Reponse::Fait>(&reponse);
    // The service answers "fait" also when the undo waits for the folder or when some files
    // could not go back: only a fresh plan with nothing left to change proves it whole.
    bool entier = false;
    if (fait) {
        auto r = connexion.appeler(Requete::RetourPlan{suite.travail, std::nullopt});
        const auto* plan = r ? std::get_if<Reponse::PlanRetour>(&*r) : nullptr;
        entier = plan && std::none_of(plan->vue.lignes.begin(), plan->vue.lignes.end(),
                                      [](const auto& l) { return l.change; });
    }
    mode = Ferme{};
    message.reset();
    // Whether the service's words name each file that the plan left as it is.
    const bool nommes =
        fait && !suite.chemins_laisses.empty() &&
        std::all_of(suite.chemins_laisses.begin(), suite.chemins_laisses.end(),
                    [&](const auto& c) { return fait->message.find(c) != std::string::npos; });
    if (entier) {
        if (dernier_accepte && dernier_accepte->travail == suite.travail) dernier_accepte.reset();
        // An undo that left files as they are is told in the service's words when they name
        // each of them; else in the panel's, from the plan.
        bandeau = Bandeau{nommes ? sans_commande(fait->message) : suite.resultat,
                          maintenant() + interne::duree_alerte, suite.travail};
        return;
    }
    // The service's own sentence says what happened; the work stays undoable. What the plan
    // left as it is is said as well, should the sentence not name it.
    auto texte = fait ? sans_commande(fait->message) : "⚠ " + interne::reponse_inattendue();
    if (fait && !nommes && !suite.laisses.empty()) texte += " · " + suite.laisses;
    bandeau = Bandeau{texte, maintenant() + interne::duree_alerte, suite.travail};
}

}  // namespace orvel_tesku::panneau
