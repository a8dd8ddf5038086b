// The lines of the panel's detail view for one card: for every file a header with its state and
// sizes, then what the assistant wrote or deleted, a line difference with three lines of
// context, or a notice when there is nothing to compare line by line. The view never claims
// that a text is unchanged unless both sides are complete and equal, and it announces every
// part it leaves out. Styled with SGR sequences, in the language in force.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tesku_service/api/vues.hpp"

namespace orvel_tesku::panneau {

// One line per screen row. `assistant` is the assistant's display name, already made safe.
[[nodiscard]] std::vector<std::string> lignes_detail(const tesku_service::api::VueDetail& detail,
                                                     std::string_view assistant);

// One numbered content line: "+" added, "−" removed, anything else unchanged. The number is
// right-aligned in four columns; the text is made safe, its tabs shown as four spaces.
[[nodiscard]] std::string ligne_numerotee(std::string_view marque, std::uint64_t numero,
                                          std::string_view texte);

}  // namespace orvel_tesku::panneau
