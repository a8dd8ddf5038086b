// The grid's invariants, checked by the terminal model's fuzz targets after every step.
#pragma once

#include <algorithm>
#include <cstdlib>

#include "orvel_vt/etat.hpp"
#include "socle/utf8.hpp"

namespace invariants {

using namespace orvel_vt;
namespace drapeau = grille::drapeau;

// Aborts by itself instead of relying on assert, so the checks still run in builds that define
// NDEBUG, and the fuzzer sees each failure as a crash.
inline void exiger(bool condition) {
    if (!condition) std::abort();
}

inline void verifier_ligne(const grille::Ligne& l, std::size_t colonnes) {
    exiger(l.cellules.size() == colonnes);
    exiger(!l.effacement_attente);  // every clear is finished when avancer returns
    // Cells from etendue onwards must be default blanks. When etendue reaches the row's width
    // there is no such tail and the loop does not run.
    for (std::size_t k = l.etendue; k < l.cellules.size(); ++k)
        exiger(l.cellules[k].est_blanc_defaut());
    for (std::size_t k = 0; k < l.cellules.size(); ++k) {
        const auto f = l.cellules[k].drapeaux;
        exiger(l.cellules[k].caractere < grille::sans_caractere);
        // A wide character takes two cells, and the two flags are checked in both directions so
        // that neither half can stand alone. In an 80-column row, a wide cell at column 79 fails
        // because it has no cell to its right.
        if (f & drapeau::large)
            exiger(k + 1 < l.cellules.size() && (l.cellules[k + 1].drapeaux & drapeau::suite));
        if (f & drapeau::suite) exiger(k > 0 && (l.cellules[k - 1].drapeaux & drapeau::large));
        if (f & drapeau::grappe) exiger(l.grappe(k) != nullptr);
    }
    // A remplissage that holds a character promises a plain row: no extras, and up to etendue each
    // cell is ASCII in that one style.
    if (l.remplissage.caractere != grille::sans_caractere) {
        exiger(!l.extras);
        for (std::size_t k = 0; k < std::min<std::size_t>(l.etendue, l.cellules.size()); ++k) {
            exiger(l.cellules[k].meme_style(l.remplissage));
            exiger(l.cellules[k].caractere < 0x80);
        }
    }
    if (l.extras) {
        for (const auto& [c, t] : l.extras->grappes) {
            exiger(c < colonnes);
            exiger(socle::est_utf8(t) && t.size() <= grille::Grappe::capacite);
        }
        for (const auto& [c, t] : l.extras->liens) exiger(c < colonnes && t);
    }
}

inline void verifier(const etat::Terminal& t) {
    const auto& e = t.etat;
    // The resize target can ask for 0 rows or columns, so the model itself has to keep at least
    // one of each.
    exiger(e.lignes >= 1 && e.colonnes >= 1);
    for (const auto* g : {&e.actif, &e.inactif}) {
        exiger(g->lignes.size() == e.lignes);
        exiger(g->haut < e.lignes);
    }
    for (std::size_t r = 0; r < e.lignes; ++r) verifier_ligne(e.ligne(r), e.colonnes);
    exiger(e.sales.size() == e.lignes && e.tabulations.size() == e.colonnes);
    exiger(e.curseur().ligne < e.lignes && e.curseur().colonne < e.colonnes);
    // Margins are inclusive indexes: a region of one row has marge_haut equal to marge_bas.
    exiger(e.marge_haut <= e.marge_bas && e.marge_bas < e.lignes);
    exiger(e.marge_gauche <= e.marge_droite && e.marge_droite < e.colonnes);
    exiger(e.decalage_vue <= e.historique.longueur());
    exiger(e.historique.longueur() <= e.historique.limite());
    exiger(e.evenements.size() <= etat::limite_evenements);
}

}  // namespace invariants
