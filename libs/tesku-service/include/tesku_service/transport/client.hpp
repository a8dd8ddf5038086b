// The client of the service socket, shared by the terminal and the launcher: one call sends
// one request and returns its one reply, decoded, or a framing error. No time limit, no
// retry: the caller decides what follows a failure.
#pragma once

#include <filesystem>

#include "plateforme/erreur.hpp"
#include "socle/descripteur.hpp"
#include "tesku_service/api/lecture.hpp"

namespace tesku_service::transport {

// A close-on-exec stream socket connected to the service socket at `chemin`.
[[nodiscard]] socle::Resultat<socle::Descripteur, plateforme::ErreurSysteme> connecter(
    const std::filesystem::path& chemin);

class Client {
  public:
    explicit Client(socle::Descripteur connexion) : connexion_(std::move(connexion)) {}

    // An `erreur` reply is a successful call. After Transport, or TropGrand on the reply, the
    // connection is out of step; after Illisible it is still at a frame boundary.
    [[nodiscard]] api::ResultatCadre<api::Reponse> envoyer(const api::Requete& requete);

  private:
    socle::Descripteur connexion_;
};

}  // namespace tesku_service::transport
