#include "fenetre_sdl.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace orvel_app {

void ecrire_erreur(const std::string& ligne) {
    // The error stream is the last place to report to: a failed write there has no other.
    (void)std::fputs(ligne.c_str(), stderr);
}

void envoyer_a_l_affichage(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(w, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
        XFlush(info.info.x11.display);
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

// The keys that have a name of their own; both Enter keys are one.
constexpr std::array<std::pair<SDL_Keycode, ToucheNommee>, 28> touches_nommees{{
    {SDLK_RETURN, ToucheNommee::Entree},
    {SDLK_KP_ENTER, ToucheNommee::Entree},
    {SDLK_TAB, ToucheNommee::Tab},
    {SDLK_SPACE, ToucheNommee::Espace},
    {SDLK_BACKSPACE, ToucheNommee::Retour},
    {SDLK_ESCAPE, ToucheNommee::Echap},
    {SDLK_UP, ToucheNommee::Haut},
    {SDLK_DOWN, ToucheNommee::Bas},
    {SDLK_RIGHT, ToucheNommee::Droite},
    {SDLK_LEFT, ToucheNommee::Gauche},
    {SDLK_END, ToucheNommee::Fin},
    {SDLK_HOME, ToucheNommee::Debut},
    {SDLK_F1, ToucheNommee::F1},
    {SDLK_F2, ToucheNommee::F2},
    {SDLK_F3, ToucheNommee::F3},
    {SDLK_F4, ToucheNommee::F4},
    {SDLK_F5, ToucheNommee::F5},
    {SDLK_F6, ToucheNommee::F6},
    {SDLK_F7, ToucheNommee::F7},
    {SDLK_F8, ToucheNommee::F8},
    {SDLK_F9, ToucheNommee::F9},
    {SDLK_F10, ToucheNommee::F10},
    {SDLK_F11, ToucheNommee::F11},
    {SDLK_F12, ToucheNommee::F12},
    {SDLK_INSERT, ToucheNommee::Inserer},
    {SDLK_DELETE, ToucheNommee::Supprimer},
    {SDLK_PAGEUP, ToucheNommee::PageHaut},
    {SDLK_PAGEDOWN, ToucheNommee::PageBas},
}};

std::optional<ToucheNommee> nommee_de(SDL_Keycode k) {
    for (const auto& [code, nom] : touches_nommees)
        if (code == k) return nom;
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

namespace {

// The character of a keysym: Latin-1 keysyms are their code point, Unicode keysyms carry it;
// the legacy keysyms of other scripts give 0, and the key's position then stands in for them.
char32_t caractere_de(KeySym k) {
    if ((k >= 0x20 && k <= 0x7e) || (k >= 0xa0 && k <= 0xff)) return static_cast<char32_t>(k);
    if ((k & 0xff000000UL) == 0x01000000UL) return static_cast<char32_t>(k & 0x00ffffffUL);
    return 0;
}

KeySym keysym_de(XKeyEvent e, unsigned int etat) {
    e.state = etat;
    KeySym k = NoSymbol;
    char texte[8];
    (void)XLookupString(&e, texte, sizeof texte, &k, nullptr);  // only the keysym is wanted
    return k;
}

// Whether SDL makes a text event of the press: it does for the text that the key types,
// unless that begins with a control character. The Latin-1 lookup gives no text for the
// characters beyond it (Cyrillic, the euro sign), which do type one; the keys that type none
// (dead keys, function and modifier keys) have keysyms from 0xFE00 to 0xFFFF.
bool tape_un_texte(XKeyEvent e) {
    char texte[8];
    KeySym k = NoSymbol;
    const int n = XLookupString(&e, texte, sizeof texte, &k, nullptr);
    if (n > 0) {
        const auto premier = static_cast<unsigned char>(texte[0]);
        return premier >= 0x20 && premier != 0x7f;
    }
    return k != NoSymbol && (k < 0xFE00 || (k & 0xff000000UL) == 0x01000000UL);
}

Modificateurs mods_x11(unsigned int etat) {
    Modificateurs m;
    m.maj = (etat & ShiftMask) != 0;
    m.ctrl = (etat & ControlMask) != 0;
    m.alt = (etat & Mod1Mask) != 0;
    m.super = (etat & Mod4Mask) != 0;
    return m;
}

}  // namespace

void ClavierX11::activer() {
    (void)SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // returns the previous state
}

std::optional<Frappe> ClavierX11::evenement_systeme(const SDL_SysWMmsg& message) {
    caractere_maj_ = 0;
    texte_suit_.reset();
    deja_donnee_ = false;
    if (message.subsystem != SDL_SYSWM_X11) return std::nullopt;
    const XEvent& x = message.msg.x11.event;
    if (x.type != KeyPress) return std::nullopt;
    // A press sent by another client (not typed) is not a key of the person's.
    if (x.xkey.send_event) return std::nullopt;
    if (keysym_de(x.xkey, x.xkey.state) == XK_Linefeed) {
        deja_donnee_ = true;
        Frappe f;
        f.nommee = ToucheNommee::SautDeLigne;
        f.mods = mods_x11(x.xkey.state);
        return f;
    }
    // Shift alone, in the key's current group (bits 13 and 14 of the state).
    constexpr unsigned int groupe = 0x6000;
    caractere_maj_ = caractere_de(keysym_de(x.xkey, (x.xkey.state & groupe) | ShiftMask));
    texte_suit_ = tape_un_texte(x.xkey);
    return std::nullopt;
}

std::optional<Frappe> ClavierX11::frappe(const SDL_KeyboardEvent& e) {
    if (deja_donnee_) return std::nullopt;
    Frappe f = frappe_de(e);
    if (!f.nommee && !f.pave) f.caractere_maj = caractere_maj_;
    if (texte_suit_) {
        f.texte_suit = *texte_suit_;
        f.texte_certain = true;
    }
    // A key event that no X press came before (focus regained) has neither.
    caractere_maj_ = 0;
    texte_suit_.reset();
    return f;
}

}  // namespace orvel_app
