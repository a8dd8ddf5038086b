/*
 * Turns sizes, paths, review entries and service messages into the short French or English texts
 * of the panel, and fits text to terminal columns. Widths are counted in columns, not bytes: the
 * visible measure skips escape sequences, while the plain one expects text without them. Wrapping
 * builds on both, repeating the opening style on continuation lines and handing finished lines to
 * the caller's Enveloppe. Names go through assainir before they are returned, and the confirmation
 * list is assembled from those names. The functions keep no state between calls; the language is
 * asked of the service each time.
 */
#include "orvel_tesku/panneau/mots.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "orvel_tesku/assainir.hpp"
#include "orvel_tesku/revue.hpp"
#include "socle/unicode.hpp"
#include "socle/utf8.hpp"
#include "tesku_service/langue.hpp"

namespace orvel_tesku::panneau {

namespace {

using tesku_service::langue::t;

bool francais() {
    return tesku_service::langue::langue() == tesku_service::langue::Langue::Francais;
}

bool est_lettre_ascii(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Offset just past the escape sequence that starts at `debut` (ESC up to the next letter).
std::size_t fin_echappement(std::string_view texte, std::size_t debut) {
    // The '[' after ESC is no letter, so the scan passes it and the digits: for "\x1b[31m" at 0 it
    // stops on 'm' at 4 and gives 5.
    std::size_t i = debut + 1;
    while (i < texte.size() && !est_lettre_ascii(texte[i])) ++i;
    // A sequence that never reaches a letter takes the rest of the text; the clamp keeps the
    // offset within it.
    return std::min(i + 1, texte.size());
}

std::uint64_t largeur_caractere(char32_t c) {
    if (c >= 0x20 && c <= 0x7E) return 1;
    // Control characters, DEL and the range up to 0x9F take no column; the table is asked from
    // 0xA0 on.
    if (c < 0xA0) return 0;
    return static_cast<std::uint64_t>(socle::unicode::largeur(c));
}

// The string width of a plain text: the character-width table applied to each character.
std::uint64_t largeur_chaine(std::string_view texte) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < texte.size();) {
        const auto pas = socle::decoder_utf8(texte, i);
        // Clamped at 0 because a negative width cast to unsigned would wrap and swamp the total.
        total += static_cast<std::uint64_t>(std::max(0, socle::unicode::largeur(pas.point)));
        i += pas.longueur;
    }
    return total;
}

std::size_t espaces_en_tete(std::string_view texte) {
    std::size_t n = 0;
    while (n < texte.size() && texte[n] == ' ') ++n;
    return n;
}

// The search resumes after the inserted text, so a replacement that contains `de` is not replaced
// again. `de` must not be empty: an empty pattern matches everywhere and the loop would not end.
void remplacer_tous(std::string& texte, std::string_view de, std::string_view par) {
    for (std::size_t p = texte.find(de); p != std::string::npos; p = texte.find(de, p + par.size()))
        texte.replace(p, de.size(), par);
}

// An empty body passes, so "\x1b[m" counts as a style; any other character, such as '?', rejects
// the sequence.
bool est_sgr_simple(std::string_view corps) {
    return std::all_of(corps.begin(), corps.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
}

// The SGR sequences the text opens with, carried to continuation lines unless the text ends
// a style before its final reset (then the opening style does not span the whole text).
std::string style_porte(std::string_view reste) {
    // `fin` is both the end of the sequences accepted so far and the place where the next must
    // start; plain text or a non-SGR sequence ends the run.
    std::size_t fin = 0;
    while (reste.substr(fin).starts_with("\x1b[")) {
        const auto m = reste.find('m', fin + 2);
        if (m == std::string_view::npos || !est_sgr_simple(reste.substr(fin + 2, m - fin - 2)))
            break;
        fin = m + 1;
    }
    if (fin == 0) return {};
    // Two different positions mean at least two resets, hence a style closed early. A single
    // reset, or none, lets the opening style be carried.
    const auto premier = reste.find(style::reinit);
    const auto dernier = reste.rfind(style::reinit);
    if (premier != std::string_view::npos && premier < dernier) return {};
    return std::string(reste.substr(0, fin));
}

const std::string_view blancs = " \t\n\r\f\v";

std::string_view rogner(std::string_view texte) {
    const auto debut = texte.find_first_not_of(blancs);
    // Blank text must leave here, since substr would throw on npos.
    if (debut == std::string_view::npos) return {};
    return texte.substr(debut, texte.find_last_not_of(blancs) - debut + 1);
}

std::string_view rogner_fin(std::string_view texte, std::string_view jeu) {
    const auto fin = texte.find_last_not_of(jeu);
    return fin == std::string_view::npos ? std::string_view{} : texte.substr(0, fin + 1);
}

}  // namespace

std::uint64_t largeur_visible(std::string_view texte) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < texte.size();) {
        if (texte[i] == '\x1b') {
            i = fin_echappement(texte, i);
            continue;
        }
        const auto pas = socle::decoder_utf8(texte, i);
        total += largeur_caractere(pas.point);
        i += pas.longueur;
    }
    return total;
}

// Text that fits comes back unchanged, with no reset added. In text that is cut, escape sequences
// are copied without using up width.
std::string couper_visible(std::string_view texte, std::uint64_t largeur) {
    if (largeur_visible(texte) <= largeur) return std::string(texte);
    std::string sortie;
    std::uint64_t e = 0;
    for (std::size_t i = 0; i < texte.size();) {
        if (texte[i] == '\x1b') {
            const auto fin = fin_echappement(texte, i);
            sortie.append(texte.substr(i, fin - i));
            i = fin;
            continue;
        }
        const auto pas = socle::decoder_utf8(texte, i);
        const auto w = largeur_caractere(pas.point);
        // The extra 1 keeps a column for the ellipsis. Cutting "abcdef" to 4 accepts "abc" (2 + 1
        // + 1 = 4), refuses "d" (3 + 1 + 1 = 5) and gives "abc…".
        if (e + w + 1 > largeur) break;
        sortie.append(texte.substr(i, pas.longueur));
        e += w;
        i += pas.longueur;
    }
    sortie += "…";
    // The sequences after the cut are dropped, perhaps the closing one too, so a style still open
    // is ended here.
    sortie += style::reinit;
    return sortie;
}

// For plain text: ESC gets no special handling, so a styled string could be cut inside a sequence
// and would get no reset.
std::string couper(std::string_view texte, std::uint64_t largeur) {
    if (largeur_chaine(texte) <= largeur) return std::string(texte);
    std::string sortie;
    std::uint64_t e = 0;
    for (std::size_t i = 0; i < texte.size();) {
        const auto pas = socle::decoder_utf8(texte, i);
        const auto w = largeur_caractere(pas.point);
        if (e + w + 1 > largeur) break;
        sortie.append(texte.substr(i, pas.longueur));
        e += w;
        i += pas.longueur;
    }
    return sortie + "…";
}

void envelopper(Enveloppe& sortie, std::string_view texte, std::string_view suite) {
    const auto l0 = espaces_en_tete(texte);
    // An owned copy, because the replacements edit it and `vue` reads from it until the loop ends.
    std::string reste(texte.substr(l0));
    // The loop breaks lines at ordinary spaces, so no-break ones keep guillemets, colons and
    // question marks attached to their neighbour; a quotation of several words can still break
    // inside.
    remplacer_tous(reste, "« ", "«\u00a0");
    remplacer_tous(reste, " »", "\u00a0»");
    remplacer_tous(reste, " :", "\u00a0:");
    remplacer_tous(reste, " ?", "\u00a0?");
    const auto porte = style_porte(reste);

    std::string ligne(l0, ' ');
    std::uint64_t e = l0;
    // A line is finished only once it holds more than what it starts with, so that a word
    // wider than the line stands alone instead of leaving an empty line behind.
    std::uint64_t debut = l0;
    bool premier = true;
    std::string_view vue = reste;
    for (;;) {
        const auto espace = vue.find(' ');
        const auto mot = vue.substr(0, espace);
        const auto w = largeur_visible(mot);
        // The 1 is the joining space. At width 10 with a two-space `suite`, "alpha beta gamma"
        // keeps "alpha beta" (5 + 1 + 4 = 10), then starts "  gamma" with `e` at 7.
        if (e > debut && e + 1 + w > sortie.largeur) {
            sortie.pousser(std::move(ligne));
            ligne = std::string(suite) + porte;
            // `porte` is left out of the count as it takes no column. `suite` is measured as plain
            // text, so it must hold no escape sequence.
            e = debut = largeur_chaine(suite);
            ligne += mot;
        } else {
            if (!premier) {
                ligne += ' ';
                ++e;
            }
            ligne += mot;
        }
        e += w;
        premier = false;
        if (espace == std::string_view::npos) break;
        vue.remove_prefix(espace + 1);
    }
    // The last line is pushed unconditionally, so empty text still yields one line.
    sortie.pousser(std::move(ligne));
}

void envelopper_pale(Enveloppe& sortie, std::string_view texte) {
    const auto l0 = espaces_en_tete(texte);
    const std::string retrait(l0, ' ');
    // The indent goes before the style code: envelopper counts leading spaces first, then looks
    // for a style at the very start of what follows. The other order would hide the indent and
    // leave continuation lines misaligned.
    const auto pale =
        fmt::format("{}{}{}{}", retrait, style::pale, texte.substr(l0), style::reinit);
    envelopper(sortie, pale, retrait);
}

std::string taille_lisible(std::uint64_t n) {
    const bool fr = francais();
    if (n < 1024) {
        if (fr) return fmt::format("{} {}", n, n <= 1 ? "octet" : "octets");
        return fmt::format("{} {}", n, n == 1 ? "byte" : "bytes");
    }
    // Adding 512 rounds to the nearest unit: 1535 gives 1 and 1536 gives 2. Just below the next
    // step, 1048575 reads 1024.
    if (n < 1024 * 1024) return fmt::format("{} {}", (n + 512) / 1024, fr ? "Ko" : "KB");
    auto nombre = fmt::format("{:.1f}", static_cast<double>(n) / (1024.0 * 1024.0));
    if (fr) std::replace(nombre.begin(), nombre.end(), '.', ',');
    return nombre + (fr ? " Mo" : " MB");
}

std::string texte_ecart(std::uint64_t a, std::uint64_t r) {
    // Once either side reaches 1024, each number carries its own unit, as in "+2 KB −10 bytes";
    // below that they share one, as in "+5 −3 bytes".
    if (a >= 1024 || r >= 1024) {
        std::string sortie;
        if (a > 0) sortie = "+" + taille_lisible(a);
        if (r > 0) sortie += (sortie.empty() ? "−" : " −") + taille_lisible(r);
        return sortie;
    }
    // One test serves both languages: they differ on 0, and when both counts are 0 no unit is
    // printed.
    const auto unite = std::max(a, r) < 2 ? t("octet", "byte") : t("octets", "bytes");
    if (a > 0 && r > 0) return fmt::format("+{} −{} {}", a, r, unite);
    if (a > 0) return fmt::format("+{} {}", a, unite);
    if (r > 0) return fmt::format("−{} {}", r, unite);
    return {};
}

std::string accord(std::uint64_t n, std::string_view singulier, std::string_view pluriel) {
    // Zero is singular in French and plural in English.
    const bool singuliere = francais() ? n < 2 : n == 1;
    return fmt::format("{} {}", n, singuliere ? singulier : pluriel);
}

std::string nom_nature(std::uint8_t nature) {
    switch (nature) {
        case 0:
            return std::string(t("nouveau", "new"));
        case 1:
            return std::string(t("modifié", "modified"));
        default:
            return std::string(t("supprimé", "deleted"));
    }
}

// Trailing slashes go first, so "a/b/" gives "b" rather than an empty name; a path made of slashes
// alone gives empty text to assainir.
std::string nom_court(std::string_view chemin) {
    const auto rogne = rogner_fin(chemin, "/");
    const auto barre = rogne.rfind('/');
    auto partie = barre == std::string_view::npos ? rogne : rogne.substr(barre + 1);
    if (partie.empty()) partie = rogne;
    return assainir(partie);
}

// Names the first path and counts the others, so three paths read "x and 2 more"; a card without
// paths falls back on its title.
std::string nom_entree(const revue::EntreeRevue& entree) {
    const auto& chemins = entree.carte.chemins;
    if (chemins.empty()) return assainir(entree.carte.titre);
    auto nom = nom_court(chemins.front());
    const auto k = chemins.size();
    if (k == 1) return nom;
    if (francais()) return fmt::format("{} et {} {}", nom, k - 1, k - 1 == 1 ? "autre" : "autres");
    return fmt::format("{} and {} more", nom, k - 1);
}

namespace {

// What a confirmation names first: what accepting cannot take back.
enum class Gravite { Suppression, Demarrage, Autre };

// Deletion is tested first, so a deleted entry stays in that group whatever its rule. The order of
// the enumerators is the sort order of rouges_gardees.
Gravite gravite(const revue::EntreeRevue& e) {
    if (e.nature == static_cast<std::uint8_t>(revue::Nature::Supprime)) return Gravite::Suppression;
    if (e.carte.regle &&
        (*e.carte.regle == "C-01" || *e.carte.regle == "C-02" || *e.carte.regle == "C-21"))
        return Gravite::Demarrage;
    return Gravite::Autre;
}

}  // namespace

// Retains red cards whose current choice is a keeping one; a choice index out of range leaves the
// card out. The result can hold one entry more than `noms_confirmes_max`, the closing count.
std::vector<std::string> rouges_gardees(std::span<const revue::EntreeRevue> entrees) {
    std::vector<const revue::EntreeRevue*> gardees;
    for (const auto& entree : entrees) {
        const auto& choix = entree.carte.choix;
        if (entree.carte.couleur == tesku_objets::Couleur::Rouge && entree.choisi < choix.size() &&
            revue::est_gardant(choix[entree.choisi].first))
            gardees.push_back(&entree);
    }
    // Stable, so entries of equal gravity stay in review order.
    std::stable_sort(gardees.begin(), gardees.end(),
                     [](const auto* a, const auto* b) { return gravite(*a) < gravite(*b); });
    // Deletions and what starts on its own are named file by file, the rest card by card;
    // past the limit only a count remains.
    std::vector<std::string> noms;
    // Counts files, not cards: a card of five files that finds the list full adds 5, and one
    // without paths adds 1.
    std::uint64_t reste = 0;
    const auto nommer = [&](std::string nom, std::uint64_t fichiers) {
        if (noms.size() < noms_confirmes_max)
            noms.push_back(std::move(nom));
        else
            reste += fichiers;
    };
    for (const auto* e : gardees) {
        const auto& chemins = e->carte.chemins;
        if (gravite(*e) == Gravite::Autre || chemins.empty())
            nommer(nom_entree(*e), std::max<std::uint64_t>(1, chemins.size()));
        else
            for (const auto& c : chemins) nommer(nom_court(c), 1);
    }
    if (reste > 0)
        noms.push_back(francais() ? fmt::format("et {} {}", reste, reste == 1 ? "autre" : "autres")
                                  : fmt::format("and {} more", reste));
    return noms;
}

std::vector<std::string> assainir_tous(std::span<const std::string> textes) {
    std::vector<std::string> sortie;
    sortie.reserve(textes.size());
    for (const auto& texte : textes) sortie.push_back(assainir(texte));
    return sortie;
}

std::string ligne_touche(std::string_view touche, std::string_view texte) {
    const auto cle = touche == "Échap" && !francais() ? std::string_view("Esc") : touche;
    // Padding follows columns, not bytes: "Échap" is 6 bytes but 5 columns and gets one space. The
    // w < 6 test also keeps the unsigned subtraction from wrapping on longer keys.
    const auto w = largeur_chaine(cle);
    const std::string pad(w < 6 ? 6 - w : 0, ' ');
    return fmt::format("  {} {}{} {}  {}", style::touche, cle, pad, style::reinit, texte);
}

// Matches guillemets with an ordinary space inside, so it has to run before envelopper turns those
// spaces into no-break ones.
std::string sans_guillemets(std::string_view texte) {
    std::string sortie(texte);
    remplacer_tous(sortie, "« ", "");
    remplacer_tous(sortie, " »", "");
    remplacer_tous(sortie, "“", "");
    remplacer_tous(sortie, "”", "");
    return sortie;
}

std::string sans_commande(std::string_view message) {
    // The service names both ways to act ("⌘Z in the terminal, or the request retour_plan on
    // task t1."); inside the terminal only the key is of use.
    constexpr std::array<std::string_view, 2> marques{", or the request ", ", ou la demande "};
    std::string sortie;
    for (std::string_view reste = message; !reste.empty();) {
        const auto point = reste.find(". ");
        // A sentence keeps its ". "; the last one runs to the end of the message. A dot inside a
        // file name does not split, as no space follows it.
        const auto longueur = point == std::string_view::npos ? reste.size() : point + 2;
        const auto phrase = reste.substr(0, longueur);
        reste.remove_prefix(longueur);
        // npos is the largest value, so min keeps the earliest marker found and stays at npos when
        // there is none.
        auto coupe = std::string_view::npos;
        for (const auto marque : marques) coupe = std::min(coupe, phrase.find(marque));
        if (coupe == std::string_view::npos)
            sortie += phrase;
        else
            sortie += fmt::format("{}. ", phrase.substr(0, coupe));
    }
    // Removes the space that the rebuilt ". " leaves after a shortened last sentence.
    return std::string(rogner(sortie));
}

}  // namespace orvel_tesku::panneau
