// The terminal's fonts: one monospaced family found through the system font database (four
// styles), the cell geometry it gives at a size, and for each cell text the face that draws it
// (main face by style, else a fixed list of fallback families, colour emoji first for emoji
// texts) rasterised as a coverage mask or a premultiplied RGBA image placed relative to the cell.
//
// DonneesPolice is shared read-only between threads and windows; a Polices belongs to one
// window's renderer and is used from one thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "socle/resultat.hpp"

namespace orvel_rendu::polices {

// Cell geometry for one font size, in pixels, y measured downward from the top of the cell.
struct Metriques {
    std::uint32_t largeur = 0;
    std::uint32_t hauteur = 0;
    std::int32_t ligne_de_base = 0;
    std::int32_t soulignement = 0;  // top of the underline
    std::int32_t epaisseur = 0;     // underline thickness, also the base of box line weights
    std::int32_t biffure = 0;       // strike-through line
    float taille = 0;               // font size in pixels these metrics were made for

    friend bool operator==(const Metriques&, const Metriques&) = default;
};

// A rasterised cell text: 1 coverage byte a pixel (mask) or R, G, B, A premultiplied by alpha
// (colour), rows top to bottom; drawn at the cell's top-left corner + (gauche, haut).
struct ImageGlyphe {
    std::vector<std::uint8_t> octets;
    std::uint32_t largeur = 0;
    std::uint32_t hauteur = 0;
    std::int32_t gauche = 0;
    std::int32_t haut = 0;
    bool couleur = false;
};

struct ErreurPolice {
    std::string message;
    [[nodiscard]] const std::string& texte() const { return message; }
};

// The values of a face the cell geometry is made from, in font units; descent is a positive
// distance below the baseline, the underline and strike-through offsets are measured upward.
struct MesuresFace {
    double unites_par_em = 0;
    double ascendante = 0;
    double descendante = 0;
    double interligne = 0;
    double hauteur_x = 0;
    double soulignement = 0;
    double epaisseur_trait = 0;
    double biffure = 0;
    double avance_m = 0;  // horizontal advance of "M" (of glyph 0 when the font has no "M")
};

// The cell geometry of a face at `taille` pixels.
[[nodiscard]] Metriques calculer_metriques(const MesuresFace& mesures, float taille);

// One face of a font file held in memory; copies share the bytes.
struct FaceFichier {
    std::shared_ptr<const std::vector<std::uint8_t>> donnees;
    std::uint32_t index = 0;
};

// The main font: which face serves each style, indexed by style (bit 0 bold, bit 1 italic):
// regular, bold, italic, bold italic.
class DonneesPolice {
  public:
    // Finds DejaVu Sans Mono in its four styles, else the system's monospace family, through the
    // system font database (its default configuration, or the given configuration file). An
    // error when no monospaced face can be found and loaded: the terminal cannot run without one.
    [[nodiscard]] static socle::Resultat<DonneesPolice, ErreurPolice> charger(
        const std::optional<std::filesystem::path>& configuration = std::nullopt);

    // Accepts a single font or a collection whose faces all carry a font header; each style slot
    // keeps the first face whose weight and slant fit it, and empty slots borrow: bold and italic
    // from regular (face 0), bold italic from bold. Nothing when the bytes hold no valid face.
    [[nodiscard]] static std::optional<DonneesPolice> depuis(std::vector<std::uint8_t> octets);

    [[nodiscard]] Metriques metriques(float taille) const {
        return calculer_metriques(mesures_, taille);
    }
    [[nodiscard]] const FaceFichier& face(std::uint8_t style) const { return faces_[style & 3]; }
    [[nodiscard]] std::array<std::uint32_t, 4> faces() const {
        return {faces_[0].index, faces_[1].index, faces_[2].index, faces_[3].index};
    }
    [[nodiscard]] const MesuresFace& mesures() const { return mesures_; }

  private:
    friend class Assembleur;
    DonneesPolice() = default;

    std::array<FaceFichier, 4> faces_;
    MesuresFace mesures_;
};

// The families tried, in order, for characters the main face lacks.
inline constexpr std::array<const char*, 4> familles_secours = {"DejaVu Sans", "Noto Color Emoji",
                                                                "WenQuanYi Micro Hei", "Symbola"};
// A fallback face is a colour emoji face when one of its family names is exactly this one.
inline constexpr const char* famille_emoji = "Noto Color Emoji";

// Whether a cell text is an emoji cluster, whose faces are tried colour emoji first: it holds
// U+FE0F or U+200D, starts with a regional indicator, or is a wide cell starting at U+1F000 or
// above.
[[nodiscard]] bool est_grappe_emoji(std::span<const std::uint8_t> texte, std::uint8_t colonnes);

// One window's glyph lookup: the main faces opened from the shared data, the current metrics,
// the fallback faces (loaded on the first text that needs them) and the remembered fallback
// choice of every character the main face lacks.
class Polices {
  public:
    // Fallback faces are the files of `familles_secours` in the system font database.
    Polices(DonneesPolice donnees, float taille);
    // Fallback faces are those of these files, in order (a missing file is skipped).
    Polices(DonneesPolice donnees, float taille, std::vector<std::filesystem::path> fichiers);
    ~Polices();
    Polices(Polices&&) noexcept;
    Polices& operator=(Polices&&) noexcept;

    [[nodiscard]] const Metriques& metriques() const;
    [[nodiscard]] const DonneesPolice& donnees() const;
    // New metrics for a new size; the caller then forgets every glyph placed at the old size.
    void changer_taille(float taille);

    // The bitmap of one cell's text (its UTF-8 bytes) in style 0-3 over 1 or 2 columns, or
    // nothing when no face can draw it.
    [[nodiscard]] std::optional<ImageGlyphe> chercher_glyphe(std::span<const std::uint8_t> texte,
                                                             std::uint8_t style,
                                                             std::uint8_t colonnes);

    // How many times a fallback face was asked whether it has a character (lookups answered
    // from the remembered choice ask none).
    [[nodiscard]] std::uint64_t essais_secours() const;

  private:
    struct Etat;
    std::unique_ptr<Etat> etat_;
};

}  // namespace orvel_rendu::polices
