/*
 * Checks how a key press becomes shell bytes, a window shortcut, a scroll of the view or keys for
 * the panel. `FusionSaisie` joins a press with the text event that may follow it; `decider_touche`
 * then picks the destination from the modifiers and the window's state, and `encoder_pour_shell`
 * gives the bytes meant for the shell. Tests concerned with bytes alone call the encoder directly
 * on a hand-built `Frappe`. In the fusion tests the order of presses, texts and batch ends is what
 * is being tested, and times are passed in, so nothing waits on a real clock.
 */
#include "orvel_app/clavier.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvel_app {
namespace {

constexpr Modificateurs aucun{};
constexpr Modificateurs maj{.maj = true};
constexpr Modificateurs ctrl{.ctrl = true};
constexpr Modificateurs alt{.alt = true};
constexpr Modificateurs ctrl_alt{.ctrl = true, .alt = true};
constexpr Modificateurs ctrl_maj{.maj = true, .ctrl = true};
constexpr Modificateurs super{.super = true};
constexpr Modificateurs super_maj{.maj = true, .super = true};

// USB HID usages of a few key positions.
constexpr std::uint16_t pos_a = 4, pos_c = 6, pos_e = 8, pos_q = 20, pos_x = 27, pos_z = 29,
                        pos_1 = 30, pos_2 = 31, pos_6 = 35, pos_0 = 39, pos_espace = 44,
                        pos_moins = 45, pos_egal = 46, pos_slash = 56;

// A character key as the window layer reports it once its text event (if any) is joined.
Frappe car(char32_t c, std::uint16_t pos, Modificateurs m, std::string texte = {}) {
    Frappe f;
    f.caractere = c;
    f.position = pos;
    f.mods = m;
    f.texte = std::move(texte);
    return f;
}

// A named key carries neither character nor text, so the encoder has to work from the name and the
// modifiers.
Frappe nommee(ToucheNommee t, Modificateurs m = aucun) {
    Frappe f;
    f.nommee = t;
    f.mods = m;
    return f;
}

struct CasOctets {
    const char* nom;
    Frappe frappe;
    std::string attendu;
};

// A mismatch is reported with the case's name and the loop goes on, so one run shows each failing
// row. Without a second argument the terminal modes are all at their defaults.
void verifier(const std::vector<CasOctets>& cas, const ModesClavier& modes = {}) {
    for (const auto& c : cas) {
        EXPECT_EQ(encoder_pour_shell(c.frappe, modes), c.attendu) << c.nom;
    }
}

// The starting time is arbitrary: deadlines are checked as offsets from it.
const FusionSaisie::Instant t0{};

// Builds the string byte by byte because a literal holding NUL would be cut at that byte when
// converted to `std::string`; Ctrl+Space has to compare as one byte, not as nothing.
std::string octets(std::initializer_list<int> l) {
    std::string s;
    for (int o : l) s += static_cast<char>(o);
    return s;
}

TEST(Clavier, DisposeUs) {
    // With Control and Shift the shifted character is tried first: `?` gives DEL and `@` gives
    // NUL. `{` has no control code in this table, so the key's own `[` is used: 0x5B & 0x1F =
    // 0x1B.
    Frappe ctrl_question = car(U'/', pos_slash, ctrl_maj);
    ctrl_question.caractere_maj = U'?';
    Frappe ctrl_arobase = car(U'2', pos_2, ctrl_maj);
    ctrl_arobase.caractere_maj = U'@';
    Frappe ctrl_accolade = car(U'[', 47, ctrl_maj);
    ctrl_accolade.caractere_maj = U'{';
    // A letter with Control keeps its low five bits, so `a` (0x61) becomes 0x01, and Alt puts ESC
    // in front. Some digits have control codes too, 2 giving NUL and 6 giving 0x1E, while 1 has
    // none and is sent as itself.
    verifier({
        {"a", car(U'a', pos_a, aucun, "a"), "a"},
        {"Shift+a", car(U'a', pos_a, maj, "A"), "A"},
        {"Ctrl+a", car(U'a', pos_a, ctrl), "\x01"},
        {"Ctrl+Option+a", car(U'a', pos_a, ctrl_alt), "\x1b\x01"},
        {"Alt+x", car(U'x', pos_x, alt, "x"), "\x1bx"},
        {"Ctrl+Space", car(U' ', pos_espace, ctrl), octets({0})},
        {"Ctrl+2", car(U'2', pos_2, ctrl), octets({0})},
        {"Ctrl+@", ctrl_arobase, octets({0})},
        {"Ctrl+?", ctrl_question, "\x7f"},
        {"Ctrl+{ falls back on the key's own character", ctrl_accolade, "\x1b"},
        {"Ctrl+6", car(U'6', pos_6, ctrl), "\x1e"},
        {"Ctrl+1 goes on to the character", car(U'1', pos_1, ctrl), "1"},
        {"a control character as text is not printable", car(U'c', pos_c, aucun, "\x03"), "c"},
        {"a key with nothing", car(0, 0, aucun), ""},
    });
}

TEST(Clavier, DispositionFrancaiseAltGrEtTouchesMortes) {
    // AZERTY: the key at the US "q" position types "a"; AltGr is no modifier, only text.
    verifier({
        {"a", car(U'a', pos_q, aucun, "a"), "a"},
        {"Ctrl+a uses the layout's a", car(U'a', pos_q, ctrl), "\x01"},
        {"Ctrl+q", car(U'q', pos_a, ctrl), "\x11"},
        {"é", car(U'é', pos_2, aucun, "é"), "\xc3\xa9"},
        {"AltGr+à gives @", car(U'à', pos_0, aucun, "@"), "@"},
        {"AltGr+é gives ~", car(U'é', pos_2, aucun, "~"), "~"},
        {"Alt+é", car(U'é', pos_2, alt, "é"), "\x1b\xc3\xa9"},
        {"Ctrl+é is not a control key", car(U'é', pos_2, ctrl), "\xc3\xa9"},
    });
    // A dead circumflex sends nothing; the next key carries the composed character.
    FusionSaisie fusion;
    // Both presses say that a text follows, but a single text comes for the two. It has to go to
    // the `e`, and the dead key must not send its own `^`.
    Frappe morte = car(U'^', 47, aucun);
    morte.morte = true;
    morte.texte_suit = true;
    fusion.touche(morte, t0);
    Frappe e = car(U'e', pos_e, aucun);
    e.texte_suit = true;
    fusion.touche(e, t0);
    fusion.texte("ê");
    fusion.fin_lot(t0);
    std::string envoye;
    int frappes = 0;
    while (auto f = fusion.prendre()) {
        envoye += encoder_pour_shell(*f, {});
        ++frappes;
    }
    // The dead key is still handed out as a press of its own; it simply encodes to no bytes, so
    // the two presses send the two bytes of `ê` and nothing else.
    EXPECT_EQ(frappes, 2);
    EXPECT_EQ(envoye, "\xc3\xaa");
}

TEST(Clavier, DispositionRusseUtiliseLaPositionPourLeControle) {
    // Cyrillic letters have no control code, so the US letter at the same position supplies it:
    // `я` sits on `z`, the 26th letter, hence 0x1A. Without Control the position plays no part and
    // the typed text goes out as UTF-8.
    verifier({
        {"ф", car(U'ф', pos_a, aucun, "ф"), "\xd1\x84"},
        {"Shift+ф", car(U'ф', pos_a, maj, "Ф"), "\xd0\xa4"},
        {"Ctrl+ф is Ctrl+A", car(U'ф', pos_a, ctrl), "\x01"},
        {"Ctrl+Alt+я is ESC Ctrl+Z", car(U'я', pos_z, ctrl_alt), "\x1b\x1a"},
        {"Alt+ф", car(U'ф', pos_a, alt, "ф"), "\x1b\xd1\x84"},
    });
}

TEST(Clavier, ToucheNommees) {
    const ModesClavier normal{};
    const ModesClavier curseur{.curseur_application = true};
    using T = ToucheNommee;
    // The modifier parameter is 1 plus 1 for Shift, 2 for Alt and 4 for Control: Ctrl+Up carries
    // 5, Shift+Ctrl+F5 carries 6. F1 to F4 change from the `ESC O` form to the `ESC [` form once a
    // modifier is held. Enter, Tab, Space, Backspace and Escape take an ESC prefix for Alt
    // instead, except that Shift+Tab stays `ESC [ Z` even with Alt.
    verifier(
        {
            {"Up", nommee(T::Haut), "\x1b[A"},
            {"Ctrl+Up", nommee(T::Haut, ctrl), "\x1b[1;5A"},
            {"Shift+Up", nommee(T::Haut, maj), "\x1b[1;2A"},
            {"Option+Up", nommee(T::Haut, alt), "\x1b[1;3A"},
            {"Home", nommee(T::Debut), "\x1b[H"},
            {"F1", nommee(T::F1), "\x1bOP"},
            {"Ctrl+F4", nommee(T::F4, ctrl), "\x1b[1;5S"},
            {"F5", nommee(T::F5), "\x1b[15~"},
            {"Shift+Ctrl+F5", nommee(T::F5, ctrl_maj), "\x1b[15;6~"},
            {"F12", nommee(T::F12), "\x1b[24~"},
            {"Delete", nommee(T::Supprimer), "\x1b[3~"},
            {"Page Down", nommee(T::PageBas), "\x1b[6~"},
            {"Enter", nommee(T::Entree), "\r"},
            {"Alt+Enter", nommee(T::Entree, alt), "\x1b\r"},
            {"Linefeed", nommee(T::SautDeLigne), "\n"},
            {"Alt+Linefeed", nommee(T::SautDeLigne, alt), "\x1b\n"},
            {"Tab", nommee(T::Tab), "\t"},
            {"Shift+Tab", nommee(T::Tab, maj), "\x1b[Z"},
            {"Shift+Option+Tab", nommee(T::Tab, Modificateurs{.maj = true, .alt = true}), "\x1b[Z"},
            {"Alt+Tab", nommee(T::Tab, alt), "\x1b\t"},
            {"Ctrl+Space", nommee(T::Espace, ctrl), octets({0})},
            {"Alt+Space", nommee(T::Espace, alt), "\x1b "},
            {"Backspace", nommee(T::Retour), "\x7f"},
            {"Ctrl+Backspace", nommee(T::Retour, ctrl), "\x08"},
            {"Alt+Backspace", nommee(T::Retour, alt), "\x1b\x7f"},
            {"Alt+Escape", nommee(T::Echap, alt), "\x1b\x1b"},
            {"Caps Lock", nommee(T::Autre), ""},
        },
        normal);
    // Cursor-key mode changes the prefix of unmodified arrows, Home and End. A modifier needs the
    // parameter, which the `ESC O` form here does not carry, so Ctrl+Up keeps its normal sequence.
    verifier(
        {
            {"Up in cursor-key mode", nommee(T::Haut), "\x1bOA"},
            {"End in cursor-key mode", nommee(T::Fin), "\x1bOF"},
            {"Ctrl+Up ignores the mode", nommee(T::Haut, ctrl), "\x1b[1;5A"},
            {"Page Up ignores the mode", nommee(T::PageHaut), "\x1b[5~"},
        },
        curseur);
}

TEST(Clavier, PaveNumerique) {
    // Position 0 is enough here, because the `pave` flag marks the press as a keypad key.
    auto pave = [](char32_t c, Modificateurs m, std::string texte) {
        Frappe f = car(c, 0, m, std::move(texte));
        f.pave = true;
        return f;
    };
    Frappe entree = nommee(ToucheNommee::Entree);
    entree.pave = true;
    const ModesClavier application{.pave_application = true};
    // Digits and `*` are sent as `ESC O` and the character plus 0x40: `5` (0x35) becomes `u`
    // (0x75), `*` (0x2A) becomes `j` (0x6A). `=` does not follow that sum and gives `X`. Shift
    // turns the mode off for the press, and the comma has no sequence, so both send their text.
    verifier(
        {
            {"5", pave(U'5', aucun, "5"), "\x1bOu"},
            {"0", pave(U'0', aucun, "0"), "\x1bOp"},
            {"*", pave(U'*', aucun, "*"), "\x1bOj"},
            {"=", pave(U'=', aucun, "="), "\x1bOX"},
            {"Shift+5 gives the digit", pave(U'5', maj, "5"), "5"},
            {"comma is sent as typed", pave(U',', aucun, ","), ","},
            {"Enter", entree, "\x1bOM"},
        },
        application);
    // The same presses outside the mode behave like the main keyboard's keys.
    verifier({
        {"5 without the mode", pave(U'5', aucun, "5"), "5"},
        {"Enter without the mode", entree, "\r"},
    });
}

// The window layer names every keypad key alike: its position and Num Lock tell what it is.
TEST(Clavier, ToucheDuPaveParSaPosition) {
    using T = ToucheNommee;
    // An empty `attendu` means that the position is not on the keypad, so the caller must treat
    // the key as an ordinary one.
    struct Cas {
        std::uint16_t position;
        bool verr_num;
        std::optional<TouchePave> attendu;
    };
    // Position 93 types 5 with Num Lock and is a named key that sends nothing without it, while 95
    // and 99 turn into Home and Delete. `*` stays a character with Num Lock off. The main row's
    // zero, last in the table, is refused.
    const std::vector<Cas> cas{
        {93, true, TouchePave{std::nullopt, U'5'}},  {93, false, TouchePave{T::Autre, 0}},
        {95, false, TouchePave{T::Debut, 0}},        {99, false, TouchePave{T::Supprimer, 0}},
        {85, false, TouchePave{std::nullopt, U'*'}}, {133, true, TouchePave{std::nullopt, U','}},
        {88, true, TouchePave{T::Entree, 0}},        {pos_0, true, std::nullopt},
    };
    for (const auto& c : cas)
        EXPECT_EQ(touche_pave(c.position, c.verr_num), c.attendu) << c.position;

    // The keypad's 5 in keypad mode, built as the window layer builds it.
    Frappe cinq;
    cinq.pave = true;
    // The two modes read different fields of the same press: the character picks the keypad
    // sequence, and the text is what is typed outside that mode. Both have to be filled in.
    cinq.caractere = touche_pave(93, true)->caractere;
    cinq.texte = "5";
    EXPECT_EQ(encoder_pour_shell(cinq, ModesClavier{.pave_application = true}), "\x1bOu");
    EXPECT_EQ(encoder_pour_shell(cinq, ModesClavier{}), "5");
}

TEST(Clavier, FusionEnvoieUneFoisLesToucheSuivieDeTexte) {
    ContexteClavier ctx;
    // Without the link, Super+a would have no effect and the first decision could not show that
    // the shortcut was recognised.
    ctx.raccourci.lien_actif = true;
    FusionSaisie fusion;
    // Super+a then its text event: one press, the shortcut, nothing typed.
    Frappe sa = car(U'a', pos_a, super);
    sa.texte_suit = true;
    fusion.touche(sa, t0);
    fusion.texte("a");
    // Alt+x then its text, though the window layer did not announce one: ESC x once.
    fusion.touche(car(U'x', pos_x, alt), t0);
    fusion.texte("x");
    // Text from an input method, with no key before it.
    fusion.texte("日本");
    fusion.fin_lot(t0);
    std::vector<DecisionTouche> decisions;
    while (auto f = fusion.prendre()) decisions.push_back(decider_touche(*f, ctx));
    // Five calls give three decisions, since two texts were absorbed by the key before them. The
    // input method's text becomes a press of its own, with no key.
    ASSERT_EQ(decisions.size(), 3u);
    EXPECT_EQ(std::get<EffetRaccourci>(decisions[0]).action, ActionFenetre::Accepter);
    EXPECT_EQ(std::get<OctetsShell>(decisions[1]).octets, "\x1bx");
    EXPECT_EQ(std::get<OctetsShell>(decisions[2]).octets, "日本");
}

TEST(Clavier, FusionRelacheUneToucheDontLeTexteNeVientPas) {
    FusionSaisie fusion;
    Frappe ctrl_a = car(U'a', pos_a, ctrl);
    ctrl_a.texte_suit = true;
    // The press announces a text but does not mark it as certain, which is why a following key or
    // the end of the batch is enough to release it.
    fusion.touche(ctrl_a, t0);
    EXPECT_FALSE(fusion.prendre().has_value());     // held for its text
    fusion.touche(nommee(ToucheNommee::Haut), t0);  // the next key releases it, in order
    auto premiere = fusion.prendre();
    auto seconde = fusion.prendre();
    ASSERT_TRUE(premiere && seconde);
    // Released without text, the press still encodes from its character and Control, so no
    // keystroke is lost.
    EXPECT_EQ(encoder_pour_shell(*premiere, {}), "\x01");
    EXPECT_EQ(encoder_pour_shell(*seconde, {}), "\x1b[A");  // a named key is not held
    EXPECT_FALSE(fusion.prendre().has_value());
    fusion.touche(car(U'b', 5, ctrl), t0);
    fusion.fin_lot(t0);  // the batch ended: no text is coming
    auto troisieme = fusion.prendre();
    ASSERT_TRUE(troisieme);
    EXPECT_EQ(encoder_pour_shell(*troisieme, {}), "\x02");
}

// Keys that the window layer knows type a text, whose texts come late (an input method hands
// them back after the next key, or in the next batch of events): each key goes once, with
// its own text, in order; one whose text never comes goes without it once its time is up.
TEST(Clavier, FusionAttendLeTexteAnnonceQuelQueSoitLeLot) {
    auto certaine = [](char32_t c, std::uint16_t pos, Modificateurs m, bool texte) {
        // `texte_certain` means that the window layer's word on whether a text follows can be
        // relied on. When one is due, the press then outlives the end of its batch, unlike in the
        // previous test.
        Frappe f = car(c, pos, m);
        f.texte_suit = texte;
        f.texte_certain = true;
        return f;
    };
    FusionSaisie fusion;
    std::string envoye;
    auto prendre = [&] {
        while (auto f = fusion.prendre()) envoye += encoder_pour_shell(*f, {});
    };
    fusion.touche(certaine(U'a', pos_a, aucun, true), t0);
    fusion.touche(certaine(U'8', 37, aucun, true), t0);
    fusion.fin_lot(t0);
    prendre();
    // Both keys are still waiting, although a second key came and the batch ended.
    EXPECT_EQ(envoye, "");
    fusion.texte("a");
    // Shift+n: the key's character is "n", its text "N".
    fusion.touche(certaine(U'n', 17, maj, true), t0);
    // Ctrl+c expects no text and could go at once, but it has to queue behind the Shift+n before
    // it, or the shell would get the two in the wrong order.
    fusion.touche(certaine(U'c', pos_c, ctrl, false), t0);
    // Texts go to the oldest press still waiting: this one completes the `8` key, not the Shift+n
    // pressed after it.
    fusion.texte("8");
    fusion.fin_lot(t0 + std::chrono::milliseconds(1));
    prendre();
    EXPECT_EQ(envoye, "a8");
    fusion.texte("N");
    fusion.fin_lot(t0 + std::chrono::milliseconds(2));
    prendre();
    // The arrival of `N` completes Shift+n, and the Ctrl+c held behind it follows in the same
    // pass.
    EXPECT_EQ(envoye, "a8N\x03");
    fusion.touche(certaine(U'z', pos_z, aucun, true), t0);
    // The deadline counts from the time of the press, which is t0 here although later times were
    // already passed to `fin_lot`.
    EXPECT_EQ(fusion.echeance(), t0 + FusionSaisie::attente_texte);
    // Reaching the deadline exactly counts as expired, and the key then goes out by its own
    // character, `z`.
    fusion.fin_lot(t0 + FusionSaisie::attente_texte);
    prendre();
    EXPECT_EQ(envoye, "a8N\x03z");
    // With nothing held there is no deadline, so the event loop has no reason to wake up for the
    // keyboard.
    EXPECT_FALSE(fusion.echeance());
}

struct CasRaccourci {
    const char* nom;
    Frappe frappe;
    EffetRaccourci attendu;
};

TEST(Clavier, RaccourcisCommande) {
    // The size of 20 points makes the three zoom results distinct: one step up is 21, one step
    // down 19, and the reset goes to 13 whatever the current size.
    const EtatRaccourci etat{.lien_actif = true, .taille_police = 20.0f};
    auto action = [](ActionFenetre a) {
        EffetRaccourci e;
        e.action = a;
        return e;
    };
    auto zoom = [](float z) {
        EffetRaccourci e;
        e.zoom = z;
        return e;
    };
    EffetRaccourci copie, collage;
    copie.copier = true;
    collage.coller = true;
    // On the French layout zero is the shifted character of the `à` key, so the shortcut has to
    // look at `caractere_maj` as well as at the plain character.
    Frappe zero_azerty = car(U'à', pos_0, ctrl_maj);
    zero_azerty.caractere_maj = U'0';
    // Latin letters are matched by the layout's character, which keeps French Super+a from
    // quitting although it sits on the US `q` key. Cyrillic ones fall back to the position. An
    // unknown combination with Super gives an empty effect and is swallowed rather than typed into
    // the shell.
    const std::vector<CasRaccourci> cas = {
        {"French Ctrl+Shift+0 (Shift on the à key)", zero_azerty, zoom(13)},
        {"Super+=", car(U'=', pos_egal, super), zoom(21)},
        {"Ctrl+Shift+= (Shift consumed)", car(U'=', pos_egal, ctrl_maj), zoom(21)},
        {"Ctrl+Shift+-", car(U'-', pos_moins, ctrl_maj), zoom(19)},
        {"Ctrl+Shift+0", car(U'0', pos_0, ctrl_maj), zoom(13)},
        {"Super+a", car(U'a', pos_a, super), action(ActionFenetre::Accepter)},
        {"Super+Shift+A", car(U'a', pos_a, super_maj), action(ActionFenetre::Accepter)},
        {"Super+Shift+J", car(U'j', 13, super_maj), action(ActionFenetre::OuvrirPanneau)},
        {"Ctrl+Shift+z", car(U'z', pos_z, ctrl_maj), action(ActionFenetre::Defaire)},
        {"French Super+a is not quit", car(U'a', pos_q, super), action(ActionFenetre::Accepter)},
        {"French Super+q quits", car(U'q', pos_a, super), action(ActionFenetre::Quitter)},
        {"French Super+w", car(U'w', pos_z, super), action(ActionFenetre::Fermer)},
        {"Russian Super+ф", car(U'ф', pos_a, super), action(ActionFenetre::Accepter)},
        {"Russian Ctrl+Shift+я", car(U'я', pos_z, ctrl_maj), action(ActionFenetre::Defaire)},
        {"Super+c", car(U'c', pos_c, super), copie},
        {"Super+v", car(U'v', 25, super), collage},
        {"Super+n", car(U'n', 17, super), action(ActionFenetre::NouvelleFenetre)},
        {"Super+t", car(U't', 23, super), action(ActionFenetre::NouvelOnglet)},
        {"Super+x does nothing", car(U'x', pos_x, super), EffetRaccourci{}},
        {"Super+Up does nothing", nommee(ToucheNommee::Haut, super), EffetRaccourci{}},
        {"Super+é does nothing", car(U'é', pos_2, super), EffetRaccourci{}},
    };
    for (const auto& c : cas) {
        ContexteClavier ctx;
        ctx.raccourci = etat;
        const auto d = decider_touche(c.frappe, ctx);
        // Checked before `std::get`, which would throw on another kind of decision and end the
        // test without the case's name.
        ASSERT_TRUE(std::holds_alternative<EffetRaccourci>(d)) << c.nom;
        EXPECT_EQ(std::get<EffetRaccourci>(d), c.attendu) << c.nom;
    }
}

TEST(Clavier, RaccourcisSelonLEtat) {
    // Zooming stops at 72 and 5 points: at a limit the effect carries the same size, not a step
    // beyond it.
    EXPECT_EQ(effet_raccourci(Raccourci::ZoomPlus, {.taille_police = 72}).zoom, 72.0f);
    EXPECT_EQ(effet_raccourci(Raccourci::ZoomMoins, {.taille_police = 5}).zoom, 5.0f);
    // The three panel commands need the link and are held back while the panel is waiting; in
    // either case the effect is empty.
    for (auto r : {Raccourci::Accepter, Raccourci::OuvrirPanneau, Raccourci::Defaire}) {
        EXPECT_EQ(effet_raccourci(r, {.lien_actif = false}), EffetRaccourci{});
        EXPECT_EQ(effet_raccourci(r, {.lien_actif = true, .attente = true}), EffetRaccourci{});
    }
    // Copy and paste do nothing while the panel is open, but closing the window and quitting must
    // keep working.
    const EtatRaccourci ouvert{.lien_actif = true, .panneau_ouvert = true};
    EXPECT_EQ(effet_raccourci(Raccourci::Copier, ouvert), EffetRaccourci{});
    EXPECT_EQ(effet_raccourci(Raccourci::Coller, ouvert), EffetRaccourci{});
    EXPECT_EQ(effet_raccourci(Raccourci::Fermer, ouvert).action, ActionFenetre::Fermer);
    EXPECT_EQ(effet_raccourci(Raccourci::Quitter, ouvert).action, ActionFenetre::Quitter);
}

// Unlike with Super, a Control+Shift combination that is no shortcut stays usable by programs: `x`
// gives 0x18, and Up carries the parameter 1 + 1 + 4 = 6.
TEST(Clavier, CtrlMajHorsTableVaAuShell) {
    ContexteClavier ctx;
    auto d = decider_touche(car(U'x', pos_x, ctrl_maj), ctx);
    EXPECT_EQ(std::get<OctetsShell>(d).octets, "\x18");
    d = decider_touche(nommee(ToucheNommee::Haut, ctrl_maj), ctx);
    EXPECT_EQ(std::get<OctetsShell>(d).octets, "\x1b[1;6A");
}

TEST(Clavier, PanneauOuvert) {
    ContexteClavier ctx;
    ctx.raccourci = {.lien_actif = true, .panneau_ouvert = true};
    // `std::get` throws unless the decision is a list of panel keys, so an empty list proves that
    // the key was swallowed and did not reach the shell.
    auto touches = [&](const Frappe& f) {
        return std::get<std::vector<TouchePanneau>>(decider_touche(f, ctx));
    };
    using G = GenreTouche;
    EXPECT_EQ(touches(nommee(ToucheNommee::Haut)), (std::vector{TouchePanneau::de(G::Haut)}));
    EXPECT_EQ(touches(nommee(ToucheNommee::PageBas)), (std::vector{TouchePanneau::de(G::PageBas)}));
    EXPECT_EQ(touches(nommee(ToucheNommee::Echap)), (std::vector{TouchePanneau::de(G::Fermer)}));
    EXPECT_EQ(touches(nommee(ToucheNommee::Entree)), (std::vector{TouchePanneau::de(G::Ouvrir)}));
    EXPECT_TRUE(touches(nommee(ToucheNommee::F5)).empty());
    // The typed text decides, not the key's character: three characters make three panel keys, and
    // the space becomes the toggle.
    EXPECT_EQ(touches(car(U'a', pos_q, aucun, "a b")),
              (std::vector{TouchePanneau::lettre(U'a'), TouchePanneau::de(G::Basculer),
                           TouchePanneau::lettre(U'b')}));
    // Control and Alt combinations are dropped whole; the second one has a text, and it still must
    // not act as a plain `a`.
    EXPECT_TRUE(touches(car(U'a', pos_a, ctrl)).empty());
    EXPECT_TRUE(touches(car(U'a', pos_a, alt, "a")).empty());
    // Super still works as ⌘ with the panel open.
    EXPECT_EQ(std::get<EffetRaccourci>(decider_touche(car(U'w', 26, super), ctx)).action,
              ActionFenetre::Fermer);

    ctx.garde_active = true;  // the panel just changed: keys that act are held back
    EXPECT_TRUE(touches(nommee(ToucheNommee::Entree)).empty());
    EXPECT_TRUE(touches(car(U'v', 25, aucun, "v")).empty());
    // Keys that close or move act on nothing by mistake, so the guard lets them through; opening,
    // letters and clicks are stopped while the wheel passes.
    EXPECT_EQ(touches(nommee(ToucheNommee::Echap)), (std::vector{TouchePanneau::de(G::Fermer)}));
    EXPECT_EQ(touches(nommee(ToucheNommee::Bas)), (std::vector{TouchePanneau::de(G::Bas)}));
    EXPECT_FALSE(passe_garde(TouchePanneau{G::Clic, false, 3, 4}, true));
    EXPECT_TRUE(passe_garde(TouchePanneau{G::Molette, true, 0, 0}, true));

    ctx.garde_active = false;
    // Waiting is stricter than the guard: even an arrow, which the guard lets through, is dropped.
    ctx.raccourci.attente = true;
    EXPECT_TRUE(touches(nommee(ToucheNommee::Haut)).empty());
    // With the link off the keys are swallowed too, even though the panel is still marked open.
    ctx.raccourci = {.lien_actif = false, .panneau_ouvert = true};
    EXPECT_TRUE(touches(nommee(ToucheNommee::Haut)).empty());
}

TEST(Clavier, DefilementDeLaVue) {
    ContexteClavier ctx;
    ctx.lignes_shell = 24;
    auto decision = [&](const Frappe& f) { return decider_touche(f, ctx); };
    // A page is one line less than the screen, 24 - 1 = 23, so one line stays in view as a
    // landmark. Positive deltas go up into the history, negative ones back down.
    EXPECT_EQ(std::get<Defilement>(decision(nommee(ToucheNommee::PageHaut, maj))).delta, 23);
    EXPECT_EQ(std::get<Defilement>(decision(nommee(ToucheNommee::PageBas, maj))).delta, -23);
    // Home and End use one very large delta with opposite signs instead of the real length of the
    // history, which this decision is not given.
    EXPECT_EQ(std::get<Defilement>(decision(nommee(ToucheNommee::Debut, maj))).delta, 0x3FFFFFFF);
    EXPECT_EQ(std::get<Defilement>(decision(nommee(ToucheNommee::Fin, maj))).delta, -0x3FFFFFFF);
    // Exactly Shift: with Control the key goes to the shell.
    EXPECT_EQ(std::get<OctetsShell>(decision(nommee(ToucheNommee::PageHaut, ctrl_maj))).octets,
              "\x1b[5;6~");
    // Shift alone does not make every key a scroll: Up is not one of the scrolling keys and keeps
    // its sequence with parameter 2.
    EXPECT_EQ(std::get<OctetsShell>(decision(nommee(ToucheNommee::Haut, maj))).octets, "\x1b[1;2A");
}

TEST(Clavier, TitreDeLaFenetre) {
    EXPECT_EQ(titre_fenetre("● ", ""), "● Gruvelin");
    EXPECT_EQ(titre_fenetre("", "vim notes.txt"), "vim notes.txt");
}

TEST(Clavier, RapportDeFocus) {
    // Until the program turns on focus reports there is no value at all, so that nothing
    // unexpected is typed into the shell. Once on, gaining focus sends `ESC [ I` and losing it
    // `ESC [ O`.
    EXPECT_FALSE(octets_focus(true, {}).has_value());
    const ModesClavier focus{.focus = true};
    EXPECT_EQ(octets_focus(true, focus), "\x1b[I");
    EXPECT_EQ(octets_focus(false, focus), "\x1b[O");
}

}  // namespace
}  // namespace orvel_app
