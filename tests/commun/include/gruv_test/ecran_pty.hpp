// The screen of a terminal on a pseudo-terminal, read back as text for the tests: one line per
// row, trailing spaces dropped.
#pragma once

#include <mutex>
#include <string>

#include "orvel_pty/pty.hpp"
#include "socle/utf8.hpp"

namespace gruv_test {

inline std::string texte_ecran(orvel_pty::TerminalPartage& t) {
    std::lock_guard g(t.verrou);
    std::string s;
    const auto& e = t.terminal.etat;
    for (std::size_t r = 0; r < e.lignes; ++r) {
        std::string l;
        for (const auto& c : e.ligne(r).cellules) socle::ajouter_utf8(l, c.caractere);
        while (!l.empty() && l.back() == ' ') l.pop_back();
        s += l + "\n";
    }
    return s;
}

}  // namespace gruv_test
