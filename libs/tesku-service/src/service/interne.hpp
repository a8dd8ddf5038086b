// Helpers shared by the verbs of the service, not part of its interface.
#pragma once

#include <string>
#include <string_view>

#include "tesku_revue/toml_min.hpp"
#include "tesku_service/api/reponse.hpp"
#include "tesku_travaux/presence.hpp"

namespace tesku_service::service {

// The reply code of a presence error.
[[nodiscard]] std::string_view code_presence(tesku_travaux::presence::ErreurPresence e);
// Issues a new challenge and answers `presence_requise` with it.
[[nodiscard]] api::Reponse demander_presence(tesku_travaux::presence::ServicePresence& p,
                                             const std::string& personne, const std::string& tube,
                                             tesku_objets::VerbeDefi verbe,
                                             const std::string& valeur, std::uint64_t maintenant,
                                             std::string pourquoi);
// The start-up text of an error in the review data the program carries.
[[nodiscard]] std::string texte_donnees(const tesku_revue::ErreurDonnees& e);

}  // namespace tesku_service::service
