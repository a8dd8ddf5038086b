// ⌘J and the keys of the open panel: moving over the list rows, folding folders, changing the
// person's decisions, scrolling the detail view, and opening it.
#include <algorithm>

#include "orvel_tesku/panneau/panneau.hpp"

namespace orvel_tesku::panneau {

namespace {

constexpr std::uint64_t pas_page_liste = 10;
constexpr std::uint64_t pas_page_detail = 20;
constexpr std::uint64_t pas_molette = 3;

bool est_carte(const arbre::Rangee& r) {
    return r.index.has_value() && !r.dossier;
}

}  // namespace

void Panneau::ouvrir() {
    message.reset();
    if (std::holds_alternative<Ferme>(mode)) {
        mode = Liste{};
        listes.clear();
        if (!revue && !travail_suivi) charger_etat();
        recalculer_rangees();
    } else {
        mode = Ferme{};
    }
}

void Panneau::placer_curseur(std::uint64_t i) {
    if (i >= rangees.size()) return;
    curseur = i;
    cle_curseur = rangees[i].cle;
    if (const auto& index = rangees[i].index) {
        if (revue)
            revue->courante = *index;
        else if (!travail_suivi)
            rangee_etat = *index;
    }
}

bool Panneau::deplier(std::uint64_t i, bool ouvert) {
    if (i >= rangees.size() || !rangees[i].dossier || rangees[i].ouvert == ouvert) return false;
    plis[rangees[i].cle] = ouvert;
    return true;
}

bool Panneau::basculer_choix() {
    if (!revue || curseur >= rangees.size()) return false;
    const auto& r = rangees[curseur];
    if (est_carte(r)) {
        revue->courante = *r.index;
        if (*r.index >= revue->entrees.size() || !revue->complet) return false;
        auto& e = revue->entrees[*r.index];
        const auto& c = e.carte.choix;
        const auto k = c.size();
        if (k < 2) return false;
        if (k >= 3) {
            e.choisi = (e.choisi + 1) % k;
            return true;
        }
        const bool garde = e.choisi < k && revue::est_gardant(c[e.choisi].first);
        for (std::uint64_t i = 0; i < k; ++i)
            if (revue::est_gardant(c[i].first) != garde) {
                e.choisi = i;
                return true;
            }
        return false;
    }
    if (r.cartes.empty()) return false;
    bool un_non_garde = false;
    for (const auto i : r.cartes) {
        if (i >= revue->entrees.size()) continue;
        const auto& e = revue->entrees[i];
        if (e.carte.choix.size() <= 1) continue;
        if (e.choisi >= e.carte.choix.size() || !revue::est_gardant(e.carte.choix[e.choisi].first))
            un_non_garde = true;
    }
    return revue->fixer(r.cartes, un_non_garde);
}

bool Panneau::touche(Touche t) {
    if (en_attente || std::holds_alternative<Ferme>(mode)) return false;
    if (auto* d = std::get_if<Detail>(&mode)) {
        const auto n = d->lignes.size();
        const auto avant = d->defilement;
        const auto reculer = [&](std::uint64_t pas) {
            d->defilement = d->defilement > pas ? d->defilement - pas : 0;
        };
        const auto avancer = [&](std::uint64_t pas) {
            d->defilement = std::min<std::uint64_t>(d->defilement + pas, n == 0 ? 0 : n - 1);
        };
        switch (t.genre) {
            case GenreTouche::Haut:
                reculer(1);
                break;
            case GenreTouche::PageHaut:
                reculer(pas_page_detail);
                break;
            case GenreTouche::Bas:
                avancer(1);
                break;
            case GenreTouche::PageBas:
                avancer(pas_page_detail);
                break;
            case GenreTouche::Molette:
                if (t.vers_le_bas)
                    avancer(pas_molette);
                else
                    reculer(pas_molette);
                break;
            case GenreTouche::Fermer:
                mode = Liste{};
                return true;
            case GenreTouche::Lettre:
                if (t.caractere == 'v' || t.caractere == 'V') {
                    mode = Liste{};
                    return true;
                }
                return false;
            default:
                return false;
        }
        return d->defilement != avant;
    }
    if (t.genre == GenreTouche::Fermer) {
        message.reset();
        mode = Ferme{};
        return true;
    }
    recalculer_rangees();
    const std::uint64_t n = rangees.size();
    const auto r = curseur < n ? &rangees[curseur] : nullptr;
    bool change = false;

    const auto aller = [&](std::uint64_t i) {
        if (n == 0) return;
        while (i > 0 && rangees[i].hors_curseur != 0) --i;
        const auto avant = curseur;
        placer_curseur(i);
        change = i != avant;
    };
    const auto basculer_dossier = [&] { return r && r->dossier && deplier(curseur, !r->ouvert); };

    switch (t.genre) {
        case GenreTouche::Haut:
            if (n) aller((curseur % n + n - 1) % n);
            break;
        case GenreTouche::Bas:
            if (n) aller((curseur % n + 1) % n);
            break;
        case GenreTouche::PageHaut:
            if (n) aller(curseur > pas_page_liste ? std::min(curseur - pas_page_liste, n - 1) : 0);
            break;
        case GenreTouche::PageBas:
            if (n) aller(std::min(curseur + pas_page_liste, n - 1));
            break;
        case GenreTouche::Molette:
            if (n)
                aller(t.vers_le_bas
                          ? std::min(curseur + pas_molette, n - 1)
                          : (curseur > pas_molette ? std::min(curseur - pas_molette, n - 1) : 0));
            break;
        case GenreTouche::Gauche: {
            if (!r) break;
            if (revue && est_carte(*r) && *r->index < revue->entrees.size() &&
                revue->entrees[*r->index].carte.choix.size() >= 3) {
                revue->courante = *r->index;
                if (revue->complet) {
                    auto& e = revue->entrees[*r->index];
                    const auto k = e.carte.choix.size();
                    e.choisi = (k + e.choisi % k - 1) % k;
                    change = true;
                }
                break;
            }
            if (r->dossier && r->ouvert) {
                change = deplier(curseur, false);
                break;
            }
            if (curseur == 0 || r->profondeur == 0) break;
            for (std::uint64_t i = curseur; i-- > 0;) {
                if (rangees[i].dossier && rangees[i].profondeur + 1 == r->profondeur) {
                    placer_curseur(i);
                    change = true;
                    break;
                }
            }
            break;
        }
        case GenreTouche::Droite:
            if (!r) break;
            if (r->dossier) {
                if (!r->ouvert) {
                    change = deplier(curseur, true);
                } else if (curseur + 1 < n && rangees[curseur + 1].profondeur > r->profondeur &&
                           rangees[curseur + 1].hors_curseur == 0) {
                    placer_curseur(curseur + 1);
                    change = true;
                }
            } else if (revue && est_carte(*r) && *r->index < revue->entrees.size() &&
                       revue->entrees[*r->index].carte.choix.size() >= 3) {
                revue->courante = *r->index;
                if (revue->complet) {
                    auto& e = revue->entrees[*r->index];
                    e.choisi = (e.choisi + 1) % e.carte.choix.size();
                    change = true;
                }
            }
            break;
        case GenreTouche::Basculer:
            change = revue ? basculer_choix() : basculer_dossier();
            break;
        case GenreTouche::Ouvrir:
            if (r && r->dossier) {
                change = basculer_dossier();
            } else if (revue && r && est_carte(*r)) {
                ouvrir_detail();
                return true;
            }
            break;
        case GenreTouche::Lettre: {
            const auto c = t.caractere;
            if (c == 'a' || c == 'A') {
                if (n) {
                    dossier_entier = !dossier_entier;
                    change = true;
                }
            } else if (c == 'r' || c == 'R') {
                if (revue)
                    change = revue->tout_basculer();
                else if (!travail_suivi && r && est_carte(*r))
                    change = restaurer_rangee();
            } else if ((c == 'v' || c == 'V') && revue && r && est_carte(*r)) {
                ouvrir_detail();
                return true;
            }
            break;
        }
        case GenreTouche::Clic: {
            if (t.ligne >= lignes_ecran.size() || !lignes_ecran[t.ligne]) break;
            const auto j = *lignes_ecran[t.ligne];
            const auto c = curseur;
            placer_curseur(j);
            if (revue && t.colonne() < 6) {
                change = basculer_choix() || j != c;
            } else if (j < n && rangees[j].dossier) {
                change = deplier(j, !rangees[j].ouvert) || j != c;
            } else {
                change = j != c;
            }
            break;
        }
        case GenreTouche::Fermer:
            break;
    }
    if (!change) return false;
    message.reset();
    recalculer_rangees();
    return true;
}

}  // namespace orvel_tesku::panneau
