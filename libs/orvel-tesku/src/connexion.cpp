/*
 * Connects to the Gruvelin service, starting it inside this process when nothing answers, and
 * proves the person's presence to it. Requests go through one call that turns a lost link into a
 * readable error but hands the service's own refusals back as ordinary replies. To answer a
 * challenge, a key is opened, registered if the service has none, and used to sign; the signature,
 * or its absence, is then sent. An environment variable chooses between a key file, which asks
 * nobody, and the confirmation dialog.
 */
#include "orvel_tesku/connexion.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "orvel_tesku/touchid.hpp"
#include "plateforme/fichiers.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_service/transport/serveur.hpp"
#include "tesku_travaux/presence.hpp"

namespace orvel_tesku::connexion {

namespace {

namespace fs = std::filesystem;
namespace api = tesku_service::api;
using tesku_service::langue::t;
using Octets = std::vector<std::uint8_t>;

// Only the exact value "1" turns file mode on; "true" or an empty value leaves the dialog in use.
bool mode_fichier() {
    const char* v = std::getenv("ORVEL_CONFIRMATION_FICHIER");
    return v && std::string_view(v) == "1";
}

std::vector<std::uint8_t> message_du_defi(const api::Defi& d) {
    // The fields are given by position, so their order must follow that of the presence module's
    // own type, whose message() makes the bytes to sign.
    return tesku_travaux::presence::Defi{d.nonce, d.personne, d.tube, d.verbe, d.valeur, d.emis}
        .message();
}

// The Ed25519 seed of file-key mode: read when the file holds exactly 32 bytes, else made new
// (never over an existing file, so a wrong one fails until it is removed), written whole and
// flushed before it gets its name, so that it is never short.
socle::Resultat<std::array<unsigned char, 32>, std::string> graine(const fs::path& dossier) {
    const fs::path chemin = dossier / "cle";
    std::array<unsigned char, 32> g{};
    socle::Descripteur lu(::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (lu) {
        // The size is checked as well as the read: a file of 33 bytes would also fill the 32-byte
        // buffer.
        struct stat st {};
        if (::fstat(lu.get(), &st) == 0 && st.st_size == 32 && ::read(lu.get(), g.data(), 32) == 32)
            return g;
    }
    randombytes_buf(g.data(), g.size());
    auto ecrit =
        plateforme::creer_durablement(plateforme::fichiers_systeme(), chemin,
                                      std::span<const std::uint8_t>(g.data(), g.size()), 0600);
    if (!ecrit) {
        sodium_memzero(g.data(), g.size());
        return socle::echec("Clé locale non créée (" + ecrit.error().texte() + ").");
    }
    return g;
}

}  // namespace

// An open socket is not enough: only a version reply yields a connected object. An error reply
// passes its own message on, and a failed exchange or any other reply gives the generic text.
socle::Resultat<Tesku, std::string> Tesku::connecter(const fs::path& donnees,
                                                     const fs::path& socket) {
    auto flux = tesku_service::transport::connecter(socket);
    if (!flux)
        return socle::echec(std::string(t("Le service Gruvelin ne répond pas sur ",
                                          "The Gruvelin service is not answering on ")) +
                            socket.string() + ".");
    Tesku tesku(donnees, socket, std::move(*flux));
    auto r = tesku.client_.envoyer(api::Requete::MoteurVersion{{1, 0}, {1, 65535}});
    const std::string inattendu(t("Le service Gruvelin a répondu de façon inattendue.",
                                  "The Gruvelin service gave an unexpected answer."));
    if (!r) return socle::echec(inattendu);
    if (std::holds_alternative<api::Reponse::Version>(*r)) return tesku;
    if (const auto* e = std::get_if<api::Reponse::Erreur>(&*r)) return socle::echec(e->message);
    return socle::echec(inattendu);
}

socle::Resultat<Tesku, std::string> Tesku::demarrer_ou_connecter(const fs::path& donnees,
                                                                 const fs::path& socket) {
    // This first connection is only a probe and is dropped at once; connecter() opens its own.
    if (tesku_service::transport::connecter(socket)) return connecter(donnees, socket);
    auto service = tesku_service::service::Service::ouvrir(donnees);
    if (!service)
        return socle::echec(std::string(t("Le service Gruvelin n'a pas démarré (",
                                          "The Gruvelin service did not start (")) +
                            service.error().texte() + ").");
    // The notices must be taken here, because the next line moves the service away.
    std::vector<std::string> avis = (*service)->avis_demarrage();
    // The detached thread holds its own share of the service, which therefore outlives this
    // function.
    auto partage = std::make_shared<tesku_service::transport::ServicePartage>(std::move(*service));
    try {
        std::thread([partage, chemin = socket] {
            ::pthread_setname_np(::pthread_self(), "tesku-service");
            // Returns only when it cannot serve (another service answers, or no bind): the
            // connection below then reports that nothing answers.
            (void)tesku_service::transport::servir(partage, chemin);
        }).detach();
    } catch (const std::system_error& e) {
        return socle::echec(std::string(e.code().message()));
    }
    // Waits for the thread to bind its socket: at most 100 tries, 20 ms apart, so about two
    // seconds. If nothing answers by then, connecter() below produces the error.
    for (int essai = 0; essai < 100; ++essai) {
        if (tesku_service::transport::connecter(socket)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto tesku = connecter(donnees, socket);
    if (tesku) tesku->avis_demarrage_ = std::move(avis);
    return tesku;
}

// Success means only that a reply came. It may still be an error reply, which each caller has to
// look for.
socle::Resultat<api::Reponse, std::string> Tesku::appeler(const api::Requete& requete) {
    auto r = client_.envoyer(requete);
    if (!r)
        return socle::echec(
            std::string(t("Liaison avec Gruvelin perdue (", "Lost the link with Gruvelin (")) +
            r.error().texte() + std::string(t("). Rien n'est perdu.", "). Nothing is lost.")));
    return std::move(*r);
}

// False means that this key has just been registered. True means that the service already has a
// key, without saying whether it is this one, or that its state could not be learned.
socle::Resultat<bool, std::string> Tesku::enregistrer_cle(const Octets& cle,
                                                          tesku_objets::TypeCle type) {
    auto etat = appeler(api::Requete::PresenceEtat{});
    if (!etat) return true;  // its text is dropped: the proof itself will tell
    const auto* e = std::get_if<api::Reponse::PresenceEtat>(&*etat);
    if (!e || e->cle_enregistree) return true;
    auto r = ESSAYER(appeler(api::Requete::PresenceEnregistrerCle{cle, type}));
    if (const auto* err = std::get_if<api::Reponse::Erreur>(&r)) return socle::echec(err->message);
    return false;
}

socle::Resultat<fs::path, std::string> Tesku::dossier_cles() const {
    const fs::path d = donnees_ / "f04b-dev";
    std::error_code e;
    fs::create_directories(d, e);
    if (e) return socle::echec(e.message());
    // Set on every call, so a folder that already existed with wider rights is narrowed too.
    if (::chmod(d.c_str(), 0700) != 0) return socle::echec(std::string(std::strerror(errno)));
    return d;
}

// An empty result means that the person cancelled. Failures to open the key, register it or reach
// the service come back as errors.
socle::Resultat<std::optional<Octets>, std::string> Tesku::repondre_defi(
    const api::Defi& defi, const std::string& raison) {
    const fs::path dossier = ESSAYER(dossier_cles());
    const Octets message = message_du_defi(defi);
    std::optional<Octets> signature;
    bool cle_deja = false;
    if (mode_fichier()) {
        auto g = ESSAYER(graine(dossier));
        unsigned char publique[crypto_sign_PUBLICKEYBYTES], secrete[crypto_sign_SECRETKEYBYTES];
        crypto_sign_seed_keypair(publique, secrete, g.data());
        // The seed is wiped as soon as the key pair exists.
        sodium_memzero(g.data(), g.size());
        // The result is checked by hand rather than with ESSAYER, which would return before the
        // secret key is wiped.
        auto enregistre = enregistrer_cle(Octets(publique, publique + sizeof publique),
                                          tesku_objets::TypeCle::Ed25519);
        if (!enregistre) {
            sodium_memzero(secrete, sizeof secrete);
            return socle::echec(enregistre.error());
        }
        Octets s(crypto_sign_BYTES);
        crypto_sign_detached(s.data(), nullptr, message.data(), message.size(), secrete);
        sodium_memzero(secrete, sizeof secrete);
        signature = std::move(s);
    } else {
        auto signataire = ESSAYER(touchid::SignataireTouchId::ouvrir(dossier));
        const auto& p = signataire.cle_publique();
        // Remembered for the error text below: if a key was already there and the proof is
        // refused, the registered key may be a different one.
        cle_deja =
            ESSAYER(enregistrer_cle(Octets(p.begin(), p.end()), tesku_objets::TypeCle::P256));
        signature = ESSAYER(signataire.signer(message, raison));
    }
    // Sent even when the person cancelled, with no signature, so that the service hears of the
    // refusal too.
    auto r = ESSAYER(appeler(
        api::Requete::PresenceRepondre{Octets(defi.nonce.begin(), defi.nonce.end()), signature}));
    // After a cancellation the content of the service's reply no longer matters; only a lost link,
    // caught above, is reported.
    if (!signature) return std::optional<Octets>();
    if (const auto* p = std::get_if<api::Reponse::Preuve>(&r)) return std::optional(p->reference);
    if (const auto* e = std::get_if<api::Reponse::Erreur>(&r)) {
        // The hint is left out when this call has just registered the key, since another key
        // cannot then be the cause.
        if (!mode_fichier() && cle_deja)
            return socle::echec(
                e->message +
                std::string(t(" Une autre clé de confirmation est peut-être déjà enregistrée "
                              "dans ces données Gruvelin (",
                              " Another confirmation key may already be registered in these "
                              "Gruvelin data (")) +
                donnees_.string() +
                std::string(t(") ; la fenêtre de confirmation ne la remplace pas. Utilisez "
                              "d'autres données Gruvelin, ou ORVEL_CONFIRMATION_FICHIER=1.",
                              "); the confirmation dialog does not replace it. Use other "
                              "Gruvelin data, or ORVEL_CONFIRMATION_FICHIER=1.")));
        return socle::echec(e->message);
    }
    return socle::echec(
        std::string(t("Réponse inattendue du service.", "Unexpected answer from the service.")));
}

// Asks for a plain yes or no with no challenge from the service: signing 32 random bytes serves
// only to bring up the dialog, and the signature is discarded. In file mode nobody is asked and
// the answer is true.
socle::Resultat<bool, std::string> Tesku::confirmer(const std::string& raison) {
    if (mode_fichier()) return true;
    const fs::path dossier = ESSAYER(dossier_cles());
    auto signataire = ESSAYER(touchid::SignataireTouchId::ouvrir(dossier));
    Octets hasard(32);
    randombytes_buf(hasard.data(), hasard.size());
    auto s = ESSAYER(signataire.signer(hasard, raison));
    return s.has_value();
}

}  // namespace orvel_tesku::connexion
