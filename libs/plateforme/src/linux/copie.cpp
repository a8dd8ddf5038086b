#include "plateforme/copie.hpp"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace plateforme {

namespace {

// Plain reads and writes of one stretch, for file systems that refuse copy_file_range
// between the two.
ResultatSys<void> copier_par_blocs(int source, int destination, off_t debut, off_t fin) {
    std::array<char, 256 * 1024> tampon;
    while (debut < fin) {
        const auto voulus = static_cast<std::size_t>(
            std::min<off_t>(fin - debut, static_cast<off_t>(tampon.size())));
        ssize_t lus = ::pread(source, tampon.data(), voulus, debut);
        if (lus < 0) {
            if (errno == EINTR) continue;
            return socle::echec(erreur_errno("read"));
        }
        if (lus == 0) return {};  // shorter than it was: the rest stays a hole
        const char* p = tampon.data();
        while (lus > 0) {
            ssize_t ecrits = ::pwrite(destination, p, static_cast<std::size_t>(lus), debut);
            if (ecrits < 0) {
                if (errno == EINTR) continue;
                return socle::echec(erreur_errno("write"));
            }
            p += ecrits;
            lus -= ecrits;
            debut += ecrits;
        }
    }
    return {};
}

// One stretch of data, in the kernel where it can; `par_blocs` turns to plain reads and
// writes for good once the kernel refuses the first stretch.
ResultatSys<void> copier_etendue(int source, int destination, off_t debut, off_t fin,
                                 bool& par_blocs) {
    bool premier = true;
    while (!par_blocs && debut < fin) {
        off_t lu = debut;
        off_t ecrit = debut;
        const ssize_t n = ::copy_file_range(source, &lu, destination, &ecrit,
                                            static_cast<std::size_t>(fin - debut), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (premier && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                            errno == EOPNOTSUPP || errno == EPERM)) {
                par_blocs = true;
                break;
            }
            return socle::echec(erreur_errno("copy_file_range"));
        }
        if (n == 0) return {};  // shorter than it was: the rest stays a hole
        debut += n;
        premier = false;
    }
    if (par_blocs) return copier_par_blocs(source, destination, debut, fin);
    return {};
}

}  // namespace

// Only the stretches that hold data are copied, and the length is set last: a sparse file
// keeps its holes, so that copying one of many gigabytes neither reads nor writes them.
ResultatSys<MethodeCopie> cloner_ou_copier(int source, int destination) {
    if (::ioctl(destination, FICLONE, source) == 0) return MethodeCopie::Clone;
    struct stat st {};
    if (::fstat(source, &st) != 0) return socle::echec(erreur_errno("fstat"));
    const off_t taille = st.st_size;
    bool par_blocs = false;
    for (off_t debut = 0; debut < taille;) {
        const off_t donnees = ::lseek(source, debut, SEEK_DATA);
        if (donnees < 0) {
            if (errno == ENXIO) break;  // nothing but a hole up to the end
            return socle::echec(erreur_errno("lseek"));
        }
        if (donnees >= taille) break;
        const off_t trou = ::lseek(source, donnees, SEEK_HOLE);
        if (trou < 0) return socle::echec(erreur_errno("lseek"));
        const off_t fin = std::min(trou, taille);
        ESSAYER(copier_etendue(source, destination, donnees, fin, par_blocs));
        debut = fin;
    }
    if (::ftruncate(destination, taille) != 0) return socle::echec(erreur_errno("ftruncate"));
    return MethodeCopie::Copie;
}

}  // namespace plateforme
