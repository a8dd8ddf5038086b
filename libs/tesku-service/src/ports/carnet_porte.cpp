/*
 * Turns each write coming from the porte (a held action, a decision on it, its loss, or a budget
 * signal) into an entry of the shared carnet. A Decision or Perte names its action only by id, so
 * ecrire keeps every Retenue in retenues_ and rebuilds the entry from it. The Retenue must
 * therefore pass through the same object first. Every accepted write ends in ecrire_entree, which
 * holds the carnet's lock while writing and sets dernier_ecrit_ only on success.
 */
#include "tesku_service/ports/carnet_porte.hpp"

#include "tesku_service/ports/texte_erreur.hpp"
#include "tesku_service/service/service.hpp"

namespace tesku_service::adaptateurs {

namespace resume = tesku_carnet::resume;
namespace ecriture = tesku_porte::carnet::ecriture;

namespace {

// Only the bytes A to Z change, whatever the locale, so the bytes of a UTF-8 name that is not
// ASCII pass through intact: "Exemple.COM" becomes "exemple.com".
std::string en_minuscules_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

resume::RetenueCarnet retenue_de(const ecriture::Retenue& r, resume::PhaseRetenue phase) {
    resume::RetenueCarnet e;
    e.action = r.id.texte();
    e.phase = phase;
    e.classe = r.classe;
    e.regle = identifiant_sur(r.regle);
    e.empreinte = r.empreinte;
    e.resume_hote.destinataire = r.destinataire;
    e.resume_hote.montant = r.montant;
    if (r.site) e.resume_hote.site = en_minuscules_ascii(*r.site);
    e.resume_hote.taille = r.taille;
    return e;
}

resume::DecisionAction decision_de(const tesku_porte::DecisionAction& d) {
    return std::visit(
        [](const auto& v) -> resume::DecisionAction {
            using V = std::decay_t<decltype(v)>;
            // Any alternative other than Envoyer and Connexion falls to NePasEnvoyer, so one added
            // later without its own branch is recorded as not sent.
            if constexpr (std::is_same_v<V, tesku_porte::decision::Envoyer>)
                return resume::Envoyer{v.duree};
            else if constexpr (std::is_same_v<V, tesku_porte::decision::Connexion>)
                return resume::Connexion{v.choix, v.duree};
            else
                return resume::NePasEnvoyer{};
        },
        static_cast<const tesku_porte::DecisionAction::variant&>(d));
}

}  // namespace

CarnetDePorte CarnetDePorte::nouveau(std::shared_ptr<service::CarnetPartage> carnet,
                                     std::string personne) {
    return CarnetDePorte(std::move(carnet), std::move(personne));
}

socle::Resultat<void, std::string> CarnetDePorte::ecrire(
    const tesku_objets::ids::IdTravail& travail, tesku_porte::carnet::EcriturePorte e) {
    // Cleared before anything can fail, so an early return never leaves the success of the
    // previous write showing.
    dernier_ecrit_ = false;
    auto stockee = [&](const tesku_objets::ids::IdActionRetenue& id) -> const ecriture::Retenue* {
        auto it = retenues_.find(id.texte());
        return it == retenues_.end() ? nullptr : &it->second;
    };
    if (auto* r = std::get_if<ecriture::Retenue>(&e)) {
        // Stored before the hook and the journal write: the action can be found by id from inside
        // avant_retenue_, and stays known even if the write fails. A second Retenue with the same
        // id replaces the first.
        retenues_.insert_or_assign(r->id.texte(), *r);
        if (avant_retenue_) avant_retenue_();
        return ecrire_entree(travail,
                             resume::Resume{retenue_de(*r, resume::PhaseRetenue::Decision)});
    }
    if (auto* d = std::get_if<ecriture::Decision>(&e)) {
        const auto* r = stockee(d->id);
        // Without the stored Retenue there is no class, rule or amount to record, so the call
        // fails and writes nothing.
        if (!r) return socle::echec(std::string("Action retenue inconnue du carnet"));
        auto entree = retenue_de(*r, resume::PhaseRetenue::Decision);
        entree.decision = decision_de(d->decision);
        entree.preuve_presence = d->preuve_presence;
        entree.decideur = d->decideur;
        return ecrire_entree(travail, resume::Resume{std::move(entree)});
    }
    if (auto* p = std::get_if<ecriture::Perte>(&e)) {
        const auto* r = stockee(p->id);
        if (!r) return socle::echec(std::string("Action retenue inconnue du carnet"));
        // A loss repeats the held action under the phase Resultat, with no decision filled in.
        return ecrire_entree(travail,
                             resume::Resume{retenue_de(*r, resume::PhaseRetenue::Resultat)});
    }
    // Budget is what remains after the three tests above; std::get throws std::bad_variant_access
    // if another alternative arrives here.
    const auto& b = std::get<ecriture::Budget>(e);
    return ecrire_entree(
        travail, resume::Resume{resume::SignalCarnet{"F04", identifiant_sur(b.raison), b.nombre}});
}

socle::Resultat<void, std::string> CarnetDePorte::ecrire_entree(
    const tesku_objets::ids::IdTravail& travail, resume::Resume r) {
    // A host the journal's check refuses (an IPv6 address, a name that is not ASCII) is
    // written as absent rather than losing the whole record.
    if (auto* h = std::get_if<resume::RetenueCarnet>(&r); h && !r.valider()) {
        // valider() judges the whole record, so a failure on any field clears both the site and
        // the destinataire; the amount and size stay.
        h->resume_hote.site.reset();
        h->resume_hote.destinataire.reset();
    }
    std::lock_guard garde(carnet_->verrou);
    (void)ESSAYER_AVEC(
        en_texte, carnet_->carnet.ecrire_entree(personne_, tesku_carnet::carnet::Composant::Porte,
                                                travail.texte(), tesku_objets::Auteur::Service, r));
    dernier_ecrit_ = true;
    return {};
}

}  // namespace tesku_service::adaptateurs
