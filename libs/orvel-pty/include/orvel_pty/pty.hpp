// One shell on a pseudo-terminal, attached to one terminal model. A reader thread drains the
// shell's output into a bounded set of buffers and a feeder thread feeds them into the model,
// waking the event loop through a small callback; a writer thread carries keys and the model's
// replies back. The library knows no window: the front end hands it a `Reveil` and reads the
// model under the shared lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "orvel_pty/verrou.hpp"
#include "orvel_vt/etat.hpp"
#include "socle/descripteur.hpp"
#include "socle/resultat.hpp"

namespace orvel_pty {

struct EvenementPty {
    enum class Genre : std::uint8_t {
        Sortie,  // new output is in the session's terminal model
        Fin,     // the shell's output has ended and the shell has exited
    };
    Genre genre;
    std::uint64_t session;
    friend bool operator==(const EvenementPty&, const EvenementPty&) = default;
};

// Posts an event to the main thread's loop and wakes it; usable from any thread. Returns false
// when the loop has ended (the event is then dropped).
using Reveil = std::function<bool(EvenementPty)>;

// The model and the lock that every access to it takes.
struct TerminalPartage {
    TerminalPartage(std::uint16_t lignes, std::uint16_t colonnes, std::size_t historique)
        : terminal(lignes, colonnes, historique) {}
    VerrouEquitable verrou;
    orvel_vt::etat::Terminal terminal;
};

struct ErreurPty {
    std::string texte;  // an input/output error, in the system's words
};

// The login shell that `Pty::lancer` starts when it is given no command: $SHELL, else (unset or
// empty) /bin/zsh.
[[nodiscard]] std::string shell_de_connexion();

namespace detail {
struct Canal;
struct Processus;
struct Rattrapage;
}  // namespace detail

class Pty {
  public:
    // Starts `commande` (its words, the first looked up on PATH), or $SHELL (else /bin/zsh)
    // with "-l" when it is absent or empty. Words and environment values are bytes, passed to
    // the program unchanged. The shell starts in $HOME with default signal dispositions and
    // only the terminal as descriptors 0 to 2; a program that cannot be run is an error here.
    // `premier_octet`, when given, is called by the reader after its first successful read
    // (the start-up measurement keeps only the first call of the process).
    [[nodiscard]] static socle::Resultat<std::unique_ptr<Pty>, ErreurPty> lancer(
        std::uint64_t session, std::uint16_t lignes, std::uint16_t colonnes,
        std::optional<std::vector<std::string>> commande,
        const std::vector<std::pair<std::string, std::string>>& environnement, Reveil reveil,
        std::function<void()> premier_octet = {});

    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    // Sends SIGHUP to the shell unless it has already been reaped, and closes the master.
    ~Pty();

    // Queues a copy of the bytes for the shell; never waits for the shell to read them.
    void ecrire(std::span<const std::uint8_t> octets);
    void ecrire(std::string_view texte) {
        ecrire(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(texte.data()),
                                             texte.size()));
    }
    // Resizes the pseudo-terminal (after Terminal::redimensionner).
    [[nodiscard]] socle::Resultat<void, ErreurPty> redimensionner(std::uint16_t lignes,
                                                                  std::uint16_t colonnes,
                                                                  std::uint16_t largeur_px,
                                                                  std::uint16_t hauteur_px);

    [[nodiscard]] const std::shared_ptr<TerminalPartage>& terminal() const { return terminal_; }
    // Set by the feeder after each chunk of output; the front end stores false before it reads
    // the model's events, so at most one Sortie event waits in the loop.
    [[nodiscard]] const std::shared_ptr<std::atomic<bool>>& sortie_en_attente() const {
        return attente_;
    }
    [[nodiscard]] std::optional<std::uint32_t> pid() const { return pid_; }
    [[nodiscard]] std::uint64_t session() const { return session_; }

    // Returns once the model has been fed everything the terminal held at the call (or after
    // `limite`, or at once when the reader has ended). Output and notices reach the
    // front end by different paths: a program's last bytes may still wait in the terminal
    // when the notice of its end arrives, and must be judged as that program's.
    void rattraper(std::chrono::milliseconds limite);
    // Once a program's end is announced, what the terminal answers to it is its own: left in
    // the shell's input, a line editor would read it as typed keys. Catches up as `rattraper`
    // does, dropping the replies to everything the terminal held at the call as they are made,
    // drops those not yet given to the shell, and cuts short the one being written; returns
    // once no reply to that program can be written any more (or after `limite`; replies stay
    // dropped until the catch-up is done). Keys stay. When the model has not taken in all of
    // it by `limite`, the rest of what the terminal held at the call is dropped unread rather
    // than fed later as if written after the end: the result is then false.
    bool oublier_reponses(std::chrono::milliseconds limite);

  private:
    Pty() = default;
    // A catch-up; `avant` is given its number before the reader is asked for it.
    void rattraper_avant(std::chrono::milliseconds limite,
                         const std::function<void(std::uint64_t)>& avant);

    std::shared_ptr<detail::Canal> canal_;
    std::optional<std::uint32_t> pid_;
    socle::Descripteur maitre_;
    std::shared_ptr<detail::Processus> processus_;
    std::shared_ptr<detail::Rattrapage> rattrapage_;
    std::shared_ptr<TerminalPartage> terminal_;
    std::shared_ptr<std::atomic<bool>> attente_;
    std::uint64_t session_ = 0;
};

}  // namespace orvel_pty
