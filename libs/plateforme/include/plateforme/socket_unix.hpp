// Unix-domain stream sockets: every descriptor is opened close-on-exec (a child program must
// never inherit one), and sending to a peer that has gone away fails with EPIPE instead of
// raising SIGPIPE.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "plateforme/erreur.hpp"
#include "socle/descripteur.hpp"
#include "socle/resultat.hpp"

namespace plateforme {

// Longest path a Unix socket address holds, the final zero excluded.
inline constexpr std::size_t longueur_chemin_socket_max = 103;

[[nodiscard]] socle::Resultat<socle::Descripteur, ErreurSysteme> socket_flux();
[[nodiscard]] socle::Resultat<void, ErreurSysteme> lier(int fd, const std::string& chemin);
[[nodiscard]] socle::Resultat<void, ErreurSysteme> ecouter(int fd);
[[nodiscard]] socle::Resultat<void, ErreurSysteme> connecter(int fd, const std::string& chemin);
// A connection accepted on a listening socket.
[[nodiscard]] socle::Resultat<socle::Descripteur, ErreurSysteme> accepter(int ecoute);
// One send(2) that never raises SIGPIPE; the result and errno as send gives them.
[[nodiscard]] ssize_t envoyer_sans_signal(int fd, const void* octets, std::size_t n);

}  // namespace plateforme
