// What the window system tells, turned into the front end's own terms: an SDL key event as a
// key press, the modifiers, the scale asked by the X resources. Main thread only.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>

#include "orvel_app/clavier.hpp"

namespace orvel_app {

void ecrire_erreur(const std::string& ligne);

// Sends the window's pending requests (a new title) to the display now, rather than with the
// next frame.
void envoyer_a_l_affichage(SDL_Window* w);

// The scale asked by the X resources (Xft.dpi / 96), which SDL does not read; 1 without one.
[[nodiscard]] double echelle_x11();

// The modifier keys themselves, which are never a key press of their own.
[[nodiscard]] bool est_modificateur(SDL_Keycode k);
// Right Alt is AltGr on the layouts that have one: it only chooses characters.
[[nodiscard]] Modificateurs mods_de(Uint16 m);
[[nodiscard]] Frappe frappe_de(const SDL_KeyboardEvent& e);

// What SDL leaves out of an X key press: the key's character with Shift (Ctrl+? is DEL),
// whether a text event comes for it, and the Linefeed key, for which SDL posts no key event. SDL
// posts each X event, as a window-system event, just before the key and text events that it makes
// of it; the loop passes both here in that order. Without the X driver nothing is added.
class ClavierX11 {
  public:
    // Asks SDL for the window-system events (after SDL_Init).
    static void activer();
    // A press that SDL will not report itself (Linefeed); none for every other event.
    [[nodiscard]] std::optional<Frappe> evenement_systeme(const SDL_SysWMmsg& message);
    // The press of an SDL key event; none when it was already given by `evenement_systeme`.
    [[nodiscard]] std::optional<Frappe> frappe(const SDL_KeyboardEvent& e);

  private:
    char32_t caractere_maj_ = 0;      // of the X press just seen
    std::optional<bool> texte_suit_;  // that press types a text
    bool deja_donnee_ = false;        // that press was given already (Linefeed)
};

}  // namespace orvel_app
