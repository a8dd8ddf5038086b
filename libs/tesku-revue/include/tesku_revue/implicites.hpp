// Files that act as soon as they are opened or read again by a tool: the list the program
// carries, the test of a path against it and the test of a file's first bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_revue/toml_min.hpp"

namespace tesku_revue::implicites {

struct Famille {
    std::vector<std::string> extensions;
    std::vector<std::string> noms;
    std::vector<std::string> chemins;  // "x/" for everything below a folder x
};

enum class FamilleImplicite : std::uint8_t { Execute, Conteneurs, ConfigurationExecutable };

struct Implicite {
    std::string raison;
    FamilleImplicite famille = FamilleImplicite::Execute;
    friend bool operator==(const Implicite&, const Implicite&) = default;
};

struct ListeImplicites {
    Famille execute;
    Famille conteneurs;
    Famille configuration_executable;
    std::int64_t version = 0;

    [[nodiscard]] static socle::Resultat<ListeImplicites, ErreurDonnees> depuis_toml(
        std::string_view texte);
    // The first family that names the path. The name is tested both as cut before a stream
    // suffix (":...") and whole, and the stricter result stands, so that a colon cannot hide
    // a dangerous extension.
    [[nodiscard]] std::optional<Implicite> classer(std::string_view chemin) const;
};

// "contenu:MZ", "contenu:#!", "contenu:ELF", "contenu:Mach-O" or "contenu:document à macros".
[[nodiscard]] std::optional<std::string_view> contenu_executable(
    std::span<const std::uint8_t> debut);

}  // namespace tesku_revue::implicites
