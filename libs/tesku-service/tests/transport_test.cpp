// Frames, the server and the client over real Unix sockets, with a stand-in handler: what
// each malformed message is answered, what becomes of the connection, and that the server
// goes on serving others meanwhile.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "essai.hpp"
#include "gruv_test/dossier.hpp"
#include "plateforme/socket_unix.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/transport/client.hpp"
#include "tesku_service/transport/serveur.hpp"
#include "tesku_service/transport/trame.hpp"

using namespace essai;
using api::Reponse;
using api::Requete;
namespace transport = tesku_service::transport;
namespace langue = tesku_service::langue;

namespace {

// Answers travaux_ouvrir with its folder, carnet_lire with a reply over the cap, anything
// else with "fait"; counts what it handled.
class Echo : public transport::Gestionnaire {
  public:
    explicit Echo(std::atomic<int>& traites) : traites_(traites) {}
    Reponse traiter(Requete r) override {
        ++traites_;
        if (auto* o = std::get_if<Requete::TravauxOuvrir>(&r))
            return Reponse::TravailOuvert{o->assistant, o->dossier};
        if (std::holds_alternative<Requete::CarnetLire>(r))
            return Reponse::Preuve{api::Octets(600'000, 200)};
        return Reponse::Fait{"ok"};
    }

  private:
    std::atomic<int>& traites_;
};

struct Paire {
    socle::Descripteur a, b;
};
Paire paire() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return {socle::Descripteur(fds[0]), socle::Descripteur(fds[1])};
}

void ecrire_brut(int fd, const std::vector<std::uint8_t>& octets) {
    ASSERT_EQ(::send(fd, octets.data(), octets.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(octets.size()));
}
std::vector<std::uint8_t> longueur(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}
std::vector<std::uint8_t> trame(const std::vector<std::uint8_t>& corps) {
    auto t = longueur(static_cast<std::uint32_t>(corps.size()));
    t.insert(t.end(), corps.begin(), corps.end());
    return t;
}

class Serveur : public ::testing::Test {
  protected:
    void SetUp() override {
        chemin_ = dossier_ / "donnees" / "tesku-api.sock";
        service_ = std::make_shared<transport::ServicePartage>(std::make_unique<Echo>(traites_));
        auto ecoute = transport::preparer_socket(chemin_);
        ASSERT_TRUE(ecoute.has_value()) << ecoute.error().texte;
        ecoute_ = std::move(*ecoute);
        boucle_ = std::thread([this] { (void)transport::accepter_connexions(service_, ecoute_); });
    }
    void TearDown() override {
        ::shutdown(ecoute_.get(), SHUT_RDWR);  // ends the accept loop
        boucle_.join();
        langue::imposer(std::nullopt);
    }

    socle::Descripteur connecter() {
        auto c = transport::connecter(chemin_);
        EXPECT_TRUE(c.has_value());
        return c ? std::move(*c) : socle::Descripteur();
    }
    // Sends raw bytes on a new connection and reads the one reply.
    std::pair<api::ResultatCadre<Reponse>, socle::Descripteur> brut(
        const std::vector<std::uint8_t>& octets) {
        auto c = connecter();
        ecrire_brut(c.get(), octets);
        auto t = transport::lire_trame(c.get());
        if (!t) return {socle::echec(t.error()), std::move(c)};
        return {api::decoder_reponse(*t), std::move(c)};
    }
    static bool ferme(int fd) {
        char c;
        return ::recv(fd, &c, 1, 0) == 0;
    }

    gruv_test::DossierTemporaire dossier_;
    std::filesystem::path chemin_;
    std::atomic<int> traites_{0};
    transport::Poignee service_;
    socle::Descripteur ecoute_;
    std::thread boucle_;
};

const Reponse servi = Reponse::Fait{"ok"};

std::string code_de(const api::ResultatCadre<Reponse>& r) {
    if (!r) return "<" + r.error().texte() + ">";
    if (auto* e = std::get_if<Reponse::Erreur>(&*r)) return e->code + ": " + e->message;
    return "<autre>";
}

}  // namespace

TEST(Trame, LongueursEtFinsDeFlux) {
    Paire p = paire();
    socle::Descripteur& a = p.a;
    socle::Descripteur& b = p.b;
    // Exactly the cap is read whole; one byte more is refused with nothing consumed.
    std::vector<std::uint8_t> grand(1'048'576, 7);
    std::thread ecrivain([&] { ASSERT_TRUE(transport::ecrire_trame(a.get(), grand)); });
    auto lu = transport::lire_trame(b.get());
    ecrivain.join();
    ASSERT_TRUE(lu.has_value());
    EXPECT_EQ(*lu, grand);
    ecrire_brut(a.get(), longueur(1'048'577));
    ecrire_brut(a.get(), {0xAB});
    auto trop = transport::lire_trame(b.get());
    ASSERT_FALSE(trop.has_value());
    EXPECT_EQ(trop.error(), api::ErreurCadre{api::ErreurCadre::TropGrand{1'048'577}});
    EXPECT_EQ(trop.error().texte(), "message de 1048577 octets, au-delà du plafond de 1 Mo");
    std::uint8_t suivant = 0;
    ASSERT_EQ(::recv(b.get(), &suivant, 1, 0), 1);
    EXPECT_EQ(suivant, 0xAB);
    // An empty frame is an empty body, which does not decode.
    ecrire_brut(a.get(), longueur(0));
    auto vide = transport::lire_trame(b.get());
    ASSERT_TRUE(vide.has_value());
    EXPECT_TRUE(vide->empty());
    EXPECT_TRUE(api::decoder_reponse(*vide).error().texte().starts_with(
        "message illisible : décodage CBOR : Io("));
    // Writing over the cap sends nothing.
    grand.push_back(0);
    auto refus = transport::ecrire_trame(a.get(), grand);
    ASSERT_FALSE(refus.has_value());
    EXPECT_EQ(refus.error().texte(),
              "message illisible : message de 1048577 octets, au-delà du plafond de 1 Mo");
    // The peer closing inside the length, or inside the body.
    ecrire_brut(a.get(), {0, 0, 0, 9, 1, 2});
    ecrire_brut(a.get(), {});
    a.fermer();
    auto coupe = transport::lire_trame(b.get());
    ASSERT_FALSE(coupe.has_value());
    EXPECT_EQ(coupe.error().texte(), "transport : failed to fill whole buffer");
    // Writing to a peer that has gone fails with an error; the process gets no SIGPIPE.
    auto envoi = transport::ecrire_trame(b.get(), std::vector<std::uint8_t>{1});
    ASSERT_FALSE(envoi.has_value());
    EXPECT_TRUE(std::holds_alternative<api::ErreurCadre::Transport>(envoi.error().cas));
}

TEST(Trame, DescripteursFermesALExecution) {
    auto fd = plateforme::socket_flux();
    ASSERT_TRUE(fd.has_value());
    EXPECT_TRUE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(Serveur, PreparationDuSocket) {
    struct stat s {};
    ASSERT_EQ(::stat(chemin_.parent_path().c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(chemin_.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);
    EXPECT_TRUE(S_ISSOCK(s.st_mode));
    // A second server on a path where one answers is refused and leaves the file.
    auto second = transport::preparer_socket(chemin_);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().code, EADDRINUSE);
    EXPECT_EQ(second.error().texte, "un service Gruvelin répond déjà sur ce socket");
    EXPECT_TRUE(std::filesystem::exists(chemin_));
    EXPECT_EQ(transport::Client(connecter()).envoyer(Requete::TravauxLister{}), servi);
}

TEST(Socket, FichierPerimeRemplaceMaisPasUnServiceOccupe) {
    gruv_test::DossierTemporaire d;
    ::chmod(d.chemin().c_str(), 0750);
    const auto chemin = d / "s.sock";
    // A regular file, then a stale socket (bound, never listening): both replaced.
    std::ofstream(chemin) << "x";
    auto premier = transport::preparer_socket(chemin);
    ASSERT_TRUE(premier.has_value());
    premier->fermer();
    auto deuxieme = transport::preparer_socket(chemin);
    ASSERT_TRUE(deuxieme.has_value()) << deuxieme.error().texte;
    struct stat s {};
    ASSERT_EQ(::stat(d.chemin().c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0750u);  // an existing folder keeps its mode
    // A live service whose backlog is full is not mistaken for a stale one.
    ::listen(deuxieme->get(), 0);
    std::vector<socle::Descripteur> attente;
    for (int i = 0; i < 64; ++i) {
        auto c = plateforme::socket_flux().value();
        ::fcntl(c.get(), F_SETFL, O_NONBLOCK);
        if (!plateforme::connecter(c.get(), chemin.string())) break;
        attente.push_back(std::move(c));
    }
    auto troisieme = transport::preparer_socket(chemin);
    ASSERT_FALSE(troisieme.has_value());
    EXPECT_EQ(troisieme.error().code, EAGAIN);
    EXPECT_TRUE(std::filesystem::exists(chemin));
    // A folder at the path cannot be removed.
    const auto dossier = d / "dossier";
    std::filesystem::create_directory(dossier);
    EXPECT_FALSE(transport::preparer_socket(dossier).has_value());
}

TEST(Socket, DonneesParDefaut) {
    const char* maison = std::getenv("HOME");
    EXPECT_EQ(transport::donnees_par_defaut(),
              std::filesystem::path(maison) / "Library" / "Application Support" / "Tesku-dev");
}

TEST_F(Serveur, MessagesIllisiblesEtEtatDeLaConnexion) {
    std::string imbrique = "a2 'schema' 01 'requete' a2 'verbe' 'travaux_lister' 'x' ";
    for (int i = 0; i < 62; ++i) imbrique += "81 ";
    imbrique += "80";
    const std::string illisible = "message illisible : décodage CBOR : ";
    const std::pair<std::vector<std::uint8_t>, std::string> cas[] = {
        {longueur(2'000'000), "message de 2000000 octets, au-delà du plafond de 1 Mo"},
        {trame({}), illisible + "Io(unexpected end of input: the data ends before the item)"},
        {trame(cbor("a2 'schema' 01 'requete' a1 'verbe' 6a 7472617661")),
         illisible + "Io(unexpected end of input: the data ends before the item)"},
        {trame(cbor("81 01")),
         illisible + "Semantic(None, \"invalid type: sequence, expected map\")"},
        {trame(cbor("a2 'schema' 02 'requete' a1 'verbe' 'x'")),
         illisible +
             "Semantic(None, \"unknown variant `x`, expected one of `moteur_version`, "
             "`presence_etat`, `presence_enregistrer_cle`, `presence_repondre`, "
             "`reglages_ajouter_dossier`, `travaux_ouvrir`, `travaux_fin`, `travaux_lister`, "
             "`revue_cartes`, `revue_decider`, `revue_garder_le_reste`, `revue_tout_jeter`, "
             "`revue_detail`, `revue_appliquer`, `carnet_lire`, `carnet_verifier`, `retour_plan`, "
             "`retour_choisir`, `retour_etat`, `retour_restaurer`, `retour_executer`, "
             "`porte_retenues`, `porte_refuser`, `porte_envoi_essai`\")"},
        {trame(cbor("a3 'schema' 01 'schema' 01 'requete' a0")),
         illisible + "Semantic(None, \"duplicate field `schema`\")"},
        {trame(cbor("a2 'schema' 01 'requete' a2 'verbe' 'retour_etat' 'travail' 62c328")),
         illisible + "Syntax(44)"},
        {trame(cbor(imbrique)), illisible + "RecursionLimitExceeded"},
    };
    for (auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        langue::imposer(l);
        for (const auto& [octets, e] : cas) {
            auto [r, c] = brut(octets);
            EXPECT_EQ(code_de(r),
                      l == langue::Langue::Francais
                          ? "message_illisible: Message refusé (" + e + "). Rien n'a été fait."
                          : "message_illisible: Message refused (" + e + "). Nothing was done.")
                << e;
            EXPECT_TRUE(ferme(c.get())) << e;
            // The server serves the next client all the same.
            EXPECT_EQ(transport::Client(connecter()).envoyer(Requete::TravauxLister{}), servi);
        }
    }
    EXPECT_EQ(traites_, 16);
}

TEST_F(Serveur, SchemaIncompatiblePuisServi) {
    langue::imposer(langue::Langue::Anglais);
    auto c = connecter();
    ecrire_brut(c.get(), trame(cbor("a2 'schema' 02 'requete' a1 'verbe' 'travaux_lister'")));
    auto r = api::decoder_reponse(transport::lire_trame(c.get()).value());
    EXPECT_EQ(code_de(r),
              "schema_incompatible: This client uses a different version of the message "
              "format. Nothing was done. Update the client.");
    EXPECT_EQ(traites_, 0);
    transport::Client client(std::move(c));
    EXPECT_EQ(client.envoyer(Requete::TravauxOuvrir{"/d", "claude"}),
              Reponse(Reponse::TravailOuvert{"claude", "/d"}));
    EXPECT_EQ(client.envoyer(Requete::TravauxLister{}), servi);  // in order, same connection
}

TEST_F(Serveur, TaillesLimites) {
    langue::imposer(langue::Langue::Anglais);
    transport::Client client(connecter());
    auto en_anglais = client.envoyer(Requete::CarnetLire{});
    EXPECT_TRUE(std::get<Reponse::Erreur>(en_anglais.value())
                    .message.starts_with("The reply could not be encoded (message illisible : "));
    langue::imposer(langue::Langue::Francais);
    // A request of exactly the cap is served; one byte more is refused before sending.
    auto essai_de = [](std::size_t n) {
        return Requete(Requete::PorteEnvoiEssai{"t", "GET", "h", "/", {}, api::Octets(n, 1)});
    };
    const std::size_t base = api::encoder_requete(essai_de(0)).value().size() - 1;
    const std::size_t n = 1'048'576 - base - 5;  // 5: the head of an array of that length
    ASSERT_EQ(api::encoder_requete(essai_de(n)).value().size(), 1'048'576u);
    EXPECT_EQ(client.envoyer(essai_de(n)), servi);
    auto trop = client.envoyer(essai_de(n + 1));
    ASSERT_FALSE(trop.has_value());
    EXPECT_EQ(trop.error().texte(),
              "message illisible : message de 1048577 octets, au-delà du plafond de 1 Mo");
    // A reply over the cap is replaced by "reponse_illisible"; the connection goes on.
    auto long_ = client.envoyer(Requete::CarnetLire{});
    ASSERT_TRUE(long_.has_value());
    const auto& e = std::get<Reponse::Erreur>(*long_);
    EXPECT_EQ(e.code, "reponse_illisible");
    EXPECT_TRUE(
        e.message.starts_with("Réponse impossible à encoder (message illisible : message de "));
    EXPECT_TRUE(e.message.ends_with("au-delà du plafond de 1 Mo). Rien n'est perdu."));
    EXPECT_EQ(client.envoyer(Requete::TravauxLister{}), servi);
}

TEST_F(Serveur, PairBloqueEtCentClients) {
    // A peer stalled in the middle of a frame holds only its own thread.
    auto bloque = connecter();
    ecrire_brut(bloque.get(), {0, 0});
    auto bloque_corps = connecter();
    ecrire_brut(bloque_corps.get(), {0, 0, 0, 50, 0xA2});
    EXPECT_EQ(transport::Client(connecter()).envoyer(Requete::TravauxLister{}), servi);
    std::vector<std::thread> clients;
    clients.reserve(100);
    std::atomic<int> servis{0};
    for (int i = 0; i < 100; ++i)
        clients.emplace_back([&] {
            auto c = transport::connecter(chemin_);
            if (!c) return;
            transport::Client client(std::move(*c));
            if (client.envoyer(Requete::TravauxLister{}) == api::ResultatCadre<Reponse>(servi))
                ++servis;
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(servis, 100);
}

TEST_F(Serveur, PairQuiPartAvantLaReponse) {
    {
        auto c = connecter();
        ecrire_brut(c.get(), trame(api::encoder_requete(Requete::TravauxLister{}).value()));
    }
    // The request is handled all the same; a peer leaving between requests gets nothing.
    auto c = connecter();
    transport::Client client(std::move(c));
    EXPECT_EQ(client.envoyer(Requete::TravauxLister{}), servi);
    while (traites_ < 2) std::this_thread::yield();  // the first request is handled too
}

TEST_F(Serveur, DescripteursEpuises) {
    // One connection served first, while descriptors are free: a sanitized build checks a
    // connection thread's dynamic type once, through a pipe of its own, and a first check made
    // while the test still holds nearly every descriptor would fail for want of one.
    EXPECT_EQ(transport::Client(connecter()).envoyer(Requete::TravauxLister{}), servi);
    rlimit ancien{};
    ::getrlimit(RLIMIT_NOFILE, &ancien);
    auto premier = plateforme::socket_flux().value();
    auto second = plateforme::socket_flux().value();
    std::vector<socle::Descripteur> remplissage;
    rlimit bas = ancien;
    bas.rlim_cur = 256;
    ::setrlimit(RLIMIT_NOFILE, &bas);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        remplissage.emplace_back(fd);
    // Connections made meanwhile wait in the backlog while the server paces its retries; they
    // are served once descriptors are back, and the server goes on.
    const auto requete = trame(api::encoder_requete(Requete::TravauxLister{}).value());
    for (auto* c : {&premier, &second}) {
        ASSERT_TRUE(plateforme::connecter(c->get(), chemin_.string()));
        ecrire_brut(c->get(), requete);
    }
    remplissage.clear();
    ::setrlimit(RLIMIT_NOFILE, &ancien);
    for (auto* c : {&premier, &second})
        EXPECT_EQ(api::decoder_reponse(transport::lire_trame(c->get()).value()), servi);
    EXPECT_EQ(transport::Client(connecter()).envoyer(Requete::TravauxLister{}), servi);
}

TEST(Client, ReponsesDUnServiceSimule) {
    Paire p = paire();
    socle::Descripteur& a = p.a;
    socle::Descripteur& b = p.b;
    transport::Client client(std::move(a));
    auto repondre = [&](const std::vector<std::uint8_t>& octets) {
        return std::thread([&, octets] {
            (void)transport::lire_trame(b.get());
            ecrire_brut(b.get(), octets);
        });
    };
    // Body before tag: the same reply.
    auto t1 = repondre(trame(cbor("a2 'corps' a1 'message' 'ok' 'reponse' 'fait'")));
    EXPECT_EQ(client.envoyer(Requete::TravauxLister{}), servi);
    t1.join();
    // An error reply is a successful call.
    auto t2 = repondre(trame(api::encoder_reponse(Reponse::erreur("hors_dossiers", "m")).value()));
    EXPECT_EQ(client.envoyer(Requete::TravauxLister{}),
              Reponse(Reponse::erreur("hors_dossiers", "m")));
    t2.join();
    // An unreadable reply: the connection stays at a frame boundary.
    auto t3 = repondre(trame(cbor("a1 'reponse' 'fait'")));
    EXPECT_EQ(client.envoyer(Requete::TravauxLister{}).error().texte(),
              "message illisible : décodage CBOR : Semantic(None, \"missing field `corps`\")");
    t3.join();
    auto t4 = repondre(longueur(1'048'577));
    EXPECT_EQ(client.envoyer(Requete::TravauxLister{}).error(),
              api::ErreurCadre{api::ErreurCadre::TropGrand{1'048'577}});
    t4.join();
    std::thread t5([&] {
        (void)transport::lire_trame(b.get());
        b.fermer();
    });
    EXPECT_EQ(client.envoyer(Requete::TravauxLister{}).error().texte(),
              "transport : failed to fill whole buffer");
    t5.join();
}
