// The keeper of a sandboxed program: the first process of the sandbox's process namespace.
// It starts the program, tells the launcher through a pipe how the program ended (its exit
// status, the signal that ended it, or why it could not be started) and each time it stopped,
// and passes on the signals that the launcher sends it. When it returns, the system ends every
// other process of the sandbox, so that nothing of the job outlives the program.
//
// The program cannot reach it: the keeper is not traceable (nor are its descriptors or its
// memory to be had), and with Landlock the program's domain, which the keeper stays out of,
// keeps the program's signals off the keeper and the tool. What the launcher reads is the
// keeper's word. When the program stops, every other process of the sandbox is stopped with
// it, so that nothing of a stopped job can take the terminal or read from it.
//
// Command line: orvel-tesku-garde FD SCOPE START PROGRAM [ARG...], FD being the pipe's write
// end, SCOPE "landlock" to scope the program with Landlock, "-" not to, and START "-" to start
// the program at once, or a descriptor to read one byte from first: its end without one (the
// launcher gave up) ends the sandbox with nothing started. The descriptor after START then
// holds the program's standard error, which the tool did not get.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "bornes_travail.hpp"
#include "plateforme/processus.hpp"
#include "portee_landlock.hpp"
#include "rapport_garde.hpp"

namespace {

using plateforme::bac_a_sable::rapport::Genre;

void dire(int fd, Genre genre, std::int32_t valeur) {
    struct timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    const auto message = plateforme::bac_a_sable::rapport::coder(
        genre, valeur, static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec);
    std::size_t fait = 0;
    while (fait < message.size()) {
        const ssize_t n = ::write(fd, message.data() + fait, message.size() - fait);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the launcher is gone: nobody is left to tell
        fait += static_cast<std::size_t>(n);
    }
}

// The state letter in a /proc stat file (a process's or one thread's); 0 when it is gone, '?'
// when it cannot be read for another reason.
char etat(const char* chemin) {
    const int fd = ::open(chemin, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ESRCH ? 0 : '?';
    char tampon[512];
    const ssize_t n = ::read(fd, tampon, sizeof tampon - 1);
    ::close(fd);
    if (n <= 0) return n == 0 || errno == ESRCH ? 0 : '?';
    tampon[n] = 0;
    // The name, in parentheses, may hold anything: the state follows the last one.
    const char* fin = std::strrchr(tampon, ')');
    return fin && fin[1] == ' ' ? fin[2] : '?';
}

// What the threads of one process are doing. The process's own state letter is its first
// thread's, which shows a zombie once that thread has ended while the others run on, so each
// thread is read.
struct Fils {
    int actifs = 0;   // running, sleeping, or unreadable
    int arretes = 0;  // stopped, by a signal or for a tracer
};

Fils fils(pid_t pid) {
    Fils f;
    char dossier[48];
    (void)std::snprintf(dossier, sizeof dossier, "/proc/%d/task", static_cast<int>(pid));  // fits
    DIR* d = ::opendir(dossier);
    if (!d) {
        if (errno != ENOENT && errno != ESRCH) ++f.actifs;
        return f;
    }
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        char chemin[320];
        (void)std::snprintf(chemin, sizeof chemin, "%s/%s/stat", dossier, e->d_name);  // fits
        switch (etat(chemin)) {
            case 0:
            case 'Z':
            case 'X':
                break;  // that thread has ended
            case 'T':
            case 't':
                ++f.arretes;
                break;
            default:
                ++f.actifs;
        }
    }
    ::closedir(d);
    return f;
}

// Whether the program stands stopped: no thread of it runs and one at least is stopped.
bool programme_arrete(pid_t pid) {
    const Fils f = fils(pid);
    return f.actifs == 0 && f.arretes > 0;
}

// Stops every process of the sandbox but this one, noting in `geles` each that had a thread
// running, again until no thread runs: a process that was forking when it was stopped may have
// left a child running. Every process is sent the stop whatever its state reads, since a
// process that looks ended or stopped may hold a thread that runs. One that cannot be held
// stopped for seconds ends the job rather than stay free to read the terminal.
void geler(std::vector<pid_t>& geles) {
    for (int tour = 0; tour < 5000; ++tour) {
        bool reste = false;
        DIR* d = ::opendir("/proc");
        if (!d) break;
        while (const dirent* e = ::readdir(d)) {
            char* fin = nullptr;
            const long n = std::strtol(e->d_name, &fin, 10);
            if (n <= 1 || *fin != 0) continue;
            const auto pid = static_cast<pid_t>(n);
            const bool actif = fils(pid).actifs > 0;
            const bool envoye = ::kill(pid, SIGSTOP) == 0;
            if (!actif || (!envoye && errno == ESRCH)) continue;
            reste = true;
            if (envoye && std::find(geles.begin(), geles.end(), pid) == geles.end())
                geles.push_back(pid);
        }
        ::closedir(d);
        if (!reste) return;
        const struct timespec pause { 0, 1'000'000 };
        ::nanosleep(&pause, nullptr);
    }
    ::kill(-1, SIGKILL);
}

// The launcher continues once its program has stopped: the program goes on with it, with its
// group when it left ours, and with everything stopped alongside it.
void continuer(pid_t programme, std::vector<pid_t>& geles) {
    ::kill(programme, SIGCONT);
    const pid_t groupe = ::getpgid(programme);
    if (groupe > 0 && groupe != ::getpgrp()) ::kill(-groupe, SIGCONT);
    for (pid_t p : geles) ::kill(p, SIGCONT);
    geles.clear();
}

// Lowers a limit, soft and hard, to `borne`; one already lower stays.
bool limiter(int ressource, rlim_t borne) {
    rlimit l{};
    if (::getrlimit(ressource, &l) != 0) return false;
    l.rlim_cur = l.rlim_max = std::min(l.rlim_max, borne);
    return ::setrlimit(ressource, &l) == 0;
}

// Bounds the sandbox, this keeper and all the program starts: the processes (counted in the
// sandbox's own user namespace, so the person's other processes do not count), and the
// out-of-memory killer takes them first. Neither can be undone from inside. Done while this
// process may still open its own /proc entries. (A bound on each process's data would stop
// the programs built with a sanitizer, which reserve their shadow memory at start.)
bool borner() {
    namespace bornes = plateforme::bac_a_sable::bornes;
    if (!limiter(RLIMIT_NPROC, bornes::processus)) return false;
    const int fd = ::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto n = static_cast<ssize_t>(std::strlen(bornes::priorite_oom));
    const bool ecrit = ::write(fd, bornes::priorite_oom, static_cast<std::size_t>(n)) == n;
    ::close(fd);
    return ecrit;
}

[[noreturn]] void executer(char** argv, bool portee, int tube) {
    plateforme::processus::signaux_par_defaut();
    int e = 0;
    if (portee && !plateforme::bac_a_sable::landlock::appliquer()) {
        e = errno ? errno : EPERM;
    } else {
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execvp(argv[0], argv);
        e = errno;
    }
    (void)!::write(tube, &e, sizeof e);
    ::_exit(127);
}

// What the launcher asks of this keeper, from its command line.
struct Consignes {
    int rapport;  // the pipe to report on
    bool portee;  // the program is scoped with Landlock
    int depart;   // held: the pipe to wait on, the program's standard error after it; else -1
};

// Nothing but the launcher's own command line is taken: descriptors that are not its pipes
// leave the keeper without a word.
std::optional<Consignes> lire_consignes(int argc, char** argv) {
    if (argc < 5) return std::nullopt;
    const int rapport = std::atoi(argv[1]);
    if (rapport < 3 || ::fcntl(rapport, F_SETFD, FD_CLOEXEC) != 0) return std::nullopt;
    const bool portee = std::strcmp(argv[2], "landlock") == 0;
    const bool retenu = std::strcmp(argv[3], "-") != 0;
    const int depart = retenu ? std::atoi(argv[3]) : -1;
    if (retenu && (depart < 3 || depart + 1 == rapport || depart == rapport ||
                   ::fcntl(depart, F_SETFD, FD_CLOEXEC) != 0 ||
                   ::fcntl(depart + 1, F_SETFD, FD_CLOEXEC) != 0))
        return std::nullopt;
    return Consignes{rapport, portee, depart};
}

// The signals this keeper acts on, read from a descriptor rather than handled; -1 on failure.
int recevoir_les_signaux() {
    sigset_t attendus;
    sigemptyset(&attendus);
    for (int s : {SIGCHLD, SIGHUP, SIGTERM, SIGQUIT, SIGCONT}) sigaddset(&attendus, s);
    ::sigprocmask(SIG_BLOCK, &attendus, nullptr);
    return ::signalfd(-1, &attendus, SFD_CLOEXEC);
}

// Held, waits for the launcher's word that the trial passed, then gives the program the
// standard error kept for it. False when the program must not start: the launcher gave up
// (nothing to report), or the standard error could not be set (reported).
bool attendre_le_depart(const Consignes& c) {
    char go = 0;
    ssize_t n;
    while ((n = ::read(c.depart, &go, 1)) < 0 && errno == EINTR) {
    }
    ::close(c.depart);
    if (n != 1) return false;
    if (::dup2(c.depart + 1, 2) < 0) {
        dire(c.rapport, Genre::NonLance, errno);
        return false;
    }
    ::close(c.depart + 1);
    return true;
}

// The program's process, and the error of its exec when it could not be started (the child
// writes it on `tube`, which a successful exec closes).
struct Lance {
    pid_t pid;
    std::optional<int> erreur;
};

Lance lancer_le_programme(char** argv, bool portee, const int (&tube)[2]) {
    const pid_t pid = ::fork();
    if (pid < 0) return {pid, std::nullopt};
    if (pid == 0) executer(argv, portee, tube[1]);
    ::close(tube[1]);
    int erreur = 0;
    ssize_t lu;
    while ((lu = ::read(tube[0], &erreur, sizeof erreur)) < 0 && errno == EINTR) {
    }
    if (lu == sizeof erreur) return {pid, erreur};
    return {pid, std::nullopt};
}

// Reaps what has ended or stopped in the sandbox. When the program stops, the sandbox is
// stopped with it and the launcher told; true once the program has ended and its end was
// reported, or nothing is left to wait for.
bool recolter(const Lance& programme, int rapport, std::vector<pid_t>& geles) {
    for (;;) {
        int statut = 0;
        const pid_t p = ::waitpid(-1, &statut, WNOHANG | WUNTRACED);
        if (p < 0 && errno == EINTR) continue;
        if (p < 0 && errno == ECHILD) return true;
        if (p <= 0) return false;
        if (p != programme.pid) continue;  // an orphan of the sandbox, reaped
        if (WIFSTOPPED(statut)) {
            // Continued meanwhile (the whole job was stopped and continued, this keeper with
            // it): nothing stops.
            if (!programme_arrete(programme.pid)) continue;
            geler(geles);
            dire(rapport, Genre::Arret, WSTOPSIG(statut));
            continue;
        }
        if (programme.erreur)
            dire(rapport, Genre::NonLance, *programme.erreur);
        else if (WIFEXITED(statut))
            dire(rapport, Genre::Sortie, WEXITSTATUS(statut));
        else
            dire(rapport, Genre::Signal, WTERMSIG(statut));
        return true;
    }
}

// Until the program has ended: passes on the launcher's signals and reaps the sandbox.
void suivre(int signaux, const Lance& programme, int rapport) {
    std::vector<pid_t> geles;  // what this keeper stopped with the program, to continue with it
    for (;;) {
        signalfd_siginfo info{};
        const ssize_t n = ::read(signaux, &info, sizeof info);
        if (n < 0 && errno == EINTR) continue;
        if (n != sizeof info) return;
        const auto signal = static_cast<int>(info.ssi_signo);
        if (signal == SIGCHLD) {
            if (recolter(programme, rapport, geles)) return;
            continue;
        }
        // Only what the launcher sends from outside the namespace is passed on; what the
        // terminal sends to the whole group reaches the program already.
        if (info.ssi_code != SI_USER || info.ssi_pid != 0) continue;
        if (signal == SIGCONT)
            continuer(programme.pid, geles);
        else
            ::kill(programme.pid, signal);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto consignes = lire_consignes(argc, argv);
    if (!consignes) return 127;
    const int rapport = consignes->rapport;
    if (!borner()) {
        dire(rapport, Genre::NonLance, errno);
        return 0;
    }
    // Before the program exists: no process of the sandbox may ever trace this one or open its
    // descriptors and memory (an execve would make it traceable again; there is none).
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return 127;
    (void)::signal(SIGPIPE, SIG_IGN);  // cannot fail for this signal
    const int signaux = recevoir_les_signaux();
    int tube[2];
    if (signaux < 0 || ::pipe2(tube, O_CLOEXEC) != 0) {
        dire(rapport, Genre::NonLance, errno);
        return 0;
    }
    if (consignes->depart >= 0 && !attendre_le_depart(*consignes)) return 0;
    const Lance programme = lancer_le_programme(argv + 4, consignes->portee, tube);
    if (programme.pid < 0) {
        dire(rapport, Genre::NonLance, errno);
        return 0;
    }
    suivre(signaux, programme, rapport);
    return 0;
}
