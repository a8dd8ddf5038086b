// Modes, reports and the replies sent back to the shell.
#include <algorithm>
#include <array>
#include <string>

#include "orvel_vt/etat.hpp"

namespace orvel_vt::etat {

using analyseur::Parametres;
namespace drapeau = grille::drapeau;

namespace {

// A mode's state as DECRQM reports it: set (1) or reset (2).
std::uint8_t oui_non(bool v) {
    return v ? 1 : 2;
}

// The private modes that are one flag of `Modes` and nothing more: set, reset and reported as
// they are. The others are handled one by one.
struct ModeSimple {
    // Pairs a mode number with a pointer to its bool in `Modes`, so one row makes the mode
    // settable through changer_mode and reportable through valeur_mode without a switch case in
    // either.
    std::uint16_t numero;
    bool Modes::*drapeau;
};
constexpr std::array<ModeSimple, 16> modes_simples{{
    {1, &Modes::curseur_application},
    {4, &Modes::defilement_doux},
    {7, &Modes::retour_auto},
    {8, &Modes::repetition},
    {12, &Modes::curseur_clignote},
    {25, &Modes::curseur_visible},
    {40, &Modes::bascule_132},
    {45, &Modes::retour_inverse},
    {66, &Modes::pave_application},
    {1004, &Modes::focus},
    {1005, &Modes::souris_utf8},
    {1006, &Modes::souris_sgr},
    {1007, &Modes::defilement_alterne},
    {1015, &Modes::souris_urxvt},
    {2004, &Modes::collage_encadre},
    {2026, &Modes::sortie_synchronisee},
}};

// Scans the table in order and returns a pointer to the member, not a value, so the same lookup
// serves both writing and reading. A null result tells the caller to go on to its own switch.
bool Modes::*mode_simple(std::uint16_t mode) {
    for (const ModeSimple& m : modes_simples)
        if (m.numero == mode) return m.drapeau;
    return nullptr;
}

// Mouse reporting reports one kind at a time: resetting a kind that is not the current one
// changes nothing.
void changer_souris(Modes& m, std::uint8_t genre, bool v) {
    if (v)
        m.souris = genre;
    else if (m.souris == genre)
        m.souris = 0;
}

// DECCOLM (3), only while DEC 40 allows it: the margins go, the screen is erased and the
// cursor goes home.
void changer_colonnes_132(Etat& t, bool v) {
    // While mode 40 is reset the request has no effect at all: neither the flag nor the screen
    // changes, so a later report still gives the old value.
    if (!t.modes.bascule_132) return;
    t.modes.colonnes_132 = v;
    t.marge_haut = 0;
    t.marge_bas = t.lignes - 1;
    t.marge_gauche = 0;
    t.marge_droite = t.colonnes - 1;
    t.effacer_ecran(2, false);
    grille::Curseur& c = t.curseur();
    c.ligne = c.origine ? t.marge_haut : 0;
    c.colonne = c.origine ? t.marge_gauche : 0;
    c.retour_attente = false;
}

// The alternate screen (47, 1047, 1049) and the saved cursor that goes with it (1048, 1049).
void changer_ecran(Etat& t, std::uint16_t mode, bool v) {
    // Mode 47 passes false both ways, while 1047 passes true on leaving. Neither touches the saved
    // cursor here, unlike the last two branches.
    if (mode == 47) {
        if (v)
            t.entrer_alterne(false);
        else
            t.quitter_alterne(false);
    } else if (mode == 1047) {
        if (v)
            t.entrer_alterne(false);
        else
            t.quitter_alterne(true);
    } else if (mode == 1048) {
        if (v)
            t.sauver_curseur();
        else
            t.restaurer_curseur();
    } else if (v && !t.alterne) {
        // Runs for 1049 only when the screen really changes, so setting it twice does not
        // overwrite the cursor saved the first time. The save comes before entering and the
        // restore after leaving, so both happen on the main screen's side of the switch.
        t.sauver_curseur();
        t.entrer_alterne(true);
    } else if (!v && t.alterne) {
        t.quitter_alterne(false);
        t.restaurer_curseur();
    }
}

}  // namespace

void Etat::changer_mode(std::uint16_t mode, bool v) {
    // Table modes return here and do not reach the switch, so a number belongs in one place or the
    // other. A case added below for a number already in the table would have no effect.
    if (bool Modes::*d = mode_simple(mode)) {
        modes.*d = v;
        return;
    }
    grille::Curseur& c = curseur();
    switch (mode) {
        case 3:
            changer_colonnes_132(*this, v);
            break;
        case 5:
            // Repaints everything only on a real change, so setting the same value again costs no
            // redraw.
            if (modes.video_inverse != v) {
                modes.video_inverse = v;
                tout_sale = true;
            }
            break;
        case 6:
            // Origin mode is kept on the cursor, not in `Modes`, which is why it cannot be a table
            // row. Changing it also moves the cursor: to the corner of the margins when set, to
            // 0,0 when reset. The pending wrap is dropped because it belonged to the old position.
            c.origine = v;
            c.ligne = v ? marge_haut : 0;
            c.colonne = v ? marge_gauche : 0;
            c.retour_attente = false;
            break;
        case 9:
        case 1000:
            // Modes 9 and 1000 share kind 1 and differ only by this flag. After setting 9,
            // `souris` is 1 and the flag is true, so valeur_mode answers 1 for mode 9 and 2 for
            // mode 1000.
            modes.souris_x10 = mode == 9 && v;
            changer_souris(modes, 1, v);
            break;
        case 1002:
        case 1003:
            changer_souris(modes, mode == 1002 ? 2 : 3, v);
            break;
        case 69:
            modes.marges_laterales = v;
            // Resetting brings back the full width, so no old side margin stays in force. Setting
            // leaves the margins as they are.
            if (!v) {
                marge_gauche = 0;
                marge_droite = colonnes - 1;
            }
            break;
        case 47:
        case 1047:
        case 1048:
        case 1049:
            changer_ecran(*this, mode, v);
            break;
        default:
            break;
    }
}

// The answer is a DECRQM code: 1 set, 2 reset, 3 permanently set, 0 not recognised. A mode given a
// case in changer_mode needs one here too, or it is reported as unknown.
std::uint8_t Etat::valeur_mode(std::uint16_t mode) const {
    if (bool Modes::*d = mode_simple(mode)) return oui_non(modes.*d);
    switch (mode) {
        case 3:
            return oui_non(modes.colonnes_132);
        case 5:
            return oui_non(modes.video_inverse);
        case 6:
            return oui_non(curseur().origine);
        case 9:
            return oui_non(modes.souris == 1 && modes.souris_x10);
        case 1000:
            return oui_non(modes.souris == 1 && !modes.souris_x10);
        case 1002:
            return oui_non(modes.souris == 2);
        case 1003:
            return oui_non(modes.souris == 3);
        case 69:
            return oui_non(modes.marges_laterales);
        case 47:
        case 1047:
        case 1049:
            return oui_non(alterne);
        // Mode 1048 saves or restores the cursor and leaves no on/off state to read, so the answer
        // is fixed.
        case 1048:
            return 1;
        case 2027:
            return 3;
        default:
            return 0;
    }
}

void Etat::rapport_dsr(std::uint16_t ps, bool prive) {
    const grille::Curseur& c = curseur();
    if (!prive && ps == 5) return repondre("\x1b[0n");
    if (ps == 6) {
        std::size_t l = c.ligne, k = c.colonne;
        // With origin mode on, the position is counted from the margins: row 6 with a top margin
        // of 4 gives 2, sent as 3 since reports count from 1. The comparison comes first because
        // these are unsigned and a cursor outside the margins would wrap to a huge number; it
        // gives 0 instead.
        if (c.origine) {
            l = l >= marge_haut ? l - marge_haut : 0;
            k = k >= marge_gauche ? k - marge_gauche : 0;
        }
        return repondre(std::string(prive ? "\x1b[?" : "\x1b[") + std::to_string(l + 1) + ";" +
                        std::to_string(k + 1) + "R");
    }
    if (prive && ps == 15) return repondre("\x1b[?13n");
    if (prive && ps == 26) return repondre("\x1b[?27;1;0;0n");
}

void Etat::operation_fenetre(const Parametres& p) {
    if (p.nombre == 0) return;
    switch (p.valeurs[0]) {
        case 18:
            repondre("\x1b[8;" + std::to_string(lignes) + ";" + std::to_string(colonnes) + "t");
            break;
        case 22:
            // The stack holds at most 16 titles. A push on a full stack drops the oldest, so the
            // latest ones can still be restored.
            if (pile_titres.size() >= 16) pile_titres.erase(pile_titres.begin());
            pile_titres.push_back(titre);
            break;
        case 23:
            // Restoring with nothing saved keeps the current title and sends no event.
            if (!pile_titres.empty()) {
                titre = std::move(pile_titres.back());
                pile_titres.pop_back();
                pousser_evenement(evenement::Titre{titre});
            }
            break;
        default:
            break;
    }
}

void Etat::drapeaux_clavier(const Parametres& p, std::uint8_t marqueur) {
    auto& pile = actif.clavier;
    // Keeps the five low bits, so larger values in the request cannot reach the stack or the
    // reply.
    const auto f = static_cast<std::uint8_t>(p.a(0) & 0x1F);
    switch (marqueur) {
        case '?':
            repondre("\x1b[?" + std::to_string(pile.empty() ? 0 : pile.back()) + "u");
            break;
        case '>':
            if (pile.size() >= 16) pile.erase(pile.begin());
            pile.push_back(f);
            break;
        case '<': {
            std::size_t n = p.a(0);
            if (n == 0) n = 1;
            // Removing more entries than there are empties the stack: with 3 entries and n = 5 the
            // size becomes 0, where a plain unsigned subtraction would wrap.
            pile.resize(pile.size() > n ? pile.size() - n : 0);
            break;
        }
        case '=': {
            // The second parameter says how to combine: 0, 1 or absent replaces, 2 adds bits, 3
            // removes them. With 5 on top and f = 4, mode 2 leaves 5 and mode 3 gives 1. Other
            // values change nothing.
            const std::uint16_t m = p.nombre >= 2 ? p.valeurs[1] : 1;
            const std::uint8_t haut = pile.empty() ? 0 : pile.back();
            std::uint8_t v;
            if (m == 0 || m == 1)
                v = f;
            else if (m == 2)
                v = static_cast<std::uint8_t>(haut | f);
            else if (m == 3)
                v = static_cast<std::uint8_t>(haut & ~f);
            else
                return;
            // An empty stack counts as flags 0, and the result becomes its first entry.
            if (pile.empty())
                pile.push_back(v);
            else
                pile.back() = v;
            break;
        }
        default:
            break;
    }
}

void Etat::dcs_crochet(bool demande) {
    // An engaged buffer, even empty, is what marks a request in progress for dcs_octet and
    // dcs_fin. Starting one discards the bytes of any earlier request.
    if (demande)
        charge_dcs.emplace();
    else
        charge_dcs.reset();
}

void Etat::dcs_octet(std::uint8_t octet) {
    // Bytes past the sixteenth are dropped. Every request dcs_fin knows is at most two bytes long,
    // so a cut one cannot match by accident.
    if (charge_dcs && charge_dcs->size() < 16) charge_dcs->push_back(octet);
}

namespace {

// Appends one colour as SGR parameters. With base 30, index 3 gives ";31" plus 2, that is ";33",
// index 11 gives ";93" from the bright base 90, and index 200 gives ";38:5:200". A colour of any
// other kind adds nothing, which leaves the default set by the leading 0.
void ajouter_couleur_sgr(std::string& s, grille::Couleur c, int base, int clair, int etendu) {
    if (c.genre == 1) {
        if (c.a < 8)
            s += ";" + std::to_string(base + c.a);
        else if (c.a < 16)
            s += ";" + std::to_string(clair + c.a - 8);
        else
            s += ";" + std::to_string(etendu) + ":5:" + std::to_string(c.a);
    } else if (c.genre == 2) {
        s += ";" + std::to_string(etendu) + ":2::" + std::to_string(c.a) + ":" +
             std::to_string(c.b) + ":" + std::to_string(c.c);
    }
}

}  // namespace

void Etat::dcs_fin() {
    if (!charge_dcs) return;
    const std::string demande(charge_dcs->begin(), charge_dcs->end());
    // Cleared before any reply, so every way out leaves no request pending.
    charge_dcs.reset();
    std::string corps;
    const grille::Cellule& stylo = curseur().stylo;
    if (demande == " q") {
        // Each shape takes two numbers, blinking then steady: shape 0 gives 1 or 2, shape 2 gives
        // 5 or 6. The blink flag is the one mode 12 changes.
        corps = std::to_string(modes.forme_curseur * 2 + (modes.curseur_clignote ? 1 : 2)) + " q";
    } else if (demande == "\"q") {
        corps = std::string((stylo.drapeaux & drapeau::protege) ? "1" : "0") + "\"q";
    } else if (demande == "\"p") {
        corps = "64;1\"p";
    } else if (demande == "r") {
        // Margins are stored from 0 with the last row included, so 0 to 23 is sent as "1;24r".
        corps = std::to_string(marge_haut + 1) + ";" + std::to_string(marge_bas + 1) + "r";
    } else if (demande == "s") {
        corps = std::to_string(marge_gauche + 1) + ";" + std::to_string(marge_droite + 1) + "s";
    } else if (demande == "t") {
        corps = std::to_string(lignes) + "t";
    } else if (demande == "*|") {
        corps = std::to_string(lignes) + "*|";
    } else if (demande == "m") {
        // The leading 0 resets everything, so sending the reply back as SGR rebuilds the pen from
        // any state. Bold with foreground index 1 gives "0;1;31m".
        corps = "0";
        static constexpr std::pair<std::uint16_t, const char*> attributs[] = {
            {drapeau::gras, ";1"},
            {drapeau::pale, ";2"},
            {drapeau::italique, ";3"},
            {drapeau::souligne, ";4"},
            {drapeau::souligne_double, ";4:2"},
            {drapeau::souligne_ondule, ";4:3"},
            {drapeau::clignote, ";5"},
            {drapeau::inverse, ";7"},
            {drapeau::cache, ";8"},
            {drapeau::barre, ";9"}};
        for (const auto& [bit, texte] : attributs)
            if (stylo.drapeaux & bit) corps += texte;
        ajouter_couleur_sgr(corps, stylo.avant, 30, 90, 38);
        ajouter_couleur_sgr(corps, stylo.fond, 40, 100, 48);
        corps += "m";
    } else {
        // The digit before "$r" tells the program the outcome: 0 for a request not known here, 1
        // for an answer.
        return repondre("\x1bP0$r\x1b\\");
    }
    repondre("\x1bP1$r" + corps + "\x1b\\");
}

}  // namespace orvel_vt::etat
