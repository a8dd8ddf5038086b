// The journal's file operations. Every write, flush, rename and removal goes through the
// plateforme::Fichiers given by the caller, so that a test can fail or cut any of them; reads
// are plain system calls.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "plateforme/fichiers.hpp"

namespace tesku_carnet::carnet {

using plateforme::ResultatSys;
namespace fs = std::filesystem;

// Where a version's bytes come from: fills the span, returns how many bytes (0 at the end).
using Source = std::function<ResultatSys<std::size_t>(std::span<std::uint8_t>)>;
// Where a version's bytes go, one block at a time; may refuse.
using Puits = std::function<ResultatSys<void>(std::span<const std::uint8_t>)>;

// A source over an open descriptor (interrupted reads are resumed).
[[nodiscard]] Source source_descripteur(int fd);

// Replaces a whole file: sibling "<name>.ecriture", flushed, renamed over the name, folder
// flushed. Missing folders are made, each new one's parent flushed.
[[nodiscard]] ResultatSys<void> ecrire_atomique(plateforme::Fichiers& f, const fs::path& chemin,
                                                std::span<const std::uint8_t> octets,
                                                mode_t mode = 0666);
// Why an append failed, and, when what it had written could not be cut off again, the
// length the file must be cut back to before anything else is appended.
struct EchecAjout {
    plateforme::ErreurSysteme erreur;
    std::optional<std::uint64_t> a_couper;
};
// Appends durably: one flush of the file, and of its folder when the file is new (its missing
// folders are made, each new one's parent flushed). A failed append cuts the file back to its
// length before, so that what follows is never written after garbage.
[[nodiscard]] socle::Resultat<void, EchecAjout> ajouter_au_fichier(
    plateforme::Fichiers& f, const fs::path& chemin, std::span<const std::uint8_t> octets);
// A missing file counts as removed.
[[nodiscard]] ResultatSys<void> supprimer_fichier(plateforme::Fichiers& f, const fs::path& chemin);
[[nodiscard]] ResultatSys<void> synchroniser_dossier(plateforme::Fichiers& f,
                                                     const fs::path& chemin);
// Apparent size of every non-folder entry below the path, links not followed, saturating.
[[nodiscard]] std::uint64_t taille_dossier(const fs::path& chemin);
// Up to 1 MiB: fewer only at the end of the source.
[[nodiscard]] ResultatSys<std::vector<std::uint8_t>> lire_bloc(const Source& source);
// The whole file, or the system's error.
[[nodiscard]] ResultatSys<std::vector<std::uint8_t>> lire_fichier(const fs::path& chemin);

}  // namespace tesku_carnet::carnet
