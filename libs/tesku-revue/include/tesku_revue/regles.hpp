// The review's fixed vocabulary: rule codes with their colours and priorities, the kinds of
// files that card texts speak of, and the file name of a path. Constant data, pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tesku_objets/listes.hpp"

namespace tesku_revue::catalogue {
// The card templates; their five-character names are those of the catalogue.
enum class Gabarit : std::uint8_t {
    Sup,
    Dep,
    Ren,
    Mod,
    Vid,
    Uni,
    Cre,
    Imp,
    Cfx,
    Per,
    Cfg,
    Hor,
    Git,
    Con,
    Mag,
    Act,
    Par,
    Prd,
    Vue,
    Eta,
    Ouv,
    R11,
    Nom,
};
inline constexpr std::size_t nombre_gabarits = 23;
[[nodiscard]] std::string_view nom(Gabarit g);
// Information cards ask for no decision; every rule that counts decisions passes over them.
[[nodiscard]] constexpr bool est_information(Gabarit g) {
    return static_cast<std::uint8_t>(g) >= static_cast<std::uint8_t>(Gabarit::Par);
}
}  // namespace tesku_revue::catalogue

namespace tesku_revue::regles {

using tesku_objets::Choix;
using tesku_objets::Couleur;

// C-01 to C-23 (values 0 to 22), then the message card, which carries no rule.
enum class CodeRegle : std::uint8_t {
    C01,
    C02,
    C03,
    C04,
    C05,
    C06,
    C07,
    C08,
    C09,
    C10,
    C11,
    C12,
    C13,
    C14,
    C15,
    C16,
    C17,
    C18,
    C19,
    C20,
    C21,
    C22,
    C23,
    Message,
};
inline constexpr std::size_t nombre_codes = 24;

// "C-07" for a rule code, "" for the message card.
[[nodiscard]] std::string_view nom(CodeRegle c);
// The fixed colour of a rule code; a message card's colour is its builder's (orange here).
[[nodiscard]] Couleur couleur(CodeRegle c);
// 0 (shown first) to 9 (the message card).
[[nodiscard]] std::uint8_t rang(CodeRegle c);
// "C-07 v2"; for a message card the QZ code its template stands for.
[[nodiscard]] std::string regle_texte(CodeRegle c, catalogue::Gabarit g);

// Whether a choice keeps the job's version of a change.
[[nodiscard]] constexpr bool garde(Choix c) {
    return c == Choix::Garder || c == Choix::PrendreAssistant || c == Choix::GarderLesDeux;
}

enum class TypeFichier : std::uint8_t { Photo, Document, Musique, Video, Archive, Autre };
[[nodiscard]] std::string_view nom(TypeFichier t);
// The kind a path's extension names (lower-cased); `Autre` without one.
[[nodiscard]] TypeFichier type_depuis_chemin(std::string_view chemin);

// The name of a path's last component, cut before a stream suffix (":..."), without trailing
// full stops and spaces; a view into `chemin`.
[[nodiscard]] std::string_view nom_de_fichier(std::string_view chemin);
// The same name without cutting at ":", for the checks that must not be fooled by a colon
// placed before a dangerous extension.
[[nodiscard]] std::string_view nom_complet(std::string_view chemin);

}  // namespace tesku_revue::regles
