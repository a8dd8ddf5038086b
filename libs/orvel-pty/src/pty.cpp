#include "orvel_pty/pty.hpp"
#include "orvel_pty/rassemblement.hpp"
#include "plateforme/processus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace orvel_pty {

namespace {

// Output buffers between the reader and the feeder: their size, their number, and the least
// room worth a read (the terminal hands out a few KiB a read).
constexpr std::size_t taille_tampon = 131072;
constexpr std::size_t tampons_max = 4;
constexpr std::size_t taille_lecture_min = 16384;
// How much output the model takes under one hold of its lock.
constexpr std::size_t taille_tranche = 32768;
// How many bytes of the model's replies may wait for the shell to read them before the model
// takes no more output: a program that asks without reading then waits on its own output, as
// on a real terminal. One slice's replies may come on top (a few times the slice at most).
constexpr std::size_t reponses_max = 65536;
// How long the rest of a catch-up may take once its output is dropped rather than fed: only the
// feeder's slice in hand and reading what the terminal still holds.
constexpr std::chrono::milliseconds temps_pour_jeter{5000};

ErreurPty erreur_systeme(const std::string& quoi, int code) {
    return ErreurPty{quoi + ": " + std::strerror(code)};
}

int pidfd_ouvrir(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void nommer_fil(const char* nom) {
    // Thread names are at most 15 bytes.
    const std::string court = std::string(nom).substr(0, 15);
    ::pthread_setname_np(::pthread_self(), court.c_str());
}

}  // namespace

namespace detail {

// The writer channel: first in first out, two senders and one receiver. Keys are queued
// without bound (they come at a person's pace, or as one paste); the model's replies are
// counted until written, and their sender waits while `reponses_max` of them wait. The
// receiver also watches two eventfds, so that dropping the Pty stops a write that the shell
// never reads, and forgetting the replies cuts short the one being written.
struct Canal {
    struct Envoi {
        std::vector<std::uint8_t> octets;
        bool reponse = false;
        std::uint64_t oublis = 0;  // the count of `taire` calls when the receiver took it
    };
    std::mutex m;
    std::condition_variable cv;
    std::condition_variable cv_place;  // replies written, or the receiver gone
    std::deque<Envoi> tampons;
    std::size_t reponses = 0;     // bytes of replies queued or being written
    bool reponse_en_vol = false;  // the receiver is writing a reply
    // Replies are dropped as they are made until the reader's catch-up of this number is fed
    // (0: none is awaited): they answer a program that has ended.
    std::uint64_t muet_jusqua = 0;
    std::uint64_t oublis = 0;
    int emetteurs = 0;
    bool recepteur_parti = false;
    bool arret = false;
    socle::Descripteur reveil_ecriture;  // eventfd
    socle::Descripteur reveil_oubli;     // eventfd, non-blocking

    bool envoyer(std::vector<std::uint8_t> t, bool reponse = false) {
        {
            std::lock_guard g(m);
            if (recepteur_parti) return false;
            if (reponse && muet_jusqua != 0) return true;
            if (reponse) reponses += t.size();
            tampons.push_back(Envoi{std::move(t), reponse});
        }
        cv.notify_one();
        return true;
    }
    // Waits until replies may be queued: fewer than the bound wait, or the receiver is gone
    // (they are then dropped with the rest). False when `abandon` says, at one of its checks
    // every 100 ms, that waiting is no longer worth it.
    bool attendre_place(const std::function<bool()>& abandon) {
        std::unique_lock g(m);
        auto place = [&] {
            return reponses < reponses_max || muet_jusqua != 0 || recepteur_parti || arret;
        };
        while (!cv_place.wait_for(g, std::chrono::milliseconds(100), place))
            if (abandon()) return false;
        return true;
    }
    // The receiver has written, or dropped, a buffer taken from the queue.
    void ecrit(const Envoi& e) {
        if (!e.reponse) return;
        {
            std::lock_guard g(m);
            reponses -= e.octets.size();
            reponse_en_vol = false;
        }
        cv_place.notify_all();
    }
    // Drops the replies queued, and those made until catch-up `jusqua` is fed; the receiver
    // drops the rest of the one it is writing. Keys stay.
    void taire(std::uint64_t jusqua) {
        {
            std::lock_guard g(m);
            muet_jusqua = std::max(muet_jusqua, jusqua);
            ++oublis;
            std::erase_if(tampons, [&](const Envoi& e) {
                if (e.reponse) reponses -= e.octets.size();
                return e.reponse;
            });
        }
        cv_place.notify_all();
        const std::uint64_t un = 1;
        [[maybe_unused]] auto n = ::write(reveil_oubli.get(), &un, sizeof un);
    }
    // The reader's catch-up `n` is fed.
    void rattrapage_servi(std::uint64_t n) {
        std::lock_guard g(m);
        if (muet_jusqua != 0 && n >= muet_jusqua) muet_jusqua = 0;
    }
    // True when the reply `e`, taken by the receiver, has been forgotten since.
    bool oubliee(const Envoi& e) {
        std::uint64_t compte = 0;
        while (::read(reveil_oubli.get(), &compte, sizeof compte) < 0 && errno == EINTR) {
        }
        std::lock_guard g(m);
        return e.reponse && oublis != e.oublis;
    }
    // Waits, up to `limite`, for the receiver to be done with the reply it may be writing.
    void attendre_reponse_en_vol(std::chrono::milliseconds limite) {
        std::unique_lock g(m);
        cv_place.wait_for(g, limite, [&] { return !reponse_en_vol || recepteur_parti || arret; });
    }
    void lacher_emetteur(bool arreter) {
        {
            std::lock_guard g(m);
            --emetteurs;
            if (arreter) arret = true;
        }
        cv.notify_one();
        cv_place.notify_all();
        if (arreter) {
            const std::uint64_t un = 1;
            [[maybe_unused]] auto n = ::write(reveil_ecriture.get(), &un, sizeof un);
        }
    }
};

// Requests that the reader catch up with the terminal: each is counted, the reader is woken
// through an eventfd, reads until the terminal is empty, then marks every request made before
// its reading began as served.
struct Rattrapage {
    std::mutex m;
    std::condition_variable cv;
    std::uint64_t demandes = 0;
    std::uint64_t servies = 0;
    bool fini = false;
    // Output is dropped instead of fed until this catch-up is served (0: none); set under the
    // model's lock, and read by the feeder under it before each slice.
    std::atomic<std::uint64_t> jeter_jusqua = 0;
    socle::Descripteur reveil;  // eventfd

    void servir(std::uint64_t jusqua) {
        {
            std::lock_guard g(m);
            servies = std::max(servies, jusqua);
            if (jeter_jusqua.load() != 0 && jusqua >= jeter_jusqua.load()) jeter_jusqua.store(0);
        }
        cv.notify_all();
    }
    // Drops what is still on its way to catch-up `cible`, unless it is served (or the reader
    // has ended, every byte fed) already; true when something is dropped. Called under the
    // model's lock, so that no slice fed after it is part of what it drops.
    bool jeter_avant(std::uint64_t cible) {
        std::lock_guard g(m);
        if (fini || servies >= cible) return false;
        jeter_jusqua.store(cible);
        return true;
    }
    // Waits, up to `limite`, for catch-up `cible` to be served.
    void attendre(std::uint64_t cible, std::chrono::milliseconds limite) {
        std::unique_lock g(m);
        cv.wait_for(g, limite, [&] { return fini || servies >= cible; });
    }
    void finir() {
        {
            std::lock_guard g(m);
            fini = true;
        }
        cv.notify_all();
    }
};

// The shell process, watched through a pidfd. It is signalled only while it has not been
// reaped, so that a process id reused after the reap is never hit.
struct Processus {
    pid_t pid = -1;
    socle::Descripteur pidfd;
    std::mutex m;
    bool recolte = false;

    void signaler(int signal) {
        std::lock_guard g(m);
        if (recolte) return;
        // Errors (the shell is already gone) are of no interest to whoever drops the session.
        [[maybe_unused]] long r = ::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0);
    }
    // True once the shell has exited (reaped or not).
    bool termine() const {
        pollfd p{pidfd.get(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    void attendre_et_recolter() {
        siginfo_t info{};
        // Wait without reaping, then reap under the lock, so no signal can follow the reap.
        while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd.get()), &info,
                        WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        std::lock_guard g(m);
        int statut = 0;
        while (::waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
        }
        recolte = true;
    }
};

}  // namespace detail

namespace {

// A chunk of output on its way from the reader to the feeder. `servir`, when not 0, is a
// catch-up request that is served once everything before it, this chunk included, is fed.
struct Morceau {
    std::unique_ptr<std::uint8_t[]> tampon;  // absent for a request that carries no output
    std::size_t taille = 0;
    std::uint64_t servir = 0;
};

// Output read but not yet fed. Reading and feeding run on two threads, so the window keeps
// up at the pace of the slower of the two rather than of their sum. At most `tampons_max`
// buffers circulate: when all of them wait to be fed the reader stops reading, the terminal
// fills, and the shell waits, as it would for a reader that parses what it reads.
struct File {
    std::mutex m;
    std::condition_variable cv_pleins;
    std::condition_variable cv_libres;
    std::deque<Morceau> pleins;
    std::vector<std::unique_ptr<std::uint8_t[]>> libres;
    std::size_t alloues = 0;
    bool nourrisseur_attend = false;
    bool lecteur_guette = false;  // the reader waits for the feeder to be free
    bool fin = false;
    socle::Descripteur libre;  // eventfd: the feeder has become free for a reader that waits

    // A buffer to read into: a free one, a new one while fewer than the bound exist, or the
    // next one the feeder gives back.
    std::unique_ptr<std::uint8_t[]> prendre() {
        std::unique_lock g(m);
        if (libres.empty() && alloues < tampons_max) {
            ++alloues;
            g.unlock();
            return std::make_unique_for_overwrite<std::uint8_t[]>(taille_tampon);
        }
        cv_libres.wait(g, [&] { return !libres.empty(); });
        auto t = std::move(libres.back());
        libres.pop_back();
        return t;
    }
    void rendre(std::unique_ptr<std::uint8_t[]> t) {
        {
            std::lock_guard g(m);
            libres.push_back(std::move(t));
        }
        cv_libres.notify_one();
    }
    void pousser(Morceau morceau) {
        {
            std::lock_guard g(m);
            pleins.push_back(std::move(morceau));
            nourrisseur_attend = false;  // it has something now
            lecteur_guette = false;      // and the reader holds nothing more
        }
        cv_pleins.notify_one();
    }
    // True when the feeder waits for output; while it is busy the reader fills its buffer
    // instead, so that the bounded buffers hold as much as they can.
    bool nourrisseur_libre() {
        std::lock_guard g(m);
        return nourrisseur_attend;
    }
    // As `nourrisseur_libre`; when the feeder is busy, it will signal `libre` once it waits,
    // so that the reader can sleep until then instead of waking to ask.
    bool guetter_nourrisseur() {
        std::lock_guard g(m);
        if (!nourrisseur_attend) lecteur_guette = true;
        return nourrisseur_attend;
    }
    void acquitter_libre() {
        std::uint64_t compte = 0;
        while (::read(libre.get(), &compte, sizeof compte) < 0 && errno == EINTR) {
        }
    }
    void terminer() {
        {
            std::lock_guard g(m);
            fin = true;
        }
        cv_pleins.notify_one();
    }
    // The next chunk, or nothing once the reader has ended and every chunk is fed.
    std::optional<Morceau> suivant() {
        std::unique_lock g(m);
        nourrisseur_attend = true;
        if (pleins.empty() && std::exchange(lecteur_guette, false)) {
            const std::uint64_t un = 1;
            [[maybe_unused]] auto n = ::write(libre.get(), &un, sizeof un);
        }
        cv_pleins.wait(g, [&] { return !pleins.empty() || fin; });
        nourrisseur_attend = false;
        if (pleins.empty()) return std::nullopt;
        Morceau morceau = std::move(pleins.front());
        pleins.pop_front();
        return morceau;
    }
};

// Feeds the model what the reader passes on, in order, and wakes the event loop.
struct Nourrisseur {
    std::shared_ptr<File> file;
    std::shared_ptr<TerminalPartage> terminal;
    std::shared_ptr<std::atomic<bool>> attente;
    std::uint64_t session;
    std::shared_ptr<detail::Canal> canal;
    std::shared_ptr<detail::Rattrapage> rattrapage;
    std::shared_ptr<detail::Processus> processus;
    Reveil reveil;

    // Feeds one chunk in slices, each under its own hold of the lock. A slice's replies go to
    // the writer before the next slice is fed, once there is room for them: while the shell
    // does not read them, the model takes no more output (without holding its lock), the
    // buffers fill and the reader stops. Once the shell has exited, replies that find no room
    // are dropped, so that a job it left behind that asks without reading cannot hold the
    // session's end.
    void traiter(const std::uint8_t* octets, std::size_t n) {
        std::vector<std::uint8_t> reponses;
        for (std::size_t debut = 0; debut < n; debut += taille_tranche) {
            const std::size_t k = std::min(taille_tranche, n - debut);
            {
                std::lock_guard garde(terminal->verrou);
                if (rattrapage->jeter_jusqua.load() != 0) return;
                terminal->terminal.avancer(std::span<const std::uint8_t>(octets + debut, k));
                auto& r = terminal->terminal.etat.reponses;
                reponses.assign(r.begin(), r.end());
                r.clear();
            }
            if (reponses.empty()) continue;
            if (canal->attendre_place([&] { return processus->termine(); }))
                canal->envoyer(std::move(reponses), true);
            reponses.clear();
        }
        if (!attente->exchange(true)) reveil(EvenementPty{EvenementPty::Genre::Sortie, session});
    }

    void operator()() {
        nommer_fil("orvel-pty-modele");
        while (auto morceau = file->suivant()) {
            if (morceau->taille > 0) traiter(morceau->tampon.get(), morceau->taille);
            if (morceau->servir > 0) {
                canal->rattrapage_servi(morceau->servir);
                rattrapage->servir(morceau->servir);
            }
            if (morceau->tampon) file->rendre(std::move(morceau->tampon));
        }
    }
};

// The feeder's thread, owned by the reader: told to end and joined wherever its owner goes,
// so that no feeder outlives the session (nor a reader that could not be started).
struct FilNourrisseur {
    std::shared_ptr<File> file;
    std::thread fil;

    FilNourrisseur(std::shared_ptr<File> f, std::thread t)
        : file(std::move(f)), fil(std::move(t)) {}
    FilNourrisseur(FilNourrisseur&&) noexcept = default;
    FilNourrisseur& operator=(FilNourrisseur&&) = delete;
    FilNourrisseur(const FilNourrisseur&) = delete;
    FilNourrisseur& operator=(const FilNourrisseur&) = delete;
    ~FilNourrisseur() { arreter(); }

    // Returns once the feeder has fed every chunk handed over.
    void arreter() {
        if (!fil.joinable()) return;
        file->terminer();
        fil.join();
    }
};

struct Lecteur {
    socle::Descripteur lecture;
    std::shared_ptr<detail::Processus> processus;
    std::shared_ptr<File> file;
    FilNourrisseur nourrisseur;
    std::uint64_t session;
    std::shared_ptr<detail::Canal> canal;
    std::shared_ptr<detail::Rattrapage> rattrapage;
    Reveil reveil;
    std::function<void()> premier_octet;

    // The buffer being filled and how much of it holds output.
    std::unique_ptr<std::uint8_t[]> courant = nullptr;
    std::size_t rempli = 0;
    Rassemblement rassemblement{};

    // Hands over the buffer being filled, with `servir` if given; a request with no output
    // goes alone.
    void transmettre(std::uint64_t servir = 0) {
        if (rempli == 0 && servir == 0) return;
        Morceau morceau{nullptr, rempli, servir};
        if (rempli > 0) morceau.tampon = std::move(courant);
        rempli = 0;
        rassemblement.transmis();
        file->pousser(std::move(morceau));
    }

    // One read into the buffer being filled, handed over once it is nearly full. The result
    // is that of read().
    ssize_t lire() {
        if (!courant) courant = file->prendre();
        const ssize_t n = ::read(lecture.get(), courant.get() + rempli, taille_tampon - rempli);
        if (n > 0) {
            if (premier_octet) std::exchange(premier_octet, nullptr)();
            rassemblement.lu(std::chrono::steady_clock::now());
            rempli += static_cast<std::size_t>(n);
            if (taille_tampon - rempli < taille_lecture_min) transmettre();
        }
        return n;
    }

    // Reads what remains once the shell has exited. Output the shell wrote just before it
    // exited may still be on its way through the terminal, so reading goes on until every
    // holder has closed it (end of output) or nothing more comes for a short while: jobs the
    // shell left behind may keep the terminal open, and their output is no longer waited for.
    void vider() {
        constexpr int calme_ms = 50;
        pollfd maitre{lecture.get(), POLLIN, 0};
        for (int lectures = 0; lectures < 64;) {
            maitre.revents = 0;
            const int r = ::poll(&maitre, 1, calme_ms);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return;
            const ssize_t n = lire();
            if (n > 0) {
                ++lectures;
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return;
        }
    }

    // Reads until the terminal holds nothing more (a bounded number of reads: a program may
    // write without end), then asks the feeder to serve the requests made before once it has
    // fed all of it. The terminal moves what a program wrote to where it can be read in the
    // background, so an empty read is believed only once nothing more comes for a moment.
    void rattraper() {
        constexpr int calme_ms = 10;
        std::uint64_t compte = 0;
        while (::read(rattrapage->reveil.get(), &compte, sizeof compte) < 0 && errno == EINTR) {
        }
        std::uint64_t cible = 0;
        {
            std::lock_guard g(rattrapage->m);
            cible = rattrapage->demandes;
        }
        pollfd maitre{lecture.get(), POLLIN, 0};
        for (int lectures = 0; lectures < 64;) {
            const ssize_t n = lire();
            if (n > 0) {
                ++lectures;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                maitre.revents = 0;
                if (::poll(&maitre, 1, calme_ms) > 0 && (maitre.revents & POLLIN)) continue;
            }
            break;
        }
        transmettre(cible);
    }

    // Reads while the terminal has output, up to a bounded number of reads so that the
    // shell's exit and catch-up requests are still seen under a flood; what was read is
    // handed over here when it is enough and the feeder waits for it, else by the loop once
    // no more comes. False at the end of output or on an error.
    bool lire_disponible() {
        for (int lectures = 0; lectures < 64; ++lectures) {
            const ssize_t n = lire();
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            if (rempli >= taille_lecture_min && file->nourrisseur_libre()) transmettre();
            return n < 0 && errno == EAGAIN;
        }
        transmettre();
        return true;
    }

    void operator()() {
        nommer_fil("orvel-pty-lecture");
        pollfd attentes[4] = {{lecture.get(), POLLIN, 0},
                              {processus->pidfd.get(), POLLIN, 0},
                              {rattrapage->reveil.get(), POLLIN, 0},
                              {file->libre.get(), POLLIN, 0}};
        while (true) {
            for (auto& a : attentes) a.revents = 0;
            // Output gathered waits a moment for more, so that a flood is fed in large chunks
            // rather than with a wake-up of the feeder for every read, but output after a
            // quiet spell goes at once: a key's echo is shown as soon as it is read. While the
            // feeder is busy the buffer goes on filling, and the reader sleeps until more
            // output comes or the feeder is free.
            int delai = -1;
            const auto maintenant = std::chrono::steady_clock::now();
            if (rempli > 0) {
                if (auto reste = rassemblement.attendre_encore(maintenant))
                    delai = static_cast<int>(
                        std::chrono::ceil<std::chrono::milliseconds>(*reste).count());
                else if (file->guetter_nourrisseur())
                    transmettre();
            }
            // Holding nothing, the reader rests from now until output comes.
            if (rempli == 0) rassemblement.au_repos(maintenant);
            const int r = ::poll(attentes, 4, delai);
            if (r < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (attentes[3].revents) file->acquitter_libre();
            if (r == 0) continue;
            // The shell's exit ends the session even while a job it left keeps writing.
            if (attentes[1].revents) {
                vider();
                break;
            }
            if (attentes[2].revents) {
                rattraper();
                continue;
            }
            if (attentes[0].revents && !lire_disponible()) break;
        }
        transmettre();
        // Every byte read is in the model before the end is told.
        nourrisseur.arreter();
        rattrapage->finir();
        processus->attendre_et_recolter();
        reveil(EvenementPty{EvenementPty::Genre::Fin, session});
        canal->lacher_emetteur(false);
    }
};

struct Ecrivain {
    socle::Descripteur ecriture;
    std::shared_ptr<detail::Canal> canal;

    // Writes everything, waiting for room, unless it is a reply forgotten meanwhile; false
    // when the write failed or the Pty went away.
    bool ecrire_tout(const detail::Canal::Envoi& e) {
        const std::vector<std::uint8_t>& t = e.octets;
        std::size_t fait = 0;
        pollfd attentes[3] = {{ecriture.get(), POLLOUT, 0},
                              {canal->reveil_ecriture.get(), POLLIN, 0},
                              {canal->reveil_oubli.get(), POLLIN, 0}};
        while (fait < t.size()) {
            const ssize_t n = ::write(ecriture.get(), t.data() + fait, t.size() - fait);
            if (n > 0) {
                fait += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return false;
            attentes[0].revents = attentes[1].revents = attentes[2].revents = 0;
            if (::poll(attentes, 3, -1) < 0 && errno != EINTR) return false;
            if (attentes[1].revents) return false;
            if (attentes[2].revents && canal->oubliee(e)) return true;
            if (attentes[0].revents & (POLLERR | POLLNVAL)) return false;
        }
        return true;
    }

    void operator()() {
        nommer_fil("orvel-pty-ecriture");
        while (true) {
            detail::Canal::Envoi t;
            {
                std::unique_lock g(canal->m);
                canal->cv.wait(g, [&] {
                    return !canal->tampons.empty() || canal->emetteurs == 0 || canal->arret;
                });
                if (canal->arret || canal->tampons.empty()) break;
                t = std::move(canal->tampons.front());
                canal->tampons.pop_front();
                canal->reponse_en_vol = t.reponse;
                t.oublis = canal->oublis;
            }
            const bool ecrit = ecrire_tout(t);
            canal->ecrit(t);
            if (!ecrit) break;
        }
        {
            std::lock_guard g(canal->m);
            canal->recepteur_parti = true;
            canal->tampons.clear();
            canal->reponses = 0;
        }
        canal->cv_place.notify_all();
    }
};

// Everything the child needs, prepared before fork: after it only async-signal-safe calls run.
struct Commande {
    std::vector<std::string> mots;
    std::vector<std::string> env;
    std::optional<std::string> dossier;
    bool utf8 = false;  // the program's locale encodes characters in UTF-8
    std::vector<char*> argv, envp;

    void figer() {
        for (auto& m : mots) argv.push_back(m.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
};

// Whether the locale that a program finds in `vars` (LC_ALL, else LC_CTYPE, else LANG; an
// empty value counts as unset) names the UTF-8 codeset, as in "C.UTF-8" or "fr_FR.utf8@euro".
bool locale_utf8(const std::vector<std::pair<std::string, std::string>>& vars) {
    for (const char* nom : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const auto v = std::find_if(vars.begin(), vars.end(), [&](const auto& p) {
            return p.first == nom && !p.second.empty();
        });
        if (v == vars.end()) continue;
        const auto point = v->second.find('.');
        if (point == std::string::npos) return false;
        std::string codage = v->second.substr(point + 1, v->second.find('@', point) - point - 1);
        std::erase(codage, '-');
        std::transform(codage.begin(), codage.end(), codage.begin(),
                       [](unsigned char o) { return static_cast<char>(std::tolower(o)); });
        return codage == "utf8";
    }
    return false;
}

// The line settings a person's terminal has: those of a new pseudo-terminal, and, where the
// locale is UTF-8, erasing in canonical input takes a whole character, not its last byte.
socle::Resultat<void, ErreurPty> regler_ligne(int maitre, bool utf8) {
    termios t{};
    if (::tcgetattr(maitre, &t) < 0) return socle::echec(erreur_systeme("tcgetattr", errno));
    if (utf8)
        t.c_iflag |= IUTF8;
    else
        t.c_iflag &= ~static_cast<tcflag_t>(IUTF8);
    if (::tcsetattr(maitre, TCSANOW, &t) < 0)
        return socle::echec(erreur_systeme("tcsetattr", errno));
    return {};
}

}  // namespace

std::string shell_de_connexion() {
    // An empty SHELL names no program: it counts as unset.
    const char* shell = std::getenv("SHELL");
    return shell && *shell ? shell : "/bin/zsh";
}

namespace {

Commande construire(std::optional<std::vector<std::string>> commande,
                    const std::vector<std::pair<std::string, std::string>>& environnement) {
    Commande c;
    if (commande && !commande->empty()) {
        c.mots = std::move(*commande);
    } else {
        c.mots = {shell_de_connexion(), "-l"};
    }
    std::vector<std::pair<std::string, std::string>> vars;
    auto poser = [&](const std::string& nom, const std::string& valeur) {
        for (auto& [n, v] : vars)
            if (n == nom) {
                v = valeur;
                return;
            }
        vars.emplace_back(nom, valeur);
    };
    for (char** e = environ; e && *e; ++e) {
        const std::string s(*e);
        const auto egal = s.find('=');
        if (egal == std::string::npos) continue;
        poser(s.substr(0, egal), s.substr(egal + 1));
    }
    poser("TERM", "xterm-256color");
    poser("COLORTERM", "truecolor");
    poser("TERM_PROGRAM", "orvel");
    poser("TERM_PROGRAM_VERSION", "0.1.0");
    for (const auto& [n, v] : environnement) poser(n, v);
    for (const auto& [n, v] : vars) c.env.push_back(std::string(n).append("=").append(v));
    if (const char* home = std::getenv("HOME")) c.dossier = home;
    c.utf8 = locale_utf8(vars);
    c.figer();
    return c;
}

[[noreturn]] void enfant(const char* esclave, Commande& c, int erreur) {
    plateforme::processus::signaux_par_defaut();
    int code = 0;
    if (::setsid() < 0) code = errno;
    const int fd = code ? -1 : ::open(esclave, O_RDWR);
    if (!code && fd < 0) code = errno;
    if (!code && ::ioctl(fd, TIOCSCTTY, 0) < 0) code = errno;
    if (!code) {
        for (int i = 0; i < 3; ++i)
            if (::dup2(fd, i) < 0) code = errno;
    }
    if (!code) {
        // Only the terminal stays open in the shell; the error pipe closes itself on exec.
        if (erreur > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(erreur - 1), 0u);
        ::syscall(SYS_close_range, static_cast<unsigned>(erreur + 1), ~0u, 0u);
        if (fd > 2 && fd != erreur) ::close(fd);
        if (c.dossier && ::chdir(c.dossier->c_str()) < 0) {
            // An unreachable HOME leaves the shell where the terminal was started.
        }
        ::execvpe(c.argv[0], c.argv.data(), c.envp.data());
        code = errno;
    }
    [[maybe_unused]] auto n = ::write(erreur, &code, sizeof code);
    ::_exit(127);
}

// A new pseudo-terminal of the given size: its master and the path of its slave.
struct Maitre {
    socle::Descripteur fd;
    std::array<char, 128> esclave{};
};

socle::Resultat<Maitre, ErreurPty> ouvrir_maitre(std::uint16_t lignes, std::uint16_t colonnes) {
    Maitre m;
    m.fd = socle::Descripteur(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!m.fd) return socle::echec(erreur_systeme("posix_openpt", errno));
    if (::grantpt(m.fd.get()) < 0 || ::unlockpt(m.fd.get()) < 0)
        return socle::echec(erreur_systeme("unlockpt", errno));
    if (::ptsname_r(m.fd.get(), m.esclave.data(), m.esclave.size()) != 0)
        return socle::echec(erreur_systeme("ptsname", errno));
    winsize taille{};
    taille.ws_row = std::max<std::uint16_t>(lignes, 1);
    taille.ws_col = std::max<std::uint16_t>(colonnes, 1);
    if (::ioctl(m.fd.get(), TIOCSWINSZ, &taille) < 0)
        return socle::echec(erreur_systeme("TIOCSWINSZ", errno));
    return m;
}

// Starts the command on the slave and returns once it runs, watched through a pidfd. When it
// could not be run, or runs but cannot be watched, the child is reaped and the error returned.
socle::Resultat<std::shared_ptr<detail::Processus>, ErreurPty> demarrer(const Maitre& m,
                                                                        Commande& c) {
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) < 0) return socle::echec(erreur_systeme("pipe2", errno));
    socle::Descripteur tube_lecture(tube[0]), tube_ecriture(tube[1]);
    const pid_t pid = ::fork();
    if (pid < 0) return socle::echec(erreur_systeme("fork", errno));
    if (pid == 0) enfant(m.esclave.data(), c, tube_ecriture.get());
    tube_ecriture.fermer();

    auto processus = std::make_shared<detail::Processus>();
    processus->pid = pid;
    processus->pidfd = socle::Descripteur(pidfd_ouvrir(pid));
    // The error pipe closes on exec: a code read from it is the reason the program did not run.
    int code = 0;
    ssize_t lu;
    while ((lu = ::read(tube_lecture.get(), &code, sizeof code)) < 0 && errno == EINTR) {
    }
    if (lu == sizeof code || !processus->pidfd) {
        if (lu != sizeof code) {
            code = errno;
            ::kill(pid, SIGHUP);  // the program runs but cannot be watched; not reaped yet
        }
        int statut;
        while (::waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
        }
        return socle::echec(erreur_systeme(c.mots[0], code));
    }
    return processus;
}

// What the session's threads share: the master's two ends, non-blocking, and their wake-ups.
struct Liens {
    socle::Descripteur lecture;
    socle::Descripteur ecriture;
    std::shared_ptr<detail::Canal> canal = std::make_shared<detail::Canal>();
    std::shared_ptr<detail::Rattrapage> rattrapage = std::make_shared<detail::Rattrapage>();
    std::shared_ptr<File> file = std::make_shared<File>();
};

socle::Resultat<Liens, ErreurPty> preparer_liens(int maitre) {
    const int drapeaux = ::fcntl(maitre, F_GETFL);
    ::fcntl(maitre, F_SETFL, drapeaux | O_NONBLOCK);
    Liens l;
    l.lecture = socle::Descripteur(::fcntl(maitre, F_DUPFD_CLOEXEC, 0));
    l.ecriture = socle::Descripteur(::fcntl(maitre, F_DUPFD_CLOEXEC, 0));
    if (!l.lecture || !l.ecriture) return socle::echec(erreur_systeme("dup", errno));
    l.canal->emetteurs = 2;
    l.canal->reveil_ecriture = socle::Descripteur(::eventfd(0, EFD_CLOEXEC));
    l.canal->reveil_oubli = socle::Descripteur(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!l.canal->reveil_ecriture || !l.canal->reveil_oubli)
        return socle::echec(erreur_systeme("eventfd", errno));
    l.rattrapage->reveil = socle::Descripteur(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!l.rattrapage->reveil) return socle::echec(erreur_systeme("eventfd", errno));
    l.file->libre = socle::Descripteur(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!l.file->libre) return socle::echec(erreur_systeme("eventfd", errno));
    return l;
}

}  // namespace

socle::Resultat<std::unique_ptr<Pty>, ErreurPty> Pty::lancer(
    std::uint64_t session, std::uint16_t lignes, std::uint16_t colonnes,
    std::optional<std::vector<std::string>> commande,
    const std::vector<std::pair<std::string, std::string>>& environnement, Reveil reveil,
    std::function<void()> premier_octet) {
    std::unique_ptr<Pty> pty(new Pty());
    pty->session_ = session;
    pty->terminal_ = std::make_shared<TerminalPartage>(lignes, colonnes, 10000);
    pty->attente_ = std::make_shared<std::atomic<bool>>(false);

    Maitre maitre = ESSAYER(ouvrir_maitre(lignes, colonnes));
    Commande c = construire(std::move(commande), environnement);
    ESSAYER(regler_ligne(maitre.fd.get(), c.utf8));
    auto processus = ESSAYER(demarrer(maitre, c));
    pty->pid_ = static_cast<std::uint32_t>(processus->pid);
    pty->processus_ = processus;
    auto liens = preparer_liens(maitre.fd.get());
    if (!liens) {
        processus->signaler(SIGHUP);
        processus->attendre_et_recolter();
        return socle::echec(std::move(liens).error());
    }
    pty->maitre_ = std::move(maitre.fd);
    pty->canal_ = liens->canal;
    pty->rattrapage_ = liens->rattrapage;
    try {
        std::thread(Ecrivain{std::move(liens->ecriture), liens->canal}).detach();
        FilNourrisseur nourrisseur(
            liens->file,
            std::thread(Nourrisseur{liens->file, pty->terminal_, pty->attente_, session,
                                    liens->canal, liens->rattrapage, processus, reveil}));
        std::thread(Lecteur{std::move(liens->lecture), processus, liens->file,
                            std::move(nourrisseur), session, liens->canal, liens->rattrapage,
                            std::move(reveil), std::move(premier_octet)})
            .detach();
    } catch (const std::system_error& e) {
        return socle::echec(ErreurPty{std::string("thread: ") + e.what()});
    }
    return pty;
}

Pty::~Pty() {
    if (processus_) processus_->signaler(SIGHUP);
    maitre_.fermer();
    if (canal_) canal_->lacher_emetteur(true);
}

void Pty::rattraper(std::chrono::milliseconds limite) {
    if (rattrapage_) rattraper_avant(limite, {});
}

void Pty::rattraper_avant(std::chrono::milliseconds limite,
                          const std::function<void(std::uint64_t)>& avant) {
    auto& r = *rattrapage_;
    std::unique_lock g(r.m);
    const std::uint64_t cible = ++r.demandes;
    if (avant) avant(cible);
    if (r.fini) return;
    const std::uint64_t un = 1;
    if (::write(r.reveil.get(), &un, sizeof un) < 0 && errno != EAGAIN) return;
    r.cv.wait_for(g, limite, [&] { return r.fini || r.servies >= cible; });
}

bool Pty::oublier_reponses(std::chrono::milliseconds limite) {
    if (!canal_ || !rattrapage_) return true;
    const auto fin = std::chrono::steady_clock::now() + limite;
    // Replies stop before the reader is asked to catch up, so that none made from what the
    // program left in the terminal gets through, and none can hold the catch-up back.
    std::uint64_t cible = 0;
    rattraper_avant(limite, [&](std::uint64_t n) {
        cible = n;
        canal_->taire(n);
    });
    bool jete = false;
    {
        std::lock_guard garde(terminal_->verrou);
        jete = rattrapage_->jeter_avant(cible);
    }
    // Dropping costs no more than reading: the rest of the catch-up comes at once.
    if (jete) rattrapage_->attendre(cible, temps_pour_jeter);
    canal_->attendre_reponse_en_vol(std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 fin - std::chrono::steady_clock::now()),
                                             std::chrono::milliseconds(0)));
    return !jete;
}

void Pty::ecrire(std::span<const std::uint8_t> octets) {
    if (octets.empty() || !canal_) return;
    // A writer that has stopped discards the bytes: the shell no longer takes input.
    canal_->envoyer(std::vector<std::uint8_t>(octets.begin(), octets.end()));
}

socle::Resultat<void, ErreurPty> Pty::redimensionner(std::uint16_t lignes, std::uint16_t colonnes,
                                                     std::uint16_t largeur_px,
                                                     std::uint16_t hauteur_px) {
    winsize taille{};
    taille.ws_row = std::max<std::uint16_t>(lignes, 1);
    taille.ws_col = std::max<std::uint16_t>(colonnes, 1);
    taille.ws_xpixel = largeur_px;
    taille.ws_ypixel = hauteur_px;
    if (::ioctl(maitre_.get(), TIOCSWINSZ, &taille) < 0)
        return socle::echec(erreur_systeme("TIOCSWINSZ", errno));
    return {};
}

}  // namespace orvel_pty
