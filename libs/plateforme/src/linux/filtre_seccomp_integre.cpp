/*
 * Copies the embedded BPF program into an anonymous memory file and returns the descriptor that
 * owns it, or an error text if a step fails.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "filtre_seccomp.hpp"

namespace plateforme::bac_a_sable {

socle::Resultat<socle::Descripteur, std::string> filtre_seccomp(bool sans_landlock) {
    const std::span<const std::uint8_t> programme = filtre_seccomp_integre(sans_landlock);
    if (programme.empty()) return socle::echec(std::string("filtre seccomp : absent"));
    socle::Descripteur memoire(::memfd_create("gruvelin-seccomp", MFD_CLOEXEC));
    if (!memoire) return socle::echec(std::string("filtre seccomp : ") + std::strerror(errno));
    std::size_t fait = 0;
    // A write may take only part: of 5000 bytes, 4096 written leave 904 to send from offset 4096.
    while (fait < programme.size()) {
        const ssize_t n = ::write(memoire.get(), programme.data() + fait, programme.size() - fait);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return socle::echec(std::string("filtre seccomp : ") + std::strerror(errno));
        fait += static_cast<std::size_t>(n);
    }
    // The writes left the offset at the end, where a reader would get nothing.
    if (::lseek(memoire.get(), 0, SEEK_SET) != 0)
        return socle::echec(std::string("filtre seccomp : lseek"));
    return memoire;
}

}  // namespace plateforme::bac_a_sable
