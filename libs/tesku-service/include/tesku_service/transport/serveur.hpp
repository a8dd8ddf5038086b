// The service socket's server: one thread per connection, each reading a request frame,
// decoding it, handing it to the handler under the service lock, and sending exactly one
// reply. Decoding, encoding and all socket input and output happen outside the lock, so a
// slow or stalled peer delays nobody but itself.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "socle/descripteur.hpp"
#include "socle/resultat.hpp"
#include "tesku_service/api/reponse.hpp"
#include "tesku_service/api/requete.hpp"

namespace tesku_service::transport {

// What answers requests: the service, or a stand-in in tests. `traiter` always returns one
// reply; a refusal is an `erreur` reply.
class Gestionnaire {
  public:
    virtual ~Gestionnaire() = default;
    virtual api::Reponse traiter(api::Requete requete) = 0;

  protected:
    // Runs `travail` with the lock of the server that calls `traiter` let go, and takes it
    // back before returning, also when `travail` throws. Other handlers run meanwhile: it may
    // touch only what is behind locks of its own or is its caller's alone. Called outside any
    // server (a test that calls `traiter` itself), it just runs.
    template <class F>
    decltype(auto) hors_verrou(F&& travail) {
        struct Relache {
            std::mutex* verrou;
            explicit Relache(std::mutex* v) : verrou(v) {
                if (verrou) verrou->unlock();
            }
            Relache(const Relache&) = delete;
            Relache& operator=(const Relache&) = delete;
            ~Relache() {
                if (verrou) verrou->lock();
            }
        } relache(verrou_);
        return std::forward<F>(travail)();
    }

  private:
    friend class ServicePartage;
    std::mutex* verrou_ = nullptr;
};

// The handler behind the service lock, shared by the accept loop and every connection.
class ServicePartage {
  public:
    explicit ServicePartage(std::unique_ptr<Gestionnaire> gestionnaire)
        : gestionnaire_(std::move(gestionnaire)) {
        gestionnaire_->verrou_ = &verrou_;
    }
    ServicePartage(const ServicePartage&) = delete;
    ServicePartage& operator=(const ServicePartage&) = delete;
    // Handlers run one at a time, the lock held for this call, save where the handler lets it
    // go for a long read (`Gestionnaire::hors_verrou`).
    api::Reponse traiter(api::Requete requete) {
        std::lock_guard garde(verrou_);
        return gestionnaire_->traiter(std::move(requete));
    }

  private:
    std::mutex verrou_;
    std::unique_ptr<Gestionnaire> gestionnaire_;
};
using Poignee = std::shared_ptr<ServicePartage>;

struct ErreurServeur {
    int code = 0;  // errno; EADDRINUSE when a service already answers on the path
    std::string texte;
};

inline constexpr std::string_view nom_socket = "tesku-api.sock";

// $HOME (or "." without HOME) / Library / Application Support / Tesku-dev.
[[nodiscard]] std::filesystem::path donnees_par_defaut();

// Creates the socket's folder if missing (0700), refuses a path where a service answers,
// removes a stale socket or file where nothing listens, binds, sets 0600, then listens.
[[nodiscard]] socle::Resultat<socle::Descripteur, ErreurServeur> preparer_socket(
    const std::filesystem::path& chemin);
// Accepts forever, one detached thread per connection. Returns only when the listening
// socket itself is no longer usable (closed or shut down).
ErreurServeur accepter_connexions(const Poignee& service, const socle::Descripteur& ecoute);
// preparer_socket then accepter_connexions: returns only on failure.
ErreurServeur servir(const Poignee& service, const std::filesystem::path& chemin);
// The body of a connection thread; closes the connection when it ends.
void servir_connexion(const Poignee& service, socle::Descripteur connexion);

}  // namespace tesku_service::transport
