// Reading the clipboard's text from X on a connection of its own, whatever its size: an owner
// hands a large text over in pieces (the INCR transfer), which SDL's own reading takes for an
// empty clipboard. Any thread; it waits for the owner, so the event loop must run meanwhile
// (the terminal may own the clipboard itself).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "orvel_app/lien.hpp"
#include "socle/resultat.hpp"

namespace orvel_app {

using EchecPressePapiers = evenement::EchecCollage;

// The text held in the clipboard (UTF-8; a Latin-1 text is converted). `patience` bounds each
// wait for the owner, so that a transfer of any length goes on while pieces keep coming.
[[nodiscard]] socle::Resultat<std::string, EchecPressePapiers> lire_presse_papiers_x11(
    std::chrono::milliseconds patience);

}  // namespace orvel_app
