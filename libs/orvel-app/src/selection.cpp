/*
 * Turns a mouse selection into the cells to highlight, and pasted text or mouse events into the
 * bytes a terminal program expects. Selections hold absolute line numbers, counted from the start
 * of the history, so they follow their text while the view scrolls. marquer_selection brings them
 * back to view rows through origine_vue, clips them, then widens them to words or lines. The
 * functions only read the terminal state, so the caller must hold its lock when another thread can
 * change it.
 */
#include "orvel_app/selection.hpp"

#include <algorithm>

#include "socle/unicode.hpp"

namespace orvel_app {

namespace {

const orvel_vt::grille::Cellule* cellule_vue(const orvel_vt::etat::Etat& e, std::size_t ligne,
                                             std::size_t colonne) {
    if (ligne >= e.lignes) return nullptr;
    const std::vector<orvel_vt::grille::Cellule>* cellules = nullptr;
    if (ligne < e.decalage_vue) {
        if (ligne >= e.vue.size()) return nullptr;
        cellules = &e.vue[ligne];
    } else {
        cellules = &e.ligne(ligne - e.decalage_vue).cellules;
    }
    return colonne < cellules->size() ? &(*cellules)[colonne] : nullptr;
}

bool mot_en(const orvel_vt::etat::Etat& e, std::size_t ligne, std::size_t colonne) {
    const auto* c = cellule_vue(e, ligne, colonne);
    if (!c) return false;
    // A cell flagged suite counts as part of a word whatever its character, so that widening does
    // not stop on it.
    if (c->drapeaux & orvel_vt::grille::drapeau::suite) return true;
    return est_dans_un_mot(c->caractere);
}

}  // namespace

bool est_delimiteur(char32_t c) {
    constexpr std::u32string_view delimiteurs = U"\"'`()[]{}<>|,;\u2502";
    return delimiteurs.find(c) != std::u32string_view::npos;
}

bool est_dans_un_mot(char32_t c) {
    if (c == 0) return true;
    return !socle::unicode::est_espace_blanc(c) && !est_delimiteur(c);
}

std::int64_t origine_vue(const orvel_vt::etat::Etat& e) {
    // Absolute line of the view's top row: 100 lines of history and an offset of 20 give 80.
    return static_cast<std::int64_t>(e.lignes_historisees) -
           static_cast<std::int64_t>(e.decalage_vue);
}

std::optional<orvel_rendu::ZoneSelection> marquer_selection(
    const std::optional<Selection>& selection, const orvel_vt::etat::Terminal& terminal) {
    if (!selection) return std::nullopt;
    const auto& e = terminal.etat;
    const auto& s = *selection;
    // After an erasure the absolute numbers no longer point to the same text, so the selection is
    // void.
    if (s.effacements != e.effacements) return std::nullopt;
    // A drag upwards or leftwards has its end before its anchor; from here on, a comes first in
    // reading order.
    const bool ordre = s.ancre.ligne < s.fin.ligne ||
                       (s.ancre.ligne == s.fin.ligne && s.ancre.colonne <= s.fin.colonne);
    const CelluleSelection a = ordre ? s.ancre : s.fin;
    const CelluleSelection b = ordre ? s.fin : s.ancre;
    const std::int64_t origine = origine_vue(e);
    const auto lignes = static_cast<std::int64_t>(e.lignes);
    const std::int64_t fin = b.ligne - origine;
    if (fin < 0) return std::nullopt;
    const std::int64_t debut = a.ligne - origine;
    if (debut >= lignes) return std::nullopt;
    // One cell selected by cell is a mere click, but by word or by line it still stands for
    // something.
    if (s.ancre == s.fin && s.genre == GenreSelection::ParCellule) return std::nullopt;
    const auto derniere_col = static_cast<std::uint16_t>(e.colonnes ? e.colonnes - 1 : 0);
    orvel_rendu::ZoneSelection z;
    z.rectangulaire = s.rectangulaire;
    // A block keeps its columns whichever of its ends has left the view.
    if (s.rectangulaire) {
        z.premiere_colonne = std::min(a.colonne, b.colonne);
        z.derniere_colonne = std::max(a.colonne, b.colonne);
    } else {
        // Text flows across rows, so an end below the view fills the last row, and a start above
        // it begins at column 0.
        z.derniere_colonne = fin < lignes ? b.colonne : derniere_col;
        z.premiere_colonne = debut < 0 ? 0 : a.colonne;
    }
    // The two returns above leave debut under lignes and fin at 0 or more, so the clipped values
    // are valid rows.
    z.premiere_ligne = static_cast<std::uint16_t>(std::max<std::int64_t>(debut, 0));
    z.derniere_ligne = static_cast<std::uint16_t>(std::min<std::int64_t>(fin, lignes - 1));
    if (s.genre == GenreSelection::ParMot) {
        // On a space or a delimiter the edge stays put. In "ls foo.txt", a double click on column
        // 4 widens to columns 3 to 9, as the dot is no delimiter. Widening stops at the row's
        // edges.
        if (mot_en(e, z.premiere_ligne, z.premiere_colonne))
            while (z.premiere_colonne > 0 && mot_en(e, z.premiere_ligne, z.premiere_colonne - 1u))
                --z.premiere_colonne;
        if (mot_en(e, z.derniere_ligne, z.derniere_colonne))
            while (z.derniere_colonne < derniere_col &&
                   mot_en(e, z.derniere_ligne, z.derniere_colonne + 1u))
                ++z.derniere_colonne;
    } else if (s.genre == GenreSelection::ParLigne) {
        z.premiere_colonne = 0;
        z.derniere_colonne = derniere_col;
    }
    return z;
}

std::string texte_colle(std::string_view texte, bool encadre) {
    std::string t(texte);
    if (encadre) {
        constexpr std::string_view fermeture = "\x1b[201~";
        // An end marker within the text would close the paste early, and the rest would pass for
        // typing. The search starts over after each removal, because the pieces on either side can
        // join into a new marker.
        for (auto p = t.find(fermeture); p != std::string::npos; p = t.find(fermeture))
            t.erase(p, fermeture.size());
        return "\x1b[200~" + t + std::string(fermeture);
    }
    std::string sortie;
    sortie.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Enter sends a carriage return, so line ends become one: "a\r\nb\n" gives "a\rb\r". The
        // pair is taken together, or it would count as two presses.
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
            sortie.push_back('\r');
            ++i;
        } else if (t[i] == '\n') {
            sortie.push_back('\r');
        } else {
            sortie.push_back(t[i]);
        }
    }
    return sortie;
}

std::string rapport_souris(bool sgr, std::uint8_t code, bool presse, std::uint16_t colonne,
                           std::uint16_t ligne, ModsSouris mods) {
    unsigned c = code;
    if (mods.maj) c += 4;
    if (mods.alt) c += 8;
    if (mods.ctrl) c += 16;
    // The SGR form writes positions in decimal from 1 and keeps the button on release: left
    // pressed at column 9, row 4 gives "0;10;5M", and its release ends in "m".
    if (sgr)
        return "\x1b[<" + std::to_string(c) + ";" + std::to_string(colonne + 1u) + ";" +
               std::to_string(ligne + 1u) + (presse ? "M" : "m");
    auto position = [](std::uint16_t v) {
        // One byte holds each position: 221 gives 254, and from 222 on the value stays at 255
        // instead of wrapping around.
        return v >= 222 ? char(0xFF) : static_cast<char>(33 + v);
    };
    std::string s = "\x1b[M";
    // This older form cannot say which button was released: the low two bits become 3, so a right
    // button sends 34 when pressed and 35 when released.
    s.push_back(static_cast<char>(32 + (presse ? c : (c | 3u))));
    s.push_back(position(colonne));
    s.push_back(position(ligne));
    return s;
}

}  // namespace orvel_app
