// What the machine's network offers: the hostile probe asks it from inside the sandbox, and the
// tests ask it outside, since a sandbox that keeps the network must show the machine's own (on a
// machine with no network, neither has it).
#pragma once

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace reseau_machine {

// Whether the name server could be reached (a UDP "connection" sends nothing).
inline bool serveur_de_noms() {
    std::ifstream f("/etc/resolv.conf");
    std::string mot, adresse;
    while (f >> mot)
        if (mot == "nameserver" && f >> adresse) break;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    if (::inet_pton(AF_INET, adresse.c_str(), &a.sin_addr) != 1) return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Whether an interface other than the loopback is seen.
inline bool interface_externe() {
    ifaddrs* liste = nullptr;
    if (::getifaddrs(&liste) != 0) return false;
    bool vue = false;
    for (ifaddrs* i = liste; i; i = i->ifa_next)
        if (std::strcmp(i->ifa_name, "lo") != 0) vue = true;
    ::freeifaddrs(liste);
    return vue;
}

}  // namespace reseau_machine
