// The one interface through which every durable write, flush, rename and removal passes.
// Production code gets the real file system (fichiers_systeme()); tests pass a wrapper that
// fails the n-th call, kills the process at it, or forgets what was never flushed, as a power
// cut would. Reading needs no seam and is done directly.
//
// Callers must guarantee: a file's bytes are flushed (vider) before it is renamed over a name
// that matters, and the parent folder is flushed (vider_dossier) before the new name is relied
// upon; nothing here orders or flushes on the caller's behalf.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "plateforme/erreur.hpp"
#include "socle/descripteur.hpp"
#include "socle/resultat.hpp"

namespace plateforme {

template <class T>
using ResultatSys = socle::Resultat<T, ErreurSysteme>;

// A file opened for writing, with the path it was opened under (the fault-injecting wrapper
// tracks flushed contents by path).
struct FichierEcrit {
    socle::Descripteur fd;
    std::filesystem::path chemin;
};

enum class Creation : std::uint8_t {
    Nouveau,    // the file must not exist yet (O_EXCL)
    Remplacer,  // created or truncated
    Ajouter,    // created if absent, written at its end
};

class Fichiers {
  public:
    virtual ~Fichiers() = default;

    // Opens close-on-exec and without following a final symbolic link.
    [[nodiscard]] virtual ResultatSys<FichierEcrit> ouvrir(const std::filesystem::path& chemin,
                                                           Creation creation, mode_t mode) = 0;
    // Writes all the bytes (short writes and interruptions are resumed).
    [[nodiscard]] virtual ResultatSys<void> ecrire(FichierEcrit& f,
                                                   std::span<const std::uint8_t> octets) = 0;
    // Makes the file's bytes durable (fsync).
    [[nodiscard]] virtual ResultatSys<void> vider(FichierEcrit& f) = 0;
    // Starts writing the file's bytes back to the disk without waiting for them, so that the
    // flushes of many files written one after another overlap. It promises nothing: only
    // `vider` makes the bytes durable, and a wrapper may do nothing here.
    virtual void amorcer_ecriture(FichierEcrit& f) { (void)f; }
    [[nodiscard]] virtual ResultatSys<void> tronquer(FichierEcrit& f, std::uint64_t taille) = 0;
    // Makes the folder's entries durable: created, renamed and removed names.
    [[nodiscard]] virtual ResultatSys<void> vider_dossier(const std::filesystem::path& dossier) = 0;
    // With remplacer false, fails with EEXIST rather than replace the destination.
    [[nodiscard]] virtual ResultatSys<void> renommer(const std::filesystem::path& source,
                                                     const std::filesystem::path& destination,
                                                     bool remplacer) = 0;
    // Removes a file or an empty folder.
    [[nodiscard]] virtual ResultatSys<void> supprimer(const std::filesystem::path& chemin) = 0;
    // Creates one folder; an existing folder is not an error when exister_ok.
    [[nodiscard]] virtual ResultatSys<void> creer_dossier(const std::filesystem::path& chemin,
                                                          mode_t mode, bool exister_ok) = 0;

    // The same operations relative to an open folder `dossier`, on one name `nom` of it (no
    // "/"), so that a folder swapped for a link meanwhile cannot redirect them; no final link
    // is followed. The defaults go through the path forms above (by the folder's descriptor
    // path), so that a wrapper overriding only those still sees every call.
    [[nodiscard]] virtual ResultatSys<FichierEcrit> ouvrir_dans(int dossier, const std::string& nom,
                                                                Creation creation, mode_t mode);
    [[nodiscard]] virtual ResultatSys<void> vider_dossier_ouvert(int dossier);
    // With remplacer false, fails with EEXIST rather than replace the destination.
    [[nodiscard]] virtual ResultatSys<void> renommer_dans(int de, const std::string& nom_de,
                                                          int vers, const std::string& nom_vers,
                                                          bool remplacer);
    // Removes a file, or an empty folder when `dossier_vide`.
    [[nodiscard]] virtual ResultatSys<void> supprimer_dans(int dossier, const std::string& nom,
                                                           bool dossier_vide);
    [[nodiscard]] virtual ResultatSys<void> creer_dossier_dans(int dossier, const std::string& nom,
                                                               mode_t mode);
};

// The path under which the open descriptor `fd` can be named again ("/proc/self/fd/N").
[[nodiscard]] std::filesystem::path chemin_descripteur(int fd);

// The real file system.
[[nodiscard]] Fichiers& fichiers_systeme();

// Writes a whole file durably: a temporary sibling, flushed, renamed over the final name, then
// the folder flushed. On failure the final name still holds its previous content and the
// temporary sibling is removed, except when only the folder's flush failed: the new content
// is then in place but may not survive a power cut.
[[nodiscard]] ResultatSys<void> ecrire_durablement(Fichiers& fs,
                                                   const std::filesystem::path& chemin,
                                                   std::span<const std::uint8_t> octets,
                                                   mode_t mode);

// The same for a file that must not exist yet: fails with EEXIST, leaving the existing file
// as it was, rather than replace it.
[[nodiscard]] ResultatSys<void> creer_durablement(Fichiers& fs, const std::filesystem::path& chemin,
                                                  std::span<const std::uint8_t> octets,
                                                  mode_t mode);

// Creates each missing folder of the path with the given mode, flushing the parent of each
// new one so that it survives a power cut.
[[nodiscard]] ResultatSys<void> creer_dossiers(Fichiers& fs, const std::filesystem::path& chemin,
                                               mode_t mode);

}  // namespace plateforme
