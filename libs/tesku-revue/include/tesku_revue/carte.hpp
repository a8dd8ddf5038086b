// A review card: its template, its rule code and colour, the values its texts take, and the
// person's decision. A card holds no text of its own; rendering fills the catalogue's texts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tesku_objets/ids.hpp"
#include "tesku_objets/listes.hpp"
#include "tesku_revue/catalogue.hpp"
#include "tesku_revue/regles.hpp"

namespace tesku_revue::revue {

using catalogue::Gabarit;
using regles::CodeRegle;
using tesku_objets::Choix;
using tesku_objets::ClasseAction;
using tesku_objets::Couleur;

enum class GenreSujet : std::uint8_t { Chemin, Trace, Action };
struct Sujet {
    GenreSujet genre = GenreSujet::Chemin;
    std::string texte;
    friend bool operator==(const Sujet&, const Sujet&) = default;
};

struct Carte {
    tesku_objets::ids::IdCarte id;
    std::string travail;
    CodeRegle code = CodeRegle::Message;
    std::string regle;
    Gabarit gabarit = Gabarit::Sup;
    std::string nom_gabarit;
    Couleur couleur = Couleur::Orange;
    bool information = false;
    std::vector<Choix> choix_offerts;
    std::vector<std::string> cles_libelles;
    std::optional<std::string> cle_conseil;
    std::optional<Choix> decision;
    bool sans_retour = false;
    std::optional<std::string> reference;
    std::vector<std::size_t> changements;
    std::vector<Sujet> chemins;
    std::vector<std::string> actions;
    std::vector<std::string> consequences;  // catalogue keys "consequences.<nom>"
    std::vector<std::pair<std::string, std::uint64_t>> avis;
    // A few of the names each notice counts, for the notice texts that name them.
    std::map<std::string, std::vector<std::string>> exemples_avis;
    std::optional<std::string> citation;
    std::optional<std::uint64_t> avant;
    std::optional<std::uint64_t> apres;
    std::optional<std::uint64_t> date;
    std::optional<std::string> dossier;
    std::optional<std::string> nom;
    std::optional<std::string> genre;
    std::optional<std::string> site;
    std::uint64_t n = 0;  // the card's files; its folders only when it holds nothing else
    std::uint64_t m = 0;
    bool que_des_dossiers = false;  // every change is a folder's: its texts speak of folders
    // Every change is to an entry that was there before: its title never says it was made.
    bool que_des_existants = false;
    // What the changes' permission bits do, shared by all of them (`net::effet`), and whether
    // the permission bits are all that changed.
    std::uint8_t permissions = 0;
    // The earlier jobs whose undo keeping these changes would take away, the store making
    // room for their versions (a card on the store's room only).
    std::vector<std::string> travaux_sans_retour;
    bool que_des_permissions = false;
    std::optional<regles::TypeFichier> type_fichier;
    std::optional<ClasseAction> classe;
    bool autre_programme = false;
    bool masquee = false;
    bool fermee = false;
};

// The review's error; each displays as its fixed message.
enum class ErreurRevue : std::uint8_t {
    Inconnue,
    ChoixNonOffert,
    DecideeDansLaFenetre,
    Incomplete,
    RougeEnAttente,
    SansAccuse,
    RetraitEchoue,
    ApprentissageRefuse,
};
[[nodiscard]] std::string_view texte(ErreurRevue e);

// The only constructor of a card; reads its offered choices and keys from the catalogue.
[[nodiscard]] Carte nouvelle_carte(std::string travail, tesku_objets::ids::IdCarte id,
                                   CodeRegle code, Couleur couleur, Gabarit gabarit,
                                   const catalogue::Catalogue& catalogue);
// The order in which red cards are shown: priority, then building order.
[[nodiscard]] bool avant_carte(const std::vector<Carte>& cartes, std::size_t i, std::size_t j);
// "3 Ko", "1 MB", "1 byte"...
[[nodiscard]] std::string taille_en_mots(std::uint64_t octets, bool anglais);

}  // namespace tesku_revue::revue

namespace tesku_revue::nettoyage {
// A name from the person's files made safe for a card text: no invisible, control or
// direction-changing characters, no guillemets or curly double quotes, white space as plain
// spaces, trimmed, cut to `max` characters with an ellipsis.
[[nodiscard]] std::string nettoyer(std::string_view texte, std::size_t max);
}  // namespace tesku_revue::nettoyage

namespace tesku_revue::cartes {

struct CarteRendue {
    std::string titre;
    std::vector<std::string> lignes;
    std::vector<std::string> boutons;
    std::vector<std::string> consequences;
    std::optional<std::string> conseil;
    std::optional<std::string> citation;
};

// The card's texts in the given language (0 French, 1 English); a missing text is left out.
[[nodiscard]] CarteRendue rendre(const revue::Carte& carte, const catalogue::Catalogue& catalogue,
                                 catalogue::Langue langue);
// The catalogue's plural wording turned singular where the counts call for it.
[[nodiscard]] std::string accorder(std::string texte, std::uint64_t n, std::uint64_t m,
                                   catalogue::Langue langue);

}  // namespace tesku_revue::cartes
