// The launcher's job cycle: open a job on the current folder (asking the terminal for the
// person's consent when the folder is not covered), run the program on the job's copy under
// the sandbox, close the job with the program's exit code and say what waits. The program
// never runs outside the copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvel_tesku/connexion.hpp"
#include "orvel_tesku/lanceur.hpp"
#include "orvel_tesku/pont.hpp"
#include "socle/resultat.hpp"

namespace orvel_tesku::lanceur {

struct IssueLancement {
    std::string travail;
    std::optional<std::int32_t> code_sortie;  // absent: ended by a signal, or not started
    std::uint32_t rouges = 0;
    std::uint32_t oranges = 0;
    std::uint32_t vertes = 0;
};

using Rappel = std::function<pont::ReponsePont(const pont::DemandePont&)>;

// The phrase for n changed files waiting for the review.
[[nodiscard]] std::string bilan(std::uint32_t n);

// One job, blocking until the program ends; or the message for the person.
[[nodiscard]] socle::Resultat<IssueLancement, std::string> lancer_avec(
    connexion::Tesku& tesku, const std::filesystem::path& dossier, const std::string& assistant,
    const std::vector<std::string>& commande, const Rappel& rappel, const Options& options);

}  // namespace orvel_tesku::lanceur
