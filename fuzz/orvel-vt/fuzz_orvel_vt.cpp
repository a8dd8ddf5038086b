// Feeds arbitrary bytes to a terminal model, interleaved with resizes, view scrolling and
// selections, and checks the grid's invariants after every step.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "orvel_vt/etat.hpp"
#include "socle/utf8.hpp"

namespace {

using namespace orvel_vt;
namespace drapeau = grille::drapeau;

void exiger(bool condition) {
    if (!condition) std::abort();
}

void verifier_ligne(const grille::Ligne& l, std::size_t colonnes) {
    exiger(l.cellules.size() == colonnes);
    exiger(!l.effacement_attente);  // every clear is finished when avancer returns
    for (std::size_t k = l.etendue; k < l.cellules.size(); ++k)
        exiger(l.cellules[k].est_blanc_defaut());
    for (std::size_t k = 0; k < l.cellules.size(); ++k) {
        const auto f = l.cellules[k].drapeaux;
        exiger(l.cellules[k].caractere < grille::sans_caractere);
        if (f & drapeau::large)
            exiger(k + 1 < l.cellules.size() && (l.cellules[k + 1].drapeaux & drapeau::suite));
        if (f & drapeau::suite) exiger(k > 0 && (l.cellules[k - 1].drapeaux & drapeau::large));
        if (f & drapeau::grappe) exiger(l.grappe(k) != nullptr);
    }
    if (l.remplissage.caractere != grille::sans_caractere) {
        exiger(!l.extras);
        for (std::size_t k = 0; k < std::min<std::size_t>(l.etendue, l.cellules.size()); ++k) {
            exiger(l.cellules[k].meme_style(l.remplissage));
            exiger(l.cellules[k].caractere < 0x80);
        }
    }
    if (l.extras) {
        for (const auto& [c, t] : l.extras->grappes) {
            exiger(c < colonnes);
            exiger(socle::est_utf8(t) && t.size() <= 64 + 4);
        }
        for (const auto& [c, t] : l.extras->liens) exiger(c < colonnes && t);
    }
}

void verifier(const etat::Terminal& t) {
    const auto& e = t.etat;
    exiger(e.lignes >= 1 && e.colonnes >= 1);
    for (const auto* g : {&e.actif, &e.inactif}) {
        exiger(g->lignes.size() == e.lignes);
        exiger(g->haut < e.lignes);
    }
    for (std::size_t r = 0; r < e.lignes; ++r) verifier_ligne(e.ligne(r), e.colonnes);
    exiger(e.sales.size() == e.lignes && e.tabulations.size() == e.colonnes);
    exiger(e.curseur().ligne < e.lignes && e.curseur().colonne < e.colonnes);
    exiger(e.marge_haut <= e.marge_bas && e.marge_bas < e.lignes);
    exiger(e.marge_gauche <= e.marge_droite && e.marge_droite < e.colonnes);
    exiger(e.decalage_vue <= e.historique.longueur());
    exiger(e.historique.longueur() <= e.historique.limite());
    exiger(e.evenements.size() <= etat::limite_evenements);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    etat::Terminal t(24, 80, 200);
    std::size_t i = 0;
    // Each step: one command byte, then its arguments; a run of output is up to 255 bytes.
    while (i < taille) {
        const std::uint8_t commande = donnees[i++];
        const std::size_t reste = taille - i;
        switch (commande % 8) {
            case 0: {  // resize
                if (reste < 2) return 0;
                t.redimensionner(static_cast<std::uint16_t>(donnees[i] % 60),
                                 static_cast<std::uint16_t>(donnees[i + 1] % 140));
                i += 2;
                break;
            }
            case 1: {  // selection
                if (reste < 5) return 0;
                const std::string s =
                    t.texte_selection(donnees[i] % 64, donnees[i + 1], donnees[i + 2] % 64,
                                      donnees[i + 3], donnees[i + 4] & 1);
                exiger(socle::est_utf8(s));
                i += 5;
                break;
            }
            case 2: {  // view
                if (reste < 1) return 0;
                t.defiler_vue(static_cast<std::int8_t>(donnees[i++]));
                (void)t.prendre_lignes_sales();
                for (std::size_t r = 0; r < t.etat.lignes; ++r) (void)t.etat.grapheme(r, r % 7);
                break;
            }
            default: {  // output
                if (reste < 1) return 0;
                const std::size_t voulu = donnees[i++];
                const std::size_t n = std::min(voulu, taille - i);
                t.avancer(std::span<const std::uint8_t>(donnees + i, n));
                i += n;
                if (t.etat.reponses.size() > 4096) t.etat.reponses.clear();
                if (t.etat.evenements.size() > 64) t.etat.evenements.clear();
                break;
            }
        }
        verifier(t);
    }
    return 0;
}
