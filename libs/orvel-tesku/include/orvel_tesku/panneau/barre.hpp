// The protection's status bar: the idle line every window shows, and the one or two lines shown
// while a Touch ID confirmation waits, a notice is up, an assistant works on a copy, a review
// waits, or shortly after a work was accepted. Pure reads of what the panel passes in; every
// name from outside is made safe before it is drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvel_tesku/revue.hpp"
#include "orvel_tesku/suivi.hpp"

namespace orvel_tesku::panneau {

// What the panel knows of a job: its assistant's name and its folder, as received; absent
// parts are worded "the assistant" and "your folder".
struct NomsTravail {
    std::optional<std::string> assistant;
    std::optional<std::string> dossier;
};

// The last accepted work: its result line and the instant (milliseconds) that line stops
// being shown; ⌘Z rolls it back whenever it is present.
struct DernierAccepte {
    std::string resultat;
    std::uint64_t expire = 0;
    std::string travail;
};

// What the active bar reads of the panel's state; the panel keeps ownership of all of it.
struct EtatBarre {
    std::string marqueur = "\U0001F994";
    // Prompt of the action waiting for Touch ID.
    std::optional<std::string> raison_presence;
    // Text of the notice still shown.
    std::optional<std::string> bandeau;
    // The job followed live, with its names; its last measurement when there is one.
    std::optional<NomsTravail> travail_suivi;
    std::optional<suivi::Mesure> mesure;
    // The loaded review and the names of its job.
    const revue::ModeleRevue* revue = nullptr;
    NomsTravail noms_revue;
    std::optional<DernierAccepte> dernier_accepte;
    std::uint64_t maintenant = 0;
};

// Whether the terminal's shells run the assistants typed there through the launcher (the
// integration exists for zsh alone).
enum class Integration : std::uint8_t { Presente, Absente };

// The idle line, fitted to `largeur` columns (at least 20). Without the integration it says
// that assistants typed in the shell are not protected, and keeps saying it, cut, when narrow.
[[nodiscard]] std::vector<std::string> barre_repos(std::string_view marqueur, std::uint64_t largeur,
                                                   Integration integration);
// The active lines (one or two), or none when nothing is going on.
[[nodiscard]] std::optional<std::vector<std::string>> barre(const EtatBarre& etat,
                                                            std::uint64_t largeur);
// The review's part of the bar: what changed and what ⌘A would do.
[[nodiscard]] std::string barre_revue(const revue::ModeleRevue& revue, const NomsTravail& noms);

}  // namespace orvel_tesku::panneau
