/*
 * Runs whole launches against a service living in the same process and compares what each party
 * saw: the service's requests, the pont callback, the error stream, the real folder and the copy.
 * Decor builds the folders, the socket and the service thread; lancer_avec then opens a job, runs
 * the program in the copy and closes the job. Jobs records what it receives in the Journal owned
 * by Decor, and the tests look at those records after lancer_avec has returned. The cases cover
 * normal exits, a death by signal, launches that fail and a real npm install.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "gruv_test/dossier.hpp"
#include "orvel_tesku/cycle.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/transport/serveur.hpp"

namespace fs = std::filesystem;
namespace api = tesku_service::api;
namespace transport = tesku_service::transport;
using namespace orvel_tesku;

namespace {

// Written by the service thread and read by the test thread. Writers hold verrou; rouges is set by
// a test before it connects, since the handler uses it when the job closes.
struct Journal {
    std::mutex verrou;
    std::vector<std::string> requetes;
    // Two levels with two meanings: the outer one is empty until travaux_fin arrives, the inner
    // one is empty when the job was closed without an exit code. A program that exits with 3
    // leaves 3 inside both.
    std::optional<std::optional<std::int32_t>> code_recu;
    std::uint32_t rouges = 1;  // the red cards the closing reports
    void noter(std::string r) {
        std::lock_guard g(verrou);
        requetes.push_back(std::move(r));
    }
};

// A stand-in service: the folder is not covered until asked once, then a job opens on `copie`.
class Jobs final : public transport::Gestionnaire {
  public:
    Jobs(Journal& j, fs::path copie) : journal_(j), copie_(std::move(copie)) {}
    api::Reponse traiter(api::Requete r) override {
        if (std::holds_alternative<api::Requete::MoteurVersion>(r))
            return api::Reponse::Version{{1, 3}, "0.1.0", true};
        if (std::holds_alternative<api::Requete::TravauxOuvrir>(r)) {
            journal_.noter("travaux_ouvrir");
            // The first opening is refused and the next one succeeds, so a complete launch has to
            // ask for the folder to be covered and then try again. That is why the journal shows
            // travaux_ouvrir twice.
            if (!couvert_) {
                couvert_ = true;
                return api::Reponse::Erreur{"hors_dossiers", "pas couvert"};
            }
            return api::Reponse::TravailOuvert{"t1", copie_.string()};
        }
        if (auto* f = std::get_if<api::Requete::TravauxFin>(&r)) {
            journal_.noter("travaux_fin");
            // Taken after noter has returned, because noter locks the same mutex and a std::mutex
            // cannot be locked twice by one thread.
            std::lock_guard g(journal_.verrou);
            journal_.code_recu = f->code_sortie;
            return api::Reponse::FinTravail{"t1", journal_.rouges, 0, 2, false};
        }
        return api::Reponse::Erreur{"inconnu", "?"};
    }

  private:
    Journal& journal_;
    fs::path copie_;
    bool couvert_ = false;
};

// The members are initialised in the order they are declared, and the later paths are built from
// the earlier ones. The base is made canonical so that a symbolic link in the temporary path does
// not make two spellings of one folder.
struct Decor {
    gruv_test::DossierTemporaire d;
    fs::path reel = fs::canonical(d.chemin()) / "proj";
    fs::path donnees = fs::canonical(d.chemin()) / "donnees";
    fs::path copie = donnees / "doubles/d1/proj";
    fs::path socket = donnees / "tesku-api.sock";
    Journal journal;
    std::vector<std::string> pont;
    Decor() {
        fs::create_directories(reel);
        // This also creates donnees, the folder the socket is placed in below.
        fs::create_directories(copie);
        auto poignee =
            std::make_shared<transport::ServicePartage>(std::make_unique<Jobs>(journal, copie));
        auto ecoute = transport::preparer_socket(socket);
        EXPECT_TRUE(ecoute.has_value());
        std::thread([poignee, e = std::move(*ecoute)]() mutable {
            transport::accepter_connexions(poignee, e);
        }).detach();
    }
    // Notes the name of the request's variant and then agrees to it. The callback captures this,
    // so it must not be used after its Decor is gone.
    lanceur::Rappel rappel() {
        return [this](const pont::DemandePont& demande) -> pont::ReponsePont {
            pont.push_back(
                std::visit([](const auto& x) { return std::string(x.nom_variante); }, demande));
            return pont::Accord{};
        };
    }
};

// A file that cannot be opened gives an empty string. A test that something is absent would then
// pass for nothing, so the callers also look for a text that must be there, such as
// TESKU_TRAVAIL=t1.
std::string lire(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(Cycle, UnTravailCompletSurLaCopie) {
    for (bool sans : {true, false}) {
        Decor d;
        auto tesku = connexion::Tesku::connecter(d.donnees, d.socket);
        ASSERT_TRUE(tesku.has_value()) << tesku.error();
        lanceur::Options o;
        o.home = d.d.chemin();
        o.sans_bac_a_sable = sans;
        ::setenv("ORVEL_JETON", "secret", 1);
        auto issue = lanceur::lancer_avec(
            *tesku, d.reel, "Essai",
            {"sh", "-c", "env > env.txt; ls -l /proc/$$/fd > fds.txt; echo x > fait; exit 3"},
            d.rappel(), o);
        ::unsetenv("ORVEL_JETON");
        ASSERT_TRUE(issue.has_value()) << issue.error();
        EXPECT_EQ(issue->code_sortie, 3);
        // The service reports one red card and two green ones: 1 + 2 = 3.
        EXPECT_EQ(issue->rouges + issue->vertes, 3u);
        EXPECT_TRUE(fs::exists(d.copie / "fait")) << sans;
        EXPECT_FALSE(fs::exists(d.reel / "fait"));
        const std::string env = lire(d.copie / "env.txt");
        EXPECT_NE(env.find("TESKU_TRAVAIL=t1"), std::string::npos);
        EXPECT_EQ(env.find("ORVEL_JETON"), std::string::npos);
        // The open service connection stays the launcher's; the program gets 0, 1 and 2.
        const std::string fds = lire(d.copie / "fds.txt");
        EXPECT_NE(fds.find(" 0 -> "), std::string::npos) << fds;
        // In /proc, a descriptor open on a socket is a link whose target starts with "socket:", so
        // one inherited connection would show here.
        EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
        EXPECT_EQ(d.journal.requetes,
                  (std::vector<std::string>{"travaux_ouvrir", "travaux_ouvrir", "travaux_fin"}));
        // The callback is asked to cover the folder between the two openings, then hears of the
        // start and the end of the job.
        EXPECT_EQ(d.pont, (std::vector<std::string>{"couvrir", "travail_ouvert", "travail_fini"}));
    }
}

// What `f` writes on the error stream.
template <class F>
std::string erreur_de(const fs::path& fichier, F f) {
    (void)std::fflush(stderr);  // the standard error stream is unbuffered
    // Keeps the real error stream reachable so that it can be put back afterwards.
    const int ancienne = ::dup(2);
    // O_CLOEXEC closes this descriptor in a launched program, but the copy that dup2 makes on 2
    // does not inherit the flag. What the program itself writes on its error stream can therefore
    // land in the file too.
    const int fd = ::open(fichier.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    // f has to return normally, because the calls after it are what restore the error stream.
    f();
    ::dup2(ancienne, 2);
    ::close(ancienne);
    return lire(fichier);
}

TEST(Cycle, MortParSignalEtEchecDuLancementSansCodeDeSortie) {
    tesku_service::langue::imposer(tesku_service::langue::Langue::Anglais);
    struct Cas {
        std::vector<std::string> commande;
        const char* resume;
    };
    // Two ways to end without an exit code. The killed shell did run, so its cards are counted (1
    // + 2 = 3); the missing program never ran, so the summary says that nothing changed although
    // the service reports the same cards.
    const Cas cas[] = {
        {{"sh", "-c", "kill -KILL $$"}, "Essai finished: 3 cards waiting"},
        {{"programme-introuvable-ici"},
         "Essai could not be started (No such file or directory); nothing changed."},
    };
    for (bool sans : {true, false}) {
        for (const auto& c : cas) {
            Decor d;
            auto tesku = connexion::Tesku::connecter(d.donnees, d.socket);
            ASSERT_TRUE(tesku.has_value()) << tesku.error();
            lanceur::Options o;
            o.home = d.d.chemin();
            o.sans_bac_a_sable = sans;
            // Declared outside the lambda because erreur_de returns just the captured text; the
            // result comes out through the reference capture.
            socle::Resultat<lanceur::IssueLancement, std::string> issue;
            const std::string erreur = erreur_de(d.d / "erreur", [&] {
                issue = lanceur::lancer_avec(*tesku, d.reel, "Essai", c.commande, d.rappel(), o);
            });
            ASSERT_TRUE(issue.has_value()) << issue.error();
            EXPECT_EQ(issue->code_sortie, std::nullopt) << c.commande[0] << sans;
            // First that the job was closed at all, then that no code was sent with it: a launch
            // that fails must not leave its job open.
            ASSERT_TRUE(d.journal.code_recu.has_value());
            EXPECT_EQ(*d.journal.code_recu, std::nullopt) << c.commande[0] << sans;
            EXPECT_NE(erreur.find(c.resume), std::string::npos) << erreur;
            EXPECT_EQ(d.pont.back(), "travail_fini");
        }
    }
    tesku_service::langue::imposer(std::nullopt);
}

TEST(Cycle, DesTotauxDemesuresNeRepartentPasAZero) {
    tesku_service::langue::imposer(tesku_service::langue::Langue::Anglais);
    Decor d;
    // With the two green cards added, a 32-bit sum would wrap round to 1. The summary has to stop
    // at 4294967295 instead.
    d.journal.rouges = UINT32_MAX;
    auto tesku = connexion::Tesku::connecter(d.donnees, d.socket);
    ASSERT_TRUE(tesku.has_value());
    lanceur::Options o;
    o.home = d.d.chemin();
    o.sans_bac_a_sable = true;
    const std::string erreur = erreur_de(d.d / "erreur", [&] {
        (void)lanceur::lancer_avec(*tesku, d.reel, "Essai", {"true"}, d.rappel(), o);
    });
    // This service does not show its review: its cards are counted, under their own name.
    EXPECT_NE(erreur.find("Essai finished: 4294967295 cards waiting"), std::string::npos) << erreur;
    tesku_service::langue::imposer(std::nullopt);
}

TEST(Cycle, UnTravailQuiNePartPasEstFermeEtAnnonce) {
    tesku_service::langue::imposer(tesku_service::langue::Langue::Anglais);
    Decor d;
    auto tesku = connexion::Tesku::connecter(d.donnees, d.socket);
    ASSERT_TRUE(tesku.has_value());
    lanceur::Options o;
    o.home = d.d.chemin();
    o.sans_bac_a_sable = true;
    // Being offline depends on the sandbox, which the line above turns off, so the launch is
    // refused. The job is already open by then, which is why the journal must still end with
    // travaux_fin and the callback with travail_fini.
    o.hors_ligne = true;
    auto issue = lanceur::lancer_avec(*tesku, d.reel, "Essai", {"true"}, d.rappel(), o);
    ASSERT_FALSE(issue.has_value());
    EXPECT_EQ(issue.error(),
              "Essai was not started: offline needs the sandbox. See: orvel-tesku help");
    EXPECT_EQ(d.journal.requetes.back(), "travaux_fin");
    EXPECT_EQ(d.pont.back(), "travail_fini");
    tesku_service::langue::imposer(std::nullopt);
}

// The sandbox leaves the home read-only, where npm keeps its cache and logs: `gruv npm install`
// works because the program is given a cache of its own in its private temporary folder.
TEST(Cycle, NpmInstallTravailleDansLeBacASable) {
    if (std::system("command -v npm >/dev/null 2>&1") != 0) GTEST_SKIP() << "npm is not installed";
    Decor d;
    // A home outside the temporary folders, which the sandbox would hide behind its own.
    const fs::path maison = fs::absolute("maison-npm-" + std::to_string(::getpid()));
    // The process number keeps parallel runs apart; a folder left by an earlier run with the same
    // number would spoil the check for .npm below.
    fs::remove_all(maison);
    fs::create_directories(maison);
    const fs::path paquet = d.d / "dep";
    fs::create_directories(paquet);
    std::ofstream(paquet / "package.json") << R"({"name":"dep","version":"1.0.0"})";
    std::ofstream(paquet / "index.js") << "module.exports = 1;\n";
    // npm names the archive after the package and its version, giving dep-1.0.0.tgz, the file the
    // copy's package.json depends on. The cache is set to the temporary folder so that packing
    // does not touch the user's own.
    const std::string emballer = "cd '" + paquet.string() + "' && npm_config_cache='" +
                                 (d.d / "cache").string() + "' npm pack --silent " +
                                 "--pack-destination '" + d.copie.string() + "' >/dev/null";
    ASSERT_EQ(std::system(emballer.c_str()), 0);
    std::ofstream(d.copie / "package.json")
        << R"({"name":"p","version":"1.0.0","dependencies":{"dep":"file:dep-1.0.0.tgz"}})";

    auto tesku = connexion::Tesku::connecter(d.donnees, d.socket);
    ASSERT_TRUE(tesku.has_value()) << tesku.error();
    const char* home = std::getenv("HOME");
    // Copied into a string because the setenv that follows may invalidate the pointer from getenv.
    const std::string home_avant = home ? home : "";
    ::setenv("HOME", maison.c_str(), 1);
    lanceur::Options o;
    o.home = maison;
    o.hors_ligne = true;  // the package is local: nothing needs the network
    auto issue = lanceur::lancer_avec(*tesku, d.reel, "Essai",
                                      {"npm", "install", "--no-audit", "--no-fund"}, d.rappel(), o);
    ::setenv("HOME", home_avant.c_str(), 1);
    ASSERT_TRUE(issue.has_value()) << issue.error();
    EXPECT_EQ(issue->code_sortie, 0);
    EXPECT_TRUE(fs::exists(d.copie / "node_modules/dep/index.js"));
    // npm keeps its cache in ~/.npm by default, so its absence shows that the install used another
    // place.
    EXPECT_FALSE(fs::exists(maison / ".npm"));
    fs::remove_all(maison);
}

// Zero has a sentence of its own, one takes the singular and larger counts the plural.
TEST(Cycle, Bilan) {
    tesku_service::langue::imposer(tesku_service::langue::Langue::Francais);
    EXPECT_EQ(lanceur::bilan(0), "rien à revoir");
    EXPECT_EQ(lanceur::bilan(2), "2 fichiers changés à revoir");
    tesku_service::langue::imposer(tesku_service::langue::Langue::Anglais);
    EXPECT_EQ(lanceur::bilan(1), "1 changed file waiting (⌘A accept · ⌘Z unwind · ⌘J status)");
    tesku_service::langue::imposer(std::nullopt);
}
