// Reading and checking the person's journal: both show a private record, so both need the
// person's presence first.
#include <iterator>
#include <map>

#include "tesku_service/api/lecture.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_service/textes.hpp"

namespace tesku_service::service {

using tesku_objets::VerbeDefi;

namespace {

std::size_t taille_reponse(std::vector<api::VueEntree> lignes) {
    const auto octets = api::encoder_reponse(api::Reponse::Carnet{std::move(lignes)});
    return octets ? octets->size() : tesku_objets::cbor::plafond + 1;
}

// The line that stands for the older entries left out of a reply, in their place: it carries
// the number and the time of the newest of them.
api::VueEntree ligne_des_omises(std::uint64_t omises, const std::optional<std::string>& travail,
                                const api::VueEntree& derniere) {
    return api::VueEntree{
        derniere.n, textes::carnet(textes::TexteCarnet::Avis), travail, derniere.instant_ms,
        textes::carnet(textes::TexteCarnet::Omises,
                       {std::to_string(omises),
                        textes::nombre_en(omises, "older entry is", "older entries are")})};
}

// A reply is one frame: when the lines do not all fit, the newest that fit are kept, in
// journal order, after a first line that says how many older ones are left out.
std::vector<api::VueEntree> tenir_dans_une_trame(std::vector<api::VueEntree> lignes,
                                                 const std::optional<std::string>& travail) {
    const std::size_t vide = taille_reponse({});
    // A line's bytes are what it adds to an empty reply (both array heads take one byte); a
    // longer list's head takes at most 8 bytes more, and the notice is measured at its largest.
    const auto taille = [&](const api::VueEntree& l) { return taille_reponse({l}) - vide; };
    std::size_t total =
        vide + 8 +
        taille(ligne_des_omises(lignes.size(), travail, {UINT64_MAX, {}, {}, UINT64_MAX, {}}));
    std::size_t garder = 0;
    for (auto it = lignes.rbegin(); it != lignes.rend(); ++it) {
        total += taille(*it);
        if (total > tesku_objets::cbor::plafond) break;
        ++garder;
    }
    if (garder == lignes.size()) return lignes;
    const std::size_t omises = lignes.size() - garder;
    std::vector<api::VueEntree> sortie;
    sortie.reserve(garder + 1);
    sortie.push_back(ligne_des_omises(omises, travail, lignes[omises - 1]));
    std::move(lignes.begin() + static_cast<std::ptrdiff_t>(omises), lignes.end(),
              std::back_inserter(sortie));
    return sortie;
}

}  // namespace

api::Reponse Service::repondre(api::Requete::CarnetLire r) {
    const VerbeDefi verbe = r.travail ? VerbeDefi::CarnetAutre : VerbeDefi::CarnetLarge;
    const std::string valeur = r.travail ? "carnet.lire:" + *r.travail : "carnet.lire:tout";
    if (auto refus = exiger_presence(verbe, valeur, r.preuve,
                                     textes::carnet(textes::TexteCarnet::PourAfficher))) {
        return std::move(*refus);
    }
    tesku_carnet::carnet::FiltreLecture filtre;
    filtre.travail = r.travail;
    auto entrees = [&] {
        std::lock_guard garde(carnet_->verrou);
        return carnet_->carnet.lire(personne_, filtre);
    }();
    if (!entrees) {
        const std::string_view e = textes::raison_carnet(entrees.error());
        return api::Reponse::erreur("QZ-C01", textes::carnet(textes::TexteCarnet::NonLu, {e}));
    }
    std::vector<api::VueEntree> lignes;
    lignes.reserve(entrees->size());
    // Per job, what its merges carried so far: a last merge that keeps nothing more (the rest
    // discarded after a partial one) does not say that nothing was kept.
    std::map<std::string, std::uint64_t, std::less<>> appliques;
    for (const auto& e : *entrees) {
        std::string resume = e.corps ? textes::resume(e.corps->resume)
                                     : textes::carnet(textes::TexteCarnet::EntreeIllisible);
        const auto* f =
            e.corps ? std::get_if<tesku_carnet::resume::FusionCarnet>(&e.corps->resume) : nullptr;
        if (f && e.travail && !f->restauration) {
            std::uint64_t& n = appliques[*e.travail];
            if (f->fichiers.empty() && n > 0)
                resume = textes::carnet(textes::TexteCarnet::RienDePlusGarde,
                                        {std::to_string(n), textes::nombre_en(n, "item", "items")});
            n += f->fichiers.size();
        }
        lignes.push_back(api::VueEntree{e.n, std::string(textes::genre(e.genre)), e.travail,
                                        e.instant, std::move(resume)});
    }
    return api::Reponse::Carnet{tenir_dans_une_trame(std::move(lignes), r.travail)};
}

api::Reponse Service::repondre(const api::Requete::CarnetVerifier& r) {
    if (auto refus = exiger_presence(VerbeDefi::CarnetAutre, "carnet.verifier", r.preuve,
                                     textes::carnet(textes::TexteCarnet::PourVerifier))) {
        return std::move(*refus);
    }
    auto verification = [&] {
        std::lock_guard garde(carnet_->verrou);
        return carnet_->carnet.verifier(personne_);
    }();
    if (!verification) {
        const std::string_view e = textes::raison_carnet(verification.error());
        return api::Reponse::erreur("QZ-C01", textes::carnet(textes::TexteCarnet::NonVerifie, {e}));
    }
    std::string texte;
    if (const auto& echec = verification->echec) {
        texte = textes::carnet(textes::TexteCarnet::Abime, {std::to_string(echec->n)});
    } else if (verification->reparations.empty()) {
        return api::Reponse::Integrite{true, textes::carnet(textes::TexteCarnet::EnBonEtat)};
    }
    // Entries cut out by a repair are no longer in the chain, however sound the rest is.
    for (const auto& reparation : verification->reparations) {
        if (!texte.empty()) texte += ' ';
        texte += textes::carnet(textes::TexteCarnet::RepareA, {std::to_string(reparation.n)});
    }
    return api::Reponse::Integrite{false, std::move(texte)};
}

std::vector<std::string> Service::avis_demarrage() const {
    std::vector<std::string> avis;
    if (reparations_carnet_ > 0) avis.emplace_back(textes::carnet(textes::TexteCarnet::Repare));
    for (const auto& a : abandons_)
        avis.push_back(textes::carnet(
            a.retour ? textes::TexteCarnet::RetourAbandonne : textes::TexteCarnet::FusionAbandonnee,
            {a.travail, a.racine}));
    return avis;
}

}  // namespace tesku_service::service
