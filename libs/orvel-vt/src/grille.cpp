// Line invariants (outside an operation):
// 1. cells at or past the written extent are default blanks, unless a clear is pending;
// 2. while a clear is pending the line counts as blank and its fill cell is the default blank;
// 3. a fill cell whose character is not sans_caractere means every cell before the extent has
//    its colours and flags and an ASCII character, and the line has no extras;
// 4. wide and spacer cells come in pairs; 5. a cluster flag implies a cluster entry.
#include "orvel_vt/grille.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvel_vt::grille {

namespace {

// Default cells built at compile time, so that blanking is a plain memory copy.
constexpr std::array<Cellule, 256> blancs = [] {
    std::array<Cellule, 256> t{};
    return t;
}();

// Drops the entries whose column is in debut..fin, fin excluded. An entry is a pair with its
// column first.
template <class V>
void retirer_entrees(V& v, std::size_t debut, std::size_t fin) {
    std::erase_if(v, [&](const auto& e) { return e.first >= debut && e.first < fin; });
}

}  // namespace

// Copies the block as often as needed: 600 cells go as 256, 256 and 88.
void ecrire_blancs(Cellule* d, std::size_t n) {
    while (n > 0) {
        const std::size_t k = std::min<std::size_t>(n, blancs.size());
        std::memcpy(static_cast<void*>(d), blancs.data(), k * sizeof(Cellule));
        d += k;
        n -= k;
    }
}

void remplir_cellules(Cellule* d, std::size_t n, const Cellule& x) {
    if (x.est_blanc_defaut()) {
        ecrire_blancs(d, n);
        return;
    }
    // The loop below writes a cell as two 8-byte words, so a Cellule of another size must stop the
    // build here.
    static_assert(sizeof(Cellule) == 16);
    std::uint64_t mots[2];
    std::memcpy(mots, &x, sizeof mots);
    auto* o = reinterpret_cast<unsigned char*>(d);
    for (std::size_t i = 0; i < n; ++i, o += 16) {
        std::memcpy(o, &mots[0], 8);
        std::memcpy(o + 8, &mots[1], 8);
    }
}

Grappe::Grappe(std::string_view texte) {
    std::size_t n = std::min(texte.size(), capacite);
    // Cut between code points: while the first byte left out is a continuation byte, the cut moves
    // back. If it falls on the third byte of a character, n drops by 2 and the whole character is
    // left out.
    if (n < texte.size())
        while (n > 0 && (static_cast<unsigned char>(texte[n]) & 0xC0) == 0x80) --n;
    std::memcpy(octets_, texte.data(), n);
    taille_ = static_cast<std::uint8_t>(n);
}

// Null when the column has no cluster.
const Grappe* Extras::grappe(std::size_t colonne) const {
    // From the newest: the cluster that printing is growing is the last one added.
    for (auto i = grappes.rbegin(); i != grappes.rend(); ++i)
        if (i->first == colonne) return &i->second;
    return nullptr;
}

void Extras::retirer_plage(std::size_t debut, std::size_t fin) {
    retirer_entrees(grappes, debut, fin);
    retirer_entrees(liens, debut, fin);
}

// Moves the entries of columns debut..fin by decalage and drops those landing outside bas..haut,
// both ends excluded on the right; other entries stay put. With debut and bas 2, fin and haut 10
// and a shift of 3, column 4 becomes 7, while column 8 would become 11 and goes.
void Extras::decaler(std::size_t debut, std::size_t fin, long decalage, std::size_t bas,
                     std::size_t haut) {
    auto bouger = [&](auto& v) {
        // The predicate also rewrites the column of each entry it keeps, so moving and dropping
        // take a single pass.
        std::erase_if(v, [&](auto& e) {
            if (e.first < debut || e.first >= fin) return false;
            // Signed, since a shift to the left may go below zero.
            const long n = static_cast<long>(e.first) + decalage;
            if (n < static_cast<long>(bas) || n >= static_cast<long>(haut)) return true;
            e.first = static_cast<std::uint16_t>(n);
            return false;
        });
    };
    bouger(grappes);
    bouger(liens);
}

// Carries out a clear that remplir_ligne only noted. The extent still has its value from before
// the clear, so it tells how many cells hold old content; it must be used before it is set to 0.
void Ligne::materialiser() {
    if (!effacement_attente) return;
    ecrire_blancs(cellules.data(), std::min<std::size_t>(etendue, cellules.size()));
    etendue = 0;
    effacement_attente = 0;
}

// Turns the cell into a space but keeps its colours and its link, if any: only the wide, spacer
// and cluster flags go, along with the cluster entry that the last of them stands for.
void Ligne::vider_cellule(std::size_t k) {
    texte_valide = 0;
    Cellule& c = cellules[k];
    c.caractere = U' ';
    c.drapeaux &= static_cast<std::uint16_t>(~(drapeau::suite | drapeau::large | drapeau::grappe));
    if (!extras) return;
    retirer_entrees(extras->grappes, k, k + 1);
    // A line without clusters or links holds no extras, so that it may become plain again.
    if (extras->vide()) extras.reset();
}

// Restores invariant 4 over i0..i1 after cells were moved or overwritten: a wide cell without its
// spacer, or a spacer without its wide cell, becomes a space. Neighbours are read outside the
// range too, but only cells inside it are changed.
void Ligne::reparer_paires(std::size_t i0, std::size_t i1) {
    texte_valide = 0;
    const std::size_t n = cellules.size();
    for (std::size_t i = i0; i < i1 && i < n; ++i) {
        const auto f = cellules[i].drapeaux;
        if ((f & drapeau::large) && (i + 1 >= n || !(cellules[i + 1].drapeaux & drapeau::suite)))
            vider_cellule(i);
        else if ((f & drapeau::suite) && (i == 0 || !(cellules[i - 1].drapeaux & drapeau::large)))
            vider_cellule(i);
    }
}

// Readies debut..fin for overwriting. A wide character straddling either edge loses the half that
// stays outside, as its other half is about to vanish; then the clusters and links of the range
// are dropped.
void Ligne::preparer_plage_bords(std::size_t debut, std::size_t fin) {
    const std::size_t n = cellules.size();
    if (debut >= fin || debut >= n) return;
    if (debut > 0 && (cellules[debut].drapeaux & drapeau::suite)) vider_cellule(debut - 1);
    const std::size_t e = std::min(fin, n);
    if (fin < n && (cellules[e - 1].drapeaux & drapeau::large)) vider_cellule(e);
    if (!extras) return;
    // Every entry's cell carries its flag, so only a range with a flagged cell holds some.
    bool marquee = false;
    for (std::size_t i = debut; i < e && !marquee; ++i)
        marquee = (cellules[i].drapeaux & (drapeau::grappe | drapeau::lien)) != 0;
    if (!marquee) return;
    extras->retirer_plage(debut, e);
    if (extras->vide()) extras.reset();
}

// Fills debut..fin with x. The selective form spares protected cells, so it goes cell by cell and
// repairs pairs afterwards, since it may erase one half of a wide character and not the other.
void Ligne::effacer_plage(std::size_t debut, std::size_t fin, const Cellule& x, bool selectif) {
    texte_valide = 0;
    const std::size_t n = cellules.size();
    const std::size_t e = std::min(fin, n);
    if (debut >= e) return;
    if (!selectif) {
        preparer_plage(debut, e);
        remplir_cellules(cellules.data() + debut, e - debut, x);
        if (!x.est_blanc_defaut()) {
            if (etendue < e) etendue = static_cast<std::uint16_t>(e);
        } else if (debut < etendue && etendue <= e) {
            etendue = static_cast<std::uint16_t>(debut);
        }
        return;
    }
    for (std::size_t i = debut; i < e; ++i) {
        if (cellules[i].drapeaux & drapeau::protege) continue;
        if (extras) extras->retirer_plage(i, i + 1);
        cellules[i] = x;
    }
    if (extras && extras->vide()) extras.reset();
    if (!x.est_blanc_defaut() && etendue < e) etendue = static_cast<std::uint16_t>(e);
    // One cell wider on both sides, where the other half of a broken pair may lie.
    reparer_paires(std::max<std::size_t>(debut, 1) - 1, std::min(n, e + 1));
}

// Shifts the cells from a towards limite and fills the gap with x; what passes limite is lost and
// cells beyond it do not move. With a = 2, n = 3 and limite = 10, cells 2 to 6 go to 5 to 9, old
// cells 7 to 9 vanish and 2 to 4 are filled.
void Ligne::inserer_blancs(std::size_t a, std::size_t n, std::size_t limite, const Cellule& x) {
    texte_valide = 0;
    const std::size_t nc = cellules.size();
    const std::size_t m = std::min(limite, nc);
    if (a >= m) return;
    // Clamped so that m - a - d below cannot wrap around.
    const std::size_t d = std::min(m - a, n);
    if (extras) {
        extras->decaler(a, m, static_cast<long>(d), a, m);
        if (extras->vide()) extras.reset();
    }
    auto* c = cellules.data();
    std::memmove(static_cast<void*>(c + a + d), c + a, (m - a - d) * sizeof(Cellule));
    remplir_cellules(c + a, d, x);
    // Written cells move right by at most d and stop at m, so an extent of 6 grows to 9 for d = 3
    // and m = 10. It never shrinks here, because text beyond the limit may remain.
    std::size_t y = std::max<std::size_t>(etendue, std::min<std::size_t>(m, etendue + d));
    if (!x.est_blanc_defaut()) y = std::max(y, a + d);
    etendue = static_cast<std::uint16_t>(std::max<std::size_t>(etendue, std::min(nc, y)));
    // Pairs can break only at the seams: around the inserted gap, and at the limit, where the last
    // cells were pushed out.
    reparer_paires(std::max<std::size_t>(a, 1) - 1, std::min(nc, a + d + 1));
    reparer_paires(std::max<std::size_t>(m, 2) - 2, std::min(nc, m + 1));
}

// The reverse of inserer_blancs: cells after the removed ones move left and x fills the end. With
// a = 2, n = 3 and limite = 10, cells 5 to 9 go to 2 to 6 and 7 to 9 are filled.
void Ligne::supprimer_cellules(std::size_t a, std::size_t n, std::size_t limite, const Cellule& x) {
    texte_valide = 0;
    const std::size_t nc = cellules.size();
    const std::size_t m = std::min(limite, nc);
    if (a >= m) return;
    const std::size_t d = std::min(m - a, n);
    preparer_plage(a, a + d);
    // Follows preparer_plage, which has to clear the removed columns first, or their entries would
    // share columns with those moving in. Nothing is dropped here, since columns from a + d on
    // land at a or later.
    if (extras) extras->decaler(a + d, m, -static_cast<long>(d), a, m);
    auto* c = cellules.data();
    std::memmove(static_cast<void*>(c + a), c + a + d, (m - a - d) * sizeof(Cellule));
    remplir_cellules(c + m - d, d, x);
    // With a default blank the extent is left alone; it may then be larger than needed, which
    // invariant 1 allows.
    if (!x.est_blanc_defaut() && etendue < m) etendue = static_cast<std::uint16_t>(m);
    // First the join where the moved cells meet cell a - 1, then the start of the fill and the
    // limit.
    reparer_paires(std::max<std::size_t>(a, 1) - 1, std::min(nc, a + 2));
    reparer_paires(std::max<std::size_t>(m - d, 1) - 1, std::min(nc, m + 1));
}

// Copies columns a..b of the source, b excluded, to the same columns here, cut to the shorter of
// the two lines.
void Ligne::copier_segment(const Ligne& source, std::size_t a, std::size_t b) {
    texte_valide = 0;
    const std::size_t nc = cellules.size();
    const std::size_t e = std::min({b, nc, source.cellules.size()});
    if (a >= e) return;
    preparer_plage(a, e);
    std::copy(source.cellules.begin() + static_cast<long>(a),
              source.cellules.begin() + static_cast<long>(e),
              cellules.begin() + static_cast<long>(a));
    if (etendue < e) etendue = static_cast<std::uint16_t>(e);
    // The cells bring their flags with them, but clusters and links live apart and have to be
    // copied for the same columns, or a cluster flag would have no entry.
    if (source.extras) {
        for (const auto& [c, t] : source.extras->grappes)
            if (c >= a && c < e) poser_grapheme(c, t);
        for (const auto& [c, t] : source.extras->liens)
            if (c >= a && c < e) poser_lien(c, t);
    }
    reparer_paires(std::max<std::size_t>(a, 1) - 1, std::min(nc, a + 2));
    reparer_paires(std::max<std::size_t>(e, 2) - 2, std::min(nc, e + 1));
}

// Replaces the cluster of column k or adds one. The cell's flag is not set here, so the caller has
// to keep it in step. The reference points into the list and may dangle once a cluster is added or
// removed.
Grappe& Ligne::poser_grapheme(std::size_t k, const Grappe& texte) {
    texte_valide = 0;
    if (!extras) extras = std::make_unique<Extras>();
    for (auto& [c, t] : extras->grappes)
        if (c == k) {
            t = texte;
            return t;
        }
    if (extras->grappes.empty()) extras->grappes.reserve(8);  // lines with one cluster have more
    return extras->grappes.emplace_back(static_cast<std::uint16_t>(k), texte).second;
}

// With libre the caller vouches that column k has no cluster yet, which saves the search through
// the list. A wrong promise would leave two entries for one column.
Grappe& Ligne::nouvelle_grappe(std::size_t k, bool libre, const Grappe& texte) {
    texte_valide = 0;
    if (!libre || !extras) return poser_grapheme(k, texte);
    if (extras->grappes.empty()) extras->grappes.reserve(8);
    return extras->grappes.emplace_back(static_cast<std::uint16_t>(k), texte).second;
}

void Ligne::poser_lien(std::size_t k, Lien cible) {
    texte_valide = 0;
    if (!extras) extras = std::make_unique<Extras>();
    for (auto& [c, t] : extras->liens)
        if (c == k) {
            t = std::move(cible);
            return;
        }
    if (extras->liens.empty()) extras->liens.reserve(16);  // a link covers a run of cells
    extras->liens.emplace_back(static_cast<std::uint16_t>(k), std::move(cible));
}

// Clears at once, even with a clear pending, since the extent still covers all the old cells.
// Without a background colour only the written part needs blanking; with one, every cell must
// carry it, so the line counts as fully written.
void Ligne::effacer_entiere(const Cellule& b) {
    texte_valide = 0;
    if (b.fond.genre != 0) {
        remplir_cellules(cellules.data(), cellules.size(), b);
        etendue = static_cast<std::uint16_t>(cellules.size());
    } else {
        ecrire_blancs(cellules.data(), std::min<std::size_t>(etendue, cellules.size()));
        etendue = 0;
    }
    enroulee = 0;
    bouche_trou = 0;
    effacement_attente = 0;
    remplissage = b;
    extras.reset();
}

Grille::Grille(std::size_t nb_lignes, std::size_t colonnes) {
    lignes.reserve(nb_lignes);
    for (std::size_t i = 0; i < nb_lignes; ++i) lignes.emplace_back(colonnes);
}

// Rotates screen rows a to b, both included, by n; upwards, row a + n comes to a. It needs a <= b,
// and turning by the full height changes nothing.
void Grille::tourner_lignes(std::size_t a, std::size_t b, std::size_t n, bool vers_haut) {
    const std::size_t taille = b - a + 1;
    if (n > taille) return;  // callers clamp first
    n %= taille;
    if (n == 0) return;
    const std::size_t ia = indice(a), ib = indice(b);
    // When the rows are in order in the vector they are contiguous there, and one std::rotate does
    // it.
    if (ia <= ib) {
        auto debut = lignes.begin() + static_cast<long>(ia);
        auto fin = lignes.begin() + static_cast<long>(ib) + 1;
        std::rotate(debut, vers_haut ? debut + static_cast<long>(n) : fin - static_cast<long>(n),
                    fin);
        return;
    }
    // The range wraps around the ring: rotate through the mapping with the reversal method.
    auto inverser = [&](std::size_t x, std::size_t y) {  // screen rows x..y inclusive
        while (x < y) {
            std::swap(lignes[indice(x)], lignes[indice(y)]);
            ++x;
            --y;
        }
    };
    // Turning down by n is turning up by taille - n. For five rows 01234 and k = 2, the three
    // reversals give 10234, 10432 and 23401. As n is neither 0 nor taille, k is at least 1 and
    // both parts hold a row.
    const std::size_t k = vers_haut ? n : taille - n;
    inverser(a, a + k - 1);
    inverser(a + k, b);
    inverser(a, b);
}

// A default blank is only noted, and materialiser writes it later, so clearing a line costs the
// same at any width. The extent must stay as it is until then. Any other fill is written at once
// and cancels a pending clear.
void Grille::remplir_ligne(std::size_t r, const Cellule& x) {
    Ligne& l = ligne(r);
    l.texte_valide = 0;
    if (!x.est_blanc_defaut()) {
        remplir_cellules(l.cellules.data(), l.cellules.size(), x);
        l.etendue = static_cast<std::uint16_t>(l.cellules.size());
        l.effacement_attente = 0;
        l.remplissage = x;
    } else {
        // Saved only by the first clear: on a second one remplissage is already the default blank
        // and would overwrite the saved fill.
        if (!l.effacement_attente) l.remplissage_sauve = l.remplissage;
        l.effacement_attente = 1;
        l.remplissage = blanc_defaut;
    }
    l.enroulee = 0;
    l.bouche_trou = 0;
    l.extras.reset();
}

// Turns the ring so that screen row 0, stored at index haut, comes to index 0. The order on screen
// does not change, and vector order then matches it.
void Grille::redresser() {
    std::rotate(lignes.begin(), lignes.begin() + static_cast<long>(haut), lignes.end());
    haut = 0;
}

}  // namespace orvel_vt::grille
