// Small readers of a terminal model shared by the tests.
#pragma once

#include <string>

#include "orvel_vt/etat.hpp"
#include "socle/utf8.hpp"

namespace aide {

// The characters of screen row r, trailing spaces removed (clusters shown whole).
inline std::string rangee(const orvel_vt::etat::Terminal& t, std::size_t r) {
    const auto& l = t.etat.ligne(r);
    std::string s;
    for (std::size_t k = 0; k < l.taille(); ++k) {
        const auto& c = l.cellules[k];
        if (c.drapeaux & orvel_vt::grille::drapeau::suite) continue;
        if (const auto* g = l.grappe(k); g && (c.drapeaux & orvel_vt::grille::drapeau::grappe))
            s += *g;
        else
            socle::ajouter_utf8(s, c.caractere);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

inline std::string ecran(const orvel_vt::etat::Terminal& t) {
    std::string s;
    for (std::size_t r = 0; r < t.etat.lignes; ++r) s += rangee(t, r) + "\n";
    return s;
}

inline std::string historique(const orvel_vt::etat::Terminal& t, std::size_t i) {
    const auto r = t.etat.historique.lire(i);
    std::string s;
    for (std::size_t k = 0; k < r.longueur(); ++k) socle::ajouter_utf8(s, r.cellule(k).caractere);
    return s;
}

}  // namespace aide
