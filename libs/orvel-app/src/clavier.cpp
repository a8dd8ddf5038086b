/*
 * Carries a key press from raw events to a decision. FusionSaisie pairs key events with the text
 * events that follow them and releases finished presses in arrival order through prendre.
 * decider_touche then tries the destinations in a fixed order: shortcuts, the open panel,
 * scrolling of the view, and last the bytes for the shell. Shortcuts and control bytes share one
 * rule for characters outside the Latin script, which fall back to what a US layout has at the
 * same position. Apart from FusionSaisie the functions keep no state: what they need of the window
 * comes in as arguments.
 */
#include "orvel_app/clavier.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "orvel_app/grille.hpp"
#include "socle/utf8.hpp"

namespace orvel_app {

// ----- Joining key and text events -----

void FusionSaisie::touche(Frappe f, Instant maintenant) {
    // A key that only may have a text has none once another key comes.
    for (auto& e : attente_)
        if (!e.frappe.texte_certain) e.attend = false;
    // A press with certain knowledge waits only if its text is announced. An uncertain one also
    // waits when it is not a named key, since a character key may well produce text.
    const bool attend = f.texte_certain ? f.texte_suit : (f.texte_suit || !f.nommee);
    attente_.push_back(EnAttente{std::move(f), maintenant + attente_texte, attend});
    avancer();
}

// Text goes to the oldest press still waiting. With none waiting it becomes a press of its own
// with no key, queued behind the others so that order holds.
void FusionSaisie::texte(std::string_view t) {
    const auto e =
        std::find_if(attente_.begin(), attente_.end(), [](const EnAttente& a) { return a.attend; });
    if (e != attente_.end()) {
        e->frappe.texte.assign(t);
        e->attend = false;
    } else {
        Frappe seule;
        seule.texte.assign(t);
        attente_.push_back(EnAttente{std::move(seule), {}, false});
    }
    avancer();
}

void FusionSaisie::fin_lot(Instant maintenant) {
    // The end of a batch settles the uncertain presses: their text would have come by now. Presses
    // sure of a text go on waiting until their limit, after which they are released without it.
    for (auto& e : attente_)
        if (!e.frappe.texte_certain || e.limite <= maintenant) e.attend = false;
    avancer();
}

// Gives up on the missing texts, so that the waiting presses can all be taken at once.
void FusionSaisie::vider() {
    for (auto& e : attente_) e.attend = false;
    avancer();
}

// The first waiting press is enough: limits are the arrival time plus a constant, so it has the
// earliest one as long as the clock does not go back.
std::optional<FusionSaisie::Instant> FusionSaisie::echeance() const {
    for (const auto& e : attente_)
        if (e.attend) return e.limite;
    return std::nullopt;
}

void FusionSaisie::avancer() {
    // Stops at the first press still waiting, even if later ones are complete. If A waits for its
    // text and B is finished, B stays behind A, or the letters would be typed in the wrong order.
    while (!attente_.empty() && !attente_.front().attend) {
        pretes_.push_back(std::move(attente_.front().frappe));
        attente_.pop_front();
    }
}

std::optional<Frappe> FusionSaisie::prendre() {
    if (pretes_.empty()) return std::nullopt;
    Frappe f = std::move(pretes_.front());
    pretes_.pop_front();
    return f;
}

// ----- Characters -----

char32_t caractere_position_us(std::uint16_t position) {
    // USB HID usages of the main block, as a US layout types them without Shift.
    if (position >= 4 && position <= 29) return U'a' + (position - 4);
    // The digits run from 1 to 9 here, so 30 gives "1" and 38 gives "9"; zero comes after the
    // nine, at 39, and needs its own case.
    if (position >= 30 && position <= 38) return U'1' + (position - 30);
    switch (position) {
        case 39:
            return U'0';
        case 44:
            return U' ';
        case 45:
            return U'-';
        case 46:
            return U'=';
        case 47:
            return U'[';
        case 48:
            return U']';
        case 49:
            return U'\\';
        case 50:
            return U'\\';
        case 51:
            return U';';
        case 52:
            return U'\'';
        case 53:
            return U'`';
        case 54:
            return U',';
        case 55:
            return U'.';
        case 56:
            return U'/';
        default:
            return 0;
    }
}

// Gives either a named key or a character, not both. Position 90 is "2" with Num Lock and Bas
// without it, while 84 is "/" both ways. A position outside the keypad gives nothing, so the
// caller can tell it from a keypad key.
std::optional<TouchePave> touche_pave(std::uint16_t position, bool verr_num) {
    using T = ToucheNommee;
    struct Pave {
        std::uint16_t position;
        char32_t caractere;
        std::optional<ToucheNommee> sans_verr_num;  // none: the same character either way
    };
    static constexpr std::array<Pave, 18> pave{{
        {84, U'/', {}},
        {85, U'*', {}},
        {86, U'-', {}},
        {87, U'+', {}},
        {89, U'1', T::Fin},
        {90, U'2', T::Bas},
        {91, U'3', T::PageBas},
        {92, U'4', T::Gauche},
        {93, U'5', T::Autre},
        {94, U'6', T::Droite},
        {95, U'7', T::Debut},
        {96, U'8', T::Haut},
        {97, U'9', T::PageHaut},
        {98, U'0', T::Inserer},
        {99, U'.', T::Supprimer},
        {103, U'=', {}},
        {133, U',', {}},
        {88, 0, T::Entree},
    }};
    for (const Pave& p : pave) {
        if (p.position != position) continue;
        // Enter is the one entry with no character, so it stays a named key whatever Num Lock
        // says.
        if (p.caractere == 0) return TouchePave{p.sans_verr_num, 0};
        if (!verr_num && p.sans_verr_num) return TouchePave{p.sans_verr_num, 0};
        return TouchePave{std::nullopt, p.caractere};
    }
    return std::nullopt;
}

namespace {

// Covers the blocks of Latin letters, and with everything below 0x0250 also digits, ASCII
// punctuation and control codes, which therefore keep their own value in latin_ou_position.
bool est_latin(char32_t c) {
    return c < 0x0250 || (c >= 0x1E00 && c < 0x1F00) || (c >= 0x2C60 && c < 0x2C80) ||
           (c >= 0xA720 && c < 0xA800);
}

bool imprimable(char32_t c) {
    // Leaves out the control codes below the space, DEL and the C1 range up to 0x9F.
    return c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
}

bool contient_imprimable(std::string_view texte) {
    for (std::size_t i = 0; i < texte.size();) {
        const auto pas = socle::decoder_utf8(texte, i);
        if (imprimable(pas.point)) return true;
        i += pas.longueur;
    }
    return false;
}

std::string en_utf8(char32_t c) {
    std::string s;
    socle::ajouter_utf8(s, c);
    return s;
}

}  // namespace

namespace {

char32_t latin_ou_position(char32_t c, std::uint16_t position) {
    // Lets shortcuts work on other scripts: the Cyrillic U+0441 at position 6 gives "c", so it
    // still copies. A position with no US character keeps the original one.
    if (c != 0 && !est_latin(c)) {
        if (const char32_t us = caractere_position_us(position); us != 0) return us;
    }
    return c;
}

}  // namespace

char32_t caractere_utile(const Frappe& f) {
    return latin_ou_position(f.caractere, f.position);
}

char32_t caractere_controle(const Frappe& f) {
    // Looks at the shifted character first, since some control bytes belong to it, such as "?" or
    // "_" on a US layout.
    if (f.mods.maj && f.caractere_maj != 0) return latin_ou_position(f.caractere_maj, f.position);
    return caractere_utile(f);
}

// ----- Shortcuts -----

namespace {

// Capitals are matched for A, J and Z; the letters c, v, n, t, w and q are matched in lower case
// alone.
std::optional<Raccourci> raccourci_du_caractere(char32_t c) {
    switch (c) {
        case U'+':
        case U'=':
            return Raccourci::ZoomPlus;
        case U'-':
            return Raccourci::ZoomMoins;
        case U'0':
            return Raccourci::ZoomDefaut;
        case U'a':
        case U'A':
            return Raccourci::Accepter;
        case U'j':
        case U'J':
            return Raccourci::OuvrirPanneau;
        case U'z':
        case U'Z':
            return Raccourci::Defaire;
        case U'c':
            return Raccourci::Copier;
        case U'v':
            return Raccourci::Coller;
        case U'n':
            return Raccourci::NouvelleFenetre;
        case U't':
            return Raccourci::NouvelOnglet;
        case U'w':
            return Raccourci::Fermer;
        case U'q':
            return Raccourci::Quitter;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<Raccourci> raccourci_de(const Frappe& f) {
    // Named and dead keys are never shortcuts, even if they carry a character.
    if (f.nommee || f.morte) return std::nullopt;
    if (const auto r = raccourci_du_caractere(caractere_utile(f))) return r;
    // Where the layout puts a shortcut's character under Shift (the AZERTY "0"), Shift held
    // with ⌘ reaches it.
    if (f.mods.maj && f.caractere_maj != 0) {
        return raccourci_du_caractere(latin_ou_position(f.caractere_maj, f.position));
    }
    return std::nullopt;
}

bool commande_tenue(const Frappe& f) {
    if (f.mods.super) return true;
    // Super claims any key, but Ctrl+Shift claims one only when it names a shortcut. Other
    // Ctrl+Shift keys must still reach the panel or the shell.
    return f.mods.ctrl && f.mods.maj && raccourci_de(f).has_value();
}

EffetRaccourci effet_raccourci(Raccourci r, const EtatRaccourci& etat) {
    EffetRaccourci e;
    // Accepter, OuvrirPanneau and Defaire need an active link and no pending request. Otherwise
    // the effect stays empty, but the key is still used up and does not reach the shell.
    const bool protection = etat.lien_actif && !etat.attente;
    switch (r) {
        case Raccourci::ZoomPlus:
            // Both zoom steps pass through the clamp, so repeated presses stop at its bounds.
            e.zoom = borner_taille_police(etat.taille_police + 1.0f);
            break;
        case Raccourci::ZoomMoins:
            e.zoom = borner_taille_police(etat.taille_police - 1.0f);
            break;
        case Raccourci::ZoomDefaut:
            e.zoom = taille_police_initiale;
            break;
        case Raccourci::Accepter:
            if (protection) e.action = ActionFenetre::Accepter;
            break;
        case Raccourci::OuvrirPanneau:
            if (protection) e.action = ActionFenetre::OuvrirPanneau;
            break;
        case Raccourci::Defaire:
            if (protection) e.action = ActionFenetre::Defaire;
            break;
        case Raccourci::Copier:
            // Copy and paste are turned off while the panel is open.
            e.copier = !etat.panneau_ouvert;
            break;
        case Raccourci::Coller:
            e.coller = !etat.panneau_ouvert;
            break;
        case Raccourci::NouvelleFenetre:
            e.action = ActionFenetre::NouvelleFenetre;
            break;
        case Raccourci::NouvelOnglet:
            e.action = ActionFenetre::NouvelOnglet;
            break;
        case Raccourci::Fermer:
            e.action = ActionFenetre::Fermer;
            break;
        case Raccourci::Quitter:
            e.action = ActionFenetre::Quitter;
            break;
    }
    return e;
}

// ----- Shell encoding -----

int parametre_modificateurs(const Modificateurs& m) {
    // The xterm modifier parameter: 1 means no modifier, and Shift with Ctrl gives 1 + 1 + 4 = 6.
    // Super is not counted, as commande_tenue takes those keys before they are encoded.
    return 1 + (m.maj ? 1 : 0) + (m.alt ? 2 : 0) + (m.ctrl ? 4 : 0);
}

namespace {

constexpr char esc = '\x1b';

std::string avec_alt(bool alt, std::string octets) {
    // Alt is sent as an ESC before the key's own bytes: Alt+x gives ESC x.
    if (alt) octets.insert(octets.begin(), esc);
    return octets;
}

// Application keypad: the final letter of ESC O for a keypad character.
std::optional<char> lettre_pave(char32_t c) {
    switch (c) {
        case U'*':
            return 'j';
        case U'+':
            return 'k';
        case U'-':
            return 'm';
        case U'.':
            return 'n';
        case U'/':
            return 'o';
        case U'=':
            return 'X';
        default:
            // The digits follow on from "p", so "5" gives "u".
            if (c >= U'0' && c <= U'9') return static_cast<char>('p' + (c - U'0'));
            return std::nullopt;
    }
}

// An entry fills either lettre or numero and leaves the other at 0; encoder_nommee picks the form
// of the sequence by testing lettre.
struct SuiteNommee {
    ToucheNommee touche;
    char lettre;  // cursor keys and F1-F4; 0 for the "~" keys
    int numero;   // the "~" keys
};
// The "~" numbers have gaps (F5 is 15, F6 is 17, F10 is 21, F11 is 23), so they are listed and not
// computed. The array size must follow the number of entries.
constexpr std::array<SuiteNommee, 22> suites{{
    {ToucheNommee::Haut, 'A', 0},   {ToucheNommee::Bas, 'B', 0},   {ToucheNommee::Droite, 'C', 0},
    {ToucheNommee::Gauche, 'D', 0}, {ToucheNommee::Fin, 'F', 0},   {ToucheNommee::Debut, 'H', 0},
    {ToucheNommee::F1, 'P', 0},     {ToucheNommee::F2, 'Q', 0},    {ToucheNommee::F3, 'R', 0},
    {ToucheNommee::F4, 'S', 0},     {ToucheNommee::Inserer, 0, 2}, {ToucheNommee::Supprimer, 0, 3},
    {ToucheNommee::PageHaut, 0, 5}, {ToucheNommee::PageBas, 0, 6}, {ToucheNommee::F5, 0, 15},
    {ToucheNommee::F6, 0, 17},      {ToucheNommee::F7, 0, 18},     {ToucheNommee::F8, 0, 19},
    {ToucheNommee::F9, 0, 20},      {ToucheNommee::F10, 0, 21},    {ToucheNommee::F11, 0, 23},
    {ToucheNommee::F12, 0, 24},
}};

bool est_fleche_ou_debut_fin(ToucheNommee t) {
    return t == ToucheNommee::Haut || t == ToucheNommee::Bas || t == ToucheNommee::Droite ||
           t == ToucheNommee::Gauche || t == ToucheNommee::Fin || t == ToucheNommee::Debut;
}

// Keys with a byte of their own are handled in the switch, the rest through the table. Autre, or a
// key missing from the table, gives an empty string, so nothing is typed.
std::string encoder_nommee(ToucheNommee t, const Modificateurs& mods, const ModesClavier& modes) {
    const int m = parametre_modificateurs(mods);
    switch (t) {
        case ToucheNommee::Entree:
            return avec_alt(mods.alt, "\r");
        case ToucheNommee::SautDeLigne:
            return avec_alt(mods.alt, "\n");
        case ToucheNommee::Tab:
            // Back-tab has its own sequence, and Alt adds nothing to it.
            if (mods.maj) return "\x1b[Z";
            return avec_alt(mods.alt, "\t");
        case ToucheNommee::Espace:
            // The NUL needs an explicit length: built from a literal, the string would end before
            // it and come out empty.
            return avec_alt(mods.alt, mods.ctrl ? std::string(1, '\0') : std::string(" "));
        case ToucheNommee::Retour:
            // Backspace sends DEL, and with Ctrl it sends BS.
            return avec_alt(mods.alt, mods.ctrl ? "\x08" : "\x7f");
        case ToucheNommee::Echap:
            return avec_alt(mods.alt, "\x1b");
        case ToucheNommee::Autre:
            return {};
        default:
            break;
    }
    const auto it = std::find_if(suites.begin(), suites.end(),
                                 [t](const SuiteNommee& s) { return s.touche == t; });
    if (it == suites.end()) return {};
    std::string s(1, esc);
    if (it->lettre != 0) {
        // A modifier forces the CSI form, even in application cursor mode: Ctrl+Right gives ESC
        // [1;5C. Without one, Up is ESC [A, or ESC OA in application mode, and F1 is ESC OP in
        // both.
        if (m > 1) {
            s += "[1;" + std::to_string(m);
        } else if (est_fleche_ou_debut_fin(t) && !modes.curseur_application) {
            s += '[';
        } else {
            s += 'O';
        }
        s += it->lettre;
        return s;
    }
    s += '[' + std::to_string(it->numero);
    // Shift+Delete gives ESC [3;2~, and Delete alone ESC [3~.
    if (m > 1) s += ';' + std::to_string(m);
    s += '~';
    return s;
}

// Control bytes of Ctrl with a character (letters in either case).
std::optional<char> octet_controle(char32_t c) {
    // Letters map to 1 through 26, so Ctrl+C gives 3.
    if (c >= U'a' && c <= U'z') return static_cast<char>(1 + (c - U'a'));
    if (c >= U'A' && c <= U'Z') return static_cast<char>(1 + (c - U'A'));
    switch (c) {
        case U' ':
        case U'2':
        case U'@':
            return '\0';
        case U'3':
        case U'[':
            return '\x1b';
        case U'4':
        case U'\\':
            return '\x1c';
        case U'5':
        case U']':
            return '\x1d';
        case U'6':
        case U'^':
            return '\x1e';
        case U'-':
        case U'7':
        case U'_':
            return '\x1f';
        case U'8':
        case U'?':
            return '\x7f';
        default:
            return std::nullopt;
    }
}

}  // namespace

std::string encoder_pour_shell(const Frappe& f, const ModesClavier& modes) {
    const int m = parametre_modificateurs(f.mods);
    // Application keypad codes apply only without Shift, Alt or Ctrl; with one of them the key is
    // encoded like any other. So is a named keypad key other than Enter, such as an arrow with Num
    // Lock off.
    if (modes.pave_application && f.pave && m == 1) {
        if (f.nommee == ToucheNommee::Entree) return "\x1bOM";
        if (!f.nommee) {
            if (const auto l = lettre_pave(f.caractere)) return std::string{esc, 'O', *l};
        }
    }
    // Named keys come before text, so any text delivered with them is ignored. A dead key sends
    // nothing by itself.
    if (f.nommee) return encoder_nommee(*f.nommee, f.mods, modes);
    if (f.morte) return {};
    if (f.mods.ctrl) {
        // The shifted character first (Ctrl+? is DEL), else the key's own (Ctrl+Shift+[ stays
        // ESC, as where the shifted character has no control byte).
        auto o = octet_controle(caractere_controle(f));
        if (!o) o = octet_controle(caractere_utile(f));
        // A character with no control byte falls through, and Ctrl is then ignored: the plain text
        // is sent.
        if (o) return avec_alt(f.mods.alt, std::string(1, *o));
    }
    // Text made up only of control characters is passed over in favour of the key's character,
    // which keeps stray control bytes from the text event out of the shell.
    if (contient_imprimable(f.texte)) return avec_alt(f.mods.alt, f.texte);
    if (f.caractere != 0) return avec_alt(f.mods.alt, en_utf8(f.caractere));
    return {};
}

// ----- The open panel -----

std::vector<TouchePanneau> touches_panneau(const Frappe& f, bool attente) {
    std::vector<TouchePanneau> touches;
    // Ctrl, Alt or a pending request leaves the panel without keys. Shift is let through, since
    // capitals need it.
    if (f.mods.ctrl || f.mods.alt || attente) return touches;
    if (f.nommee) {
        std::optional<GenreTouche> g;
        switch (*f.nommee) {
            case ToucheNommee::Haut:
                g = GenreTouche::Haut;
                break;
            case ToucheNommee::Bas:
                g = GenreTouche::Bas;
                break;
            case ToucheNommee::Gauche:
                g = GenreTouche::Gauche;
                break;
            case ToucheNommee::Droite:
                g = GenreTouche::Droite;
                break;
            case ToucheNommee::PageHaut:
                g = GenreTouche::PageHaut;
                break;
            case ToucheNommee::PageBas:
                g = GenreTouche::PageBas;
                break;
            case ToucheNommee::Espace:
                g = GenreTouche::Basculer;
                break;
            case ToucheNommee::Entree:
                g = GenreTouche::Ouvrir;
                break;
            case ToucheNommee::Echap:
                g = GenreTouche::Fermer;
                break;
            default:
                break;
        }
        // Other named keys give an empty list, and text that comes with a named key is not read,
        // so one press cannot count twice.
        if (g) touches.push_back(TouchePanneau::de(*g));
        return touches;
    }
    // One press may carry several characters, as with an input method; each printable one becomes
    // a key, and a space becomes Basculer, like the Espace key above.
    for (std::size_t i = 0; i < f.texte.size();) {
        const auto pas = socle::decoder_utf8(f.texte, i);
        i += pas.longueur;
        if (!imprimable(pas.point)) continue;
        touches.push_back(pas.point == U' ' ? TouchePanneau::de(GenreTouche::Basculer)
                                            : TouchePanneau::lettre(pas.point));
    }
    return touches;
}

bool passe_garde(const TouchePanneau& t, bool garde_active) {
    // While the guard is active, keys that toggle, open, type or click are held back. Moving
    // around and closing still work.
    if (!garde_active) return true;
    switch (t.genre) {
        case GenreTouche::Basculer:
        case GenreTouche::Ouvrir:
        case GenreTouche::Lettre:
        case GenreTouche::Clic:
            return false;
        default:
            return true;
    }
}

// ----- View scrolling and focus -----

std::optional<std::int32_t> defilement_vue(const Frappe& f, std::uint16_t lignes_shell) {
    // The modifiers must be Shift and nothing else; with Ctrl added, the key goes on to the shell.
    if (!f.nommee || f.mods != Modificateurs{.maj = true}) return std::nullopt;
    constexpr std::int32_t tout = 0x3FFFFFFF;
    // One line less than the screen, so 24 rows scroll by 23 and one line stays in view as a
    // landmark. Positive values go back towards the start, negative ones towards the end.
    const std::int32_t page = static_cast<std::int32_t>(lignes_shell) - 1;
    switch (*f.nommee) {
        case ToucheNommee::Debut:
            return tout;
        case ToucheNommee::Fin:
            return -tout;
        case ToucheNommee::PageHaut:
            return page;
        case ToucheNommee::PageBas:
            return -page;
        default:
            return std::nullopt;
    }
}

std::optional<std::string_view> octets_focus(bool gagne, const ModesClavier& modes) {
    // Focus reports are sent only when the mode is on; otherwise the program would read these
    // bytes as typed input.
    if (!modes.focus) return std::nullopt;
    return gagne ? std::string_view("\x1b[I") : std::string_view("\x1b[O");
}

std::string titre_fenetre(std::string_view prefixe, std::string_view titre_shell) {
    std::string s(prefixe);
    // An empty shell title is replaced by a fixed name, so the window never shows the prefix
    // alone.
    s += titre_shell.empty() ? std::string_view("Gruvelin") : titre_shell;
    return s;
}

// ----- The order of decisions -----

DecisionTouche decider_touche(const Frappe& f, const ContexteClavier& ctx) {
    // Tested before the panel, so shortcuts such as zoom or quit also work while it is open.
    if (commande_tenue(f)) {
        const auto r = raccourci_de(f);
        // Super with a key that is no shortcut gives an empty effect: the press is swallowed and
        // not typed into the shell.
        if (!r) return EffetRaccourci{};
        return effet_raccourci(*r, ctx.raccourci);
    }
    if (ctx.raccourci.panneau_ouvert) {
        std::vector<TouchePanneau> touches;
        // An open panel takes the keyboard even without an active link. The empty list drops the
        // press, so that nothing typed at the panel ends up in the shell.
        if (!ctx.raccourci.lien_actif) return touches;
        for (const auto& t : touches_panneau(f, ctx.raccourci.attente)) {
            if (passe_garde(t, ctx.garde_active)) touches.push_back(t);
        }
        return touches;
    }
    // Tried before the shell encoding, which would otherwise send Shift+PageUp as ESC [5;2~ and
    // leave the view where it is.
    if (const auto delta = defilement_vue(f, ctx.lignes_shell)) return Defilement{*delta};
    return OctetsShell{encoder_pour_shell(f, ctx.modes)};
}

}  // namespace orvel_app
