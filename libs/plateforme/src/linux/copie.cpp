#include "plateforme/copie.hpp"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace plateforme {

namespace {

// Plain reads and writes, for file systems that refuse copy_file_range between the two.
ResultatSys<void> copier_par_blocs(int source, int destination) {
    std::array<char, 256 * 1024> tampon;
    for (;;) {
        ssize_t lus = ::read(source, tampon.data(), tampon.size());
        if (lus < 0) {
            if (errno == EINTR) continue;
            return socle::echec(erreur_errno("read"));
        }
        if (lus == 0) return {};
        const char* p = tampon.data();
        while (lus > 0) {
            ssize_t ecrits = ::write(destination, p, static_cast<std::size_t>(lus));
            if (ecrits < 0) {
                if (errno == EINTR) continue;
                return socle::echec(erreur_errno("write"));
            }
            p += ecrits;
            lus -= ecrits;
        }
    }
}

}  // namespace

ResultatSys<MethodeCopie> cloner_ou_copier(int source, int destination) {
    if (::ioctl(destination, FICLONE, source) == 0) return MethodeCopie::Clone;
    bool premier = true;
    for (;;) {
        ssize_t n = ::copy_file_range(source, nullptr, destination, nullptr, 1 << 30, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (premier && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                            errno == EOPNOTSUPP || errno == EPERM)) {
                ESSAYER(copier_par_blocs(source, destination));
                return MethodeCopie::Copie;
            }
            return socle::echec(erreur_errno("copy_file_range"));
        }
        if (n == 0) return MethodeCopie::Copie;
        premier = false;
    }
}

}  // namespace plateforme
