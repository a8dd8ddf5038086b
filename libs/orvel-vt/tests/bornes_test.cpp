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
    const char* morceaux[] = {"e", "\xc3\xa9", "\xe4\xb8\xad", "\xcc\x81", "\xe2\x80\x8d",
                              "\xef\xb8\x8f", "abcdefgh", "\xf0\x9f\x91\x8d", "\xe1\x84\x80",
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

}  // namespace
