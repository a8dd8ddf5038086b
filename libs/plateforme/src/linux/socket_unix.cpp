/*
 * Wraps the Unix stream socket calls so that failures come back as error values naming the
 * operation, except when sending, which keeps the raw result and errno. A server goes through
 * socket_flux, lier, ecouter, then accepter; a client through socket_flux, then connecter.
 */
#include "plateforme/socket_unix.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace plateforme {

namespace {

socle::Resultat<sockaddr_un, ErreurSysteme> adresse(const std::string& chemin,
                                                    const char* operation) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The kernel reads a path up to its first NUL, so "a\0b" would silently name "a"; it is
    // refused with the same error as a path too long.
    if (chemin.size() > longueur_chemin_socket_max || chemin.find('\0') != std::string::npos)
        return socle::echec(ErreurSysteme{ENAMETOOLONG, operation, chemin});
    std::memcpy(a.sun_path, chemin.data(), chemin.size());
    return a;
}

}  // namespace

socle::Resultat<socle::Descripteur, ErreurSysteme> socket_flux() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return socle::echec(erreur_errno("socket"));
    return socle::Descripteur(fd);
}

socle::Resultat<void, ErreurSysteme> lier(int fd, const std::string& chemin) {
    const sockaddr_un a = ESSAYER(adresse(chemin, "bind"));
    // An existing file at this path, even a dead server's socket, makes this fail with EADDRINUSE;
    // nothing is unlinked here.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        return socle::echec(erreur_errno("bind", chemin));
    return {};
}

socle::Resultat<void, ErreurSysteme> ecouter(int fd) {
    if (::listen(fd, SOMAXCONN) != 0) return socle::echec(erreur_errno("listen"));
    return {};
}

socle::Resultat<void, ErreurSysteme> connecter(int fd, const std::string& chemin) {
    const sockaddr_un a = ESSAYER(adresse(chemin, "connect"));
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return {};
        if (errno != EINTR) return socle::echec(erreur_errno("connect", chemin));
    }
}

socle::Resultat<socle::Descripteur, ErreurSysteme> accepter(int ecoute) {
    // Accepted sockets don't inherit close-on-exec from the listening one, so it is asked for
    // again.
    const int fd = ::accept4(ecoute, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return socle::echec(erreur_errno("accept"));
    return socle::Descripteur(fd);
}

ssize_t envoyer_sans_signal(int fd, const void* octets, std::size_t n) {
    // A closed peer gives -1 with EPIPE instead of a SIGPIPE; the count may be less than n.
    return ::send(fd, octets, n, MSG_NOSIGNAL);
}

}  // namespace plateforme
