#include "filtre_seccomp.hpp"

#include <linux/keyctl.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plateforme::bac_a_sable {

namespace {

struct LibererFiltre {
    void operator()(scmp_filter_ctx c) const { seccomp_release(c); }
};
using Filtre = std::unique_ptr<void, LibererFiltre>;

std::string echec_seccomp(const char* quoi, int code) {
    return std::string("filtre seccomp : ") + quoi + " (" + std::strerror(-code) + ")";
}

// Refuses the call unless its argument `rang` names the session keyring, the sandbox's own and
// empty one. A key id is an int: the kernel reads only the low 32 bits, which one masked
// comparison per bit holds to those of KEY_SPEC_SESSION_KEYRING.
int refuser_hors_session(scmp_filter_ctx f, int appel, unsigned rang) {
    constexpr auto session = static_cast<std::uint32_t>(KEY_SPEC_SESSION_KEYRING);
    for (unsigned bit = 0; bit < 32; ++bit) {
        const std::uint32_t masque = 1u << bit;
        const scmp_arg_cmp c{rang, SCMP_CMP_MASKED_EQ, masque, (session & masque) ^ masque};
        if (const int r = seccomp_rule_add_array(f, SCMP_ACT_ERRNO(EPERM), appel, 1, &c); r != 0)
            return r;
    }
    return 0;
}

// Refuses the call wherever argument `rang`, an int whose low 32 bits alone the kernel reads,
// lies in [0, fin) and is none of `permis` (in increasing order), and `condition` holds when
// there is one. A filter compares an argument to one value under a mask, never to a range: each
// interval between allowed values is covered by aligned blocks of values.
int refuser_sauf(scmp_filter_ctx f, std::uint32_t action, int appel, unsigned rang,
                 std::initializer_list<std::uint32_t> permis, std::uint64_t fin,
                 std::optional<scmp_arg_cmp> condition = std::nullopt) {
    std::uint64_t debut = 0;
    auto couvrir = [&](std::uint64_t a, std::uint64_t b) {
        while (a < b) {
            std::uint64_t taille = a == 0 ? std::uint64_t{1} << 32 : a & (~a + 1);
            while (a + taille > b) taille >>= 1;
            const scmp_arg_cmp c{rang, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu & ~(taille - 1), a};
            const int r = condition ? seccomp_rule_add(f, action, appel, 2, *condition, c)
                                    : seccomp_rule_add(f, action, appel, 1, c);
            if (r != 0) return r;
            a += taille;
        }
        return 0;
    };
    for (std::uint32_t v : permis) {
        if (const int r = couvrir(debut, v); r != 0) return r;
        debut = std::uint64_t{v} + 1;
    }
    return couvrir(debut, fin);
}

// The kernel loads the module that provides a socket family, or a protocol of the Internet or
// netlink families, the first time a socket of it is asked for: modprobe then runs as the
// machine's root, outside the sandbox, and the module's code, seldom used and often the one
// with the flaw, becomes reachable. A program run on a copy gets the families and protocols it
// uses, all built into the kernel: the Internet ones for TCP, UDP, MPTCP and ping, and the
// routing one of netlink, through which the C library lists the machine's addresses. The
// kernel refuses itself, before looking for any module, a family from 64 on (there are 46), an
// Internet protocol from 512 (there are 263) and a netlink protocol from 32.
int refuser_familles(scmp_filter_ctx f) {
    const auto famille = [](std::uint32_t valeur) {
        return SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, valeur);
    };
    const auto sans_famille = SCMP_ACT_ERRNO(EAFNOSUPPORT);
    const auto sans_protocole = SCMP_ACT_ERRNO(EPROTONOSUPPORT);
    int r = refuser_sauf(f, sans_famille, SCMP_SYS(socket), 0, {AF_INET, AF_INET6, AF_NETLINK}, 64);
    // A pair is only ever of Unix sockets; the kernel looks for another family's module first.
    if (r == 0) r = refuser_sauf(f, sans_famille, SCMP_SYS(socketpair), 0, {AF_UNIX}, 64);
    for (std::uint32_t internet : {AF_INET, AF_INET6})
        if (r == 0)
            r = refuser_sauf(
                f, sans_protocole, SCMP_SYS(socket), 2,
                {IPPROTO_IP, IPPROTO_ICMP, IPPROTO_TCP, IPPROTO_UDP, IPPROTO_ICMPV6, IPPROTO_MPTCP},
                512, famille(internet));
    if (r == 0)
        r = refuser_sauf(f, sans_protocole, SCMP_SYS(socket), 2, {NETLINK_ROUTE}, 32,
                         famille(AF_NETLINK));
    return r;
}

// A crash of the program would have the kernel start the machine's crash handler as root,
// outside the sandbox, when crashes are piped to one; the size limit that the launcher sets for
// core files, 1, is the one value for which the kernel starts none (it writes no file under a
// page either). Any other, 0 included, would start it again: the limit stays. A call that only
// sets it is answered as done without being made, since programs built with a sanitizer set it
// at start and stop at once when that fails; one that would also read the old limit back is
// refused, since its answer could not be given.
int garder_limite_des_vidages(scmp_filter_ctx f) {
    const auto sans_effet = SCMP_ACT_ERRNO(0);
    const auto coeur = static_cast<scmp_datum_t>(RLIMIT_CORE);
    int r = seccomp_rule_add(f, sans_effet, SCMP_SYS(setrlimit), 1,
                             SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, coeur));
    // Reading a limit through prlimit passes no new one.
    if (r == 0)
        r = seccomp_rule_add(f, sans_effet, SCMP_SYS(prlimit64), 3,
                             SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, coeur),
                             SCMP_A2(SCMP_CMP_NE, 0), SCMP_A3(SCMP_CMP_EQ, 0));
    if (r == 0)
        r = seccomp_rule_add(f, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(prlimit64), 3,
                             SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, coeur),
                             SCMP_A2(SCMP_CMP_NE, 0), SCMP_A3(SCMP_CMP_NE, 0));
    return r;
}

using Etape = socle::Resultat<void, std::string>;

// A rule that libseccomp refused fails the whole filter, under the name of what it was for.
Etape verifier(int r, const char* quoi) {
    if (r != 0) return socle::echec(echec_seccomp(quoi, r));
    return {};
}

// A filter that allows what no rule refuses, for every ABI this machine can run: a 32-bit
// program must not get around the rules.
socle::Resultat<Filtre, std::string> creer_filtre() {
    Filtre f(seccomp_init(SCMP_ACT_ALLOW));
    if (!f) return socle::echec(std::string("filtre seccomp : initialisation impossible"));
    for (std::uint32_t arch : {SCMP_ARCH_X86, SCMP_ARCH_X32}) {
        const int r = seccomp_arch_add(f.get(), arch);
        if (r != 0 && r != -EEXIST) return socle::echec(echec_seccomp("architecture", r));
    }
    return f;
}

// The terminal is the person's shell's too: no typing into it, no console commands, no other
// line discipline, which would leave the shell deaf once the program has ended, and no
// exclusive mode, under which no later program but root's could open it.
Etape proteger_le_terminal(scmp_filter_ctx f) {
    const auto refuser = SCMP_ACT_ERRNO(EPERM);
    for (unsigned long commande :
         {static_cast<unsigned long>(TIOCSTI), static_cast<unsigned long>(TIOCLINUX),
          static_cast<unsigned long>(TIOCSETD), static_cast<unsigned long>(TIOCEXCL)})
        ESSAYER(verifier(seccomp_rule_add(f, refuser, SCMP_SYS(ioctl), 1,
                                          SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, commande)),
                         "ioctl"));
    // On a text console, the owner of the terminal may also turn its keyboard off or raw, draw
    // over it in graphics mode or switch to another console, all of which outlive the program:
    // none of the console's own requests (the 'K' and 'V' groups, numbered before sizes and
    // directions were encoded in them) is of use to it.
    for (scmp_datum_t groupe : {scmp_datum_t{0x4B00}, scmp_datum_t{0x5600}})
        ESSAYER(verifier(seccomp_rule_add(f, refuser, SCMP_SYS(ioctl), 1,
                                          SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFF00u, groupe)),
                         "ioctl"));
    return {};
}

// No new Unix socket (nor one of the families refuser_familles leaves out): a read-only mount
// does not stop connect(), and a server of the machine that trusts its peer's user (a service
// manager, a container engine, a terminal multiplexer) would run anything for the program, as
// root when it was started by root. Stream and packet socket pairs stay, and so do sockets
// received. A datagram pair does not: each end can send to any named or abstract datagram
// socket of the machine (a network supplicant's or a clock daemon's control socket, the system
// logger). The domain and type are ints: the kernel reads only their low 32 bits, and the
// type's low 4 bits (the rest are flags).
Etape fermer_les_sockets(scmp_filter_ctx f) {
    ESSAYER(verifier(refuser_familles(f), "socket"));
    ESSAYER(verifier(seccomp_rule_add(f, SCMP_ACT_ERRNO(EAFNOSUPPORT), SCMP_SYS(socketpair), 2,
                                      SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, AF_UNIX),
                                      SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFu, SOCK_DGRAM)),
                     "socketpair"));
    // A 32-bit program may create sockets and pairs through socketcall, whose arguments a
    // filter cannot see: refuse that path to both (each has its own call too). Where the
    // machine has no such call, there is nothing to refuse.
    for (unsigned long appel : {1ul /* SYS_SOCKET */, 8ul /* SYS_SOCKETPAIR */}) {
        const int r = seccomp_rule_add(f, SCMP_ACT_ERRNO(EAFNOSUPPORT), SCMP_SYS(socketcall), 1,
                                       SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, appel));
        if (r != -EDOM) ESSAYER(verifier(r, "socketcall"));
    }
    // io_uring makes sockets without the socket call.
    for (int appel :
         {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)})
        ESSAYER(verifier(seccomp_rule_add(f, SCMP_ACT_ERRNO(ENOSYS), appel, 0), "io_uring"));
    return {};
}

// The person's keys: only the sandbox's own session keyring may be used, and it may not be
// left for another.
Etape proteger_les_cles(scmp_filter_ctx f) {
    const auto refuser = SCMP_ACT_ERRNO(EPERM);
    for (auto [appel, rang] : {std::pair{SCMP_SYS(keyctl), 1u}, std::pair{SCMP_SYS(add_key), 4u},
                               std::pair{SCMP_SYS(request_key), 3u}})
        ESSAYER(verifier(refuser_hors_session(f, appel, rang), "keyctl"));
    for (unsigned long operation : {static_cast<unsigned long>(KEYCTL_JOIN_SESSION_KEYRING),
                                    static_cast<unsigned long>(KEYCTL_SESSION_TO_PARENT)})
        ESSAYER(verifier(seccomp_rule_add(f, refuser, SCMP_SYS(keyctl), 1,
                                          SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, operation)),
                         "keyctl"));
    // A key asked for with call-out information, and found nowhere, is made by a helper that
    // the kernel starts as the machine's root, outside the sandbox and its network: the
    // information, the key's type and name are the program's to choose. Keys are still looked
    // for without it.
    return verifier(seccomp_rule_add(f, refuser, SCMP_SYS(request_key), 1, SCMP_A2(SCMP_CMP_NE, 0)),
                    "request_key");
}

// Without Landlock to keep the program's signals in the sandbox: the program shares the
// launcher's process group, so that the terminal's keys reach it, and signalling the whole
// group would reach the launcher. Only stopping and continuing the group stay (a program
// suspends itself that way); they lose nothing.
Etape proteger_le_groupe(scmp_filter_ctx f) {
    for (int signal = 1; signal <= 64; ++signal) {
        if (signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU || signal == SIGCONT)
            continue;
        // Both arguments are ints: the kernel reads only their low 32 bits.
        ESSAYER(verifier(seccomp_rule_add(f, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(kill), 2,
                                          SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, 0),
                                          SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu,
                                                  static_cast<scmp_datum_t>(signal))),
                         "kill"));
    }
    return {};
}

// The filter's program, as the kernel loads it.
socle::Resultat<std::vector<std::uint8_t>, std::string> exporter(scmp_filter_ctx f) {
    socle::Descripteur memoire(::memfd_create("gruvelin-seccomp", MFD_CLOEXEC));
    if (!memoire) return socle::echec(std::string("filtre seccomp : ") + std::strerror(errno));
    ESSAYER(verifier(seccomp_export_bpf(f, memoire.get()), "export"));
    if (::lseek(memoire.get(), 0, SEEK_SET) != 0)
        return socle::echec(std::string("filtre seccomp : lseek"));
    std::vector<std::uint8_t> programme;
    std::uint8_t tampon[4096];
    for (;;) {
        const ssize_t n = ::read(memoire.get(), tampon, sizeof tampon);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return socle::echec(std::string("filtre seccomp : ") + std::strerror(errno));
        if (n == 0) return programme;
        programme.insert(programme.end(), tampon, tampon + n);
    }
}

}  // namespace

socle::Resultat<std::vector<std::uint8_t>, std::string> compiler_filtre_seccomp(
    bool sans_landlock) {
    Filtre f = ESSAYER(creer_filtre());
    ESSAYER(proteger_le_terminal(f.get()));
    ESSAYER(fermer_les_sockets(f.get()));
    ESSAYER(proteger_les_cles(f.get()));
    ESSAYER(verifier(garder_limite_des_vidages(f.get()), "setrlimit"));
    if (sans_landlock) ESSAYER(proteger_le_groupe(f.get()));
    return exporter(f.get());
}

}  // namespace plateforme::bac_a_sable
