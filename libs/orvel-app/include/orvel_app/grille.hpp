// Fitting a window's grid of equal cells: the margin, the rows and columns of the whole window
// (the panel overlay), the shell's rows, the status-bar rows under the shell, where each layer
// starts, and the pseudo-terminal's size; plus the font size bounds, the memory of the grid
// size last told to the panel, the text written into an overlay and the status bar's
// rectangles. The shell always keeps two rows when the window has two: the bar gives way first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel_app {

inline constexpr float taille_police_initiale = 13.0f;
inline constexpr float taille_police_min = 5.0f;
inline constexpr float taille_police_max = 72.0f;

// The font size within 5..72 points.
[[nodiscard]] float borner_taille_police(float points);

struct Origine {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    friend bool operator==(const Origine&, const Origine&) = default;
};

// Rows and columns of a grid.
struct Dimensions {
    std::uint16_t lignes = 1;
    std::uint16_t colonnes = 1;
    friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

// The pseudo-terminal's window size.
struct TaillePty {
    std::uint16_t lignes = 1;
    std::uint16_t colonnes = 1;
    std::uint16_t largeur_px = 0;
    std::uint16_t hauteur_px = 0;
    friend bool operator==(const TaillePty&, const TaillePty&) = default;
};

// What the grid fitting needs: the surface in physical pixels, the backing scale, the cell in
// physical pixels and the number of status-bar lines the window wants to show.
struct EntreeGrille {
    std::uint32_t largeur = 0;
    std::uint32_t hauteur = 0;
    double echelle = 1.0;
    std::uint32_t largeur_cellule = 0;
    std::uint32_t hauteur_cellule = 0;
    std::uint16_t lignes_barre = 0;
};

struct Grille {
    std::uint32_t marge = 0;
    Dimensions fenetre;  // the whole window grid, also the panel overlay's size
    Dimensions shell;    // the shell terminal's size (same columns)
    std::uint16_t lignes_barre_montrees = 0;
    std::uint32_t haut_barre = 0;  // pixel row where the status-bar area starts
    Origine origine_shell;
    Origine origine_ecran;
    Origine origine_barre;
    Dimensions surcouche_barre;  // sized for every bar line, even those not shown
    TaillePty pty;
    friend bool operator==(const Grille&, const Grille&) = default;
};

// Never fails: a surface smaller than two margins and one cell gives a 1 × 1 grid.
[[nodiscard]] Grille ajuster_grille(const EntreeGrille& e);

// Remembers the grid size last told to the protection panel, so that each distinct size goes
// out once, and only once panel images are arriving. The panel is drawn for one grid, so only
// the window that shows it tells its size; a window that becomes the panel window tells it
// again, or the panel would stay drawn for the grid of the window that last spoke.
class TailleAnnoncee {
  public:
    // The size to send now, if any. A generation of 0 (no image yet), or a window that does
    // not show the panel, forgets the size sent.
    [[nodiscard]] std::optional<Dimensions> a_envoyer(std::uint64_t generation, Dimensions fenetre,
                                                      bool fenetre_du_panneau);

  private:
    std::optional<Dimensions> envoyee_;
};

// The bytes fed to an overlay's terminal to show a text: attributes reset, screen cleared,
// autowrap off (a long line is cut at the last column) and the cursor hidden before and after.
[[nodiscard]] std::string texte_surcouche(std::string_view texte);

// The status-bar lines as one text for its overlay.
[[nodiscard]] std::string texte_barre(const std::vector<std::string>& lignes);

// A solid rectangle in physical pixels, colour as 8-bit RGBA.
struct Rectangle {
    float x = 0, y = 0, largeur = 0, hauteur = 0;
    std::array<std::uint8_t, 4> couleur{};
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

// The status bar's background and its top rule, drawn while the panel is closed and the
// window has status-bar lines (`lignes_barre`, the session's count, not the rows shown); none
// otherwise.
[[nodiscard]] std::vector<Rectangle> rectangles_barre(bool ecran_ouvert, std::uint16_t lignes_barre,
                                                      std::uint32_t largeur, std::uint32_t hauteur,
                                                      std::uint32_t haut_barre, double echelle);

// The layers of one frame, in drawing order: the panel alone while it is open; else the shell
// (with its selection), then the status bar when the window has status-bar lines.
enum class Couche : std::uint8_t { Ecran, Shell, Barre };
[[nodiscard]] std::vector<Couche> couches_trame(bool ecran_ouvert, std::uint16_t lignes_barre);

}  // namespace orvel_app
