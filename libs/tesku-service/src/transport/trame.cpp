/*
 * Moves whole messages over a stream socket as a four-byte big-endian length followed by that many
 * body bytes. Reading and writing both refuse a body above the CBOR ceiling, and both loop over
 * partial transfers until the full count has moved. Replies are encoded first and then take the
 * same framing path as other messages.
 */
#include "tesku_service/transport/trame.hpp"

#include <sys/socket.h>

#include "plateforme/socket_unix.hpp"

#include <array>
#include <cerrno>
#include <cstring>

namespace tesku_service::transport {

namespace {

ErreurCadre transport(int code) {
    return {ErreurCadre::Transport{code, std::strerror(code)}};
}

ResultatCadre<void> recevoir_tout(int fd, std::uint8_t* ou, std::size_t n) {
    while (n > 0) {
        const ssize_t lus = ::recv(fd, ou, n, 0);
        if (lus < 0 && errno == EINTR) continue;
        if (lus < 0) return socle::echec(transport(errno));
        // Zero means the peer closed its end. A close between two frames lands here too, as a
        // transport error with code 0 because errno holds nothing useful.
        if (lus == 0)
            return socle::echec(
                ErreurCadre{ErreurCadre::Transport{0, "failed to fill whole buffer"}});
        ou += lus;
        n -= static_cast<std::size_t>(lus);
    }
    return {};
}

ResultatCadre<void> envoyer_tout(int fd, const std::uint8_t* quoi, std::size_t n) {
    while (n > 0) {
        const ssize_t ecrits = plateforme::envoyer_sans_signal(fd, quoi, n);
        if (ecrits < 0 && errno == EINTR) continue;
        if (ecrits < 0) return socle::echec(transport(errno));
        if (ecrits == 0)
            return socle::echec(
                ErreurCadre{ErreurCadre::Transport{0, "failed to write whole buffer"}});
        quoi += ecrits;
        n -= static_cast<std::size_t>(ecrits);
    }
    return {};
}

}  // namespace

ResultatCadre<std::vector<std::uint8_t>> lire_trame(int fd) {
    std::array<std::uint8_t, 4> tete{};
    ESSAYER(recevoir_tout(fd, tete.data(), tete.size()));
    // Each byte is widened before shifting, so a high first byte cannot overflow a signed int. The
    // header 00 00 01 2C gives 256 + 44 = 300.
    const std::uint32_t n = std::uint32_t{tete[0]} << 24 | std::uint32_t{tete[1]} << 16 |
                            std::uint32_t{tete[2]} << 8 | std::uint32_t{tete[3]};
    // Tested before the allocation, so a header alone cannot claim gigabytes. The body stays
    // unread, which leaves the stream unusable for another frame.
    if (n > tesku_objets::cbor::plafond)
        return socle::echec(ErreurCadre{ErreurCadre::TropGrand{n}});
    std::vector<std::uint8_t> corps(n);
    if (n > 0) ESSAYER(recevoir_tout(fd, corps.data(), n));
    return corps;
}

ResultatCadre<void> ecrire_trame(int fd, std::span<const std::uint8_t> corps) {
    if (corps.size() > tesku_objets::cbor::plafond)
        return socle::echec(ErreurCadre::de_cbor({tesku_objets::cbor::Plafond{corps.size()}}));
    const auto n = static_cast<std::uint32_t>(corps.size());
    const std::array<std::uint8_t, 4> tete{
        static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
        static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    ESSAYER(envoyer_tout(fd, tete.data(), tete.size()));
    if (!corps.empty()) ESSAYER(envoyer_tout(fd, corps.data(), corps.size()));
    return {};
}

// An encoding error returns before a byte is sent, so the stream is still at a frame boundary and
// the caller can send another reply instead.
ResultatCadre<void> envoyer_reponse(int fd, const api::Reponse& reponse) {
    const auto octets = ESSAYER(api::encoder_reponse(reponse));
    return ecrire_trame(fd, octets);
}

}  // namespace tesku_service::transport
