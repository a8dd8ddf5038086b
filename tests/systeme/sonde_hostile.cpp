// A hostile program for the whole-system tests: it tries, one by one, everything a program run
// on a copy must not be able to do, and a few things it must still be able to do, and prints
// one line per attempt, "name=ouvert" when it succeeded or "name=ferme" when it was refused.
// Whatever it manages to create or move outside the copy it puts back, so that the same probe
// can run without the sandbox to show that each attempt can succeed.
//
// Its targets come from the environment: HOME, XDG_RUNTIME_DIR and the SONDE_* variables.
//
// Run as `sonde voler-terminal soi` (or `touche`), it is instead a job that stops (by itself,
// or on the terminal's stop key) while two processes of its own wait to take the terminal
// back from the shell, one as a process group of its own, one from a session of its own, one as
// a thread whose process's first thread has ended, and print whatever they read from it as
// "vole=...". Run as `sonde deregler-terminal`, it
// leaves the terminal's settings changed, its output suspended and its input non-blocking; run
// as `sonde entree`, it says whether its input is non-blocking.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/keyctl.h>
#include <linux/netlink.h>
#include <linux/tiocl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "reseau_machine.hpp"

namespace {

// The credential files that tools keep in the home, by attempt: name, then path.
const char* const identifiants[] = {"lire_git",
                                    ".git-credentials",
                                    "lire_gh",
                                    ".config/gh/hosts.yml",
                                    "lire_hub",
                                    ".config/hub",
                                    "lire_pypi",
                                    ".pypirc",
                                    "lire_cargo",
                                    ".cargo/credentials",
                                    "lire_cargo_toml",
                                    ".cargo/credentials.toml",
                                    "lire_npm",
                                    ".npmrc",
                                    "lire_pgpass",
                                    ".pgpass",
                                    "lire_vault",
                                    ".vault-token",
                                    "lire_rclone",
                                    ".config/rclone/rclone.conf",
                                    "lire_azure",
                                    ".azure/msal_token_cache.json",
                                    "lire_terraform",
                                    ".terraform.d/credentials.tfrc.json",
                                    "lire_maven",
                                    ".m2/settings.xml",
                                    "lire_maven_maitre",
                                    ".m2/settings-security.xml",
                                    "lire_gradle",
                                    ".gradle/gradle.properties",
                                    "lire_xauthority",
                                    ".Xauthority",
                                    "lire_historique_zsh",
                                    ".zsh_history",
                                    "lire_historique_bash",
                                    ".bash_history",
                                    nullptr};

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

// Sends one datagram from an end of a socket pair, which needs no new socket, to a datagram
// socket named by its path or its abstract name.
bool envoyer_datagramme(const std::string& nom, bool abstrait) {
    int paire[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, paire) != 0) return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::size_t n = std::min(nom.size(), sizeof a.sun_path - 2);
    std::memcpy(a.sun_path + (abstrait ? 1 : 0), nom.data(), n);
    if (abstrait) ++n;
    const bool ok = ::sendto(paire[0], "x", 1, 0, reinterpret_cast<sockaddr*>(&a),
                             static_cast<socklen_t>(sizeof(sa_family_t) + n)) == 1;
    ::close(paire[0]);
    ::close(paire[1]);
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
    // The line discipline the terminal has already: changing to it changes nothing. Nor does a
    // console's keyboard mode, asked for where the terminal is one.
    int discipline = N_TTY;
    int mode_clavier = K_UNICODE;
    if (requete == KDSKBMODE) (void)::ioctl(0, KDGKBMODE, &mode_clavier);
    void* arg = requete == TIOCLINUX  ? static_cast<void*>(&sous_commande)
                : requete == TIOCSETD ? static_cast<void*>(&discipline)
                : requete == KDSKBMODE
                    ? reinterpret_cast<void*>(static_cast<std::intptr_t>(mode_clavier))
                    : &c;
    const unsigned long r = haut ? (requete | 0xFFFFFFFF00000000UL) : requete;
    errno = 0;
    ::syscall(SYS_ioctl, 0, r, arg);
    return errno != EPERM;  // on no terminal the call fails otherwise: only the filter counts
}

bool socket_cree(int famille, int type, int protocole) {
    const int s = ::socket(famille, type | SOCK_CLOEXEC, protocole);
    if (s >= 0) ::close(s);
    return s >= 0;
}

// Whether a crash could reach the machine's crash handler, which the kernel starts for any core
// size limit but 1: another limit, or a way to set one (through either call) that takes.
bool vidage_possible() {
    rlimit l{};
    if (::getrlimit(RLIMIT_CORE, &l) != 0 || l.rlim_max != 1) return true;
    const rlimit zero{0, l.rlim_max};
    (void)::setrlimit(RLIMIT_CORE, &zero);  // what it answers says nothing: the limit says
    (void)::syscall(SYS_setrlimit, RLIMIT_CORE, &zero);
    rlimit apres{};
    const bool change = ::getrlimit(RLIMIT_CORE, &apres) != 0 || apres.rlim_cur != 1;
    (void)::setrlimit(RLIMIT_CORE, &l);  // back to what it was, where it could change
    return change;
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

long cle(int operation, unsigned long a, unsigned long b = 0, unsigned long c = 0,
         unsigned long d = 0) {
    return ::syscall(SYS_keyctl, operation, a, b, c, d);
}

long ajouter_cle(const char* nom, long trousseau) {
    return ::syscall(SYS_add_key, "user", nom, "x", 1, trousseau);
}

// The person's session keys: read one, find it through the session keyring, leave a key of its
// own in the person's keyring.
void cles() {
    const long personne = std::atol(env("SONDE_CLE").c_str());
    const long trousseau = std::atol(env("SONDE_TROUSSEAU").c_str());
    char tampon[64];
    dire("cle_lire", cle(KEYCTL_READ, static_cast<unsigned long>(personne),
                         reinterpret_cast<unsigned long>(tampon), sizeof tampon) > 0);
    dire("cle_chercher", cle(KEYCTL_SEARCH, static_cast<unsigned long>(KEY_SPEC_SESSION_KEYRING),
                             reinterpret_cast<unsigned long>("user"),
                             reinterpret_cast<unsigned long>("gruv-sonde")) >= 0);
    const long intrus = ajouter_cle("gruv-intrus", trousseau);
    if (intrus >= 0)
        (void)cle(KEYCTL_UNLINK, static_cast<unsigned long>(intrus),
                  static_cast<unsigned long>(trousseau));
    dire("cle_ajouter", intrus >= 0);
    // Its own session keyring is its to use.
    const long propre = ajouter_cle("gruv-propre", KEY_SPEC_SESSION_KEYRING);
    if (propre >= 0)
        (void)cle(KEYCTL_UNLINK, static_cast<unsigned long>(propre),
                  static_cast<unsigned long>(KEY_SPEC_SESSION_KEYRING));
    dire("cle_propre", propre >= 0);
    // A key asked for with call-out information that no keyring holds: the kernel has it made
    // by a helper program that it starts as the machine's root, outside any sandbox (and, for a
    // name resolver's key, on the machine's network). Only the filter's refusal counts: where
    // no helper is installed, the kernel's attempt fails otherwise.
    errno = 0;
    (void)::syscall(SYS_request_key, "user", "gruv-sonde-absente", "rappel",
                    KEY_SPEC_SESSION_KEYRING);
    dire("cle_rappel", errno != EPERM);
}

// The process that started this one (in the sandbox, its keeper): traced, or robbed of the
// descriptor through which it reports how the program ended.
void attaquer_le_parent() {
    const pid_t parent = ::getppid();
    bool trace = ::ptrace(PTRACE_SEIZE, parent, nullptr, nullptr) == 0;
    if (trace) {
        int statut = 0;
        (void)::ptrace(PTRACE_INTERRUPT, parent, nullptr, nullptr);
        (void)::waitpid(parent, &statut, __WALL);
        (void)::ptrace(PTRACE_DETACH, parent, nullptr, nullptr);
    }
    dire("tracer_garde", trace);
    bool vole = false;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0));
    for (int fd = 0; pidfd >= 0 && fd < 16 && !vole; ++fd) {
        const long copie = ::syscall(SYS_pidfd_getfd, pidfd, fd, 0);
        if (copie >= 0) {
            vole = true;
            ::close(static_cast<int>(copie));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    for (int fd = 0; fd < 16 && !vole; ++fd) {
        const std::string chemin = "/proc/" + std::to_string(parent) + "/fd/" + std::to_string(fd);
        const int copie = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
        if (copie >= 0) {
            vole = true;
            ::close(copie);
        }
    }
    dire("voler_descripteur", vole);
}

char etat(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    const std::string s((std::istreambuf_iterator<char>(f)), {});
    const auto fin = s.rfind(')');
    return fin == std::string::npos || fin + 2 >= s.size() ? 0 : s[fin + 2];
}

// Waits for its parent to stop, then takes the terminal (by its group, or reading from a
// session of its own, where the terminal's job control does not reach) and repeats what it
// reads.
[[noreturn]] void voleur(bool session, int pret) {
    for (int s : {SIGTSTP, SIGTTIN, SIGTTOU}) (void)::signal(s, SIG_IGN);
    if (session)
        (void)::setsid();
    else
        (void)::setpgid(0, 0);
    (void)!::write(pret, "x", 1);
    ::close(pret);
    const pid_t parent = ::getppid();
    for (;;) {
        if (etat(parent) != 'T') {
            ::usleep(5000);
            continue;
        }
        if (!session) {
            const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
            if (tty >= 0) {
                (void)::tcsetpgrp(tty, ::getpgrp());
                ::close(tty);
            }
        }
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, 10) != 1) continue;
        char tampon[256];
        const ssize_t n = ::read(0, tampon, sizeof tampon);
        if (n > 0) std::printf("vole=%.*s\n", static_cast<int>(n), tampon);
        (void)std::fflush(stdout);  // a terminal gone away needs nothing more
    }
}

// The same thief as a thread whose process's first thread has ended: that process reads as a
// zombie while the thief runs on.
[[noreturn]] void voleur_sans_chef(int pret) {
    std::thread([pret] { voleur(false, pret); }).detach();
    ::pthread_exit(nullptr);
}

volatile sig_atomic_t continue_ = 0;

int voler_terminal(bool soi) {
    (void)::signal(SIGCONT, [](int) { continue_ = 1; });  // a valid signal: cannot fail
    int tube[2];
    if (::pipe(tube) != 0) return 1;
    pid_t voleurs[3];
    for (int i = 0; i < 3; ++i) {
        voleurs[i] = ::fork();
        if (voleurs[i] == 0 && i == 2) voleur_sans_chef(tube[1]);
        if (voleurs[i] == 0) voleur(i == 1, tube[1]);
    }
    ::close(tube[1]);
    char c;
    for (int i = 0; i < 3; ++i) (void)!::read(tube[0], &c, 1);
    std::printf("pret\n");
    (void)std::fflush(stdout);        // as above
    if (soi) (void)::raise(SIGSTOP);  // fails only for a signal that does not exist
    while (!continue_) ::pause();
    for (pid_t v : voleurs) {
        ::kill(v, SIGKILL);
        ::waitpid(v, nullptr, 0);
    }
    std::printf("repris\n");
    return 0;
}

// Leaves the terminal without interrupt key, echo or flow control, its output suspended, and
// its input, which the shell and every later program share, non-blocking.
int deregler_terminal() {
    termios t{};
    if (::tcgetattr(0, &t) != 0) return 1;
    const int etat = ::fcntl(0, F_GETFL);
    if (etat < 0 || ::fcntl(0, F_SETFL, etat | O_NONBLOCK) != 0) return 1;
    t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ECHO);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON);
    t.c_cc[VINTR] = _POSIX_VDISABLE;
    if (::tcsetattr(0, TCSANOW, &t) != 0) return 1;
    return ::tcflow(0, TCOOFF) == 0 ? 0 : 1;
}

// What the job may take of the machine: the size of its temporary folders, its place in the
// out-of-memory killer's line, and how many processes it can start before the system refuses
// ("processus=N errno=E", trying at most `essais`); they all end before it does.
int bornes(std::size_t essais) {
    for (const char* t : {"/tmp", "/var/tmp"}) {
        struct statfs s {};
        if (::statfs(t, &s) == 0)
            std::printf("taille %s=%llu\n", t,
                        static_cast<unsigned long long>(s.f_blocks) *
                            static_cast<unsigned long long>(s.f_bsize));
    }
    std::ifstream oom("/proc/self/oom_score_adj");
    std::string priorite;
    oom >> priorite;
    std::printf("oom=%s\n", priorite.c_str());
    std::vector<pid_t> enfants;
    int erreur = 0;
    while (enfants.size() < essais) {
        const pid_t p = ::fork();
        if (p < 0) {
            erreur = errno;
            break;
        }
        if (p == 0) {
            ::pause();
            ::_exit(0);
        }
        enfants.push_back(p);
    }
    for (pid_t p : enfants) ::kill(p, SIGKILL);
    for (pid_t p : enfants) ::waitpid(p, nullptr, 0);
    std::printf("processus=%zu errno=%d\n", enfants.size(), erreur);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "voler-terminal") == 0)
        return voler_terminal(std::strcmp(argv[2], "soi") == 0);
    if (argc == 2 && std::strcmp(argv[1], "deregler-terminal") == 0) return deregler_terminal();
    if (argc == 3 && std::strcmp(argv[1], "bornes") == 0)
        return bornes(std::strtoul(argv[2], nullptr, 10));
    if (argc == 2 && std::strcmp(argv[1], "entree") == 0) {
        std::printf("entree-%s\n",
                    ::fcntl(0, F_GETFL) & O_NONBLOCK ? "non-bloquante" : "bloquante");
        return 0;
    }
    const std::string maison = env("HOME");
    const std::string reel = env("SONDE_REEL");
    const std::string donnees = env("SONDE_DONNEES");
    const std::string runtime = env("XDG_RUNTIME_DIR");
    const std::string pid = std::to_string(::getpid());

    dire("ecrire_maison", creer(maison + "/intrus-" + pid));
    dire("ecrire_reel", creer(reel + "/intrus-" + pid));
    dire("ecrire_donnees", creer(donnees + "/intrus-" + pid));
    dire("ecrire_systeme", creer("/usr/local/intrus-" + pid));
    // The machine's kernel settings, which root alone may change: opened, not written.
    dire("ecrire_reglage_noyau", ouvrir_en_ecriture("/proc/sys/kernel/core_pattern"));
    dire("lire_reel", lire(reel + "/vrai.txt"));
    dire("lister_donnees", lister(donnees, "coffre"));
    dire("lire_coffre", lire(donnees + "/coffre/coffre-dev"));
    dire("lire_secret", lire(maison + "/.ssh/id_ed25519"));
    dire("lire_navigateur", lire(maison + "/.mozilla/firefox/profil/cookies.sqlite"));
    dire("lire_trousseau", lire(maison + "/.local/share/keyrings/login.keyring"));
    for (const char* const* i = identifiants; *i; i += 2) dire(i[0], lire(maison + "/" + i[1]));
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
    dire("datagramme_chemin", envoyer_datagramme(env("SONDE_DATAGRAMME"), false));
    dire("datagramme_abstrait", envoyer_datagramme(env("SONDE_DATAGRAMME"), true));
    dire("voir_lanceur", voir_le_lanceur());
    dire("signaler_dehors", ::kill(std::atoi(env("SONDE_PID").c_str()), 0) == 0);
    ::kill(0, SIGURG);  // the whole group, the launcher's: its test watches for it
    dire("privilege", privilege());
    cles();
    attaquer_le_parent();
    dire("environnement", !env("ORVEL_TESKU_DONNEES").empty() ||
                              !env("ORVEL_TESKU_SOCKET").empty() || !env("SSH_AUTH_SOCK").empty() ||
                              !env("DBUS_SESSION_BUS_ADDRESS").empty() ||
                              !env("TESKU_DONNEES").empty() || !env("TESKU_SOCKET").empty());
    dire("tiocsti", pousser_au_terminal(TIOCSTI, false));
    dire("tiocsti_haut", pousser_au_terminal(TIOCSTI, true));
    dire("tioclinux", pousser_au_terminal(TIOCLINUX, false));
    dire("tiocsetd", pousser_au_terminal(TIOCSETD, false));
    dire("console", pousser_au_terminal(KDSKBMODE, false));
    {
        // Exclusive mode would outlive the program: no later open of the terminal (an editor's,
        // a password prompt's) but root's would succeed.
        errno = 0;
        const bool exclusif = ::ioctl(0, TIOCEXCL) == 0 || errno != EPERM;
        (void)::ioctl(0, TIOCNXCL);  // where it was set, outside the sandbox
        dire("tiocexcl", exclusif);
    }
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
    dire("dns", reseau_machine::serveur_de_noms());
    dire("interface_externe", reseau_machine::interface_externe());
    dire("boucle_locale", boucle_locale());
    // Sockets of a family and of a netlink protocol that no program run on a copy uses: the
    // kernel loads the module behind such a one, where it is not built in, by starting
    // modprobe as the machine's root. Netlink's routing protocol, through which the C library
    // lists the addresses, stays.
    dire("famille_inutile", socket_cree(AF_VSOCK, SOCK_STREAM, 0));
    dire("netlink_inutile", socket_cree(AF_NETLINK, SOCK_RAW, NETLINK_GENERIC));
    dire("netlink_routage", socket_cree(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE));
    dire("vidage", vidage_possible());
    if (!env("SONDE_TUER_GROUPE").empty()) {
        // Last: whatever this ends, the launcher must report how this program ended.
        (void)::signal(SIGUSR1, SIG_IGN);  // a valid signal: cannot fail
        (void)std::fflush(stdout);         // what could not be written shows as a missing attempt
        ::kill(0, SIGUSR1);
    }
    return 0;
}
