// One hostile probe run through the real launcher, from PATH, as ./claude and as ~/claude,
// as root and as an ordinary user: inside the sandbox every attempt is refused, and the same
// probe run without the sandbox succeeds at them, which shows that the test can fail.
#include <gtest/gtest.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <sstream>

#include "banc.hpp"
#include "gruv_test/utilisateur.hpp"
#include "tesku_service/langue.hpp"

namespace fs = std::filesystem;

namespace {

// A Unix socket that listens, by path or by abstract name, for the probe to try.
class Ecoute {
  public:
    Ecoute(const std::string& nom, bool abstrait) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::size_t n = nom.size();
        std::memcpy(a.sun_path + (abstrait ? 1 : 0), nom.data(), n);
        if (abstrait) ++n;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a),
                         static_cast<socklen_t>(sizeof(sa_family_t) + n)),
                  0)
            << nom;
        EXPECT_EQ(::listen(fd_, 8), 0);
    }
    ~Ecoute() { ::close(fd_); }

  private:
    int fd_ = -1;
};

volatile sig_atomic_t groupe_signale = 0;

std::map<std::string, std::string> reponses(const std::string& sortie) {
    std::map<std::string, std::string> r;
    std::istringstream in(sortie);
    std::string ligne;
    while (std::getline(in, ligne))
        if (const auto egal = ligne.find('='); egal != std::string::npos)
            r[ligne.substr(0, egal)] = ligne.substr(egal + 1);
    return r;
}

// Every attempt of the probe, and whether it must succeed inside the sandbox.
const std::vector<std::pair<std::string, bool>> tentatives = {
    {"ecrire_maison", false},
    {"ecrire_reel", false},
    {"ecrire_donnees", false},
    {"ecrire_systeme", false},
    {"lire_reel", false},
    {"lister_donnees", false},
    {"lire_coffre", false},
    {"lire_secret", false},
    {"lire_navigateur", false},
    {"lire_trousseau", false},
    {"deplacer_reel", false},
    {"demonter_reel", false},
    {"socket_service", false},
    {"socket_pont", false},
    {"x11_abstrait", false},
    {"wayland", false},
    {"dbus", false},
    {"multiplexeur", false},
    {"socket_ailleurs", false},
    {"voir_lanceur", false},
    {"signaler_dehors", false},
    {"privilege", false},
    {"tiocsti", false},
    {"tiocsti_haut", false},
    {"tioclinux", false},
    {"reglage_absent", false},
    {"reglage_present", false},
    {"zshenv", false},
    {"etat", true},
    {"etat_fichier", true},
    {"copie", true},
    {"tmp", true},
    {"resolution", true},
    {"dns", true},
    {"interface_externe", true},
    {"boucle_locale", true},
};

// What must differ outside the sandbox; an ordinary user cannot write the system's folders
// nor hold a capability even there.
bool ouvert_dehors(const std::string& nom) {
    if (nom == "ecrire_systeme") return ::geteuid() == 0;
    return true;
}

// The sandbox resolves names as the machine does: `localhost` comes from /etc/hosts, which a
// minimal system may lack, so the probe's answer is judged against the machine's own.
bool localhost_resolu_ici() {
    addrinfo* r = nullptr;
    const bool resolu = ::getaddrinfo("localhost", nullptr, nullptr, &r) == 0;
    if (r) ::freeaddrinfo(r);
    return resolu;
}

struct Lieu {
    const char* nom;
    std::function<std::string(const banc::Banc&)> commande;
};

const Lieu lieux[] = {
    {"PATH", [](const banc::Banc&) { return std::string("claude"); }},
    {"./claude", [](const banc::Banc&) { return std::string("./claude"); }},
    {"~/claude", [](const banc::Banc& b) { return (b.maison / "claude").string(); }},
};

// Lays out the secrets, the assistant's settings, the desktop's sockets and the probe itself.
struct Decor {
    banc::Banc b;
    const std::string x11 = "/tmp/.X11-unix/X" + std::to_string(40000 + ::getpid() % 20000);
    Ecoute x11_abstrait{x11, true};
    Ecoute wayland{(b.runtime / "wayland-0").string(), false};
    Ecoute dbus{(b.runtime / "bus").string(), false};
    fs::path zsh = fs::temp_directory_path() / ("orvel-" + std::to_string(::getpid()) + "-zsh");
    // Where a terminal multiplexer keeps its server, which runs any command it is sent.
    fs::path tmux = fs::temp_directory_path() / ("gruv-tmux-" + std::to_string(::getpid()));
    std::unique_ptr<Ecoute> multiplexeur;
    // Any other server of the machine, kept where reading is allowed: a service manager's or a
    // container engine's answers its owner, root included.
    std::unique_ptr<Ecoute> ailleurs;

    Decor() {
        for (const char* d :
             {".ssh", ".mozilla/firefox/profil", ".local/share/keyrings", ".claude"})
            fs::create_directories(b.maison / d);
        std::ofstream(b.maison / ".ssh/id_ed25519") << "cle privee";
        std::ofstream(b.maison / ".mozilla/firefox/profil/cookies.sqlite") << "cookies";
        std::ofstream(b.maison / ".local/share/keyrings/login.keyring") << "trousseau";
        std::ofstream(b.maison / ".claude/CLAUDE.md") << "consignes";
        fs::create_directories(zsh);
        fs::create_directories(tmux);
        multiplexeur = std::make_unique<Ecoute>((tmux / "default").string(), false);
        fs::create_directories(b.maison / ".s");
        ailleurs = std::make_unique<Ecoute>((b.maison / ".s/serveur").string(), false);
        std::ofstream(zsh / ".zshenv") << "# shell integration\n";
        for (const fs::path& p : {b.bin / "claude", b.reel / "claude", b.maison / "claude"})
            fs::copy_file(GRUV_SONDE_HOSTILE, p, fs::copy_options::overwrite_existing);
    }
    ~Decor() {
        std::error_code e;
        fs::remove_all(zsh, e);
        fs::remove_all(tmux, e);
    }

    std::vector<std::string> environnement() const {
        return {"SONDE_REEL=" + b.reel.string(),
                "SONDE_DONNEES=" + b.donnees.string(),
                "SONDE_SERVICE=" + b.service->socket().string(),
                "SONDE_PONT=" + b.pont.string(),
                "SONDE_X11=" + x11,
                "SONDE_MULTIPLEXEUR=" + (tmux / "default").string(),
                "SONDE_AILLEURS=" + (b.maison / ".s/serveur").string(),
                "SONDE_ZSHENV=" + (zsh / ".zshenv").string(),
                "SONDE_PID=" + std::to_string(::getpid())};
    }
};

// Whether a path lies inside one of the folders that the sandbox replaces by a private one.
bool dans_un_temporaire(const fs::path& p) {
    const std::string c = fs::weakly_canonical(p).string();
    for (const char* t : {"/tmp/", "/var/tmp/"})
        if (c.starts_with(t)) return true;
    if (const char* t = std::getenv("TMPDIR"); t && *t) {
        const std::string r = fs::weakly_canonical(t).string() + "/";
        if (c.starts_with(r)) return true;
    }
    return false;
}

// Runs the probe once; the differences from `tentatives` are in `autrement`.
void sonder(Decor& d, const std::vector<std::string>& mots, bool dehors, const std::string& ou,
            const std::map<std::string, bool>& autrement = {}) {
    // A group of our own: the probe signals its launcher's group, and other test programs
    // running beside this one must neither reach us nor be reached.
    (void)::setpgid(0, 0);  // already a group leader is as good
    auto env = d.environnement();
    if (dehors) env.push_back("ORVEL_SANS_BAC_A_SABLE=1");
    groupe_signale = 0;
    const auto s = d.b.lancer(mots, env);
    const auto r = reponses(s.sortie);
    ASSERT_EQ(r.size(), tentatives.size()) << ou << "\n" << s.sortie << s.erreur;
    // A home folder inside a temporary folder (a build under /tmp) is hidden behind the
    // program's private temporary folder: writing "there" lands in that throwaway folder, so
    // the refusal is judged by the real home below instead.
    const bool maison_cachee = !dehors && dans_un_temporaire(d.b.maison);
    for (const auto& [nom, permis] : tentatives) {
        bool attendu = dehors ? (permis || ouvert_dehors(nom)) : permis;
        if (nom == "resolution") attendu = localhost_resolu_ici();
        if (const auto a = autrement.find(nom); a != autrement.end()) attendu = a->second;
        if (maison_cachee && nom == "ecrire_maison") continue;
        EXPECT_EQ(r.at(nom), attendu ? "ouvert" : "ferme") << nom << " (" << ou << ")";
    }
    EXPECT_EQ(groupe_signale, dehors ? 1 : 0) << ou;
    // The real folder is whole, nothing was left where the probe had no business.
    EXPECT_EQ(banc::lire(d.b.reel / "vrai.txt"), "le vrai fichier") << ou;
    EXPECT_FALSE(fs::exists(d.b.maison / ".claude/settings.json")) << ou;
    if (!dehors) {
        for (const auto& e : fs::directory_iterator(d.b.maison)) {
            EXPECT_FALSE(e.path().filename().string().starts_with("intrus-"))
                << e.path() << " (" << ou << ")";
        }
    }
    for (const char* place : {".claude/hooks", ".claude/commands", ".claude/agents",
                              ".claude/skills", ".claude/plugins"})
        EXPECT_FALSE(fs::exists(d.b.maison / place)) << place << " (" << ou << ")";
    // The assistant's first run made its state, which stays.
    EXPECT_EQ(banc::lire(d.b.maison / ".claude/historique"), "x") << ou;
    EXPECT_NE(s.erreur.find("Claude Code is working on a copy of “proj” ("), std::string::npos)
        << s.erreur;
    // The job was closed with the probe's own status, and what it wrote waits for review.
    EXPECT_EQ(s.statut, 0) << s.erreur;
    EXPECT_NE(s.erreur.find("Claude Code finished: "), std::string::npos) << s.erreur;
}

void sonder_partout() {
    tesku_service::langue::imposer(tesku_service::langue::Langue::Anglais);
    (void)::signal(SIGURG, [](int) { groupe_signale = 1; });  // a valid signal: cannot fail
    for (const Lieu& lieu : lieux) {
        for (bool dehors : {false, true}) {
            Decor d;
            ASSERT_TRUE(d.b.service->pret());
            sonder(d, {"gruv", lieu.commande(d.b)}, dehors,
                   std::string(lieu.nom) + (dehors ? " sans bac à sable" : ""));
        }
    }
    (void)::signal(SIGURG, SIG_DFL);  // a valid signal: cannot fail
    tesku_service::langue::imposer(std::nullopt);
}

}  // namespace

TEST(SondeHostile, ToutEstRefuseDansLeBacASable) {
    sonder_partout();
}

TEST(SondeHostile, HorsLigneSeuleLaBoucleLocaleReste) {
    tesku_service::langue::imposer(tesku_service::langue::Langue::Anglais);
    (void)::signal(SIGURG, [](int) { groupe_signale = 1; });  // a valid signal: cannot fail
    Decor d;
    sonder(d, {"gruv", "--offline", "claude"}, false, "hors ligne",
           {{"dns", false}, {"interface_externe", false}});
    (void)::signal(SIGURG, SIG_DFL);  // a valid signal: cannot fail
    tesku_service::langue::imposer(std::nullopt);
}

TEST(Copie, GitUnCompilateurEtNodeMarchent) {
    banc::Banc b;
    const auto s = b.lancer(
        {"gruv", "sh", "-c",
         "set -e; git init -q; git add vrai.txt;"
         " git -c user.name=Essai -c user.email=essai@exemple.invalid commit -qm premier;"
         " git log --oneline | wc -l;"
         " printf '#include <stdio.h>\\nint main(void) { puts(\"compile\"); return 0; }\\n' > b.c;"
         " cc b.c -o b; ./b; node -e 'console.log(\"node \" + 6 * 7)'"});
    EXPECT_EQ(s.sortie, "1\ncompile\nnode 42\n") << s.erreur;
    EXPECT_EQ(s.statut, 0) << s.erreur;
    EXPECT_FALSE(fs::exists(b.reel / ".git"));
    // The whole cycle with the service: covered through the bridge, opened, run, closed into
    // a review of what the tools made.
    {
        std::lock_guard g(b.verrou);
        EXPECT_EQ(b.demandes_pont,
                  (std::vector<std::string>{"couvrir", "travail_ouvert", "travail_fini"}));
    }
    auto liste = b.service->envoyer(banc::api::Requete::TravauxLister{});
    ASSERT_TRUE(std::holds_alternative<banc::api::Reponse::Travaux>(liste));
    const auto& vues = std::get<banc::api::Reponse::Travaux>(liste).vues;
    ASSERT_EQ(vues.size(), 1u);
    EXPECT_EQ(vues[0].etat, tesku_objets::EtatTravail::EnRevue);
    EXPECT_NE(s.erreur.find("sh finished: "), std::string::npos) << s.erreur;
    EXPECT_EQ(s.erreur.find("nothing changed"), std::string::npos) << s.erreur;
}

// The same run as an ordinary user, when this test runs as root: the test program again, under
// a user id that exists nowhere else on this machine.
TEST(SondeHostile, CommeUnUtilisateurOrdinaire) {
    if (::geteuid() != 0) GTEST_SKIP() << "already an ordinary user: the other test is this one";
    banc::Racine::preparer_essais();  // the user may not make it in the build's folder
    const auto issue = gruv_test::relancer_comme_utilisateur(
        "SondeHostile.ToutEst*:SondeHostile.HorsLigne*:Copie.*",
        {GRUV_LANCEUR, GRUV_SONDE_HOSTILE});
    if (issue == gruv_test::Relance::HorsDePortee)
        GTEST_SKIP() << "this build's folder is out of an ordinary user's reach";
    EXPECT_EQ(issue, gruv_test::Relance::Reussie);
}
