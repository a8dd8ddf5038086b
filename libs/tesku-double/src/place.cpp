/*
 * Gives the bytes an unprivileged process may still use on the file system holding a folder, or
 * the error that statvfs left.
 */
#include "tesku_double/place.hpp"

#include <sys/statvfs.h>

namespace tesku_double::place {

plateforme::ResultatSys<std::uint64_t> PlaceSysteme::libre(
    const std::filesystem::path& dossier) const {
    struct statvfs s {};
    if (::statvfs(dossier.c_str(), &s) != 0)
        return socle::echec(plateforme::erreur_errno("statvfs", dossier));
    return static_cast<std::uint64_t>(s.f_bavail) * static_cast<std::uint64_t>(s.f_frsize);
}

}  // namespace tesku_double::place
