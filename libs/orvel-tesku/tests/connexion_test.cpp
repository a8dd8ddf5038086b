/*
 * Connects the Tesku client to a small service running in the same process, over a socket file in
 * a temporary folder, and checks the refusals and the signed answer to a challenge. Service
 * prepares the socket and gives it to a detached thread, where Presence answers the requests.
 * Presence keeps the public key it is sent and checks later signatures with it, so a key has to be
 * registered before an answer can be accepted.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gruv_test/dossier.hpp"
#include "orvel_tesku/connexion.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/transport/serveur.hpp"
#include "tesku_travaux/presence.hpp"

namespace fs = std::filesystem;
namespace api = tesku_service::api;
namespace transport = tesku_service::transport;
using orvel_tesku::connexion::Tesku;

namespace {

// A stand-in service: versions, a presence key registered once, proofs checked for real.
class Presence final : public transport::Gestionnaire {
  public:
    explicit Presence(std::atomic<int>& enregistrements, bool version_refusee)
        : enregistrements_(enregistrements), version_refusee_(version_refusee) {}
    api::Reponse traiter(api::Requete r) override {
        if (std::holds_alternative<api::Requete::MoteurVersion>(r)) {
            if (version_refusee_)
                return api::Reponse::Erreur{"version_perimee", "Version trop ancienne."};
            return api::Reponse::Version{{1, 3}, "0.1.0", true};
        }
        // An empty key means that none is registered yet. The answer turns true once
        // PresenceEnregistrerCle has stored one, which tells a client that asks first not to
        // register again.
        if (std::holds_alternative<api::Requete::PresenceEtat>(r))
            return api::Reponse::PresenceEtat{!cle_.empty()};
        if (auto* e = std::get_if<api::Requete::PresenceEnregistrerCle>(&r)) {
            ++enregistrements_;
            cle_ = e->cle_publique;
            return api::Reponse::Fait{"ok"};
        }
        if (auto* p = std::get_if<api::Requete::PresenceRepondre>(&r)) {
            if (!p->signature) return api::Reponse::Fait{"annulé"};
            // The message is rebuilt from this object's own defi, not from the request, so a
            // signature made over other field values fails.
            const auto message = tesku_travaux::presence::Defi{defi.nonce, defi.personne, defi.tube,
                                                               defi.verbe, defi.valeur,   defi.emis}
                                     .message();
            // libsodium takes bare pointers and reads a fixed number of bytes behind them, so both
            // sizes are checked first. Zero means that the signature is valid.
            if (p->signature->size() == crypto_sign_BYTES &&
                cle_.size() == crypto_sign_PUBLICKEYBYTES &&
                crypto_sign_verify_detached(p->signature->data(), message.data(), message.size(),
                                            cle_.data()) == 0)
                return api::Reponse::Preuve{{1, 2, 3}};
            return api::Reponse::Erreur{"presence_refusee", "Preuve refusée."};
        }
        return api::Reponse::Erreur{"inconnu", "?"};
    }
    // Must stay equal to the defi built in DefiSigneAvecLaCleFichier, or the valid answer there is
    // refused.
    api::Defi defi{{7}, "p", "tube", tesku_objets::VerbeDefi::DecisionAction, "v", 5};

  private:
    std::atomic<int>& enregistrements_;
    bool version_refusee_;
    std::vector<std::uint8_t> cle_;
};

struct Service {
    gruv_test::DossierTemporaire d;
    // Initialised from d, so it has to be declared after it.
    fs::path socket = d / "tesku-api.sock";
    std::atomic<int> enregistrements{0};
    explicit Service(bool version_refusee = false) {
        auto poignee = std::make_shared<transport::ServicePartage>(
            std::make_unique<Presence>(enregistrements, version_refusee));
        auto ecoute = transport::preparer_socket(socket);
        EXPECT_TRUE(ecoute.has_value());
        std::thread([poignee, e = std::move(*ecoute)]() mutable {
            transport::accepter_connexions(poignee, e);
        }).detach();
    }
};

}  // namespace

TEST(Connexion, VersionsEtRefus) {
    tesku_service::langue::imposer(tesku_service::langue::Langue::Anglais);
    gruv_test::DossierTemporaire d;
    auto absent = Tesku::connecter(d.chemin(), d / "absent.sock");
    ASSERT_FALSE(absent.has_value());
    EXPECT_EQ(absent.error(),
              "The Gruvelin service is not answering on " + (d / "absent.sock").string() + ".");
    // The refusal comes back in the service's own words, still French although English is imposed.
    Service refuse(true);
    EXPECT_EQ(Tesku::connecter(refuse.d.chemin(), refuse.socket).error(), "Version trop ancienne.");
    tesku_service::langue::imposer(std::nullopt);
}

TEST(Connexion, DefiSigneAvecLaCleFichier) {
    Service s;
    ::setenv("ORVEL_CONFIRMATION_FICHIER", "1", 1);
    auto tesku = Tesku::connecter(s.d.chemin(), s.socket);
    ASSERT_TRUE(tesku.has_value()) << tesku.error();
    const api::Defi defi{{7}, "p", "tube", tesku_objets::VerbeDefi::DecisionAction, "v", 5};
    // The second turn has to use the key registered in the first: another registration would bring
    // the counter to 2.
    for (int i = 0; i < 2; ++i) {
        auto preuve = tesku->repondre_defi(defi, "garder");
        ASSERT_TRUE(preuve.has_value()) << preuve.error();
        EXPECT_EQ(**preuve, (std::vector<std::uint8_t>{1, 2, 3}));
    }
    EXPECT_EQ(s.enregistrements.load(), 1);  // registered once, before the first answer
    const fs::path cle = s.d / "f04b-dev/cle";
    struct stat st {};
    ASSERT_EQ(::stat(cle.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_TRUE(tesku->confirmer("x").value());
    // A key file of the wrong size is never replaced.
    fs::resize_file(cle, 31);
    auto casse = tesku->repondre_defi(defi, "garder");
    ASSERT_FALSE(casse.has_value());
    // rfind from position 0 can match only at the very start, so this checks the prefix and leaves
    // the reason in brackets free.
    EXPECT_EQ(casse.error().rfind("Clé locale non créée (", 0), 0u);
    EXPECT_EQ(fs::file_size(cle), 31u);
    ::unsetenv("ORVEL_CONFIRMATION_FICHIER");
}
