// The free room of a file system, behind an interface so that a test can say "full".
#pragma once

#include <cstdint>
#include <filesystem>

#include "plateforme/fichiers.hpp"

namespace tesku_double::place {

class MesurePlace {
  public:
    virtual ~MesurePlace() = default;
    // Bytes that an unprivileged writer may still use on the file system holding `dossier`.
    [[nodiscard]] virtual plateforme::ResultatSys<std::uint64_t> libre(
        const std::filesystem::path& dossier) const = 0;
};

// The real measure (statvfs).
class PlaceSysteme final : public MesurePlace {
  public:
    [[nodiscard]] plateforme::ResultatSys<std::uint64_t> libre(
        const std::filesystem::path& dossier) const override;
};

}  // namespace tesku_double::place
