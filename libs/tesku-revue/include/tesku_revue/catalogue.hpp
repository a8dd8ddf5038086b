// The closed, bilingual catalogue of every text a card shows, carried in the program and
// checked whole when it is loaded (every template present, known choices, the button and
// advice rules, no forbidden term), so that nothing later handles a missing text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_revue/implicites.hpp"
#include "tesku_revue/regles.hpp"
#include "tesku_revue/toml_min.hpp"

namespace tesku_revue::catalogue {

using tesku_objets::Choix;
// 0 French, 1 English.
using Langue = std::uint8_t;
inline constexpr Langue francais = 0;
inline constexpr Langue anglais = 1;
// The key of the kind words that a card of folders alone uses in the `types` sections.
inline constexpr std::string_view mot_dossiers = "dossier";

// The CBOR-free name of a choice ("garder", "prendre_assistant", ...).
[[nodiscard]] std::string_view nom_choix(Choix c);

struct Catalogue {
    toml_min::Document document;
    std::vector<std::string> uniques;  // extensions whose inside the review cannot see
    std::vector<std::string> inertes;  // creations that stay green in a command's folder
    std::int64_t version = 0;

    [[nodiscard]] static socle::Resultat<Catalogue, ErreurDonnees> depuis_toml(
        std::string_view texte);

    // `<cle>_fr` or `<cle>_en` of the section, when it is a text.
    [[nodiscard]] std::optional<std::string> texte(std::string_view section, std::string_view cle,
                                                   Langue langue) const;
    [[nodiscard]] std::optional<std::string> intention(Gabarit g, Langue langue) const;
    [[nodiscard]] std::vector<Choix> choix(Gabarit g) const;
    [[nodiscard]] std::vector<std::string> boutons(Gabarit g, Langue langue) const;
    [[nodiscard]] std::vector<std::string> cles_libelles(Gabarit g) const;
    [[nodiscard]] std::optional<std::string> cle_conseil(Gabarit g) const;
    // The singular word, with "this" and with "my", of a file kind, or of the kind named
    // `mot_dossiers` (the words of a card of folders alone).
    [[nodiscard]] std::tuple<std::string, std::string, std::string> type_singulier(
        regles::TypeFichier t, Langue langue) const;
    [[nodiscard]] std::tuple<std::string, std::string, std::string> type_singulier(
        std::string_view nom_type, Langue langue) const;
    // Every text with its key ("G-SUP.boutons_fr[0]"), choices and extension lists left out.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> toutes_les_chaines() const;

    // The violations of the button and advice rules, in the order found.
    [[nodiscard]] static std::vector<std::string> verifier_p14(const Catalogue& c);
};

// The forbidden terms found in a text, in list order, each once.
[[nodiscard]] std::vector<std::string_view> termes_interdits(std::string_view texte);

}  // namespace tesku_revue::catalogue

namespace tesku_revue {

// The review's embedded data, read once at service start.
struct Donnees {
    implicites::ListeImplicites implicites;
    catalogue::Catalogue catalogue;

    [[nodiscard]] static socle::Resultat<Donnees, ErreurDonnees> embarquees();
};

}  // namespace tesku_revue
