// The frame around every verb: the person's activity is refreshed first, so that a request
// answered with an error still counts, then the verb's handler gives the one reply.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "socle/sature.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_service/textes.hpp"

namespace tesku_service::service {

namespace {

constexpr api::PaireVersion version_interface{1, 3};

// The requests on a job's end, its review or its undo: while that job's end is under way they
// wait for it, since its review does not exist yet.
template <class R>
constexpr bool attend_la_fin =
    std::is_same_v<R, api::Requete::TravauxFin> || std::is_same_v<R, api::Requete::RevueCartes> ||
    std::is_same_v<R, api::Requete::RevueDecider> ||
    std::is_same_v<R, api::Requete::RevueGarderLeReste> ||
    std::is_same_v<R, api::Requete::RevueToutJeter> ||
    std::is_same_v<R, api::Requete::RevueDetail> ||
    std::is_same_v<R, api::Requete::RevueAppliquer> ||
    std::is_same_v<R, api::Requete::RetourPlan> || std::is_same_v<R, api::Requete::RetourEtat> ||
    std::is_same_v<R, api::Requete::RetourRestaurer>;

const std::string* travail_nomme(const std::string& t) {
    return &t;
}
const std::string* travail_nomme(const std::optional<std::string>& t) {
    return t ? &*t : nullptr;
}

}  // namespace

api::Reponse Service::traiter(api::Requete requete) {
    activite_[personne_] = Activite{true, maintenant()};
    // Each request goes to the `repondre` of its type; a type without one selects the deleted
    // overload and the build fails here.
    return std::visit(
        [this](auto& r) {
            if constexpr (attend_la_fin<std::decay_t<decltype(r)>>) {
                const std::string* t = travail_nomme(r.travail);
                if (t && fermetures_.contains(*t))
                    return api::Reponse::erreur(
                        "en_fermeture", textes::travaux(textes::TexteTravaux::EnFermeture, {*t}));
            }
            return repondre(std::move(r));
        },
        static_cast<api::requetes::Variantes&>(requete));
}

api::Reponse Service::repondre(const api::Requete::MoteurVersion& r) {
    if (r.min <= version_interface && version_interface <= r.max)
        return api::Reponse::Version{version_interface, "0.1.0", true};
    return api::Reponse::erreur("version_incompatible",
                                textes::client(textes::TexteClient::AutreVersion));
}

// Held-action numbers go on across restarts, since the journal names an action by its number:
// the state holds a number that no journalled action goes past, moved a block ahead before the
// first action beyond it is journalled. A new process numbers after it.
bool Service::reserver_retenues() {
    constexpr std::uint64_t bloc = 64;
    const std::uint64_t compteur = porte_->file().compteur();
    if (etat_.reserve_retenues >= compteur) return true;
    const std::uint64_t avant = etat_.reserve_retenues;
    etat_.reserve_retenues = socle::ajouter_sature(compteur, bloc - 1);
    if (enregistrer_etat()) return true;
    etat_.reserve_retenues = avant;
    return false;
}

bool Service::enregistrer_etat() {
    EtatService etat = etat_;
    etat.compteur_travaux = compteur_travaux_;
    if (!ecrire_etat(*fichiers_, dossier_, *cle_etat_, etat)) return false;
    etat_.version = 1;
    etat_.compteur_travaux = compteur_travaux_;
    return true;
}

}  // namespace tesku_service::service
