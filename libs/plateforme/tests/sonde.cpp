// A probe run inside the sandbox by the tests: each command tries one thing and exits 0 when
// it worked, 1 when it was refused.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string quoi = argv[1];
    const char* cible = argc > 2 ? argv[2] : "";
    if (quoi == "lire") {
        const int fd = ::open(cible, O_RDONLY);
        char c;
        return fd >= 0 && ::read(fd, &c, 1) >= 0 ? 0 : 1;
    }
    if (quoi == "lister") return ::access(cible, F_OK) == 0 ? 0 : 1;
    if (quoi == "ecrire") {
        const int fd = ::open(cible, O_WRONLY | O_CREAT | O_APPEND, 0600);
        return fd >= 0 && ::write(fd, "x", 1) == 1 ? 0 : 1;
    }
    if (quoi == "connecter" || quoi == "abstrait") {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (s < 0) return 1;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::size_t n = std::strlen(cible);
        if (quoi == "abstrait") {
            std::memcpy(a.sun_path + 1, cible, n);
            ++n;
        } else {
            std::memcpy(a.sun_path, cible, n);
        }
        return ::connect(s, reinterpret_cast<sockaddr*>(&a),
                         static_cast<socklen_t>(sizeof(sa_family_t) + n)) == 0
                   ? 0
                   : 1;
    }
    if (quoi == "unix-haut") {
        // The domain with its high half set: the kernel reads only the low 32 bits.
        const long s = ::syscall(SYS_socket, static_cast<unsigned long>(AF_UNIX) | (1UL << 32),
                                 SOCK_STREAM, 0);
        return s >= 0 ? 0 : 1;
    }
    if (quoi == "paire" || quoi == "paire-paquets" || quoi == "paire-datagrammes") {
        const int type = quoi == "paire"           ? SOCK_STREAM
                         : quoi == "paire-paquets" ? SOCK_SEQPACKET
                                                   : SOCK_DGRAM;
        int p[2];
        return ::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, p) == 0 ? 0 : 1;
    }
    if (quoi == "tiocsti") {
        char c = 'x';
        ::ioctl(0, TIOCSTI, &c);
        return errno == EPERM ? 1 : 0;  // refused by the filter, rather than "not a terminal"
    }
    if (quoi == "tiocsti-haut") {
        // The request number with its high half set: the kernel reads only the low 32 bits.
        char c = 'x';
        ::syscall(SYS_ioctl, 0, static_cast<unsigned long>(TIOCSTI) | 0xFFFFFFFF00000000UL, &c);
        return errno == EPERM ? 1 : 0;
    }
    if (quoi == "signaler") return ::kill(std::stoi(cible), 0) == 0 ? 0 : 1;
    // Signals its whole process group, which the launcher shares.
    if (quoi == "groupe") return ::kill(0, SIGURG) == 0 ? 0 : 1;
    if (quoi == "terme") {
        // Says it is ready, then waits for SIGTERM, which ends it with status 7.
        (void)::signal(SIGTERM, [](int) { ::_exit(7); });  // cannot fail for this signal
        if (::write(1, "pret\n", 5) != 5) return 2;
        for (;;) ::pause();
    }
    if (quoi == "interfaces") {
        // Prints the network interfaces of the program's network namespace.
        FILE* f = std::fopen("/proc/net/dev", "r");
        if (!f) return 1;
        char ligne[512];
        for (int n = 0; std::fgets(ligne, sizeof ligne, f); ++n) {
            const char* deux_points = std::strchr(ligne, ':');
            if (n < 2 || !deux_points) continue;
            const char* debut = ligne;
            while (*debut == ' ') ++debut;
            std::printf("%.*s\n", static_cast<int>(deux_points - debut), debut);
        }
        (void)std::fclose(f);  // only read
        return 0;
    }
    return 2;
}
