// One connection to the protection service, as the terminal's protection thread and the
// launcher each hold one: the version exchange, one request at a time, and the answering of
// presence challenges with the person's presence key (or, in file-key mode, an Ed25519 key
// kept in a file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "socle/descripteur.hpp"
#include "socle/resultat.hpp"
#include "tesku_service/api/reponse.hpp"
#include "tesku_service/api/requete.hpp"
#include "tesku_service/transport/client.hpp"

namespace orvel_tesku::connexion {

class Tesku {
  public:
    // The terminal's start-up: connects to a service that answers on `socket`, or else opens
    // the service on `donnees` inside this process, serves its socket from a detached thread
    // "tesku-service", and connects to it.
    [[nodiscard]] static socle::Resultat<Tesku, std::string> demarrer_ou_connecter(
        const std::filesystem::path& donnees, const std::filesystem::path& socket);
    // Connects to `socket` and exchanges versions; the error is a text for the person.
    [[nodiscard]] static socle::Resultat<Tesku, std::string> connecter(
        const std::filesystem::path& donnees, const std::filesystem::path& socket);

    // One request and its reply as it comes (an `erreur` reply included).
    [[nodiscard]] socle::Resultat<tesku_service::api::Reponse, std::string> appeler(
        const tesku_service::api::Requete& requete);
    // The proof reference for a challenge; none when the person cancelled.
    [[nodiscard]] socle::Resultat<std::optional<std::vector<std::uint8_t>>, std::string>
    repondre_defi(const tesku_service::api::Defi& defi, const std::string& raison);
    // A local presence check that asks the service nothing.
    [[nodiscard]] socle::Resultat<bool, std::string> confirmer(const std::string& raison);
    // True when the service already had a key (or its state could not be read).
    [[nodiscard]] socle::Resultat<bool, std::string> enregistrer_cle(
        const std::vector<std::uint8_t>& cle_publique, tesku_objets::TypeCle type);

    // What the service opened by `demarrer_ou_connecter` had to tell the person once started
    // (a journal repaired at its start); empty when it answered already.
    [[nodiscard]] const std::vector<std::string>& avis_demarrage() const { return avis_demarrage_; }
    [[nodiscard]] const std::filesystem::path& donnees() const { return donnees_; }
    [[nodiscard]] const std::filesystem::path& socket() const { return socket_; }

  private:
    Tesku(std::filesystem::path d, std::filesystem::path s, socle::Descripteur flux)
        : donnees_(std::move(d)), socket_(std::move(s)), client_(std::move(flux)) {}
    [[nodiscard]] socle::Resultat<std::filesystem::path, std::string> dossier_cles() const;

    std::filesystem::path donnees_;
    std::filesystem::path socket_;
    tesku_service::transport::Client client_;
    std::vector<std::string> avis_demarrage_;
};

}  // namespace orvel_tesku::connexion
