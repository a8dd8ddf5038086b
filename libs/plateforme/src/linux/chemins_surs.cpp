#include "plateforme/chemins_surs.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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

}  // namespace plateforme
