#include "fenetre_sdl.hpp"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdio>
#include <cstdlib>

namespace orvel_app {

void ecrire_erreur(const std::string& ligne) {
    // The error stream is the last place to report to: a failed write there has no other.
    (void)std::fputs(ligne.c_str(), stderr);
}

// The scale asked by the X resources (Xft.dpi / 96), which SDL does not read.
double echelle_x11() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1.0;
    double echelle = 1.0;
    if (const char* ressources = XResourceManagerString(d)) {
        XrmInitialize();
        XrmDatabase base = XrmGetStringDatabase(ressources);
        char* genre = nullptr;
        XrmValue valeur;
        if (base && XrmGetResource(base, "Xft.dpi", "Xft.Dpi", &genre, &valeur) && valeur.addr) {
            const double dpi = std::atof(valeur.addr);
            if (dpi > 0) echelle = dpi / 96.0;
        }
        if (base) XrmDestroyDatabase(base);
    }
    XCloseDisplay(d);
    return echelle;
}

namespace {

std::optional<ToucheNommee> nommee_de(SDL_Keycode k) {
    switch (k) {
        case SDLK_RETURN:
            return ToucheNommee::Entree;
        case SDLK_KP_ENTER:
            return ToucheNommee::Entree;
        case SDLK_TAB:
            return ToucheNommee::Tab;
        case SDLK_SPACE:
            return ToucheNommee::Espace;
        case SDLK_BACKSPACE:
            return ToucheNommee::Retour;
        case SDLK_ESCAPE:
            return ToucheNommee::Echap;
        case SDLK_UP:
            return ToucheNommee::Haut;
        case SDLK_DOWN:
            return ToucheNommee::Bas;
        case SDLK_RIGHT:
            return ToucheNommee::Droite;
        case SDLK_LEFT:
            return ToucheNommee::Gauche;
        case SDLK_END:
            return ToucheNommee::Fin;
        case SDLK_HOME:
            return ToucheNommee::Debut;
        case SDLK_F1:
            return ToucheNommee::F1;
        case SDLK_F2:
            return ToucheNommee::F2;
        case SDLK_F3:
            return ToucheNommee::F3;
        case SDLK_F4:
            return ToucheNommee::F4;
        case SDLK_F5:
            return ToucheNommee::F5;
        case SDLK_F6:
            return ToucheNommee::F6;
        case SDLK_F7:
            return ToucheNommee::F7;
        case SDLK_F8:
            return ToucheNommee::F8;
        case SDLK_F9:
            return ToucheNommee::F9;
        case SDLK_F10:
            return ToucheNommee::F10;
        case SDLK_F11:
            return ToucheNommee::F11;
        case SDLK_F12:
            return ToucheNommee::F12;
        case SDLK_INSERT:
            return ToucheNommee::Inserer;
        case SDLK_DELETE:
            return ToucheNommee::Supprimer;
        case SDLK_PAGEUP:
            return ToucheNommee::PageHaut;
        case SDLK_PAGEDOWN:
            return ToucheNommee::PageBas;
        default:
            break;
    }
    if (k & SDLK_SCANCODE_MASK) return ToucheNommee::Autre;
    return std::nullopt;
}

}  // namespace

bool est_modificateur(SDL_Keycode k) {
    switch (k) {
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_MODE:
        case SDLK_CAPSLOCK:
        case SDLK_NUMLOCKCLEAR:
            return true;
        default:
            return false;
    }
}

Modificateurs mods_de(Uint16 m) {
    Modificateurs r;
    r.maj = (m & KMOD_SHIFT) != 0;
    r.ctrl = (m & KMOD_CTRL) != 0;
    // Right Alt is AltGr on the layouts that have one: it only chooses characters.
    r.alt = (m & KMOD_LALT) != 0;
    r.super = (m & KMOD_GUI) != 0;
    return r;
}

Frappe frappe_de(const SDL_KeyboardEvent& e) {
    Frappe f;
    const SDL_Keycode k = e.keysym.sym;
    f.nommee = nommee_de(k);
    if (!f.nommee && k > 0 && k < 0x110000) f.caractere = static_cast<char32_t>(k);
    f.position = static_cast<std::uint16_t>(e.keysym.scancode);
    f.mods = mods_de(e.keysym.mod);
    f.texte_suit = !f.nommee || *f.nommee == ToucheNommee::Espace;
    // SDL names every keypad key: its character comes from its position and Num Lock.
    if (const auto p = touche_pave(f.position, (e.keysym.mod & KMOD_NUM) != 0)) {
        f.pave = true;
        f.nommee = p->nommee;
        f.caractere = p->caractere;
        f.texte_suit = !f.nommee;
    }
    return f;
}

}  // namespace orvel_app
