// The small vocabulary shared by the status bar and the full-screen panel: styles, the width
// of a styled text, cutting and wrapping it (French typography), sizes, plurals, short names
// and the filtering of service messages. Pure functions of their arguments and of the language
// in force; none fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel_tesku::revue {
struct EntreeRevue;
}

namespace orvel_tesku::panneau {

// SGR sequences of the panel (24-bit colours).
namespace style {
inline constexpr std::string_view reinit = "\x1b[0m";
inline constexpr std::string_view gras = "\x1b[1m";
inline constexpr std::string_view pale = "\x1b[2m";
inline constexpr std::string_view orange = "\x1b[1;38;2;242;169;59m";
inline constexpr std::string_view vert = "\x1b[1;38;2;126;231;135m";
inline constexpr std::string_view rouge = "\x1b[1;38;2;255;123;114m";
inline constexpr std::string_view ambre = "\x1b[1;38;2;240;150;70m";
inline constexpr std::string_view touche = "\x1b[1;38;2;30;27;22;48;2;214;208;196m";
inline constexpr std::string_view barre_titre = "\x1b[1;38;2;30;27;22;48;2;242;169;59m";
inline constexpr std::string_view barre_bas = "\x1b[38;2;232;230;227;48;2;58;52;42m";
inline constexpr std::string_view rangee_curseur = "\x1b[48;2;58;52;42m";
}  // namespace style

// Columns a styled text takes: escape sequences (ESC up to the next ASCII letter) count 0.
[[nodiscard]] std::uint64_t largeur_visible(std::string_view texte);

// A styled text cut to at most `largeur` columns, ending "…" and a reset when it was cut.
[[nodiscard]] std::string couper_visible(std::string_view texte, std::uint64_t largeur);
// A plain text cut to at most `largeur` columns, ending "…" when it was cut.
[[nodiscard]] std::string couper(std::string_view texte, std::uint64_t largeur);

// Finished lines of a word wrap, and the width to wrap at.
struct Enveloppe {
    std::vector<std::string> lignes;
    std::uint64_t largeur = 0;

    void pousser(std::string ligne) { lignes.push_back(std::move(ligne)); }
};

// Wraps `texte` at `sortie.largeur`, appending its lines; continuation lines start with
// `suite` and the style the text opens with. A word wider than a line is never split.
void envelopper(Enveloppe& sortie, std::string_view texte, std::string_view suite);
// Wraps `texte` dim, continuation lines indented like the first.
void envelopper_pale(Enveloppe& sortie, std::string_view texte);

// "12 octets", "3 Ko", "1,5 Mo" (or their English forms).
[[nodiscard]] std::string taille_lisible(std::uint64_t octets);
// "+2 Ko −10 octets", "+1 −1 octet"; empty when nothing changed.
[[nodiscard]] std::string texte_ecart(std::uint64_t ajoutes, std::uint64_t retires);
// "{n} {singulier|pluriel}" by the plural rule of the language in force.
[[nodiscard]] std::string accord(std::uint64_t n, std::string_view singulier,
                                 std::string_view pluriel);

// Label of a change kind: 0 created, 1 modified, anything else deleted.
[[nodiscard]] std::string nom_nature(std::uint8_t nature);
// Last component of a path, made safe.
[[nodiscard]] std::string nom_court(std::string_view chemin);
// Short name of a review entry: its first path (and how many more), else its title.
[[nodiscard]] std::string nom_entree(const revue::EntreeRevue& entree);
// Names of the red entries whose chosen choice keeps the assistant's version: first each file
// that a kept card deletes or that can start on its own, then the other cards, at most
// `noms_confirmes_max` names and then how many files are left ("and 4 more").
inline constexpr std::size_t noms_confirmes_max = 6;
[[nodiscard]] std::vector<std::string> rouges_gardees(std::span<const revue::EntreeRevue> entrees);
[[nodiscard]] std::vector<std::string> assainir_tous(std::span<const std::string> textes);

// One hint line: the key in a key cap padded to six columns, then its text.
[[nodiscard]] std::string ligne_touche(std::string_view touche, std::string_view texte);

// The text without guillemets (with their inner space) and curly double quotes.
[[nodiscard]] std::string sans_guillemets(std::string_view texte);
// A service message without the request a client would send in place of the terminal's key:
// a sentence's ", or the request …" (French ", ou la demande …") is cut to its end.
[[nodiscard]] std::string sans_commande(std::string_view message);

}  // namespace orvel_tesku::panneau
