// Opening a path below a folder without ever following a symbolic link at any component and
// without leaving that folder, so that a hostile tree cannot redirect a read or a write; and
// the canonical form of an existing path.
#pragma once

#include <filesystem>
#include <optional>

#include "plateforme/fichiers.hpp"

namespace plateforme {

// Opens `relatif` (no leading "/") below the open folder `racine` with the open(2) flags
// `drapeaux` (O_CLOEXEC and O_NOFOLLOW are always added) and `mode` for a creation. A link at
// any component fails with ELOOP; ".." or an absolute path fails with EXDEV.
[[nodiscard]] ResultatSys<socle::Descripteur> ouvrir_sous(int racine, const char* relatif,
                                                          int drapeaux, mode_t mode = 0);

// Clears O_NONBLOCK on `fd`, so that its reads wait as usual. A file is opened non-blocking so
// that opening a fifo or a device cannot hang, then made blocking once it is known to be a
// regular file. A failure leaves the flag as it was.
void rendre_bloquant(int fd);

// The absolute path of `chemin` with every link, "." and ".." resolved, as realpath(3) gives
// it, or nothing when `chemin` does not exist or cannot be reached. The system resolves the
// whole path in one lookup, where realpath asks for each component in turn.
[[nodiscard]] std::optional<std::filesystem::path> chemin_canonique(
    const std::filesystem::path& chemin);

}  // namespace plateforme
