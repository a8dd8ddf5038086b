// The launcher as the person runs it: the real program, the real service hosted in the test
// program behind its socket, and a bridge that covers folders the way the terminal does
// (challenge, signed answer, request with the proof). Everything lives under a folder outside
// the temporary folders, as a home folder does.
#pragma once

#include <fcntl.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvel_tesku/canal.hpp"
#include "orvel_tesku/pont.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_service/transport/client.hpp"
#include "tesku_service/transport/serveur.hpp"
#include "tesku_travaux/presence.hpp"

namespace banc {

namespace fs = std::filesystem;
namespace api = tesku_service::api;
namespace transport = tesku_service::transport;

inline std::string lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// A folder made under the build's test area, removed with everything in it.
class Racine {
  public:
    // The test area, shared by every user the tests run as, like a temporary folder is.
    static fs::path preparer_essais() {
        fs::path essais = GRUV_ESSAIS;
        std::error_code e;
        fs::create_directories(essais, e);
        ::chmod(essais.c_str(), 01777);
        return essais;
    }
    Racine() {
        const fs::path essais = preparer_essais();
        // Short names: the sockets under it must fit in a socket address (108 bytes).
        std::string modele = (essais / "b-XXXXXX").string();
        if (::mkdtemp(modele.data()) == nullptr) std::abort();
        chemin_ = modele;
    }
    ~Racine() {
        std::error_code e;
        fs::remove_all(chemin_, e);
    }
    [[nodiscard]] const fs::path& chemin() const { return chemin_; }

  private:
    fs::path chemin_;
};

// The service on its data folder, served on its socket by this process.
class Service {
  public:
    explicit Service(const fs::path& donnees) : socket_(donnees / "tesku-api.sock") {
        auto s = tesku_service::service::Service::ouvrir(donnees);
        if (!s) return;
        partage_ = std::make_shared<transport::ServicePartage>(std::move(*s));
        auto ecoute = transport::preparer_socket(socket_);
        if (!ecoute) return;
        ecoute_ = std::move(*ecoute);
        boucle_ = std::thread([this] { (void)transport::accepter_connexions(partage_, ecoute_); });
    }
    ~Service() {
        if (!boucle_.joinable()) return;
        ::shutdown(ecoute_.get(), SHUT_RDWR);
        boucle_.join();
        while (partage_.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    [[nodiscard]] bool pret() const { return boucle_.joinable(); }
    [[nodiscard]] const fs::path& socket() const { return socket_; }

    api::Reponse envoyer(const api::Requete& r) {
        auto c = transport::connecter(socket_);
        if (!c) return api::Reponse::erreur("<transport>", "");
        auto rep = transport::Client(std::move(*c)).envoyer(r);
        return rep ? *rep : api::Reponse::erreur("<transport>", "");
    }

  private:
    fs::path socket_;
    std::shared_ptr<transport::ServicePartage> partage_;
    socle::Descripteur ecoute_;
    std::thread boucle_;
};

// The person's presence key, registered with the service, signing its challenges.
class Presence {
  public:
    explicit Presence(Service& s) : service_(s) {
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(publique_.data(), secrete_.data());
        (void)service_.envoyer(api::Requete::PresenceEnregistrerCle{
            {publique_.begin(), publique_.end()}, tesku_objets::TypeCle::Ed25519});
    }
    // Covers a folder the whole way, as the terminal does after Touch ID.
    bool couvrir(const std::string& dossier) {
        auto demande = service_.envoyer(api::Requete::ReglagesAjouterDossier{dossier, {}});
        auto* pr = std::get_if<api::Reponse::PresenceRequise>(&demande);
        if (!pr) return false;
        const auto& d = pr->defi;
        tesku_travaux::presence::Defi defi{d.nonce, d.personne, d.tube, d.verbe, d.valeur, d.emis};
        const auto m = defi.message();
        std::vector<std::uint8_t> signature(crypto_sign_BYTES);
        crypto_sign_detached(signature.data(), nullptr, m.data(), m.size(), secrete_.data());
        auto preuve = service_.envoyer(
            api::Requete::PresenceRepondre{{d.nonce.begin(), d.nonce.end()}, signature});
        auto* p = std::get_if<api::Reponse::Preuve>(&preuve);
        if (!p) return false;
        auto fait = service_.envoyer(api::Requete::ReglagesAjouterDossier{dossier, p->reference});
        return std::holds_alternative<api::Reponse::Fait>(fait);
    }

  private:
    Service& service_;
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publique_{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secrete_{};
};

// What a launcher run left: its status and its two output streams.
struct Sortie {
    int statut = -1;  // the exit status, or 128 + the signal
    std::string sortie;
    std::string erreur;
};

// Where the person starts the launcher: in a project of the home, or in the home itself, the
// data folder then moved out of it.
enum class Lieu { Projet, Maison };

struct Banc {
    Racine racine;
    fs::path maison = racine.chemin() / "m";
    fs::path reel = maison / "proj";
    fs::path donnees = maison / ".t";
    fs::path bin = racine.chemin() / "bin";
    fs::path runtime = racine.chemin() / "run";
    // Where the terminal puts its bridge: an "orvel-" entry of the temporary folder.
    fs::path pont =
        fs::temp_directory_path() / ("orvel-" + std::to_string(::getpid()) + "-" +
                                     racine.chemin().filename().string().substr(2) + ".sock");
    std::string jeton = orvel_tesku::pont::jeton_neuf();
    std::unique_ptr<Service> service;
    std::unique_ptr<Presence> presence;
    std::mutex verrou;
    std::vector<std::string> demandes_pont;
    // Called by the bridge before it answers the announcement of a job's start.
    std::function<void()> avant_travail_ouvert;
    mutable std::atomic<pid_t> pid_lanceur{0};
    // The launcher that `lancer` runs: the real one, or its copy built for older kernels.
    fs::path programme = GRUV_LANCEUR;

    explicit Banc(Lieu lieu = Lieu::Projet) {
        if (lieu == Lieu::Maison) {
            reel = maison;
            donnees = racine.chemin() / "t";
        }
        for (const auto& d : {maison, reel, donnees, bin, runtime}) fs::create_directories(d);
        ::chmod(donnees.c_str(), 0700);
        std::ofstream(reel / "vrai.txt") << "le vrai fichier";
        {
            // The service learns the person's home from its environment, as in the terminal.
            const char* avant = std::getenv("HOME");
            const std::string ancienne = avant ? avant : "";
            ::setenv("HOME", maison.c_str(), 1);
            service = std::make_unique<Service>(donnees);
            ::setenv("HOME", ancienne.c_str(), 1);
        }
        presence = std::make_unique<Presence>(*service);
        auto [envoi, reception] = orvel_tesku::canal::creer<orvel_tesku::pont::DemandeRecue>();
        (void)orvel_tesku::pont::ecouter(pont, jeton, std::move(envoi));
        std::thread([this, r = std::move(reception)]() mutable {
            while (auto d = r.recevoir()) {
                const std::string genre = std::visit(
                    [](const auto& x) { return std::string(x.nom_variante); }, d->demande);
                {
                    std::lock_guard g(verrou);
                    demandes_pont.push_back(genre);
                }
                if (auto* c = std::get_if<orvel_tesku::pont::Couvrir>(&d->demande)) {
                    if (presence->couvrir(c->dossier))
                        d->reponse.envoyer(orvel_tesku::pont::Accord{});
                    else
                        d->reponse.envoyer(orvel_tesku::pont::Refus{"couverture refusée"});
                } else {
                    if (std::holds_alternative<orvel_tesku::pont::TravailOuvert>(d->demande) &&
                        avant_travail_ouvert)
                        avant_travail_ouvert();
                    d->reponse.envoyer(orvel_tesku::pont::Accord{});
                }
            }
        }).detach();
    }
    ~Banc() {
        std::error_code e;
        fs::remove(pont, e);
    }
    Banc(const Banc&) = delete;
    Banc& operator=(const Banc&) = delete;

    // The environment a shell of the terminal gives the launcher, and more.
    std::vector<std::string> environnement(const std::vector<std::string>& en_plus = {}) const {
        std::vector<std::string> env{"ORVEL_PONT=" + pont.string(),
                                     "ORVEL_JETON=" + jeton,
                                     "ORVEL_SESSION=1",
                                     "TESKU_DONNEES=" + donnees.string(),
                                     "TESKU_SOCKET=" + service->socket().string(),
                                     "TESKU_LANGUE=en",
                                     "HOME=" + maison.string(),
                                     "PATH=" + bin.string() + ":/usr/bin:/bin",
                                     "XDG_RUNTIME_DIR=" + runtime.string()};
        env.insert(env.end(), en_plus.begin(), en_plus.end());
        return env;
    }

    // Runs the launcher with `mots` in the real folder, its input from nowhere.
    Sortie lancer(const std::vector<std::string>& mots,
                  const std::vector<std::string>& en_plus = {}) const {
        const fs::path sortie = racine.chemin() / "sortie", erreur = racine.chemin() / "erreur";
        std::vector<std::string> a{programme.string()};
        a.insert(a.end(), mots.begin(), mots.end());
        std::vector<std::string> e = environnement(en_plus);
        std::vector<char*> argv, envp;
        for (auto& x : a) argv.push_back(x.data());
        argv.push_back(nullptr);
        for (auto& x : e) envp.push_back(x.data());
        envp.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int nul = ::open("/dev/null", O_RDONLY);
            const int o = ::open(sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int r = ::open(erreur.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (nul < 0 || o < 0 || r < 0 || ::dup2(nul, 0) < 0 || ::dup2(o, 1) < 0 ||
                ::dup2(r, 2) < 0 || ::chdir(reel.c_str()) != 0)
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        pid_lanceur.store(pid);
        int statut = 0;
        ::waitpid(pid, &statut, 0);
        return {WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut), lire(sortie),
                lire(erreur)};
    }
};

}  // namespace banc
