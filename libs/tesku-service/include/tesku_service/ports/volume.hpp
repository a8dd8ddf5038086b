// The size and free room of the file system that holds the journal's store, as the journal
// measures its cap.
#pragma once

#include <filesystem>

#include "tesku_carnet/magasin.hpp"

namespace tesku_service::ports {

class VolumeDuMagasin final : public tesku_carnet::magasin::Volume {
  public:
    explicit VolumeDuMagasin(std::filesystem::path racine) : racine_(std::move(racine)) {}
    // 0 when the file system cannot be measured.
    [[nodiscard]] std::uint64_t taille_totale() const override;
    [[nodiscard]] std::uint64_t libre() const override;

  private:
    std::filesystem::path racine_;
};

}  // namespace tesku_service::ports
