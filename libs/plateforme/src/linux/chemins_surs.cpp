#include "plateforme/chemins_surs.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

namespace plateforme {

ResultatSys<socle::Descripteur> ouvrir_sous(int racine, const char* relatif, int drapeaux,
                                            mode_t mode) {
    struct open_how comment {};
    comment.flags = static_cast<std::uint64_t>(drapeaux | O_CLOEXEC | O_NOFOLLOW);
    if ((drapeaux & (O_CREAT | O_TMPFILE)) != 0) comment.mode = mode;
    comment.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        long fd = ::syscall(SYS_openat2, racine, relatif, &comment, sizeof comment);
        if (fd >= 0) return socle::Descripteur(static_cast<int>(fd));
        if (errno == EINTR) continue;
        return socle::echec(erreur_errno("openat2", relatif));
    }
}

void rendre_bloquant(int fd) {
    const int drapeaux = ::fcntl(fd, F_GETFL);
    // Both fail only on a bad descriptor, which the caller's first read then reports.
    if (drapeaux >= 0) (void)::fcntl(fd, F_SETFL, drapeaux & ~O_NONBLOCK);
}

std::optional<std::filesystem::path> chemin_canonique(const std::filesystem::path& chemin) {
    int fd;
    while ((fd = ::open(chemin.c_str(), O_PATH | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (fd < 0) return std::nullopt;
    const socle::Descripteur ouvert(fd);
    // The kernel's name for what was opened. Where /proc is missing, or the name is not a
    // plain path (an object outside this process's root), realpath says.
    const std::string lien = "/proc/self/fd/" + std::to_string(fd);
    char tampon[PATH_MAX];
    const ssize_t n = ::readlink(lien.c_str(), tampon, sizeof tampon);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof tampon && tampon[0] == '/') {
        const std::string_view nom(tampon, static_cast<std::size_t>(n));
        if (!nom.ends_with(" (deleted)")) return std::filesystem::path(nom);
    }
    if (::realpath(chemin.c_str(), tampon)) return std::filesystem::path(tampon);
    return std::nullopt;
}

}  // namespace plateforme
