// Reading the person's files and the copies' files safely: never through a symbolic link,
// never anything but a regular file, and the identity the plans record for a file.
#pragma once

#include <filesystem>

#include "plateforme/etat_fichier.hpp"
#include "socle/descripteur.hpp"
#include "socle/resultat.hpp"
#include "tesku_objets/changement.hpp"
#include "tesku_objets/condense.hpp"

namespace tesku_double::meta {

struct ErreurMeta {
    std::string texte;
};

// The identity of a file from its status: inode, size (regular files only), modification and
// birth times in milliseconds since 1970, saturating; 0 for a time before 1970 or with an
// impossible nanosecond field (birth: absent then).
[[nodiscard]] tesku_objets::Identite identite(const plateforme::EtatFichier& etat) noexcept;

// A time in milliseconds since 1970: 0 before it, saturating above.
[[nodiscard]] std::uint64_t en_millisecondes(const plateforme::Instant& t) noexcept;

// Opens read-only, without following a final link and without blocking on a pipe; anything
// but a regular file is refused with "pas un fichier ordinaire".
[[nodiscard]] socle::Resultat<socle::Descripteur, ErreurMeta> ouvrir_lecture_sans_suivre(
    const std::filesystem::path& chemin);

// The SHA-256 of a regular file, opened as above.
[[nodiscard]] socle::Resultat<tesku_objets::condense::Condense, ErreurMeta> condense_fichier(
    const std::filesystem::path& chemin);

// The identity of the entry at `chemin` (a final link is described, not followed).
[[nodiscard]] socle::Resultat<tesku_objets::Identite, ErreurMeta> identite(
    const std::filesystem::path& chemin);

}  // namespace tesku_double::meta
