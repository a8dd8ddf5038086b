// One window and its session: the shell and its terminal model, the renderer and the three
// layers (shell, panel, status bar), the input state, the panel image's copy, the pacing and
// the capture. Owned by the event loop; every call runs on the main thread.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orvel_app/cadence.hpp"
#include "orvel_app/capture.hpp"
#include "orvel_app/clavier.hpp"
#include "orvel_app/grille.hpp"
#include "orvel_app/lien.hpp"
#include "orvel_app/selection.hpp"
#include "orvel_app/surcouche.hpp"
#include "orvel_pty/pty.hpp"
#include "orvel_rendu/gpu.hpp"

namespace orvel_app {

using Horloge = std::chrono::steady_clock;

// A window, destroyed with its owner on every path.
struct DetruireFenetre {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
using FenetreSdl = std::unique_ptr<SDL_Window, DetruireFenetre>;

struct Session {
    // Declared first, so destroyed last: the renderer's GL objects need the window current.
    FenetreSdl fenetre;
    SDL_GLContext contexte = nullptr;
    Uint32 id = 0;
    std::uint64_t numero = 0;
    std::string onglet;
    // Present when the protection link is on.
    std::optional<canal::Emetteur<MessagePanneau>> panneau;
    Surcouche surcouche_ecran;
    Surcouche surcouche_barre;
    ImagePanneau image;
    std::optional<Instant> garde_panneau;
    std::string prefixe_titre;
    std::uint16_t lignes_barre = 0;
    TailleAnnoncee taille_annoncee;
    std::uint64_t generation_partagee = 0;  // of the shared image, at the last broadcast
    bool montre_panneau = false;            // this is the panel window
    bool occultee = false;
    std::unique_ptr<orvel_pty::Pty> pty;
    std::unique_ptr<orvel_rendu::Rendu> rendu;
    orvel_rendu::Plan plan{0, 0};
    Grille grille;
    float taille_police = taille_police_initiale;
    double echelle = 1.0;
    Cadence cadence;
    Capture capture;
    bool a_dessiner = false;
    bool focus = true;
    std::string titre = "Gruvelin";
    Modificateurs mods;
    double px = 0, py = 0;
    std::uint16_t cell_ligne = 0, cell_colonne = 0;
    bool bouton_rapporte = false;
    std::uint8_t code_bouton = 0;
    bool glisse = false;
    std::optional<Selection> selection;
    Horloge::time_point dernier_clic = Horloge::now() - std::chrono::seconds(10);
    CelluleSelection cellule_clic;
    int nombre_clics = 0;
    double molette = 0;
    // Starts reading the clipboard for a paste here; the text comes back as an event.
    std::function<void()> demander_collage;
    // The protected job that this window's shell runs, from its announced start to its end:
    // its program may write anything to the terminal, so clipboard writes are ignored.
    std::optional<std::string> travail_protege;
    // The terminal's settings as the job found them, put back when it ends.
    std::optional<orvel_vt::etat::Reglages> reglages_avant_travail;

    Session(Instant maintenant, Duree intervalle, ReglagesCapture rc)
        : cadence(maintenant, intervalle), capture(std::move(rc)) {}
    ~Session();

    orvel_pty::TerminalPartage& partage() { return *pty->terminal(); }

    void demander_trame();

    void envoyer_au_shell(std::string_view octets);

    void coller(std::string_view texte);

    void copier();

    void envoyer_panneau(MessagePanneau m);

    // Refits the grid to the drawable, the scale, the cell and the status-bar lines.
    void ajuster();

    // The panel window tells the panel its grid once images arrive, and again when it changes.
    void annoncer_taille();

    void peindre_surcouches();

    // New scale or font size: new cells, every glyph placed anew, the grid refitted.
    void zoomer(float points);

    // The scale of the X resources may have changed: everything is measured again.
    void changer_echelle();

    // One step of scripted panel input; commands carry the scripted command number.
    void envoyer_etape(const EtapeSaisiePanneau& etape);

    void appliquer_titre();

    bool garde_active() const { return garde_panneau && Horloge::now() < *garde_panneau; }

    void traiter_evenements_terminal();
    // A protected job is announced: the terminal's settings are taken as it finds them.
    void commencer_travail_protege(std::string travail);
    // The protected job has ended: what it wrote is taken while its writes are still ignored
    // (or, when the model is slow to take it in, dropped unread and the person told), and a
    // clipboard request it left unfinished is dropped, so that nothing written after it (the
    // launcher's summary, the prompt) completes it; the settings are put back.
    void finir_travail_protege();

    ModesClavier modes_clavier();

    // One key press, after it was joined with its text.
    ActionFenetre touche(const Frappe& f);

    ModsSouris mods_souris() const { return ModsSouris{mods.maj, mods.alt, mods.ctrl}; }

    orvel_rendu::CelluleSous cellule(double x, double y) const;

    struct ModesSouris {
        std::uint8_t suivi = 0;
        bool sgr = false;
        bool alterne = false;
        bool curseur_app = false;
        std::int64_t origine = 0;       // `origine_vue`
        std::uint64_t effacements = 0;  // `Etat::effacements`
    };
    ModesSouris modes_souris();

    void bouton(const SDL_MouseButtonEvent& b, bool presse);
    void finir_glisse();
    void cliquer_panneau();
    void commencer_selection(const ModesSouris& m, const orvel_rendu::CelluleSous& c);

    bool sur_la_barre() const;

    double echelle_souris() const;

    void mouvement(const SDL_MouseMotionEvent& e);

    void roulette(const SDL_MouseWheelEvent& w);
};

}  // namespace orvel_app
