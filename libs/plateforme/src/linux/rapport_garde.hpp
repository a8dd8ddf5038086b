// The keeper's messages to the launcher: fixed 16-byte records on a pipe, in the machine's own
// byte order (both ends are this build). Byte 0 is the kind, bytes 4-7 the value (a status, a
// signal or an error number), bytes 8-15 the monotonic time in nanoseconds at which the keeper
// saw it happen.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace plateforme::bac_a_sable::rapport {

enum class Genre : std::uint8_t {
    Sortie = 'S',    // the program exited with the status in value
    Signal = 'K',    // a signal ended it
    NonLance = 'X',  // it could not be started; value is the error number
    Arret = 'T',     // it stopped on the signal in value
};

constexpr std::size_t taille = 16;

struct Message {
    Genre genre;
    std::int32_t valeur;
    std::int64_t instant;
};

inline std::array<char, taille> coder(Genre g, std::int32_t valeur, std::int64_t instant) {
    std::array<char, taille> m{};
    m[0] = static_cast<char>(g);
    std::memcpy(m.data() + 4, &valeur, 4);
    std::memcpy(m.data() + 8, &instant, 8);
    return m;
}

inline Message decoder(const std::array<char, taille>& m) {
    Message r{static_cast<Genre>(m[0]), 0, 0};
    std::memcpy(&r.valeur, m.data() + 4, 4);
    std::memcpy(&r.instant, m.data() + 8, 8);
    return r;
}

}  // namespace plateforme::bac_a_sable::rapport
