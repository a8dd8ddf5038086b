/*
 * Holds a fixed table of the known command-line assistants, with the paths where each keeps its
 * state and its settings. Lookups go by the last component of the command, and both the display
 * name and the path lists given for the sandbox come from that one lookup. The table is constant
 * and lives as long as the program, so the pointers and views handed out stay valid.
 */
#include "orvel_tesku/assistants.hpp"

namespace orvel_tesku::assistants {

namespace {

using namespace std::string_view_literals;

constexpr std::array claude_etats{".claude"sv, ".claude.json"sv,
                                  "Library/Caches/claude-cli-nodejs"sv, ".cache/claude"sv};
// The final dot matters: ".claude.json" itself does not begin with this prefix and is listed as a
// state above.
constexpr std::array claude_prefixes{".claude.json."sv};
constexpr std::array claude_reglages{".claude/settings.json"sv, ".claude/settings.local.json"sv,
                                     ".claude/CLAUDE.md"sv,     ".claude/keybindings.json"sv,
                                     ".claude/hooks"sv,         ".claude/commands"sv,
                                     ".claude/agents"sv,        ".claude/skills"sv,
                                     ".claude/plugins"sv};
constexpr std::array codex_etats{".codex"sv, "Library/Caches/codex"sv};
constexpr std::array codex_reglages{".codex/config.toml"sv, ".codex/AGENTS.md"sv};
constexpr std::array openclaw_etats{".openclaw"sv};
constexpr std::array gemini_etats{".gemini"sv};
constexpr std::array gemini_reglages{".gemini/settings.json"sv, ".gemini/GEMINI.md"sv};
constexpr std::array aider_etats{".aider"sv, "Library/Caches/aider"sv};
constexpr std::array aider_prefixes{".aider."sv};
constexpr std::array aider_reglages{".aider.conf.yml"sv};
constexpr std::array opencode_etats{".local/share/opencode"sv, ".local/state/opencode"sv,
                                    ".cache/opencode"sv};
constexpr std::array goose_etats{".local/share/goose"sv, ".local/state/goose"sv};
constexpr std::array cursor_etats{".cursor"sv};
constexpr std::array cursor_reglages{".cursor/cli-config.json"sv};
constexpr std::array copilot_etats{".copilot"sv};
constexpr std::array copilot_reglages{".copilot/config.json"sv};

// Settings overlap state: each settings path lies under a state path of the same assistant or,
// like ".aider.conf.yml", begins with its prefix. Empty braces mean that the assistant has no such
// list.
const std::array<Assistant, 9> table{{
    {"claude", "Claude Code", claude_etats, claude_prefixes, claude_reglages},
    {"codex", "Codex", codex_etats, {}, codex_reglages},
    {"openclaw", "OpenClaw", openclaw_etats, {}, {}},
    {"gemini", "Gemini CLI", gemini_etats, {}, gemini_reglages},
    {"aider", "Aider", aider_etats, aider_prefixes, aider_reglages},
    {"opencode", "opencode", opencode_etats, {}, {}},
    {"goose", "Goose", goose_etats, {}, {}},
    {"cursor-agent", "Cursor", cursor_etats, {}, cursor_reglages},
    {"copilot", "GitHub Copilot", copilot_etats, {}, copilot_reglages},
}};

// "/usr/local/bin/claude" gives "claude", and a bare name is returned as it is. A command that
// ends in "/" gives an empty name, which matches no entry.
std::string_view dernier_composant(std::string_view commande) {
    const auto barre = commande.rfind('/');
    return barre == std::string_view::npos ? commande : commande.substr(barre + 1);
}

}  // namespace

std::span<const Assistant> tous() {
    return table;
}

// The match is exact and case-sensitive: "codex-dev" or "Codex" finds nothing, and the result is
// then null.
const Assistant* trouver(std::string_view commande) {
    const std::string_view nom = dernier_composant(commande);
    for (const auto& a : table)
        if (a.commande == nom) return &a;
    return nullptr;
}

std::optional<std::string_view> reconnaitre(std::string_view commande) {
    const Assistant* a = trouver(commande);
    return a ? std::optional(a->nom) : std::nullopt;
}

}  // namespace orvel_tesku::assistants

namespace orvel_tesku::bac_a_sable {

// An unknown command gets empty lists rather than an error.
EtatsAssistant etats_assistant(std::string_view commande) {
    const auto* a = assistants::trouver(commande);
    if (!a) return {};
    return {a->etats, a->prefixes_etat, a->reglages};
}

}  // namespace orvel_tesku::bac_a_sable
