// The list screen of the full-screen panel: its title, header rows, the rows of the folder
// tree with their decision marks and descriptions, the description of the selected row, the
// window over the rows and the hints. Only the rows inside the window are formatted.
#include <fmt/format.h>

#include <algorithm>
#include <array>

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

bool affichee(const api::VueCarte& c) {
    return c.regle && std::find(regles_affichees.begin(), regles_affichees.end(), *c.regle) !=
                          regles_affichees.end();
}

bool decidable(const revue::EntreeRevue& e) {
    return e.carte.choix.size() > 1;
}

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

void ajouter_enveloppe(std::vector<std::string>& sortie, std::string_view texte,
                       std::uint64_t largeur, bool pale) {
    Enveloppe e{.lignes = {}, .largeur = largeur};
    if (pale)
        envelopper_pale(e, texte);
    else
        envelopper(e, texte, "  ");
    for (auto& l : e.lignes) sortie.push_back(std::move(l));
}

std::string peindre_curseur(std::string_view texte) {
    std::string sortie(style::rangee_curseur);
    for (std::size_t i = 0; i < texte.size();) {
        if (texte.substr(i).starts_with(style::reinit)) {
            sortie += style::reinit;
            sortie += style::rangee_curseur;
            i += style::reinit.size();
        } else {
            sortie += texte[i++];
        }
    }
    return sortie + "\x1b[K\x1b[0m";
}

}  // namespace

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

std::string Panneau::suffixe_rangee(std::uint64_t index, std::string_view chemin) const {
    if (revue) {
        if (index >= revue->entrees.size()) return {};
        const auto& e = revue->entrees[index];
        const auto& choix = e.carte.choix;
        std::string description;
        if (choix.size() < 2) {
            description =
                fmt::format("\x1b[2m{}\x1b[0m", t("(pour information)", "(for information)"));
        } else if (choix.size() == 2 && gardee(e)) {
            // The row's own file when its detail is loaded; a card of one file is its file.
            // A file of a larger card whose detail is not loaded shows no size at all.
            std::uint8_t nature = static_cast<std::uint8_t>(revue::Nature::Inconnue);
            std::string taille;
            if (const auto* f = fichier_detail(index, chemin)) {
                nature = interne::nature_fichier(*f);
                const auto ecart = interne::ecart_fichier(*f);
                taille = texte_ecart(ecart.ajoutes, ecart.retires);
            } else if (e.carte.chemins.size() <= 1) {
                nature = e.nature;
                if (e.ecart) taille = texte_ecart(e.ecart->ajoutes, e.ecart->retires);
            }
            description = nature <= 2 ? nom_nature(nature) : assainir(e.carte.titre);
            if (const auto* nouveau = revue::renomme_en(e.carte, chemin)) {
                // The former name: accepting the card moves it away.
                description = fmt::format(fmt::runtime(t("renommé en {}", "renamed to {}")),
                                          assainir(*nouveau));
                taille.clear();
            } else if (const auto* ancien = revue::renomme_depuis(e.carte, chemin)) {
                description = fmt::format(fmt::runtime(t("renommé depuis {}", "renamed from {}")),
                                          assainir(*ancien));
            }
            if (!taille.empty()) description += " · " + taille;
        } else if (choix.size() == 2) {
            description =
                fmt::format("{}{}\x1b[0m", style::orange, t("↺ sera défait", "↺ will be unwound"));
        } else {
            const auto libelle =
                e.choisi < choix.size() ? assainir(choix[e.choisi].second) : std::string();
            description = fmt::format("→ {}  \x1b[2m{}\x1b[0m", libelle,
                                      t("(←→ : changer)", "(←→ : change)"));
        }
        std::string couleur;
        if (e.carte.couleur == api::Couleur::Orange)
            couleur = fmt::format(" · {}▲\u00a0{}\x1b[0m", style::ambre, t("À VÉRIFIER", "CHECK"));
        else if (e.carte.couleur == api::Couleur::Rouge)
            couleur = fmt::format(" · {}✖\u00a0{}\x1b[0m", style::rouge, t("À RISQUE", "AT RISK"));
        return " · " + description + couleur;
    }
    if (travail_suivi)
        return fmt::format(" · {}●\x1b[0m \x1b[2m{}\x1b[0m", style::orange,
                           t("changé dans la copie", "changed in the copy"));
    if (etat_travail && index < etat_travail->fichiers.size()) {
        const auto& r = etat_travail->fichiers[index];
        std::string marque;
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
    return {};
}

EcranListe Panneau::ecran_liste(std::uint64_t colonnes, std::uint64_t hauteur) const {
    EcranListe ecran;
    const std::uint64_t n_rangees = rangees.size();
    const arbre::Rangee* choisie = curseur < n_rangees ? &rangees[curseur] : nullptr;

    // Header rows. The counts are of files: one card may hold many.
    std::vector<std::string> tete;
    const auto compte = revue ? revue->compter_fichiers() : revue::CompteFichiers{};
    const std::uint64_t d = compte.decidables;
    const std::uint64_t k = compte.gardes;
    if (revue) {
        const auto a = assistant_de(revue->travail);
        std::string ligne;
        if (d == 0) {
            ligne = fmt::format(fmt::runtime(t("{} n'a rien changé dans vos fichiers.",
                                               "{} didn't change any of your files.")),
                                a);
        } else {
            if (francais())
                ligne = fmt::format("\x1b[1m{} a changé {} :\x1b[0m {}{} gardé{}\x1b[0m", a,
                                    fichiers(d), style::vert, k, k > 1 ? "s" : "");
            else
                ligne = fmt::format("\x1b[1m{} changed {}:\x1b[0m {}{} kept\x1b[0m", a, fichiers(d),
                                    style::vert, k);
            if (k != d)
                ligne += fmt::format(
                    fmt::runtime(t(" · {}{} sera défait\x1b[0m", " · {}{} will be unwound\x1b[0m")),
                    style::orange, d - k);
        }
        tete.push_back(ligne);
        if (!revue->complet)
            tete.push_back(fmt::format(
                fmt::runtime(
                    t("{}▲\x1b[0m Le double n'est pas complet : seul « défaire » est possible.",
                      "{}▲\x1b[0m The copy is incomplete: only “unwind” is possible.")),
                style::orange));
        for (const auto& c : revue->autres) {
            if (!affichee(c)) continue;
            tete.push_back(fmt::format("{}▲\x1b[0m {}", style::orange, assainir(c.titre)));
            for (const auto& l : c.consequences) tete.push_back("  " + assainir(l));
            for (const auto& l : c.lignes) tete.push_back("  " + assainir(l));
        }
    } else if (travail_suivi) {
        if (!mesure) {
            tete.emplace_back(
                t("Le suivi en direct n'est pas disponible.", "Live tracking is not available."));
        } else if (mesure->fichiers.empty()) {
            tete.emplace_back(t("Rien de changé pour l'instant.", "Nothing changed yet."));
        } else {
            const auto n = mesure->fichiers.size();
            auto ligne = fmt::format(
                "\x1b[1m{}\x1b[0m",
                accord(n, t("fichier changé dans la copie", "file changed in the copy"),
                       t("fichiers changés dans la copie", "files changed in the copy")));
            if (const auto s = texte_ecart(mesure->ajoutes, mesure->retires); !s.empty())
                ligne += " · " + s;
            tete.push_back(ligne);
        }
    } else if (dernier_accepte) {
        tete.push_back(fmt::format(fmt::runtime(t("\x1b[1mDernier travail accepté\x1b[0m : {}",
                                                  "\x1b[1mLast accepted work\x1b[0m: {}")),
                                   titre_dernier(dernier_accepte->travail)));
        if (!etat_travail || etat_travail->fichiers.empty()) {
            tete.emplace_back();
            std::string_view reste = dernier_accepte->resultat;
            const auto p = reste.find("✓ ");
            reste = p == std::string_view::npos ? std::string_view() : reste.substr(p + 4);
            while (!reste.empty()) {
                const auto q = reste.find(" · ");
                tete.push_back("  " + assainir(reste.substr(0, q)));
                if (q == std::string_view::npos) break;
                reste.remove_prefix(q + 4);
            }
        }
    } else {
        tete.emplace_back(t("Rien à montrer : les modifications des assistants apparaîtront ici.",
                            "Nothing to show: assistants' changes will appear here."));
    }
    std::vector<std::string> tete_enveloppee;
    for (const auto& l : tete) {
        if (l.empty()) {
            tete_enveloppee.emplace_back();
            continue;
        }
        ajouter_enveloppe(tete_enveloppee, l, colonnes, false);
    }

    // Description of the selected row.
    std::vector<std::string> description;
    if (choisie && choisie->hors_curseur == 0) {
        const auto nom = assainir(choisie->cle);
        if (choisie->dossier) {
            const auto n = choisie->cartes.size();
            std::string l;
            if (n == 0) {
                l = fmt::format(fmt::runtime(t("  \x1b[1m{}/\x1b[0m · rien n'a changé ici",
                                               "  \x1b[1m{}/\x1b[0m · nothing changed here")),
                                nom);
            } else if (!revue) {
                l = fmt::format("  \x1b[1m{}/\x1b[0m · {}", nom, fichiers_changes(n));
            } else {
                std::uint64_t gardees = 0;
                for (const auto i : choisie->cartes)
                    if (i < revue->entrees.size() && decidable(revue->entrees[i]) &&
                        gardee(revue->entrees[i]))
                        ++gardees;
                if (francais())
                    l = fmt::format(
                        "  \x1b[1m{}/\x1b[0m · {} · {} gardé{} · Espace : tout garder "
                        "ou tout défaire",
                        nom, fichiers_changes(n), gardees, gardees > 1 ? "s" : "");
                else
                    l = fmt::format(
                        "  \x1b[1m{}/\x1b[0m · {} · {} kept · Space: keep or unwind "
                        "them all",
                        nom, fichiers_changes(n), gardees);
            }
            ajouter_enveloppe(description, l, colonnes, false);
        } else if (choisie->index) {
            ajouter_enveloppe(description,
                              fmt::format("  \x1b[1m{}\x1b[0m{}", nom,
                                          suffixe_rangee(*choisie->index, choisie->cle)),
                              colonnes, false);
            if (revue && *choisie->index < revue->entrees.size()) {
                const auto& carte = revue->entrees[*choisie->index].carte;
                std::vector<std::string> morceaux{assainir(carte.titre)};
                for (const auto& c : carte.consequences) morceaux.push_back(assainir(c));
                for (const auto& l : carte.lignes) morceaux.push_back(assainir(l));
                ajouter_enveloppe(description, interne::joindre(morceaux, " · "), colonnes, true);
                if (carte.chemins.size() > 1)
                    ajouter_enveloppe(
                        description,
                        fmt::format(
                            fmt::runtime(t("  Même décision pour : {}", "  Same decision for: {}")),
                            interne::joindre(assainir_tous(carte.chemins), ", ")),
                        colonnes, true);
            }
            if (description.size() > 3) description.resize(3);
        } else {
            ajouter_enveloppe(description,
                              fmt::format(fmt::runtime(t("  \x1b[1m{}\x1b[0m · pas touché",
                                                         "  \x1b[1m{}\x1b[0m · not touched")),
                                          nom),
                              colonnes, false);
        }
    }

    // Hints.
    std::vector<std::string> courtes;
    if (n_rangees >= 2) courtes.emplace_back(t("↑↓\u00a0: choisir", "↑↓: select"));
    if (std::any_of(rangees.begin(), rangees.end(), [](const auto& r) { return r.dossier; }))
        courtes.emplace_back(t("←→\u00a0: replier / déplier", "←→: fold / unfold"));
    if (n_rangees > 0)
        courtes.emplace_back(dossier_entier ? t("a\u00a0: changements seuls", "a: changes only")
                                            : t("a\u00a0: tout le dossier", "a: whole folder"));
    if (revue) {
        if (revue->complet && choisie && !choisie->cartes.empty())
            courtes.emplace_back(t("Espace\u00a0: garder / défaire", "Space: keep / unwind"));
        if (choisie && !choisie->dossier && choisie->index)
            courtes.emplace_back(t("v\u00a0: voir les changements", "v: see the changes"));
        if (revue->complet &&
            std::count_if(revue->entrees.begin(), revue->entrees.end(), decidable) > 1)
            courtes.emplace_back(t("r\u00a0: tout basculer", "r: toggle all"));
    }
    std::vector<std::string> touches;
    if (revue) {
        std::string x;
        if (d == 0)
            x = t("Terminer", "Finish");
        else if (k == d)
            x = fmt::format(fmt::runtime(t("Accepter {}", "Accept {}")), fichiers(d));
        else if (k > 0)
            x = fmt::format(fmt::runtime(t("Accepter {}, défaire {}", "Accept {}, unwind {}")),
                            fichiers(k), d - k);
        else
            x = t("Tout défaire (comme ⌘Z)", "Unwind everything (same as ⌘Z)");
        if (const auto rouges = rouges_gardees(revue->entrees); !rouges.empty())
            x += fmt::format(
                fmt::runtime(t(" · une fenêtre confirme {}", " · a dialog confirms {}")),
                interne::joindre(rouges, ", "));
        touches.push_back(ligne_touche("⌘A", x));
        touches.push_back(ligne_touche("⌘Z", t("Tout défaire : vos fichiers restent comme ils sont",
                                               "Unwind everything: your files stay as they are")));
    } else if (!travail_suivi && dernier_accepte) {
        if (choisie && !choisie->dossier && choisie->index && etat_travail &&
            rangee_etat < etat_travail->fichiers.size() &&
            etat_travail->fichiers[rangee_etat].restaurable) {
            const auto& f = etat_travail->fichiers[rangee_etat];
            touches.push_back(ligne_touche(
                "r",
                f.restaurer_sous
                    ? fmt::format(
                          fmt::runtime(t(
                              "Remettre la version acceptée sous « {} » (fenêtre de confirmation)",
                              "Restore the accepted version as “{}” (confirmation dialog)")),
                          nom_court(*f.restaurer_sous))
                    : fmt::format(
                          fmt::runtime(
                              t("Remettre la version acceptée de {} (fenêtre de confirmation)",
                                "Restore the accepted version of {} (confirmation dialog)")),
                          nom_court(f.chemin))));
        }
        touches.push_back(ligne_touche("⌘Z", t("Défaire tout ce travail (fenêtre de confirmation)",
                                               "Unwind this whole work (confirmation dialog)")));
    }
    touches.push_back(ligne_touche(t("Échap", "Esc"), t("Fermer", "Close")));
    if (!courtes.empty()) {
        Enveloppe e{.lignes = {}, .largeur = colonnes};
        envelopper_pale(e, interne::joindre(courtes, " · "));
        ecran.indications = std::move(e.lignes);
        ecran.indications.emplace_back();
    }
    for (auto& l : touches) ecran.indications.push_back(std::move(l));

    // The window over the rows.
    const auto i_ = ecran.indications.size();
    const auto e_ = tete_enveloppee.size() + 1;
    const auto x_ = description.size();
    std::uint64_t place = hauteur > i_ + e_ + x_ + 6 ? hauteur - (i_ + e_ + x_ + 6) : 0;
    if (place < 4) place = 3;
    std::uint64_t premiere = 0;
    std::uint64_t montrees = n_rangees;
    if (n_rangees > place) {
        montrees = place - 2;
        auto s = std::min<std::uint64_t>(defilement_liste, n_rangees - place + 2);
        if (curseur >= s + place - 2) s = curseur - place + 3;
        premiere = std::min(s, curseur);
    }
    montrees = std::min(montrees, n_rangees - std::min(premiere, n_rangees));
    ecran.premiere = premiere;

    // Body.
    for (auto& l : tete_enveloppee) ecran.lignes.push_back({std::move(l), std::nullopt});
    ecran.lignes.push_back({"", std::nullopt});
    const auto racine = racine_arbre();
    if (n_rangees > 0 && racine)
        ecran.lignes.push_back(
            {fmt::format("  {} \x1b[1m{}/\x1b[0m", revue ? "    " : "", nom_court(*racine)),
             std::nullopt});
    if (premiere > 0) {
        const auto mots = francais() ? (premiere <= 1 ? "ligne au-dessus" : "lignes au-dessus")
                                     : (premiere == 1 ? "line above" : "lines above");
        ecran.lignes.push_back(
            {fmt::format("\x1b[2m   ⋯ ↑ {} {}\x1b[0m", premiere, mots), std::nullopt});
    }
    for (std::uint64_t i = premiere; i < premiere + montrees; ++i) {
        ecran.lignes.push_back({ligne_rangee(i, colonnes), i});
        ++ecran.formatees;
    }
    if (const auto b = n_rangees - premiere - montrees; b > 0) {
        const auto mots = francais() ? (b <= 1 ? "ligne plus bas" : "lignes plus bas")
                                     : (b == 1 ? "line below" : "lines below");
        ecran.lignes.push_back({fmt::format("\x1b[2m   ⋯ ↓ {} {}\x1b[0m", b, mots), std::nullopt});
    }
    if (!description.empty()) {
        ecran.lignes.push_back({"", std::nullopt});
        for (auto& l : description) ecran.lignes.push_back({std::move(l), std::nullopt});
    }
    return ecran;
}

std::string Panneau::ligne_rangee(std::uint64_t i, std::uint64_t colonnes) const {
    const auto& r = rangees[i];
    const bool sous_curseur = i == curseur;
    const auto c = sous_curseur ? fmt::format("{}▶\x1b[0m", style::orange) : std::string(" ");
    std::string k;
    if (revue) {
        std::uint64_t decidables = 0;
        std::uint64_t gardees = 0;
        for (const auto j : r.cartes)
            if (j < revue->entrees.size() && decidable(revue->entrees[j])) {
                ++decidables;
                if (gardee(revue->entrees[j])) ++gardees;
            }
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
            if (r.dossier)
                suffixe = fmt::format(
                    " \x1b[2m· {}\x1b[0m",
                    accord(r.cartes.size(), t("changé", "changed"), t("changés", "changed")));
        } else {
            nom = fmt::format("\x1b[2m{}\x1b[0m", nom);
        }
        if (!r.dossier && r.index) suffixe = suffixe_rangee(*r.index, r.cle);
        texte = fmt::format("{} {}{}{}{}", c, k, p, nom, suffixe);
    }
    texte = couper_visible(texte, colonnes - 1);
    return sous_curseur ? peindre_curseur(texte) : texte;
}

}  // namespace orvel_tesku::panneau
