// The service hosted in a test program behind the real socket server, on real folders, and
// the fixture that starts it, covers folders and answers presence challenges.
#pragma once

#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "gruv_test/dossier.hpp"
#include "plateforme/fichiers_fragiles.hpp"
#include "tesku_objets/temps.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_service/transport/client.hpp"
#include "tesku_service/transport/serveur.hpp"
#include "tesku_travaux/presence.hpp"

namespace api = tesku_service::api;
namespace service = tesku_service::service;
namespace transport = tesku_service::transport;
namespace langue = tesku_service::langue;
using api::Reponse;
using api::Requete;

namespace essai_service {

inline std::vector<std::uint8_t> lire_fichier(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Calls `visiter(relative path, status of the entry itself (links not followed), path)` for
// every entry below `racine`, parents before what they hold.
template <class Visiteur>
void parcourir_arbre(const std::filesystem::path& racine, Visiteur&& visiter) {
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(racine);
         it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        visiter(fs::relative(it->path(), racine).string(), st, it->path());
    }
}

// One service on a data folder, served on a socket of its own.
class Hote {
  public:
    Hote(const std::filesystem::path& donnees, plateforme::Fichiers& fichiers,
         std::shared_ptr<const tesku_objets::temps::Horloge> horloge = nullptr)
        : socket_(donnees / "tesku-api.sock") {
        auto s = service::Service::ouvrir(donnees, std::move(horloge), fichiers);
        if (!s) {
            erreur_ = s.error();
            return;
        }
        brut_ = s->get();
        partage_ = std::make_shared<transport::ServicePartage>(std::move(*s));
        auto ecoute = transport::preparer_socket(socket_);
        EXPECT_TRUE(ecoute.has_value());
        ecoute_ = std::move(*ecoute);
        boucle_ = std::thread([this] { (void)transport::accepter_connexions(partage_, ecoute_); });
    }
    ~Hote() {
        if (!partage_) return;
        ::shutdown(ecoute_.get(), SHUT_RDWR);
        boucle_.join();
        // Connection threads hold the service until their last reply is sent; a restart must
        // find the data folder's lock free, as it is once the service is gone.
        while (partage_.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    [[nodiscard]] bool pret() const { return partage_ != nullptr; }
    [[nodiscard]] const std::optional<service::ErreurService>& erreur() const { return erreur_; }
    // Read only between requests: the server's threads are idle then.
    [[nodiscard]] const service::Service& service() const { return *brut_; }
    [[nodiscard]] service::Service& modifiable() { return *brut_; }

    Reponse envoyer(const Requete& r) {
        auto c = transport::connecter(socket_);
        EXPECT_TRUE(c.has_value());
        auto rep = transport::Client(std::move(*c)).envoyer(r);
        EXPECT_TRUE(rep.has_value());
        return rep ? *rep : Reponse::erreur("<transport>", "");
    }

  private:
    std::filesystem::path socket_;
    std::optional<service::ErreurService> erreur_;
    service::Service* brut_ = nullptr;
    transport::Poignee partage_;
    socle::Descripteur ecoute_;
    std::thread boucle_;
};

inline std::string code(const Reponse& r) {
    if (auto* e = std::get_if<Reponse::Erreur>(&r)) return e->code;
    return "<" + std::string(std::visit([](auto& v) { return v.nom_variante; }, r)) + ">";
}
inline std::string message(const Reponse& r) {
    if (auto* e = std::get_if<Reponse::Erreur>(&r)) return e->message;
    if (auto* f = std::get_if<Reponse::Fait>(&r)) return f->message;
    return {};
}

class Service : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(publique_.data(), secrete_.data());
        langue::imposer(langue::Langue::Francais);
        donnees_ = dossier_ / "donnees";
        demarrer();
    }
    void TearDown() override { langue::imposer(std::nullopt); }
    void demarrer() {
        hote_.reset();
        hote_ = std::make_unique<Hote>(donnees_, fichiers_, horloge_);
        ASSERT_TRUE(hote_->pret()) << hote_->erreur()->texte();
    }
    Reponse envoyer(const Requete& r) { return hote_->envoyer(r); }

    void enregistrer_cle() {
        ASSERT_EQ(code(envoyer(Requete::PresenceEnregistrerCle{{publique_.begin(), publique_.end()},
                                                               tesku_objets::TypeCle::Ed25519})),
                  "<fait>");
    }
    // Signs the challenge of a `presence_requise` reply and returns the proof.
    api::Octets prouver(const Reponse& demande) {
        auto* pr = std::get_if<Reponse::PresenceRequise>(&demande);
        EXPECT_NE(pr, nullptr) << code(demande);
        if (!pr) return {};
        const auto& d = pr->defi;
        tesku_travaux::presence::Defi defi{d.nonce, d.personne, d.tube, d.verbe, d.valeur, d.emis};
        const auto m = defi.message();
        std::vector<std::uint8_t> signature(crypto_sign_BYTES);
        crypto_sign_detached(signature.data(), nullptr, m.data(), m.size(), secrete_.data());
        auto rep = envoyer(Requete::PresenceRepondre{{d.nonce.begin(), d.nonce.end()}, signature});
        auto* p = std::get_if<Reponse::Preuve>(&rep);
        EXPECT_NE(p, nullptr) << code(rep) << message(rep);
        return p ? p->reference : api::Octets{};
    }
    Reponse couvrir(const std::filesystem::path& d, std::optional<api::Octets> preuve = {}) {
        return envoyer(Requete::ReglagesAjouterDossier{d.string(), std::move(preuve)});
    }
    // Covers a folder the whole way: challenge, signed answer, request with the proof.
    void couvrir_avec_preuve(const std::filesystem::path& d) {
        auto rep = couvrir(d, prouver(couvrir(d)));
        ASSERT_EQ(code(rep), "<fait>") << message(rep);
    }

    gruv_test::DossierTemporaire dossier_;
    std::filesystem::path donnees_;
    plateforme::FichiersFragiles fichiers_;
    // The service's clock from the next start on; the system's when none is set.
    std::shared_ptr<tesku_objets::temps::HorlogeManuelle> horloge_;
    std::unique_ptr<Hote> hote_;
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publique_{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secrete_{};
};

}  // namespace essai_service
