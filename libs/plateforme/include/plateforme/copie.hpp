// Copying one file's bytes into another: a clone that shares the blocks where the file
// system can, otherwise an in-kernel copy of the stretches that hold data, so that holes stay
// holes. Neither descriptor's mode or times are touched.
#pragma once

#include <cstdint>

#include "plateforme/fichiers.hpp"

namespace plateforme {

enum class MethodeCopie : std::uint8_t { Clone, Copie };

// `source` open for reading, `destination` open for writing and empty. On failure the
// destination may hold part of the bytes; the caller removes it.
[[nodiscard]] ResultatSys<MethodeCopie> cloner_ou_copier(int source, int destination);

}  // namespace plateforme
