// The one rule for a path relative to a covered folder, as the journal stores it and as the
// copies and the merge accept it: 1 to 1,024 bytes of UTF-8, not absolute, no backslash, NUL
// or drive prefix, and no empty, "." or ".." component.
#pragma once

#include <string_view>

namespace tesku_objets::chemin {

[[nodiscard]] bool valider_chemin(std::string_view chemin) noexcept;
// Whether `chemin` lies inside the folder `dossier`, strictly below it, by whole components
// ("a/b" is inside "a", "ab" is not), for relative and absolute paths alike; the root "/" ends
// with its separator, and a caller that names it checks it apart.
[[nodiscard]] bool sous_dossier(std::string_view chemin, std::string_view dossier) noexcept;

}  // namespace tesku_objets::chemin
