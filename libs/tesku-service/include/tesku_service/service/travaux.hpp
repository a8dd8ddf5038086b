// The job keeping: one record per job ever admitted in this process (never removed), the job
// counter that only grows, and the journal-first rule: a job's state changes only once the
// journal has accepted the entry that records it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tesku_objets/listes.hpp"
#include "tesku_travaux/machine.hpp"

namespace tesku_service::adaptateurs {

// Any text as a journal-safe identifier: at most 96 characters, ASCII letters, digits and
// "_-.:#" kept, every other character written ".", and "inconnu" for an empty result.
[[nodiscard]] std::string identifiant_sur(std::string_view nom);

}  // namespace tesku_service::adaptateurs

namespace tesku_service::service {

struct FicheTravail {
    std::string id;
    std::string personne;
    std::string assistant;
    std::vector<std::string> dossiers;
    std::uint64_t debut = 0;
    tesku_objets::EtatTravail etat = tesku_objets::EtatTravail::Prepare;
    std::string motif = "ouvert";
    std::optional<std::string> double_;
    bool tout_vert = false;  // its review, once open, may be applied as it stands
};

// A job counts against the open-job limit until it is closed or abandoned.
[[nodiscard]] bool est_ouvert(const FicheTravail& f);
// A job whose program may still change its copy: prepared, running or stopped.
[[nodiscard]] bool est_en_marche(const FicheTravail& f);

}  // namespace tesku_service::service
