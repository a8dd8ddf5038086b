// Operating-system commands: title, palette, current directory, hyperlinks, notifications,
// prompt marks and the clipboard.
#include "orvel_vt/osc.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "orvel_vt/etat.hpp"
#include "socle/unicode.hpp"
#include "socle/utf8.hpp"

namespace orvel_vt::osc {

namespace {

// Gives 0 to 15, or -1 for anything that is not a hexadecimal digit; callers test for a negative
// value before using it.
int hexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Accepts "rgb:r/g/b", "#" with equal groups of digits, or one of a few names, and gives nothing
// for the rest. The two numeric forms do not convert alike: "rgb:f/0/0" gives a red of 255, "#f00"
// gives 240.
std::optional<couleur::Rgb> lire_couleur(std::string_view texte) {
    const std::string_view t = socle::unicode::rogner_espaces(texte);
    if (t.size() > 3 && t.substr(0, 4) == "rgb:") {
        std::string_view reste = t.substr(4);
        std::uint8_t v[3];
        for (int k = 0; k < 3; ++k) {
            const std::size_t barre = reste.find('/');
            // The last component takes all that remains, so a fourth part leaves a '/' in it,
            // which hexa refuses.
            const std::string_view comp = k < 2 ? reste.substr(0, barre) : reste;
            if (k < 2 && barre == std::string_view::npos) return std::nullopt;
            // Four digits at most also keeps the arithmetic below in range: 65535 * 255 fits
            // easily in 32 bits.
            if (comp.empty() || comp.size() > 4) return std::nullopt;
            std::uint32_t x = 0;
            for (char ch : comp) {
                const int h = hexa(ch);
                if (h < 0) return std::nullopt;
                x = x * 16 + static_cast<std::uint32_t>(h);
            }
            // Scales from the largest value the digits can hold, rounded to nearest. For "8", m is
            // 15 and (8 * 255 + 7) / 15 gives 136; for "8000", m is 65535 and the result is 128.
            const std::uint32_t m = (1u << (4 * comp.size())) - 1;
            v[k] = static_cast<std::uint8_t>((x * 255 + (m >> 1)) / m);
            if (k < 2) reste = reste.substr(barre + 1);
        }
        return couleur::Rgb{v[0], v[1], v[2]};
    }
    if (!t.empty() && t[0] == '#') {
        const std::string_view chiffres = t.substr(1);
        const std::size_t n = chiffres.size();
        if (n != 3 && n != 6 && n != 9 && n != 12) return std::nullopt;
        for (char ch : chiffres)
            if (hexa(ch) < 0) return std::nullopt;
        const std::size_t d = n / 3;
        std::uint8_t v[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::string_view comp = chiffres.substr(k * d, d);
            // Here the leading digits are kept, not scaled: a single digit becomes the high half
            // of the byte, and digits after the second are dropped, so "#123456789" gives 0x12,
            // 0x45, 0x78.
            v[k] = d == 1 ? static_cast<std::uint8_t>(hexa(comp[0]) * 16)
                          : static_cast<std::uint8_t>(hexa(comp[0]) * 16 + hexa(comp[1]));
        }
        return couleur::Rgb{v[0], v[1], v[2]};
    }
    // Names match without regard to ASCII case, on a copy since the view cannot be changed. The
    // "rgb:" prefix above must be in lower case.
    std::string nom(t);
    for (char& ch : nom)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    static constexpr std::pair<const char*, couleur::Rgb> noms[] = {
        {"black", {0, 0, 0}},      {"red", {255, 0, 0}},       {"green", {0, 255, 0}},
        {"yellow", {255, 255, 0}}, {"blue", {0, 0, 255}},      {"magenta", {255, 0, 255}},
        {"cyan", {0, 255, 255}},   {"white", {255, 255, 255}}, {"gray", {190, 190, 190}},
        {"grey", {190, 190, 190}}};
    for (const auto& [n, c] : noms)
        if (nom == n) return c;
    return std::nullopt;
}

// Collects six bits per character and emits a byte as soon as eight are there. "TWk=" gives 'M'
// after W with 4 bits left, then 'i' after k with 2 left, which are dropped. Padding is optional,
// and empty input gives an empty string, not a failure.
std::optional<std::string> decoder_base64(std::string_view texte) {
    std::string sortie;
    std::uint32_t bits = 0;
    int nb = 0;
    bool egal = false;
    for (char ch : texte) {
        if (ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ') continue;
        if (ch == '=') {
            egal = true;
            continue;
        }
        int v;
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            v = ch - '0' + 52;
        else if (ch == '+')
            v = 62;
        else if (ch == '/')
            v = 63;
        else
            return std::nullopt;
        // Once a '=' has been seen only more '=' or blanks may follow; data after it refuses the
        // whole text.
        if (egal) return std::nullopt;
        // Old bits are not cleared: they shift out at the top, and the 0xFF mask below hides those
        // already emitted. At most 12 bits are waiting at a time, well within 32.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        nb += 6;
        if (nb >= 8) {
            nb -= 8;
            sortie.push_back(static_cast<char>((bits >> nb) & 0xFF));
        }
    }
    return sortie;
}

}  // namespace orvel_vt::osc

namespace orvel_vt::etat {

namespace {

// Cuts at the first ';' only, so later ones stay in the second part, which is empty when there is
// none. Both parts are views into the argument, whose text must outlive them.
std::pair<std::string_view, std::string_view> couper(std::string_view t) {
    const std::size_t i = t.find(';');
    if (i == std::string_view::npos) return {t, {}};
    return {t.substr(0, i), t.substr(i + 1)};
}

// Keeps empty fields, since position matters to the callers: "a;;b" gives three items and an empty
// text gives one empty item. The items are views into the caller's text.
std::vector<std::string_view> decouper(std::string_view t) {
    std::vector<std::string_view> v;
    while (true) {
        const std::size_t i = t.find(';');
        v.push_back(t.substr(0, i));
        if (i == std::string_view::npos) break;
        t = t.substr(i + 1);
    }
    return v;
}

// Reads a palette index from 0 to 255. The limit keeps OSC 4 and 104 away from the entries from
// 256 up, which belong to the dynamic colours.
std::optional<std::size_t> lire_indice(std::string_view t) {
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::size_t v = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return std::nullopt;
        // Saturated past the last index, so that leading zeros do not refuse a valid one.
        v = std::min<std::size_t>(v * 10 + static_cast<std::size_t>(ch - '0'), 256);
    }
    if (v > 255) return std::nullopt;
    return v;
}

std::string rapport_couleur(couleur::Rgb c) {
    char tampon[32];
    // Multiplying by 257 repeats the byte in both halves of the 16-bit value: 0x80 becomes 0x8080
    // and 0xff becomes 0xffff, so lire_couleur reads back the same colour.
    const int n = std::snprintf(tampon, sizeof tampon, "rgb:%04x/%04x/%04x", c.r * 257u, c.g * 257u,
                                c.b * 257u);
    return n < 0 ? std::string() : std::string(tampon);
}

// OSC 0 and 2: the title, without the C0 and C1 controls it may hold.
std::string titre_sans_controles(std::string_view arg) {
    std::string t;
    std::size_t i = 0;
    while (i < arg.size()) {
        const auto pas = socle::decoder_utf8(arg, i);
        const char32_t c = pas.point;
        // The test is on code points, not bytes: a byte from 0x80 to 0x9F is also a normal part of
        // many UTF-8 characters, and removing it would break them.
        if (!(c < 0x20 || (c >= 0x7F && c <= 0x9F))) t.append(arg.substr(i, pas.longueur));
        i += pas.longueur;
    }
    return t;
}

// OSC 7: the shell's folder. A file:// URL gives its path, host dropped and %XX decoded; any
// other text is taken as it is.
std::string dossier_courant(std::string_view arg) {
    if (arg.size() < 7 || arg.substr(0, 7) != "file://") return std::string(arg);
    const std::string_view reste = arg.substr(7);
    const std::size_t barre = reste.find('/');
    const std::string_view chemin = barre == std::string_view::npos ? "/" : reste.substr(barre);
    std::string decode;
    for (std::size_t i = 0; i < chemin.size(); ++i) {
        int h1 = -1, h2 = -1;
        // An escape needs two characters after the '%'. One that is cut short or not hexadecimal
        // leaves h1 or h2 at -1, and the '%' is kept as plain text.
        if (chemin[i] == '%' && i + 2 < chemin.size()) {
            h1 = osc::hexa(chemin[i + 1]);
            h2 = osc::hexa(chemin[i + 2]);
        }
        if (h1 >= 0 && h2 >= 0) {
            decode.push_back(static_cast<char>(h1 * 16 + h2));
            i += 2;
        } else {
            decode.push_back(chemin[i]);
        }
    }
    // Decoding can produce bytes that are not UTF-8, as "%FF" does, so the repair has to come
    // after it even though the input was already valid.
    return socle::utf8_avec_remplacement(decode);
}

// OSC 9 followed by a number from 1 to 12 and ';' is one of the numbered sub-commands that
// other terminals define, not a notification.
bool sous_commande_osc9(std::string_view arg) {
    const std::size_t i = arg.find(';');
    // Without a ';' the text is a notification even if it is just a number: "4" is shown, "4;1" is
    // not, and "13;x" is.
    if (i == std::string_view::npos) return false;
    std::string_view n = arg.substr(0, i);
    if (!n.empty() && n[0] == '+') n.remove_prefix(1);
    if (n.empty()) return false;
    unsigned v = 0;
    for (char ch : n) {
        if (ch < '0' || ch > '9') return false;
        v = (v * 10 + static_cast<unsigned>(ch - '0')) & 0xFFFFu;
        if (v > 255) v = 256;  // no longer a u8
    }
    return v >= 1 && v <= 12;
}

// OSC 52: the text a program puts on the clipboard; nothing for a query or data that is not
// base64.
std::optional<std::string> presse_papiers(std::string_view arg) {
    const std::size_t i = arg.find(';');
    if (i == std::string_view::npos) return std::nullopt;
    // What precedes the ';' names the selection and is ignored here. Empty data is not a refusal:
    // it decodes to an empty text, which is still sent on.
    const std::string_view donnees = arg.substr(i + 1);
    if (donnees == "?") return std::nullopt;
    auto octets = osc::decoder_base64(donnees);
    if (!octets) return std::nullopt;
    return socle::utf8_avec_remplacement(*octets);
}

}  // namespace

void Etat::osc(std::span<const std::uint8_t> octets, bool cloche) {
    // Holds the repaired text for the whole call: the command, its argument and everything cut
    // from them are views into it, so whatever must last longer is copied into a string.
    const std::string texte = socle::utf8_avec_remplacement(
        std::string_view(reinterpret_cast<const char*>(octets.data()), octets.size()));
    const auto [commande, arg] = couper(texte);
    // Replies end with the same terminator the program used, BEL or ESC backslash.
    const std::string_view fin = cloche ? "\a" : "\x1b\\";
    if (commande == "0" || commande == "2") {
        titre = titre_sans_controles(arg);
        pousser_evenement(evenement::Titre{titre});
    } else if (commande == "4") {
        osc_palette(arg, fin);
    } else if (commande == "7") {
        pousser_evenement(evenement::DossierCourant{dossier_courant(arg)});
    } else if (commande == "8") {
        const std::size_t i = arg.find(';');
        // The argument is "parameters;address". The parameters are ignored, and an empty address
        // closes the current link.
        if (i == std::string_view::npos || i + 1 >= arg.size())
            lien.reset();
        else
            lien = std::make_shared<const std::string>(arg.substr(i + 1));
    } else if (commande == "9") {
        if (!sous_commande_osc9(arg))
            pousser_evenement(evenement::Notification{{}, std::string(arg)});
    } else if (commande == "10" || commande == "11" || commande == "12") {
        // The second digit gives the number back: '1' in "11" becomes 11.
        osc_dynamique(commande[1] - '0' + 10, arg, fin);
    } else if (commande == "52") {
        if (auto t = presse_papiers(arg))
            pousser_evenement(evenement::PressePapiers{std::move(*t)});
    } else if (commande == "104") {
        osc_remise(arg);
    } else if (commande == "110" || commande == "111" || commande == "112") {
        // The dynamic colours follow the 256 indexed ones: 110 resets entry 256, 111 entry 257 and
        // 112 entry 258.
        const std::size_t e = 256 + static_cast<std::size_t>(commande[2] - '0');
        palette[e] = palette_reset[e];
        tout_sale = true;
    } else if (commande == "133") {
        // Only the first letter is passed on; "D;0" gives the mark 'D' and the rest is dropped.
        if (!arg.empty() && ((arg[0] >= 'A' && arg[0] <= 'Z') || (arg[0] >= 'a' && arg[0] <= 'z')))
            pousser_evenement(evenement::MarqueInvite{arg[0]});
    } else if (commande == "777") {
        const auto [premier, apres] = couper(arg);
        if (premier != "notify") return;
        // The body keeps its own semicolons: "notify;a;b;c" gives the title "a" and the body
        // "b;c".
        const auto [titre_notif, corps] = couper(apres);
        pousser_evenement(evenement::Notification{std::string(titre_notif), std::string(corps)});
    }
}

void Etat::osc_palette(std::string_view arg, std::string_view fin) {
    const auto items = decouper(arg);
    // Takes index and colour two by two. A last index without a colour is ignored, and a bad pair
    // is skipped without stopping the others. Pairs apply in order, so "1;red;1;?" reports the red
    // just set.
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        const auto indice = lire_indice(items[i]);
        if (!indice) continue;
        if (items[i + 1] == "?") {
            repondre("\x1b]4;" + std::to_string(*indice) + ";" + rapport_couleur(palette[*indice]));
            repondre(fin);
        } else if (auto c = osc::lire_couleur(items[i + 1])) {
            palette[*indice] = *c;
            tout_sale = true;
        }
    }
}

void Etat::osc_dynamique(int numero, std::string_view arg, std::string_view fin) {
    const auto items = decouper(arg);
    int n = numero;
    for (std::string_view item : items) {
        // Each item goes to the next number, so OSC 10 with two colours sets entries 256 and 257.
        // Items past 12 are ignored, which also keeps the index within the three dynamic entries.
        if (n > 12) break;
        const std::size_t e = static_cast<std::size_t>(256 + n - 10);
        if (item == "?") {
            repondre("\x1b]" + std::to_string(n) + ";" + rapport_couleur(palette[e]));
            repondre(fin);
        } else if (auto c = osc::lire_couleur(item)) {
            palette[e] = *c;
            tout_sale = true;
        }
        // Advances even when the item is empty or unreadable, so a colour can be left out: OSC 10
        // with ";red" changes only number 11.
        ++n;
    }
}

void Etat::osc_remise(std::string_view arg) {
    // With no list, all 256 indexed colours go back to their reset values, but the dynamic ones
    // after them are left alone; they have their own commands, 110 to 112.
    if (arg.empty()) {
        std::copy(palette_reset.entrees.begin(), palette_reset.entrees.begin() + 256,
                  palette.entrees.begin());
    } else {
        // Indices that cannot be read are skipped and the rest are still reset.
        for (std::string_view item : decouper(arg))
            if (auto i = lire_indice(item)) palette[*i] = palette_reset[*i];
    }
    tout_sale = true;
}

}  // namespace orvel_vt::etat
