// Modes, reports and the replies sent back to the shell.
#include <algorithm>
#include <string>

#include "orvel_vt/etat.hpp"

namespace orvel_vt::etat {

using analyseur::Parametres;
namespace drapeau = grille::drapeau;

namespace {
std::uint8_t oui_non(bool v) {
    return v ? 1 : 2;
}
}  // namespace

void Etat::changer_mode(std::uint16_t mode, bool v) {
    grille::Curseur& c = curseur();
    switch (mode) {
        case 1:
            modes.curseur_application = v;
            break;
        case 3:
            if (!modes.bascule_132) return;
            modes.colonnes_132 = v;
            marge_haut = 0;
            marge_bas = lignes - 1;
            marge_gauche = 0;
            marge_droite = colonnes - 1;
            effacer_ecran(2, false);
            c.ligne = c.origine ? marge_haut : 0;
            c.colonne = c.origine ? marge_gauche : 0;
            c.retour_attente = false;
            break;
        case 4:
            modes.defilement_doux = v;
            break;
        case 5:
            if (modes.video_inverse != v) {
                modes.video_inverse = v;
                tout_sale = true;
            }
            break;
        case 6:
            c.origine = v;
            c.ligne = v ? marge_haut : 0;
            c.colonne = v ? marge_gauche : 0;
            c.retour_attente = false;
            break;
        case 7:
            modes.retour_auto = v;
            break;
        case 8:
            modes.repetition = v;
            break;
        case 9:
            modes.souris_x10 = v;
            if (v)
                modes.souris = 1;
            else if (modes.souris == 1)
                modes.souris = 0;
            break;
        case 12:
            modes.curseur_clignote = v;
            break;
        case 25:
            modes.curseur_visible = v;
            break;
        case 40:
            modes.bascule_132 = v;
            break;
        case 45:
            modes.retour_inverse = v;
            break;
        case 47:
            if (v)
                entrer_alterne(false);
            else
                quitter_alterne(false);
            break;
        case 66:
            modes.pave_application = v;
            break;
        case 69:
            modes.marges_laterales = v;
            if (!v) {
                marge_gauche = 0;
                marge_droite = colonnes - 1;
            }
            break;
        case 1000:
            modes.souris_x10 = false;
            if (v)
                modes.souris = 1;
            else if (modes.souris == 1)
                modes.souris = 0;
            break;
        case 1002:
        case 1003: {
            const std::uint8_t t = mode == 1002 ? 2 : 3;
            if (v)
                modes.souris = t;
            else if (modes.souris == t)
                modes.souris = 0;
            break;
        }
        case 1004:
            modes.focus = v;
            break;
        case 1005:
            modes.souris_utf8 = v;
            break;
        case 1006:
            modes.souris_sgr = v;
            break;
        case 1007:
            modes.defilement_alterne = v;
            break;
        case 1015:
            modes.souris_urxvt = v;
            break;
        case 1047:
            if (v)
                entrer_alterne(false);
            else
                quitter_alterne(true);
            break;
        case 1048:
            if (v)
                sauver_curseur();
            else
                restaurer_curseur();
            break;
        case 1049:
            if (v && !alterne) {
                sauver_curseur();
                entrer_alterne(true);
            } else if (!v && alterne) {
                quitter_alterne(false);
                restaurer_curseur();
            }
            break;
        case 2004:
            modes.collage_encadre = v;
            break;
        case 2026:
            modes.sortie_synchronisee = v;
            break;
        default:
            break;
    }
}

std::uint8_t Etat::valeur_mode(std::uint16_t mode) const {
    switch (mode) {
        case 1:
            return oui_non(modes.curseur_application);
        case 3:
            return oui_non(modes.colonnes_132);
        case 4:
            return oui_non(modes.defilement_doux);
        case 5:
            return oui_non(modes.video_inverse);
        case 6:
            return oui_non(curseur().origine);
        case 7:
            return oui_non(modes.retour_auto);
        case 8:
            return oui_non(modes.repetition);
        case 9:
            return oui_non(modes.souris == 1 && modes.souris_x10);
        case 12:
            return oui_non(modes.curseur_clignote);
        case 25:
            return oui_non(modes.curseur_visible);
        case 40:
            return oui_non(modes.bascule_132);
        case 45:
            return oui_non(modes.retour_inverse);
        case 47:
        case 1047:
        case 1049:
            return oui_non(alterne);
        case 66:
            return oui_non(modes.pave_application);
        case 69:
            return oui_non(modes.marges_laterales);
        case 1000:
            return oui_non(modes.souris == 1 && !modes.souris_x10);
        case 1002:
            return oui_non(modes.souris == 2);
        case 1003:
            return oui_non(modes.souris == 3);
        case 1004:
            return oui_non(modes.focus);
        case 1005:
            return oui_non(modes.souris_utf8);
        case 1006:
            return oui_non(modes.souris_sgr);
        case 1007:
            return oui_non(modes.defilement_alterne);
        case 1015:
            return oui_non(modes.souris_urxvt);
        case 1048:
            return 1;
        case 2004:
            return oui_non(modes.collage_encadre);
        case 2026:
            return oui_non(modes.sortie_synchronisee);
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
            if (pile_titres.size() >= 16) pile_titres.erase(pile_titres.begin());
            pile_titres.push_back(titre);
            break;
        case 23:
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
            pile.resize(pile.size() > n ? pile.size() - n : 0);
            break;
        }
        case '=': {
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
    if (demande)
        charge_dcs.emplace();
    else
        charge_dcs.reset();
}

void Etat::dcs_octet(std::uint8_t octet) {
    if (charge_dcs && charge_dcs->size() < 16) charge_dcs->push_back(octet);
}

namespace {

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
    charge_dcs.reset();
    std::string corps;
    const grille::Cellule& stylo = curseur().stylo;
    if (demande == " q") {
        corps = std::to_string(modes.forme_curseur * 2 + (modes.curseur_clignote ? 1 : 2)) + " q";
    } else if (demande == "\"q") {
        corps = std::string((stylo.drapeaux & drapeau::protege) ? "1" : "0") + "\"q";
    } else if (demande == "\"p") {
        corps = "64;1\"p";
    } else if (demande == "r") {
        corps = std::to_string(marge_haut + 1) + ";" + std::to_string(marge_bas + 1) + "r";
    } else if (demande == "s") {
        corps = std::to_string(marge_gauche + 1) + ";" + std::to_string(marge_droite + 1) + "s";
    } else if (demande == "t") {
        corps = std::to_string(lignes) + "t";
    } else if (demande == "*|") {
        corps = std::to_string(lignes) + "*|";
    } else if (demande == "m") {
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
        return repondre("\x1bP0$r\x1b\\");
    }
    repondre("\x1bP1$r" + corps + "\x1b\\");
}

}  // namespace orvel_vt::etat
