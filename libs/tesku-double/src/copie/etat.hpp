// What a copy keeps of itself: where it lies, the state of every entry when it was made (the
// base the freeze compares with), and after the freeze the status of every file it serves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "plateforme/etat_fichier.hpp"
#include "tesku_double/copie.hpp"
#include "tesku_objets/changement.hpp"
#include "tesku_objets/condense.hpp"

namespace tesku_double::copie {

enum class Genre : std::uint8_t { Fichier, Dossier, Lien };

// Where the freeze finds the content a file had when copied. Opening a copy reads no file
// whose status vouches for its content: the freeze reads the person's file instead, and only
// for a file the job changed, as long as its status is still the one recorded.
enum class SourceBase : std::uint8_t {
    Reel,        // the person's file, while its status is still `reel`
    Condense,    // hashed when copied: `condense` holds it
    Inconnue,    // neither: the person may have changed it since, so any change is a conflict
    TropGrosse,  // larger than may be carried: never read
};

struct EntreeBase {
    std::string chemin;
    Genre genre = Genre::Fichier;
    mode_t permissions = 0;
    plateforme::EtatFichier copie;    // the copy's entry right after it was made
    tesku_objets::Identite identite;  // the person's entry when it was copied
    plateforme::EtatFichier reel;     // files: the person's file's status when it was copied
    SourceBase source = SourceBase::Reel;
    // Files: the content both had, once known.
    std::optional<tesku_objets::condense::Condense> condense;
    std::string cible;  // links: where it points
};

// The status that a frozen file must still have to be served.
struct Fige {
    std::uint64_t inode = 0;
    std::uint64_t taille = 0;
    plateforme::Instant modifie;
    plateforme::Instant change;
};

struct EtatDouble {
    tesku_objets::ids::IdDouble id;
    DescriptionTravail travail;
    std::filesystem::path dossier;  // <racine>/doubles/<id>
    std::filesystem::path racine;   // the tree the job works in
    std::filesystem::path reel;     // the person's folder it was copied from
    std::vector<EntreeBase> base;   // sorted by path
    // The secret places inside the folder, relative to it, that the copy left out; how many
    // entries that left out but folders, and a few of their paths.
    std::vector<std::string> masques;
    std::uint64_t secrets_exclus = 0;
    std::vector<std::string> exemples_secrets;
    bool gele = false;
    // A freeze is reading the copy with the provider's lock let go: until it publishes, the
    // copy is neither frozen again, nor served, nor removed.
    bool en_gel = false;
    std::unordered_map<std::string, Fige> figes;
};

// Opens the tree the job works in, which the job may have closed to its owner; never a link.
[[nodiscard]] plateforme::ResultatSys<socle::Descripteur> ouvrir_arbre(const EtatDouble& d);

[[nodiscard]] inline bool meme_etat(const plateforme::EtatFichier& a,
                                    const plateforme::EtatFichier& b) {
    return a.inode == b.inode && a.taille == b.taille && a.modifie == b.modifie &&
           a.change == b.change && a.mode == b.mode;
}

}  // namespace tesku_double::copie
