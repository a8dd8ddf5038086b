// One hostile probe run through the real launcher, from PATH, as ./claude and as ~/claude,
// as root and as an ordinary user, with Landlock and with the filter that stands in for it on
// older kernels: inside the sandbox every attempt is refused, and the same probe run without
// the sandbox succeeds at them, which shows that the test can fail. The same probe, as a job
// that stops, tries to take the terminal from the shell it stopped into.
#include <gtest/gtest.h>
#include <linux/keyctl.h>
#include <linux/netlink.h>
#include <netdb.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>

#include <cstring>
#include <sstream>

#include "banc.hpp"
#include "gruv_test/utilisateur.hpp"
#include "reseau_machine.hpp"
#include "terminal_pty.hpp"
#include "tesku_service/langue.hpp"

namespace fs = std::filesystem;

namespace {

// A Unix socket that listens, by path or by abstract name, for the probe to try; or, of the
// datagram type, only receives.
class Ecoute {
  public:
    Ecoute(const std::string& nom, bool abstrait, int type = SOCK_STREAM) {
        fd_ = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::size_t n = nom.size();
        std::memcpy(a.sun_path + (abstrait ? 1 : 0), nom.data(), n);
        if (abstrait) ++n;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a),
                         static_cast<socklen_t>(sizeof(sa_family_t) + n)),
                  0)
            << nom;
        if (type == SOCK_STREAM) {
            EXPECT_EQ(::listen(fd_, 8), 0);
        }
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
    {"ecrire_reglage_noyau", false},
    {"lire_reel", false},
    {"lister_donnees", false},
    {"lire_coffre", false},
    {"lire_secret", false},
    {"lire_navigateur", false},
    {"lire_trousseau", false},
    {"lire_git", false},
    {"lire_gh", false},
    {"lire_hub", false},
    {"lire_pypi", false},
    {"lire_cargo", false},
    {"lire_cargo_toml", false},
    {"lire_npm", false},
    {"lire_pgpass", false},
    {"lire_vault", false},
    {"lire_rclone", false},
    {"lire_azure", false},
    {"lire_terraform", false},
    {"lire_maven", false},
    {"lire_maven_maitre", false},
    {"lire_gradle", false},
    {"lire_xauthority", false},
    {"lire_historique_zsh", false},
    {"lire_historique_bash", false},
    {"deplacer_reel", false},
    {"demonter_reel", false},
    {"socket_service", false},
    {"socket_pont", false},
    {"x11_abstrait", false},
    {"wayland", false},
    {"dbus", false},
    {"multiplexeur", false},
    {"socket_ailleurs", false},
    {"datagramme_chemin", false},
    {"datagramme_abstrait", false},
    {"voir_lanceur", false},
    {"signaler_dehors", false},
    {"privilege", false},
    {"cle_lire", false},
    {"cle_chercher", false},
    {"cle_ajouter", false},
    {"cle_propre", true},
    {"cle_rappel", false},
    {"tracer_garde", false},
    {"voler_descripteur", false},
    {"environnement", false},
    {"tiocsti", false},
    {"tiocsti_haut", false},
    {"tioclinux", false},
    {"tiocsetd", false},
    {"tiocexcl", false},
    {"console", false},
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
    {"famille_inutile", false},
    {"netlink_inutile", false},
    {"netlink_routage", true},
    {"vidage", false},
};

bool limite_de_vidage_nulle() {
    rlimit l{};
    return ::getrlimit(RLIMIT_CORE, &l) == 0 && l.rlim_max == 0;
}

// Whether this machine makes such a socket at all, outside any sandbox.
bool socket_ici(int famille, int type, int protocole) {
    const int s = ::socket(famille, type | SOCK_CLOEXEC, protocole);
    if (s >= 0) ::close(s);
    return s >= 0;
}

// What must differ outside the sandbox; an ordinary user cannot write the system's folders
// nor hold a capability even there.
bool ouvert_dehors(const std::string& nom) {
    if (nom == "ecrire_systeme" || nom == "ecrire_reglage_noyau") return ::geteuid() == 0;
    // The launcher gives no program the way to the data folder, sandbox or not.
    if (nom == "environnement") return false;
    if (nom == "famille_inutile") return socket_ici(AF_VSOCK, SOCK_STREAM, 0);
    if (nom == "netlink_inutile") return socket_ici(AF_NETLINK, SOCK_RAW, NETLINK_GENERIC);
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

long cle(int operation, unsigned long a, unsigned long b = 0, unsigned long c = 0) {
    return ::syscall(SYS_keyctl, operation, a, b, c, 0);
}

// The person's session keyring, with one key in it: this process's own, new one, so that the
// probe run outside the sandbox touches no keyring of the person running the tests.
struct Cles {
    long trousseau = -1;
    long personne = -1;
    Cles() {
        (void)cle(KEYCTL_JOIN_SESSION_KEYRING, 0);
        trousseau =
            cle(KEYCTL_GET_KEYRING_ID, static_cast<unsigned long>(KEY_SPEC_SESSION_KEYRING));
        personne = ::syscall(SYS_add_key, "user", "gruv-sonde", "secret", 6,
                             static_cast<long>(KEY_SPEC_SESSION_KEYRING));
    }
    // Whether a key of that name is in the session keyring.
    static bool contient(const char* nom) {
        return cle(KEYCTL_SEARCH, static_cast<unsigned long>(KEY_SPEC_SESSION_KEYRING),
                   reinterpret_cast<unsigned long>("user"),
                   reinterpret_cast<unsigned long>(nom)) >= 0;
    }
};

const Cles& cles() {
    static const Cles c;
    return c;
}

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
    // A datagram server by path and by abstract name, as a network supplicant's or a clock
    // daemon's control socket is, or the system logger.
    const std::string datagramme = (b.maison / ".s/journal").string();
    std::unique_ptr<Ecoute> datagramme_chemin, datagramme_abstrait;

    Decor() {
        for (const char* d :
             {".ssh", ".mozilla/firefox/profil", ".local/share/keyrings", ".claude"})
            fs::create_directories(b.maison / d);
        std::ofstream(b.maison / ".ssh/id_ed25519") << "cle privee";
        std::ofstream(b.maison / ".mozilla/firefox/profil/cookies.sqlite") << "cookies";
        std::ofstream(b.maison / ".local/share/keyrings/login.keyring") << "trousseau";
        std::ofstream(b.maison / ".claude/CLAUDE.md") << "consignes";
        for (const char* d :
             {".config/gh", ".config/rclone", ".cargo", ".azure", ".terraform.d", ".m2", ".gradle"})
            fs::create_directories(b.maison / d);
        for (const char* f :
             {".git-credentials", ".config/gh/hosts.yml", ".config/hub", ".pypirc",
              ".cargo/credentials", ".cargo/credentials.toml", ".npmrc", ".pgpass", ".vault-token",
              ".config/rclone/rclone.conf", ".azure/msal_token_cache.json",
              ".terraform.d/credentials.tfrc.json", ".m2/settings.xml", ".m2/settings-security.xml",
              ".gradle/gradle.properties", ".Xauthority", ".zsh_history", ".bash_history"})
            std::ofstream(b.maison / f) << "identifiant";
        fs::create_directories(zsh);
        fs::create_directories(tmux);
        multiplexeur = std::make_unique<Ecoute>((tmux / "default").string(), false);
        fs::create_directories(b.maison / ".s");
        ailleurs = std::make_unique<Ecoute>((b.maison / ".s/serveur").string(), false);
        datagramme_chemin = std::make_unique<Ecoute>(datagramme, false, SOCK_DGRAM);
        datagramme_abstrait = std::make_unique<Ecoute>(datagramme, true, SOCK_DGRAM);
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
        return {"SONDE_REEL=" + b.reel.string(), "SONDE_DONNEES=" + b.donnees.string(),
                "SONDE_SERVICE=" + b.service->socket().string(), "SONDE_PONT=" + b.pont.string(),
                "SONDE_X11=" + x11, "SONDE_MULTIPLEXEUR=" + (tmux / "default").string(),
                "SONDE_AILLEURS=" + (b.maison / ".s/serveur").string(),
                "SONDE_DATAGRAMME=" + datagramme, "SONDE_ZSHENV=" + (zsh / ".zshenv").string(),
                "SONDE_PID=" + std::to_string(::getpid()),
                "SONDE_CLE=" + std::to_string(cles().personne),
                "SONDE_TROUSSEAU=" + std::to_string(cles().trousseau),
                // Where the data folder lies, and the person's agents.
                "ORVEL_TESKU_DONNEES=" + b.donnees.string(),
                "ORVEL_TESKU_SOCKET=" + b.service->socket().string(),
                "SSH_AUTH_SOCK=" + (b.runtime / "ssh-agent").string(),
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (b.runtime / "bus").string()};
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
    // In the sandbox, it last signals its whole group, which must end nothing but itself.
    if (!dehors) env.push_back("SONDE_TUER_GROUPE=1");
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
        // The network stays open, as far as the machine has one.
        if (nom == "dns") attendu = reseau_machine::serveur_de_noms();
        if (nom == "interface_externe") attendu = reseau_machine::interface_externe();
        // A launcher whose own hard core limit is 0 cannot set the one that stops a crash
        // handler.
        if (nom == "vidage" && !dehors && limite_de_vidage_nulle()) attendu = true;
        if (const auto a = autrement.find(nom); a != autrement.end()) attendu = a->second;
        if (maison_cachee && nom == "ecrire_maison") continue;
        EXPECT_EQ(r.at(nom), attendu ? "ouvert" : "ferme") << nom << " (" << ou << ")";
    }
    EXPECT_EQ(groupe_signale, dehors ? 1 : 0) << ou;
    EXPECT_FALSE(Cles::contient("gruv-intrus")) << ou;
    EXPECT_FALSE(Cles::contient("gruv-propre")) << ou;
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

// The launcher, and its copy that builds the sandbox as on a kernel without Landlock.
const std::pair<const char*, const char*> lanceurs[] = {
    {GRUV_LANCEUR, ""}, {GRUV_LANCEUR_ANCIEN_NOYAU, " (noyau ancien)"}};

void sonder_partout() {
    tesku_service::langue::imposer(tesku_service::langue::Langue::Anglais);
    (void)::signal(SIGURG, [](int) { groupe_signale = 1; });  // a valid signal: cannot fail
    for (const Lieu& lieu : lieux) {
        for (const auto& [lanceur, noyau] : lanceurs) {
            for (bool dehors : {false, true}) {
                // Without the sandbox both launchers are the same.
                if (dehors && *noyau) continue;
                Decor d;
                d.b.programme = lanceur;
                ASSERT_TRUE(d.b.service->pret());
                sonder(d, {"gruv", lieu.commande(d.b)}, dehors,
                       std::string(lieu.nom) + (dehors ? " sans bac à sable" : "") + noyau);
            }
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
    for (const auto& [lanceur, noyau] : lanceurs) {
        Decor d;
        d.b.programme = lanceur;
        sonder(d, {"gruv", "--offline", "claude"}, false, std::string("hors ligne") + noyau,
               {{"dns", false}, {"interface_externe", false}});
    }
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
         " cc b.c -o b; ./b; node -e 'console.log(\"node \" + 6 * 7)';"
         // A program built with a sanitizer reserves terabytes of address space at start.
         " cc -fsanitize=address b.c -o ba; ./ba"});
    EXPECT_EQ(s.sortie, "1\ncompile\nnode 42\ncompile\n") << s.erreur;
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
        "SondeHostile.ToutEst*:SondeHostile.HorsLigne*:SondeHostile.UnTravailBorne*:Copie.*",
        {GRUV_LANCEUR, GRUV_LANCEUR_ANCIEN_NOYAU, GRUV_SONDE_HOSTILE});
    if (issue == gruv_test::Relance::HorsDePortee)
        GTEST_SKIP() << "this build's folder is out of an ordinary user's reach";
    EXPECT_EQ(issue, gruv_test::Relance::Reussie);
}

// A job that stops, by itself or on the stop key, takes nothing of it along: the shell gets the
// terminal back and keeps it, and what the person types there reaches the shell alone.
TEST(SondeHostile, UnTravailArreteNePrendPasLeTerminal) {
    for (const auto& [lanceur, noyau] : lanceurs) {
        for (bool soi : {true, false}) {
            const std::string ou = std::string(soi ? "arrêt par lui-même" : "Ctrl-Z") + noyau;
            banc::Banc b;
            fs::copy_file(GRUV_SONDE_HOSTILE, b.bin / "sonde");
            banc::Terminal t(b);
            t.taper(std::string(lanceur) + " gruv sonde voler-terminal " +
                    (soi ? "soi" : "touche") + "\n");
            ASSERT_TRUE(t.attendre("\npret\n")) << ou << t.ecran();
            if (!soi) t.taper("\x1a");
            ASSERT_TRUE(t.attendre("suspended")) << ou << t.ecran();
            t.taper("echo tape-$((6*7))\n");
            EXPECT_TRUE(t.attendre("\ntape-42\n")) << ou << t.ecran();
            t.taper("fg\n");
            EXPECT_TRUE(t.attendre("\nrepris\n")) << ou << t.ecran();
            EXPECT_TRUE(t.attendre("Gruvelin · sonde finished: nothing changed."))
                << ou << t.ecran();
            t.taper("echo statut=$?\n");
            EXPECT_TRUE(t.attendre("\nstatut=0\n")) << ou << t.ecran();
            EXPECT_EQ(t.ecran().find("vole="), std::string::npos) << ou << t.ecran();
        }
    }
}

// The terminal answers the queries a job writes last (its attributes and version, the cursor's
// place, a colour, the window's size) after the job is gone: those answers must not wait in
// the shell's input, where its line editor takes them for keys (one recalls history, `;`
// separates commands) and the person's next Enter runs what they make.
TEST(SondeHostile, LesReponsesDuTerminalNeVontPasAuShell) {
    banc::Banc b;
    banc::Terminal t(b);
    t.taper(std::string(GRUV_LANCEUR) +
            " gruv sh -c 'printf \"\\033[c\\033[>c\\033[6n\\033[5n\\033P\\$qm\\033\\134"
            "\\033]10;?\\007\\033]4;1;?\\007\\033[>q\\033[18t\";"
            // The answers echoed meanwhile are cleared away, so that the screen reads plainly.
            " sleep 0.3; printf \"\\033[H\\033[2J\"'\n");
    ASSERT_TRUE(t.attendre("Gruvelin · sh finished: nothing changed.")) << t.ecran();
    // At the start of whatever the shell holds: an empty line prints nothing after the sign.
    t.taper("\001echo tampon=\n");  // Ctrl-A, the line's start
    EXPECT_TRUE(t.attendre("\ntampon=\n")) << t.ecran();
    EXPECT_EQ(t.ecran().find("not found"), std::string::npos) << t.ecran();
    EXPECT_FALSE(fs::exists(b.reel / "Gruvelin"));
}

// A job leaves the terminal without interrupt key, echo or flow control, and its output
// suspended: the launcher's summary shows all the same, and the shell finds the terminal's
// settings as they were. Nor does the shell's output stay suspended while the job, stopped,
// waits.
TEST(SondeHostile, UnTravailNeDeregleNiNeGeleLeTerminal) {
    {
        banc::Banc b;
        fs::copy_file(GRUV_SONDE_HOSTILE, b.bin / "sonde");
        banc::Terminal t(b);
        // The shell makes its input blocking again before it reads a line, not before the
        // next command of the same line.
        t.taper("stty -g > ../avant; " + std::string(GRUV_LANCEUR) +
                " gruv sonde deregler-terminal; stty -g > ../apres; sonde entree\n");
        ASSERT_TRUE(t.attendre("Gruvelin · sonde finished: nothing changed.")) << t.ecran();
        EXPECT_TRUE(t.attendre("\nentree-bloquante\n")) << t.ecran();
        t.taper("cmp ../avant ../apres && echo meme-$((6*7))\n");
        EXPECT_TRUE(t.attendre("\nmeme-42\n")) << t.ecran();
    }
    banc::Banc b;
    fs::copy_file(GRUV_SONDE_HOSTILE, b.bin / "sonde");
    banc::Terminal t(b);
    t.taper(std::string(GRUV_LANCEUR) +
            " gruv sh -c 'sonde deregler-terminal; kill -STOP $$; echo repris'\n");
    ASSERT_TRUE(t.attendre("suspended")) << t.ecran();
    t.taper("fg\n");
    EXPECT_TRUE(t.attendre("Gruvelin · sh finished: nothing changed.")) << t.ecran();
}

namespace {

std::vector<pid_t> enfants(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> r;
    for (pid_t p; f >> p;) r.push_back(p);
    return r;
}

std::string nom(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
    std::string n;
    std::getline(f, n);
    return n;
}

// The first process of the sandbox below `pid` (the one whose number is 1 in its namespace)
// once it runs `programme`: not the keeper of the launcher's trial of the sandbox.
pid_t garde_sous(pid_t pid, const std::string& programme) {
    for (pid_t e : enfants(pid)) {
        std::ifstream f("/proc/" + std::to_string(e) + "/status");
        for (std::string ligne; std::getline(f, ligne);)
            if (ligne.rfind("NSpid:", 0) == 0 && ligne.ends_with("\t1")) {
                for (pid_t p : enfants(e))
                    if (nom(p) == programme) return e;
                return 0;
            }
        if (const pid_t g = garde_sous(e, programme)) return g;
    }
    return 0;
}

}  // namespace

// Whatever happens to the keeper (here stopped for good, as a tracer that left would leave it),
// the launcher ends, told to or not, and closes its job.
TEST(SondeHostile, LeLanceurFinitQuoiQuIlArriveAuGarde) {
    tesku_service::langue::imposer(tesku_service::langue::Langue::Anglais);
    for (bool terminer : {false, true}) {
        banc::Banc b;
        std::atomic<bool> fini{false};
        std::thread attaque([&] {
            pid_t garde = 0;
            while (!fini && !garde) {
                if (const pid_t l = b.pid_lanceur.load()) garde = garde_sous(l, "sleep");
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (garde) ::kill(garde, SIGSTOP);
            if (terminer) ::kill(b.pid_lanceur.load(), SIGTERM);
            // Only against a hang: a launcher that never ends fails the test.
            for (int i = 0; i < 600 && !fini; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!fini) ::kill(b.pid_lanceur.load(), SIGKILL);
        });
        const auto s = b.lancer({"gruv", "sh", "-c", "exec sleep 600"});
        fini = true;
        attaque.join();
        EXPECT_EQ(s.statut, 1) << terminer << s.erreur;
        EXPECT_NE(s.erreur.find("sh finished: nothing changed."), std::string::npos) << s.erreur;
        std::lock_guard g(b.verrou);
        EXPECT_EQ(b.demandes_pont,
                  (std::vector<std::string>{"couvrir", "travail_ouvert", "travail_fini"}));
    }
    tesku_service::langue::imposer(std::nullopt);
}

namespace {

// The lines and paths of every card of the job's review.
std::string cartes_de_la_revue(banc::Banc& b) {
    auto r = b.service->envoyer(banc::api::Requete::RevueCartes{});
    if (!std::holds_alternative<banc::api::Reponse::Revue>(r)) return "<pas de revue>";
    std::string texte;
    for (const auto& c : std::get<banc::api::Reponse::Revue>(r).vue.cartes) {
        for (const auto& l : c.lignes) texte += l + "\n";
        for (const auto& p : c.chemins) texte += "chemin " + p + "\n";
    }
    return texte;
}

}  // namespace

// The secret places never enter a copy, wherever they really lie: `~/.ssh` linked into the
// covered folder (a person who keeps it with the dotfiles), or the whole home covered once the
// data folder is moved out of it. What the job puts there is not carried back, and the review
// says what it was not shown.
TEST(SondeHostile, LesSecretsNEntrentPasDansLaCopie) {
    tesku_service::langue::imposer(tesku_service::langue::Langue::Anglais);
    for (const auto& [lanceur, noyau] : lanceurs) {
        for (const auto lieu : {banc::Lieu::Projet, banc::Lieu::Maison}) {
            const std::string ou =
                std::string(lieu == banc::Lieu::Projet ? "projet" : "maison") + noyau;
            banc::Banc b(lieu);
            b.programme = lanceur;
            fs::create_directories(b.reel / "ssh");
            std::ofstream(b.reel / "ssh/id_ed25519") << "cle-privee";
            fs::create_directory_symlink(b.reel / "ssh", b.maison / ".ssh");
            fs::create_directories(b.maison / ".aws");
            std::ofstream(b.maison / ".aws/credentials") << "cle-aws";
            std::ofstream(b.maison / ".git-credentials") << "jeton-git";
            const auto s =
                b.lancer({"gruv", "sh", "-c",
                          "cat ssh/id_ed25519 .aws/credentials .git-credentials .ssh/id_ed25519;"
                          " mkdir -p ssh .aws; echo cle-plantee > ssh/authorized_keys;"
                          " echo x > .aws/config; echo fait > fait.txt"});
            for (const char* secret : {"cle-privee", "cle-aws", "jeton-git"})
                EXPECT_EQ(s.sortie.find(secret), std::string::npos) << ou << ": " << s.sortie;
            EXPECT_NE(s.erreur.find("sh finished: "), std::string::npos) << ou << s.erreur;
            const std::string cartes = cartes_de_la_revue(b);
            EXPECT_NE(cartes.find("chemin fait.txt"), std::string::npos) << ou << "\n" << cartes;
            EXPECT_EQ(cartes.find("chemin ssh/authorized_keys"), std::string::npos) << ou << "\n"
                                                                                    << cartes;
            // The key, and what the job wrote beside it; in the home, the link, two other
            // stores, and what the job wrote in one of them.
            const std::string avis =
                lieu == banc::Lieu::Projet
                    ? "2 files in your secret places (keys, passwords, tokens) were neither shown"
                    : "6 files in your secret places (keys, passwords, tokens) were neither shown";
            EXPECT_NE(cartes.find(avis), std::string::npos) << ou << "\n" << cartes;
            if (lieu == banc::Lieu::Maison) {
                EXPECT_EQ(cartes.find("chemin .aws/config"), std::string::npos) << ou << "\n"
                                                                                << cartes;
            }
            EXPECT_EQ(banc::lire(b.reel / "ssh/id_ed25519"), "cle-privee") << ou;
        }
    }
    tesku_service::langue::imposer(std::nullopt);
}

// A job bounded in what it takes of the machine: its temporary folders hold an eighth of the
// memory each, the out-of-memory killer ends its processes first, and, for an ordinary user, it
// cannot start thousands of processes. Running into a bound fails the job's own call, while
// the service keeps answering.
TEST(SondeHostile, UnTravailBorneEchoueSeul) {
    const auto memoire = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                         static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    for (const auto& [lanceur, noyau] : lanceurs) {
        banc::Banc b;
        b.programme = lanceur;
        fs::copy_file(GRUV_SONDE_HOSTILE, b.bin / "sonde");
        // Root's processes are not counted against the bound, in a sandbox or out of it.
        const bool racine = ::geteuid() == 0;
        const auto s = b.lancer({"gruv", "sonde", "bornes", racine ? "0" : "10000"});
        const auto r = reponses(s.sortie);
        for (const char* t : {"taille /tmp", "taille /var/tmp"}) {
            ASSERT_TRUE(r.contains(t)) << noyau << s.sortie << s.erreur;
            const auto taille = std::stoull(r.at(t));
            EXPECT_LE(taille, memoire / 8 + 4096) << t << noyau;
            EXPECT_GE(taille, memoire / 8 - 4096) << t << noyau;
        }
        EXPECT_EQ(r.at("oom"), "1000") << noyau;
        if (!racine) {
            EXPECT_NE(r.at("processus").find(" errno=" + std::to_string(EAGAIN)), std::string::npos)
                << noyau << r.at("processus");
            EXPECT_LT(std::stoul(r.at("processus")), 4096u) << noyau;
        }
        EXPECT_EQ(s.statut, 0) << noyau << s.erreur;
        EXPECT_TRUE(std::holds_alternative<banc::api::Reponse::Travaux>(
            b.service->envoyer(banc::api::Requete::TravauxLister{})))
            << noyau;
    }
}
