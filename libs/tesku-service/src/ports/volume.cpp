/*
 * Measures the volume that holds racine_ through statvfs, in bytes; 0 stands for a failed call as
 * well as for no space.
 */
#include "tesku_service/ports/volume.hpp"

#include <sys/statvfs.h>

namespace tesku_service::ports {

std::uint64_t VolumeDuMagasin::taille_totale() const {
    struct statvfs s {};
    if (::statvfs(racine_.c_str(), &s) != 0) return 0;
    return static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize;
}

std::uint64_t VolumeDuMagasin::libre() const {
    struct statvfs s {};
    if (::statvfs(racine_.c_str(), &s) != 0) return 0;
    // f_bavail leaves out the blocks reserved for privileged users.
    return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

}  // namespace tesku_service::ports
