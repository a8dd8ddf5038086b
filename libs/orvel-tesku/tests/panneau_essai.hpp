// Shared by the panel's tests: a service that answers from a script and records the verbs it
// was sent, served on a real socket; the panel connected to it; and a terminal model that the
// panel's texts are drawn into, read back as plain rows.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gruv_test/dossier.hpp"
#include "orvel_tesku/panneau/panneau.hpp"
#include "orvel_vt/etat.hpp"
#include "tesku_objets/temps.hpp"
#include "tesku_service/transport/serveur.hpp"

namespace essai {

namespace api = tesku_service::api;
namespace transport = tesku_service::transport;
using api::Reponse;
using api::Requete;

inline std::string verbe(const Requete& r) {
    return std::string(std::visit([](const auto& v) { return v.nom_variante; }, r));
}

class Scripte final : public transport::Gestionnaire {
  public:
    using Repondre = std::function<Reponse(const Requete&)>;
    explicit Scripte(std::shared_ptr<Repondre> repondre, std::shared_ptr<std::mutex> verrou,
                     std::shared_ptr<std::vector<Requete>> recues)
        : repondre_(std::move(repondre)), verrou_(std::move(verrou)), recues_(std::move(recues)) {}
    Reponse traiter(Requete r) override {
        if (std::holds_alternative<Requete::MoteurVersion>(r))
            return Reponse::Version{{1, 3}, "0.1.0", true};
        std::lock_guard g(*verrou_);
        recues_->push_back(r);
        return (*repondre_)(r);
    }

  private:
    std::shared_ptr<Repondre> repondre_;
    std::shared_ptr<std::mutex> verrou_;
    std::shared_ptr<std::vector<Requete>> recues_;
};

// A scripted service on a socket of its own and a panel connected to it.
class Banc {
  public:
    Banc() {
        auto poignee = std::make_shared<transport::ServicePartage>(
            std::make_unique<Scripte>(repondre_, verrou_, recues_));
        auto ecoute = transport::preparer_socket(socket_);
        ecoute_ = std::move(*ecoute);
        boucle_ = std::thread(
            [this, poignee] { (void)transport::accepter_connexions(poignee, ecoute_); });
        auto tesku = orvel_tesku::connexion::Tesku::connecter(d_.chemin(), socket_);
        panneau = std::make_unique<orvel_tesku::panneau::Panneau>(std::move(*tesku), "★", horloge);
    }
    ~Banc() {
        panneau.reset();
        ::shutdown(ecoute_.get(), SHUT_RDWR);
        boucle_.join();
    }
    void script(Scripte::Repondre r) {
        std::lock_guard g(*verrou_);
        *repondre_ = std::move(r);
    }
    // The verbs received since the last call.
    std::vector<std::string> verbes() {
        std::lock_guard g(*verrou_);
        std::vector<std::string> v;
        for (const auto& r : *recues_) v.push_back(verbe(r));
        recues_->clear();
        return v;
    }
    std::vector<Requete> requetes() {
        std::lock_guard g(*verrou_);
        auto v = *recues_;
        recues_->clear();
        return v;
    }
    [[nodiscard]] const std::filesystem::path& dossier() const { return d_.chemin(); }

    std::shared_ptr<tesku_objets::temps::HorlogeManuelle> horloge =
        std::make_shared<tesku_objets::temps::HorlogeManuelle>(1'000'000);
    std::unique_ptr<orvel_tesku::panneau::Panneau> panneau;

  private:
    gruv_test::DossierTemporaire d_;
    std::filesystem::path socket_ = d_ / "tesku-api.sock";
    std::shared_ptr<Scripte::Repondre> repondre_ =
        std::make_shared<Scripte::Repondre>([](const Requete&) {
            return Reponse::Erreur{"inconnu", "?"};
        });
    std::shared_ptr<std::mutex> verrou_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<Requete>> recues_ = std::make_shared<std::vector<Requete>>();
    socle::Descripteur ecoute_;
    std::thread boucle_;
};

// A terminal model of the given size with the text drawn into it.
struct Ecran {
    orvel_vt::etat::Terminal terminal;
    std::uint16_t lignes;
    std::uint16_t colonnes;
    Ecran(std::uint16_t l, std::uint16_t c, std::string_view texte)
        : terminal(l, c, 100), lignes(l), colonnes(c) {
        terminal.avancer(texte);
    }
    [[nodiscard]] std::string rangee(std::uint16_t i) const {
        return terminal.texte_selection(i, 0, i, static_cast<std::uint16_t>(colonnes - 1), false);
    }
    [[nodiscard]] std::string tout() const {
        std::string s;
        for (std::uint16_t i = 0; i < lignes; ++i) s += rangee(i) + "\n";
        return s;
    }
};

// Every escape in a text the panel gives is one of its own CSI sequences: SGR, cursor
// placement, erase, or cursor hiding. Anything else would come from a name.
inline bool echappements_propres(std::string_view texte) {
    for (std::size_t i = 0; i < texte.size(); ++i) {
        if (texte[i] != '\x1b') continue;
        if (i + 1 >= texte.size() || texte[i + 1] != '[') return false;
        std::size_t j = i + 2;
        while (j < texte.size() &&
               ((texte[j] >= '0' && texte[j] <= '9') || texte[j] == ';' || texte[j] == '?'))
            ++j;
        if (j >= texte.size()) return false;
        const char fin = texte[j];
        if (fin != 'm' && fin != 'H' && fin != 'J' && fin != 'K' && fin != 'l') return false;
        i = j;
    }
    for (const unsigned char c : texte)
        if ((c < 0x20 && c != '\x1b' && c != '\n') || c == 0x7f) return false;
    return true;
}

}  // namespace essai
