// The status of a file as the copies need it: identity, kind, size, the three times, and the
// birth time where the file system records one (absent elsewhere). Never follows a final link.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "plateforme/fichiers.hpp"

namespace plateforme {

struct Instant {
    std::int64_t secondes = 0;
    std::int64_t nanosecondes = 0;
    friend bool operator==(const Instant&, const Instant&) = default;
};

struct EtatFichier {
    std::uint64_t appareil = 0;
    std::uint64_t inode = 0;
    mode_t mode = 0;  // kind and permission bits, as st_mode
    std::uint64_t liens = 0;
    std::uint64_t taille = 0;
    Instant modifie;
    Instant change;  // status change: moves with every write, chmod or rename, cannot be set
    std::optional<Instant> naissance;

    [[nodiscard]] bool est_fichier() const;
    [[nodiscard]] bool est_dossier() const;
    [[nodiscard]] bool est_lien() const;
};

// Status of `nom` relative to the open folder `dossier` (AT_FDCWD for the working folder),
// without following a final symbolic link.
[[nodiscard]] ResultatSys<EtatFichier> etat_sans_suivre(int dossier, const char* nom);
// Status of an open descriptor.
[[nodiscard]] ResultatSys<EtatFichier> etat_descripteur(int fd);

// The process's file-creation mask, read without changing it (so safe beside other threads
// that create files); 077 where it cannot be read, which widens nothing.
[[nodiscard]] mode_t masque_de_creation() noexcept;

}  // namespace plateforme
