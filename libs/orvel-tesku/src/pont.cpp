#include "orvel_tesku/pont.hpp"

#include <pthread.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "plateforme/processus.hpp"
#include "plateforme/socket_unix.hpp"
#include "socle/hexa.hpp"
#include "tesku_objets/cbor/codec.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/transport/trame.hpp"

namespace orvel_tesku::pont {

namespace {

namespace fs = std::filesystem;
using tesku_service::langue::t;

// The bridge's records are written as the socket's, and read the same way: the envelope
// directly, the request held whole and read under the buffered rules, since its tag may come
// after its fields.
constexpr const cbor::Dialecte& dialecte = cbor::dialecte_socket;

void servir(socle::Descripteur connexion, const std::string& jeton,
            const canal::Emetteur<DemandeRecue>& envoi) {
    auto corps = tesku_service::transport::lire_trame(connexion.get());
    if (!corps) return;
    auto enveloppe = decoder_enveloppe(*corps);
    if (!enveloppe) return;
    ReponsePont reponse = Accord{};
    // Compared in constant time: the time taken must not tell how much of a guess was right.
    const bool bon = enveloppe->jeton.size() == jeton.size() &&
                     sodium_memcmp(enveloppe->jeton.data(), jeton.data(), jeton.size()) == 0;
    if (!bon) {
        reponse = Refus{"Jeton du pont invalide."};
    } else {
        auto [emetteur, recepteur] = canal::creer<ReponsePont>();
        if (!envoi.envoyer(DemandeRecue{enveloppe->session, std::move(enveloppe->demande),
                                        std::move(emetteur),
                                        plateforme::processus::suivre_pair(connexion.get())}))
            return;
        auto recue = recepteur.recevoir();
        reponse = recue ? std::move(*recue)
                        : ReponsePont(Refus{
                              std::string(t("Gruvelin s'est fermé.", "Gruvelin was closed."))});
    }
    auto octets = encoder_reponse(reponse);
    if (!octets) return;
    // The launcher may be gone; nothing is owed to it then.
    (void)tesku_service::transport::ecrire_trame(connexion.get(), *octets);
}

void accepter_pour_toujours(socle::Descripteur ecoute, std::string jeton,
                            canal::Emetteur<DemandeRecue> envoi) {
    ::pthread_setname_np(::pthread_self(), "orvel-pont");
    for (;;) {
        auto connexion = plateforme::accepter(ecoute.get());
        if (!connexion) continue;
        try {
            std::thread(servir, std::move(*connexion), jeton, envoi).detach();
        } catch (const std::system_error&) {
            // No thread for this connection: the bridge stops answering rather than spin.
            return;
        }
    }
}

std::string pas_de_reponse(const std::string& e) {
    return std::string(t("Gruvelin ne répond pas (", "Gruvelin is not responding (")) + e + ").";
}

}  // namespace

socle::Resultat<std::vector<std::uint8_t>, cbor::ErreurCbor> encoder_enveloppe(
    const EnveloppePont& e) {
    return cbor::encoder(e, dialecte);
}

cbor::ResultatLecture<EnveloppePont> decoder_enveloppe(std::span<const std::uint8_t> corps) {
    return cbor::decoder<EnveloppePont>(corps, dialecte);
}

socle::Resultat<std::vector<std::uint8_t>, cbor::ErreurCbor> encoder_reponse(const ReponsePont& r) {
    return cbor::encoder(r, dialecte);
}

cbor::ResultatLecture<ReponsePont> decoder_reponse(std::span<const std::uint8_t> corps) {
    return cbor::decoder<ReponsePont>(corps, dialecte);
}

std::string jeton_neuf() {
    std::uint8_t octets[16];
    if (sodium_init() < 0) std::abort();  // without a random source no token can be made
    randombytes_buf(octets, sizeof octets);
    return socle::vers_hexa(octets);
}

socle::Resultat<void, plateforme::ErreurSysteme> ecouter(const fs::path& chemin, std::string jeton,
                                                         canal::Emetteur<DemandeRecue> envoi) {
    ::unlink(chemin.c_str());  // a socket left by an earlier process of the same number
    const std::string& c = chemin.native();
    if (c.find('\0') != std::string::npos || c.size() > plateforme::longueur_chemin_socket_max)
        return socle::echec(plateforme::ErreurSysteme{EINVAL, "bind", c});
    auto s = ESSAYER(plateforme::socket_flux());
    ESSAYER(plateforme::lier(s.get(), c));
    // Private before anyone can connect: the mode is set before listening.
    while (::chmod(c.c_str(), 0600) != 0)
        if (errno != EINTR) return socle::echec(plateforme::erreur_errno("chmod", c));
    ESSAYER(plateforme::ecouter(s.get()));
    try {
        std::thread(accepter_pour_toujours, std::move(s), std::move(jeton), std::move(envoi))
            .detach();
    } catch (const std::system_error& e) {
        return socle::echec(plateforme::ErreurSysteme{e.code().value(), "thread", c});
    }
    return {};
}

socle::Resultat<ReponsePont, std::string> demander(const fs::path& chemin, const std::string& jeton,
                                                   std::optional<std::uint64_t> session,
                                                   const DemandePont& demande) {
    const std::string& c = chemin.native();
    if (c.find('\0') != std::string::npos || c.size() > plateforme::longueur_chemin_socket_max)
        return socle::echec(pas_de_reponse(std::strerror(ECONNREFUSED)));
    auto s = plateforme::socket_flux();
    if (!s) return socle::echec(pas_de_reponse(std::strerror(s.error().code)));
    if (auto r = plateforme::connecter(s->get(), c); !r)
        return socle::echec(pas_de_reponse(std::strerror(r.error().code)));
    // In a shared temporary folder another user could bind the path first and be handed the
    // token: the socket's owner must be our own user.
    struct ucred pair {};
    socklen_t longueur = sizeof pair;
    if (::getsockopt(s->get(), SOL_SOCKET, SO_PEERCRED, &pair, &longueur) != 0 ||
        pair.uid != ::geteuid())
        return socle::echec(pas_de_reponse(std::strerror(EACCES)));

    const auto illisible = [](const auto& e) { return "message illisible : " + e.texte(); };
    const auto texte = [](const auto& e) { return e.texte(); };
    const auto octets = ESSAYER_AVEC(illisible, encoder_enveloppe({jeton, session, demande}));
    ESSAYER_AVEC(texte, tesku_service::transport::ecrire_trame(s->get(), octets));
    const auto corps = ESSAYER_AVEC(texte, tesku_service::transport::lire_trame(s->get()));
    return ESSAYER_AVEC(
        [](const auto& e) { return "message illisible : décodage CBOR : " + e.rendu(); },
        decoder_reponse(corps));
}

ReponsePont RappelPont::operator()(const DemandePont& demande) const {
    auto r = demander(chemin_, jeton_, session_, demande);
    if (!r) return Refus{r.error()};
    return std::move(*r);
}

}  // namespace orvel_tesku::pont
