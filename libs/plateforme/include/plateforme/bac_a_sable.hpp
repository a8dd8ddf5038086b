// The sandbox of a job's program on this system: the same ordered rules as the policy, the
// last match winning, enforced with bubblewrap (mount, process, user and, offline, network
// namespaces), a seccomp filter and Landlock scoping. There is no fallback: a sandbox that
// cannot be set up means that the program is not started.
//
// Besides the rules, the layer closes what this system allows by default: the desktop (X11,
// Wayland, the D-Bus buses, the user's runtime folder), new Unix sockets of any kind (stream
// and packet socket pairs stay), other processes, privileges, the kernel's settings (which
// root's user id alone would let it change), the person's session keys, and input pushed into
// the terminal (TIOCSTI, TIOCLINUX). The temporary folders the program writes are private to
// it. When the program stops, the whole sandbox stops with it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plateforme/processus.hpp"
#include "socle/descripteur.hpp"
#include "socle/resultat.hpp"

namespace plateforme::bac_a_sable {

namespace fs = std::filesystem;

namespace rapport {
struct Message;
}

enum Operation : std::uint8_t { Lecture = 1, Ecriture = 2, Metadonnees = 4, ConnexionUnix = 8 };
enum class Portee : std::uint8_t { Sous, Litteral, LitteralEtSous, Prefixe };

struct Regle {
    bool permettre;
    std::uint8_t operations;
    Portee portee;
    fs::path chemin;
    // A temporary folder the program may write: it gets a private, empty one, so that it
    // shares no temporary file, and no socket kept there (a terminal multiplexer's, the
    // desktop's, the terminal's shell integration), with the programs outside.
    bool temporaire = false;
};

// The keeper program that runs first in every sandbox: installed beside the running program.
[[nodiscard]] fs::path garde_installe();

struct Parametres {
    std::vector<Regle> regles;  // in order; the last rule that matches wins
    bool hors_ligne = false;    // no address but loopback, no name resolution
    fs::path bwrap = "/usr/bin/bwrap";
    fs::path garde = garde_installe();
};

// A program running in the sandbox, in the launcher's own process group (so that the
// terminal's keys reach it), under the keeper, the first process of the sandbox.
class Tache {
  public:
    Tache(Tache&& autre) noexcept
        : outil_(std::exchange(autre.outil_, -1)),
          garde_(autre.garde_),
          rapport_(std::move(autre.rapport_)),
          terminal_(std::move(autre.terminal_)),
          depart_(std::move(autre.depart_)),
          info_(std::move(autre.info_)),
          sortie_outil_(std::move(autre.sortie_outil_)),
          arret_(std::move(autre.arret_)) {
        autre.arret_.reset();
    }
    Tache& operator=(Tache&&) = delete;
    ~Tache();

    // Blocks until the program has ended and every process of the sandbox is gone. From the
    // start until then, the terminal's stop key does not stop the launcher: when the program
    // stops (on that key, or on its own), the launcher stops after it, so that the shell sees
    // the job stopped only once the program can no longer read the terminal, and it continues
    // the program when it is itself continued. The terminal is handed back to the launcher's
    // group at the end if the program gave it to a group of its own that is gone. A keeper found
    // stopped or traced (which nothing inside can do) ends the sandbox, so that this returns
    // whatever happens to it.
    [[nodiscard]] processus::Fin attendre();

    // The process to signal to pass a signal on to the program: the keeper.
    [[nodiscard]] pid_t destinataire();

    // Starts the program of a sandbox that `Prepare::lancer_retenu` set up and holds. Nothing
    // to do for one started at once. A held sandbox dropped without this ends with nothing of
    // the program ever run.
    void partir();

  private:
    friend class Prepare;
    Tache(pid_t outil, pid_t garde, socle::Descripteur rapport, socle::Descripteur terminal,
          processus::ArretDiffere arret)
        : outil_(outil),
          garde_(garde),
          rapport_(std::move(rapport)),
          terminal_(std::move(terminal)),
          arret_(std::move(arret)) {}
    // The stages of `attendre`: the keeper's reports until it is gone, with how the program
    // ended when it said so; what one report asks of the launcher; the terminal handed back.
    std::optional<processus::Fin> suivre_le_garde();
    std::optional<processus::Fin> recevoir(const rapport::Message& m);
    void rendre_le_terminal();
    pid_t outil_ = -1;  // bubblewrap, the launcher's child
    pid_t garde_ = 0;   // the keeper, as this process sees it; 0 when unknown
    socle::Descripteur rapport_;
    socle::Descripteur terminal_;      // the controlling terminal, when the launcher had it
    socle::Descripteur depart_;        // while held: the pipe on which the keeper waits to start
    socle::Descripteur info_;          // held: the tool's information, read once it is needed
    socle::Descripteur sortie_outil_;  // held: what the tool writes instead of the terminal
    std::optional<processus::ArretDiffere> arret_;  // until the program has ended
};

// One prepared sandbox. Mount points that had to be made for the rules (a missing settings
// file made uncreatable, a missing state folder made usable) are removed when it is dropped,
// if they are still empty.
class Prepare {
  public:
    Prepare() = default;
    Prepare(Prepare&&) noexcept = default;
    Prepare& operator=(Prepare&&) noexcept = default;
    ~Prepare();

    // Starts the program in the sandbox with the given standard descriptors and environment,
    // in the working folder `repertoire` (inside the sandbox), with no other descriptor and
    // default signal dispositions. The program is looked up in the PATH of `environnement`.
    // Must be called from the thread that will wait: the sandbox ends with that thread.
    [[nodiscard]] socle::Resultat<Tache, std::string> lancer(
        const std::string& programme, const std::vector<std::string>& args,
        const std::vector<std::string>& environnement, const fs::path& repertoire, int entree,
        int sortie, int erreur) const;
    // The same, the sandbox set up and its keeper holding the program until `Tache::partir`:
    // the trial of the sandbox runs meanwhile, and the program starts only once it passed.
    // The tool's own messages never reach `erreur`, which only the program gets: the trial's
    // are the ones shown, made safe.
    [[nodiscard]] socle::Resultat<Tache, std::string> lancer_retenu(
        const std::string& programme, const std::vector<std::string>& args,
        const std::vector<std::string>& environnement, const fs::path& repertoire, int entree,
        int sortie, int erreur) const;

  private:
    [[nodiscard]] socle::Resultat<Tache, std::string> demarrer(
        const std::string& programme, const std::vector<std::string>& args,
        const std::vector<std::string>& environnement, const fs::path& repertoire, int entree,
        int sortie, int erreur, bool retenu) const;
    [[nodiscard]] std::vector<std::string> arguments(const std::string& programme,
                                                     const std::vector<std::string>& args,
                                                     const fs::path& repertoire, bool retenu) const;
    friend socle::Resultat<Prepare, std::string> preparer(const Parametres& p);
    fs::path bwrap_;
    fs::path garde_;
    std::vector<std::string> options_;
    socle::Descripteur filtre_;        // the compiled seccomp program
    bool landlock_ = false;            // signals and abstract sockets scoped by Landlock
    std::vector<fs::path> marqueurs_;  // mount points we made, deepest last
};

// Sets the sandbox up for the rules. Fails when the tool or the keeper is missing
// ("/usr/bin/bwrap est introuvable.") or the filter cannot be built.
[[nodiscard]] socle::Resultat<Prepare, std::string> preparer(const Parametres& p);

// Why the trial of a sandbox failed: it could not be run at all (the system's text), or it
// ran and did not apply (the tool's own message).
struct EchecEssai {
    bool lance;
    std::string message;
};

// Runs /usr/bin/true in the sandbox.
[[nodiscard]] socle::Resultat<void, EchecEssai> essayer(const Prepare& p);

// Whether this kernel scopes signals and abstract Unix sockets with Landlock (Linux 6.12 and
// later).
[[nodiscard]] bool landlock_disponible();

// Only for tests: builds the filter as an older kernel would need it, refusing signals to the
// whole process group, even where Landlock could scope them.
void forcer_sans_landlock(bool oui);

}  // namespace plateforme::bac_a_sable
