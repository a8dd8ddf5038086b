#include "tesku_service/transport/serveur.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "plateforme/socket_unix.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/textes.hpp"
#include "tesku_service/transport/trame.hpp"

namespace tesku_service::transport {

namespace {

ErreurServeur systeme(const plateforme::ErreurSysteme& e) {
    return {e.code, e.texte()};
}

api::Reponse message_illisible(const ErreurCadre& e) {
    const std::string texte = e.texte();
    return api::Reponse::erreur("message_illisible",
                                textes::client(textes::TexteClient::MessageRefuse, {texte}));
}

api::Reponse schema_incompatible() {
    return api::Reponse::erreur("schema_incompatible",
                                textes::client(textes::TexteClient::AutreSchema));
}

api::Reponse reponse_illisible(const ErreurCadre& e) {
    const std::string texte = e.texte();
    return api::Reponse::erreur("reponse_illisible",
                                textes::client(textes::TexteClient::ReponseNonEncodee, {texte}));
}

socle::Resultat<void, ErreurServeur> preparer_dossier(const std::filesystem::path& chemin) {
    const std::filesystem::path parent = chemin.parent_path();
    struct stat s {};
    if (parent.empty() || ::stat(parent.c_str(), &s) == 0) return {};
    std::error_code e;
    std::filesystem::create_directories(parent, e);
    if (e)
        return socle::echec(
            ErreurServeur{e.value(), "mkdir " + parent.string() + ": " + e.message()});
    if (::chmod(parent.c_str(), 0700) != 0)
        return socle::echec(systeme(plateforme::erreur_errno("chmod", parent.string())));
    return {};
}

// Something at the path: refused while a service answers there, removed only when the
// connection is refused, i.e. nothing listens (a stale socket or any other file). A busy
// live service (EAGAIN) or a socket we may not reach is left alone.
socle::Resultat<void, ErreurServeur> liberer_chemin(const std::filesystem::path& chemin) {
    struct stat s {};
    if (::lstat(chemin.c_str(), &s) != 0) return {};
    auto essai = ESSAYER(plateforme::socket_flux().map_error(systeme));
    // Without blocking: a live service whose backlog is full answers EAGAIN, not later.
    ::fcntl(essai.get(), F_SETFL, O_NONBLOCK);
    auto connexion = plateforme::connecter(essai.get(), chemin.string());
    if (connexion)
        return socle::echec(
            ErreurServeur{EADDRINUSE, "un service Gruvelin répond déjà sur ce socket"});
    const int code = connexion.error().code;
    if (code == ENOENT) return {};  // gone meanwhile
    if (code != ECONNREFUSED && S_ISSOCK(s.st_mode))
        return socle::echec(systeme(connexion.error()));
    if (::unlink(chemin.c_str()) != 0)
        return socle::echec(systeme(plateforme::erreur_errno("unlink", chemin.string())));
    return {};
}

bool ressources_epuisees(int code) {
    return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

// One connection's loop: a request, its reply, until the peer goes or a message is unreadable.
void servir_requetes(ServicePartage& service, int fd);

}  // namespace

std::filesystem::path donnees_par_defaut() {
    const char* maison = std::getenv("HOME");
    return std::filesystem::path(maison ? maison : ".") / "Library" / "Application Support" /
           "Tesku-dev";
}

socle::Resultat<socle::Descripteur, ErreurServeur> preparer_socket(
    const std::filesystem::path& chemin) {
    ESSAYER(preparer_dossier(chemin));
    ESSAYER(liberer_chemin(chemin));
    auto ecoute = ESSAYER(plateforme::socket_flux().map_error(systeme));
    ESSAYER(plateforme::lier(ecoute.get(), chemin.string()).map_error(systeme));
    // The mode is set before listening, so no one connects through a wider one.
    if (::chmod(chemin.c_str(), 0600) != 0)
        return socle::echec(systeme(plateforme::erreur_errno("chmod", chemin.string())));
    ESSAYER(plateforme::ecouter(ecoute.get()).map_error(systeme));
    return ecoute;
}

ErreurServeur accepter_connexions(const Poignee& service, const socle::Descripteur& ecoute) {
    for (;;) {
        auto connexion = plateforme::accepter(ecoute.get());
        if (!connexion) {
            const int code = connexion.error().code;
            if (code == EBADF || code == EINVAL || code == ENOTSOCK)
                return systeme(connexion.error());
            // Out of descriptors or memory, accept fails at once until some are freed: pace
            // the retries. Waiting peers stay in the backlog and are served afterwards.
            if (ressources_epuisees(code))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        try {
            std::thread(servir_connexion, service, std::move(*connexion)).detach();
        } catch (const std::system_error&) {
            // No thread to be had: this connection is closed unserved and accepting goes on,
            // paced while threads are scarce.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

ErreurServeur servir(const Poignee& service, const std::filesystem::path& chemin) {
    auto ecoute = preparer_socket(chemin);
    if (!ecoute) return ecoute.error();
    return accepter_connexions(service, *ecoute);
}

void servir_connexion(const Poignee& service, socle::Descripteur connexion) {
    try {
        servir_requetes(*service, connexion.get());
    } catch (...) {
        // A handler that stopped abnormally ends its own connection only; the lock was
        // released on the way out and the next request is served as the service stands.
    }
}

namespace {

void servir_requetes(ServicePartage& service, int fd) {
    for (;;) {
        auto trame = lire_trame(fd);
        if (!trame) {
            if (std::holds_alternative<ErreurCadre::TropGrand>(trame.error().cas))
                (void)envoyer_reponse(fd, message_illisible(trame.error()));  // closing anyway
            return;
        }
        auto enveloppe = api::decoder_requete(*trame);
        trame->clear();
        trame->shrink_to_fit();
        if (!enveloppe) {
            (void)envoyer_reponse(fd, message_illisible(enveloppe.error()));  // closing anyway
            return;
        }
        api::Reponse reponse = enveloppe->schema != api::schema_courant
                                   ? schema_incompatible()
                                   : service.traiter(std::move(enveloppe->requete));
        auto envoi = envoyer_reponse(fd, reponse);
        if (!envoi) {
            if (!std::holds_alternative<ErreurCadre::Illisible>(envoi.error().cas)) return;
            // The handler's effects stay done; the peer learns its reply was lost.
            (void)envoyer_reponse(fd, reponse_illisible(envoi.error()));
        }
    }
}

}  // namespace

}  // namespace tesku_service::transport
