// Reading from the service without changing anything: a finished job's review with each
// card's detail, the detail view of the current card, and the per-file state of the last
// accepted work.
#include "interne.hpp"
#include "orvel_tesku/assainir.hpp"
#include "orvel_tesku/difference.hpp"
#include "orvel_tesku/panneau/detail.hpp"
#include "orvel_tesku/panneau/mots.hpp"
#include "orvel_tesku/panneau/panneau.hpp"

namespace orvel_tesku::panneau {

namespace api = tesku_service::api;
using api::Reponse;
using api::Requete;

namespace {

std::uint8_t nature_de(const api::VueDetail& d) {
    if (d.fichiers.empty()) return static_cast<std::uint8_t>(revue::Nature::Inconnue);
    const auto& f = d.fichiers.front();
    if (f.taille_reel && f.taille_double) return static_cast<std::uint8_t>(revue::Nature::Modifie);
    if (f.taille_reel) return static_cast<std::uint8_t>(revue::Nature::Supprime);
    if (f.taille_double) return static_cast<std::uint8_t>(revue::Nature::Cree);
    return static_cast<std::uint8_t>(revue::Nature::Inconnue);
}

bool coupe(const std::optional<std::vector<std::uint8_t>>& extrait,
           const std::optional<std::uint64_t>& taille) {
    return taille && (!extrait || extrait->size() != *taille);
}

std::optional<std::string_view> vue(const std::optional<std::vector<std::uint8_t>>& o) {
    if (!o) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(o->data()), o->size());
}

difference::Ecart ecart_de(const api::VueDetail& d) {
    difference::Ecart total;
    for (const auto& f : d.fichiers) {
        difference::Ecart e;
        if (coupe(f.reel, f.taille_reel) || coupe(f.double_, f.taille_double))
            e = {f.taille_double.value_or(0), f.taille_reel.value_or(0)};
        else
            e = difference::ecart(vue(f.reel), vue(f.double_));
        total.ajoutes += e.ajoutes;
        total.retires += e.retires;
    }
    return total;
}

}  // namespace

void Panneau::charger_revue(const std::string& travail) {
    message.reset();
    auto r = connexion.appeler(Requete::RevueCartes{travail});
    if (!r) {
        alerte(r.error());
        return;
    }
    if (const auto* e = std::get_if<Reponse::Erreur>(&*r)) {
        alerte(e->message);
        return;
    }
    auto* vr = std::get_if<Reponse::Revue>(&*r);
    if (!vr) {
        alerte(interne::reponse_inattendue());
        return;
    }
    revue::ModeleRevue m(std::move(vr->vue));
    details.clear();
    for (auto& entree : m.entrees) {
        auto d = connexion.appeler(Requete::RevueDetail{travail, entree.carte.id});
        if (!d) continue;
        auto* vd = std::get_if<Reponse::Detail>(&*d);
        if (!vd) continue;
        entree.nature = nature_de(vd->vue);
        entree.ecart = ecart_de(vd->vue);
        details[entree.carte.id] = std::move(vd->vue);
    }
    vider_liste();
    const bool rien_a_decider =
        m.autres.empty() && std::none_of(m.entrees.begin(), m.entrees.end(),
                                         [](const auto& e) { return e.carte.choix.size() >= 2; });
    revue = std::move(m);
    if (rien_a_decider) appliquer(choix_acceptation(), false);
}

void Panneau::charger_etat() {
    if (!dernier_accepte) {
        etat_travail.reset();
    } else {
        auto r = connexion.appeler(Requete::RetourEtat{dernier_accepte->travail});
        auto* e = r ? std::get_if<Reponse::EtatTravail>(&*r) : nullptr;
        if (e)
            etat_travail = std::move(e->vue);
        else
            etat_travail.reset();
    }
    const auto n = etat_travail ? etat_travail->fichiers.size() : 0;
    rangee_etat = n == 0 ? 0 : std::min<std::uint64_t>(rangee_etat, n - 1);
}

void Panneau::ouvrir_detail() {
    if (!revue || revue->courante >= revue->entrees.size()) return;
    const auto& entree = revue->entrees[revue->courante];
    auto it = details.find(entree.carte.id);
    if (it == details.end()) {
        auto r = connexion.appeler(Requete::RevueDetail{revue->travail, entree.carte.id});
        if (!r) {
            message = sans_commande(r.error());
            return;
        }
        if (const auto* e = std::get_if<Reponse::Erreur>(&*r)) {
            message = sans_commande(e->message);
            return;
        }
        auto* vd = std::get_if<Reponse::Detail>(&*r);
        if (!vd) return;
        it = details.emplace(entree.carte.id, std::move(vd->vue)).first;
    }
    const auto& detail = it->second;
    auto titre = detail.fichiers.empty() ? assainir(entree.carte.titre)
                                         : assainir(detail.fichiers.front().chemin);
    mode = Detail{std::move(titre), lignes_detail(detail, assistant_de(revue->travail)), 0};
}

}  // namespace orvel_tesku::panneau
