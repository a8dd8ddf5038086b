// The person's verbs over the outbound gate: the held sends, refusing one, and a trial send
// that the gate judges (nothing is ever sent from here).
#include <algorithm>

#include "tesku_porte/interface.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_service/textes.hpp"

namespace tesku_service::service {

namespace interface = tesku_porte::interface;

// Turns three requests about the gate into calls on it and maps what comes back to an
// api::Reponse. Listing and refusing go through an InterfacePorte built for personne_ on each
// call, while a trial goes straight to porte_->examiner(); all three hand over the shared
// carnet_porte_. A refusal that succeeds also updates the open reviews in revues_ and the matching
// entries in travaux_, so that they agree with the gate.
api::Reponse Service::repondre(api::Requete::PorteRetenues r) {
    interface::InterfacePorte gate(personne_, *porte_);
    std::optional<tesku_objets::ids::IdTravail> travail;
    if (r.travail) travail.emplace(*r.travail);
    auto rep = gate.servir(interface::CommandePorte{interface::commande::Retenues{travail}},
                           *carnet_porte_, verificateur_verbe_);
    std::vector<api::VueAction> vues;
    if (auto* liste = std::get_if<interface::reponse::Retenues>(&rep)) {
        // A held send without a site shows its detail in that place instead.
        for (const auto& v : liste->vues)
            vues.push_back(api::VueAction{v.id.texte(), v.travail.texte(), v.classe, v.etat,
                                          v.site ? v.site : v.detail, v.destinataire, v.taille,
                                          v.autres_sites});
    }
    return api::Reponse::Retenues{std::move(vues)};
}

api::Reponse Service::repondre(const api::Requete::PorteRefuser& r) {
    interface::InterfacePorte gate(personne_, *porte_);
    // Must come before servir(): dernier_ecrit() is read at the end to choose the reply, and
    // should not speak of an earlier command.
    carnet_porte_->oublier_dernier();
    auto rep = gate.servir(interface::CommandePorte{interface::commande::Refuser{
                               tesku_objets::ids::IdActionRetenue(r.action)}},
                           *carnet_porte_, verificateur_verbe_);
    // Leaves before any review is touched, so the cards stay as they were when the gate did not
    // refuse the send.
    if (auto* e = std::get_if<interface::reponse::Erreur>(&rep)) {
        const std::string t = interface::texte(e->erreur);
        return api::Reponse::erreur("porte",
                                    textes::porte(textes::TextePorte::RefusImpossible, {t}));
    }
    // The cards of the refused send are settled: they no longer wait for an answer.
    for (auto& [travail, revue] : revues_) {
        // Set when at least one card of this review lists the action. The search does not stop at
        // the first match, as several cards may share it.
        bool fermee = false;
        for (auto& c : revue.first.cartes)
            if (std::find(c.actions.begin(), c.actions.end(), r.action) != c.actions.end()) {
                c.fermee = true;
                fermee = true;
            }
        if (fermee) revue.first.demasquer();
        // A settled send may be what kept the review from being all green.
        if (auto f = travaux_.find(travail); f != travaux_.end())
            f->second.tout_vert = revue.first.tout_vert();
    }
    if (carnet_porte_->dernier_ecrit())
        return api::Reponse::Fait{textes::porte(textes::TextePorte::RefuseEcrit)};
    return api::Reponse::Fait{textes::porte(textes::TextePorte::Refuse)};
}

api::Reponse Service::repondre(api::Requete::PorteEnvoiEssai r) {
    auto requete = tesku_porte::requete::Requete::http(r.methode, r.hote, 443, r.chemin);
    // Copies at most 64 headers, in order: of 70 given, the first 64 go into the examined request.
    for (std::size_t i = 0; i < r.en_tetes.size() && i < 64; ++i)
        requete.en_tetes.push_back({r.en_tetes[i].first, r.en_tetes[i].second});
    requete.corps.assign(r.corps.begin(), r.corps.end());
    // The size is a field of its own and must be set along with the bytes.
    requete.taille_corps = r.corps.size();
    const auto verdict =
        porte_->examiner(tesku_objets::ids::IdTravail(r.travail), requete, *carnet_porte_);
    // Only a held send sets the flag and carries an id; a pass and an outright refusal differ by
    // their text alone. The last branch takes every other alternative and needs it to have a
    // motif.
    return std::visit(
        [](const auto& v) -> api::Reponse {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, tesku_porte::verdict::Passe>) {
                return api::Reponse::Verdict{false, std::nullopt,
                                             textes::porte(textes::TextePorte::PourraitPartir)};
            } else if constexpr (std::is_same_v<V, tesku_porte::verdict::Retenue>) {
                const auto c = textes::classe(v.classe);
                return api::Reponse::Verdict{true, v.id.texte(),
                                             textes::porte(textes::TextePorte::Retenu, {c})};
            } else {
                const std::string raison = tesku_porte::texte(v.motif);
                return api::Reponse::Verdict{
                    false, std::nullopt,
                    textes::porte(textes::TextePorte::RefuseDOffice, {raison})};
            }
        },
        static_cast<const tesku_porte::Verdict::variant&>(verdict));
}

}  // namespace tesku_service::service
