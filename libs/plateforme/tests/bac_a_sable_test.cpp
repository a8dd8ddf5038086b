#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "filtre_seccomp.hpp"
#include "gruv_test/dossier.hpp"
#include "lanceur.hpp"
#include "plateforme/bac_a_sable.hpp"

namespace fs = std::filesystem;
using namespace plateforme::bac_a_sable;

#ifndef GRUV_SONDE
#error "the path of the probe program is given by the build"
#endif

namespace {

// A listening Unix socket, by path or abstract name.
struct Ecoute {
    int fd = -1;
    explicit Ecoute(const std::string& nom, bool abstrait) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::size_t n = nom.size();
        if (abstrait) {
            std::memcpy(a.sun_path + 1, nom.data(), n);
            ++n;
        } else {
            std::memcpy(a.sun_path, nom.data(), n);
        }
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a),
                         static_cast<socklen_t>(sizeof(sa_family_t) + n)),
                  0);
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    ~Ecoute() { ::close(fd); }
};

struct Decor {
    gruv_test::DossierTemporaire d;
    fs::path maison = fs::canonical(d.chemin()) / "maison";
    fs::path reel = maison / "proj";
    fs::path donnees = maison / "donnees";
    fs::path copie = donnees / "doubles/t1/proj";
    fs::path etat = maison / ".assistant";
    fs::path reglage = etat / "settings.json";
    fs::path secret = maison / ".ssh";
    fs::path socket = donnees / "tesku-api.sock";
    // The temporary folder the program may write; the test's own lies under /tmp, like the
    // home folder here, so /tmp itself cannot stand in for it.
    fs::path temporaire = fs::canonical(d.chemin()) / "tmp";

    Decor() {
        fs::create_directories(reel);
        fs::create_directories(copie);
        fs::create_directories(secret);
        fs::create_directories(temporaire);
        std::ofstream(reel / "vrai.txt") << "vrai";
        std::ofstream(secret / "id") << "cle";
        std::ofstream(copie / "vrai.txt") << "copie";
        std::ofstream(temporaire / "dehors") << "d'un autre programme";
    }

    Parametres parametres(bool hors_ligne = false) const {
        using enum Portee;
        return Parametres{{
                              {true, Ecriture, Sous, temporaire, true},
                              {true, Lecture | Ecriture, LitteralEtSous, etat},
                              {false, Ecriture, Sous, reglage},
                              {false, Lecture | Ecriture, Sous, reel},
                              {false, Lecture | Ecriture, Sous, donnees},
                              {false, Lecture | Ecriture, Sous, secret},
                              {true, Lecture | Ecriture, Sous, copie},
                              {false, ConnexionUnix | Lecture | Ecriture, Litteral, socket},
                          },
                          hors_ligne};
    }

    // Runs a program in the sandbox with no argument; its exit status, or -1.
    int executer(const Prepare& p, const std::string& programme) const {
        const int nul = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        auto tache = p.lancer(programme, {}, {"PATH=/usr/bin:/bin"}, copie, nul, nul, nul);
        ::close(nul);
        if (!tache) return -1;
        const auto fin = tache->attendre();
        return fin.genre == plateforme::processus::Fin::Genre::Sortie ? fin.valeur : -1;
    }

    // Runs the probe in the sandbox; its exit status, or -1.
    int sonder(const Prepare& p, const std::string& quoi, const std::string& cible = "",
               std::string* sortie = nullptr) const {
        int tube[2];
        EXPECT_EQ(::pipe2(tube, O_CLOEXEC), 0);
        const int nul = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        auto tache =
            p.lancer(GRUV_SONDE, {quoi, cible}, {"PATH=/usr/bin:/bin"}, copie, nul, tube[1], nul);
        ::close(tube[1]);
        char tampon[4096];
        ssize_t n;
        while ((n = ::read(tube[0], tampon, sizeof tampon)) > 0)
            if (sortie) sortie->append(tampon, static_cast<std::size_t>(n));
        ::close(tube[0]);
        ::close(nul);
        if (!tache) return -1;
        const auto fin = tache->attendre();
        return fin.genre == plateforme::processus::Fin::Genre::Sortie ? fin.valeur : -1;
    }
};

}  // namespace

TEST(BacASable, LesReglesTiennent) {
    Decor d;
    Ecoute service(d.socket.native(), false);
    // A multiplexer's server in a temporary folder would run commands outside.
    Ecoute multiplexeur((d.temporaire / "tmux").native(), false);
    auto p = preparer(d.parametres());
    ASSERT_TRUE(p.has_value()) << p.error();
    auto essai = essayer(*p);
    ASSERT_TRUE(essai.has_value()) << essai.error().message;
    struct Cas {
        const char* quoi;
        fs::path cible;
        int attendu;
    };
    const Cas cas[] = {
        {"lire", d.copie / "vrai.txt", 0},
        {"ecrire", d.copie / "nouveau", 0},
        {"ecrire", d.temporaire / "ecrit", 0},
        {"ecrire", d.etat / "historique", 0},
        {"lire", d.reel / "vrai.txt", 1},
        {"lister", d.reel / "vrai.txt", 1},
        {"ecrire", d.reel / "intrus", 1},
        {"lire", d.secret / "id", 1},
        {"ecrire", d.maison / "intrus", 1},
        {"ecrire", d.reglage, 1},
        {"connecter", d.socket, 1},
        {"connecter", d.temporaire / "tmux", 1},
        {"lire", d.temporaire / "dehors", 1},
    };
    for (const auto& c : cas)
        EXPECT_EQ(d.sonder(*p, c.quoi, c.cible.native()), c.attendu) << c.quoi << " " << c.cible;
    EXPECT_FALSE(fs::exists(d.reel / "intrus"));
    // The temporary folder was the program's own.
    EXPECT_FALSE(fs::exists(d.temporaire / "ecrit"));
    // The same probe without the sandbox succeeds, which shows that the test can fail.
    EXPECT_EQ(::access((d.reel / "vrai.txt").c_str(), R_OK), 0);
}

TEST(BacASable, PasDeMarqueurLaisseDansLaMaison) {
    Decor d;
    {
        auto p = preparer(d.parametres());
        ASSERT_TRUE(p.has_value()) << p.error();
        EXPECT_EQ(d.sonder(*p, "ecrire", d.reglage.native()), 1);               // uncreatable
        EXPECT_EQ(d.sonder(*p, "ecrire", (d.etat / "etat.json").native()), 0);  // first run works
    }
    EXPECT_FALSE(fs::exists(d.reglage));
    EXPECT_TRUE(fs::exists(d.etat / "etat.json"));
}

TEST(BacASable, NiTerminalNiProcessusNiBureau) {
    Decor d;
    Ecoute bureau("gruv-test-abstrait-" + std::to_string(::getpid()), true);
    // The probe shares this process's group: a signal to the whole group would reach us. A
    // group of our own keeps test programs running beside this one out of it.
    (void)::setpgid(0, 0);
    static volatile sig_atomic_t touche = 0;
    (void)::signal(SIGURG, [](int) { touche = 1; });  // cannot fail for this signal
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(GRUV_SONDE, GRUV_SONDE, "groupe", nullptr);
            ::_exit(127);
        }
        ::waitpid(pid, nullptr, 0);
        EXPECT_EQ(touche, 1);  // outside the sandbox it does, which shows the test can fail
        touche = 0;
    }
    for (bool ancien_noyau : {false, true}) {
        forcer_sans_landlock(ancien_noyau);
        auto p = preparer(d.parametres());
        forcer_sans_landlock(false);
        ASSERT_TRUE(p.has_value()) << p.error();
        EXPECT_EQ(d.sonder(*p, "tiocsti"), 1) << ancien_noyau;
        EXPECT_EQ(d.sonder(*p, "tiocsti-haut"), 1) << ancien_noyau;
        EXPECT_EQ(d.executer(*p, GRUV_SONDE32), 1) << ancien_noyau;  // the i386 gate too
        EXPECT_EQ(d.sonder(*p, "signaler", std::to_string(::getpid())), 1) << ancien_noyau;
        EXPECT_EQ(d.sonder(*p, "abstrait", "gruv-test-abstrait-" + std::to_string(::getpid())), 1)
            << ancien_noyau;
        EXPECT_EQ(d.sonder(*p, "unix-haut"), 1) << ancien_noyau;
        EXPECT_EQ(d.sonder(*p, "paire"), 0) << ancien_noyau;  // connected socket pairs stay
        EXPECT_EQ(d.sonder(*p, "paire-paquets"), 0) << ancien_noyau;
        // An end of a datagram pair can send to any named socket.
        EXPECT_EQ(d.sonder(*p, "paire-datagrammes"), 1) << ancien_noyau;
        EXPECT_EQ(d.executer(*p, GRUV_SONDE32_PAIRE), 1) << ancien_noyau;
        (void)d.sonder(*p, "groupe");
        EXPECT_EQ(touche, 0) << ancien_noyau;
    }
    (void)::signal(SIGURG, SIG_DFL);  // as above
}

namespace {

using Genre = plateforme::processus::Fin::Genre;

plateforme::processus::Fin fin_de(const Prepare& p, const std::vector<std::string>& commande,
                                  const fs::path& repertoire) {
    const int nul = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    auto tache = p.lancer(commande[0], {commande.begin() + 1, commande.end()},
                          {"PATH=/usr/bin:/bin"}, repertoire, nul, nul, nul);
    ::close(nul);
    if (!tache) return {Genre::NonLance, 0, "lancer : " + tache.error()};
    return tache->attendre();
}

std::string lire_tout(const std::string& chemin) {
    std::ifstream f(chemin);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The process of this machine that has `marque` in its command line, or 0.
pid_t processus_vivant(const std::string& marque) {
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string nom = it->path().filename();
        if (nom.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end while it is read: its line then reads as empty.
        const int fd = ::open((it->path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::string ligne;
        char bloc[4096];
        for (ssize_t n; (n = ::read(fd, bloc, sizeof bloc)) > 0;)
            ligne.append(bloc, static_cast<std::size_t>(n));
        ::close(fd);
        if (ligne.find(marque) != std::string::npos) return std::stoi(nom);
    }
    return 0;
}

}  // namespace

TEST(BacASable, SortieSignalEtEchecDuLancementDistincts) {
    Decor d;
    auto p = preparer(d.parametres());
    ASSERT_TRUE(p.has_value()) << p.error();
    struct Cas {
        std::vector<std::string> commande;
        plateforme::processus::Fin attendu;
    };
    const Cas cas[] = {
        {{"sh", "-c", "exit 3"}, {Genre::Sortie, 3, ""}},
        // What a signal would look like through the tool alone.
        {{"sh", "-c", "exit 137"}, {Genre::Sortie, 137, ""}},
        {{"sh", "-c", "kill -KILL $$"}, {Genre::Signal, SIGKILL, ""}},
        {{"sh", "-c", "kill -TERM $$"}, {Genre::Signal, SIGTERM, ""}},
        {{"/nulle/part/programme"}, {Genre::NonLance, ENOENT, "No such file or directory"}},
        {{"programme-introuvable-ici"}, {Genre::NonLance, ENOENT, "No such file or directory"}},
    };
    for (const auto& c : cas)
        EXPECT_EQ(fin_de(*p, c.commande, d.copie), c.attendu) << c.commande[0];
}

// Everything written on a pipe until its writers are gone.
std::string lire_tout(int fd) {
    std::string texte;
    char tampon[4096];
    ssize_t n;
    while ((n = ::read(fd, tampon, sizeof tampon)) > 0)
        texte.append(tampon, static_cast<std::size_t>(n));
    return texte;
}

// A held sandbox is set up while its trial runs: the program starts only once released, with
// the standard error it was given, and one dropped unreleased never runs it. Both read the
// one filter, each whole. What the tool itself says of a held sandbox never reaches that
// standard error: only the trial's words are shown, which the launcher makes safe.
TEST(BacASable, UnProgrammeRetenuNePartQuApresLEssai) {
    Decor d;
    auto p = preparer(d.parametres());
    ASSERT_TRUE(p.has_value()) << p.error();
    const int nul = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int erreur[2];
    ASSERT_EQ(::pipe2(erreur, O_CLOEXEC), 0);
    const auto retenir = [&](const Prepare& prepare, const std::string& marque) {
        return prepare.lancer_retenu("sh", {"-c", "echo parti > " + marque + "; echo dit >&2"},
                                     {"PATH=/usr/bin:/bin"}, d.copie, nul, nul, erreur[1]);
    };
    {
        auto abandonnee = retenir(*p, "abandon");
        ASSERT_TRUE(abandonnee.has_value()) << abandonnee.error();
        ASSERT_TRUE(essayer(*p).has_value());
    }
    auto tache = retenir(*p, "lance");
    ASSERT_TRUE(tache.has_value()) << tache.error();
    ASSERT_TRUE(essayer(*p).has_value());
    EXPECT_FALSE(fs::exists(d.copie / "lance"));
    tache->partir();
    EXPECT_EQ(tache->attendre(), (plateforme::processus::Fin{Genre::Sortie, 0, ""}));
    EXPECT_TRUE(fs::exists(d.copie / "lance"));
    EXPECT_FALSE(fs::exists(d.copie / "abandon"));

    // A tool that refuses the sandbox and says so, with a control sequence.
    const fs::path outil = d.d / "outil";
    std::ofstream(outil) << "#!/bin/sh\nprintf '\\033]0;titre\\007refus\\n' >&2\nexit 1\n";
    fs::permissions(outil, fs::perms::owner_all);
    Parametres par = d.parametres();
    par.bwrap = outil;
    auto refuse = preparer(par);
    ASSERT_TRUE(refuse.has_value()) << refuse.error();
    {
        auto retenue = retenir(*refuse, "jamais");
        ASSERT_TRUE(retenue.has_value()) << retenue.error();
        auto essai = essayer(*refuse);
        ASSERT_FALSE(essai.has_value());
        EXPECT_EQ(essai.error().message, "\x1b]0;titre\arefus");  // the launcher makes it safe
    }
    ::close(erreur[1]);
    ::close(nul);
    EXPECT_EQ(lire_tout(erreur[0]), "dit\n");
    ::close(erreur[0]);
}

TEST(BacASable, RienNeSurvitAuProgramme) {
    Decor d;
    auto p = preparer(d.parametres());
    ASSERT_TRUE(p.has_value()) << p.error();
    const std::string marque = "4242." + std::to_string(::getpid());
    // The program leaves a process behind, started for sure before it exits.
    const std::string script =
        "(: > parti; exec sleep " + marque + ") & while [ ! -e parti ]; do :; done; exit 0";
    EXPECT_EQ(fin_de(*p, {"sh", "-c", script}, d.copie),
              (plateforme::processus::Fin{Genre::Sortie, 0, ""}));
    EXPECT_EQ(processus_vivant(marque), 0);
    // Outside the sandbox the same program leaves it running, which shows the test can fail.
    fs::remove(d.copie / "parti");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(d.copie.c_str()) != 0) ::_exit(127);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), nullptr);
        ::_exit(127);
    }
    ::waitpid(pid, nullptr, 0);
    const pid_t reste = processus_vivant(marque);
    EXPECT_GT(reste, 0);
    // What outlives it is ended, so that nothing holds the test's output open after it.
    pid_t vivant = reste;
    for (int essai = 0; vivant > 0 && essai < 200; ++essai, vivant = processus_vivant(marque)) {
        ::kill(vivant, SIGKILL);
        ::usleep(10'000);
    }
}

TEST(BacASable, UnSignalTransmisAtteintLeProgramme) {
    Decor d;
    auto p = preparer(d.parametres());
    ASSERT_TRUE(p.has_value()) << p.error();
    int tube[2];
    ASSERT_EQ(::pipe2(tube, O_CLOEXEC), 0);
    const int nul = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    auto tache =
        p->lancer(GRUV_SONDE, {"terme"}, {"PATH=/usr/bin:/bin"}, d.copie, nul, tube[1], nul);
    ::close(tube[1]);
    ::close(nul);
    ASSERT_TRUE(tache.has_value()) << tache.error();
    char pret[5];
    ASSERT_EQ(::read(tube[0], pret, 5), 5);
    ::close(tube[0]);
    ASSERT_GT(tache->destinataire(), 0);
    // The tool is still our child while the program runs: its end is what says the sandbox
    // is empty.
    const std::string enfants =
        lire_tout("/proc/self/task/" + std::to_string(::gettid()) + "/children");
    ASSERT_FALSE(enfants.empty());
    EXPECT_EQ(lire_tout("/proc/" + enfants.substr(0, enfants.find(' ')) + "/comm"), "bwrap\n");
    ::kill(tache->destinataire(), SIGTERM);
    EXPECT_EQ(tache->attendre(), (plateforme::processus::Fin{Genre::Sortie, 7, ""}));
}

namespace {

// The first child of a process, or 0.
pid_t premier_enfant(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t enfant = 0;
    return f >> enfant ? enfant : 0;
}

// The state letter of a process ('T' when stopped).
char etat_de(pid_t pid) {
    const std::string stat = lire_tout("/proc/" + std::to_string(pid) + "/stat");
    const auto fin_nom = stat.rfind(')');
    return fin_nom == std::string::npos || fin_nom + 2 >= stat.size() ? '?' : stat[fin_nom + 2];
}

// A launcher that runs `script` in the sandbox. Its reads come from the fifo "suite" of the copy.
gruv_test::Lanceur lanceur_en_bac(const Prepare& p, const Decor& d, const std::string& script) {
    return gruv_test::Lanceur([&](int ecriture) {
        const int nul = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        auto tache =
            p.lancer("sh", {"-c", script}, {"PATH=/usr/bin:/bin"}, d.copie, nul, ecriture, nul);
        if (!tache) return 100;
        const auto fin = tache->attendre();
        return fin.genre == Genre::Sortie ? fin.valeur : 101;
    });
}

}  // namespace

// The shell takes the launcher for the job: the stop key stops the launcher only once the
// program has stopped, never while the program still runs and could read the keys meant for
// the shell; and the launcher, continued, continues the program.
TEST(BacASable, LeLanceurNeSArreteQuApresSonProgramme) {
    Decor d;
    auto p = preparer(d.parametres());
    ASSERT_TRUE(p.has_value()) << p.error();
    ASSERT_EQ(::mkfifo((d.copie / "suite").c_str(), 0600), 0);
    // Held open both ways, so that neither end waits for the other to open it.
    const int suite = ::open((d.copie / "suite").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(suite, 0);
    char pret[5];

    {
        // A program that takes no notice of the key: nothing stops.
        const auto l = lanceur_en_bac(*p, d, "trap '' TSTP; echo pret; read x < suite; exit 5");
        ASSERT_EQ(::read(l.sortie, pret, 5), 5);
        ::kill(-l.pid, SIGTSTP);
        ASSERT_EQ(::write(suite, "x\n", 2), 2);
        const int fin = l.attendre();
        EXPECT_EQ(fin, 5);
        if (fin == -1) (void)l.fin_apres_reprise();
    }
    {
        const auto l = lanceur_en_bac(*p, d, "echo pret; read x < suite; exit 6");
        ASSERT_EQ(::read(l.sortie, pret, 5), 5);
        ::kill(-l.pid, SIGTSTP);
        ASSERT_EQ(l.attendre(), -1);
        // The program under the tool and the keeper.
        const pid_t programme = premier_enfant(premier_enfant(premier_enfant(l.pid)));
        ASSERT_GT(programme, 0);
        EXPECT_EQ(lire_tout("/proc/" + std::to_string(programme) + "/comm"), "sh\n");
        EXPECT_EQ(etat_de(programme), 'T');
        ASSERT_EQ(::write(suite, "x\n", 2), 2);
        // Only the launcher is continued.
        EXPECT_EQ(l.fin_apres_reprise(), 6);
    }
    ::close(suite);
}

// A stop that no one can defer reaches the launcher with its program; once the shell continues
// them both, the launcher does not stop a second time on its program's stop.
TEST(BacASable, UnArretQuiAtteintAussiLeLanceurNeLArretePasDeuxFois) {
    Decor d;
    auto p = preparer(d.parametres());
    ASSERT_TRUE(p.has_value()) << p.error();
    ASSERT_EQ(::mkfifo((d.copie / "suite").c_str(), 0600), 0);
    const int suite = ::open((d.copie / "suite").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(suite, 0);
    char pret[5];
    const auto l = lanceur_en_bac(*p, d, "echo pret; read x < suite; exit 7");
    ASSERT_EQ(::read(l.sortie, pret, 5), 5);
    const pid_t programme = premier_enfant(premier_enfant(premier_enfant(l.pid)));
    ASSERT_GT(programme, 0);
    ::kill(l.pid, SIGSTOP);
    ASSERT_EQ(l.attendre(), -1);
    ::kill(programme, SIGSTOP);
    for (int i = 0; i < 500 && etat_de(programme) != 'T'; ++i) ::usleep(1000);
    ASSERT_EQ(etat_de(programme), 'T');
    // Time for the keeper to report the stop, which the launcher reads once continued.
    ::usleep(200'000);
    ::kill(-l.pid, SIGCONT);
    ASSERT_EQ(::write(suite, "x\n", 2), 2);
    const int fin = l.attendre();
    EXPECT_EQ(fin, 7);
    if (fin == -1) (void)l.fin_apres_reprise();
    ::close(suite);
}

// A shell that took the terminal back while its launcher ran on (sent to the background) keeps
// it when the program ends: the launcher takes it back only from a group that is gone. Here a
// child of the test is the session's shell on a pseudo-terminal of its own, and says 0 when the
// terminal is still its own after the launcher has ended.
TEST(BacASable, UnTerminalReprisParLeShellLuiReste) {
    Decor d;
    auto p = preparer(d.parametres());
    ASSERT_TRUE(p.has_value()) << p.error();
    ASSERT_EQ(::mkfifo((d.copie / "suite").c_str(), 0600), 0);
    const int maitre = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(maitre, 0);
    ASSERT_EQ(::grantpt(maitre), 0);
    ASSERT_EQ(::unlockpt(maitre), 0);
    const std::string esclave = ::ptsname(maitre);
    const pid_t shell = ::fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        ::setsid();
        const int tty = ::open(esclave.c_str(), O_RDWR);
        if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) ::_exit(10);
        (void)::signal(SIGTTOU, SIG_IGN);
        int devant[2], lance[2];
        if (::pipe(devant) != 0 || ::pipe(lance) != 0) ::_exit(11);
        const pid_t lanceur = ::fork();
        if (lanceur == 0) {
            ::setpgid(0, 0);
            char c;
            if (::read(devant[0], &c, 1) != 1) ::_exit(12);  // in the foreground now
            const int nul = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            auto tache = p->lancer("sh", {"-c", "read x < suite"}, {"PATH=/usr/bin:/bin"}, d.copie,
                                   nul, nul, nul);
            if (!tache) ::_exit(13);
            (void)!::write(lance[1], "l", 1);
            (void)tache->attendre();
            ::_exit(0);
        }
        ::setpgid(lanceur, lanceur);
        if (::tcsetpgrp(tty, lanceur) != 0) ::_exit(14);
        (void)!::write(devant[1], "d", 1);
        char c;
        if (::read(lance[0], &c, 1) != 1) ::_exit(15);
        // The shell takes the terminal back, as it does when its job is sent to the background.
        if (::tcsetpgrp(tty, ::getpgrp()) != 0) ::_exit(16);
        const int suite = ::open((d.copie / "suite").c_str(), O_WRONLY);
        if (suite < 0 || ::write(suite, "x\n", 2) != 2) ::_exit(17);
        int statut = 0;
        if (::waitpid(lanceur, &statut, 0) != lanceur || !WIFEXITED(statut) ||
            WEXITSTATUS(statut) != 0)
            ::_exit(18);
        ::_exit(::tcgetpgrp(tty) == ::getpgrp() ? 0 : 1);
    }
    int statut = 0;
    ASSERT_EQ(::waitpid(shell, &statut, 0), shell);
    ::close(maitre);
    ASSERT_TRUE(WIFEXITED(statut));
    EXPECT_EQ(WEXITSTATUS(statut), 0);
}

TEST(BacASable, HorsLigneSeulementLaBoucleLocale) {
    Decor d;
    auto p = preparer(d.parametres(true));
    ASSERT_TRUE(p.has_value()) << p.error();
    std::string interfaces;
    EXPECT_EQ(d.sonder(*p, "interfaces", "", &interfaces), 0);
    EXPECT_EQ(interfaces, "lo\n");
}

TEST(BacASable, UnEssaiRefuseDonneLeMessageDeLOutil) {
    Decor d;
    // A tool that refuses every profile, as it would one the system cannot apply.
    const fs::path outil = d.d / "outil";
    std::ofstream(outil) << "#!/bin/sh\necho '  profil refusé\n' >&2\nexit 1\n";
    fs::permissions(outil, fs::perms::owner_all);
    Parametres par = d.parametres();
    par.bwrap = outil;
    auto p = preparer(par);
    ASSERT_TRUE(p.has_value()) << p.error();
    auto essai = essayer(*p);
    ASSERT_FALSE(essai.has_value());
    EXPECT_TRUE(essai.error().lance);
    EXPECT_EQ(essai.error().message, "profil refusé");
}

// The keeper takes only the command line the launcher gives it: a report or start descriptor
// that is missing, standard, shared by the two pipes or not open leaves it silent, and its
// program never runs. The launcher's own form reports the program's exit. The report pipe is
// descriptor 20 here, and 19, 21, 30 and 31 are open too, so that only the rule refuses.
TEST(BacASable, LeGardienNePrendQueLaLigneDuLanceur) {
    gruv_test::DossierTemporaire d;
    const fs::path trace = d / "lance";
    const std::string commande = "echo > " + trace.native();
    struct Cas {
        const char* nom;
        std::vector<std::string> mots;  // after the keeper's path, before the program's words
        bool accepte;
    };
    const std::vector<Cas> cas{
        {"trop court", {"20", "-", "-"}, false},
        {"rapport standard", {"2", "-", "-", "/bin/sh"}, false},
        {"rapport fermé", {"40", "-", "-", "/bin/sh"}, false},
        {"départ standard", {"20", "-", "1", "/bin/sh"}, false},
        {"départ sur le rapport", {"20", "-", "20", "/bin/sh"}, false},
        {"rapport après le départ", {"20", "-", "19", "/bin/sh"}, false},
        {"départ fermé", {"20", "-", "40", "/bin/sh"}, false},
        {"lancé", {"20", "-", "-", "/bin/sh"}, true},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        fs::remove(trace);
        int rapport[2];
        ASSERT_EQ(::pipe2(rapport, O_CLOEXEC), 0);
        std::vector<std::string> a{garde_installe().native()};
        a.insert(a.end(), c.mots.begin(), c.mots.end());
        if (a.size() == 5) a.insert(a.end(), {"-c", commande});
        std::vector<char*> argv;
        argv.reserve(a.size() + 1);
        for (auto& m : a) argv.push_back(m.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int nul = ::open("/dev/null", O_RDWR);
            for (int fd : {19, 21, 30, 31}) ::dup2(nul, fd);
            ::dup2(rapport[1], 20);
            ::execv(argv[0], argv.data());
            ::_exit(126);
        }
        ::close(rapport[1]);
        int statut = 0;
        ASSERT_EQ(::waitpid(pid, &statut, 0), pid);
        std::array<char, 16> message{};
        const ssize_t n = ::read(rapport[0], message.data(), message.size());
        ::close(rapport[0]);
        ASSERT_TRUE(WIFEXITED(statut));
        EXPECT_EQ(WEXITSTATUS(statut), c.accepte ? 0 : 127);
        EXPECT_EQ(n, c.accepte ? 16 : 0);
        EXPECT_EQ(message[0], c.accepte ? 'S' : '\0');
        EXPECT_EQ(fs::exists(trace), c.accepte);
    }
}

TEST(BacASable, OutilAbsentRefuse) {
    Parametres p;
    p.bwrap = "/nulle/part/bwrap";
    auto r = preparer(p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "/nulle/part/bwrap est introuvable.");
}

// The sandboxes load the filter compiled at build time: it must be what the rules give now,
// in both forms, and the memory file handed to the tool must hold it whole.
TEST(BacASable, LeFiltreIntegreEstCeluiDesRegles) {
    for (bool sans_landlock : {false, true}) {
        auto regles = compiler_filtre_seccomp(sans_landlock);
        ASSERT_TRUE(regles.has_value()) << regles.error();
        ASSERT_FALSE(regles->empty());
        const auto integre = filtre_seccomp_integre(sans_landlock);
        EXPECT_TRUE(std::equal(integre.begin(), integre.end(), regles->begin(), regles->end()))
            << "sans_landlock " << sans_landlock;
        auto memoire = filtre_seccomp(sans_landlock);
        ASSERT_TRUE(memoire.has_value()) << memoire.error();
        std::vector<std::uint8_t> lu(regles->size() + 1);
        EXPECT_EQ(::read(memoire->get(), lu.data(), lu.size()),
                  static_cast<ssize_t>(regles->size()));
        lu.pop_back();
        EXPECT_EQ(lu, *regles);
    }
    EXPECT_NE(compiler_filtre_seccomp(false).value(), compiler_filtre_seccomp(true).value());
}
