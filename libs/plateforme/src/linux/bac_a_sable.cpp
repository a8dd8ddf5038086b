#include "plateforme/bac_a_sable.hpp"

#include <fcntl.h>
#include <linux/keyctl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "bornes_travail.hpp"
#include "filtre_seccomp.hpp"
#include "plateforme/processus.hpp"
#include "portee_landlock.hpp"
#include "rapport_garde.hpp"
#include "socle/unicode.hpp"
#include "socle/utf8.hpp"

namespace plateforme::bac_a_sable {

namespace {

bool sans_landlock_force = false;

enum class Genre : std::uint8_t { Absent, Dossier, Fichier, Autre };

Genre genre(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return Genre::Absent;
    if (S_ISDIR(st.st_mode)) return Genre::Dossier;
    if (S_ISREG(st.st_mode)) return Genre::Fichier;
    return Genre::Autre;
}

// Names of settings or state that are files rather than folders, by their look.
bool ressemble_a_un_fichier(const fs::path& p) {
    const std::string nom = p.filename().string();
    const auto point = nom.rfind('.');
    return point != std::string::npos && point > 0 && point + 1 < nom.size();
}

struct Construction {
    std::vector<std::string> options;
    std::vector<fs::path> marqueurs;
    // Masking folders become read-only only once every rule is mounted, so that a later
    // allowance inside one (the copy inside the data folder) can make its mount point.
    std::vector<fs::path> a_figer;
    std::vector<fs::path> prives;  // the private temporary folders

    void ajouter(std::initializer_list<std::string_view> mots) {
        for (auto m : mots) options.emplace_back(m);
    }
    void masquer(const fs::path& p) {
        switch (genre(p)) {
            case Genre::Absent:
                return;
            case Genre::Dossier:
                ajouter({"--tmpfs", p.native()});
                a_figer.push_back(p);
                return;
            default:
                ajouter({"--ro-bind", "/dev/null", p.native()});
                return;
        }
    }
    // A mount point that must exist for a rule to hold: made now, removed afterwards.
    bool preparer_point(const fs::path& p, bool fichier) {
        std::error_code e;
        if (genre(p) != Genre::Absent) return true;
        if (!fs::is_directory(p.parent_path(), e)) return false;
        if (fichier) {
            const int fd =
                ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) return false;
            ::close(fd);
        } else if (::mkdir(p.c_str(), 0700) != 0) {
            return false;
        }
        marqueurs.push_back(p);
        return true;
    }
    void regle(const Regle& r) {
        const fs::path& p = r.chemin;
        if (r.operations & ConnexionUnix) {
            // A read-only mount does not stop connect(): put an empty device in its place.
            if (genre(p) != Genre::Absent) ajouter({"--ro-bind", "/dev/null", p.native()});
            return;
        }
        if (r.temporaire) {
            if (genre(p) == Genre::Dossier) {
                ajouter({"--size", std::to_string(bornes::temporaire()), "--tmpfs", p.native()});
                prives.push_back(p);
            }
            return;
        }
        if (r.portee == Portee::Prefixe) {
            // Nothing of the outside shows in a private temporary folder: no entry to rule,
            // and none that could vanish before the sandbox is set up.
            if (std::find(prives.begin(), prives.end(), p.parent_path()) != prives.end()) return;
            // A prefix cannot be mounted: rule each entry that already has it.
            std::error_code e;
            const std::string debut = p.filename().string();
            for (const auto& entree : fs::directory_iterator(p.parent_path(), e)) {
                const std::string nom = entree.path().filename().string();
                if (nom.rfind(debut, 0) != 0) continue;
                regle(Regle{r.permettre, r.operations, Portee::Sous, entree.path()});
            }
            return;
        }
        if (r.permettre) {
            if (r.operations & Ecriture) {
                if (r.portee == Portee::LitteralEtSous && genre(p) == Genre::Absent &&
                    !preparer_point(p, ressemble_a_un_fichier(p)))
                    return;
                if (genre(p) != Genre::Absent) ajouter({"--bind", p.native(), p.native()});
            } else if (r.operations & Lecture) {
                if (genre(p) != Genre::Absent) ajouter({"--ro-bind", p.native(), p.native()});
            }
            // Looking a name up needs nothing: denied folders are masked, not removed.
            return;
        }
        if (r.operations & Lecture) {
            masquer(p);
        } else if (r.operations & Ecriture) {
            // Unwritable, and uncreatable where it does not exist yet.
            if (genre(p) == Genre::Absent && !preparer_point(p, ressemble_a_un_fichier(p))) return;
            ajouter({"--ro-bind", p.native(), p.native()});
        }
    }
};

// What this system allows by default and the policy never mentions.
void fermer_le_bureau(Construction& c) {
    c.masquer("/tmp/.X11-unix");
    c.masquer("/tmp/.ICE-unix");
    c.masquer("/run/dbus");
    c.masquer("/var/run/dbus");
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        c.masquer(runtime);
    c.masquer("/run/user");
}

}  // namespace

bool landlock_disponible() {
    return !sans_landlock_force && landlock::version() >= landlock::abi_portees;
}
void forcer_sans_landlock(bool oui) {
    sans_landlock_force = oui;
}

Prepare::~Prepare() {
    // Deepest first: a folder we made may hold a file we made.
    for (auto it = marqueurs_.rbegin(); it != marqueurs_.rend(); ++it) {
        struct stat st {};
        if (::lstat(it->c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            ::rmdir(it->c_str());  // fails, as it should, unless empty
        else if (S_ISREG(st.st_mode) && st.st_size == 0)
            ::unlink(it->c_str());
    }
}

socle::Resultat<Prepare, std::string> preparer(const Parametres& p) {
    struct stat st {};
    if (::stat(p.bwrap.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return socle::echec(p.bwrap.string() + " est introuvable.");
    if (::stat(p.garde.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return socle::echec(p.garde.string() + " est introuvable.");
    Prepare prep;
    prep.bwrap_ = p.bwrap;
    prep.garde_ = p.garde;
    prep.landlock_ = landlock_disponible();
    prep.filtre_ = ESSAYER(filtre_seccomp(!prep.landlock_));

    Construction c;
    // Reading is open, writing closed, except where the rules say otherwise; the program sees
    // only its own processes, keeps no privilege (nor makes a namespace of its own to hold
    // some), and dies with the launcher.
    c.ajouter({"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-user",
               "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--unshare-cgroup-try",
               "--disable-userns", "--cap-drop", "ALL", "--die-with-parent"});
    // The kernel's settings are the machine's, not the sandbox's: a program run by root keeps
    // root's user id, which is all that writing them asks (core_pattern runs a command as root
    // at the next crash). The tool leaves them writable in its new /proc, its check mistaking
    // the folder's refusal for a read-only mount. They are read through the machine's own.
    c.ajouter({"--ro-bind", "/proc/sys", "/proc/sys"});
    if (p.hors_ligne) c.ajouter({"--unshare-net"});
    for (const Regle& r : p.regles) c.regle(r);
    // Last, so that no allowance of the rules (the temporary folders) opens them again.
    fermer_le_bureau(c);
    for (const auto& m : c.a_figer) c.ajouter({"--remount-ro", m.native()});
    prep.options_ = std::move(c.options);
    prep.marqueurs_ = std::move(c.marqueurs);
    return prep;
}

namespace {

// The last time this process was continued, on the monotonic clock, in nanoseconds.
std::atomic<std::int64_t> dernier_sigcont{0};

std::int64_t maintenant_ns() {
    struct timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void noter_sigcont(int) {
    dernier_sigcont.store(maintenant_ns());
}

// The keeper's process as this process sees it, from the tool's information: the number after
// "child-pid".
pid_t lire_pid_garde(int fd) {
    std::string info;
    char tampon[512];
    for (;;) {
        const ssize_t n = ::read(fd, tampon, sizeof tampon);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || info.size() > 65536) break;
        info.append(tampon, static_cast<std::size_t>(n));
    }
    const auto cle = info.find("\"child-pid\"");
    if (cle == std::string::npos) return 0;
    auto i = info.find(':', cle);
    if (i == std::string::npos) return 0;
    ++i;
    while (i < info.size() && info[i] == ' ') ++i;
    long pid = 0;
    for (; i < info.size() && info[i] >= '0' && info[i] <= '9' && pid < 1'000'000'000; ++i)
        pid = pid * 10 + (info[i] - '0');
    return static_cast<pid_t>(pid);
}

// The sandbox gets an empty session keyring of its own: the person's session keys are neither
// read nor added to. Where keyrings cannot be had at all, there is nothing to hide. Only
// async-signal-safe calls: for use after fork.
bool session_de_cles_neuve() {
    if (::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) >= 0) return true;
    return ::syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0) < 0;
}

// Whether the keeper has been stopped or is being traced. Nothing inside the sandbox can do
// either any more; whatever did, the keeper can no longer be heard, and the sandbox is ended.
bool garde_arrete(pid_t garde) {
    const std::string chemin = "/proc/" + std::to_string(garde) + "/stat";
    socle::Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    char tampon[512];
    const ssize_t n = ::read(fd.get(), tampon, sizeof tampon - 1);
    if (n <= 0) return false;
    const std::string_view stat(tampon, static_cast<std::size_t>(n));
    const auto fin = stat.rfind(')');
    if (fin == std::string_view::npos || fin + 2 >= stat.size()) return false;
    return stat[fin + 2] == 'T' || stat[fin + 2] == 't';
}

// Hands the terminal to this process's group, without being stopped for asking from the
// background.
void reprendre_terminal(int terminal) {
    sigset_t ttou, avant;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &ttou, &avant);
    (void)::tcsetpgrp(terminal, ::getpgrp());  // a terminal gone away needs nothing more
    ::pthread_sigmask(SIG_SETMASK, &avant, nullptr);
}

// What a stopped program may have left on that would send the shell input it never asked for
// (mouse and focus reports, other cursor and keypad keys) or draw the shell's text in another
// character set, turned off before the shell takes the terminal back. A program that handles
// its own stop turns them off itself, and on again once continued. The terminal's output,
// which the program may have suspended, is resumed: the shell would hang writing, and nothing
// here blocks.
void eteindre_les_modes(int terminal) {
    static constexpr std::string_view remise =
        "\x1b[?9l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1004l\x1b[?1005l\x1b[?1006l"
        "\x1b[?1015l\x1b[?1l\x1b>\x1b(B\x0f";
    sigset_t ttou, avant;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &ttou, &avant);
    // A terminal gone away needs none of this.
    (void)::tcflow(terminal, TCOON);
    (void)!::write(terminal, remise.data(), remise.size());
    ::pthread_sigmask(SIG_SETMASK, &avant, nullptr);
}

// The descriptors the child gets, by number: 0-2 as given, the filter, the keeper's report
// pipe, the keeper's own file, the tool's information pipe and, held, the pipe the keeper waits
// on. Held, the program's standard error waits on the next one, and the tool writes to a pipe
// of its own.
constexpr int fd_filtre = 3, fd_rapport = 4, fd_garde = 5, fd_info = 6, fd_depart = 7;

// What a start opens before the fork, the child's ends and the launcher's.
struct Descripteurs {
    socle::Descripteur filtre, garde;
    socle::Descripteur rapport_lecture, rapport_ecriture, info_lecture, info_ecriture;
    socle::Descripteur depart_lecture, depart_ecriture, outil_lecture, outil_ecriture;
};

bool tube(socle::Descripteur& lecture, socle::Descripteur& ecriture) {
    int t[2];
    if (::pipe2(t, O_CLOEXEC) != 0) return false;
    lecture = socle::Descripteur(t[0]);
    ecriture = socle::Descripteur(t[1]);
    return true;
}

// Each start reads the filter through an open file of its own: the trial and the held program
// are set up at once, and must not share one read offset.
socle::Resultat<Descripteurs, std::string> ouvrir_descripteurs(int filtre, const fs::path& garde,
                                                               bool retenu) {
    Descripteurs d;
    const std::string chemin_filtre = "/proc/self/fd/" + std::to_string(filtre);
    d.filtre = socle::Descripteur(::open(chemin_filtre.c_str(), O_RDONLY | O_CLOEXEC));
    if (!d.filtre) return socle::echec(std::string("filtre seccomp illisible"));
    d.garde = socle::Descripteur(::open(garde.c_str(), O_RDONLY | O_CLOEXEC));
    if (!d.garde) return socle::echec(garde.string() + " : " + std::strerror(errno));
    if (!tube(d.rapport_lecture, d.rapport_ecriture) || !tube(d.info_lecture, d.info_ecriture) ||
        (retenu &&
         (!tube(d.depart_lecture, d.depart_ecriture) || !tube(d.outil_lecture, d.outil_ecriture))))
        return socle::echec(std::string(std::strerror(errno)));
    return d;
}

std::vector<char*> pointeurs(std::vector<std::string>& textes) {
    std::vector<char*> p;
    p.reserve(textes.size() + 1);
    for (auto& x : textes) p.push_back(x.data());
    p.push_back(nullptr);
    return p;
}

struct Standards {
    int entree, sortie, erreur;
};

// The child, between fork and exec: only async-signal-safe calls. It puts the descriptors at
// their numbers and closes every other, keeps no new privilege, takes a keyring of its own and
// runs the tool.
[[noreturn]] void executer_l_outil(const Descripteurs& d, Standards standards, bool retenu,
                                   const std::vector<char*>& argv, const std::vector<char*>& envp) {
    plateforme::processus::signaux_par_defaut();
    // The tool stays out of the way of the terminal's keys and of the signals passed on: they
    // are for the program, and the tool's death would end it at once. The keeper gives the
    // program default dispositions again.
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
        (void)::signal(s, SIG_IGN);  // cannot fail for these signals
    const int sources[9] = {standards.entree,
                            standards.sortie,
                            retenu ? d.outil_ecriture.get() : standards.erreur,
                            d.filtre.get(),
                            d.rapport_ecriture.get(),
                            d.garde.get(),
                            d.info_ecriture.get(),
                            d.depart_lecture.get(),
                            standards.erreur};
    const int nombre = retenu ? 9 : 7;
    int hautes[9];
    for (int i = 0; i < nombre; ++i)
        if ((hautes[i] = ::fcntl(sources[i], F_DUPFD_CLOEXEC, 10)) < 0) ::_exit(127);
    for (int i = 0; i < nombre; ++i)
        if (::dup2(hautes[i], i) < 0) ::_exit(127);
    ::close_range(static_cast<unsigned>(nombre), ~0U, 0);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) ::_exit(127);
    if (!session_de_cles_neuve()) ::_exit(127);
    // No crash in the sandbox may start the machine's crash handler, which runs as root outside
    // it: the kernel starts none for a core size limit of 1, and the filter keeps it. A
    // launcher whose own hard limit is 0 cannot raise it to 1, and there the kernel still
    // starts the handler.
    const rlimit sans_vidage{1, 1};
    (void)::setrlimit(RLIMIT_CORE, &sans_vidage);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

}  // namespace

fs::path garde_installe() {
    std::error_code e;
    const fs::path moi = fs::read_symlink("/proc/self/exe", e);
    return (e ? fs::path("/nulle/part") : moi.parent_path()) / "orvel-tesku-garde";
}

Tache::~Tache() {
    // Never waited for: end the sandbox rather than leave it running unobserved.
    if (outil_ > 0) {
        ::kill(outil_, SIGKILL);
        while (::waitpid(outil_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

pid_t Tache::destinataire() {
    if (info_) {
        garde_ = lire_pid_garde(info_.get());
        info_.fermer();
    }
    return garde_;
}

processus::Fin Tache::attendre() {
    (void)destinataire();
    struct sigaction a {
    }, ancienne{};
    a.sa_handler = noter_sigcont;
    a.sa_flags = SA_RESTART;
    sigemptyset(&a.sa_mask);
    ::sigaction(SIGCONT, &a, &ancienne);
    const std::optional<processus::Fin> fin = suivre_le_garde();
    int statut = 0;
    while (::waitpid(outil_, &statut, 0) < 0 && errno == EINTR) {
    }
    outil_ = -1;
    arret_.reset();
    ::sigaction(SIGCONT, &ancienne, nullptr);
    rendre_le_terminal();
    if (fin) return *fin;
    // The keeper said nothing: the sandbox failed before the program, or was killed.
    if (WIFSIGNALED(statut)) return {processus::Fin::Genre::Signal, WTERMSIG(statut), {}};
    return {processus::Fin::Genre::NonLance, WEXITSTATUS(statut),
            "bubblewrap : statut " + std::to_string(WEXITSTATUS(statut))};
}

std::optional<processus::Fin> Tache::suivre_le_garde() {
    std::optional<processus::Fin> fin;
    std::array<char, rapport::taille> message{};
    std::size_t lu = 0;
    for (;;) {
        // Woken each second, and by every signal, to see that the keeper still runs.
        pollfd attente{rapport_.get(), POLLIN, 0};
        if (::poll(&attente, 1, 1000) <= 0) {
            if (garde_ > 0 && garde_arrete(garde_)) ::kill(outil_, SIGKILL);
            continue;
        }
        const ssize_t n = ::read(rapport_.get(), message.data() + lu, message.size() - lu);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fin;  // the keeper and the tool are gone
        lu += static_cast<std::size_t>(n);
        if (lu < message.size()) continue;
        lu = 0;
        if (auto f = recevoir(rapport::decoder(message))) fin = f;
    }
}

std::optional<processus::Fin> Tache::recevoir(const rapport::Message& m) {
    switch (m.genre) {
        case rapport::Genre::Arret:
            // A stop that was also dealt to the launcher (one that cannot be deferred) was
            // followed by the launcher's continuation, which continued the program too: nothing
            // to do.
            if (dernier_sigcont.load() >= m.instant) break;
            if (terminal_) eteindre_les_modes(terminal_.get());
            processus::s_arreter();
            // Continued, or never stopped (an orphaned group): the program goes on too.
            if (garde_ > 0) ::kill(garde_, SIGCONT);
            break;
        case rapport::Genre::Sortie:
            return processus::Fin{processus::Fin::Genre::Sortie, m.valeur, {}};
        case rapport::Genre::Signal:
            return processus::Fin{processus::Fin::Genre::Signal, m.valeur, {}};
        case rapport::Genre::NonLance:
            return processus::Fin{processus::Fin::Genre::NonLance, m.valeur,
                                  std::strerror(m.valeur)};
    }
    return std::nullopt;
}

// Only from a group that is gone (the program's own, or one of its jobs): a shell that took the
// terminal back meanwhile keeps it.
void Tache::rendre_le_terminal() {
    if (!terminal_) return;
    const pid_t avant = ::tcgetpgrp(terminal_.get());
    if (avant > 0 && avant != ::getpgrp() && ::kill(-avant, 0) != 0 && errno == ESRCH)
        reprendre_terminal(terminal_.get());
}

void Tache::partir() {
    if (!depart_) return;
    const char go = 1;
    // A keeper gone already has nothing to start; `attendre` tells how it ended.
    while (::write(depart_.get(), &go, 1) < 0 && errno == EINTR) {
    }
    depart_.fermer();
    sortie_outil_.fermer();  // the trial passed: what the tool says now is of no use
}

socle::Resultat<Tache, std::string> Prepare::lancer(const std::string& programme,
                                                    const std::vector<std::string>& args,
                                                    const std::vector<std::string>& environnement,
                                                    const fs::path& repertoire, int entree,
                                                    int sortie, int erreur) const {
    return demarrer(programme, args, environnement, repertoire, entree, sortie, erreur, false);
}

socle::Resultat<Tache, std::string> Prepare::lancer_retenu(
    const std::string& programme, const std::vector<std::string>& args,
    const std::vector<std::string>& environnement, const fs::path& repertoire, int entree,
    int sortie, int erreur) const {
    return demarrer(programme, args, environnement, repertoire, entree, sortie, erreur, true);
}

socle::Resultat<Tache, std::string> Prepare::demarrer(const std::string& programme,
                                                      const std::vector<std::string>& args,
                                                      const std::vector<std::string>& environnement,
                                                      const fs::path& repertoire, int entree,
                                                      int sortie, int erreur, bool retenu) const {
    std::vector<std::string> a = arguments(programme, args, repertoire, retenu);
    std::vector<std::string> env = environnement;
    // Made before the fork: the child only calls what is safe between fork and exec.
    const std::vector<char*> argv = pointeurs(a);
    const std::vector<char*> envp = pointeurs(env);
    Descripteurs d = ESSAYER(ouvrir_descripteurs(filtre_.get(), garde_, retenu));
    // The terminal is watched only when this process is in its foreground.
    socle::Descripteur terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (terminal && ::tcgetpgrp(terminal.get()) != ::getpgrp()) terminal.fermer();
    // From before the program exists, so that no stop key finds the launcher stoppable.
    processus::ArretDiffere arret;

    const pid_t pid = ::fork();
    if (pid < 0) return socle::echec(std::string("fork : ") + std::strerror(errno));
    if (pid == 0) executer_l_outil(d, {entree, sortie, erreur}, retenu, argv, envp);
    d.rapport_ecriture.fermer();
    d.info_ecriture.fermer();
    d.depart_lecture.fermer();
    d.outil_ecriture.fermer();
    // Held, the tool's information waits: the trial is set up meanwhile.
    const pid_t pid_garde = retenu ? 0 : lire_pid_garde(d.info_lecture.get());
    Tache tache(pid, pid_garde, std::move(d.rapport_lecture), std::move(terminal),
                std::move(arret));
    tache.depart_ = std::move(d.depart_ecriture);
    if (retenu) {
        tache.info_ = std::move(d.info_lecture);
        tache.sortie_outil_ = std::move(d.outil_lecture);
    }
    return tache;
}

// The tool's command line: its options, then the keeper, which runs through its descriptor so
// that it can be started even where the rules hide the folder it lies in, told where to report,
// whether Landlock scopes the program and, held, on which descriptor to wait; then the program.
std::vector<std::string> Prepare::arguments(const std::string& programme,
                                            const std::vector<std::string>& args,
                                            const fs::path& repertoire, bool retenu) const {
    std::vector<std::string> a{bwrap_.native(), "--chdir", repertoire.native()};
    a.insert(a.end(), options_.begin(), options_.end());
    a.insert(a.end(), {"--as-pid-1", "--info-fd", std::to_string(fd_info), "--seccomp",
                       std::to_string(fd_filtre), "--", "/proc/self/fd/" + std::to_string(fd_garde),
                       std::to_string(fd_rapport), landlock_ ? "landlock" : "-",
                       retenu ? std::to_string(fd_depart) : "-", programme});
    a.insert(a.end(), args.begin(), args.end());
    return a;
}

socle::Resultat<void, EchecEssai> essayer(const Prepare& p) {
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) return socle::echec(EchecEssai{false, std::strerror(errno)});
    socle::Descripteur lecture(tube[0]), ecriture(tube[1]);
    socle::Descripteur nul(::open("/dev/null", O_RDWR | O_CLOEXEC));
    auto lance = p.lancer("/usr/bin/true", {}, {"PATH=/usr/bin:/bin"}, "/", nul.get(), nul.get(),
                          ecriture.get());
    if (!lance) return socle::echec(EchecEssai{false, lance.error()});
    Tache tache = std::move(*lance);
    ecriture.fermer();
    std::string message;
    char tampon[4096];
    for (;;) {
        const ssize_t n = ::read(lecture.get(), tampon, sizeof tampon);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (message.size() < 65536) message.append(tampon, static_cast<std::size_t>(n));
    }
    const processus::Fin fin = tache.attendre();
    if (fin.genre == processus::Fin::Genre::Sortie && fin.valeur == 0) return {};
    message = std::string(socle::unicode::rogner_espaces(socle::utf8_avec_remplacement(message)));
    if (message.empty())
        message =
            fin.genre == processus::Fin::Genre::Sortie   ? "statut " + std::to_string(fin.valeur)
            : fin.genre == processus::Fin::Genre::Signal ? "signal " + std::to_string(fin.valeur)
                                                         : fin.erreur;
    return socle::echec(EchecEssai{true, std::move(message)});
}

}  // namespace plateforme::bac_a_sable
