/*
 * Fills EtatFichier from statx, either for a name in a folder without following a symbolic link or
 * for an open descriptor, and reads the process's umask from /proc. Both lookups go through lire,
 * which differs only in its flags and in the operation named in errors.
 */
#include "plateforme/etat_fichier.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "socle/descripteur.hpp"

namespace plateforme {

namespace {

Instant instant(const struct statx_timestamp& t) {
    return {t.tv_sec, static_cast<std::int64_t>(t.tv_nsec)};
}

ResultatSys<EtatFichier> lire(int dossier, const char* nom, int drapeaux, const char* op) {
    struct statx s {};
    if (::statx(dossier, nom, drapeaux | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                &s) != 0)
        return socle::echec(erreur_errno(op, nom));
    EtatFichier e;
    // Major number in the upper 32 bits, minor in the lower: device 8:1 gives 0x800000001. This is
    // not the st_dev encoding of stat, so the two must not be compared.
    e.appareil = (static_cast<std::uint64_t>(s.stx_dev_major) << 32) | s.stx_dev_minor;
    e.inode = s.stx_ino;
    e.mode = s.stx_mode;
    e.liens = s.stx_nlink;
    e.taille = s.stx_size;
    e.modifie = instant(s.stx_mtime);
    e.change = instant(s.stx_ctime);
    // Not every file system records a birth time; without the mask bit, naissance is left as
    // constructed.
    if ((s.stx_mask & STATX_BTIME) != 0) e.naissance = instant(s.stx_btime);
    return e;
}

}  // namespace

bool EtatFichier::est_fichier() const {
    return S_ISREG(mode);
}
bool EtatFichier::est_dossier() const {
    return S_ISDIR(mode);
}
bool EtatFichier::est_lien() const {
    return S_ISLNK(mode);
}

ResultatSys<EtatFichier> etat_sans_suivre(int dossier, const char* nom) {
    return lire(dossier, nom, AT_SYMLINK_NOFOLLOW, "statx");
}

ResultatSys<EtatFichier> etat_descripteur(int fd) {
    // With AT_EMPTY_PATH and an empty name, statx examines the descriptor itself.
    return lire(fd, "", AT_EMPTY_PATH, "fstatx");
}

mode_t masque_de_creation() noexcept {
    // umask(2) can only be read by setting it, which would race with files made meanwhile by
    // other threads; the kernel shows it in the process's status instead.
    constexpr mode_t prudent = 077;
    const socle::Descripteur fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (!fd.valide()) return prudent;
    std::array<char, 4096> tampon{};
    const ssize_t lu = ::read(fd.get(), tampon.data(), tampon.size());
    if (lu <= 0) return prudent;
    const std::string_view texte(tampon.data(), static_cast<std::size_t>(lu));
    // The leading newline ties the match to the start of a line.
    constexpr std::string_view cle = "\nUmask:\t";
    const auto debut = texte.find(cle);
    if (debut == std::string_view::npos) return prudent;
    mode_t masque = 0;
    std::size_t chiffres = 0;
    for (std::size_t i = debut + cle.size(); i < texte.size() && texte[i] >= '0' && texte[i] <= '7';
         ++i, ++chiffres)
        masque = static_cast<mode_t>(masque * 8 + static_cast<mode_t>(texte[i] - '0'));
    // "0022" is read as octal and gives 022; a field without digits falls back to 077, the mask
    // that grants nothing to group and others.
    return chiffres == 0 ? prudent : static_cast<mode_t>(masque & 0777);
}

}  // namespace plateforme
