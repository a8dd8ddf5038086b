// What the window system tells, turned into the front end's own terms: an SDL key event as a
// key press, the modifiers, the scale asked by the X resources. Main thread only.
#pragma once

#include <SDL.h>

#include <string>

#include "orvel_app/clavier.hpp"

namespace orvel_app {

void ecrire_erreur(const std::string& ligne);

// The scale asked by the X resources (Xft.dpi / 96), which SDL does not read; 1 without one.
[[nodiscard]] double echelle_x11();

// The modifier keys themselves, which are never a key press of their own.
[[nodiscard]] bool est_modificateur(SDL_Keycode k);
// Right Alt is AltGr on the layouts that have one: it only chooses characters.
[[nodiscard]] Modificateurs mods_de(Uint16 m);
[[nodiscard]] Frappe frappe_de(const SDL_KeyboardEvent& e);

}  // namespace orvel_app
