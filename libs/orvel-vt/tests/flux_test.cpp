// The same stream fed whole, byte by byte and in random slices, with the same resizes in
// between, must give the same cells, cursor, history and replies.
#include <gtest/gtest.h>

#include <random>

#include "aide.hpp"
#include "orvel_vt/etat.hpp"

namespace {

using orvel_vt::etat::Terminal;

std::string empreinte(const Terminal& t) {
    const auto& e = t.etat;
    std::string s = aide::ecran(t);
    for (std::size_t i = 0; i < e.historique.longueur(); ++i)
        s += "h:" + aide::historique(t, i) + "\n";
    s += "c:" + std::to_string(e.curseur().ligne) + "," + std::to_string(e.curseur().colonne) +
         (e.curseur().retour_attente ? "w" : "") + "\n";
    for (std::size_t r = 0; r < e.lignes; ++r) {
        const auto& l = e.ligne(r);
        s += std::to_string(l.enroulee) + std::to_string(l.bouche_trou);
        for (const auto& c : l.cellules)
            s += std::to_string(c.drapeaux) + "." + std::to_string(c.fond.genre) +
                 std::to_string(c.fond.a) + " ";
    }
    return s + "r:" + e.reponses + "t:" + e.titre;
}

std::string flux_varie() {
    std::string s;
    std::mt19937 g(7);
    const char* morceaux[] = {
        "hello world ",
        "\r\n",
        "\x1b[31mred\x1b[0m",
        "\x1b[38;2;1;2;3mrgb\x1b[m",
        "\xe4\xb8\xad\xe6\x96\x87",
        "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",
        "e\xcc\x81",
        "\x1b[5;10H",
        "\x1b[2K",
        "\x1b[?1049h",
        "\x1b[?1049l",
        "\x1b]2;title\a",
        "\x1b[6n",
        "\x1b[c",
        "\t",
        "\x1b[3@",
        "\x1b[2P",
        "\x1bM",
        "\x1b[1;20r",
        "\x1b[r",
        "\x1b[L",
        "\x1b[M",
        "\x1b\x37",  // save the cursor (ESC 7)
        "\x1b\x38",  // restore it (ESC 8)
        "\x1b[?69h\x1b[5;30s",
        "\x1b[?69l",
        "\x1b]8;;http://a\alink\x1b]8;;\a",
        "\x1bP$qm\x1b\\",
        "\xff\xc3(",
        "\x1b[4h",
        "\x1b[4l",
        "0123456789012345678901234567890123456789",
        "\x1b[J",
        "\x1b(0lqk\x1b(B",
        "\x1b[44m  \x1b[m",
    };
    for (int i = 0; i < 3000; ++i) s += morceaux[g() % std::size(morceaux)];
    return s;
}

TEST(Flux, DecoupageIndifferent) {
    const std::string s = flux_varie();
    const std::size_t coupes[] = {s.size() / 3, s.size() / 2, 2 * s.size() / 3};
    const std::pair<std::uint16_t, std::uint16_t> tailles[] = {{20, 50}, {30, 90}, {24, 80}};
    auto nourrir = [&](auto&& decouper) {
        Terminal t(24, 80, 500);
        std::size_t debut = 0;
        for (int k = 0; k <= 3; ++k) {
            const std::size_t fin = k < 3 ? coupes[k] : s.size();
            decouper(t, std::string_view(s).substr(debut, fin - debut));
            if (k < 3) t.redimensionner(tailles[k].first, tailles[k].second);
            debut = fin;
        }
        return empreinte(t);
    };
    const std::string entier = nourrir([](Terminal& t, std::string_view v) { t.avancer(v); });
    const std::string octets = nourrir([](Terminal& t, std::string_view v) {
        for (char c : v) t.avancer(std::string_view(&c, 1));
    });
    EXPECT_EQ(entier, octets);
    for (unsigned graine = 1; graine <= 5; ++graine) {
        std::mt19937 g(graine);
        const std::string tranches = nourrir([&](Terminal& t, std::string_view v) {
            while (!v.empty()) {
                const std::size_t n = std::min<std::size_t>(v.size(), 1 + g() % 700);
                t.avancer(v.substr(0, n));
                v.remove_prefix(n);
            }
        });
        EXPECT_EQ(entier, tranches) << graine;
    }
}

// Text printed in runs of decoded characters must match the same text printed one character
// at a time: joiner sequences, flags, keycaps, selectors, marks, wide characters at the edge,
// and the modes under which each character takes the general path.
TEST(Flux, GrappesDecoupageIndifferent) {
    std::mt19937 g(11);
    const char* morceaux[] = {
        "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",  // family
        "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7\xf0\x9f\x87\xa9",  // a flag and a lone indicator
        "1\xef\xb8\x8f\xe2\x83\xa3",                         // keycap
        "\xe2\x9d\xa4\xef\xb8\x8f\xe2\x9d\xa4\xef\xb8\x8e",  // heart as emoji, as text
        "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\xf0\x9f\x8f\xbd",  // a tone, then a lone one
        "\xc3\xa9\xf0\x9f\x8f\xbd",   // a tone, which a narrow character does not take
        "\xe2\x80\x8d\xe4\xb8\xad",   // a joiner, then CJK
        "e\xcc\x81\xcc\x82\xcc\x83",  // stacked marks
        "\xe4\xb8\xad\xcc\x81",       // a mark on a wide character
        "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x82\xc3\xa9\xe6\x96\x87",  // box drawing, one and two
                                                                     // wide
        "\r\xcc\x81",                                                // a mark at column 0
        "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6\xe4\xb8\xad\xe6\x96\x87",
        "\x1b[4h\xe4\xb8\xad\x1b[4l",
        "\x1b(0\xc3\xa9q\x1b(B",
        "\x1b]8;;http://a\a\xe6\x96\x87\xcc\x81\x1b]8;;\a",
        "\x1b[?7l\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\x1b[?7h",
        "\x1b[?69h\x1b[3;9s\x1b[5G\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\x1b[?69l",
        "\x1b[2K",
        "\x1b[3D",
        "\r\n",
        "ab",
    };
    std::string s;
    for (int i = 0; i < 4000; ++i) s += morceaux[g() % std::size(morceaux)];
    // A cluster that outgrows its room: the marks past it are dropped the same way.
    s += "a";
    for (int i = 0; i < 40; ++i) s += "\xcc\x81";
    // The same from a character that comes in the same run as its marks, after a character
    // on the same line; then a cluster two bytes short of full, whose joiner is dropped, so
    // that the wide character after it takes a cell of its own.
    s += "\r\n\xe4\xb8\xad\xc3\xa9";
    for (int i = 0; i < 40; ++i) s += "\xcc\x81";
    s += "\r\n\xe4\xb8\xad\xc3\xa9";
    for (int i = 0; i < 30; ++i) s += "\xcc\x81";
    s += "\xe2\x80\x8d\xe4\xb8\xad";
    auto nourrir = [&](auto&& decouper) {
        Terminal t(6, 11, 300);
        decouper(t, std::string_view(s));
        // The history's flags and clusters too, where most of the text ends up.
        std::string e = empreinte(t);
        for (std::size_t i = 0; i < t.etat.historique.longueur(); ++i) {
            const auto r = t.etat.historique.lire(i);
            for (std::size_t k = 0; k < r.longueur(); ++k)
                e += std::to_string(r.cellule(k).drapeaux) + " ";
            if (r.extras)
                for (const auto& [c, texte] : r.extras->grappes)
                    e += std::to_string(c) + "=" + std::string(texte.vue()) + " ";
            e += "\n";
        }
        return e;
    };
    const std::string entier = nourrir([](Terminal& t, std::string_view v) { t.avancer(v); });
    const std::string octets = nourrir([](Terminal& t, std::string_view v) {
        for (char c : v) t.avancer(std::string_view(&c, 1));
    });
    EXPECT_EQ(entier, octets);
    std::mt19937 h(3);
    const std::string tranches = nourrir([&](Terminal& t, std::string_view v) {
        while (!v.empty()) {
            const std::size_t n = std::min<std::size_t>(v.size(), 1 + h() % 50);
            t.avancer(v.substr(0, n));
            v.remove_prefix(n);
        }
    });
    EXPECT_EQ(entier, tranches);
}

}  // namespace
