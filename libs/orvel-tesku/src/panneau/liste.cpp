// The list screen of the full-screen panel: its title, header rows, the rows of the folder
// tree with their decision marks and descriptions, the description of the selected row, the
// window over the rows and the hints. Only the rows inside the window are formatted.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>

#include "interne.hpp"
#include "orvel_tesku/assainir.hpp"
#include "orvel_tesku/panneau/mots.hpp"
#include "orvel_tesku/panneau/panneau.hpp"

namespace orvel_tesku::panneau {

namespace api = tesku_service::api;
using interne::francais;
using interne::t;

namespace {

// The information cards drawn under the list's header: what the copy could not show or carry
// back, a request that already left, and one held back that was never sent. They decide
// nothing, but the person must read them before accepting.
constexpr std::array<std::string_view, 3> regles_affichees = {"C-17", "C-11", "C-16"};

// A card without a rule is never shown, since `regle` is optional and is tested before it is read.
bool affichee(const api::VueCarte& c) {
    return c.regle && std::find(regles_affichees.begin(), regles_affichees.end(), *c.regle) !=
                          regles_affichees.end();
}

// A card with zero or one choice leaves nothing to decide: it gets no mark on its row and is not
// counted as kept or unwound.
bool decidable(const revue::EntreeRevue& e) {
    return e.carte.choix.size() > 1;
}

// The range test comes first, so a `choisi` beyond the choices counts as not kept and never
// indexes the vector.
bool gardee(const revue::EntreeRevue& e) {
    return e.choisi < e.carte.choix.size() && revue::est_gardant(e.carte.choix[e.choisi].first);
}

std::string fichiers(std::uint64_t n) {
    return accord(n, t("fichier", "file"), t("fichiers", "files"));
}

// "{n} changed file(s)" / "{n} fichier(s) changé(s)".
std::string fichiers_changes(std::uint64_t n) {
    return accord(n, t("fichier changé", "changed file"), t("fichiers changés", "changed files"));
}

// The entries a folder row counts: the files below it, as the header counts them. A new or
// removed folder's entry is not one more file, unless folders are all the row holds.
std::span<const std::uint64_t> entrees_comptees(const arbre::Rangee& r) {
    // The result is a view into the row's own vectors: it is valid only while the row lives
    // unchanged.
    if (r.dossier && !r.fichiers.empty()) return r.fichiers;
    // Relies on the folder's own entry being first in `cartes`. With index 4 and cartes {4, 5, 6}
    // the view is {5, 6} and the folder counts 2; with cartes {4} alone the last return keeps it,
    // and the folder counts 1.
    if (r.dossier && r.index && r.cartes.size() > 1)
        return std::span<const std::uint64_t>(r.cartes).subspan(1);
    return r.cartes;
}

// Appends to `sortie` and never clears it, so callers can stack several wrapped texts. One text
// may add several lines, which is why line counts are taken after this step and not from the
// number of texts.
void ajouter_enveloppe(std::vector<std::string>& sortie, std::string_view texte,
                       std::uint64_t largeur, bool pale) {
    Enveloppe e{.lignes = {}, .largeur = largeur};
    if (pale)
        envelopper_pale(e, texte);
    else
        envelopper(e, texte, "  ");
    for (auto& l : e.lignes) sortie.push_back(std::move(l));
}

// Paints the whole row in the cursor's style. The row already holds coloured pieces that end in a
// reset, and a reset would also end the cursor's style, so the style is written again after each
// one.
std::string peindre_curseur(std::string_view texte) {
    std::string sortie(style::rangee_curseur);
    for (std::size_t i = 0; i < texte.size();) {
        if (texte.substr(i).starts_with(style::reinit)) {
            sortie += style::reinit;
            sortie += style::rangee_curseur;
            i += style::reinit.size();
        } else {
            // Every other byte is copied as it is, colour sequences and multi-byte characters
            // included; only a full match of the reset is treated apart.
            sortie += texte[i++];
        }
    }
    // The erase to the end of the line comes before the final reset, while the row's style is
    // still active; swapped, the rest of the line would be erased in the default style.
    return sortie + "\x1b[K\x1b[0m";
}

}  // namespace

// Returns the title and an optional line under it. The order of the tests sets the priority: a
// loaded review, then a job being followed, then the last accepted work. `tete_liste`,
// `touches_liste` and `suffixe_rangee` test in the same order, so title, header, rows and keys
// speak of the same situation; a change here must be made there too.
std::pair<std::string, std::optional<std::string>> Panneau::titres_liste() const {
    const auto m = assainir(marqueur);
    if (revue)
        return {fmt::format(fmt::runtime(t("{} {} a fini · {}", "{} {} finished · {}")), m,
                            assistant_de(revue->travail), lieu_travail(revue->travail)),
                std::string(
                    t("Vos fichiers ne changent qu'avec ⌘A.", "Your files change only with ⌘A."))};
    if (travail_suivi)
        return {fmt::format(fmt::runtime(t("{} {} travaille · copie de {}",
                                           "{} {} is working · copy of {}")),
                            m, assistant_de(*travail_suivi), dossier_de(*travail_suivi)),
                std::string(t("Vos fichiers ne bougent pas pendant le travail.",
                              "Your files don't move while it works."))};
    if (dernier_accepte)
        return {m + " Gruvelin",
                std::string(t("Rien n'est écrasé : une version restaurée revient à côté si la "
                              "place est prise.",
                              "Nothing is overwritten: a restored version goes next to the file "
                              "if its name is taken."))};
    return {m + " Gruvelin", std::nullopt};
}

namespace {

// A kept file's change: what happened to it, its rename, and its bytes of lines. `f` is the
// row's own file when its detail is loaded; a card of one file is its file, and a file of a
// larger card whose detail is not loaded shows no size at all.
std::string description_gardee(const revue::EntreeRevue& e, const api::VueFichierDetail* f,
                               std::string_view chemin) {
    // Stays unknown, with no size, when a card covers several files and this file's detail is not
    // loaded: the entry's own figures are for the card and would be wrong for one file.
    std::uint8_t nature = static_cast<std::uint8_t>(revue::Nature::Inconnue);
    std::string taille;
    if (f) {
        nature = interne::nature_fichier(*f);
        const auto ecart = interne::ecart_fichier(*f);
        taille = texte_ecart(ecart.ajoutes, ecart.retires);
    } else if (e.carte.chemins.size() <= 1) {
        nature = e.nature;
        if (e.ecart) taille = texte_ecart(e.ecart->ajoutes, e.ecart->retires);
    }
    // Only natures 0 to 2 are named with `nom_nature`; any higher value shows the card's title
    // instead.
    auto description = nature <= 2 ? nom_nature(nature) : assainir(e.carte.titre);
    if (const auto* nouveau = revue::renomme_en(e.carte, chemin)) {
        // The former name: accepting the card moves it away.
        description =
            fmt::format(fmt::runtime(t("renommé en {}", "renamed to {}")), assainir(*nouveau));
        // The size is dropped on the old name and kept on the new one. For a.txt renamed to b.txt,
        // the row a.txt reads "renamed to b.txt" and the row b.txt reads "renamed from a.txt · "
        // followed by the size, so the same bytes are not shown twice.
        taille.clear();
    } else if (const auto* ancien = revue::renomme_depuis(e.carte, chemin)) {
        description =
            fmt::format(fmt::runtime(t("renommé depuis {}", "renamed from {}")), assainir(*ancien));
    }
    if (!taille.empty()) description += " · " + taille;
    return description;
}

// What a card's row says of its decision: for information, the kept change, "will be unwound",
// or the chosen option of a card with more than two.
std::string description_carte(const revue::EntreeRevue& e, const api::VueFichierDetail* f,
                              std::string_view chemin) {
    const auto& choix = e.carte.choix;
    // The cases go by the number of choices: fewer than two is information, exactly two is kept or
    // unwound, and more than two names the chosen option, since kept or unwound would not tell
    // them apart.
    if (choix.size() < 2)
        return fmt::format("\x1b[2m{}\x1b[0m", t("(pour information)", "(for information)"));
    if (choix.size() == 2 && gardee(e)) return description_gardee(e, f, chemin);
    // `gardee` was false to get here, so this also covers a `choisi` that is out of range.
    if (choix.size() == 2)
        return fmt::format("{}{}\x1b[0m", style::orange, t("↺ sera défait", "↺ will be unwound"));
    // An out-of-range choice gives an empty label after the arrow in place of reading past the
    // vector.
    const auto libelle = e.choisi < choix.size() ? assainir(choix[e.choisi].second) : std::string();
    return fmt::format("→ {}  \x1b[2m{}\x1b[0m", libelle, t("(←→ : changer)", "(←→ : change)"));
}

// The warning a card's colour adds to its rows; none for green.
std::string marque_couleur(api::Couleur couleur) {
    // Orange and red carry a sign and words besides the colour, so the warning can still be read
    // without colours. The no-break space keeps the sign and its words together when the line is
    // wrapped at spaces.
    if (couleur == api::Couleur::Orange)
        return fmt::format(" · {}▲\u00a0{}\x1b[0m", style::ambre, t("À VÉRIFIER", "CHECK"));
    if (couleur == api::Couleur::Rouge)
        return fmt::format(" · {}✖\u00a0{}\x1b[0m", style::rouge, t("À RISQUE", "AT RISK"));
    return {};
}

// A file of the accepted work: its state's mark and words, and whether it can be restored.
std::string suffixe_etat(const api::LigneEtat& r) {
    std::string marque;
    // States are compared as text. Any state other than the three named here, even one added
    // later, gets the orange dot and still shows its own `texte`.
    if (r.etat == "inaccessible")
        marque = fmt::format("{}✖\x1b[0m", style::rouge);
    else if (r.etat == "toujours_supprime" || r.etat == "comme_accepte")
        marque = fmt::format("{}✓\x1b[0m", style::vert);
    else
        marque = fmt::format("{}●\x1b[0m", style::orange);
    auto s = fmt::format(" · {} {}", marque, assainir(r.texte));
    if (r.restaurable)
        s += fmt::format(" · {}r\x1b[0m\u00a0{}", style::orange, t("restaurer", "restore"));
    return s;
}

}  // namespace

// What `index` means depends on the mode: an entry of the review, or a file of `etat_travail`
// after an acceptance. While a job is followed it is not used at all, as every indexed row gets
// the same words. An index beyond the current list gives an empty suffix, so rows built for a
// longer list do no harm.
std::string Panneau::suffixe_rangee(std::uint64_t index, std::string_view chemin) const {
    if (revue) {
        if (index >= revue->entrees.size()) return {};
        const auto& e = revue->entrees[index];
        // `fichier_detail` may have nothing for this file; `description_carte` then works from the
        // card alone.
        return " · " + description_carte(e, fichier_detail(index, chemin), chemin) +
               marque_couleur(e.carte.couleur);
    }
    if (travail_suivi)
        return fmt::format(" · {}●\x1b[0m \x1b[2m{}\x1b[0m", style::orange,
                           t("changé dans la copie", "changed in the copy"));
    if (etat_travail && index < etat_travail->fichiers.size())
        return suffixe_etat(etat_travail->fichiers[index]);
    return {};
}

namespace {

// The header of a loaded review: what the assistant changed (counted in files: one card may
// hold many), whether the copy is complete, and the information cards.
std::vector<std::string> tete_revue(const Panneau& p, const revue::CompteFichiers& compte) {
    std::vector<std::string> tete;
    const auto& vue = *p.revue;
    const std::uint64_t d = compte.decidables;
    const std::uint64_t k = compte.gardes;
    const auto a = p.assistant_de(vue.travail);
    std::string ligne;
    // No decidable file is a case of its own: counts of kept and unwound files would read "0 kept"
    // for a job that changed nothing.
    if (d == 0) {
        ligne = fmt::format(fmt::runtime(t("{} n'a rien changé dans vos fichiers.",
                                           "{} didn't change any of your files.")),
                            a);
    } else {
        // French needs the plural "s" on "gardé" and a space before the colon, so the two
        // languages have separate formats here and not one shared by `t`.
        if (francais())
            ligne = fmt::format("\x1b[1m{} a changé {} :\x1b[0m {}{} gardé{}\x1b[0m", a,
                                fichiers(d), style::vert, k, k > 1 ? "s" : "");
        else
            ligne = fmt::format("\x1b[1m{} changed {}:\x1b[0m {}{} kept\x1b[0m", a, fichiers(d),
                                style::vert, k);
        // The second half appears only if something will be unwound. With 5 files and 3 kept the
        // line ends "3 kept · 2 will be unwound"; with all 5 kept it stops at "5 kept". The values
        // are unsigned, so `gardes` must never exceed `decidables`.
        if (k != d)
            ligne += fmt::format(
                fmt::runtime(t(" · {}{} sera défait\x1b[0m", " · {}{} will be unwound\x1b[0m")),
                style::orange, d - k);
    }
    tete.push_back(ligne);
    if (!vue.complet)
        tete.push_back(fmt::format(
            fmt::runtime(
                t("{}▲\x1b[0m Le double n'est pas complet : seul « défaire » est possible.",
                  "{}▲\x1b[0m The copy is incomplete: only “unwind” is possible.")),
            style::orange));
    for (const auto& c : vue.autres) {
        // Cards under other rules are skipped without a word in this header; a new rule that must
        // be read before accepting has to be added to `regles_affichees`.
        if (!affichee(c)) continue;
        tete.push_back(fmt::format("{}▲\x1b[0m {}", style::orange, assainir(c.titre)));
        for (const auto& l : c.consequences) tete.push_back("  " + assainir(l));
        for (const auto& l : c.lignes) tete.push_back("  " + assainir(l));
    }
    return tete;
}

// The header while a job is followed live: what the last measure of its copy found.
std::vector<std::string> tete_suivi(const Panneau& p) {
    // No measure and an empty measure are told apart: the first means that tracking gives nothing,
    // the second that the copy has no changed file yet.
    if (!p.mesure)
        return {std::string(
            t("Le suivi en direct n'est pas disponible.", "Live tracking is not available."))};
    if (p.mesure->fichiers.empty())
        return {std::string(t("Rien de changé pour l'instant.", "Nothing changed yet."))};
    const auto n = p.mesure->fichiers.size();
    auto ligne =
        fmt::format("\x1b[1m{}\x1b[0m",
                    accord(n, t("fichier changé dans la copie", "file changed in the copy"),
                           t("fichiers changés dans la copie", "files changed in the copy")));
    // The size is left out when `texte_ecart` returns an empty text, which avoids a separator with
    // nothing after it.
    if (const auto s = texte_ecart(p.mesure->ajoutes, p.mesure->retires); !s.empty())
        ligne += " · " + s;
    return {ligne};
}

// The header after an acceptance: the work, and the parts of its result when no file state
// is listed below it.
std::vector<std::string> tete_dernier(const Panneau& p) {
    std::vector<std::string> tete;
    tete.push_back(fmt::format(fmt::runtime(t("\x1b[1mDernier travail accepté\x1b[0m : {}",
                                              "\x1b[1mLast accepted work\x1b[0m: {}")),
                               p.titre_dernier(p.dernier_accepte->travail)));
    // With file states loaded, the rows below tell the result, so the title alone is enough.
    // Otherwise the parts are cut out of `resultat` by the steps that follow.
    if (p.etat_travail && !p.etat_travail->fichiers.empty()) return tete;
    tete.emplace_back();
    std::string_view reste = p.dernier_accepte->resultat;
    const auto debut = reste.find("✓ ");
    // The 4 is the length in bytes of the mark and its space: the check mark takes three bytes in
    // UTF-8. Text before the mark is ignored, and a result without the mark gives no parts, only
    // the title and the empty line.
    reste = debut == std::string_view::npos ? std::string_view() : reste.substr(debut + 4);
    while (!reste.empty()) {
        const auto q = reste.find(" · ");
        tete.push_back("  " + assainir(reste.substr(0, q)));
        if (q == std::string_view::npos) break;
        // The separator is also 4 bytes, two of them for the middle dot. From "✓ a · b" the loop
        // takes "a", removes 1 + 4 bytes, then takes "b" and stops because no separator is left.
        reste.remove_prefix(q + 4);
    }
    return tete;
}

// The helpers read `revue` and `dernier_accepte` without testing them, so these tests are what
// makes the calls valid.
std::vector<std::string> tete_liste(const Panneau& p, const revue::CompteFichiers& compte) {
    if (p.revue) return tete_revue(p, compte);
    if (p.travail_suivi) return tete_suivi(p);
    if (p.dernier_accepte) return tete_dernier(p);
    return {std::string(t("Rien à montrer : les modifications des assistants apparaîtront ici.",
                          "Nothing to show: assistants' changes will appear here."))};
}

// Header rows wrapped to the width; an empty row stays one empty line.
std::vector<std::string> envelopper_tete(const std::vector<std::string>& tete,
                                         std::uint64_t colonnes) {
    std::vector<std::string> sortie;
    for (const auto& l : tete) {
        // An empty row is passed by hand to keep the blank line `tete_dernier` puts under its
        // title, whatever the wrapping does with an empty text.
        if (l.empty())
            sortie.emplace_back();
        else
            ajouter_enveloppe(sortie, l, colonnes, false);
    }
    return sortie;
}

// Describes a folder by the files `entrees_comptees` gives, so its number agrees with the one on
// the folder's row. The kept count and the Space hint appear only with a review, as there is no
// decision to show otherwise.
std::string description_dossier(const Panneau& p, const arbre::Rangee& choisie) {
    const auto nom = assainir(choisie.cle);
    const auto comptees = entrees_comptees(choisie);
    const auto n = comptees.size();
    if (n == 0)
        return fmt::format(fmt::runtime(t("  \x1b[1m{}/\x1b[0m · rien n'a changé ici",
                                          "  \x1b[1m{}/\x1b[0m · nothing changed here")),
                           nom);
    if (!p.revue) return fmt::format("  \x1b[1m{}/\x1b[0m · {}", nom, fichiers_changes(n));
    std::uint64_t gardees = 0;
    for (const auto i : comptees)
        if (i < p.revue->entrees.size() && decidable(p.revue->entrees[i]) &&
            gardee(p.revue->entrees[i]))
            ++gardees;
    if (francais())
        return fmt::format(
            "  \x1b[1m{}/\x1b[0m · {} · {} gardé{} · Espace : tout garder ou tout défaire", nom,
            fichiers_changes(n), gardees, gardees > 1 ? "s" : "");
    return fmt::format("  \x1b[1m{}/\x1b[0m · {} · {} kept · Space: keep or unwind them all", nom,
                       fichiers_changes(n), gardees);
}

// A file row of a card: its own line, then the card's title, consequences and lines, and the
// other files the same decision covers; three lines at most.
std::vector<std::string> description_fichier(const Panneau& p, const arbre::Rangee& choisie,
                                             std::uint64_t colonnes) {
    std::vector<std::string> description;
    // The row must have an index; `description_choisie` tests it before calling.
    const auto index = *choisie.index;
    ajouter_enveloppe(description,
                      fmt::format("  \x1b[1m{}\x1b[0m{}", assainir(choisie.cle),
                                  p.suffixe_rangee(index, choisie.cle)),
                      colonnes, false);
    if (p.revue && index < p.revue->entrees.size()) {
        const auto& carte = p.revue->entrees[index].carte;
        // Title, consequences and lines run together as one dim paragraph, which costs fewer rows
        // than a line for each.
        std::vector<std::string> morceaux{assainir(carte.titre)};
        for (const auto& c : carte.consequences) morceaux.push_back(assainir(c));
        for (const auto& l : carte.lignes) morceaux.push_back(assainir(l));
        ajouter_enveloppe(description, interne::joindre(morceaux, " · "), colonnes, true);
        if (carte.chemins.size() > 1)
            ajouter_enveloppe(
                description,
                fmt::format(fmt::runtime(t("  Même décision pour : {}", "  Same decision for: {}")),
                            interne::joindre(assainir_tous(carte.chemins), ", ")),
                colonnes, true);
    }
    // The limit applies to wrapped lines, not to texts: on a narrow screen the file's own line may
    // take two of them, leaving one for the card and none for the other files. The order of the
    // calls above is therefore an order of importance.
    if (description.size() > 3) description.resize(3);
    return description;
}

// The description of the selected row, under the rows.
std::vector<std::string> description_choisie(const Panneau& p, const arbre::Rangee* choisie,
                                             std::uint64_t colonnes) {
    std::vector<std::string> description;
    // A row that stands for hidden items ("… 4 more items") has no single file or folder to
    // describe, nor has an empty list, where `choisie` is null.
    if (!choisie || choisie->hors_curseur != 0) return description;
    if (choisie->dossier) {
        ajouter_enveloppe(description, description_dossier(p, *choisie), colonnes, false);
    } else if (choisie->index) {
        description = description_fichier(p, *choisie, colonnes);
    } else {
        // No index and not a folder: a file shown because the whole folder is displayed, with no
        // change attached to it.
        ajouter_enveloppe(description,
                          fmt::format(fmt::runtime(t("  \x1b[1m{}\x1b[0m · pas touché",
                                                     "  \x1b[1m{}\x1b[0m · not touched")),
                                      assainir(choisie->cle)),
                          colonnes, false);
    }
    return description;
}

// The short hints of the keys that work on the list as it stands.
std::vector<std::string> courtes_liste(const Panneau& p, const arbre::Rangee* choisie) {
    std::vector<std::string> courtes;
    const auto n_rangees = p.rangees.size();
    if (n_rangees >= 2) courtes.emplace_back(t("↑↓\u00a0: choisir", "↑↓: select"));
    if (std::any_of(p.rangees.begin(), p.rangees.end(), [](const auto& r) { return r.dossier; }))
        courtes.emplace_back(t("←→\u00a0: replier / déplier", "←→: fold / unfold"));
    if (n_rangees > 0)
        courtes.emplace_back(p.dossier_entier ? t("a\u00a0: changements seuls", "a: changes only")
                                              : t("a\u00a0: tout le dossier", "a: whole folder"));
    if (!p.revue) return courtes;
    // Space needs a complete copy, because an incomplete one can only be unwound, and a row that
    // holds at least one card. A folder qualifies too, through the cards below it.
    if (p.revue->complet && choisie && !choisie->cartes.empty())
        courtes.emplace_back(t("Espace\u00a0: garder / défaire", "Space: keep / unwind"));
    // Reading the changes decides nothing, so this hint does not depend on `complet`.
    if (choisie && !choisie->dossier && choisie->index)
        courtes.emplace_back(t("v\u00a0: voir les changements", "v: see the changes"));
    // Counts decidable entries over the whole review, not just the visible rows; with a single
    // one, toggling all would do no more than Space.
    if (p.revue->complet &&
        std::count_if(p.revue->entrees.begin(), p.revue->entrees.end(), decidable) > 1)
        courtes.emplace_back(t("r\u00a0: tout basculer", "r: toggle all"));
    return courtes;
}

// What ⌘A would do with the decisions as they stand.
std::string texte_accepter(const Panneau& p, const revue::CompteFichiers& compte) {
    // `p.revue` must be set, as the red cards are read from it; `touches_liste` calls this only
    // with a review.
    const std::uint64_t d = compte.decidables;
    const std::uint64_t k = compte.gardes;
    std::string x;
    // Tested before `k == d`, which is also true at 0 and 0 and would offer to accept no files.
    // With d = 5 the text is "Accept 5 files" for k = 5, "Accept 3 files, unwind 2" for k = 3, and
    // "Unwind everything" for k = 0.
    if (d == 0)
        x = t("Terminer", "Finish");
    else if (k == d)
        x = fmt::format(fmt::runtime(t("Accepter {}", "Accept {}")), fichiers(d));
    else if (k > 0)
        x = fmt::format(fmt::runtime(t("Accepter {}, défaire {}", "Accept {}, unwind {}")),
                        fichiers(k), d - k);
    else
        x = t("Tout défaire (comme ⌘Z)", "Unwind everything (same as ⌘Z)");
    // Added whatever the case above, with the names `rouges_gardees` returns, so the person knows
    // before pressing the key that a dialog will follow.
    if (const auto rouges = rouges_gardees(p.revue->entrees); !rouges.empty())
        x += fmt::format(fmt::runtime(t(" · une fenêtre confirme {}", " · a dialog confirms {}")),
                         interne::joindre(rouges, ", "));
    return x;
}

// "r" on a restorable file of the last accepted work, when the selected row is one.
std::optional<std::string> ligne_restaurer(const Panneau& p, const arbre::Rangee* choisie) {
    // The row only has to be a file with an index. The file itself comes from `rangee_etat`, which
    // is checked against the list before it is used, because the list of states may be missing or
    // shorter.
    if (!choisie || choisie->dossier || !choisie->index || !p.etat_travail ||
        p.rangee_etat >= p.etat_travail->fichiers.size() ||
        !p.etat_travail->fichiers[p.rangee_etat].restaurable)
        return std::nullopt;
    const auto& f = p.etat_travail->fichiers[p.rangee_etat];
    return ligne_touche(
        "r",
        f.restaurer_sous
            ? fmt::format(
                  fmt::runtime(t("Remettre la version acceptée sous « {} » (fenêtre de "
                                 "confirmation)",
                                 "Restore the accepted version as “{}” (confirmation dialog)")),
                  nom_court(*f.restaurer_sous))
            : fmt::format(
                  fmt::runtime(t("Remettre la version acceptée de {} (fenêtre de confirmation)",
                                 "Restore the accepted version of {} (confirmation dialog)")),
                  nom_court(f.chemin)));
}

// The key lines: ⌘A and ⌘Z on a review, "r" and ⌘Z after an acceptance, Esc always.
std::vector<std::string> touches_liste(const Panneau& p, const arbre::Rangee* choisie,
                                       const revue::CompteFichiers& compte) {
    std::vector<std::string> touches;
    // No ⌘ key is listed while a job is followed, even if an earlier work was accepted: only Esc
    // is left.
    if (p.revue) {
        touches.push_back(ligne_touche("⌘A", texte_accepter(p, compte)));
        touches.push_back(ligne_touche("⌘Z", t("Tout défaire : vos fichiers restent comme ils sont",
                                               "Unwind everything: your files stay as they are")));
    } else if (!p.travail_suivi && p.dernier_accepte) {
        if (auto r = ligne_restaurer(p, choisie)) touches.push_back(std::move(*r));
        touches.push_back(ligne_touche("⌘Z", t("Défaire tout ce travail (fenêtre de confirmation)",
                                               "Unwind this whole work (confirmation dialog)")));
    }
    touches.push_back(ligne_touche(t("Échap", "Esc"), t("Fermer", "Close")));
    return touches;
}

// The hints, wrapped, an empty line, then the key lines.
std::vector<std::string> indications_liste(const Panneau& p, const arbre::Rangee* choisie,
                                           const revue::CompteFichiers& compte,
                                           std::uint64_t colonnes) {
    std::vector<std::string> indications;
    if (const auto courtes = courtes_liste(p, choisie); !courtes.empty()) {
        Enveloppe e{.lignes = {}, .largeur = colonnes};
        envelopper_pale(e, interne::joindre(courtes, " · "));
        indications = std::move(e.lignes);
        // The blank line belongs to the short hints; without them the block starts straight at the
        // key lines.
        indications.emplace_back();
    }
    for (auto& l : touches_liste(p, choisie, compte)) indications.push_back(std::move(l));
    return indications;
}

// The rows shown: the first one and how many, in the place the other lines leave (at least
// three), the cursor always inside.
struct FenetreRangees {
    std::uint64_t premiere = 0;
    std::uint64_t montrees = 0;
};

FenetreRangees fenetre_rangees(const Panneau& p, std::uint64_t hauteur, std::uint64_t prises) {
    const std::uint64_t n_rangees = p.rangees.size();
    // The heights are unsigned, so the comparison must come before the subtraction: a screen lower
    // than the fixed lines gives 0 here, not a huge number.
    std::uint64_t place = hauteur > prises + 6 ? hauteur - (prises + 6) : 0;
    if (place < 4) place = 3;
    FenetreRangees f{0, n_rangees};
    if (n_rangees > place) {
        // Two of the places go to the "lines above" and "lines below" notes. With a height of 24
        // and 10 lines taken, `place` is 8 and 6 rows are shown; at the minimum of 3, one row is
        // left, and it is the cursor's.
        f.montrees = place - 2;
        // Caps the saved scroll so that the last window is full: with 20 rows and 8 places it
        // starts at 14 at most and shows rows 14 to 19.
        auto s = std::min<std::uint64_t>(p.defilement_liste, n_rangees - place + 2);
        // Cursor below the window: it moves just enough to make the cursor its last row. With
        // `place` 8, a scroll of 0 and the cursor at 10, `s` becomes 5 and rows 5 to 10 are shown.
        if (p.curseur >= s + place - 2) s = p.curseur - place + 3;
        // Cursor above the window: the window starts on it. The saved scroll is only read here,
        // never updated.
        f.premiere = std::min(s, p.curseur);
    }
    // Never counts rows past the end, which also keeps the subtraction for the "lines below" note
    // in `ecran_liste` from wrapping around.
    f.montrees = std::min(f.montrees, n_rangees - std::min(f.premiere, n_rangees));
    return f;
}

// "⋯ ↑ 3 lines above" / "⋯ ↓ 1 line below".
std::string lignes_cachees(std::uint64_t n, bool dessus) {
    const char* mots = nullptr;
    // French uses the singular for 0 and 1, English for 1 only. The caller skips the note when
    // nothing is hidden, so 0 is not shown.
    if (francais())
        mots = dessus ? (n <= 1 ? "ligne au-dessus" : "lignes au-dessus")
                      : (n <= 1 ? "ligne plus bas" : "lignes plus bas");
    else
        mots = dessus ? (n == 1 ? "line above" : "lines above")
                      : (n == 1 ? "line below" : "lines below");
    return fmt::format("\x1b[2m   ⋯ {} {} {}\x1b[0m", dessus ? "↑" : "↓", n, mots);
}

}  // namespace

// Builds the screen in two passes: first the header, description and hints, whose wrapped sizes
// are needed to know the room left, then the window and its rows. Each line carries the index of
// its row, or nothing when it is not a row. The method is const: the window's first row is
// reported in `premiere` for the caller to use.
EcranListe Panneau::ecran_liste(std::uint64_t colonnes, std::uint64_t hauteur) const {
    EcranListe ecran;
    const std::uint64_t n_rangees = rangees.size();
    // Null when the list is empty or the cursor lies past its end; the helpers that take `choisie`
    // accept null.
    const arbre::Rangee* choisie = curseur < n_rangees ? &rangees[curseur] : nullptr;
    // Counted once and handed to the header and the key lines, so both show the same numbers.
    const auto compte = revue ? revue->compter_fichiers() : revue::CompteFichiers{};

    auto tete = envelopper_tete(tete_liste(*this, compte), colonnes);
    auto description = description_choisie(*this, choisie, colonnes);
    ecran.indications = indications_liste(*this, choisie, compte, colonnes);
    // The sizes must be read before the lines are moved into the screen below; the 1 is the empty
    // line that follows the header.
    const auto f = fenetre_rangees(*this, hauteur,
                                   ecran.indications.size() + tete.size() + 1 + description.size());
    ecran.premiere = f.premiere;

    for (auto& l : tete) ecran.lignes.push_back({std::move(l), std::nullopt});
    ecran.lignes.push_back({"", std::nullopt});
    if (const auto racine = racine_arbre(); n_rangees > 0 && racine)
        ecran.lignes.push_back(
            {fmt::format("  {} \x1b[1m{}/\x1b[0m", revue ? "    " : "", nom_court(*racine)),
             std::nullopt});
    if (f.premiere > 0) ecran.lignes.push_back({lignes_cachees(f.premiere, true), std::nullopt});
    for (std::uint64_t i = f.premiere; i < f.premiere + f.montrees; ++i) {
        ecran.lignes.push_back({ligne_rangee(i, colonnes), i});
        ++ecran.formatees;
    }
    // With 20 rows, 6 shown and the first at 5, the notes say 5 lines above and 9 below.
    if (const auto b = n_rangees - f.premiere - f.montrees; b > 0)
        ecran.lignes.push_back({lignes_cachees(b, false), std::nullopt});
    if (!description.empty()) {
        ecran.lignes.push_back({"", std::nullopt});
        for (auto& l : description) ecran.lignes.push_back({std::move(l), std::nullopt});
    }
    return ecran;
}

// `i` must be below the number of rows; it is not checked here. The line is made of the cursor's
// arrow, the decision mark, the tree drawing, the name and a suffix, and is cut to the width
// before the cursor's style is put on it.
std::string Panneau::ligne_rangee(std::uint64_t i, std::uint64_t colonnes) const {
    const auto& r = rangees[i];
    const bool sous_curseur = i == curseur;
    const auto c = sous_curseur ? fmt::format("{}▶\x1b[0m", style::orange) : std::string(" ");
    std::string k;
    if (revue) {
        std::uint64_t decidables = 0;
        std::uint64_t gardees = 0;
        // The mark sums up every decidable card of the row: all kept gives a tick, none an empty
        // box, some a dash. A folder with 3 cards and 2 kept gets the dash.
        for (const auto j : r.cartes)
            if (j < revue->entrees.size() && decidable(revue->entrees[j])) {
                ++decidables;
                if (gardee(revue->entrees[j])) ++gardees;
            }
        // Must come before the test for all kept, since 0 kept of 0 would show a tick. The blanks
        // have the width of a box, which keeps names aligned.
        if (decidables == 0)
            k = "   ";
        else if (gardees == decidables)
            k = fmt::format("[{}✓\x1b[0m]", style::vert);
        else if (gardees == 0)
            k = fmt::format("[{} \x1b[0m]", style::orange);
        else
            k = fmt::format("[{}–\x1b[0m]", style::orange);
        k += " ";
    }
    const auto p = fmt::format("\x1b[2m{}\x1b[0m", r.dessin);
    std::string texte;
    // Placeholder for items that are not listed: it shows how many there are and has no name or
    // suffix of its own.
    if (r.hors_curseur > 0) {
        const auto h = r.hors_curseur;
        const auto mots = francais() ? (h <= 1 ? "autre élément" : "autres éléments")
                                     : (h == 1 ? "more item" : "more items");
        texte = fmt::format("{} {}{}\x1b[2m… {} {}\x1b[0m", c, k, p, h, mots);
    } else {
        auto nom = assainir(r.nom);
        if (r.dossier) nom = (r.ouvert ? "▾ " : "▸ ") + nom + "/";
        std::string suffixe;
        if (!r.cartes.empty()) {
            nom = fmt::format("\x1b[1m{}\x1b[0m", nom);
            // The folder's count comes from `entrees_comptees` while its mark uses all of
            // `cartes`, so the folder's own entry weighs in the mark without adding a file to the
            // number.
            if (r.dossier)
                suffixe = fmt::format(" \x1b[2m· {}\x1b[0m",
                                      accord(entrees_comptees(r).size(), t("changé", "changed"),
                                             t("changés", "changed")));
        } else {
            nom = fmt::format("\x1b[2m{}\x1b[0m", nom);
        }
        // Only files get the suffix. A folder can have an index too, for its own entry, but its
        // row shows the count instead.
        if (!r.dossier && r.index) suffixe = suffixe_rangee(*r.index, r.cle);
        texte = fmt::format("{} {}{}{}{}", c, k, p, nom, suffixe);
    }
    // Cutting comes before painting: the cursor's sequences and the final erase must stay whole
    // and come last.
    texte = couper_visible(texte, colonnes - 1);
    return sous_curseur ? peindre_curseur(texte) : texte;
}

}  // namespace orvel_tesku::panneau
