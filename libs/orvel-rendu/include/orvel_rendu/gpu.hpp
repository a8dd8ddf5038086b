// The GPU side of the renderer, on OpenGL 3.3 core: one shader program shared by every window
// (one context serves them all), and per window the two atlas textures, the instance buffer
// and the drawing of a frame's quads in one instanced call. Every call needs the shared
// context current on the calling thread (the main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvel_rendu/atlas.hpp"
#include "orvel_rendu/trame.hpp"
#include "socle/resultat.hpp"

namespace orvel_rendu::gpu {

// The shader program and its uniform locations.
class ContexteGpu {
  public:
    // Compiles and links the quad program in the current context; an error text otherwise.
    [[nodiscard]] static socle::Resultat<std::shared_ptr<ContexteGpu>, std::string> preparer();
    // The program belongs to the shared context, which outlives every window and frees it when
    // it is deleted; by then no context may be current to call into.
    ~ContexteGpu() = default;
    ContexteGpu(const ContexteGpu&) = delete;
    ContexteGpu& operator=(const ContexteGpu&) = delete;

    std::uint32_t programme = 0;
    std::int32_t loc_ecran = -1;
    std::int32_t loc_masques = -1;
    std::int32_t loc_couleur = -1;

  private:
    ContexteGpu() = default;
};

}  // namespace orvel_rendu::gpu

namespace orvel_rendu {

struct DrapeauxTrame {
    bool presentee = false;
    bool contenu_shell = false;
    bool redemander = false;
    bool reessayer = false;
};

// One window's renderer.
class Rendu {
  public:
    // `presenter` shows the drawn back buffer (the window's buffer swap); the caller has made
    // the context current on the window before each frame.
    Rendu(std::shared_ptr<gpu::ContexteGpu> contexte, std::uint32_t largeur, std::uint32_t hauteur,
          polices::DonneesPolice police, double echelle, float taille_points);
    ~Rendu();
    Rendu(const Rendu&) = delete;
    Rendu& operator=(const Rendu&) = delete;

    DrapeauxTrame trame(std::vector<EntreePlan>& plans,
                        const std::vector<RectangleTrame>& rectangles,
                        const std::function<void()>& presenter);

    // The back buffer of the last frame as rows of R, G, B, A, top row first (call before
    // presenting, or after a frame drawn without presenting).
    [[nodiscard]] std::vector<std::uint8_t> lire_image() const;

    void redimensionner(std::uint32_t largeur, std::uint32_t hauteur);
    // New font size (points) or scale: new metrics, every glyph placed anew.
    void changer_taille(float taille_points, double echelle);
    void vider_atlas();

    [[nodiscard]] const polices::Metriques& metriques() const { return glyphes_.metriques(); }
    [[nodiscard]] std::uint32_t largeur() const { return largeur_; }
    [[nodiscard]] std::uint32_t hauteur() const { return hauteur_; }

    // Draws without presenting, for a capture.
    DrapeauxTrame dessiner(std::vector<EntreePlan>& plans,
                           const std::vector<RectangleTrame>& rectangles);

  private:
    void creer_textures();
    void televerser();

    std::shared_ptr<gpu::ContexteGpu> contexte_;
    atlas::Glyphes glyphes_;
    std::uint32_t largeur_, hauteur_;
    double echelle_;
    float taille_;
    std::uint64_t generation_ = 0;
    std::uint32_t tex_masques_ = 0, tex_couleur_ = 0;
    std::uint32_t vao_ = 0, vbo_ = 0;
    std::size_t taille_tampon_ = 4096;
    std::vector<Quad> quads_;
    orvel_vt::couleur::Rgb fond_{0x1D, 0x1F, 0x21};
};

}  // namespace orvel_rendu
