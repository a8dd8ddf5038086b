// C0 controls, ESC sequences and CSI sequences: cursor movement, editing, erasing, margins,
// tab stops and the pen.
#include <algorithm>
#include <array>

#include "orvel_vt/etat.hpp"

namespace orvel_vt::etat {

using analyseur::Parametres;
using grille::Cellule;
using grille::Ligne;
namespace drapeau = grille::drapeau;

namespace {
// n: the first parameter when present and not 0, otherwise 1.
std::size_t n_de(const Parametres& p) {
    // A missing parameter and an explicit 0 both give 1, so CSI A and CSI 0 A each move one line.
    // Callers can rely on a result of 1 to 65535; poser_marges subtracts 1 from it without
    // wrapping.
    const std::uint16_t v = p.a(0);
    return v == 0 ? 1 : v;
}
}  // namespace

// The parser also sends control bytes from the middle of an escape or CSI sequence and stays in
// its state, so a carriage return there moves the cursor before the sequence itself acts.
void Etat::executer(std::uint8_t octet) {
    grille::Curseur& c = curseur();
    switch (octet) {
        case 0x07:
            pousser_evenement(evenement::Cloche{});
            break;
        case 0x08:
            retour_arriere();
            break;
        case 0x09:
            tabulation();
            break;
        case 0x0A:
        // Vertical tab and form feed act exactly as line feed. With new-line mode on (CSI 20 h)
        // the carriage return comes as well, so a bare line feed also goes to the left edge.
        case 0x0B:
        case 0x0C:
            index();
            if (modes.nouvelle_ligne) retour_chariot();
            break;
        case 0x0D:
            retour_chariot();
            break;
        case 0x0E:
            // A locking shift: gl holds the number of the set in use, 0 to 3, as an index into the
            // sets that designer_jeu fills. The single shifts of ESC N and ESC O use
            // decalage_unique and leave gl alone.
            c.gl = 1;
            break;
        case 0x0F:
            c.gl = 0;
            break;
        default:
            break;
    }
}

void Etat::retour_chariot() {
    // The edge comes from bord_gauche and is not assumed to be column 0. The pending wrap is
    // dropped too; otherwise it would still be set for a cursor that has left the last column.
    curseur().colonne = bord_gauche();
    curseur().retour_attente = false;
}

void Etat::retour_arriere() {
    grille::Curseur& c = curseur();
    // Read before it is cleared, because with reverse wrap the pending wrap uses up the backspace.
    // In 80 columns, at column 79 with a wrap pending, the cursor stays on 79 in that mode and
    // goes to 78 without it.
    const bool attente = c.retour_attente;
    c.retour_attente = false;
    const bool inverse = modes.retour_auto && modes.retour_inverse;
    if (attente && inverse) return;
    const std::size_t bord = bord_gauche();
    if (c.colonne > bord) {
        --c.colonne;
        return;
    }
    // Going back a row is limited to a row marked as wrapped into this one, so backspace cannot
    // run into an unrelated line. The test for row 0 has to come first, since ligne is then asked
    // for the row above.
    if (inverse && c.ligne > 0 && ligne(c.ligne - 1).enroulee) {
        c.colonne = c.colonne <= marge_droite ? marge_droite : colonnes - 1;
        --c.ligne;
    }
}

void Etat::tabulation() {
    grille::Curseur& c = curseur();
    // A cursor inside the right margin stops there, and one already past it may go on to the last
    // column. lim is at most colonnes - 1, which also keeps the search within the line's tab
    // stops. With no stop ahead the cursor lands on lim.
    const std::size_t lim = c.colonne <= marge_droite ? marge_droite : colonnes - 1;
    if (c.colonne < lim) {
        std::size_t k = c.colonne + 1;
        while (k < lim && !tabulations[k]) ++k;
        c.colonne = k;
    }
    c.retour_attente = false;
}

namespace {

// DECALN (ESC # 8): every cell of the screen an E in the default style, no margins, the
// cursor home.
void aligner(Etat& t) {
    for (auto& l : t.actif.lignes) {
        // This comes before the fill, which writes straight into cellules for whatever size it has
        // by then.
        l.materialiser();
        l.extras.reset();
        // No row may count as continued after this, or a later backspace with reverse wrap would
        // climb from one row of E to the one above.
        l.enroulee = l.bouche_trou = 0;
        l.remplissage = grille::blanc_defaut;
        l.texte_valide = 0;
        grille::remplir_cellules(l.cellules.data(), l.cellules.size(), grille::cellule_de(U'E'));
        l.etendue = static_cast<std::uint16_t>(l.taille());
    }
    t.marge_haut = 0;
    t.marge_bas = t.lignes - 1;
    t.marge_gauche = 0;
    t.marge_droite = t.colonnes - 1;
    // The position is set directly and not through aller_absolu, so origin mode plays no part. The
    // margins were just put back to the full screen, so home is the same corner either way.
    grille::Curseur& c = t.curseur();
    c.retour_attente = false;
    c.ligne = c.colonne = 0;
    t.tout_sale = true;
}

// ESC ( ) * + F: designates the character set F (0 line drawing, A British, any other ASCII)
// as G0 to G3.
void designer_jeu(grille::Curseur& c, std::uint8_t inter, std::uint8_t fin) {
    // g stays -1 for any other intermediate, and the function returns before jeux is indexed. ESC
    // with a space and F therefore changes no set.
    int g = -1;
    if (inter == '(') g = 0;
    if (inter == ')') g = 1;
    if (inter == '*') g = 2;
    if (inter == '+') g = 3;
    if (g < 0) return;
    c.jeux[g] = fin == '0' ? 1 : fin == 'A' ? 2 : 0;
}

// DECBI (ESC 6) and DECFI (ESC 9): the cursor one column back or forward; at the left or right
// margin, inside the scrolling region, the columns between the margins shift instead.
void colonne_arriere(Etat& t) {
    // The cursor either moves or the contents do: on the left margin it keeps its column while the
    // columns from there to the right margin shift right, bringing a blank one in under it.
    // Outside the rows of the scrolling region nothing shifts.
    grille::Curseur& c = t.curseur();
    if (c.colonne > t.marge_gauche) {
        --c.colonne;
    } else if (c.colonne == t.marge_gauche && c.ligne >= t.marge_haut && c.ligne <= t.marge_bas) {
        t.decaler_colonnes(1, true, t.marge_gauche);
    }
    c.retour_attente = false;
}
void colonne_avant(Etat& t) {
    grille::Curseur& c = t.curseur();
    if (c.colonne < t.marge_droite) {
        ++c.colonne;
    } else if (c.colonne == t.marge_droite && c.ligne >= t.marge_haut && c.ligne <= t.marge_bas) {
        // The shift starts at the left margin although the cursor is at the right one: the
        // leftmost column between the margins goes, and a blank one comes in under the cursor.
        t.decaler_colonnes(1, false, t.marge_gauche);
    }
    c.retour_attente = false;
}

}  // namespace

void Etat::esc(std::span<const std::uint8_t> inter, std::uint8_t fin) {
    grille::Curseur& c = curseur();
    // This branch returns whatever it finds, so the final byte never reaches the switch below: ESC
    // ( 7 designates a set and does not save the cursor.
    if (inter.size() == 1) {
        if (inter[0] == '#' && fin == '8')
            aligner(*this);
        else if (inter[0] != '#')
            designer_jeu(c, inter[0], fin);
        return;
    }
    // The parser keeps at most two intermediates and drops longer sequences itself, so what is
    // ignored here is the case of exactly two.
    if (!inter.empty()) return;
    switch (fin) {
        case '6':
            colonne_arriere(*this);
            break;
        case '7':
            sauver_curseur();
            break;
        case '8':
            restaurer_curseur();
            break;
        case '9':
            colonne_avant(*this);
            break;
        case '=':
        case '>':
            modes.pave_application = fin == '=';
            break;
        case 'D':
            index();
            break;
        case 'E':
            index();
            retour_chariot();
            break;
        case 'H':
            // Marks the column that tabulation and CSI Z look for. ESC H, CSI 0 W and CSI 0 g all
            // work on the cursor's own column.
            tabulations[c.colonne] = 1;
            break;
        case 'M':
            index_inverse();
            break;
        case 'N':
        case 'O':
            // Kept apart from gl so that the locked set is still there once the single shift is
            // over. The value is the number of the set, G2 or G3.
            c.decalage_unique = fin == 'N' ? 2 : 3;  // SS2, SS3
            break;
        case 'Z':
            // The same identification as the answer to CSI c in ActionsCsi::attributs; a change to
            // one has to be made in the other.
            repondre("\x1b[?62;22;52c");
            break;
        case 'c':
            reinitialiser();
            break;
        case 'n':
        case 'o':
            c.gl = fin == 'n' ? 2 : 3;  // LS2, LS3
            break;
        default:
            break;
    }
}

// Shifts every row of the scrolling region from the given column to the right margin. The end is
// passed as marge_droite + 1, exclusive, so cells past the margin stay. With side margins 10 and
// 19, inserting 3 at column 12 moves cells 12 to 16 to 15 to 19, and the old 17 to 19 are lost. It
// does not look at the cursor: callers first check that it lies between the margins.
void Etat::decaler_colonnes(std::size_t n, bool inserer, std::size_t colonne) {
    const Cellule b = blanc();
    for (std::size_t r = marge_haut; r <= marge_bas; ++r) {
        Ligne& l = ligne(r);
        l.preparer();
        if (inserer)
            l.inserer_blancs(colonne, n, marge_droite + 1, b);
        else
            l.supprimer_cellules(colonne, n, marge_droite + 1, b);
    }
    for (std::size_t r = marge_haut; r <= std::min(marge_bas, lignes - 1); ++r) marquer(r);
}

void Etat::csi(const Parametres& p, std::uint8_t marqueur, std::span<const std::uint8_t> inter,
               std::uint8_t fin) {
    // Sequences are sorted by marker, then by intermediates. Without a marker, none goes to
    // csi_simple, one to csi_intermediaire, and two are ignored. With a marker, an intermediate is
    // accepted for the mode query alone, and the rest goes to csi_marque.
    if (marqueur == 0) {
        if (inter.empty()) {
            // Colour changes are most of what a program sends between its text.
            if (fin == 'm') return appliquer_sgr(p, curseur().stylo);
            // The table has an entry for m as well, with the same effect, so the test above is a
            // shortcut and not a special case.
            return csi_simple(p, fin);
        }
        if (inter.size() == 1) return csi_intermediaire(p, inter[0], fin);
        return;
    }
    if (!inter.empty()) {
        if (marqueur == '?' && inter.size() == 1 && inter[0] == '$' && fin == 'p') {
            // The query for a private mode: CSI ? 7 $ p is answered with CSI ? 7 ; v $ y, where v
            // comes from valeur_mode, 1 for set and 2 for reset.
            const std::uint16_t ps = p.a(0);
            repondre("\x1b[?" + std::to_string(ps) + ";" + std::to_string(valeur_mode(ps)) + "$y");
        }
        return;
    }
    csi_marque(p, marqueur, fin);
}

void Etat::curseur_arriere(std::size_t n) {
    grille::Curseur& c = curseur();
    // Without reverse wrap the move is one calculation that stops at the left edge. With it, each
    // step may change row, so the cursor is walked back one cell at a time.
    if (!(modes.retour_auto && modes.retour_inverse)) {
        const std::size_t bord = bord_gauche();
        // Compared as a sum because the unsigned difference could wrap. With the edge at 5 and the
        // cursor on 8, n = 2 gives 6, while n = 4 fails 8 >= 9 and gives 5.
        c.colonne = c.colonne >= n + bord ? c.colonne - n : bord;
        c.retour_attente = false;
        return;
    }
    for (std::size_t pas = 0; pas < n; ++pas) {
        // The pending wrap counts as the first step, as in retour_arriere: from column 79 with a
        // wrap pending, n = 3 ends on 77 and not on 76.
        if (pas == 0 && c.retour_attente) {
            c.retour_attente = false;
            continue;
        }
        const std::size_t bord = bord_gauche();
        if (c.colonne > bord) {
            --c.colonne;
        } else if (c.ligne > 0 && ligne(c.ligne - 1).enroulee) {
            // Changing row costs one step. From column 0 of row 5, with row 4 wrapped, 80 columns
            // and no side margins, n = 2 goes to column 79 of row 4 and then to 78.
            c.colonne = c.colonne <= marge_droite ? marge_droite : colonnes - 1;
            --c.ligne;
        } else {
            // Nothing changes any more once the cursor is stuck, so the remaining steps would all
            // end here too.
            break;
        }
    }
    c.retour_attente = false;
}

// Positions count from 1, and 0 means 1. An empty optional leaves that axis as it is, which lets
// callers set the row or the column alone.
void Etat::aller_absolu(std::optional<std::size_t> l, std::optional<std::size_t> col) {
    grille::Curseur& c = curseur();
    const bool o = c.origine;
    // In origin mode positions count from the margins and cannot leave them; otherwise they cover
    // the whole screen. With rows 4 to 9 as the region, position 3 gives 4 + 2 = 6, and position
    // 20 gives 23, cut to 9.
    const std::size_t oh = o ? marge_haut : 0, og = o ? marge_gauche : 0;
    const std::size_t lb = o ? marge_bas : lignes - 1, ld = o ? marge_droite : colonnes - 1;
    auto carte = [](std::size_t v, std::size_t origine, std::size_t limite) {
        const std::size_t x = origine + (v == 0 ? 0 : v - 1);
        return std::min(x, limite);
    };
    if (l) c.ligne = carte(*l, oh, lb);
    if (col) c.colonne = carte(*col, og, ld);
    c.retour_attente = false;
}

// The CSI sequences without marker or intermediate, one named action for each final byte.
struct ActionsCsi {
    using Action = void (*)(Etat& e, const Parametres& p, std::uint8_t fin);

    static void inserer_blancs(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        grille::Curseur& c = e.curseur();
        // Outside the side margins there is nothing to shift, so the sequence is dropped and even
        // a pending wrap is kept.
        if (c.colonne < e.marge_gauche || c.colonne > e.marge_droite) return;
        Ligne& l = e.ligne(c.ligne);
        l.preparer();
        l.inserer_blancs(c.colonne, n_de(p), e.marge_droite + 1, e.blanc());
        e.marquer(c.ligne);
        c.retour_attente = false;
    }
    // Up, and to the left edge for F.
    static void monter(Etat& e, const Parametres& p, std::uint8_t fin) {
        grille::Curseur& c = e.curseur();
        const std::size_t n = n_de(p);
        // The top margin stops a cursor that starts at or below it, and one above it may go on to
        // row 0. With marge_haut = 5 and n = 10, row 7 goes to 5 and row 3 to 0.
        const std::size_t bas = c.ligne >= e.marge_haut ? e.marge_haut : 0;
        c.ligne = c.ligne >= n + bas ? c.ligne - n : bas;
        c.retour_attente = false;
        if (fin == 'F') c.colonne = e.bord_gauche();
    }
    // Down, and to the left edge for E.
    static void descendre(Etat& e, const Parametres& p, std::uint8_t fin) {
        grille::Curseur& c = e.curseur();
        // The mirror of monter: the bottom margin holds back a cursor that starts on or above it,
        // and a cursor below it can reach the last row.
        const std::size_t lim = c.ligne <= e.marge_bas ? e.marge_bas : e.lignes - 1;
        c.ligne = std::min(c.ligne + n_de(p), lim);
        c.retour_attente = false;
        if (fin == 'E') c.colonne = e.bord_gauche();
    }
    static void avancer(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        grille::Curseur& c = e.curseur();
        const std::size_t lim = c.colonne <= e.marge_droite ? e.marge_droite : e.colonnes - 1;
        c.colonne = std::min(c.colonne + n_de(p), lim);
        c.retour_attente = false;
    }
    static void reculer(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        e.curseur_arriere(n_de(p));
    }
    static void aller_colonne(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        // In origin mode the row is set again, which brings a row outside the margins back inside.
        // With the region on rows 5 to 9, row 7 becomes position 3 and so row 7 again, while row
        // 12 becomes position 8 and is cut to 9. The row is turned into a position first because
        // aller_absolu adds the margin back.
        const std::size_t l0 = e.curseur().ligne;
        e.aller_absolu(std::nullopt, p.a(0));
        if (e.curseur().origine)
            e.aller_absolu(l0 >= e.marge_haut ? l0 - e.marge_haut + 1 : 1, std::nullopt);
    }
    static void aller(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        e.aller_absolu(p.a(0), p.a(1));
    }
    // Each tab moves at least one column or none ever again, so a line's columns bound them.
    static void tabuler(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        for (std::size_t i = 0, n = std::min(n_de(p), e.colonnes); i < n; ++i) e.tabulation();
    }
    static void effacer_ecran(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        e.effacer_ecran(p.a(0), false);
    }
    static void effacer_ligne(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        e.effacer_ligne(p.a(0), false);
    }
    // Lines inserted (L) or deleted (M) at the cursor's, inside the margins.
    static void lignes_inserer_supprimer(Etat& e, const Parametres& p, std::uint8_t fin) {
        grille::Curseur& c = e.curseur();
        if (c.ligne < e.marge_haut || c.ligne > e.marge_bas || c.colonne < e.marge_gauche ||
            c.colonne > e.marge_droite)
            return;
        // Both are scrolls of a smaller region, from the cursor's row to the bottom margin, so the
        // rows above the cursor stay where they are.
        if (fin == 'L')
            e.defiler_bas(c.ligne, e.marge_bas, n_de(p));
        else
            e.defiler_haut(c.ligne, e.marge_bas, n_de(p), false);
        c.colonne = e.marge_gauche;
        c.retour_attente = false;
    }
    static void supprimer_caracteres(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        grille::Curseur& c = e.curseur();
        if (c.colonne < e.marge_gauche || c.colonne > e.marge_droite) return;
        Ligne& l = e.ligne(c.ligne);
        l.preparer();
        l.supprimer_cellules(c.colonne, n_de(p), e.marge_droite + 1, e.blanc());
        // Cells have moved away from the right edge, so the row no longer runs on into the next.
        // With a right margin short of the last column that edge was not touched, and the mark
        // stays.
        if (e.marge_droite == e.colonnes - 1) l.enroulee = 0;
        e.marquer(c.ligne);
        c.retour_attente = false;
    }
    static void defiler_haut(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        e.defiler_haut(e.marge_haut, e.marge_bas, n_de(p), false);
    }
    static void defiler_bas(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        // With more parameters, xterm takes CSI T as a request for mouse highlight tracking, so
        // that form must not scroll.
        if (p.nombre <= 1) e.defiler_bas(e.marge_haut, e.marge_bas, n_de(p));
    }
    static void taquets(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        const std::uint16_t ps = p.a(0);
        // 0 sets a stop at the cursor, 2 removes it and 5 removes them all. CSI ? 5 W is another
        // sequence, handled in csi_marque by reinitialiser_tabulations.
        if (ps == 0) e.tabulations[e.curseur().colonne] = 1;
        if (ps == 2) e.tabulations[e.curseur().colonne] = 0;
        if (ps == 5) std::fill(e.tabulations.begin(), e.tabulations.end(), 0);
    }
    static void effacer_caracteres(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        grille::Curseur& c = e.curseur();
        Ligne& l = e.ligne(c.ligne);
        l.preparer();
        // Nothing shifts and the margins are not consulted; the end is held to the width. In 80
        // columns, n = 5 at column 78 gives 83, cut to 80, so cells 78 and 79 are erased. The last
        // argument asks for a plain erase, not a selective one.
        l.effacer_plage(c.colonne, std::min(c.colonne + n_de(p), e.colonnes), e.blanc(), false);
        e.marquer(c.ligne);
        c.retour_attente = false;
    }
    static void tabuler_arriere(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        grille::Curseur& c = e.curseur();
        for (std::size_t i = 0, n = std::min(n_de(p), e.colonnes); i < n; ++i) {
            std::size_t k = c.colonne;
            // Looks left for a stop and settles on column 0 when there is none, whatever the
            // margins. With stops at 8 and 16, two tabs back from column 20 go to 16 and then 8.
            while (k > 0) {
                --k;
                if (e.tabulations[k]) break;
            }
            c.colonne = k;
        }
        c.retour_attente = false;
    }
    static void repeter(Etat& e, const Parametres& p, std::uint8_t /*fin*/) { e.repeter(n_de(p)); }
    static void attributs(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        if (p.a(0) == 0) e.repondre("\x1b[?62;22;52c");
    }
    static void aller_ligne(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        // The same as aller_colonne with the axes exchanged: in origin mode a column outside the
        // side margins is brought back inside.
        const std::size_t c0 = e.curseur().colonne;
        e.aller_absolu(p.a(0), std::nullopt);
        if (e.curseur().origine)
            e.aller_absolu(std::nullopt, c0 >= e.marge_gauche ? c0 - e.marge_gauche + 1 : 1);
    }
    static void retirer_taquets(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        const std::uint16_t ps = p.a(0);
        if (ps == 0) e.tabulations[e.curseur().colonne] = 0;
        if (ps == 3) std::fill(e.tabulations.begin(), e.tabulations.end(), 0);
    }
    // Set (h) or reset (l) the insertion and new-line modes.
    static void modes(Etat& e, const Parametres& p, std::uint8_t fin) {
        // Each parameter is a mode of its own, so CSI 4 ; 20 h sets both. Other numbers are passed
        // over without stopping the rest.
        for (std::size_t i = 0; i < p.nombre; ++i) {
            if (p.valeurs[i] == 4) e.modes.insertion = fin == 'h';
            if (p.valeurs[i] == 20) e.modes.nouvelle_ligne = fin == 'h';
        }
    }
    static void stylo(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        e.appliquer_sgr(p, e.curseur().stylo);
    }
    static void rapport(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        e.rapport_dsr(p.a(0), false);
    }
    // Margins from the first two parameters, counted from 1, the second 0 or absent for the
    // far edge; they are kept when the first lies before the second, and the cursor goes home.
    static void poser_marges(Etat& e, const Parametres& p, std::size_t taille,
                             std::size_t& premiere, std::size_t& derniere) {
        const std::size_t a = n_de(p);
        const std::size_t b = p.nombre >= 2 && p.valeurs[1] != 0
                                  ? std::min<std::size_t>(p.valeurs[1], taille)
                                  : taille;
        // Margins need at least two rows or columns; anything less leaves margins and cursor as
        // they were. This also catches a first value past the edge, since b is at most taille. On
        // 24 lines, CSI 5 ; 30 r gives b = 24 and rows 4 to 23, while CSI 5 ; 5 r is refused.
        if (a >= b) return;
        premiere = a - 1;
        derniere = b - 1;
        // Must come after the two margins are stored: in origin mode aller_absolu reads them, and
        // home is the corner of the new region.
        e.aller_absolu(0, 0);
    }
    static void marges(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        poser_marges(e, p, e.lignes, e.marge_haut, e.marge_bas);
    }
    // Side margins while they are enabled, otherwise saving the cursor.
    static void marges_laterales(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        if (e.modes.marges_laterales)
            poser_marges(e, p, e.colonnes, e.marge_gauche, e.marge_droite);
        else
            e.sauver_curseur();
    }
    static void fenetre(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        e.operation_fenetre(p);
    }
    static void restaurer(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        // With parameters this final does nothing here. The forms with a marker go through
        // csi_marque to drapeaux_clavier.
        if (p.nombre == 0) e.restaurer_curseur();
    }
    static void parametres_terminal(Etat& e, const Parametres& p, std::uint8_t /*fin*/) {
        const std::uint16_t ps = p.a(0);
        if (ps == 0) e.repondre("\x1b[2;1;1;128;128;1;0x");
        if (ps == 1) e.repondre("\x1b[3;1;1;128;128;1;0x");
    }

    // Indexed by the final byte less 0x40; a final byte without an action does nothing.
    static constexpr std::array<Action, 0x40> table = [] {
        // The empty braces set every entry to null, which is how csi_simple recognises a final
        // byte without an action.
        std::array<Action, 0x40> t{};
        const auto poser = [&t](char fin, Action a) {
            t[static_cast<std::size_t>(fin - 0x40)] = a;
        };
        poser('@', inserer_blancs);
        poser('A', monter);
        // Finals that share an action are told apart by the fin argument: monter returns to the
        // left edge for F and not for A.
        poser('F', monter);
        poser('B', descendre);
        poser('e', descendre);
        poser('E', descendre);
        poser('C', avancer);
        poser('a', avancer);
        poser('D', reculer);
        poser('G', aller_colonne);
        poser('`', aller_colonne);
        poser('H', aller);
        poser('f', aller);
        poser('I', tabuler);
        poser('J', effacer_ecran);
        poser('K', effacer_ligne);
        poser('L', lignes_inserer_supprimer);
        poser('M', lignes_inserer_supprimer);
        poser('P', supprimer_caracteres);
        poser('S', defiler_haut);
        poser('T', defiler_bas);
        poser('W', taquets);
        poser('X', effacer_caracteres);
        poser('Z', tabuler_arriere);
        poser('b', repeter);
        poser('c', attributs);
        poser('d', aller_ligne);
        poser('g', retirer_taquets);
        poser('h', modes);
        poser('l', modes);
        poser('m', stylo);
        poser('n', rapport);
        poser('r', marges);
        poser('s', marges_laterales);
        poser('t', fenetre);
        poser('u', restaurer);
        poser('x', parametres_terminal);
        return t;
    }();
};

void Etat::csi_simple(const Parametres& p, std::uint8_t fin) {
    // The range is checked before indexing: the 64 entries stand for 0x40 to 0x7F, so x (0x78) is
    // entry 56.
    if (fin < 0x40 || fin >= 0x80) return;
    if (const ActionsCsi::Action a = ActionsCsi::table[fin - 0x40u]) a(*this, p, fin);
}

void Etat::csi_intermediaire(const Parametres& p, std::uint8_t inter, std::uint8_t fin) {
    grille::Curseur& c = curseur();
    const std::uint16_t ps = p.a(0);
    if (inter == '!' && fin == 'p') {
        reinitialisation_douce();
    } else if (inter == '$' && fin == 'p') {
        // The reply codes of a mode query: 1 set, 2 reset, 4 permanently reset, 0 not recognised.
        // With insertion on, CSI 4 $ p is answered by CSI 4 ; 1 $ y.
        const int v = (ps == 4)               ? (modes.insertion ? 1 : 2)
                      : (ps == 20)            ? (modes.nouvelle_ligne ? 1 : 2)
                      : (ps == 2 || ps == 12) ? 4
                                              : 0;
        repondre("\x1b[" + std::to_string(ps) + ";" + std::to_string(v) + "$y");
    } else if (inter == ' ' && fin == 'q') {
        // Anything above 6 must be turned away before formes is indexed. Values go in pairs,
        // blinking then steady, and 0 acts as 1: 5 gives shape 2 blinking, 6 the same shape
        // steady.
        if (ps > 6) return;
        static constexpr std::uint8_t formes[7] = {0, 0, 0, 1, 1, 2, 2};
        modes.forme_curseur = formes[ps];
        modes.curseur_clignote = ps <= 1 || ps == 3 || ps == 5;
    } else if (inter == '"' && fin == 'q') {
        // Protection belongs to the pen, so it applies to what is written next and not to text
        // already on the screen.
        if (ps == 0 || ps == 2) c.stylo.drapeaux &= static_cast<std::uint16_t>(~drapeau::protege);
        if (ps == 1) c.stylo.drapeaux |= drapeau::protege;
    } else if (inter == '\'' && (fin == '}' || fin == '~')) {
        // decaler_colonnes takes the cursor's column as it comes, so a cursor outside the margins
        // has to be refused here.
        if (c.ligne >= marge_haut && c.ligne <= marge_bas && c.colonne >= marge_gauche &&
            c.colonne <= marge_droite)
            decaler_colonnes(n_de(p), fin == '}', c.colonne);
    }
}

void Etat::csi_marque(const Parametres& p, std::uint8_t marqueur, std::uint8_t fin) {
    const std::uint16_t ps = p.a(0);
    if (marqueur == '?') {
        switch (fin) {
            case 'J':
                effacer_ecran(ps, true);
                break;
            case 'K':
                effacer_ligne(ps, true);
                break;
            case 'W':
                if (p.nombre >= 1 && p.valeurs[0] == 5) reinitialiser_tabulations();
                break;
            case 'h':
            case 'l':
                for (std::size_t i = 0; i < p.nombre; ++i) changer_mode(p.valeurs[i], fin == 'h');
                break;
            case 'n':
                rapport_dsr(ps, true);
                break;
            case 'r':
                // A mode that was never saved is left alone. A restored entry stays in the list,
                // so it can be restored again.
                for (std::size_t i = 0; i < p.nombre; ++i) {
                    const std::uint16_t m = p.valeurs[i];
                    for (const auto& [mode, valeur] : modes_sauves)
                        if (mode == m) {
                            changer_mode(m, valeur);
                            break;
                        }
                }
                break;
            case 's':
                for (std::size_t i = 0; i < p.nombre; ++i) {
                    const std::uint16_t m = p.valeurs[i];
                    const std::uint8_t v = valeur_mode(m);
                    // Other answers from valeur_mode do not say on or off, so there would be
                    // nothing to restore.
                    if (v != 1 && v != 2) continue;
                    // The old entry goes first, so a mode appears once and restoring finds its
                    // latest value. It also frees a place, so with 64 modes saved a known one can
                    // still be updated, while a new one is dropped.
                    std::erase_if(modes_sauves, [m](const auto& e) { return e.first == m; });
                    if (modes_sauves.size() < 64) modes_sauves.emplace_back(m, v == 1);
                }
                break;
            case 'u':
                drapeaux_clavier(p, marqueur);
                break;
            default:
                break;
        }
        return;
    }
    if (marqueur == '>' && fin == 'c' && ps == 0) repondre("\x1b[>1;10;0c");
    if (marqueur == '>' && fin == 'q' && ps == 0) repondre("\x1bP>|Gruvelin 0.1.0\x1b\\");
    if (marqueur == '=' && fin == 'c' && ps == 0) repondre("\x1bP!|00000000\x1b\\");
    if (fin == 'u' && (marqueur == '>' || marqueur == '=' || marqueur == '<'))
        drapeaux_clavier(p, marqueur);
}

void Etat::repeter(std::size_t n) {
    // Nothing to repeat until a character is on record. It is then copied, so the loops below do
    // not depend on dernier while they print.
    if (!dernier) return;
    const char32_t d = *dernier;
    n = repetitions_utiles(d, n);
    // Printable ASCII and other characters take different print calls, the same two that the
    // parser uses. Each call gets at most 256: a count of 600 goes out as 256, 256 and 88.
    if (d >= 0x20 && d <= 0x7E) {
        std::uint8_t tampon[256];
        std::fill(std::begin(tampon), std::end(tampon), static_cast<std::uint8_t>(d));
        while (n > 0) {
            const std::size_t k = std::min<std::size_t>(n, 256);
            imprimer_ascii(tampon, k);
            n -= k;
        }
    } else {
        char32_t points[256];
        std::fill(std::begin(points), std::end(points), d);
        while (n > 0) {
            const std::size_t k = std::min<std::size_t>(n, 256);
            imprimer_points(points, k);
            n -= k;
        }
    }
}

// Erases columns de up to but not including a in row r. Erasing the screen and erasing the line
// both come down to this, so the rules on wrapped rows are kept here.
void Etat::effacer_segment(std::size_t r, std::size_t de, std::size_t a, bool selectif) {
    Ligne& l = ligne(r);
    l.preparer();
    const Cellule b = blanc();
    // The shortcut for a whole row is barred to a selective erase, which may have to leave some
    // cells standing.
    if (de == 0 && a >= colonnes && !selectif) {
        l.effacer_entiere(b);
    } else {
        l.effacer_plage(de, a, b, selectif);
        // Once the right edge is blank the row cannot continue on the next one. A selective erase
        // may have left text there, so it keeps the marks.
        if (a >= colonnes && !selectif) l.enroulee = l.bouche_trou = 0;
    }
    marquer(r);
}

void Etat::effacer_ecran(std::uint16_t mode, bool selectif) {
    grille::Curseur& c = curseur();
    switch (mode) {
        case 0:
            effacer_segment(c.ligne, c.colonne, colonnes, selectif);
            for (std::size_t r = c.ligne + 1; r < lignes; ++r)
                effacer_segment(r, 0, colonnes, selectif);
            break;
        case 1:
            for (std::size_t r = 0; r < c.ligne; ++r) effacer_segment(r, 0, colonnes, selectif);
            // The cursor's own cell is included, hence the + 1. Both this mode and mode 0 erase
            // it.
            effacer_segment(c.ligne, 0, c.colonne + 1, selectif);
            break;
        case 2:
            for (std::size_t r = 0; r < lignes; ++r) effacer_segment(r, 0, colonnes, selectif);
            ++effacements;
            break;
        case 3:
            // The history has no selective form, so CSI ? 3 J changes nothing, not even the
            // pending wrap.
            if (selectif) return;
            ++effacements;
            // Replaced by an empty history with the same limit. The view's offset and contents are
            // reset with it, since they could refer to rows that are gone; the rows of the screen
            // are not touched.
            historique = historique::Historique(historique.limite());
            decalage_vue = 0;
            vue.clear();
            tout_sale = true;
            break;
        default:
            return;
    }
    c.retour_attente = false;
}

// Through effacer_segment, modes 0 and 2 also end the row's continuation onto the next. Mode 1
// does so just when the cursor is on the last column, where its end reaches colonnes.
void Etat::effacer_ligne(std::uint16_t mode, bool selectif) {
    grille::Curseur& c = curseur();
    if (mode == 0)
        effacer_segment(c.ligne, c.colonne, colonnes, selectif);
    else if (mode == 1)
        effacer_segment(c.ligne, 0, c.colonne + 1, selectif);
    else if (mode == 2)
        effacer_segment(c.ligne, 0, colonnes, selectif);
    else
        return;
    c.retour_attente = false;
}

// Resets modes, margins, pen and character sets, but erases no text, moves no cursor and leaves
// the tab stops. Origin mode is switched off without the jump home that setting margins brings.
void Etat::reinitialisation_douce() {
    modes.curseur_visible = true;
    modes.retour_auto = true;
    modes.insertion = false;
    modes.curseur_application = false;
    modes.pave_application = false;
    modes.retour_inverse = false;
    marge_haut = 0;
    marge_bas = lignes - 1;
    marge_gauche = 0;
    marge_droite = colonnes - 1;
    grille::Curseur& c = curseur();
    c.stylo = Cellule{};
    std::fill(std::begin(c.jeux), std::end(c.jeux), 0);
    c.gl = 0;
    c.decalage_unique.reset();
    c.retour_attente = false;
    c.origine = false;
    // The saved cursor is reset as well, or a later restore could bring back the pen and sets from
    // before the reset.
    actif.sauve = grille::Curseur{};
}

namespace {

// Reads an extended colour (38, 48, 58) starting at the code's index; returns the index of the
// next parameter to process, or nombre to end processing.
std::size_t couleur_etendue(const Parametres& p, std::size_t i,
                            std::optional<grille::Couleur>& sortie) {
    // sortie is left unset when a value is above 255 or the form is unknown, and the caller then
    // keeps its colour. The returned index still passes over what was read, so a bad colour is not
    // taken for attribute codes.
    const std::size_t nb = p.nombre;
    if (i + 1 < nb && p.sous(i + 1)) {
        std::size_t j = i + 1;
        while (j < nb && p.sous(j)) ++j;
        const std::size_t k = j - (i + 1);
        const std::uint16_t* s = p.valeurs + i + 1;
        if (s[0] == 5 && k >= 2) {
            if (s[1] <= 255) sortie = grille::Couleur::indexee(static_cast<std::uint8_t>(s[1]));
        } else if (s[0] == 2 && k >= 4) {
            // With four sub-parameters the colour follows the 2 directly; with more, a colour
            // space comes between and is skipped. 38:2::10:20:30 gives s = 2, 0, 10, 20, 30 and k
            // = 5, so reading starts at s + 2 and finds 10, 20, 30.
            const std::uint16_t* rgb = k == 4 ? s + 1 : s + 2;
            if (rgb[0] <= 255 && rgb[1] <= 255 && rgb[2] <= 255)
                sortie = grille::Couleur::directe(static_cast<std::uint8_t>(rgb[0]),
                                                  static_cast<std::uint8_t>(rgb[1]),
                                                  static_cast<std::uint8_t>(rgb[2]));
        }
        return j;
    }
    if (i + 1 >= nb) return nb;
    const std::uint16_t genre = p.valeurs[i + 1];
    if (genre == 5) {
        if (i + 2 >= nb) return nb;
        if (p.valeurs[i + 2] <= 255)
            sortie = grille::Couleur::indexee(static_cast<std::uint8_t>(p.valeurs[i + 2]));
        return i + 3;
    }
    if (genre == 2) {
        // A colour cut short ends the whole sequence. If reading went on after 38, the tail of
        // 38;2;1;4 would switch on bold and underline.
        if (i + 4 >= nb) return nb;
        const std::uint16_t r = p.valeurs[i + 2], g = p.valeurs[i + 3], b = p.valeurs[i + 4];
        if (r <= 255 && g <= 255 && b <= 255)
            sortie =
                grille::Couleur::directe(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                         static_cast<std::uint8_t>(b));
        return i + 5;
    }
    // An unknown kind is skipped along with its code, and reading resumes at the parameter after
    // it.
    return i + 2;
}

// The index of the first code at or after j: sub-parameters belong to the code before them.
std::size_t code_suivant(const Parametres& p, std::size_t j) {
    while (j < p.nombre && p.sous(j)) ++j;
    return j;
}

// SGR 38, 48 or 58 at index i: sets the foreground or the background (58, the underline
// colour, is read and dropped). Returns the index of the next code.
std::size_t couleur_sgr(const Parametres& p, std::size_t i, Cellule& stylo) {
    const std::uint16_t v = p.valeurs[i];
    // The target is null for 58: its values still have to be stepped over, but they are stored
    // nowhere.
    grille::Couleur* cible = v == 38 ? &stylo.avant : v == 48 ? &stylo.fond : nullptr;
    // Without sub-parameters, as most programs write them: 5;N or 2;R;G;B in place.
    if (p.sous_masque == 0 && i + 2 < p.nombre) {
        // The condition above guarantees s[0] and s[1]; the RGB form checks for two more. In
        // 38;5;196;1 the index returned is 3, so the 1 is read next, as bold. A value over 255 is
        // not stored but is passed over all the same.
        const std::uint16_t* s = p.valeurs + i + 1;
        if (s[0] == 5) {
            if (cible && s[1] <= 255)
                *cible = grille::Couleur::indexee(static_cast<std::uint8_t>(s[1]));
            return i + 3;
        }
        if (s[0] == 2 && i + 4 < p.nombre) {
            if (cible && s[1] <= 255 && s[2] <= 255 && s[3] <= 255)
                *cible = grille::Couleur::directe(static_cast<std::uint8_t>(s[1]),
                                                  static_cast<std::uint8_t>(s[2]),
                                                  static_cast<std::uint8_t>(s[3]));
            return i + 5;
        }
    }
    std::optional<grille::Couleur> c;
    // Reached when there are sub-parameters, when parameters run short, or when the kind is
    // neither 5 nor 2.
    const std::size_t j = couleur_etendue(p, i, c);
    if (c && cible) *cible = *c;
    return code_suivant(p, j);
}

// SGR 0: every attribute off, default colours.
void remettre_stylo(Cellule& stylo) {
    // Clears the low ten bits and inutilise; a flag outside that mask survives SGR 0. The soft
    // reset, in contrast, replaces the whole pen.
    stylo.drapeaux &= static_cast<std::uint16_t>(~(0x03FF | drapeau::inutilise));
    stylo.avant = stylo.fond = grille::Couleur{};
}

// SGR 4, or 4:N: 4:0 ends underlining, 4:2 doubles it, 4:3 curls it, any other N underlines.
void souligner(const Parametres& p, std::size_t i, Cellule& stylo) {
    using namespace drapeau;
    // What counts is the separator: 4:3 is a curly underline, while 4;3 is a plain underline
    // followed by italic.
    const std::uint16_t n = i + 1 < p.nombre && p.sous(i + 1) ? p.valeurs[i + 1] : 1;
    // The three styles exclude one another, so all are cleared before one is set; for 4:0 this
    // clearing is the whole effect.
    stylo.drapeaux &= static_cast<std::uint16_t>(~(souligne | souligne_double | souligne_ondule));
    if (n == 2)
        stylo.drapeaux |= souligne_double;
    else if (n == 3)
        stylo.drapeaux |= souligne_ondule;
    else if (n != 0)
        stylo.drapeaux |= souligne;
}

// What an attribute code from 1 to 29 does to the pen's flags: the bits it clears, then those
// it sets. Codes 0 and 4 are handled apart, and codes without a row change nothing.
struct EffetAttribut {
    std::uint16_t oter = 0;
    std::uint16_t mettre = 0;
};
constexpr std::array<EffetAttribut, 30> effets_attributs = [] {
    using namespace drapeau;
    std::array<EffetAttribut, 30> t{};
    t[1] = {0, gras};
    t[2] = {0, pale};
    t[3] = {0, italique};
    // Slow and rapid blinking share one flag, which 25 ends for both.
    t[5] = {0, clignote};
    t[6] = {0, clignote};
    t[7] = {0, inverse};
    t[8] = {0, cache};
    t[9] = {0, barre};
    t[21] = {souligne | souligne_ondule, souligne_double};
    // Bold and faint can both be on, and 22 is the one code that ends either.
    t[22] = {gras | pale, 0};
    t[23] = {italique, 0};
    t[24] = {souligne | souligne_double | souligne_ondule, 0};
    t[25] = {clignote, 0};
    t[27] = {inverse, 0};
    t[28] = {cache, 0};
    t[29] = {barre, 0};
    return t;
}();

// The basic colour codes: 30 to 37 and 90 to 97 set the foreground, 40 to 47 and 100 to 107
// the background (the bright ones as indices 8 to 15); 39 and 49 reset them.
void couleur_de_base(std::uint16_t v, Cellule& stylo) {
    // The offsets give the palette index: 90 - 82 and 100 - 92 are both 8, and 97 and 107 both
    // give 15. Any other code matches no branch and is ignored.
    if (v == 39)
        stylo.avant = {};
    else if (v == 49)
        stylo.fond = {};
    else if (v >= 30 && v <= 37)
        stylo.avant = grille::Couleur::indexee(static_cast<std::uint8_t>(v - 30));
    else if (v >= 40 && v <= 47)
        stylo.fond = grille::Couleur::indexee(static_cast<std::uint8_t>(v - 40));
    else if (v >= 90 && v <= 97)
        stylo.avant = grille::Couleur::indexee(static_cast<std::uint8_t>(v - 82));
    else if (v >= 100 && v <= 107)
        stylo.fond = grille::Couleur::indexee(static_cast<std::uint8_t>(v - 92));
}

// Any SGR code but an extended colour, at index i.
void attribut_sgr(const Parametres& p, std::size_t i, Cellule& stylo) {
    const std::uint16_t v = p.valeurs[i];
    if (v == 0) {
        remettre_stylo(stylo);
    } else if (v == 4) {
        souligner(p, i, stylo);
    } else if (v < effets_attributs.size()) {
        // Bits are cleared before others are set, so 21 replaces a plain or curly underline with a
        // double one. An empty row clears and sets nothing.
        const EffetAttribut e = effets_attributs[v];
        stylo.drapeaux = static_cast<std::uint16_t>((stylo.drapeaux & ~e.oter) | e.mettre);
    } else {
        couleur_de_base(v, stylo);
    }
}

}  // namespace

void Etat::appliquer_sgr(const Parametres& p, Cellule& stylo) {
    if (p.nombre == 0) {
        remettre_stylo(stylo);
        return;
    }
    // Both branches return an index past the current one, so the loop ends. In 1;38;5;196;4:3,
    // index 0 sets bold, the colour at 1 takes up to 3, and the 4 at index 4 reads its
    // sub-parameter 3 as curly; code_suivant then steps over that 3, which would otherwise mean
    // italic.
    std::size_t i = 0;
    while (i < p.nombre) {
        const std::uint16_t v = p.valeurs[i];
        if (v == 38 || v == 48 || v == 58) {
            i = couleur_sgr(p, i, stylo);
        } else {
            attribut_sgr(p, i, stylo);
            i = code_suivant(p, i + 1);
        }
    }
}

}  // namespace orvel_vt::etat
