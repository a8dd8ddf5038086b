// Frame building without any GPU: a window's layers (plans) turned into one list of instanced
// quads. Each plan caches the quads of every terminal row and rebuilds only the rows the
// terminal marked dirty, unless something that changes every row happened (new glyph
// placements, a scrolled view, another selection, another palette, another size).
// The terminal's lock is held only while rows, cursor and palette are copied.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvel_rendu/atlas.hpp"
#include "orvel_vt/couleur.hpp"
#include "orvel_vt/etat.hpp"
#include "orvel_vt/grille.hpp"

namespace orvel_rendu {

// One instance of the quad pipeline, 32 bytes, read per instance by the vertex stage.
struct Quad {
    float pos[2];
    float taille[2];
    float atlas[2];
    std::uint8_t couleur[4];
    std::uint32_t mode;  // 0 solid, 1 mask glyph tinted by couleur, 2 colour glyph
};
static_assert(sizeof(Quad) == 32);

inline constexpr std::uint32_t mode_uni = 0;
inline constexpr std::uint32_t mode_masque = 1;
inline constexpr std::uint32_t mode_couleur = 2;

// A selection clipped to a plan's view, in view cells.
struct ZoneSelection {
    std::uint16_t premiere_ligne = 0;
    std::uint16_t premiere_colonne = 0;
    std::uint16_t derniere_ligne = 0;
    std::uint16_t derniere_colonne = 0;
    bool rectangulaire = false;
    friend bool operator==(const ZoneSelection&, const ZoneSelection&) = default;
};

struct LignePlan {
    std::vector<Quad> fonds;
    std::vector<Quad> glyphes;
    bool a_du_texte = false;
};

inline constexpr std::uint64_t jamais_dessine = ~std::uint64_t{0};

// One drawing layer showing one terminal at a pixel origin.
struct Plan {
    Plan(std::uint32_t x_, std::uint32_t y_) : x(x_), y(y_) {}

    std::vector<LignePlan> lignes;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint64_t generation_rendu = jamais_dessine;  // moving the plan resets it to this
    std::uint64_t vue = 0;
    std::optional<ZoneSelection> zone;
    bool focus = false;
    std::uint16_t colonnes = 0;
    orvel_vt::couleur::Palette palette;
};

// The copy of one view row taken under the terminal's lock.
struct LigneVue {
    std::uint16_t ligne = 0;
    std::vector<orvel_vt::grille::Cellule> cellules;
    std::vector<std::pair<std::uint16_t, std::string>> grappes;
};

struct EntreePlan {
    Plan* plan = nullptr;
    orvel_vt::etat::Terminal* terminal = nullptr;
    // Takes (true) and releases (false) the terminal's lock, shared with its shell's reader.
    std::function<void(bool)> verrou;
    std::optional<ZoneSelection> zone;
    bool focus = true;
};

struct RectangleTrame {
    float x = 0, y = 0, largeur = 0, hauteur = 0;
    std::array<std::uint8_t, 4> couleur{};
    bool dessus = false;  // false: under every plan; true: over them
};

// The view cell under a pointer position (clamped to the grid).
struct CelluleSous {
    std::uint16_t ligne = 0;
    std::uint16_t colonne = 0;
};
[[nodiscard]] CelluleSous cellule_sous(std::uint32_t plan_x, std::uint32_t plan_y,
                                       std::uint16_t lignes, std::uint16_t colonnes,
                                       std::uint32_t largeur_cellule, std::uint32_t hauteur_cellule,
                                       double x, double y);

// What building the quads of a frame found.
struct BilanQuads {
    bool contenu_shell = false;            // the first plan shows at least one glyph
    orvel_vt::couleur::Rgb fond_defaut{};  // the first plan's default background
    std::size_t lignes_refaites = 0;       // rows rebuilt, over every plan
};

// Builds the frame's quads into `quads` (emptied first, storage kept). `generation` is the
// drawing generation: a plan drawn under another one redraws every row. `echelle` sets the
// cursor's line thickness.
BilanQuads construire_quads(std::vector<Quad>& quads, std::vector<EntreePlan>& plans,
                            const std::vector<RectangleTrame>& rectangles, atlas::Glyphes& glyphes,
                            std::uint64_t generation, double echelle);

}  // namespace orvel_rendu
