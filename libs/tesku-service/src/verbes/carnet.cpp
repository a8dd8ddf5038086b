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
    if (!*verification)
        return api::Reponse::Integrite{
            true, std::string(langue::t("Le carnet est en bon état : chaque entrée est à sa place, "
                                        "enchaînée et signée.",
                                        "The logbook is in good order: every entry is in its "
                                        "place, linked and signed."))};
    const auto n = (*verification)->n;
    return api::Reponse::Integrite{
        false,
        choisir_langue(fmt::format("Le carnet est abîmé à partir de l'entrée {}. Les entrées "
                                   "précédentes restent sûres. Gardez une copie du dossier "
                                   "de données et signalez-le.",
                                   n),
                       fmt::format("The logbook is damaged from entry {} onward. The "
                                   "entries before it are still safe. Keep a copy of the "
                                   "data folder and report the problem.",
                                   n))};
}

}  // namespace tesku_service::service
