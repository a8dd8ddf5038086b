// The panel's actions that change real files or the protection: one executor sends each
// request, keeps it aside when the service asks for presence, and ends it by where it came
// from. ⌘A, the restoring of one accepted file, and the application of a review.
#include <fmt/format.h>

#include <algorithm>

#include "interne.hpp"
#include "orvel_tesku/assainir.hpp"
#include "orvel_tesku/panneau/mots.hpp"
#include "orvel_tesku/panneau/panneau.hpp"
#include "socle/surcharge.hpp"

namespace orvel_tesku::panneau {

namespace api = tesku_service::api;
using api::Reponse;
using api::Requete;
using interne::t;
using socle::Surcharge;

namespace {

// The index is checked first: a card whose choisi points past its choices counts as not kept.
bool choix_gardant(const revue::EntreeRevue& e) {
    return e.choisi < e.carte.choix.size() && revue::est_gardant(e.carte.choix[e.choisi].first);
}

}  // namespace

// The bridge's text has no capital and no full stop because the launcher sets it inside its own
// sentence, and pas_lance recognises it by exact comparison. The visitor has no catch-all, so a
// new kind of Suite does not compile until it gets a text here.
std::string message_annulation(const Suite& suite) {
    return std::visit(
        Surcharge{[](const suites::Pont&) {
                      return std::string(
                          t("vous n'avez pas confirmé dans la fenêtre de confirmation",
                            "you did not confirm in the confirmation dialog"));
                  },
                  [](const suites::Application&) {
                      return std::string(
                          t("Confirmation annulée : rien n'a été appliqué. Les modifications "
                            "attendent toujours.",
                            "Confirmation cancelled: nothing was applied. The changes are still "
                            "waiting."));
                  },
                  [](const suites::Retour&) {
                      return std::string(t("Confirmation annulée : rien n'a été défait.",
                                           "Confirmation cancelled: nothing was unwound."));
                  },
                  [](const suites::Restauration&) {
                      return std::string(t("Confirmation annulée : rien n'a été remis.",
                                           "Confirmation cancelled: nothing was restored."));
                  }},
        suite);
}

namespace {

// What ⌘A does to one card's files, by what the card changes and whether it is kept. A
// deletion that is not carried keeps the person's file, which is not the same "kept" as a
// change accepted; a card whose kind is unknown (folders) is only applied or not.
struct MotsIssue {
    revue::Nature nature;
    std::string_view garde_fr, garde_en, non_garde_fr, non_garde_en;
};
// Inconnue must stay last: mots_issue falls back on the last row when no nature matches.
constexpr MotsIssue mots_issues[] = {
    {revue::Nature::Cree, "ajouté", "added", "pas ajouté", "not added"},
    {revue::Nature::Modifie, "mis à jour", "updated", "comme avant", "unchanged"},
    {revue::Nature::Supprime, "supprimé", "deleted", "pas supprimé", "not deleted"},
    {revue::Nature::Inconnue, "appliqué", "applied", "pas appliqué", "not applied"},
};
// The nature given here is not consulted, since mots_issue returns this entry before it compares
// natures.
constexpr MotsIssue mots_renommage{revue::Nature::Inconnue, "renommé", "renamed", "pas renommé",
                                   "not renamed"};

// A rename wins over the card's nature, so a renamed file that was also modified reads "renamed"
// and not "updated".
const MotsIssue& mots_issue(const revue::EntreeRevue& e) {
    if (!e.carte.renommages.empty()) return mots_renommage;
    const auto nature = static_cast<revue::Nature>(e.nature);
    for (const auto& m : mots_issues)
        if (m.nature == nature) return m;
    return mots_issues[std::size(mots_issues) - 1];
}

// French participles agree with a name that stands for several files ("et 2 autres").
std::string participe(std::string_view mot, bool pluriel) {
    std::string sortie(mot);
    if (!pluriel || !interne::francais()) return sortie;
    // After each insertion the search resumes past the added "s". "pas ajouté" becomes "pas
    // ajoutés"; "mis à jour" holds none of these words and stays as it is.
    for (const std::string_view p : {"ajouté", "supprimé", "appliqué", "renommé", "gardé"})
        for (auto i = sortie.find(p); i != std::string::npos; i = sortie.find(p, i + p.size() + 1))
            sortie.insert(i + p.size(), "s");
    return sortie;
}

}  // namespace

std::vector<std::string> issues_acceptation(const std::vector<revue::EntreeRevue>& entrees) {
    std::vector<std::string> sortie;
    for (const auto& e : entrees) {
        // A card with a single choice left the person nothing to decide and is not listed. The
        // result can thus be empty although the review has cards, and choix_acceptation then uses
        // another sentence.
        if (e.carte.choix.size() <= 1) continue;
        const bool plusieurs = e.carte.chemins.size() > 1;
        std::string_view mot;
        // Keeping both versions has its own words, so it is tested before the kept or not kept
        // pair of the table.
        if (e.choisi < e.carte.choix.size() &&
            e.carte.choix[e.choisi].first == revue::Choix::GarderLesDeux) {
            mot = t("gardé en deux versions", "kept as two versions");
        } else {
            const auto& m = mots_issue(e);
            mot = choix_gardant(e) ? t(m.garde_fr, m.garde_en) : t(m.non_garde_fr, m.non_garde_en);
        }
        sortie.push_back(nom_entree(e) + " " + participe(mot, plusieurs));
    }
    return sortie;
}

// Shows the alert itself, both when the call fails and when the service answers with an error. On
// an empty result a caller only has to stop.
std::optional<Reponse> Panneau::appeler_ou_alerter(const Requete& requete) {
    auto r = connexion.appeler(requete);
    if (!r) {
        alerte(r.error());
        return std::nullopt;
    }
    if (const auto* e = std::get_if<Reponse::Erreur>(&*r)) {
        alerte(e->message);
        return std::nullopt;
    }
    return std::move(*r);
}

// The suite is used up once: answered with an error, parked in en_attente, or finished by its
// kind. The request is moved away only when it is parked, because poursuivre sends the same one
// again with the proof added.
void Panneau::executer(Requete requete, Suite suite, std::string raison) {
    auto reponse = connexion.appeler(requete);
    if (!reponse) {
        repondre_pont(std::move(suite), reponse.error());
        return;
    }
    if (auto* p = std::get_if<Reponse::PresenceRequise>(&*reponse)) {
        // A new challenge replaces a pending action without answering it: a dropped bridge
        // sender tells the launcher that nothing was decided.
        en_attente.reset();
        en_attente.emplace(ActionEnAttente{std::move(raison), std::move(suite), std::move(requete),
                                           std::move(p->defi)});
        return;
    }
    if (auto* e = std::get_if<Reponse::Erreur>(&*reponse)) {
        repondre_pont(std::move(suite), e->message);
        return;
    }
    // Reached by any reply that is neither a challenge nor an error. The bridge takes that as
    // consent; the other kinds look at the reply themselves.
    std::visit(Surcharge{[](suites::Pont& p) { (void)p.reponse.envoyer(pont::Accord{}); },
                         [&](suites::Application& a) { fin_application(a, *reponse); },
                         [&](suites::Retour& r) { fin_retour(r, *reponse); },
                         [&](suites::Restauration&) { fin_restauration(*reponse); }},
               suite);
}

void Panneau::fin_application(const suites::Application& suite, const Reponse& reponse) {
    const auto* a = std::get_if<Reponse::Applique>(&reponse);
    if (!a) {
        alerte(interne::reponse_inattendue());
        return;
    }
    // The job is still open on the service's side: the review is loaded again and the service's
    // message shown, with neither a success banner nor an offer to undo.
    if (!a->clos) {
        charger_revue(suite.travail);
        alerte(a->message);
        return;
    }
    // A copy, since the suite is const and incidents may lengthen the text.
    auto resultat = suite.resultat;
    if (!a->incidents.empty())
        resultat +=
            " · ⚠ " + accord(a->incidents.size(),
                             t("fichier n'a pas pu changer", "file could not be changed"),
                             t("fichiers n'ont pas pu changer", "files could not be changed"));
    revue.reset();
    mode = Ferme{};
    message.reset();
    // deja_applique calls the service, and the && makes sure that happens only when nothing was
    // kept this time.
    if (suite.rien_garde && deja_applique(suite.travail)) {
        // An earlier application had already carried part of the job: the fixed "unwound,
        // your files are unchanged" would be false. The service's words say what stays, and
        // ⌘Z reaches the undo of it.
        const auto texte = sans_commande(a->message);
        bandeau = Bandeau{texte, maintenant() + interne::duree_alerte, suite.travail};
        dernier_accepte =
            DernierAccepte{texte, maintenant() + interne::fenetre_retour, suite.travail};
    } else if (suite.rien_garde) {
        // Nothing of this job reached the files, so only a banner appears and dernier_accepte is
        // left alone.
        bandeau = Bandeau{resultat, maintenant() + interne::duree_alerte, suite.travail};
    } else {
        bandeau.reset();
        // Something was kept: the text goes with the undo offer, which lasts fenetre_retour, and
        // takes the place of any banner.
        dernier_accepte =
            DernierAccepte{resultat, maintenant() + interne::fenetre_retour, suite.travail};
    }
    revue_suivante();
}

// True when the service lists at least one file for the job. A failed call or another kind of
// reply counts as false, and fin_application then shows its prepared sentence.
bool Panneau::deja_applique(const std::string& travail) {
    auto r = connexion.appeler(Requete::RetourEtat{travail});
    const auto* e = r ? std::get_if<Reponse::EtatTravail>(&*r) : nullptr;
    return e && !e->vue.fichiers.empty();
}

void Panneau::fin_restauration(const Reponse& reponse) {
    std::string texte;
    if (const auto* f = std::get_if<Reponse::Fait>(&reponse))
        texte = "✓ " + sans_commande(f->message);
    else
        texte = t("✓ Version acceptée remise", "✓ Accepted version restored");
    message.reset();
    bandeau = Bandeau{texte, maintenant() + interne::duree_alerte};
    // The lists may predate the restoration. They are emptied and loaded again before the rows are
    // computed, and only while the screen is open.
    if (ecran_ouvert()) {
        listes.clear();
        charger_etat();
        recalculer_rangees();
    }
}

// A bridge suite has a launcher waiting, so the text goes back to it as a refusal; for the others
// it becomes an alert in the panel.
void Panneau::repondre_pont(Suite suite, const std::string& texte) {
    auto u = sans_commande(texte);
    if (auto* p = std::get_if<suites::Pont>(&suite)) {
        (void)p->reponse.envoyer(pont::Refus{std::move(u)});
        return;
    }
    alerte(u);
}

void Panneau::poursuivre() {
    if (!en_attente) return;
    ActionEnAttente action = std::move(*en_attente);
    // Cleared before going on, because executer may park a new action if the service asks for
    // presence again. Clearing afterwards would erase that one.
    en_attente.reset();
    if (action.defi) {
        // Two levels of result: an error means the challenge could not be answered, an empty value
        // means the person cancelled, and otherwise the proof goes with the request through
        // executer.
        auto preuve = connexion.repondre_defi(*action.defi, action.raison);
        if (!preuve) {
            repondre_pont(std::move(action.suite), preuve.error());
        } else if (!*preuve) {
            // Built before the call: as an argument beside std::move(action.suite), it could be
            // evaluated after the move and read an emptied suite.
            auto texte = message_annulation(action.suite);
            repondre_pont(std::move(action.suite), texte);
        } else {
            executer(action.requete.avec_preuve(std::move(**preuve)), std::move(action.suite),
                     std::move(action.raison));
        }
        return;
    }
    // No challenge came from the service: the panel itself asks for the confirmation, then sends
    // the request unchanged. The service can still answer with a challenge, which brings the
    // action back here with defi set.
    auto confirme = connexion.confirmer(action.raison);
    if (!confirme) {
        repondre_pont(std::move(action.suite), confirme.error());
    } else if (!*confirme) {
        auto texte = message_annulation(action.suite);
        repondre_pont(std::move(action.suite), texte);
    } else {
        executer(std::move(action.requete), std::move(action.suite), std::move(action.raison));
    }
}

bool Panneau::accepter() {
    // While an action awaits confirmation, a second ⌘A does nothing. True means that the
    // application was attempted, not that it succeeded.
    if (en_attente) return false;
    if (revue) {
        message.reset();
        appliquer(choix_acceptation(), false);
        return true;
    }
    if (travail_suivi) {
        avis(fmt::format(fmt::runtime(t("{} travaille encore : ⌘A sera possible quand il aura fini",
                                        "{} is still working: ⌘A will be available when it "
                                        "finishes")),
                         assistant_de(*travail_suivi)));
        return false;
    }
    avis(std::string(t("Rien à accepter", "Nothing to accept")));
    return false;
}

// Worded before anything is sent, while the review still exists; fin_application shows it later,
// once the review has been cleared. The order matters: decided cards first, then a program that
// never started, then one that changed nothing.
std::string Panneau::choix_acceptation() const {
    if (!revue) return {};
    const auto issues = issues_acceptation(revue->entrees);
    if (!issues.empty()) return "✓ " + interne::joindre(issues, " · ");
    // A program that never ran changed nothing for that reason alone.
    if (const auto it = travaux.find(revue->travail); it != travaux.end() && it->second.non_lance)
        return fmt::format(fmt::runtime(t("{} n'a pas pu être lancé ({}) ; rien n'a changé",
                                          "{} could not be started ({}); nothing changed")),
                           assistant_de(revue->travail), *it->second.non_lance);
    // No tick: nothing was accepted, and the program may well have failed (one that could
    // not even start changes nothing either).
    return fmt::format(fmt::runtime(t("{} n'a rien changé dans vos fichiers",
                                      "{} didn't change any of your files")),
                       assistant_de(revue->travail));
}

void Panneau::appliquer(std::string resultat, bool rien_garde) {
    if (!revue) return;
    appliquer_revue(std::move(resultat), rien_garde, revue->depassement, true);
}

// Decisions go to the service first and the application last. Any call that fails on the way has
// already shown its alert and ends the method, so RevueAppliquer is never sent after a decision
// that failed. With garder_permis false, keeping choices are not sent and no card can call for the
// confirmation below.
void Panneau::appliquer_revue(std::string resultat, bool rien_garde, bool tout_jeter_avant,
                              bool garder_permis) {
    if (!revue) return;
    const std::string travail = revue->travail;
    // Cards the service did not list (set aside when too many were red), and those of an
    // incomplete review that take no listed decision, are discarded first: nothing is kept
    // that the person did not see. The listed decisions then override it card by card.
    if (tout_jeter_avant && !appeler_ou_alerter(Requete::RevueToutJeter{travail})) return;
    for (const auto& [carte, choix] : revue->decisions()) {
        // Unwinding everything sends no keeping choice, not even a card's only one.
        if (!garder_permis && revue::est_gardant(choix)) continue;
        if (!appeler_ou_alerter(Requete::RevueDecider{travail, carte, choix})) return;
    }
    std::vector<const revue::EntreeRevue*> rouges;
    bool regle_service = false;
    // Collects the red cards being kept. One of them is enough to name the assistant and the cards
    // in the reason; without any, the reason speaks only of applying the choices.
    for (const auto& e : revue->entrees) {
        if (!garder_permis || e.carte.couleur != tesku_service::api::Couleur::Rouge ||
            !choix_gardant(e))
            continue;
        rouges.push_back(&e);
        // A single kept card under one of these rules sends the whole request straight to the
        // service, without the panel's own confirmation. If the service then asks for presence,
        // executer parks the action with its challenge.
        if (e.carte.regle &&
            (*e.carte.regle == "C-01" || *e.carte.regle == "C-02" || *e.carte.regle == "C-21"))
            regle_service = true;
    }
    const auto dossier = dossier_de(travail);
    std::string raison;
    if (!rouges.empty()) {
        raison = fmt::format(fmt::runtime(t("accepter les modifications de {} dans « {} » : {}",
                                            "accept {}'s changes in “{}”: {}")),
                             assistant_de(travail), dossier,
                             interne::joindre(rouges_gardees(revue->entrees), ", "));
    } else {
        raison = fmt::format(
            fmt::runtime(t("appliquer vos choix dans « {} »", "apply your choices in “{}”")),
            dossier);
    }
    // A caller's true is taken as it is; false is worked out again from the cards. Single-choice
    // cards do not count: with one of those and one refused card, nothing was kept.
    // fin_application picks between banner and undo offer by this value.
    if (!rien_garde)
        rien_garde = std::none_of(revue->entrees.begin(), revue->entrees.end(), [](const auto& e) {
            return e.carte.choix.size() > 1 && choix_gardant(e);
        });
    Requete requete = Requete::RevueAppliquer{travail, std::nullopt};
    Suite suite = suites::Application{travail, std::move(resultat), rien_garde};
    if (rouges.empty() || regle_service) {
        executer(std::move(requete), std::move(suite), std::move(raison));
        return;
    }
    en_attente.reset();
    // Parked with no challenge, which makes poursuivre ask for the confirmation itself. Nothing is
    // applied until then, though the decisions have already been sent.
    en_attente.emplace(
        ActionEnAttente{std::move(raison), std::move(suite), std::move(requete), std::nullopt});
}

// False when no row is selected or the file cannot be restored. True only says that the request
// was handed to executer, which shows a failure or waits for presence by itself.
bool Panneau::restaurer_rangee() {
    if (!etat_travail || rangee_etat >= etat_travail->fichiers.size()) return false;
    const auto& fichier = etat_travail->fichiers[rangee_etat];
    if (!fichier.restaurable) return false;
    const auto nom = nom_court(fichier.chemin);
    const auto dossier = dossier_de(etat_travail->travail);
    std::string raison;
    // The accepted version will come back under another name, so the reason shown to the person
    // gives both names.
    if (fichier.restaurer_sous) {
        raison =
            fmt::format(fmt::runtime(t("remettre la version acceptée de {} sous « {} » dans « {} »",
                                       "restore the accepted version of {} as “{}” in “{}”")),
                        nom, nom_court(*fichier.restaurer_sous), dossier);
    } else {
        raison = fmt::format(fmt::runtime(t("remettre la version acceptée de {} dans « {} »",
                                            "restore the accepted version of {} in “{}”")),
                             nom, dossier);
    }
    message.reset();
    // The request names this one file, so the job's other files are not part of it. The suite
    // carries no data because fin_restauration works from the reply alone.
    executer(Requete::RetourRestaurer{etat_travail->travail, {fichier.chemin}, std::nullopt},
             suites::Restauration{}, std::move(raison));
    return true;
}

}  // namespace orvel_tesku::panneau
