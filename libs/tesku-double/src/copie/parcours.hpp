// A walk of a tree that never follows a link: each folder is opened below its parent with
// O_NOFOLLOW, so neither a hostile copy nor a folder changing under us can lead the walk
// elsewhere.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "plateforme/etat_fichier.hpp"
#include "socle/descripteur.hpp"

namespace tesku_double::copie {

struct EntreeVue {
    std::string chemin;  // relative, "/" between components
    plateforme::EtatFichier etat;
};

struct Illisible {
    std::string chemin;  // "." for the root
    std::string raison;
};

struct Parcours {
    std::vector<EntreeVue> entrees;          // sorted by path, folders included, the root excluded
    std::vector<Illisible> illisibles;       // entries that could not be read
    std::vector<std::string> trop_profonds;  // folders not entered: deeper than any valid path
};

// Deeper than this no path is valid (1,024 bytes at most), so nothing there can be carried.
inline constexpr std::size_t profondeur_max = 512;

// With `forcer` false (the person's folder) modes are never touched: a folder that cannot be
// entered is reported unreadable. With `forcer` true (a frozen copy the walker owns) a folder
// the job closed to its owner is given back the owner's read and search access. A tree of more
// than `entrees_max` entries is not walked further than that: `entrees` is then empty and the
// root is unreadable.
[[nodiscard]] Parcours parcourir(int racine, bool forcer,
                                 std::size_t entrees_max = std::numeric_limits<std::size_t>::max());

// Opens `relatif` below `racine` without following links; when access is refused and the
// caller owns the entry, the owner's read (and, for a folder, search) access is added to it.
// Opens the entry that an O_PATH descriptor holds, the same way; fails with EACCES when the
// caller does not own it.
[[nodiscard]] plateforme::ResultatSys<socle::Descripteur> forcer_ouverture(int chemin,
                                                                           int drapeaux);

[[nodiscard]] plateforme::ResultatSys<socle::Descripteur> ouvrir_lecture(int racine,
                                                                         const char* relatif,
                                                                         int drapeaux);

}  // namespace tesku_double::copie
