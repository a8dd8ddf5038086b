// Keyboard input of a window, without any window system: a key press as the window layer
// reports it, the joining of a key event with the text event that may follow it, the ⌘
// shortcuts, and the bytes a key sends to the shell or the keys it gives the open panel.
// ⌘ is Super, or Ctrl+Shift for the listed shortcuts only. Every function here is pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvel_app/enregistrements.hpp"

namespace orvel_app {

// The modifiers held during a key press. AltGr and NumLock are never reported here: AltGr
// only chooses the character that the layout produces (it is in `Frappe::texte`).
struct Modificateurs {
    bool maj = false;    // Shift
    bool ctrl = false;   // Control
    bool alt = false;    // Alt / Option (left Alt; AltGr excluded)
    bool super = false;  // Super / Command
    friend bool operator==(const Modificateurs&, const Modificateurs&) = default;
};

// The keys that the layout names rather than types.
enum class ToucheNommee : std::uint8_t {
    Entree,
    Tab,
    Espace,
    Retour,
    Echap,
    Haut,
    Bas,
    Droite,
    Gauche,
    Fin,
    Debut,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Inserer,
    Supprimer,
    PageHaut,
    PageBas,
    SautDeLigne,  // Linefeed, which tools that type text press for a line feed
    Autre,        // any other named key (Caps Lock, Menu, F13, ...): sends nothing
};

// One key press (repeats included; releases and synthetic events are dropped before this).
struct Frappe {
    // Set for a named key; the keypad's Enter is `Entree` with `pave` set.
    std::optional<ToucheNommee> nommee;
    // The key's character on the current layout, ignoring modifiers ("a" for the AZERTY key
    // left of Z, "ф" on a Russian layout); 0 when the key has none.
    char32_t caractere = 0;
    // The key's character with Shift on the current layout ("?" for the US slash key), when
    // the window layer knows it; 0 otherwise. Control with Shift reads it (Ctrl+? is DEL).
    char32_t caractere_maj = 0;
    // The key's position, as a USB HID usage (the window layer's scancode): used only where the
    // layout's character is not Latin, so that shortcuts and control keys still work.
    std::uint16_t position = 0;
    Modificateurs mods;
    // What the layout produced with the current modifiers (AltGr and dead keys applied), UTF-8;
    // filled from the text event that follows the key event, empty when none came.
    std::string texte;
    // The window layer expects a text event for this key. `FusionSaisie` then holds the key
    // until the text arrives or the batch of events ends; it holds every character key in any
    // case, since whether Super+a or Alt+x bring a text event differs between systems.
    bool texte_suit = false;
    // The window layer knows whether a text event follows (`texte_suit` then says so) from
    // what the key types: the text may come in a later batch of events, after other keys even
    // (an input method hands texts back late, in order), and is waited for.
    bool texte_certain = false;
    bool pave = false;   // the key lies on the numeric keypad
    bool morte = false;  // a dead key: it starts a composition and sends nothing itself
};

// Joins each key event with the text event that the window layer posts after it, so that a
// key is acted on once (Super+a is a shortcut and not also an "a"; Alt+x sends ESC x once),
// however the events are batched: texts go to the keys that wait for one, in order. A text
// event with no key waiting (an input method, a composed character) becomes a press of its
// own with that text and no modifiers. Presses come out in the order of their keys.
// The caller feeds the events in order, calls `fin_lot` at the end of each batch of events
// and `vider` before any event that must come after the keys (a click, a focus change), waits
// no longer than `echeance`, and takes the presses that are ready with `prendre`.
class FusionSaisie {
  public:
    using Instant = std::chrono::steady_clock::time_point;
    // How long a key waits for a text that the window layer announced and has not sent.
    static constexpr std::chrono::milliseconds attente_texte{100};

    void touche(Frappe f, Instant maintenant);
    void texte(std::string_view t);
    // A key whose text may come later waits on, until its time is up; the others go.
    void fin_lot(Instant maintenant);
    // Every key goes, with the text it has.
    void vider();
    // When the first key that waits for a later text must go without it.
    [[nodiscard]] std::optional<Instant> echeance() const;
    [[nodiscard]] std::optional<Frappe> prendre();

  private:
    struct EnAttente {
        Frappe frappe;
        Instant limite;
        bool attend = false;  // for its text
    };
    // Presses at the front that wait for nothing more become ready.
    void avancer();
    std::deque<EnAttente> attente_;
    std::deque<Frappe> pretes_;
};

// The shell terminal's modes that key encoding reads; copied from the terminal model's modes
// (same names), under its lock, before each key press.
struct ModesClavier {
    bool curseur_application = false;  // DEC private mode 1: application cursor keys
    bool pave_application = false;     // DEC private mode 66: application keypad (DECKPAM)
    bool focus = false;                // DEC private mode 1004: focus in/out reports
};

// The ⌘ shortcuts.
enum class Raccourci : std::uint8_t {
    ZoomPlus,
    ZoomMoins,
    ZoomDefaut,
    Accepter,
    OuvrirPanneau,
    Defaire,
    Copier,
    Coller,
    NouvelleFenetre,
    NouvelOnglet,
    Fermer,
    Quitter,
};

// The character used to match shortcuts and control keys: the layout's character, or the
// character of the key's position on a US layout when the layout's character is not Latin.
[[nodiscard]] char32_t caractere_utile(const Frappe& f);
// The character that Control combines with: the shifted one when Shift is held and known.
[[nodiscard]] char32_t caractere_controle(const Frappe& f);

// The character of a key position (USB HID usage) on a US layout, or 0.
[[nodiscard]] char32_t caractere_position_us(std::uint16_t position);

// A key of the numeric keypad, by its position (USB HID usage): the character it types, or,
// with Num Lock off, the named key it stands for (the keypad's 5 then names no key). The
// window layer names every keypad key alike, so the position alone tells them apart. None for
// a position off the keypad.
struct TouchePave {
    std::optional<ToucheNommee> nommee;
    char32_t caractere = 0;
    friend bool operator==(const TouchePave&, const TouchePave&) = default;
};
[[nodiscard]] std::optional<TouchePave> touche_pave(std::uint16_t position, bool verr_num);

// The shortcut of a character key, whatever the modifiers; none for named keys.
[[nodiscard]] std::optional<Raccourci> raccourci_de(const Frappe& f);

// Whether ⌘ is held for this key: Super, or Ctrl+Shift on a key of the shortcut table.
[[nodiscard]] bool commande_tenue(const Frappe& f);

// What the session needs to carry out a shortcut.
struct EtatRaccourci {
    bool lien_actif = false;      // the protection link is on
    bool attente = false;         // an action waits for presence
    bool panneau_ouvert = false;  // the full-screen panel is open
    float taille_police = 13.0f;
};
struct EffetRaccourci {
    ActionFenetre action = ActionFenetre::Aucune;
    std::optional<float> zoom;  // the new font size in points, already within bounds
    bool copier = false;
    bool coller = false;
    friend bool operator==(const EffetRaccourci&, const EffetRaccourci&) = default;
};
[[nodiscard]] EffetRaccourci effet_raccourci(Raccourci r, const EtatRaccourci& etat);

// Modifier parameter of key sequences: 1 + Shift + 2 Alt + 4 Control (Super never counts).
[[nodiscard]] int parametre_modificateurs(const Modificateurs& m);

// The bytes a key sends to the shell; empty when it sends nothing. Built whole, so that
// nothing partial reaches the pseudo-terminal.
[[nodiscard]] std::string encoder_pour_shell(const Frappe& f, const ModesClavier& modes);

// The keys that a press gives the open panel (none with Control or Alt, or while presence is
// awaited).
[[nodiscard]] std::vector<TouchePanneau> touches_panneau(const Frappe& f, bool attente);

// Whether a panel key passes the input guard (set for a short while after the panel changed):
// keys that act (toggle, open, letters, clicks) are held back by an active guard.
[[nodiscard]] bool passe_garde(const TouchePanneau& t, bool garde_active);

// The view move of Shift+Home/End/Page Up/Page Down; none for any other key or modifiers.
// A positive delta goes back into the history.
[[nodiscard]] std::optional<std::int32_t> defilement_vue(const Frappe& f,
                                                         std::uint16_t lignes_shell);

// The focus report to write to the shell, when focus reporting is on.
[[nodiscard]] std::optional<std::string_view> octets_focus(bool gagne, const ModesClavier& modes);

// The shell's title as a window shows it: an empty title set by the shell shows the name of
// the program, after the window's title prefix.
[[nodiscard]] std::string titre_fenetre(std::string_view prefixe, std::string_view titre_shell);

// Everything a key press decision reads.
struct ContexteClavier {
    ModesClavier modes;
    EtatRaccourci raccourci;
    bool garde_active = false;  // the panel input guard has not passed yet
    std::uint16_t lignes_shell = 24;
};

// The outcome of one key press, in the order of the decisions: ⌘ shortcuts first, then the
// open panel, then view scrolling, then the shell.
struct Defilement {
    std::int32_t delta;
    friend bool operator==(const Defilement&, const Defilement&) = default;
};
struct OctetsShell {
    std::string octets;  // for the session's one path to the shell (which snaps the view)
    friend bool operator==(const OctetsShell&, const OctetsShell&) = default;
};
using DecisionTouche =
    std::variant<EffetRaccourci, std::vector<TouchePanneau>, Defilement, OctetsShell>;
[[nodiscard]] DecisionTouche decider_touche(const Frappe& f, const ContexteClavier& ctx);

}  // namespace orvel_app
