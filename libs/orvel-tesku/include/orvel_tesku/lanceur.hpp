// The launcher's command line, environment and wording: the two forms it is called with, the
// options it takes from the environment, and the one-line messages it prints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel_tesku::lanceur {

// The parsed command line.
struct Appel {
    std::string assistant;              // shown to the person, sent to the service and terminal
    std::vector<std::string> commande;  // never empty
    bool hors_ligne = false;
    friend bool operator==(const Appel&, const Appel&) = default;
};

struct Options {
    std::filesystem::path home;
    std::optional<std::filesystem::path> pont;
    bool sans_bac_a_sable = false;
    bool hors_ligne = false;

    [[nodiscard]] static Options par_defaut();
};

// `lancer --assistant NOM -- COMMANDE…` or `gruv [--offline|-n]… [--] COMMANDE…`; none for a
// usage error.
[[nodiscard]] std::optional<Appel> lire_appel(const std::vector<std::string>& mots);

// Whether the first word asks for the help, or the word after "gruv" is an option asking for it.
[[nodiscard]] bool demande_aide(const std::vector<std::string>& mots);

// ORVEL_SESSION: an unsigned decimal number, a "+" allowed in front; none otherwise.
[[nodiscard]] std::optional<std::uint64_t> lire_session(std::optional<std::string_view> texte);

// The four variables the terminal gives its shells: true when each is present as required.
[[nodiscard]] bool environnement_present();

// The long help, the usage line, and "{assistant} was not started: {raison}. See: ..." in the
// language in force.
[[nodiscard]] std::string_view aide();
[[nodiscard]] std::string_view ligne_usage();
[[nodiscard]] std::string pas_lance(std::string_view assistant, std::string_view raison);

// A program's exit code as the launcher's status, held to 0-255.
[[nodiscard]] int statut_de_sortie(std::int64_t code);

}  // namespace orvel_tesku::lanceur
