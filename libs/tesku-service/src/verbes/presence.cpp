// The presence requirement of the guarded verbs and the three presence verbs: a challenge,
// its signed answer, and a proof that serves once for the same verb and value.
#include <algorithm>

#include "../service/interne.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_service/textes.hpp"

namespace tesku_service::service {

namespace presence = tesku_travaux::presence;
using presence::ErreurPresence;
using tesku_objets::VerbeDefi;

namespace {

// Decides whether a guarded verb may run, and handles the person's key and signed answers.
// exiger_presence() looks up what the verb demands and tries to consume the proof given; with no
// usable proof it replies with a challenge. The client answers that challenge through
// PresenceRepondre, receives a 32-byte proof, and repeats its first request with it, for the same
// verb and value. The state behind all this is held in presence_, while a registered key is also
// written to etat_.
struct Exigence {
    std::uint8_t niveau;
    presence::Memorisation memorisation;
};

// Undoing a job asks for level 2 when the person has a key and level 1 when they have none. A verb
// without a case of its own gets level 2 and no memorisation, so a new verb starts there until it
// is given one.
Exigence exigence_de(VerbeDefi verbe, bool cle_enregistree) {
    switch (verbe) {
        case VerbeDefi::DecisionAction:
        case VerbeDefi::GarderCarte:
            return {1, presence::Memorisation::Jamais};
        case VerbeDefi::CarnetAutre:
            return {2, presence::Memorisation::Carnet};
        case VerbeDefi::RetourExecuter:
            return {static_cast<std::uint8_t>(cle_enregistree ? 2 : 1),
                    presence::Memorisation::Jamais};
        default:
            return {2, presence::Memorisation::Jamais};
    }
}

// A proof of any length but 32 bytes counts as none: 31 bytes give nullopt, and the caller then
// gets a new challenge rather than an error.
std::optional<presence::Octets32> reference_de(const std::optional<api::Octets>& preuve) {
    if (!preuve || preuve->size() != 32) return std::nullopt;
    presence::Octets32 ref{};
    std::copy(preuve->begin(), preuve->end(), ref.begin());
    return ref;
}

api::Defi vers_api(const presence::Defi& d) {
    return {d.nonce, d.personne, d.tube, d.verbe, d.valeur, d.emis};
}

}  // namespace

// An error without its own case is reported as presence_requise.
std::string_view code_presence(ErreurPresence e) {
    switch (e) {
        case ErreurPresence::PresenceRefusee:
            return "presence_refusee";
        case ErreurPresence::CleDejaEnregistree:
            return "cle_deja_enregistree";
        case ErreurPresence::CleMalFormee:
            return "cle_invalide";
        default:
            return "presence_requise";
    }
}

api::Reponse demander_presence(presence::ServicePresence& p, const std::string& personne,
                               const std::string& tube, VerbeDefi verbe, const std::string& valeur,
                               std::uint64_t maintenant, std::string pourquoi) {
    return api::Reponse::PresenceRequise{
        vers_api(p.emettre_defi(personne, tube, verbe, valeur, maintenant)), std::move(pourquoi)};
}

// An empty result means the verb may go on; otherwise the caller must return the reply as it is
// and do nothing else.
std::optional<api::Reponse> Service::exiger_presence(VerbeDefi verbe, const std::string& valeur,
                                                     const std::optional<api::Octets>& preuve,
                                                     std::string pourquoi) {
    const Exigence ex = exigence_de(verbe, presence_->a_une_cle(personne_));
    const std::uint64_t t = maintenant();
    const auto ref = reference_de(preuve);
    // Called even without a proof, since the service is also given the memorisation rule and has
    // the last word.
    auto r =
        presence_->consommer(personne_, tube_, ref, verbe, valeur, ex.niveau, ex.memorisation, t);
    if (r) return std::nullopt;
    // Only a missing or wrongly sized proof leads to a challenge. A 32-byte proof that the service
    // turns down gives an error, and the person has to start again.
    if (!ref)
        return demander_presence(*presence_, personne_, tube_, verbe, valeur, t,
                                 std::move(pourquoi));
    return api::Reponse::erreur(code_presence(r.error()),
                                textes::presence(textes::TextePresence::NonAccepteeRecommencer,
                                                 {textes::raison_presence(r.error())}));
}

api::Reponse Service::repondre(const api::Requete::PresenceEtat&) {
    return api::Reponse::PresenceEtat{presence_->a_une_cle(personne_)};
}

api::Reponse Service::repondre(api::Requete::PresenceEnregistrerCle r) {
    auto cle = presence::ClePublique::nouvelle(r.type_cle, r.cle_publique);
    if (!cle)
        return api::Reponse::erreur("cle_invalide",
                                    textes::presence(textes::TextePresence::CleMalFormee));
    if (presence_->a_une_cle(personne_))
        return api::Reponse::erreur("cle_deja_enregistree",
                                    textes::presence(textes::TextePresence::CleDejaEnregistree));
    // The key is saved before it is installed: a key that would be lost at the next start is
    // not accepted.
    const EtatService avant = etat_;
    etat_.cle_presence = r.cle_publique;
    etat_.type_cle_presence = r.type_cle;
    if (!enregistrer_etat()) {
        // Puts the whole state back, so that a key which was not written does not linger in
        // memory.
        etat_ = avant;
        return api::Reponse::erreur("interne",
                                    textes::presence(textes::TextePresence::CleNonEcrite));
    }
    // Cannot fail: the person had no key, checked above under the same lock.
    (void)presence_->enregistrer_cle(personne_, std::move(*cle));
    return api::Reponse::Fait{textes::presence(textes::TextePresence::CleEnregistree)};
}

api::Reponse Service::repondre(api::Requete::PresenceRepondre r) {
    if (r.nonce.size() != 32)
        return api::Reponse::erreur("presence_requise",
                                    textes::presence(textes::TextePresence::ReponseMalFormee));
    presence::Octets32 nonce{};
    std::copy(r.nonce.begin(), r.nonce.end(), nonce.begin());
    // An answer without a signature is the person's refusal. It still goes to recevoir() with its
    // nonce, which ties it to the challenge it answers.
    presence::ReponseDefi reponse =
        r.signature ? presence::ReponseDefi{presence::ReponseSignee{std::move(*r.signature), nonce}}
                    : presence::ReponseDefi{presence::ReponseRefusee{nonce}};
    auto ref = presence_->recevoir(reponse, maintenant());
    if (!ref) {
        return api::Reponse::erreur(code_presence(ref.error()),
                                    textes::presence(textes::TextePresence::NonAcceptee,
                                                     {textes::raison_presence(ref.error())}));
    }
    // The client sends these bytes back as the proof that reference_de() reads.
    return api::Reponse::Preuve{api::Octets(ref->begin(), ref->end())};
}

}  // namespace tesku_service::service
