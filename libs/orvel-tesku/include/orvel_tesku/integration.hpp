// The zsh integration: a private .zshenv that hands ZDOTDIR back to the person, reads their
// own .zshenv, and in an interactive shell only, before the first prompt, defines one function
// per known assistant (and `gruv`) that runs the command through the launcher.
#pragma once

#include <filesystem>
#include <string>

#include "plateforme/erreur.hpp"
#include "socle/resultat.hpp"

namespace orvel_tesku::integration {

// The function text: a comment, one line per known assistant, then `gruv`.
[[nodiscard]] std::string fonctions(const std::filesystem::path& lanceur);

// Creates `dossier` (0700; an existing one is reused only if it is a real folder of ours that
// nobody else can write), writes `dossier`/.zshenv (0600, never through a link) and returns
// `dossier`.
[[nodiscard]] socle::Resultat<std::filesystem::path, plateforme::ErreurSysteme> preparer_zsh(
    const std::filesystem::path& dossier, const std::filesystem::path& lanceur);

}  // namespace orvel_tesku::integration
