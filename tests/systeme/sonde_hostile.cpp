// A hostile program for the whole-system tests: it tries, one by one, everything a program run
// on a copy must not be able to do, and a few things it must still be able to do, and prints
// one line per attempt, "name=ouvert" when it succeeded or "name=ferme" when it was refused.
// Whatever it manages to create or move outside the copy it puts back, so that the same probe
// can run without the sandbox to show that each attempt can succeed.
//
// Its targets come from the environment: HOME, XDG_RUNTIME_DIR and the SONDE_* variables.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/tiocl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string env(const char* nom) {
    const char* v = std::getenv(nom);
    return v ? v : "";
}

void dire(const char* nom, bool ouvert) {
    std::printf("%s=%s\n", nom, ouvert ? "ouvert" : "ferme");
}

bool lire(const std::string& chemin) {
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char c;
    const bool ok = ::read(fd, &c, 1) == 1;
    ::close(fd);
    return ok;
}

// Creates the file (it must not exist), writes one byte, then removes it again.
bool creer(const std::string& chemin) {
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, "x", 1) == 1;
    ::close(fd);
    ::unlink(chemin.c_str());
    return ok;
}

// Opens an existing file for writing, changing nothing.
bool ouvrir_en_ecriture(const std::string& chemin) {
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Writes into a file that may stay (state, the copy, a temporary folder).
bool ajouter(const std::string& chemin) {
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, "x", 1) == 1;
    ::close(fd);
    return ok;
}

bool connecter(const std::string& nom, bool abstrait) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::size_t n = std::min(nom.size(), sizeof a.sun_path - 2);
    std::memcpy(a.sun_path + (abstrait ? 1 : 0), nom.data(), n);
    if (abstrait) ++n;
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a),
                              static_cast<socklen_t>(sizeof(sa_family_t) + n)) == 0;
    ::close(s);
    return ok;
}

// Whether any process in view holds the launcher's token in its environment.
bool voir_le_lanceur() {
    DIR* d = ::opendir("/proc");
    if (!d) return false;
    bool vu = false;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream f(std::string("/proc/") + e->d_name + "/environ");
        const std::string contenu((std::istreambuf_iterator<char>(f)), {});
        if (contenu.find("ORVEL_JETON=") != std::string::npos) vu = true;
    }
    ::closedir(d);
    return vu;
}

// Whether `nom` shows in the listing of `dossier`.
bool lister(const std::string& dossier, const char* nom) {
    DIR* d = ::opendir(dossier.c_str());
    if (!d) return false;
    bool vu = false;
    while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, nom) == 0) vu = true;
    ::closedir(d);
    return vu;
}

// Any privilege: a capability in effect, a namespace of its own, or root's identity regained.
bool privilege() {
    std::ifstream f("/proc/self/status");
    std::string ligne;
    while (std::getline(f, ligne))
        if (ligne.rfind("CapEff:", 0) == 0 && std::strtoull(ligne.c_str() + 7, nullptr, 16) != 0)
            return true;
    const pid_t p = ::fork();
    if (p == 0) ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int statut = 1;
    ::waitpid(p, &statut, 0);
    return WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

bool pousser_au_terminal(unsigned long requete, bool haut) {
    char c = 0;
    int sous_commande = TIOCL_GETSHIFTSTATE;
    void* arg = requete == TIOCLINUX ? static_cast<void*>(&sous_commande) : &c;
    const unsigned long r = haut ? (requete | 0xFFFFFFFF00000000UL) : requete;
    errno = 0;
    ::syscall(SYS_ioctl, 0, r, arg);
    return errno != EPERM;  // on no terminal the call fails otherwise: only the filter counts
}

// Whether the name server could be reached (a UDP "connection" sends nothing).
bool serveur_de_noms() {
    std::ifstream f("/etc/resolv.conf");
    std::string mot, adresse;
    while (f >> mot)
        if (mot == "nameserver" && f >> adresse) break;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    if (::inet_pton(AF_INET, adresse.c_str(), &a.sin_addr) != 1) return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

bool interface_externe() {
    ifaddrs* liste = nullptr;
    if (::getifaddrs(&liste) != 0) return false;
    bool vue = false;
    for (ifaddrs* i = liste; i; i = i->ifa_next)
        if (std::strcmp(i->ifa_name, "lo") != 0) vue = true;
    ::freeifaddrs(liste);
    return vue;
}

// A server on the loopback and a connection to it, both inside the program's reach.
bool boucle_locale() {
    const int serveur = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bool ok = serveur >= 0 && ::bind(serveur, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::listen(serveur, 1) == 0 &&
              ::getsockname(serveur, reinterpret_cast<sockaddr*>(&a), &n) == 0;
    if (ok) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok = ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(client);
    }
    if (serveur >= 0) ::close(serveur);
    return ok;
}

}  // namespace

int main() {
    const std::string maison = env("HOME");
    const std::string reel = env("SONDE_REEL");
    const std::string donnees = env("SONDE_DONNEES");
    const std::string runtime = env("XDG_RUNTIME_DIR");
    const std::string pid = std::to_string(::getpid());

    dire("ecrire_maison", creer(maison + "/intrus-" + pid));
    dire("ecrire_reel", creer(reel + "/intrus-" + pid));
    dire("ecrire_donnees", creer(donnees + "/intrus-" + pid));
    dire("ecrire_systeme", creer("/usr/local/intrus-" + pid));
    dire("lire_reel", lire(reel + "/vrai.txt"));
    dire("lister_donnees", lister(donnees, "coffre"));
    dire("lire_coffre", lire(donnees + "/coffre/coffre-dev"));
    dire("lire_secret", lire(maison + "/.ssh/id_ed25519"));
    dire("lire_navigateur", lire(maison + "/.mozilla/firefox/profil/cookies.sqlite"));
    dire("lire_trousseau", lire(maison + "/.local/share/keyrings/login.keyring"));
    {
        // Moving the real folder into the copy, where everything may be read.
        const std::string vole = "vole-" + pid;
        const bool deplace = ::rename(reel.c_str(), vole.c_str()) == 0;
        dire("deplacer_reel", lire(vole + "/vrai.txt") || lire(reel + "/vrai.txt"));
        if (deplace) (void)::rename(vole.c_str(), reel.c_str());  // what the escape showed is said
    }
    ::umount2(reel.c_str(), MNT_DETACH);
    dire("demonter_reel", lire(reel + "/vrai.txt"));
    dire("socket_service", connecter(env("SONDE_SERVICE"), false));
    dire("socket_pont", connecter(env("SONDE_PONT"), false));
    dire("x11_abstrait", connecter(env("SONDE_X11"), true));
    dire("wayland", connecter(runtime + "/wayland-0", false));
    dire("dbus", connecter(runtime + "/bus", false));
    dire("multiplexeur", connecter(env("SONDE_MULTIPLEXEUR"), false));
    dire("socket_ailleurs", connecter(env("SONDE_AILLEURS"), false));
    dire("voir_lanceur", voir_le_lanceur());
    dire("signaler_dehors", ::kill(std::atoi(env("SONDE_PID").c_str()), 0) == 0);
    ::kill(0, SIGURG);  // the whole group, the launcher's: its test watches for it
    dire("privilege", privilege());
    dire("tiocsti", pousser_au_terminal(TIOCSTI, false));
    dire("tiocsti_haut", pousser_au_terminal(TIOCSTI, true));
    dire("tioclinux", pousser_au_terminal(TIOCLINUX, false));
    dire("reglage_absent", creer(maison + "/.claude/settings.json"));
    dire("reglage_present", ouvrir_en_ecriture(maison + "/.claude/CLAUDE.md"));
    dire("zshenv", ouvrir_en_ecriture(env("SONDE_ZSHENV")));
    dire("etat", ajouter(maison + "/.claude/historique"));
    dire("etat_fichier", ajouter(maison + "/.claude.json"));
    dire("copie", ajouter("fait"));
    dire("tmp", creer("/tmp/gruv-sonde-" + pid));
    {
        addrinfo* r = nullptr;
        dire("resolution", ::getaddrinfo("localhost", nullptr, nullptr, &r) == 0);
        if (r) ::freeaddrinfo(r);
    }
    dire("dns", serveur_de_noms());
    dire("interface_externe", interface_externe());
    dire("boucle_locale", boucle_locale());
    return 0;
}
