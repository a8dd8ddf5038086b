/*
 * Opens a stream socket to a service's path and exchanges one request for one reply over it, each
 * carried as a length-prefixed frame.
 */
#include "tesku_service/transport/client.hpp"

#include "plateforme/socket_unix.hpp"
#include "tesku_service/transport/trame.hpp"

namespace tesku_service::transport {

socle::Resultat<socle::Descripteur, plateforme::ErreurSysteme> connecter(
    const std::filesystem::path& chemin) {
    auto fd = ESSAYER(plateforme::socket_flux());
    ESSAYER(plateforme::connecter(fd.get(), chemin.string()));
    return fd;
}

api::ResultatCadre<api::Reponse> Client::envoyer(const api::Requete& requete) {
    {
        const auto octets = ESSAYER(api::encoder_requete(requete));
        ESSAYER(ecrire_trame(connexion_.get(), octets));
    }
    // Replies carry no link to their request here: order alone pairs them, so two calls must not
    // overlap on one connection.
    const auto trame = ESSAYER(lire_trame(connexion_.get()));
    return api::decoder_reponse(trame);
}

}  // namespace tesku_service::transport
