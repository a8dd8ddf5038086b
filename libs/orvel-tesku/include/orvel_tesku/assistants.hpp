// The nine AI coding assistants the system knows, by the command that starts them: the one
// table from which the shell integration, the launcher's names and the sandbox's state paths
// are all derived.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace orvel_tesku::assistants {

struct Assistant {
    std::string_view commande;
    std::string_view nom;  // shown to the person and sent as the job's assistant
    // Paths relative to the home folder: state the assistant may read and write (the path and
    // all below it), name prefixes it may write, and settings it may never write.
    std::span<const std::string_view> etats;
    std::span<const std::string_view> prefixes_etat;
    std::span<const std::string_view> reglages;
};

// The known assistants, in the order the shell integration writes them.
[[nodiscard]] std::span<const Assistant> tous();

// The row of a command, compared on its last path component ("../bin/claude" is claude).
[[nodiscard]] const Assistant* trouver(std::string_view commande);

// The display name of a known assistant.
[[nodiscard]] std::optional<std::string_view> reconnaitre(std::string_view commande);

}  // namespace orvel_tesku::assistants

namespace orvel_tesku::bac_a_sable {

struct EtatsAssistant {
    std::span<const std::string_view> etats;
    std::span<const std::string_view> prefixes_etat;
    std::span<const std::string_view> reglages;
};

// The three lists of a known assistant's row; three empty lists for any other command.
[[nodiscard]] EtatsAssistant etats_assistant(std::string_view commande);

}  // namespace orvel_tesku::bac_a_sable
