/*
 * Reads the clipboard's text through a private X connection that lives for one call. The reader
 * asks the selection's owner to write the text to a property of a hidden window, waits for the
 * notice, then takes the property, which also deletes it. A value of type INCR means the text
 * follows in pieces, gathered until an empty one. UTF-8 is asked for first, and Latin-1 only when
 * the owner refuses it.
 */
#include "presse_papiers_x11.hpp"

#include <poll.h>

#include <climits>
#include <memory>
#include <optional>

#include "socle/utf8.hpp"

// Xlib's macros (None, Bool, Status) come after every header that uses those names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvel_app {

namespace {

// Closing the connection also destroys the window created on it, so the early returns need no
// clean-up of their own.
struct FermerAffichage {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using Affichage = std::unique_ptr<Display, FermerAffichage>;

struct Atomes {
    Atom presse_papiers, utf8, incr, propriete;
    explicit Atomes(Display* d)
        : presse_papiers(XInternAtom(d, "CLIPBOARD", False)),
          utf8(XInternAtom(d, "UTF8_STRING", False)),
          incr(XInternAtom(d, "INCR", False)),
          propriete(XInternAtom(d, "ORVEL_COLLAGE", False)) {}
};

// The next event for `fenetre` that `voulu` accepts, waiting at most `patience`.
template <class F>
std::optional<XEvent> attendre(Display* d, Window fenetre, std::chrono::milliseconds patience,
                               F voulu) {
    // The deadline is fixed once, so unrelated events cannot prolong the wait.
    const auto fin = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Xlib may already hold events in its own queue, which poll on the socket would not see,
        // so the queue is emptied first. XPending also flushes pending requests when that queue is
        // empty; without it the owner might never receive the conversion request.
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            // Events that do not match are lost. The notice for the INCR property itself, sent
            // before SelectionNotify, is dropped this way and is not mistaken for a first piece.
            if (e.xany.window == fenetre && voulu(e)) return e;
        }
        const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(
            fin - std::chrono::steady_clock::now());
        if (reste.count() <= 0) return std::nullopt;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        // A signal only restarts the loop, which works out the remaining time again.
        if (::poll(&p, 1, static_cast<int>(reste.count())) < 0 && errno != EINTR)
            return std::nullopt;
    }
}

// One value of the property, deleted as it is read (which asks an INCR owner for the next).
struct Valeur {
    Atom genre = None;
    std::string octets;
};

Valeur prendre_propriete(Display* d, Window fenetre, Atom propriete) {
    Valeur v;
    int format = 0;
    unsigned long nombre = 0, reste = 0;
    unsigned char* donnees = nullptr;
    // The length counts 32-bit units, hence the division by 4. True deletes the property once it
    // has been read to the end.
    if (XGetWindowProperty(d, fenetre, propriete, 0, LONG_MAX / 4, True, AnyPropertyType, &v.genre,
                           &format, &nombre, &reste, &donnees) != Success)
        return Valeur{};
    if (donnees) {
        // Xlib returns format 32 items as C longs, whatever their size on the wire: where long has
        // 8 bytes, 3 items fill 24 bytes, not 12.
        const std::size_t unite =
            format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
        v.octets.assign(reinterpret_cast<const char*>(donnees), nombre * unite);
        XFree(donnees);
    }
    return v;
}

// The pieces of an INCR transfer, each announced by a new value of the property; an empty
// one ends it.
socle::Resultat<std::string, EchecPressePapiers> recevoir_en_morceaux(
    Display* d, Window fenetre, Atom propriete, std::chrono::milliseconds patience) {
    std::string texte;
    for (;;) {
        const auto e = attendre(d, fenetre, patience, [&](const XEvent& x) {
            return x.type == PropertyNotify && x.xproperty.atom == propriete &&
                   x.xproperty.state == PropertyNewValue;
        });
        if (!e) return socle::echec(EchecPressePapiers::SansReponse);
        const Valeur morceau = prendre_propriete(d, fenetre, propriete);
        if (morceau.octets.empty()) return texte;
        texte += morceau.octets;
    }
}

std::string latin1_en_utf8(std::string_view s) {
    std::string r;
    // The unsigned type matters: byte 0xE9 must become U+00E9, encoded as C3 A9, not a negative
    // number.
    for (const unsigned char c : s) socle::ajouter_utf8(r, c);
    return r;
}

}  // namespace

socle::Resultat<std::string, EchecPressePapiers> lire_presse_papiers_x11(
    std::chrono::milliseconds patience) {
    Affichage d(XOpenDisplay(nullptr));
    if (!d) return socle::echec(EchecPressePapiers::SansEcran);
    const Atomes a(d.get());
    if (XGetSelectionOwner(d.get(), a.presse_papiers) == None)
        return socle::echec(EchecPressePapiers::Vide);
    const Window fenetre =
        XCreateSimpleWindow(d.get(), DefaultRootWindow(d.get()), 0, 0, 1, 1, 0, 0, 0);
    // Selected before the conversion is asked for, so that no piece's notice is missed.
    // SelectionNotify needs no mask.
    XSelectInput(d.get(), fenetre, PropertyChangeMask);
    for (const Atom cible : {a.utf8, static_cast<Atom>(XA_STRING)}) {
        XConvertSelection(d.get(), a.presse_papiers, cible, a.propriete, fenetre, CurrentTime);
        const auto reponse = attendre(d.get(), fenetre, patience,
                                      [](const XEvent& x) { return x.type == SelectionNotify; });
        if (!reponse) return socle::echec(EchecPressePapiers::SansReponse);
        if (reponse->xselection.property == None) continue;  // not in this form
        // Deleting the property starts an INCR transfer.
        const Valeur v = prendre_propriete(d.get(), fenetre, a.propriete);
        std::string texte = v.octets;
        if (v.genre == a.incr)
            texte = ESSAYER(recevoir_en_morceaux(d.get(), fenetre, a.propriete, patience));
        return cible == a.utf8 ? texte : latin1_en_utf8(texte);
    }
    return socle::echec(EchecPressePapiers::SansTexte);
}

}  // namespace orvel_app
