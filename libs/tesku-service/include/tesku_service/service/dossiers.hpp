// The check of a folder named in a request, shared by covering and by job opening.
#pragma once

#include <string>
#include <string_view>

#include "socle/resultat.hpp"
#include "tesku_service/api/reponse.hpp"

namespace tesku_service::service {

// The canonical path of an existing directory (links followed, UTF-8 only), or the `erreur`
// reply to return.
[[nodiscard]] socle::Resultat<std::string, api::Reponse> verifier_dossier(std::string_view dossier);
// Whether `a` is `b` or lies under it, by whole path components, byte for byte.
[[nodiscard]] bool est_sous(std::string_view a, std::string_view b);

}  // namespace tesku_service::service
