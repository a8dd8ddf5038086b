// The small, strict subset of TOML in which the program's embedded documents are written:
// headers, bare or quoted keys, strings, lists of strings, integers and booleans. A document is
// a flat list of (section, key, value) in text order; the first error stops the reading.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "socle/resultat.hpp"

namespace tesku_revue::toml_min {

using Liste = std::vector<std::string>;
// A text, a list of texts, a signed integer or a boolean, in that order.
using Valeur = std::variant<std::string, Liste, std::int64_t, bool>;

struct Element {
    std::string section;  // empty before the first header
    std::string cle;
    Valeur valeur;
};

struct TropGros {};
struct Syntaxe {
    std::uint64_t ligne = 0;
    std::string_view message;
};
struct CleEnDouble {
    std::uint64_t ligne = 0;
};
struct ErreurToml : std::variant<TropGros, Syntaxe, CleEnDouble> {
    using variant::variant;
    // "fichier de données trop gros", "ligne {} : {}", "ligne {} : clé en double".
    [[nodiscard]] std::string texte() const;
};

struct Document {
    std::vector<Element> elements;

    // Reads a whole text of at most 1 MiB.
    [[nodiscard]] static socle::Resultat<Document, ErreurToml> analyser(std::string_view texte);
    // The distinct sections that hold keys, in order of first appearance.
    [[nodiscard]] std::vector<std::string> sections() const;
    // The first value of the pair, or null.
    [[nodiscard]] const Valeur* trouver(std::string_view section, std::string_view cle) const;
};

}  // namespace tesku_revue::toml_min

namespace tesku_revue {

struct Illisible {
    std::string texte;
};
struct Absente {
    std::string texte;
};
struct P14 {
    std::string texte;
};
// The error of every reader of an embedded document.
using ErreurDonnees = std::variant<Illisible, Absente, P14>;

}  // namespace tesku_revue
