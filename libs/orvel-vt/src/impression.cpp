// Printing, automatic wrap and scrolling.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "orvel_vt/etat.hpp"
#include "socle/utf8.hpp"

namespace orvel_vt::etat {

using grille::Cellule;
using grille::Ligne;
namespace drapeau = grille::drapeau;

namespace {

constexpr char32_t graphiques_dec[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7};

char32_t traduire(char32_t c, std::uint8_t jeu) {
    if (jeu == 0) return c;
    if (jeu == 1) return c >= 0x5F && c <= 0x7E ? graphiques_dec[c - 0x5F] : c;
    return c == 0x23 ? char32_t{0x00A3} : c;
}

bool indicateur_regional(char32_t c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}
bool modificateur_emoji(char32_t c) {
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

std::size_t longueur_utf8(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Only the characters of cells that already carry the right style change.
template <std::size_t... I>
inline void copier_bloc(Cellule* d, const std::uint8_t* src, std::index_sequence<I...> /*unused*/) {
    ((d[I].caractere = src[I]), ...);
}

// Sixteen at a time, or eight, four and one below sixteen: the loop costs little against the
// two instructions each character takes.
inline void copier_caracteres(Cellule* d, const std::uint8_t* src, std::size_t n) {
    if (n < 4) {  // short runs between escapes, and none at all for styled text
        for (std::size_t j = 0; j < n; ++j) d[j].caractere = src[j];
        return;
    }
    if (n >= 16) {
        // The last sixteen again, over what is written already: no tail to finish.
        const std::size_t fin = n - 16;
        for (std::size_t j = 0; j < fin; j += 16)
            copier_bloc(d + j, src + j, std::make_index_sequence<16>{});
        copier_bloc(d + fin, src + fin, std::make_index_sequence<16>{});
        return;
    }
    if (n & 8) {
        copier_bloc(d, src, std::make_index_sequence<8>{});
        src += 8;
        d += 8;
    }
    if (n & 4) {
        copier_bloc(d, src, std::make_index_sequence<4>{});
        src += 4;
        d += 4;
    }
    for (std::size_t j = 0; j < (n & 3); ++j) d[j].caractere = src[j];
}

// A cell of a fixed style as two 8-byte words, its character to be merged into the first:
// storing them costs two instructions where a member-wise copy costs a dozen.
struct Mots {
    static_assert(sizeof(Cellule) == 16 && offsetof(Cellule, caractere) == 0);
    std::uint64_t bas, haut;

    explicit Mots(const Cellule& x) {
        std::memcpy(&bas, &x, 8);
        std::memcpy(&haut, reinterpret_cast<const unsigned char*>(&x) + 8, 8);
        bas &= ~std::uint64_t{0xFFFFFFFF};
    }
    void ecrire(Cellule* d, char32_t c) const {
        const std::uint64_t x = bas | c;
        std::memcpy(static_cast<void*>(d), &x, 8);
        std::memcpy(reinterpret_cast<unsigned char*>(d) + 8, &haut, 8);
    }
};

// Cells of style P holding the characters src[0..n).
inline void ecrire_stylees(Cellule* d, const std::uint8_t* src, std::size_t n, const Cellule& P) {
    const Mots m(P);
    for (std::size_t j = 0; j < n; ++j) m.ecrire(d + j, src[j]);
}

// Past the last column printing may reach, the cursor stays on it with a wrap pending.
void placer_apres(grille::Curseur& c, std::size_t e, std::size_t L) {
    if (e > L) {
        c.colonne = L;
        c.retour_attente = true;
    } else {
        c.colonne = e;
    }
}

Cellule style_sans_structure(const Cellule& stylo) {
    Cellule p = stylo;
    p.drapeaux &= static_cast<std::uint16_t>(~drapeau::structure);
    return p;
}

// Whether cp joining a cluster of w columns may change its width: the only code points that
// do, so that the others leave it as it is without working it out again.
[[gnu::always_inline]] inline bool change_largeur(int w, char32_t cp) {
    return w < 2 ? cp == 0xFE0F || cp == 0xFE0E || cp == 0x20E3 || cp == 0x200D ||
                       indicateur_regional(cp)
                 : cp == 0xFE0E;
}

bool simple(char32_t cp, int w) {
    // Both kinds lie past U+1F1E5, where almost no text is: one comparison clears the rest.
    return w != 0 && (cp < 0x1F1E6 || (!indicateur_regional(cp) && !modificateur_emoji(cp)));
}

// The characters from p[i] on that join the cell just written at column b, gathered into its
// cluster, which is built in place once: the same cluster, width and cells that joining them
// one by one leaves. Returns the index of the first character that does not join; w is its
// width.
[[gnu::always_inline]] inline std::size_t grouper(Ligne& l, historique::Historique& h,
                                                  std::size_t b, bool base_large, const Mots& suite,
                                                  const char32_t* p, std::size_t i, std::size_t n,
                                                  int& w, std::size_t& col) {
    Cellule* d = l.cellules.data();
    const char32_t base = d[b].caractere;
    grille::Grappe* g = nullptr;
    bool est_large = base_large, elargie = false, fin_zwj = false;
    int wg = 0;
    std::size_t taille = longueur_utf8(base);
    while (true) {
        const char32_t q = p[i];
        const bool oui = simple(q, w)
                             ? g && fin_zwj
                             : w == 0 || (g ? fin_zwj : base == 0x200D) ||
                                   (indicateur_regional(q) && indicateur_regional(base) && !g) ||
                                   (modificateur_emoji(q) && est_large);
        if (!oui) break;
        // A joining character that does not fit is dropped, the cluster unchanged.
        if (const std::size_t lq = longueur_utf8(q); taille + lq <= grille::Grappe::capacite) {
            if (!g) {
                if (!l.extras) l.extras = h.prendre_extras();
                g = &l.grappe_vide(b);
                g->ajouter(base);
                wg = base_large ? 2 : 1;
            }
            g->ajouter_tenant(q, lq);
            taille += lq;
            if (change_largeur(wg, q)) wg = largeur_apres(wg, base, q);
            fin_zwj = q == 0x200D;
            if (!est_large && wg >= 2) est_large = elargie = true;
        }
        if (++i == n) break;
        w = largeur(p[i]);
    }
    if (!g) return i;
    g->largeur = static_cast<std::uint8_t>(wg);
    d[b].drapeaux |= drapeau::grappe;
    if (elargie) {
        l.preparer_plage(b + 1, b + 2);
        d[b].drapeaux |= drapeau::large;
        suite.ecrire(d + b + 1, U' ');
        l.etendre_a(b + 2);
        col = b + 2;
    }
    return i;
}

}  // namespace

bool Etat::joint_au_precedent(char32_t cp, int w) {
    grille::Curseur& c = curseur();
    Ligne& l = ligne(c.ligne);
    // The previous cell, to which a joining character attaches.
    std::optional<std::size_t> k;
    if (c.retour_attente)
        k = c.colonne;
    else if (c.colonne > 0)
        k = c.colonne - 1;
    if (k && *k > 0 && (l.cellules[*k].drapeaux & drapeau::suite)) --*k;
    const bool ri = indicateur_regional(cp), mod = modificateur_emoji(cp);
    if (!ri && !mod && w != 0) {
        if (!l.effacement_attente && k && (l.cellules[*k].drapeaux & drapeau::grappe)) {
            if (grille::Grappe* t = l.grappe(*k); t && t->finit_par_zwj()) {
                joindre(*k, cp, t);
                return true;
            }
        }
        return false;
    }
    l.preparer();
    if (!k) return w == 0;
    const Cellule& pc = l.cellules[*k];
    grille::Grappe* grappe = (pc.drapeaux & drapeau::grappe) ? l.grappe(*k) : nullptr;
    // Without a cluster the previous text is the cell's one character.
    const bool zwj = grappe ? grappe->finit_par_zwj() : pc.caractere == 0x200D;
    const auto un_point = [&] {
        return !grappe || socle::decoder_utf8(*grappe, 0).longueur == grappe->size();
    };
    if (w == 0 || zwj || (ri && indicateur_regional(pc.caractere) && un_point()) ||
        (mod && (pc.drapeaux & drapeau::large))) {
        joindre(*k, cp, grappe);
        return true;
    }
    return false;
}

bool Etat::place_pour_large(std::size_t& L) {
    grille::Curseur& c = curseur();
    if (c.colonne + 1 <= L) return true;
    if (!modes.retour_auto || L == bord_gauche()) return false;
    // The last column is left blank, marked as the hole a wide character left, and the
    // character goes to the start of the next line.
    Ligne& l = ligne(c.ligne);
    l.preparer();
    l.preparer_plage(c.colonne, c.colonne + 1);
    l.cellules[c.colonne] = blanc();
    l.etendre_a(c.colonne + 1);
    l.bouche_trou = 1;
    marquer(c.ligne);
    enrouler();
    L = limite();
    return true;
}

void Etat::poser_cellule(Ligne& l, std::size_t col, Cellule cellule, std::size_t wc) {
    if (wc == 1) {
        l.cellules[col] = cellule;
        l.etendre_a(col + 1);
        return;
    }
    cellule.drapeaux |= drapeau::large;
    l.cellules[col] = cellule;
    l.etendre_a(col + 1);
    if (col + 1 < l.taille()) {
        Cellule s = cellule;
        s.caractere = U' ';
        s.drapeaux = static_cast<std::uint16_t>((s.drapeaux & ~drapeau::large) | drapeau::suite);
        l.cellules[col + 1] = s;
        l.etendre_a(col + 2);
    }
}

void Etat::imprimer(char32_t car) {
    grille::Curseur& c = curseur();
    const std::uint8_t jeu = c.decalage_unique ? c.jeux[*c.decalage_unique & 3] : c.jeux[c.gl & 3];
    c.decalage_unique.reset();
    const char32_t cp = traduire(car, jeu);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return;
    const int w = largeur(cp);
    const std::size_t wc = static_cast<std::size_t>(std::min(w, 2));
    if (joint_au_precedent(cp, w)) return;

    // A wide character waiting at the right margin without auto-wrap is dropped.
    if (c.retour_attente) {
        if (modes.retour_auto) {
            enrouler();
        } else if (w >= 2) {
            dernier = car;
            return;
        }
    }
    std::size_t L = limite();
    if (w >= 2 && !place_pour_large(L)) {
        dernier = car;
        return;
    }
    Ligne& l = ligne(c.ligne);
    const std::size_t col = c.colonne;
    if (modes.insertion) {
        l.preparer();
        l.inserer_blancs(col, wc, L + 1, blanc());
    }
    l.preparer();
    l.preparer_plage(col, col + wc);
    Cellule cellule = style_sans_structure(c.stylo);
    if (lien) cellule.drapeaux |= drapeau::lien;
    cellule.caractere = cp;
    poser_cellule(l, col, cellule, wc);
    if (lien)
        for (std::size_t i = 0; i < wc && col + i < l.taille(); ++i) l.poser_lien(col + i, lien);
    marquer(c.ligne);
    placer_apres(c, col + wc, L);
    dernier = car;
}

// The run printer is one loop on purpose, as the parser's switches are: the cursor's line, its
// limit and the three prepared cell patterns stay in registers across a whole run; its tests
// compare it, as one piece, with printing one character at a time.
void Etat::imprimer_points(const char32_t* p, std::size_t n) {
    grille::Curseur& c = curseur();
    if (c.jeux[c.gl & 3] != 0 || c.decalage_unique || modes.insertion || lien) {
        for (std::size_t i = 0; i < n; ++i) imprimer(p[i]);
        return;
    }
    // The characters that the general path would place in the next cells of the cursor's line,
    // joining nothing, are written here in one pass: each does what imprimer() does for it.
    const Cellule P = style_sans_structure(c.stylo);
    const Mots etroite(P);
    Cellule x = P;
    x.drapeaux |= drapeau::large;
    const Mots large(x);
    x.drapeaux = static_cast<std::uint16_t>(P.drapeaux | drapeau::suite);
    const Mots suite(x);
    std::size_t i = 0;
    int w = n > 0 ? largeur(p[0]) : 0;
    while (i < n) {
        const char32_t premier = p[i];
        Ligne& l = ligne(c.ligne);
        const std::size_t L = limite();
        std::size_t col = c.colonne;
        if (!c.retour_attente && !l.effacement_attente && col > 0) {
            // The previous cell, to which a joining character attaches, as in imprimer().
            std::size_t k = col - 1;
            if (k > 0 && (l.cellules[k].drapeaux & drapeau::suite)) --k;
            const auto rejoint = [&](char32_t cp, int wc, grille::Grappe* g) {
                const Cellule& pc = l.cellules[k];
                if (simple(cp, wc)) return g && g->finit_par_zwj();
                const bool zwj = g ? g->finit_par_zwj() : pc.caractere == 0x200D;
                const bool oui = wc == 0 || zwj ||
                                 (indicateur_regional(cp) && indicateur_regional(pc.caractere) &&
                                  (!g || socle::decoder_utf8(*g, 0).longueur == g->size())) ||
                                 (modificateur_emoji(cp) && (pc.drapeaux & drapeau::large));
                if (oui) l.preparer();
                return oui;
            };
            const auto sa_grappe = [&] {
                return (l.cellules[k].drapeaux & drapeau::grappe) ? l.grappe(k) : nullptr;
            };
            if (grille::Grappe* g = sa_grappe(); rejoint(premier, w, g)) {
                joindre(k, premier, g);
                // What follows joins the same cell while the cursor stays just past it.
                while (++i < n) {
                    w = largeur(p[i]);
                    if (c.retour_attente) break;
                    std::size_t kk = c.colonne - 1;
                    if (kk > 0 && (l.cellules[kk].drapeaux & drapeau::suite)) --kk;
                    if (kk != k) break;
                    grille::Grappe* suivante = sa_grappe();
                    if (!rejoint(p[i], w, suivante)) break;
                    joindre(k, p[i], suivante);
                }
                continue;
            }
        }
        // A character that joins nothing is placed as imprimer() would, indicators and
        // modifiers included; after it, only plain ones are sure to join nothing. At the
        // start of a line whose clear is pending there is no cell to join, and completing
        // the clear is what imprimer() does first.
        if (w == 0 || c.retour_attente || (l.effacement_attente && col != 0) ||
            col + static_cast<std::size_t>(w) - 1 > L) {
            imprimer(premier);
            if (++i < n) w = largeur(p[i]);
            continue;
        }
        l.preparer();
        Cellule* d = l.cellules.data();
        // Cells at or past the extent the line had before the run are default blanks, which
        // writing needs no preparing for; the extent and the last character are stored once,
        // after the run.
        const std::size_t etendue = l.etendue;
        char32_t cp;
        // Each character placed here starts a cell; the characters that join it are gathered
        // into its cluster before the cluster is stored, once.
        while (true) {
            cp = p[i];
            const std::size_t b = col;
            const bool base_large = w != 1;
            if (!base_large) {
                if (col < etendue) l.preparer_plage(col, col + 1);
                etroite.ecrire(d + col, cp);
                col += 1;
            } else {
                if (col < etendue) l.preparer_plage(col, col + 2);
                large.ecrire(d + col, cp);
                suite.ecrire(d + col + 1, U' ');
                col += 2;
            }
            if (++i == n) break;
            // Rules and box edges repeat one character: its width is known already.
            if (p[i] != cp) w = largeur(p[i]);
            if (!simple(p[i], w)) {
                // With room for two cells and the cursor after them, joining never meets the
                // margin, and each join does what joindre() does for it.
                if (b + 2 > L) break;
                i = grouper(l, historique, b, base_large, suite, p, i, n, w, col);
                if (i == n || !simple(p[i], w)) break;
            }
            // w is 1 or 2 here: a character of no width is never simple.
            if (col + static_cast<std::size_t>(w) - 1 > L) break;
        }
        l.etendre_a(col);
        dernier = cp;
        marquer(c.ligne);
        placer_apres(c, col, L);
    }
}

void Etat::joindre(std::size_t k, char32_t cp, grille::Grappe* texte) {
    grille::Curseur& c = curseur();
    const bool attente_initiale = c.retour_attente;
    Ligne& l = ligne(c.ligne);
    Cellule& cellule = l.cellules[k];
    // The cluster grows in place; a cell without one starts it from its character.
    const std::size_t precedent = texte ? texte->size() : longueur_utf8(cellule.caractere);
    if (precedent + longueur_utf8(cp) > grille::Grappe::capacite) return;
    l.preparer();
    if (!texte) {
        if (!l.extras) l.extras = historique.prendre_extras();
        texte = &l.nouvelle_grappe(k, !(cellule.drapeaux & drapeau::grappe));
        texte->ajouter(cellule.caractere);
        texte->largeur = static_cast<std::uint8_t>(largeur(cellule.caractere));
    }
    texte->ajouter(cp);
    // The width is worked out as the cluster grows, so its text is not read again.
    if (texte->largeur == grille::Grappe::largeur_inconnue)
        texte->largeur = static_cast<std::uint8_t>(largeur_texte(*texte));
    else if (change_largeur(texte->largeur, cp))
        texte->largeur =
            static_cast<std::uint8_t>(largeur_apres(texte->largeur, texte->premier(), cp));
    cellule.drapeaux |= drapeau::grappe;
    l.etendre_a(k + 1);
    marquer(c.ligne);
    if ((cellule.drapeaux & drapeau::large) || texte->largeur < 2) return;
    const std::size_t L = k <= marge_droite ? marge_droite : colonnes - 1;
    if (k >= L) return;
    l.preparer_plage(k + 1, k + 2);
    l.cellules[k].drapeaux |= drapeau::large;
    Cellule s = l.cellules[k];
    s.caractere = U' ';
    s.drapeaux = static_cast<std::uint16_t>(
        (s.drapeaux & ~(drapeau::suite | drapeau::large | drapeau::grappe)) | drapeau::suite);
    l.cellules[k + 1] = s;
    l.etendre_a(k + 2);
    if (c.colonne == k + 1 && !attente_initiale) placer_apres(c, k + 2, L);
}

namespace {

// Ends an erasure of the line still pending, keeping the cells [col, e) that the run is about to
// write, or prepares those cells; whether an erasure was pending.
bool lever_effacement(Ligne& l, std::size_t col, std::size_t e) {
    if (!l.effacement_attente) {
        l.preparer_plage(col, e);
        return false;
    }
    Cellule* d = l.cellules.data();
    const std::size_t X = std::min<std::size_t>(l.etendue, l.taille());
    const std::size_t a = std::min(col, X);
    if (a != 0) grille::ecrire_blancs(d, a);
    if (e < X) grille::ecrire_blancs(d + e, X - e);
    l.etendue = 0;
    l.effacement_attente = 0;
    return true;
}

// Keeps the line's fill, the cell that stands for all those past its extent, true once the run
// [col, e) in style P is written: a run from the line's start over its whole extent makes P's
// blank the fill; one that leaves written cells and fill apart marks the line as no plain fill.
void tenir_remplissage(Ligne& l, const Cellule& P, bool P_defaut, std::size_t col, std::size_t e) {
    Cellule& F = l.remplissage;
    if (F.caractere == U' ' && F.meme_style(P)) {
        if (!(col <= l.etendue || P_defaut)) F.caractere = grille::sans_caractere;
    } else if (col == 0 && e >= l.etendue) {
        F = P;
        F.caractere = U' ';
    } else {
        F.caractere = grille::sans_caractere;
    }
}

// The line's bytes are kept while it stays plain: known before the run when they were already,
// or when no written cell lies before it (cleared, or the run starts the line and covers its
// extent); the cells between the extent and the run are blanks. src[j] is column j's byte.
void tenir_octets(Ligne& l, const std::uint8_t* src, std::size_t col, std::size_t e, bool efface) {
    if (l.remplissage.caractere == grille::sans_caractere) {
        l.texte_valide = 0;
    } else if (l.texte_valide || efface || (col == 0 && e >= l.etendue)) {
        if (l.octets.size() < l.taille()) l.octets.resize(l.taille());
        if (col > l.etendue) std::memset(l.octets.data() + l.etendue, ' ', col - l.etendue);
        grille::copier_octets(l.octets.data() + col, src + col, e - col);
        l.texte_valide = 1;
    } else {
        l.texte_valide = 0;
    }
}

// Most short runs land inside a line that is no longer one plain fill: their cells are
// written and nothing else of the line changes. False, with nothing written, for any other run.
bool imprimer_court(Etat& t, const std::uint8_t* run, std::size_t n) {
    grille::Curseur& c = t.curseur();
    const std::size_t L = t.limite();
    const std::size_t col = c.colonne;
    const std::size_t e = col + n;
    Ligne& l = t.ligne(c.ligne);
    if (e > L + 1 || l.effacement_attente || l.remplissage.caractere != grille::sans_caractere ||
        (col == 0 && e >= l.etendue))
        return false;
    l.texte_valide = 0;
    l.preparer_plage(col, e);
    ecrire_stylees(l.cellules.data() + col, run, n, style_sans_structure(c.stylo));
    l.etendre_a(e);
    t.marquer(c.ligne);
    placer_apres(c, e, L);
    return true;
}

// With a wrap pending and autowrap off, each character of the run lands on the last column:
// the run leaves its last one there.
void ecraser_derniere_colonne(Etat& t, std::uint8_t octet, const Cellule& P) {
    const grille::Curseur& c = t.curseur();
    Ligne& l = t.ligne(c.ligne);
    l.preparer();
    l.preparer_plage(c.colonne, c.colonne + 1);
    Cellule x = P;
    x.caractere = octet;
    l.cellules[c.colonne] = x;
    l.etendre_a(c.colonne + 1);
    t.marquer(c.ligne);
}

// Cells [B, e) of style P holding src[B..e). The template of styled cells serves long runs of
// whole cells only, so other runs leave it as it is.
void ecrire_selon_modele(Etat& t, Cellule* d, const std::uint8_t* src, std::size_t B, std::size_t e,
                         const Cellule& P) {
    const std::size_t entiers = e - B;
    if (entiers < 25) {
        ecrire_stylees(d + B, src + B, entiers, P);
        return;
    }
    if (!(P == t.stylo_modele)) {
        t.stylo_modele = P;
        t.remplissage_modele = 0;
    }
    const std::size_t voulu = std::min<std::size_t>(entiers, t.modele.size());
    for (std::size_t j = t.remplissage_modele; j < voulu; ++j) t.modele[j] = P;
    t.remplissage_modele = std::max(t.remplissage_modele, voulu);
    std::size_t j = B;
    while (j < e) {
        const std::size_t m = std::min<std::size_t>(e - j, t.modele.size());
        copier_caracteres(t.modele.data(), src + j, m);
        std::memcpy(static_cast<void*>(d + j), t.modele.data(), m * sizeof(Cellule));
        j += m;
    }
}

// Writes as much of the run as the cursor's line holds, in style P; how many bytes that took.
std::size_t imprimer_troncon(Etat& t, const std::uint8_t* run, std::size_t n, const Cellule& P,
                             bool P_defaut) {
    grille::Curseur& c = t.curseur();
    const std::size_t L = t.limite();
    const std::size_t col = c.colonne;
    const std::size_t k = std::min(n, L - col + 1);
    const std::size_t e = col + k;
    Ligne& l = t.ligne(c.ligne);
    const Cellule& S = l.effacement_attente ? l.remplissage_sauve : l.remplissage;
    std::size_t B = col;
    if (S.caractere == U' ' && S.meme_style(P))
        B = P_defaut ? e : std::max(col, std::min<std::size_t>(l.etendue, e));
    const std::uint8_t* src = run - col;
    const bool efface = lever_effacement(l, col, e);
    tenir_remplissage(l, P, P_defaut, col, e);
    tenir_octets(l, src, col, e, efface);
    Cellule* d = l.cellules.data();
    copier_caracteres(d + col, src + col, B - col);
    ecrire_selon_modele(t, d, src, B, e, P);
    l.etendre_a(e);
    t.marquer(c.ligne);
    placer_apres(c, e, L);
    return k;
}

}  // namespace

void Etat::imprimer_ascii(const std::uint8_t* run, std::size_t n) {
    grille::Curseur& c = curseur();
    if (c.jeux[c.gl & 3] != 0 || c.decalage_unique || modes.insertion || lien) {
        for (std::size_t i = 0; i < n; ++i) imprimer(run[i]);
        return;
    }
    if (n < 25 && !c.retour_attente && imprimer_court(*this, run, n)) {
        dernier = run[n - 1];
        return;
    }
    const Cellule P = style_sans_structure(c.stylo);
    const bool P_defaut = P.avant.genre == 0 && P.fond.genre == 0 && P.drapeaux == 0;
    std::size_t i = 0;
    while (i < n) {
        if (c.retour_attente) {
            if (!modes.retour_auto) {
                ecraser_derniere_colonne(*this, run[n - 1], P);
                break;
            }
            enrouler();
        }
        i += imprimer_troncon(*this, run + i, n - i, P, P_defaut);
    }
    dernier = run[n - 1];
}

std::size_t Etat::repetitions_utiles(char32_t car, std::size_t n) const {
    const grille::Curseur& c = curseur();
    const char32_t cp = traduire(car, c.jeux[c.gl & 3]);
    const std::size_t W = marge_droite - marge_gauche + 1;
    // Characters to a line once the cursor wraps at the margins: 1 where a character changes
    // nothing any more (without wrap the last column is written again or the character
    // dropped; skin tones fill their cluster, then are dropped).
    std::size_t periode = W;
    if (!modes.retour_auto || modificateur_emoji(cp))
        periode = 1;
    else if (indicateur_regional(cp))
        periode = std::max<std::size_t>(W / 2 * 2, 1);
    else if (largeur(cp) >= 2)
        periode = std::max<std::size_t>(W / 2, 1);
    // Enough characters to finish the cursor's line, reach the region's bottom and write every
    // row of the region again.
    const std::size_t seuil = (lignes + 2) * (periode + 1) + colonnes + 64;
    if (n <= seuil) return n;
    return seuil + (n - seuil) % periode;
}

void Etat::enrouler() {
    grille::Curseur& c = curseur();
    Ligne& l = ligne(c.ligne);
    // Wrapping changes no cell, so a line of plain text keeps its fill and enters the history
    // as its text.
    l.materialiser();
    l.enroulee = 1;
    c.retour_attente = false;
    if (c.ligne == marge_bas) {
        if (c.colonne >= marge_gauche && c.colonne <= marge_droite)
            defiler_haut(marge_haut, marge_bas, 1, true);
    } else if (c.ligne + 1 < lignes) {
        ++c.ligne;
    }
    c.colonne = marge_gauche;
    c.retour_attente = false;
}

void Etat::index() {
    grille::Curseur& c = curseur();
    c.retour_attente = false;
    if (c.ligne == marge_bas) {
        if (c.colonne >= marge_gauche && c.colonne <= marge_droite)
            defiler_haut(marge_haut, marge_bas, 1, true);
    } else if (c.ligne + 1 < lignes) {
        ++c.ligne;
    }
}

void Etat::index_inverse() {
    grille::Curseur& c = curseur();
    c.retour_attente = false;
    if (c.ligne == marge_haut) {
        if (c.colonne >= marge_gauche && c.colonne <= marge_droite)
            defiler_bas(marge_haut, marge_bas, 1);
    } else if (c.ligne > 0) {
        --c.ligne;
    }
}

void Etat::pousser_ligne_historique(Ligne& l) {
    ++lignes_historisees;
    if (l.effacement_attente) {
        historique.pousser_texte({}, grille::blanc_defaut, false, false);
        return;
    }
    std::size_t n = std::min<std::size_t>(l.taille(), l.etendue);
    const Cellule* d = l.cellules.data();
    if (l.remplissage.caractere == grille::sans_caractere) {
        while (n > 0 && d[n - 1].est_blanc_defaut()) --n;
        historique.pousser_cellules({d, n}, l.enroulee, l.bouche_trou, std::move(l.extras));
        return;
    }
    if (l.texte_valide) {
        const std::uint8_t* t = l.octets.data();
        if (l.remplissage.est_blanc_defaut())
            while (n > 0 && t[n - 1] == ' ') --n;
        historique.pousser_octets({t, n}, l.remplissage, l.enroulee, l.bouche_trou);
        return;
    }
    if (l.remplissage.est_blanc_defaut())
        while (n > 0 && d[n - 1].caractere == U' ') --n;
    historique.pousser_texte({d, n}, l.remplissage, l.enroulee, l.bouche_trou);
}

namespace {
void effacer_entre_marges(Ligne& l, std::size_t gauche, std::size_t droite, const Cellule& b) {
    l.preparer();
    const std::size_t e = std::min(droite + 1, l.taille());
    if (gauche >= e) return;
    l.preparer_plage(gauche, e);
    grille::remplir_cellules(l.cellules.data() + gauche, e - gauche, b);
    if (b.fond.genre != 0) {
        l.etendre_a(e);
    } else if (gauche < l.etendue && l.etendue <= e) {
        l.etendue = static_cast<std::uint16_t>(gauche);
    }
}
}  // namespace

void Etat::defiler_haut(std::size_t haut, std::size_t bas, std::size_t n, bool vers_historique) {
    if (bas < haut || bas >= lignes) return;
    const std::size_t k = std::min(n, bas - haut + 1);
    const Cellule b = blanc();
    if (marge_gauche != 0 || marge_droite != colonnes - 1) {
        defiler_entre_marges(haut, bas, k, b);
        return;
    }
    if (haut != 0 || bas != lignes - 1) {
        defiler_region(haut, bas, k, b);
        return;
    }
    // The whole screen, the common case, turns its ring of rows: the top row goes to the history
    // (when the caller asks, on the main screen, and the history keeps lines) and comes back at
    // the bottom as a blank one, erased at once on a coloured background and lazily otherwise.
    for (std::size_t i = 0; i < k; ++i) {
        Ligne& l = actif.ligne(0);
        if (vers_historique && !alterne && historique.limite() != 0) {
            pousser_ligne_historique(l);
            if (decalage_vue != 0) {
                decalage_vue = std::min(decalage_vue + 1, historique.longueur());
                a_remplir = true;
            }
        }
        l.texte_valide = 0;
        if (b.fond.genre != 0) {
            grille::remplir_cellules(l.cellules.data(), l.cellules.size(), b);
            l.etendue = static_cast<std::uint16_t>(l.taille());
            l.enroulee = l.bouche_trou = l.effacement_attente = 0;
            l.remplissage = b;
        } else {
            if (!l.effacement_attente) l.remplissage_sauve = l.remplissage;
            l.effacement_attente = 1;
            l.remplissage = grille::blanc_defaut;
            l.enroulee = l.bouche_trou = 0;
        }
        l.extras.reset();
        actif.haut = actif.haut + 1 == lignes ? 0 : actif.haut + 1;
    }
    tout_sale = true;
}

// Between side margins only the cells between them move; the rows stay where they are.
void Etat::defiler_entre_marges(std::size_t haut, std::size_t bas, std::size_t k,
                                const Cellule& b) {
    for (std::size_t r = haut; r + k <= bas; ++r) {
        ligne(r + k).preparer();
        ligne(r).preparer();
        ligne(r).copier_segment(ligne(r + k), marge_gauche, marge_droite + 1);
    }
    for (std::size_t r = bas - k + 1; r <= bas; ++r)
        effacer_entre_marges(ligne(r), marge_gauche, marge_droite, b);
    for (std::size_t r = haut; r <= bas; ++r) marquer(r);
}

// A region of whole rows, less than the screen: its rows move, and those scrolled out come
// back at its bottom as blanks.
void Etat::defiler_region(std::size_t haut, std::size_t bas, std::size_t k, const Cellule& b) {
    if (haut + (lignes - 1 - bas) < bas - haut) {
        // Fewer rows lie outside the region than inside: turn the whole ring and put the
        // outside rows back, so a tall region costs no more than a short one.
        for (std::size_t i = 0; i < k; ++i) {
            actif.haut = actif.haut + 1 == lignes ? 0 : actif.haut + 1;
            for (std::size_t j = lignes - 1; j > bas; --j) std::swap(ligne(j), ligne(j - 1));
            if (haut > 0) {
                std::swap(ligne(bas), ligne(haut - 1));
                for (std::size_t j = haut - 1; j > 0; --j) std::swap(ligne(j), ligne(j - 1));
            }
            actif.remplir_ligne(bas, b);
        }
    } else {
        actif.tourner_lignes(haut, bas, k, true);
        for (std::size_t r = bas - k + 1; r <= bas; ++r) actif.remplir_ligne(r, b);
    }
    for (std::size_t r = haut; r <= bas; ++r) marquer(r);
}

void Etat::defiler_bas(std::size_t haut, std::size_t bas, std::size_t n) {
    if (bas < haut || bas >= lignes) return;
    const std::size_t k = std::min(n, bas - haut + 1);
    const Cellule b = blanc();
    if (marge_gauche != 0 || marge_droite != colonnes - 1) {
        for (std::size_t r = bas; r >= haut + k; --r) {
            ligne(r - k).preparer();
            ligne(r).preparer();
            ligne(r).copier_segment(ligne(r - k), marge_gauche, marge_droite + 1);
            if (r == 0) break;
        }
        for (std::size_t r = haut; r < haut + k; ++r)
            effacer_entre_marges(ligne(r), marge_gauche, marge_droite, b);
    } else {
        actif.tourner_lignes(haut, bas, k, false);
        for (std::size_t r = haut; r < haut + k; ++r) actif.remplir_ligne(r, b);
    }
    for (std::size_t r = haut; r <= bas; ++r) marquer(r);
}

}  // namespace orvel_vt::etat
