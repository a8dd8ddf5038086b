// Reading and checking the person's journal: both show a private record, so both need the
// person's presence first.
#include "fmt/format.h"
#include "tesku_service/langue.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_service/textes.hpp"

namespace tesku_service::service {

using tesku_objets::VerbeDefi;

api::Reponse Service::carnet_lire(api::Requete::CarnetLire r) {
    const VerbeDefi verbe = r.travail ? VerbeDefi::CarnetAutre : VerbeDefi::CarnetLarge;
    const std::string valeur = r.travail ? "carnet.lire:" + *r.travail : "carnet.lire:tout";
    if (auto refus = exiger_presence(
            verbe, valeur, r.preuve,
            std::string(langue::t("Pour afficher votre carnet (ce que les assistants ont "
                                  "fait).",
                                  "To show your logbook (what the assistants did).")))) {
        return std::move(*refus);
    }
    tesku_carnet::carnet::FiltreLecture filtre;
    filtre.travail = r.travail;
    auto entrees = [&] {
        std::lock_guard garde(carnet_->verrou);
        return carnet_->carnet.lire(personne_, filtre);
    }();
    if (!entrees) {
        const std::string e = entrees.error().texte();
        return api::Reponse::erreur(
            "QZ-C01",
            choisir_langue(
                fmt::format("Le carnet n'a pas pu être lu ({}). Rien n'est perdu. Réessayez.", e),
                fmt::format("The logbook could not be read ({}). Nothing is lost. Try again.", e)));
    }
    std::vector<api::VueEntree> lignes;
    lignes.reserve(entrees->size());
    for (const auto& e : *entrees) {
        lignes.push_back(api::VueEntree{
            e.n, std::string(textes::genre(e.genre)), e.travail, e.instant,
            e.corps ? textes::resume(e.corps->resume)
                    : std::string(langue::t("entrée illisible (travail oublié ou clé effacée)",
                                            "unreadable entry (task forgotten or key erased)"))});
    }
    return api::Reponse::Carnet{std::move(lignes)};
}

api::Reponse Service::carnet_verifier(const api::Requete::CarnetVerifier& r) {
    if (auto refus = exiger_presence(
            VerbeDefi::CarnetAutre, "carnet.verifier", r.preuve,
            std::string(langue::t("Pour vérifier votre carnet.", "To check your logbook.")))) {
        return std::move(*refus);
    }
    auto verification = [&] {
        std::lock_guard garde(carnet_->verrou);
        return carnet_->carnet.verifier(personne_);
    }();
    if (!verification) {
        const std::string e = verification.error().texte();
        return api::Reponse::erreur(
            "QZ-C01",
            choisir_langue(
                fmt::format("Le carnet n'a pas pu être vérifié ({}). Rien n'est perdu.", e),
                fmt::format("The logbook could not be checked ({}). Nothing is lost.", e)));
    }
    std::string texte;
    if (const auto& echec = verification->echec) {
        texte = choisir_langue(fmt::format("Le carnet est abîmé à partir de l'entrée {}. Les "
                                           "entrées précédentes restent sûres. Gardez une copie "
                                           "du dossier de données et signalez-le.",
                                           echec->n),
                               fmt::format("The logbook is damaged from entry {} onward. The "
                                           "entries before it are still safe. Keep a copy of the "
                                           "data folder and report the problem.",
                                           echec->n));
    } else if (verification->reparations.empty()) {
        return api::Reponse::Integrite{
            true, std::string(langue::t("Le carnet est en bon état : chaque entrée est à sa place, "
                                        "enchaînée et signée.",
                                        "The logbook is in good order: every entry is in its "
                                        "place, linked and signed."))};
    }
    // Entries cut out by a repair are no longer in the chain, however sound the rest is.
    for (const auto& reparation : verification->reparations) {
        if (!texte.empty()) texte += ' ';
        texte += choisir_langue(
            fmt::format("Le carnet a été réparé au démarrage (entrée {}) : des entrées abîmées en "
                        "ont été retirées et gardées à côté de lui, dans le dossier de données. "
                        "Gardez une copie de ce dossier et signalez-le.",
                        reparation.n),
            fmt::format("The logbook was repaired at start-up (entry {}): damaged entries were "
                        "taken out of it and kept beside it, in the data folder. Keep a copy of "
                        "that folder and report the problem.",
                        reparation.n));
    }
    return api::Reponse::Integrite{false, std::move(texte)};
}

std::vector<std::string> Service::avis_demarrage() const {
    std::vector<std::string> avis;
    if (reparations_carnet_ > 0)
        avis.emplace_back(langue::t(
            "Le carnet a été réparé au démarrage : des entrées abîmées en ont été retirées et "
            "gardées à côté de lui, dans le dossier de données. Gardez une copie de ce dossier et "
            "signalez-le.",
            "The logbook was repaired at start-up: damaged entries were taken out of it and kept "
            "beside it, in the data folder. Keep a copy of that folder and report the problem."));
    for (const auto& a : abandons_)
        avis.push_back(choisir_langue(
            fmt::format("{} du travail {} dans « {} » est abandonné{} : ce dossier a été déplacé "
                        "ou supprimé avant le redémarrage. Ce qui y était déjà fait est écrit au "
                        "carnet ; rien d'autre ne sera écrit sous ce nom.",
                        a.retour ? "Le retour" : "L'application", a.travail, a.racine,
                        a.retour ? "" : "e"),
            fmt::format("The {} of task {} in “{}” is abandoned: that folder was moved or deleted "
                        "before the restart. What was already done there is written in the "
                        "logbook; nothing more will be written under that name.",
                        a.retour ? "undo" : "merge", a.travail, a.racine)));
    return avis;
}

}  // namespace tesku_service::service
