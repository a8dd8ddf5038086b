// The sandbox policy of one job: what the program may read and write, as one ordered list of
// rules in which the last match wins. It renders as the profile text of the sandbox tool and
// its arguments; the platform's sandbox enforces the same list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel_tesku::bac_a_sable {

namespace fs = std::filesystem;

// The operations a rule covers.
enum Operation : std::uint8_t {
    Lecture = 1,
    Ecriture = 2,
    Metadonnees = 4,    // looking a name up, nothing more
    ConnexionUnix = 8,  // connecting to a Unix socket at that path
};

enum class Effet : std::uint8_t { Permettre, Refuser };

enum class Portee : std::uint8_t {
    Sous,            // the path and everything below it
    Litteral,        // the path alone
    LitteralEtSous,  // both, one parameter used twice
    Prefixe,         // every path that begins with it
};

struct Regle {
    Effet effet;
    std::uint8_t operations;
    Portee portee;
    std::string_view section;
    fs::path chemin;
    std::string_view commentaire;  // a comment line that opens a group of rules, or empty
};

// A profile parameter: a section word followed by its position in the list, and a path.
using Parametre = std::pair<std::string, std::string>;

// The fifteen secret locations of the home folder, then the places that hold the same secrets
// on this system (browser profiles, keyrings, mail).
[[nodiscard]] const std::vector<std::string_view>& secrets();

// A canonical path even for paths that do not exist yet: the existing part is resolved, the
// missing tail kept as it is.
[[nodiscard]] fs::path chemin_reel(const fs::path& chemin);

// Appends (section + position, chemin) and returns the profile expression naming it.
std::string parametre(std::vector<Parametre>& parametres, std::string_view section,
                      const fs::path& chemin);

struct Politique {
    fs::path double_;
    fs::path maison;
    fs::path reel;
    fs::path donnees;
    std::vector<fs::path> sockets;
    std::vector<fs::path> temporaires;
    std::vector<fs::path> etats;
    std::vector<fs::path> prefixes_etat;
    std::vector<fs::path> reglages;
    // The folder that holds the program, readable even inside a denied area; or the program
    // file alone when that folder is, holds or lies inside the real folder or the data folder.
    std::vector<fs::path> lecture;
    bool lecture_fichier_seul = false;
    std::vector<fs::path> trousseau;
    bool hors_ligne = false;

    // Gathers the paths for `programme` (as typed: a name looked up in PATH, or a path).
    [[nodiscard]] static Politique pour(std::string_view programme, const fs::path& double_,
                                        const fs::path& maison, const fs::path& reel,
                                        const fs::path& donnees,
                                        const std::vector<fs::path>& sockets);

    // The ordered rules; the fixed head (general allowances) comes before them and the offline
    // rules after them.
    [[nodiscard]] std::vector<Regle> regles() const;
    // The profile text and its parameters.
    [[nodiscard]] std::pair<std::string, std::vector<Parametre>> profil() const;
    // "-p", the profile, "-D NAME=value" for each parameter, "--", the program and its
    // arguments, as raw bytes.
    [[nodiscard]] std::vector<std::string> arguments(std::string_view programme,
                                                     const std::vector<std::string>& args) const;
};

}  // namespace orvel_tesku::bac_a_sable
