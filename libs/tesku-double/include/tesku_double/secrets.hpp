// The person's secret places in the home: keys, keyrings, credential stores, browser and mail
// profiles and the shells' histories. The sandbox denies them to a job's program, and no copy
// ever holds them, wherever they really lie: a place linked into the covered folder, or the
// home itself covered, leaves them out of the copy.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tesku_double::secrets {

// The secret places, relative to the home, in order.
[[nodiscard]] const std::vector<std::string_view>& places();

// A canonical path even for a path that does not exist yet: the existing part is resolved
// (links, ".", ".."), the missing tail is kept as it was.
[[nodiscard]] std::filesystem::path chemin_reel(const std::filesystem::path& chemin);

// Where the secret places of the home `maison` lie inside the canonical folder `dossier`, as
// paths relative to it ("/" between components), each both as named under the home and as
// resolved; "" when `dossier` itself lies inside one, which covers all of it.
[[nodiscard]] std::vector<std::string> dans(const std::filesystem::path& maison,
                                            const std::filesystem::path& dossier);

// Whether the relative path `chemin` is one of `masques` or lies below one.
[[nodiscard]] bool masque(std::string_view chemin, const std::vector<std::string>& masques);

}  // namespace tesku_double::secrets
