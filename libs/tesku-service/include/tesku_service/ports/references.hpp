// A stored version travels through plans, journal summaries and replies as a text: "v1:"
// followed by the hexadecimal of the version's CBOR record {adresse, condense, taille}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tesku_carnet/resume.hpp"

namespace tesku_service::adaptateurs {

[[nodiscard]] std::string encoder_ref(const tesku_carnet::RefVersion& reference);
// The record when the text is a sound reference, else nothing.
[[nodiscard]] std::optional<tesku_carnet::RefVersion> decoder_ref(std::string_view texte);

}  // namespace tesku_service::adaptateurs
