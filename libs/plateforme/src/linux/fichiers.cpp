/*
 * Implements the Fichiers interface with Linux system calls and builds durable writes on top of
 * it. A durable write goes to a temporary file beside the target, is flushed, renamed into place,
 * and then the folder is flushed. The folder-relative methods exist twice: the base class turns a
 * descriptor into a path and calls the path methods, while FichiersSysteme overrides them with the
 * kernel's own descriptor-relative calls. The durable helpers take any Fichiers, so another
 * implementation can stand in for the system one.
 */
#include "plateforme/fichiers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include "socle/hexa.hpp"

namespace plateforme {

namespace {

namespace fs = std::filesystem;

class FichiersSysteme final : public Fichiers {
  public:
    ResultatSys<FichierEcrit> ouvrir(const fs::path& chemin, Creation creation,
                                     mode_t mode) override {
        int fd = ::open(chemin.c_str(), drapeaux_ouverture(creation), mode);
        if (fd < 0) return socle::echec(erreur_errno("open", chemin));
        return FichierEcrit{socle::Descripteur(fd), chemin};
    }

    // The span shrinks by what each write took, so a short write is continued; after a failure,
    // part of the bytes may already be in the file.
    ResultatSys<void> ecrire(FichierEcrit& f, std::span<const std::uint8_t> octets) override {
        while (!octets.empty()) {
            ssize_t n = ::write(f.fd.get(), octets.data(), octets.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return socle::echec(erreur_errno("write", f.chemin));
            }
            // A write that takes nothing would be retried for ever.
            if (n == 0) return socle::echec(ErreurSysteme{EIO, "write", f.chemin});
            octets = octets.subspan(static_cast<std::size_t>(n));
        }
        return {};
    }

    ResultatSys<void> vider(FichierEcrit& f) override {
        if (::fsync(f.fd.get()) != 0) return socle::echec(erreur_errno("fsync", f.chemin));
        return {};
    }

    void amorcer_ecriture(FichierEcrit& f) override {
        // A refusal only loses the overlap: the flush that follows writes the bytes anyway.
        (void)::sync_file_range(f.fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }

    ResultatSys<void> tronquer(FichierEcrit& f, std::uint64_t taille) override {
        if (::ftruncate(f.fd.get(), static_cast<off_t>(taille)) != 0)
            return socle::echec(erreur_errno("ftruncate", f.chemin));
        return {};
    }

    ResultatSys<void> vider_dossier(const fs::path& dossier) override {
        // O_DIRECTORY makes the open fail on anything but a folder.
        socle::Descripteur d(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!d) return socle::echec(erreur_errno("open", dossier));
        if (::fsync(d.get()) != 0) return socle::echec(erreur_errno("fsync", dossier));
        return {};
    }

    ResultatSys<void> renommer(const fs::path& source, const fs::path& destination,
                               bool remplacer) override {
        // With RENAME_NOREPLACE the kernel refuses an existing destination in the same step as the
        // rename, which leaves no gap between a check and the move.
        const unsigned drapeaux = remplacer ? 0u : RENAME_NOREPLACE;
        if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), drapeaux) != 0)
            return socle::echec(
                erreur_errno("rename", source.string() + " -> " + destination.string()));
        return {};
    }

    ResultatSys<void> supprimer(const fs::path& chemin) override {
        if (::unlink(chemin.c_str()) == 0) return {};
        // Linux answers EISDIR when unlink meets a folder; rmdir then removes it only if empty. If
        // rmdir fails too, its errno, such as ENOTEMPTY, is the one reported.
        if (errno == EISDIR && ::rmdir(chemin.c_str()) == 0) return {};
        return socle::echec(erreur_errno("unlink", chemin));
    }

    ResultatSys<void> creer_dossier(const fs::path& chemin, mode_t mode, bool exister_ok) override {
        if (::mkdir(chemin.c_str(), mode) == 0) return {};
        if (errno == EEXIST && exister_ok) {
            struct stat st {};
            // lstat does not follow links, so a symbolic link to a folder does not count as the
            // folder and ends in ENOTDIR.
            if (::lstat(chemin.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
            errno = ENOTDIR;
        }
        return socle::echec(erreur_errno("mkdir", chemin));
    }

    ResultatSys<FichierEcrit> ouvrir_dans(int dossier, const std::string& nom, Creation creation,
                                          mode_t mode) override {
        int fd = ::openat(dossier, nom.c_str(), drapeaux_ouverture(creation), mode);
        if (fd < 0) return socle::echec(erreur_errno("openat", nom));
        // The recorded path goes through the descriptor number, so it leads to the file only while
        // dossier stays open.
        return FichierEcrit{socle::Descripteur(fd), chemin_descripteur(dossier) / nom};
    }

    ResultatSys<void> vider_dossier_ouvert(int dossier) override {
        if (::fsync(dossier) != 0) return socle::echec(erreur_errno("fsync", "dossier"));
        return {};
    }

    ResultatSys<void> renommer_dans(int de, const std::string& nom_de, int vers,
                                    const std::string& nom_vers, bool remplacer) override {
        const unsigned drapeaux = remplacer ? 0u : RENAME_NOREPLACE;
        if (::renameat2(de, nom_de.c_str(), vers, nom_vers.c_str(), drapeaux) != 0)
            return socle::echec(erreur_errno("renameat2", nom_de + " -> " + nom_vers));
        return {};
    }

    // Unlike supprimer, there is no second attempt: dossier_vide has to match the kind of entry,
    // or the call fails.
    ResultatSys<void> supprimer_dans(int dossier, const std::string& nom,
                                     bool dossier_vide) override {
        if (::unlinkat(dossier, nom.c_str(), dossier_vide ? AT_REMOVEDIR : 0) != 0)
            return socle::echec(erreur_errno("unlinkat", nom));
        return {};
    }

    ResultatSys<void> creer_dossier_dans(int dossier, const std::string& nom,
                                         mode_t mode) override {
        if (::mkdirat(dossier, nom.c_str(), mode) != 0)
            return socle::echec(erreur_errno("mkdirat", nom));
        return {};
    }

  private:
    // O_NOFOLLOW refuses a symbolic link as the last component in each mode. O_EXCL makes an
    // existing name an error, where the other two modes accept it.
    static int drapeaux_ouverture(Creation creation) {
        int drapeaux = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
        switch (creation) {
            case Creation::Nouveau:
                drapeaux |= O_EXCL;
                break;
            case Creation::Remplacer:
                drapeaux |= O_TRUNC;
                break;
            case Creation::Ajouter:
                drapeaux |= O_APPEND;
                break;
        }
        return drapeaux;
    }
};

std::string suffixe_aleatoire() {
    // One generator per thread, so that no lock is needed. A name that is already taken is still
    // caught, as temporaries are opened with Creation::Nouveau.
    static thread_local std::mt19937_64 generateur{std::random_device{}()};
    const std::uint64_t v = generateur();
    return socle::vers_hexa(std::span(reinterpret_cast<const std::uint8_t*>(&v), sizeof v));
}

}  // namespace

// The result has a meaning only inside this process and while fd is open; it follows the folder
// even if that is renamed.
fs::path chemin_descripteur(int fd) {
    return fs::path("/proc/self/fd") / std::to_string(fd);
}

ResultatSys<FichierEcrit> Fichiers::ouvrir_dans(int dossier, const std::string& nom,
                                                Creation creation, mode_t mode) {
    return ouvrir(chemin_descripteur(dossier) / nom, creation, mode);
}
ResultatSys<void> Fichiers::vider_dossier_ouvert(int dossier) {
    return vider_dossier(chemin_descripteur(dossier));
}
ResultatSys<void> Fichiers::renommer_dans(int de, const std::string& nom_de, int vers,
                                          const std::string& nom_vers, bool remplacer) {
    return renommer(chemin_descripteur(de) / nom_de, chemin_descripteur(vers) / nom_vers,
                    remplacer);
}
// The flag is ignored here, so whether a folder may be removed depends on what supprimer accepts.
ResultatSys<void> Fichiers::supprimer_dans(int dossier, const std::string& nom, bool) {
    return supprimer(chemin_descripteur(dossier) / nom);
}
ResultatSys<void> Fichiers::creer_dossier_dans(int dossier, const std::string& nom, mode_t mode) {
    // Passing false makes an existing entry an error, as mkdirat does.
    return creer_dossier(chemin_descripteur(dossier) / nom, mode, false);
}

Fichiers& fichiers_systeme() {
    // Built on the first call, which C++ makes thread-safe; the class has no fields, so callers
    // share nothing through it but the file system.
    static FichiersSysteme systeme;
    return systeme;
}

namespace {

ResultatSys<void> ecrire_par_un_temporaire(Fichiers& fs, const fs::path& chemin,
                                           std::span<const std::uint8_t> octets, mode_t mode,
                                           bool remplacer) {
    // Same folder as the target, because a rename cannot cross file systems: "/a/b.txt" is first
    // written as "/a/.b.txt.tmp-" plus the suffix.
    const fs::path temporaire =
        chemin.parent_path() / ("." + chemin.filename().string() + ".tmp-" + suffixe_aleatoire());
    auto ecrire_tout = [&]() -> ResultatSys<void> {
        auto f = ESSAYER(fs.ouvrir(temporaire, Creation::Nouveau, mode));
        ESSAYER(fs.ecrire(f, octets));
        // The bytes must be on disk before the name moves; otherwise a crash could leave the final
        // name on an empty or partial file.
        ESSAYER(fs.vider(f));
        return fs.renommer(temporaire, chemin, remplacer);
    };
    if (auto r = ecrire_tout(); !r) {
        // The temporary may or may not exist; its removal is best effort and the first error is
        // the one worth reporting.
        (void)fs.supprimer(temporaire);
        return r;
    }
    const fs::path parent = chemin.parent_path().empty() ? fs::path(".") : chemin.parent_path();
    // The rename itself lasts only once the folder is flushed. An error from here therefore comes
    // with the new file already in place.
    return fs.vider_dossier(parent);
}

}  // namespace

ResultatSys<void> ecrire_durablement(Fichiers& fs, const fs::path& chemin,
                                     std::span<const std::uint8_t> octets, mode_t mode) {
    return ecrire_par_un_temporaire(fs, chemin, octets, mode, true);
}

ResultatSys<void> creer_durablement(Fichiers& fs, const fs::path& chemin,
                                    std::span<const std::uint8_t> octets, mode_t mode) {
    // Without replacement, an existing chemin makes the rename fail; the temporary is removed and
    // the existing file stays untouched.
    return ecrire_par_un_temporaire(fs, chemin, octets, mode, false);
}

ResultatSys<void> creer_dossiers(Fichiers& fs, const fs::path& chemin, mode_t mode) {
    if (chemin.empty()) return {};
    struct stat st {};
    if (::lstat(chemin.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return socle::echec(ErreurSysteme{ENOTDIR, "mkdir", chemin});
    }
    const fs::path parent = chemin.parent_path();
    // Parents come first, each new folder being followed by a flush of its parent. For "a/b/c"
    // with only "a" present: make "a/b", flush "a", make "a/b/c", flush "a/b". The root is its own
    // parent, hence the second test.
    if (!parent.empty() && parent != chemin) ESSAYER(creer_dossiers(fs, parent, mode));
    // Existing is accepted because another process may create the folder after the lstat above.
    ESSAYER(fs.creer_dossier(chemin, mode, true));
    return fs.vider_dossier(parent.empty() ? fs::path(".") : parent);
}

}  // namespace plateforme
