/*
 * Builds the text of a one- or two-line status bar, in French or English, with the key hints
 * embedded in it. barre picks one state by priority (confirmation, banner, running job, waiting
 * review, last accepted result) and returns nothing when none applies; barre_repos gives the idle
 * line. Each state assembles styled text, measures or wraps it, and drops detail from least to
 * most important until it fits. deux_lignes is the last step for wrapped text and enforces the
 * two-line limit. No state is kept between calls: all of it comes from the arguments and the
 * current language.
 */
#include "orvel_tesku/panneau/barre.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "orvel_tesku/assainir.hpp"
#include "orvel_tesku/panneau/mots.hpp"
#include "tesku_service/langue.hpp"

namespace orvel_tesku::panneau {

namespace {

using tesku_service::langue::t;

// Narrower widths are laid out as 20 columns, which keeps the width arithmetic below away from
// zero.
constexpr std::uint64_t largeur_min = 20;
constexpr std::string_view suite = "   ";

// Used where the two languages differ in grammar or plural rules, which a plain pair of texts
// given to t cannot express.
bool francais() {
    return tesku_service::langue::langue() == tesku_service::langue::Langue::Francais;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty.
void remplacer_tous(std::string& texte, std::string_view de, std::string_view par) {
    for (auto p = texte.find(de); p != std::string::npos; p = texte.find(de, p + par.size()))
        texte.replace(p, de.size(), par);
}

// A hint breaks only at its own middle dots.
std::string insecable(std::string_view texte) {
    std::string sortie(texte);
    // Order matters: all spaces become no-break first, and then only those around a middle dot are
    // turned back into ordinary ones.
    remplacer_tous(sortie, " ", "\u00a0");
    remplacer_tous(sortie, "\u00a0·\u00a0", " · ");
    return sortie;
}

// The no-break space keeps the key and its label together when the text is wrapped.
std::string touche_etat() {
    return std::string(t("\x1b[1m⌘J\x1b[0m\u00a0état", "\x1b[1m⌘J\x1b[0m\u00a0status"));
}

std::string assistant(const NomsTravail& noms) {
    return noms.assistant ? assainir(*noms.assistant)
                          : std::string(t("l'assistant", "the assistant"));
}

std::string dossier(const NomsTravail& noms) {
    return noms.dossier ? nom_court(*noms.dossier) : std::string(t("votre dossier", "your folder"));
}

// French agrees with the number (1 gives "et 1 autre", 3 gives "et 3 autres"), while the English
// wording stays the same.
std::string et_autres(std::uint64_t r) {
    if (francais()) return fmt::format(" et {} {}", r, r == 1 ? "autre" : "autres");
    return fmt::format(" and {} more", r);
}

// How the live line names the changed files: how many of them, each cut to how many columns.
struct NomsMontres {
    std::size_t combien = 2;
    // Left empty, the names are shown at full length.
    std::optional<std::uint64_t> largeur;
};

std::string partie_mesure(const suivi::Mesure& mesure, NomsMontres montres) {
    const auto n = mesure.fichiers.size();
    // A measure without files is still shown, so that a job that has changed nothing differs from
    // one not measured yet.
    if (n == 0)
        return std::string(t(" · \x1b[2mrien de changé pour l'instant\x1b[0m",
                             " · \x1b[2mnothing changed yet\x1b[0m"));
    std::string compte =
        francais() ? fmt::format("{} {}", n, n == 1 ? "fichier changé" : "fichiers changés")
                   : fmt::format("{} {}", n, n == 1 ? "file changed" : "files changed");
    // Keeps the number and its words on one line when the bar is wrapped.
    remplacer_tous(compte, " ", "\u00a0");
    // With 5 files and combien at 2, two names are listed and "and 3 more" follows. With combien
    // at 0 only the count remains, and the remainder is not repeated.
    const auto k = std::min(n, montres.combien);
    std::string noms;
    for (std::size_t i = 0; i < k; ++i) {
        auto nom = nom_court(mesure.fichiers[i]);
        if (montres.largeur) nom = couper(nom, *montres.largeur);
        noms += (i == 0 ? "" : ", ") + nom;
    }
    auto partie =
        k == 0 ? fmt::format(
                     fmt::runtime(t(" · {}{}\x1b[0m dans la copie", " · {}{}\x1b[0m in the copy")),
                     style::orange, compte)
               : fmt::format(fmt::runtime(t(" · {}{}\x1b[0m dans la copie : {}",
                                            " · {}{}\x1b[0m in the copy: {}")),
                             style::orange, compte, noms);
    if (k > 0 && n > k) partie += et_autres(n - k);
    // An empty size text adds no separator, which would otherwise be left dangling.
    if (const auto ecart = texte_ecart(mesure.ajoutes, mesure.retires); !ecart.empty())
        partie += " · " + ecart;
    if (mesure.au_moins) partie += t(" (au moins)", " (at least)");
    return partie;
}

// Reads travail_suivi without checking it, so it may be called only when that field is set; barre
// tests it before taking this path. A missing measure simply leaves its part out.
std::string texte_travail(const EtatBarre& etat, std::string_view m, NomsMontres montres) {
    const auto& noms = *etat.travail_suivi;
    auto texte = fmt::format(
        fmt::runtime(t("{} Gruvelin · {} travaille sur une \x1b[1mCOPIE\x1b[0m de {} · vos "
                       "fichiers ne bougent pas",
                       "{} Gruvelin · {} is working on a \x1b[1mCOPY\x1b[0m of {} · your files "
                       "are untouched")),
        m, assistant(noms), dossier(noms));
    if (etat.mesure) texte += partie_mesure(*etat.mesure, montres);
    return texte + " · " + touche_etat();
}

std::vector<std::string> envelopper_barre(std::string_view texte, std::uint64_t largeur) {
    Enveloppe enveloppe{.lignes = {}, .largeur = largeur};
    envelopper(enveloppe, texte, suite);
    return std::move(enveloppe.lignes);
}

// The bar's two lines, each within the width (the overlay does not wrap, so a longer line
// would leave its last character in the last column); a text that needed more ends "…".
std::vector<std::string> deux_lignes(std::vector<std::string> lignes, std::uint64_t largeur) {
    // Remembered before the resize, since afterwards the size no longer tells that text was lost.
    const bool coupe = lignes.size() > 2;
    if (coupe) lignes.resize(2);
    for (std::size_t i = 0; i < lignes.size(); ++i) {
        auto& ligne = lignes[i];
        // Width is counted in visible columns, since the lines carry style sequences that take up
        // bytes but no room. With a width of 40, a last line of 39 columns gets the "…" as its
        // 40th, while one of exactly 40 is cut to 39 instead of growing to 41.
        const auto w = largeur_visible(ligne);
        if (w > largeur)
            ligne = couper_visible(ligne, largeur);
        else if (coupe && i + 1 == lignes.size() && w < largeur)
            ligne += "…";
        else if (coupe && i + 1 == lignes.size())
            ligne = couper_visible(ligne, w - 1);
    }
    return lignes;
}

// The live line of a job: the file names are cut, then fewer are named, until the counts, the
// size and the key fit in two lines.
std::vector<std::string> lignes_travail(const EtatBarre& etat, std::string_view m,
                                        std::uint64_t largeur) {
    // Ordered from most to least detail: two whole names, two of 24 columns, two of 12, one of 12,
    // then the count alone.
    constexpr NomsMontres essais[] = {{2, std::nullopt}, {2, 24}, {2, 12}, {1, 12}, {0, {}}};
    std::vector<std::string> lignes;
    for (const auto& montres : essais) {
        lignes = envelopper_barre(" " + texte_travail(etat, m, montres), largeur);
        // The first attempt that fits wins. If none does, the last and shortest one is kept and
        // deux_lignes cuts it.
        if (lignes.size() <= 2) break;
    }
    return deux_lignes(std::move(lignes), largeur);
}

// Returns at least one part, even for an empty text, and lignes_dernier counts on that.
std::vector<std::string> parties(std::string_view texte) {
    std::vector<std::string> sortie;
    for (;;) {
        const auto p = texte.find(" · ");
        sortie.emplace_back(texte.substr(0, p));
        if (p == std::string_view::npos) return sortie;
        // The separator's length is taken in bytes, as the middle dot takes two in UTF-8: for "a ·
        // b" p is 1, five bytes are removed and "b" remains.
        texte.remove_prefix(p + std::string_view(" · ").size());
    }
}

// Drops trailing parts of the result, counted instead, until it wraps to at most two lines.
std::vector<std::string> lignes_dernier(std::string_view resultat, std::string_view m,
                                        std::uint64_t largeur) {
    const auto p = parties(resultat);
    // k is the number of parts kept. It starts at one or more and the loop returns at 1, so the
    // unsigned counter never passes below zero.
    for (auto k = p.size();; --k) {
        std::string s;
        for (std::size_t i = 0; i < k; ++i) s += (i == 0 ? "" : " · ") + p[i];
        // Of four parts with two kept, the text ends in "· and 2 more".
        if (k < p.size()) {
            const auto reste = p.size() - k;
            s += francais() ? fmt::format(" · et {} {}", reste, reste == 1 ? "autre" : "autres")
                            : fmt::format(" · and {} more", reste);
        }
        auto lignes =
            envelopper_barre(fmt::format(fmt::runtime(t(" {} {} · \x1b[1m⌘Z\x1b[0m\u00a0défaire",
                                                        " {} {} · \x1b[1m⌘Z\x1b[0m\u00a0unwind")),
                                         m, assainir(s)),
                             largeur);
        // A single part is accepted even when it needs three lines or more; deux_lignes then
        // shortens it.
        if (k <= 1 || lignes.size() < 3) return deux_lignes(std::move(lignes), largeur);
    }
}

}  // namespace

// Returns exactly one line. Hints are dropped from the last one back while the line is too wide;
// the state key is added at the end of each attempt.
std::vector<std::string> barre_repos(std::string_view marqueur, std::uint64_t largeur,
                                     Integration integration) {
    const auto l = std::max(largeur, largeur_min);
    const bool protege = integration == Integration::Presente;
    // Without the integration, `gruv` is no function of the shell: the launcher is named.
    const std::string indices[] = {
        protege ? insecable(t("les assistants IA travaillent sur une copie de vos fichiers",
                              "AI assistants work on a copy of your files"))
                : insecable(t("les assistants tapés dans ce shell ne sont pas protégés (zsh "
                              "seulement)",
                              "assistants typed in this shell are not protected (zsh only)")),
        protege ? insecable(t("gruv ‹commande› : n'importe quelle commande sur une copie",
                              "gruv ‹command›: any command on a copy"))
                : insecable(t("orvel-tesku gruv ‹commande› : une commande sur une copie",
                              "orvel-tesku gruv ‹command›: a command on a copy"))};
    // Paired by index with indices: the first hint turns orange when it is the warning.
    const std::string_view styles[] = {protege ? style::pale : style::orange, style::pale};
    const auto tete = " " + assainir(marqueur) + " Gruvelin";
    // The warning is never dropped: cut at the end, it still leads the line.
    const std::size_t garde = protege ? 0 : 1;
    std::string ligne;
    // g is how many hints are kept. It goes 2, 1, 0 with the integration and stops at 1 without
    // it, so the first entry, the warning, stays.
    for (std::size_t g = std::size(indices);; --g) {
        ligne = tete;
        for (std::size_t i = 0; i < g; ++i)
            ligne += fmt::format(" · {}{}{}", styles[i], indices[i], style::reinit);
        ligne += " · " + touche_etat();
        if (g == garde || largeur_visible(ligne) <= l) break;
    }
    // Needed for the case where the loop stopped at garde with a line that is still too wide.
    return {couper_visible(ligne, l)};
}

namespace {

// The review's text in its three parts: what changed, the size change (possibly empty), and
// the keys with what ⌘A would do.
struct PartiesRevue {
    std::string description;
    std::string ecart;
    std::string touches;
};

// Keeps the parts separate so that revue_sur_une_ligne can drop or cut one without touching the
// keys.
PartiesRevue parties_revue(const revue::ModeleRevue& modele, const NomsTravail& noms) {
    const auto [d, k] = modele.compter_fichiers();
    // The size change is the sum over every card, or none at all: a card whose size is not
    // known would make a part pass for the whole.
    std::optional<difference::Ecart> total = difference::Ecart{};
    for (const auto& entree : modele.entrees) {
        if (entree.ecart) {
            // Once reset, the total stays empty for the remaining cards. Cards of +3, unknown and
            // +5 give no total rather than +8. A card without paths has nothing to measure and
            // does not reset it.
            if (total) {
                total->ajoutes += entree.ecart->ajoutes;
                total->retires += entree.ecart->retires;
            }
        } else if (!entree.carte.chemins.empty()) {
            total.reset();
        }
    }
    // Zero takes the singular in French ("0 fichier") and the plural in English ("0 files").
    const auto fichiers = francais() ? fmt::format("{} {}", d, d <= 1 ? "fichier" : "fichiers")
                                     : fmt::format("{} {}", d, d == 1 ? "file" : "files");
    PartiesRevue r;
    r.description = fmt::format(fmt::runtime(t("{}●\x1b[0m {} a changé {} dans une copie de {}",
                                               "{}●\x1b[0m {} changed {} in a copy of {}")),
                                style::orange, assistant(noms), fichiers, dossier(noms));
    if (total) r.ecart = texte_ecart(total->ajoutes, total->retires);
    // The split is spelled out only when some files are not kept: d at 5 and k at 3 give "accept
    // 3, unwind 2". With everything kept, or no file at all, the plain verb is enough.
    const auto accepter =
        d > 0 && k != d
            ? fmt::format(fmt::runtime(t("accepter {}, défaire {}", "accept {}, unwind {}")), k,
                          d - k)
            : std::string(t("accepter", "accept"));
    r.touches = fmt::format(fmt::runtime(t(" · \x1b[1m⌘A\x1b[0m\u00a0{} · "
                                           "\x1b[1m⌘Z\x1b[0m\u00a0défaire · {}",
                                           " · \x1b[1m⌘A\x1b[0m\u00a0{} · "
                                           "\x1b[1m⌘Z\x1b[0m\u00a0unwind · {}")),
                            accepter, touche_etat());
    return r;
}

// A waiting review takes one line whenever its keys fit: the size change goes first, then the
// description is cut, as the idle line drops its hints and then cuts. None when even the keys
// leave too little room, and the text is then wrapped.
std::optional<std::string> revue_sur_une_ligne(const PartiesRevue& r, std::string_view m,
                                               std::uint64_t l) {
    // The marker is used as given, so the caller must already have passed it through assainir, as
    // barre does.
    const auto tete = " " + std::string(m) + " ";
    if (!r.ecart.empty()) {
        auto ligne = tete + r.description + " · " + r.ecart + r.touches;
        if (largeur_visible(ligne) <= l) return ligne;
    }
    auto ligne = tete + r.description + r.touches;
    if (largeur_visible(ligne) <= l) return ligne;
    constexpr std::uint64_t description_min = 16;
    const auto prises = largeur_visible(tete) + largeur_visible(r.touches);
    // If head and keys take 50 columns, a width of 80 leaves 30 for the description, while 65 is
    // refused because 66 are needed. Testing first also keeps the unsigned l - prises from
    // wrapping around.
    if (prises + description_min > l) return std::nullopt;
    return tete + couper_visible(r.description, l - prises) + r.touches;
}

}  // namespace

// The separator belongs to the size part here, while touches already starts with its own.
std::string barre_revue(const revue::ModeleRevue& modele, const NomsTravail& noms) {
    const auto r = parties_revue(modele, noms);
    return r.description + (r.ecart.empty() ? "" : " · " + r.ecart) + r.touches;
}

// The order of the tests is the priority. A running job goes before a waiting review, and the
// width is raised to the minimum before any layout.
std::optional<std::vector<std::string>> barre(const EtatBarre& etat, std::uint64_t largeur) {
    const auto l = std::max(largeur, largeur_min);
    const auto m = assainir(etat.marqueur);
    std::optional<std::string> texte;
    if (etat.raison_presence) {
        texte = fmt::format(
            fmt::runtime(t("{} Gruvelin · \x1b[1mconfirmez dans la fenêtre\x1b[0m pour {}",
                           "{} Gruvelin · \x1b[1mconfirm in the dialog\x1b[0m to {}")),
            m, assainir(sans_guillemets(*etat.raison_presence)));
    } else if (etat.bandeau && !(etat.revue && etat.travail_suivi)) {
        // Reached unless a job and a review are both present; in that case the banner gives way to
        // the live line. With a review alone, the review's text and keys follow the banner.
        texte = m + " " + assainir(*etat.bandeau);
        if (etat.revue) *texte += " · " + barre_revue(*etat.revue, etat.noms_revue);
    } else if (etat.travail_suivi) {
        return lignes_travail(etat, m, l);
    } else if (etat.revue) {
        const auto parties = parties_revue(*etat.revue, etat.noms_revue);
        // One line is tried first; the full text is wrapped only when the keys leave too little
        // room.
        if (auto ligne = revue_sur_une_ligne(parties, m, l))
            return std::vector<std::string>{std::move(*ligne)};
        texte = m + " " + barre_revue(*etat.revue, etat.noms_revue);
    } else if (etat.dernier_accepte && etat.maintenant < etat.dernier_accepte->expire) {
        return lignes_dernier(etat.dernier_accepte->resultat, m, l);
    } else {
        return std::nullopt;
    }
    // Each branch that gets here has filled texte; the others have already returned.
    return deux_lignes(envelopper_barre(" " + *texte, l), l);
}

}  // namespace orvel_tesku::panneau
