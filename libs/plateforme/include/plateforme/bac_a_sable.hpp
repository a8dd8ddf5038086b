// The sandbox of a job's program on this system: the same ordered rules as the policy, the
// last match winning, enforced with bubblewrap (mount, process, user and, offline, network
// namespaces), a seccomp filter and Landlock scoping. There is no fallback: a sandbox that
// cannot be set up means that the program is not started.
//
// Besides the rules, the layer closes what this system allows by default: the desktop (X11,
// Wayland, the D-Bus buses, the user's runtime folder), abstract Unix sockets, other processes,
// privileges, and input pushed into the terminal (TIOCSTI, TIOCLINUX).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "socle/descripteur.hpp"
#include "socle/resultat.hpp"

namespace plateforme::bac_a_sable {

namespace fs = std::filesystem;

enum Operation : std::uint8_t { Lecture = 1, Ecriture = 2, Metadonnees = 4, ConnexionUnix = 8 };
enum class Portee : std::uint8_t { Sous, Litteral, LitteralEtSous, Prefixe };

struct Regle {
    bool permettre;
    std::uint8_t operations;
    Portee portee;
    fs::path chemin;
};

struct Parametres {
    std::vector<Regle> regles;  // in order; the last rule that matches wins
    bool hors_ligne = false;    // no address but loopback, no name resolution
    fs::path bwrap = "/usr/bin/bwrap";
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

    // The whole argument list: the tool, its options, "--", the program and its arguments.
    [[nodiscard]] std::vector<std::string> arguments(const std::string& programme,
                                                     const std::vector<std::string>& args) const;

    // Starts the program in the sandbox with the given standard descriptors and environment,
    // in the working folder `repertoire` (inside the sandbox), with no other descriptor and
    // default signal dispositions.
    [[nodiscard]] socle::Resultat<pid_t, std::string> lancer(
        const std::string& programme, const std::vector<std::string>& args,
        const std::vector<std::string>& environnement, const fs::path& repertoire, int entree,
        int sortie, int erreur) const;

  private:
    friend socle::Resultat<Prepare, std::string> preparer(const Parametres& p);
    fs::path bwrap_;
    std::vector<std::string> options_;
    socle::Descripteur filtre_;        // the compiled seccomp program
    bool landlock_ = false;            // abstract sockets closed by Landlock scoping
    std::vector<fs::path> marqueurs_;  // mount points we made, deepest last
};

// Sets the sandbox up for the rules. Fails when the tool is missing ("/usr/bin/bwrap est
// introuvable.") or the filter cannot be built.
[[nodiscard]] socle::Resultat<Prepare, std::string> preparer(const Parametres& p);

// Runs /usr/bin/true in the sandbox; the error is the tool's own message.
[[nodiscard]] socle::Resultat<void, std::string> essayer(const Prepare& p);

// Whether this kernel scopes abstract Unix sockets with Landlock (Linux 6.12 and later).
[[nodiscard]] bool landlock_disponible();

// Only for tests: builds the filter as an older kernel would need it, refusing new Unix
// sockets and io_uring, even where Landlock could scope them.
void forcer_sans_landlock(bool oui);

}  // namespace plateforme::bac_a_sable
