// ⌘J and the keys of the open panel: moving over the list rows, folding folders, changing the
// person's decisions, scrolling the detail view, and opening it.
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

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

namespace {

// The keys of the detail view scroll it; Esc and "v" go back to the list.
using ActionDetail = bool (*)(Panneau&, Detail&, Touche);

bool reculer(Detail& d, std::uint64_t pas) {
    const auto avant = d.defilement;
    d.defilement = d.defilement > pas ? d.defilement - pas : 0;
    return d.defilement != avant;
}

bool avancer(Detail& d, std::uint64_t pas) {
    const auto avant = d.defilement;
    const auto n = d.lignes.size();
    d.defilement = std::min<std::uint64_t>(d.defilement + pas, n == 0 ? 0 : n - 1);
    return d.defilement != avant;
}

bool ligne_precedente(Panneau&, Detail& d, Touche) {
    return reculer(d, 1);
}
bool page_precedente(Panneau&, Detail& d, Touche) {
    return reculer(d, pas_page_detail);
}
bool ligne_suivante(Panneau&, Detail& d, Touche) {
    return avancer(d, 1);
}
bool page_suivante(Panneau&, Detail& d, Touche) {
    return avancer(d, pas_page_detail);
}
bool molette_detail(Panneau&, Detail& d, Touche t) {
    return t.vers_le_bas ? avancer(d, pas_molette) : reculer(d, pas_molette);
}
bool revenir_liste(Panneau& p, Detail&, Touche) {
    p.mode = Liste{};
    return true;
}
bool lettre_detail(Panneau& p, Detail& d, Touche t) {
    return (t.caractere == 'v' || t.caractere == 'V') && revenir_liste(p, d, t);
}

constexpr std::array<std::pair<GenreTouche, ActionDetail>, 7> actions_detail = {{
    {GenreTouche::Haut, ligne_precedente},
    {GenreTouche::PageHaut, page_precedente},
    {GenreTouche::Bas, ligne_suivante},
    {GenreTouche::PageBas, page_suivante},
    {GenreTouche::Molette, molette_detail},
    {GenreTouche::Fermer, revenir_liste},
    {GenreTouche::Lettre, lettre_detail},
}};

// What a key of the list did: nothing, a change to draw (the rows are then laid out again),
// or a new screen already in place.
enum class EffetTouche : std::uint8_t { Rien, Change, Ecran };
using ActionListe = EffetTouche (*)(Panneau&, Touche);

EffetTouche selon(bool change) {
    return change ? EffetTouche::Change : EffetTouche::Rien;
}

const arbre::Rangee* rangee_choisie(const Panneau& p) {
    return p.curseur < p.rangees.size() ? &p.rangees[p.curseur] : nullptr;
}

// Puts the cursor on row `i`, or on the nearest row above it that can take the cursor.
EffetTouche aller(Panneau& p, std::uint64_t i) {
    if (p.rangees.empty()) return EffetTouche::Rien;
    while (i > 0 && p.rangees[i].hors_curseur != 0) --i;
    const auto avant = p.curseur;
    p.placer_curseur(i);
    return selon(i != avant);
}

EffetTouche rangee_precedente(Panneau& p, Touche) {
    const auto n = p.rangees.size();
    return n ? aller(p, (p.curseur % n + n - 1) % n) : EffetTouche::Rien;
}
EffetTouche rangee_suivante(Panneau& p, Touche) {
    const auto n = p.rangees.size();
    return n ? aller(p, (p.curseur % n + 1) % n) : EffetTouche::Rien;
}
EffetTouche page_rangees_precedente(Panneau& p, Touche) {
    const auto n = p.rangees.size();
    if (!n) return EffetTouche::Rien;
    return aller(p, p.curseur > pas_page_liste ? std::min(p.curseur - pas_page_liste, n - 1) : 0);
}
EffetTouche page_rangees_suivante(Panneau& p, Touche) {
    const auto n = p.rangees.size();
    return n ? aller(p, std::min(p.curseur + pas_page_liste, n - 1)) : EffetTouche::Rien;
}
EffetTouche molette_liste(Panneau& p, Touche t) {
    const auto n = p.rangees.size();
    if (!n) return EffetTouche::Rien;
    if (t.vers_le_bas) return aller(p, std::min(p.curseur + pas_molette, n - 1));
    return aller(p, p.curseur > pas_molette ? std::min(p.curseur - pas_molette, n - 1) : 0);
}

// ←→ on a card of three choices or more step through them (only in a complete review);
// nothing when the row is no such card.
std::optional<EffetTouche> pas_de_choix(Panneau& p, const arbre::Rangee& r, bool suivant) {
    if (!p.revue || !est_carte(r) || *r.index >= p.revue->entrees.size()) return std::nullopt;
    auto& e = p.revue->entrees[*r.index];
    const auto k = e.carte.choix.size();
    if (k < 3) return std::nullopt;
    p.revue->courante = *r.index;
    if (!p.revue->complet) return EffetTouche::Rien;
    e.choisi = suivant ? (e.choisi + 1) % k : (k + e.choisi % k - 1) % k;
    return EffetTouche::Change;
}

// ←: the previous choice, else folds an open folder, else goes to the row's folder.
EffetTouche gauche(Panneau& p, Touche) {
    const auto* r = rangee_choisie(p);
    if (!r) return EffetTouche::Rien;
    if (const auto e = pas_de_choix(p, *r, false)) return *e;
    if (r->dossier && r->ouvert) return selon(p.deplier(p.curseur, false));
    if (p.curseur == 0 || r->profondeur == 0) return EffetTouche::Rien;
    for (std::uint64_t i = p.curseur; i-- > 0;)
        if (p.rangees[i].dossier && p.rangees[i].profondeur + 1 == r->profondeur) {
            p.placer_curseur(i);
            return EffetTouche::Change;
        }
    return EffetTouche::Rien;
}

// →: unfolds a folder, or enters an open one, else the next choice.
EffetTouche droite(Panneau& p, Touche) {
    const auto* r = rangee_choisie(p);
    if (!r) return EffetTouche::Rien;
    if (!r->dossier) return pas_de_choix(p, *r, true).value_or(EffetTouche::Rien);
    if (!r->ouvert) return selon(p.deplier(p.curseur, true));
    const auto n = p.rangees.size();
    if (p.curseur + 1 < n && p.rangees[p.curseur + 1].profondeur > r->profondeur &&
        p.rangees[p.curseur + 1].hors_curseur == 0) {
        p.placer_curseur(p.curseur + 1);
        return EffetTouche::Change;
    }
    return EffetTouche::Rien;
}

EffetTouche basculer_dossier(Panneau& p) {
    const auto* r = rangee_choisie(p);
    return selon(r && r->dossier && p.deplier(p.curseur, !r->ouvert));
}

// Space: the decision of the row in a review, else folds or unfolds a folder.
EffetTouche basculer(Panneau& p, Touche) {
    return p.revue ? selon(p.basculer_choix()) : basculer_dossier(p);
}

// "v" on a card of the review opens its detail.
EffetTouche voir(Panneau& p, Touche) {
    const auto* r = rangee_choisie(p);
    if (!p.revue || !r || !est_carte(*r)) return EffetTouche::Rien;
    p.ouvrir_detail();
    return EffetTouche::Ecran;
}

// Return: folds or unfolds a folder, or shows a card's detail.
EffetTouche ouvrir_rangee(Panneau& p, Touche t) {
    const auto* r = rangee_choisie(p);
    if (r && r->dossier) return basculer_dossier(p);
    return voir(p, t);
}

// "a": the whole folder, or only the changes.
EffetTouche dossier_ou_changements(Panneau& p, Touche) {
    if (p.rangees.empty()) return EffetTouche::Rien;
    p.dossier_entier = !p.dossier_entier;
    return EffetTouche::Change;
}

// "r": every decision of the review at once, else restores the selected accepted file.
EffetTouche tout_basculer_ou_restaurer(Panneau& p, Touche) {
    if (p.revue) return selon(p.revue->tout_basculer());
    const auto* r = rangee_choisie(p);
    if (!p.travail_suivi && r && est_carte(*r)) return selon(p.restaurer_rangee());
    return EffetTouche::Rien;
}

constexpr std::array<std::pair<char32_t, ActionListe>, 3> lettres_liste = {{
    {U'a', dossier_ou_changements},
    {U'r', tout_basculer_ou_restaurer},
    {U'v', voir},
}};

EffetTouche lettre_liste(Panneau& p, Touche t) {
    const char32_t c = t.caractere >= U'A' && t.caractere <= U'Z' ? t.caractere + 32 : t.caractere;
    for (const auto& [lettre, action] : lettres_liste)
        if (lettre == c) return action(p, t);
    return EffetTouche::Rien;
}

// A click on a row selects it; near the left edge of a review it also toggles the decision,
// and on a folder it folds or unfolds it.
EffetTouche clic(Panneau& p, Touche t) {
    if (t.ligne >= p.lignes_ecran.size() || !p.lignes_ecran[t.ligne]) return EffetTouche::Rien;
    const auto j = *p.lignes_ecran[t.ligne];
    const auto avant = p.curseur;
    p.placer_curseur(j);
    if (p.revue && t.colonne() < 6) return selon(p.basculer_choix() || j != avant);
    if (j < p.rangees.size() && p.rangees[j].dossier)
        return selon(p.deplier(j, !p.rangees[j].ouvert) || j != avant);
    return selon(j != avant);
}

constexpr std::array<std::pair<GenreTouche, ActionListe>, 11> actions_liste = {{
    {GenreTouche::Haut, rangee_precedente},
    {GenreTouche::Bas, rangee_suivante},
    {GenreTouche::PageHaut, page_rangees_precedente},
    {GenreTouche::PageBas, page_rangees_suivante},
    {GenreTouche::Molette, molette_liste},
    {GenreTouche::Gauche, gauche},
    {GenreTouche::Droite, droite},
    {GenreTouche::Basculer, basculer},
    {GenreTouche::Ouvrir, ouvrir_rangee},
    {GenreTouche::Lettre, lettre_liste},
    {GenreTouche::Clic, clic},
}};

template <typename Table>
auto action_de(const Table& table, GenreTouche genre) -> decltype(table[0].second) {
    for (const auto& [g, action] : table)
        if (g == genre) return action;
    return nullptr;
}

}  // namespace

bool Panneau::touche(Touche t) {
    if (en_attente || std::holds_alternative<Ferme>(mode)) return false;
    if (auto* d = std::get_if<Detail>(&mode)) {
        const auto action = action_de(actions_detail, t.genre);
        return action && action(*this, *d, t);
    }
    if (t.genre == GenreTouche::Fermer) {
        message.reset();
        mode = Ferme{};
        return true;
    }
    recalculer_rangees();
    const auto action = action_de(actions_liste, t.genre);
    const auto effet = action ? action(*this, t) : EffetTouche::Rien;
    if (effet == EffetTouche::Ecran) return true;
    if (effet == EffetTouche::Rien) return false;
    message.reset();
    recalculer_rangees();
    return true;
}

}  // namespace orvel_tesku::panneau
