// Hostile output against the model's fixed buffers and its costs: long runs of combining marks
// fed in the slices the session's feeder uses, and clusters that try to grow without end.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "aide.hpp"
#include "orvel_vt/etat.hpp"

namespace {

using orvel_vt::etat::Terminal;
namespace drapeau = orvel_vt::grille::drapeau;

constexpr std::size_t tranche_lecteur = 32768;

std::string repete(std::string_view unite, std::size_t fois) {
    std::string s;
    s.reserve(unite.size() * fois);
    for (std::size_t i = 0; i < fois; ++i) s += unite;
    return s;
}

void nourrir(Terminal& t, std::string_view s, std::size_t tranche) {
    for (std::size_t i = 0; i < s.size(); i += tranche) t.avancer(s.substr(i, tranche));
}

// The cluster a unit of one base and its marks leaves in a cell: the marks that fit in 64
// bytes, the others dropped.
std::string grappe_attendue(std::string_view base, std::string_view marque, std::size_t n) {
    std::string g(base);
    for (std::size_t i = 0; i < n && g.size() + marque.size() <= 64; ++i) g += marque;
    return g;
}

// Every cell of the rows above the cursor's holds the same cluster, and nothing else.
void exiger_grappes(const Terminal& t, const std::string& attendue, bool large) {
    const auto& e = t.etat;
    const std::size_t par_ligne = large ? e.colonnes / 2 : e.colonnes;
    for (std::size_t r = 0; r < e.curseur().ligne; ++r) {
        const auto& l = e.ligne(r);
        for (std::size_t k = 0; k < par_ligne; ++k) {
            const std::size_t c = large ? 2 * k : k;
            ASSERT_TRUE(l.cellules[c].drapeaux & drapeau::grappe) << r << "," << c;
            ASSERT_EQ(l.grappe(c)->vue(), attendue) << r << "," << c;
        }
    }
}

// One letter and twenty acute accents, again and again, cut at 64 KiB and fed in the feeder's
// slices: the decoded run once overran its buffer on the feeder's stack.
TEST(Bornes, MarquesEnTranchesDuLecteur) {
    const std::string marque = "\xcc\x81";
    const std::string unite = "e" + repete(marque, 20);
    const std::string flux = repete(unite, 3300).substr(0, 65536);
    Terminal t(24, 80, 10000);
    nourrir(t, flux, tranche_lecteur);
    exiger_grappes(t, unite, false);
    EXPECT_EQ(t.etat.curseur().ligne, flux.size() / unite.size() / 80);
}

// The same for every run length near the buffer's, after narrow, two-byte and wide letters,
// with more marks than a cluster holds, in the feeder's slices and larger ones.
TEST(Bornes, LongueursDeCoursesDeMarques) {
    const std::string marque = "\xcc\x81";
    for (const std::string base : {"e", "\xc3\xa9", "\xe4\xb8\xad"}) {
        const bool large = base.size() == 3;
        for (std::size_t marques : {1u, 2u, 3u, 7u, 15u, 20u, 31u, 40u, 127u, 200u}) {
            const std::string unite = base + repete(marque, marques);
            const std::string flux = repete(unite, 131072 / unite.size() + 1).substr(0, 131072);
            for (std::size_t tranche : {tranche_lecteur, std::size_t{131072}}) {
                Terminal t(24, 80, 1000);
                nourrir(t, flux, tranche);
                exiger_grappes(t, grappe_attendue(base, marque, marques), large);
            }
        }
    }
}

// Random slicings of a stream of mixed letters and marks leave what one whole feed leaves.
TEST(Bornes, DecoupagesAleatoiresDesMarques) {
    std::mt19937 g(5);
    std::string flux;
    const char* morceaux[] = {"e",           "\xc3\xa9",         "\xe4\xb8\xad",
                              "\xcc\x81",    "\xe2\x80\x8d",     "\xef\xb8\x8f",
                              "abcdefgh",    "\xf0\x9f\x91\x8d", "\xe1\x84\x80",
                              "\xe1\x85\xa1"};
    while (flux.size() < 300000) {
        const char* m = morceaux[g() % std::size(morceaux)];
        for (std::size_t n = 1 + g() % 60; n > 0; --n) flux += m;
    }
    Terminal entier(24, 80, 2000);
    entier.avancer(flux);
    Terminal tranches(24, 80, 2000);
    for (std::string_view v = flux; !v.empty();) {
        const std::size_t n = std::min<std::size_t>(v.size(), 1 + g() % 70000);
        tranches.avancer(v.substr(0, n));
        v.remove_prefix(n);
    }
    EXPECT_EQ(aide::ecran(entier), aide::ecran(tranches));
}

// What the screen shows and where the cursor is, with every cell's flags and the last lines of
// the history.
std::string vu(const Terminal& t, std::size_t lignes_historique) {
    const auto& e = t.etat;
    std::string s = aide::ecran(t);
    s += "c:" + std::to_string(e.curseur().ligne) + "," + std::to_string(e.curseur().colonne) +
         (e.curseur().retour_attente ? "w" : "") + "\n";
    for (std::size_t r = 0; r < e.lignes; ++r) {
        const auto& l = e.ligne(r);
        s += std::to_string(l.enroulee) + std::to_string(l.bouche_trou) + ":";
        for (const auto& c : l.cellules) s += std::to_string(c.drapeaux) + " ";
        s += "\n";
    }
    const std::size_t h = e.historique.longueur();
    for (std::size_t i = h - std::min(h, lignes_historique); i < h; ++i)
        s += "h:" + aide::historique(t, i) + "\n";
    return s;
}

// A repeat leaves the screen and the cursor as printing its character that many times does, in
// every setting that changes where the characters go or how many a line takes, however large
// its count, and its last line before the screen's in the history.
TEST(Bornes, RepetitionCommeLesCaracteres) {
    struct Cas {
        const char* nom;
        std::string avant;  // what comes before the character
        std::string caractere;
    };
    const Cas cas[] = {
        {"ascii", "ab", "x"},
        {"ascii au milieu", "\x1b[5;33Hab", "x"},
        {"région", "\x1b[3;7r\x1b[4;9H", "x"},
        {"sous la région", "\x1b[3;7r\x1b[10;5H", "y"},
        {"marges latérales", "\x1b[?69h\x1b[4;15s\x1b[2;30H", "z"},
        {"sans retour automatique", "\x1b[?7l\x1b[3;10H", "x"},
        {"insertion", "\x1b[2;1Hlorem ipsum dolor sit amet\x1b[2;5H\x1b[4h", "i"},
        {"graphiques", "q\x1b(0", "q"},
        {"lien", "\x1b]8;;http://a\a", "l"},
        {"deux octets", "", "\xc3\xa9"},
        {"large", "", "\xe4\xb8\xad"},
        {"large, largeur impaire", "\x1b[?69h\x1b[3;9s", "\xe4\xb8\xad"},
        {"indicateur régional", "", "\xf0\x9f\x87\xab"},
        {"teinte sur une lettre", "a", "\xf0\x9f\x8f\xbd"},
    };
    for (const Cas& c : cas) {
        for (std::size_t n : {1u, 37u, 5000u, 5001u, 5017u, 65535u}) {
            Terminal par_rep(12, 40, 10000);
            par_rep.avancer(c.avant + c.caractere + "\x1b[" + std::to_string(n) + "b");
            Terminal un_a_un(12, 40, 10000);
            un_a_un.avancer(c.avant + repete(c.caractere, n + 1));
            EXPECT_EQ(vu(par_rep, 1), vu(un_a_un, 1)) << c.nom << " " << n;
        }
    }
}

}  // namespace
