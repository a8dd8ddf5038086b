// Resize: the main screen and the whole history are re-flowed together (soft-wrapped lines are
// joined into logical lines and wrapped again at the new width, the cursor following its
// character); the alternate screen is only cut or padded.
#include <algorithm>

#include "orvel_vt/etat.hpp"

namespace orvel_vt::etat {

using grille::Cellule;
using grille::Ligne;
namespace drapeau = grille::drapeau;

namespace {

struct LigneLogique {
    std::vector<Cellule> cellules;
    std::vector<std::pair<std::size_t, grille::Grappe>> grappes;
    std::vector<std::pair<std::size_t, grille::Lien>> liens;
    std::optional<std::size_t> curseur;
};

struct Sortie {
    Ligne ligne;
    std::size_t placees = 0;
};

bool est_blanc(const Cellule& c) {
    return c.est_blanc_defaut();
}

// A filler left by a wide character that did not fit: dropped only while it is still a blank,
// since the flag survives when the program later writes into that column.
bool bouche_trou_intact(const Ligne& l, std::size_t colonnes) {
    if (!l.bouche_trou || colonnes == 0) return false;
    if (colonnes - 1 >= l.cellules.size()) return true;
    return l.cellules[colonnes - 1].est_blanc_sur_fond();
}

Ligne depuis_historique(const historique::Lecture& r) {
    Ligne l;
    l.cellules.reserve(r.longueur());
    for (std::size_t i = 0; i < r.longueur(); ++i) l.cellules.push_back(r.cellule(i));
    l.remplissage.caractere = grille::sans_caractere;
    l.etendue = static_cast<std::uint16_t>(r.longueur());
    l.enroulee = r.enroulee;
    l.bouche_trou = r.bouche_trou;
    if (r.extras) l.extras = std::make_unique<grille::Extras>(*r.extras);
    return l;
}

void finir_sortie(Sortie& s, std::size_t C, bool combler) {
    s.ligne.etendue = static_cast<std::uint16_t>(s.placees);
    if (combler) s.ligne.cellules.resize(C);
    s.ligne.remplissage.caractere = grille::sans_caractere;
}

void recouper(LigneLogique& L, std::size_t C, std::vector<Sortie>& sorties,
              std::optional<std::pair<std::size_t, std::size_t>>& place) {
    std::sort(L.grappes.begin(), L.grappes.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::sort(L.liens.begin(), L.liens.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t ig = 0, il = 0;
    sorties.emplace_back();
    const std::size_t n = L.cellules.size();
    std::size_t V = 0;
    while (V < n) {
        Cellule c = L.cellules[V];
        std::size_t consommees = 1, largeur = 1;
        if ((c.drapeaux & drapeau::large) && V + 1 < n &&
            (L.cellules[V + 1].drapeaux & drapeau::suite)) {
            largeur = consommees = 2;
        } else if (c.drapeaux & (drapeau::large | drapeau::suite)) {
            c.caractere = U' ';
            c.drapeaux &=
                static_cast<std::uint16_t>(~(drapeau::large | drapeau::suite | drapeau::grappe));
        }
        if (largeur == 2 && C < 2) {
            c = grille::blanc_fond(c.fond);
            largeur = 1;
        }
        Sortie* s = &sorties.back();
        if (s->ligne.cellules.size() + largeur > C) {
            if (s->ligne.cellules.size() < C) s->ligne.bouche_trou = 1;
            s->ligne.enroulee = 1;
            finir_sortie(*s, C, true);
            sorties.emplace_back();
            s = &sorties.back();
        }
        const std::size_t lg = s->ligne.cellules.size();
        if (L.curseur && *L.curseur >= V && *L.curseur < V + consommees)
            place = {sorties.size() - 1, std::min(lg + largeur - 1, lg + (*L.curseur - V))};
        s->ligne.cellules.push_back(c);
        if (largeur == 2) s->ligne.cellules.push_back(L.cellules[V + 1]);
        s->placees = s->ligne.cellules.size();
        while (ig < L.grappes.size() && L.grappes[ig].first < V) ++ig;
        if (ig < L.grappes.size() && L.grappes[ig].first == V && (c.drapeaux & drapeau::grappe))
            s->ligne.poser_grapheme(lg, L.grappes[ig].second);
        while (il < L.liens.size() && L.liens[il].first < V + consommees) {
            const std::size_t k = L.liens[il].first;
            if (k >= V && lg + (k - V) < s->ligne.cellules.size())
                s->ligne.poser_lien(lg + (k - V), L.liens[il].second);
            ++il;
        }
        V += consommees;
    }
    finir_sortie(sorties.back(), C, false);
    sorties.back().ligne.enroulee = 0;
}

// Every row in order, the history's first: the history is emptied and the grid's rows are
// moved out. Blank rows below the cursor's row are dropped, so that they do not come back as
// lines of output.
std::vector<Ligne> toutes_les_lignes(historique::Historique& h, grille::Grille& g,
                                     std::size_t ligne_curseur) {
    std::vector<Ligne> suite;
    suite.reserve(h.longueur() + g.nombre());
    for (std::size_t i = 0; i < h.longueur(); ++i) suite.push_back(depuis_historique(h.lire(i)));
    h = historique::Historique(h.limite());
    for (std::size_t r = 0; r < g.nombre(); ++r) suite.push_back(std::move(g.ligne(r)));
    while (suite.size() > ligne_curseur + 1) {
        const Ligne& d = suite.back();
        if (d.enroulee || d.extras) break;
        const std::size_t e = std::min<std::size_t>(d.taille(), d.etendue);
        if (!std::all_of(d.cellules.begin(), d.cellules.begin() + static_cast<long>(e), est_blanc))
            break;
        suite.pop_back();
    }
    return suite;
}

// The logical line that starts at row i, C0 columns wide: the row and those it wraps into,
// less a wide character's filler at each wrap and the trailing blanks of its last row. i moves
// past its rows; the cursor, at (ligne_curseur, colonne), is carried along.
LigneLogique joindre_lignes(std::vector<Ligne>& suite, std::size_t& i, std::size_t C0,
                            std::size_t ligne_curseur, std::size_t colonne) {
    LigneLogique L;
    while (true) {
        Ligne& p = suite[i];
        const bool continue_ = p.enroulee && i + 1 < suite.size();
        std::size_t apport;
        if (continue_) {
            apport = bouche_trou_intact(p, C0) ? C0 - 1 : C0;
        } else {
            apport = std::min<std::size_t>(p.taille(), p.etendue);
            while (apport > 0 && est_blanc(p.cellules[apport - 1])) --apport;
        }
        const std::size_t base = L.cellules.size();
        const std::size_t k = std::min(apport, p.taille());
        L.cellules.insert(L.cellules.end(), p.cellules.begin(),
                          p.cellules.begin() + static_cast<long>(k));
        L.cellules.resize(base + apport);
        if (i == ligne_curseur) L.curseur = base + colonne;
        if (p.extras) {
            for (auto& [col, t] : p.extras->grappes)
                if (col < apport) L.grappes.emplace_back(base + col, t);
            for (auto& [col, t] : p.extras->liens)
                if (col < apport) L.liens.emplace_back(base + col, std::move(t));
        }
        ++i;
        if (!continue_) break;
    }
    if (L.curseur && *L.curseur >= L.cellules.size()) L.cellules.resize(*L.curseur + 1);
    return L;
}

// Puts a row that no longer fits on the screen into the history; plain ASCII in one style goes
// back in as text, as it was before the resize.
void historiser(historique::Historique& h, Ligne& l) {
    std::size_t n = std::min<std::size_t>(l.taille(), l.etendue);
    while (n > 0 && est_blanc(l.cellules[n - 1])) --n;
    const Cellule* d = l.cellules.data();
    const bool texte = !l.extras && std::all_of(d, d + n, [&](const Cellule& x) {
        return x.caractere < 0x80 && x.meme_style(d[0]) && !(x.drapeaux & drapeau::structure);
    });
    if (texte) {
        Cellule fond_texte = n > 0 ? d[0] : grille::blanc_defaut;
        fond_texte.caractere = U' ';
        h.pousser_texte({d, n}, fond_texte, l.enroulee, l.bouche_trou);
    } else {
        h.pousser_cellules({d, n}, l.enroulee, l.bouche_trou, std::move(l.extras));
    }
}

// The cursor at row `ligne`, column `colonne` of the new width C; a wrap that was pending
// stays pending only when the cursor's character is now in the last column.
void placer_curseur(grille::Curseur& cur, const grille::Curseur& ancien, std::size_t ligne,
                    std::size_t colonne, std::size_t C) {
    cur.ligne = ligne;
    if (ancien.retour_attente) {
        if (colonne + 1 < C) {
            cur.colonne = colonne + 1;
            cur.retour_attente = false;
        } else {
            cur.colonne = C - 1;
            cur.retour_attente = true;
        }
    } else {
        cur.colonne = std::min(colonne, C - 1);
        cur.retour_attente = false;
    }
}

// A cursor saved where the cursor stands (as before entering the alternate screen) must come
// back to the same character, not to the old coordinates; any other is kept on the screen.
void placer_sauve(grille::Curseur& s, const grille::Curseur& ancien, const grille::Curseur& cur,
                  std::size_t R, std::size_t C) {
    if (s.ligne == ancien.ligne && s.colonne == ancien.colonne) {
        s.ligne = cur.ligne;
        s.colonne = cur.colonne;
        s.retour_attente = cur.retour_attente;
    } else {
        s.ligne = std::min(s.ligne, R - 1);
        s.colonne = std::min(s.colonne, C - 1);
    }
}

}  // namespace

void Etat::redimensionner_principal(std::size_t R, std::size_t C) {
    grille::Grille& g = alterne ? inactif : actif;
    const std::size_t C0 = colonnes;
    for (auto& l : g.lignes) l.materialiser();
    const grille::Curseur ancien = g.curseur;
    const std::size_t nb_historique = historique.longueur();
    const std::size_t ligne_curseur =
        std::min(nb_historique + ancien.ligne, nb_historique + g.nombre() - 1);
    std::vector<Ligne> suite = toutes_les_lignes(historique, g, ligne_curseur);

    std::vector<Sortie> sorties;
    std::optional<std::pair<std::size_t, std::size_t>> place;
    std::size_t i = 0;
    while (i < suite.size()) {
        LigneLogique L = joindre_lignes(suite, i, C0, ligne_curseur, ancien.colonne);
        recouper(L, C, sorties, place);
    }

    // The rows above the last R go to the history; the cursor's row stays on the screen.
    const std::size_t T = sorties.size();
    const std::size_t c = place ? place->first : T - 1;
    const std::size_t h = std::min(c, T > R ? T - R : 0);
    for (std::size_t j = 0; j < h; ++j) historiser(historique, sorties[j].ligne);
    grille::Grille nouvelle(0, 0);
    nouvelle.curseur = ancien;
    nouvelle.sauve = g.sauve;
    nouvelle.clavier = std::move(g.clavier);
    for (std::size_t j = h; j < T && nouvelle.lignes.size() < R; ++j) {
        Ligne l = std::move(sorties[j].ligne);
        if (l.taille() < C) l.cellules.resize(C);
        nouvelle.lignes.push_back(std::move(l));
    }
    while (nouvelle.lignes.size() < R) nouvelle.lignes.emplace_back(C);
    placer_curseur(nouvelle.curseur, ancien, c - h, place ? place->second : 0, C);
    placer_sauve(nouvelle.sauve, ancien, nouvelle.curseur, R, C);
    g = std::move(nouvelle);
}

void Etat::redimensionner_alterne(grille::Grille& g, std::size_t R, std::size_t C) {
    for (auto& l : g.lignes) l.materialiser();
    g.redresser();
    for (auto& l : g.lignes) {
        if (l.taille() > C) {
            l.cellules.resize(C);
            if (l.extras) {
                l.extras->retirer_plage(C, SIZE_MAX);
                if (l.extras->vide()) l.extras.reset();
            }
            l.reparer_paires(C >= 2 ? C - 2 : 0, C);
            l.etendue = static_cast<std::uint16_t>(std::min<std::size_t>(l.etendue, C));
            l.bouche_trou = 0;
        } else if (l.taille() < C) {
            l.cellules.resize(C);
        }
    }
    grille::Curseur& cur = g.curseur;
    if (g.lignes.size() > R) {
        const std::size_t enlever = cur.ligne + 1 > R ? cur.ligne + 1 - R : 0;
        g.lignes.erase(g.lignes.begin(), g.lignes.begin() + static_cast<long>(enlever));
        cur.ligne -= enlever;
        if (g.lignes.size() > R) g.lignes.resize(R);
    }
    while (g.lignes.size() < R) g.lignes.emplace_back(C);
    g.haut = 0;
    cur.ligne = std::min(cur.ligne, R - 1);
    cur.colonne = std::min(cur.colonne, C - 1);
    cur.retour_attente = false;
    g.sauve.ligne = std::min(g.sauve.ligne, R - 1);
    g.sauve.colonne = std::min(g.sauve.colonne, C - 1);
}

void Etat::redimensionner(std::size_t R, std::size_t C) {
    R = std::max<std::size_t>(R, 1);
    C = std::max<std::size_t>(C, 1);
    if (R == lignes && C == colonnes) return;
    for (grille::Grille* g : {&actif, &inactif})
        for (auto& l : g->lignes) l.texte_valide = 0;
    redimensionner_principal(R, C);
    redimensionner_alterne(alterne ? actif : inactif, R, C);
    const std::size_t C0 = colonnes;
    lignes = R;
    colonnes = C;
    marge_haut = 0;
    marge_bas = R - 1;
    marge_gauche = 0;
    marge_droite = C - 1;
    tabulations.resize(C, 0);
    for (std::size_t k = C0; k < C; ++k) tabulations[k] = k % 8 == 0 && k != 0;
    sales.assign(R, 1);
    tout_sale = true;
    decalage_vue = 0;
    vue.clear();
}

}  // namespace orvel_vt::etat
