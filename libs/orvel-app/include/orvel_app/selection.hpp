// The mouse selection of a window, kept in the numbers of the lines it covers so that it stays
// on its text while output scrolls it and the view moves, and clipped to the view for drawing
// and copying;
// the bytes of a paste and of a mouse report. No window system here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvel_rendu/trame.hpp"
#include "orvel_vt/etat.hpp"

namespace orvel_app {

enum class GenreSelection : std::uint8_t { ParCellule, ParMot, ParLigne };

struct CelluleSelection {
    std::int64_t ligne = 0;  // the line's number (`Etat::lignes_historisees`)
    std::uint16_t colonne = 0;
    friend bool operator==(const CelluleSelection&, const CelluleSelection&) = default;
};

struct Selection {
    CelluleSelection ancre;
    CelluleSelection fin;
    GenreSelection genre = GenreSelection::ParCellule;
    bool rectangulaire = false;
    // `Etat::effacements` when it was made: once the screen is erased, it selects nothing.
    std::uint64_t effacements = 0;
};

// The number of the line that the view's top row shows; view row r shows line origine + r.
[[nodiscard]] std::int64_t origine_vue(const orvel_vt::etat::Etat& e);

[[nodiscard]] bool est_delimiteur(char32_t c);
[[nodiscard]] bool est_dans_un_mot(char32_t c);

// The selection clipped to the terminal's view; none when nothing of it is visible or when it
// is a plain click. The caller holds the terminal's lock.
[[nodiscard]] std::optional<orvel_rendu::ZoneSelection> marquer_selection(
    const std::optional<Selection>& selection, const orvel_vt::etat::Terminal& terminal);

// The bytes of a paste: bracketed (every closing bracket removed from the text, until none is
// left, so that pieces cannot join into one) or with line ends made CR.
[[nodiscard]] std::string texte_colle(std::string_view texte, bool encadre);

struct ModsSouris {
    bool maj = false, alt = false, ctrl = false;
};
// One mouse report: SGR ("\e[<c;x;yM" or "m") or the 6-byte legacy form.
[[nodiscard]] std::string rapport_souris(bool sgr, std::uint8_t code, bool presse,
                                         std::uint16_t colonne, std::uint16_t ligne,
                                         ModsSouris mods);

}  // namespace orvel_app
