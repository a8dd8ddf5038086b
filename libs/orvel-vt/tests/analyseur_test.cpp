/*
 * Checks the terminal parser by feeding it raw bytes and comparing the calls it makes, in order,
 * with expected lines of text. A recording executor turns each callback into one string, whose
 * prefix tells its kind: x for a control byte, u for a code point, a for an ASCII run. A helper
 * runs an input through a new parser and recorder, either whole or one byte per call, so the tests
 * can require that cutting the input does not change the result. Tests that need the last
 * parameters or a parser's state between inputs drive the two objects directly.
 */
#include "orvel_vt/analyseur.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orvel_vt::analyseur::Analyseur;
using orvel_vt::analyseur::Parametres;

// Records every call as a line of text.
struct Journal : orvel_vt::analyseur::Executant {
    std::vector<std::string> appels;
    Parametres derniers;
    bool collecte = false;
    std::string charge;

    void executer(std::uint8_t o) override { appels.push_back("x" + std::to_string(o)); }
    void esc(std::span<const std::uint8_t> i, std::uint8_t f) override {
        appels.push_back("esc " + std::string(i.begin(), i.end()) + static_cast<char>(f));
    }
    void csi(const Parametres& p, std::uint8_t m, std::span<const std::uint8_t> i,
             std::uint8_t f) override {
        // Copied because the text form shows neither the overflow flag nor the stored count, which
        // the forty-parameter test reads after parsing.
        derniers = p;
        std::string s = "csi ";
        if (m) s += static_cast<char>(m);
        // The separator comes from the parameter that follows it, so 38:2::1:2:3 is recorded as
        // 38:2:0:1:2:3, the empty one reading as 0.
        for (std::size_t k = 0; k < p.nombre; ++k)
            s += (k ? (p.sous(k) ? ":" : ";") : "") + std::to_string(p.valeurs[k]);
        s += std::string(i.begin(), i.end()) + static_cast<char>(f);
        appels.push_back(s);
    }
    void osc(std::span<const std::uint8_t> t, bool cloche) override {
        appels.push_back("osc " + std::string(t.begin(), t.end()) + (cloche ? " bel" : " st"));
    }
    void dcs_crochet(bool d) override {
        collecte = d;
        charge.clear();
    }
    void dcs_octet(std::uint8_t o) override {
        // The limit of 16 belongs to this recorder: the twenty-byte payload in the table comes out
        // as 0123456789abcdef.
        if (collecte && charge.size() < 16) charge.push_back(static_cast<char>(o));
    }
    // A dash marks a refused string, so that it differs from an accepted one with an empty
    // payload.
    void dcs_fin() override { appels.push_back(collecte ? "dcs " + charge : "dcs -"); }
    void imprimer(char32_t c) override { appels.push_back("u" + std::to_string(c)); }
    void imprimer_ascii(const std::uint8_t* o, std::size_t n) override {
        appels.push_back("a " + std::string(o, o + n));
    }
};

std::vector<std::string> analyser(const std::string& octets, bool octet_par_octet = false) {
    Journal j;
    Analyseur a;
    auto p = reinterpret_cast<const std::uint8_t*>(octets.data());
    // The same parser takes all the one-byte slices, so an unfinished sequence or character must
    // survive from one call to the next.
    if (octet_par_octet)
        for (std::size_t i = 0; i < octets.size(); ++i) a.avancer(j, {p + i, 1});
    else
        a.avancer(j, {p, octets.size()});
    return j.appels;
}

TEST(Analyseur, SequencesDonnentLesMemesAppelsEntieresOuOctetParOctet) {
    struct Cas {
        std::string entree;
        std::vector<std::string> attendu;
    };
    const std::vector<Cas> cas = {
        {"\x1b[38;2;255;0;0m", {"csi 38;2;255;0;0m"}},
        {"\x1b[38:2::1:2:3m", {"csi 38:2:0:1:2:3m"}},
        {"\x1b[99999A", {"csi 65535A"}},
        {"\x1b[1$$$p", {}},
        {"\x1b[1\aA", {"x7", "csi 1A"}},
        {"\x1b[?1?h", {}},
        {"\x1b[1\x18"
         "A",
         {"a A"}},
        {"\x18", {"x24"}},
        {"\x1b]0;t\a", {"osc 0;t bel"}},
        {"\x1b]0;t\x1b\\", {"osc 0;t st", "esc \\"}},
        {"\x1bP$qm\x1b\\", {"dcs m", "esc \\"}},
        {"\x1bP+q54\x1b\\", {"dcs -", "esc \\"}},
        {"\x1bP$q0123456789abcdefghij\x1b\\", {"dcs 0123456789abcdef", "esc \\"}},
        {"\xe2\x82\xac", {"u8364"}},
        {"\xe2\x28\xa1", {"u65533", "a (", "u65533"}},
        {"\xc0\x80", {"u65533", "u65533"}},
        {"\xed\xa0\x80", {"u65533", "u65533", "u65533"}},
        {"\xc2\x85", {}},
        {"\x85", {"u65533"}},
        {"\x1b\xc3\xa9", {"u233"}},
        {"\x1b[;5H", {"csi 0;5H"}},
        {"\x1b[1;m", {"csi 1;0m"}},
        {"\x1b(0", {"esc (0"}},
        {"\x1b[?25h", {"csi ?25h"}},
        {"\x1b[ q", {"csi  q"}},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(analyser(c.entree), c.attendu) << c.entree;
        // Byte by byte the ASCII runs are cut, so compare the non-text calls only.
        auto a = analyser(c.entree, true);
        std::vector<std::string> b = c.attendu;
        // Pulls the text runs out and appends them joined as one last entry, so "a h", "a i" and
        // "a hi" compare equal. The order of text relative to the other calls is lost here; the
        // exact comparison of the whole input covers it.
        auto sans_texte = [](const std::vector<std::string>& v) {
            std::string texte;
            std::vector<std::string> r;
            for (auto& s : v)
                if (s.rfind("a ", 0) == 0)
                    texte += s.substr(2);
                else
                    r.push_back(s);
            r.push_back(texte);
            return r;
        };
        EXPECT_EQ(sans_texte(a), sans_texte(b)) << c.entree;
    }
}

TEST(Analyseur, QuaranteParametresGardentLesTrenteDeuxPremiers) {
    std::string s = "\x1b[";
    // Each parameter's value is its index, so finding 31 in slot 31 shows that the first ones were
    // kept and the later ones dropped.
    for (int i = 0; i < 40; ++i) s += std::to_string(i) + ";";
    s += "m";
    Journal j;
    Analyseur a;
    a.avancer(j, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    ASSERT_EQ(j.appels.size(), 1u);
    EXPECT_EQ(j.derniers.nombre, 32u);
    EXPECT_TRUE(j.derniers.debordement);
    EXPECT_EQ(j.derniers.valeurs[31], 31);
}

TEST(Analyseur, OscTropLongEstPerduSaufPressePapiers) {
    Journal j;
    Analyseur a;
    std::string s = "\x1b]2;" + std::string(5000, 'x') + "\a";
    a.avancer(j, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    EXPECT_TRUE(j.appels.empty());
    // Goes through the same parser, which also shows that it still works after dropping a string.
    s = "\x1b]52;" + std::string(1000000, 'A') + "\a";
    a.avancer(j, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    ASSERT_EQ(j.appels.size(), 1u);
    // The terms are "osc ", "52;", the payload and " bel".
    EXPECT_EQ(j.appels[0].size(), 4 + 3 + 1000000 + 4u);
    // The million-byte string must not leave its large buffer behind.
    EXPECT_EQ(a.capacite_chaine(), 4096u);
}

TEST(Analyseur, TexteAsciiPasseParCourses) {
    const std::string texte = "hello, world; this is a long run of text!";
    EXPECT_EQ(analyser(texte + "\n" + texte),
              (std::vector<std::string>{"a " + texte, "x10", "a " + texte}));
}

// A run ends exactly at the first byte outside 0x20..0x7E, wherever it falls in a block of
// sixteen or eight, and whatever kind of byte it is.
TEST(Analyseur, CourseAsciiSArreteAuPremierOctetHorsTexte) {
    const std::string texte = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    // k starts at 1 because with an empty prefix the first call would not be a text run.
    for (const char arret : {'\x1f', '\x7f', '\x80', '\xc3', '\xff', '\x00'})
        for (std::size_t k = 1; k < texte.size(); ++k) {
            // The stop byte is added as a char, so the zero byte is kept instead of ending a C
            // string.
            const auto appels = analyser(texte.substr(0, k) + arret + texte.substr(k));
            ASSERT_FALSE(appels.empty());
            EXPECT_EQ(appels[0], "a " + texte.substr(0, k)) << int(arret) << " at " << k;
        }
}

// Characters read a word at a time decode as the byte-wise path decodes them, at each end of
// every range that the second byte of a lead may take and just past it.
TEST(Analyseur, CaracteresLusParMotCommeOctetParOctet) {
    // An empty expectation means that only the agreement of the two feeding modes is checked.
    const std::vector<std::pair<std::string, std::string>> cas = {
        {"\xc2\xa0", "u160"},
        {"\xdf\xbf", "u2047"},
        {"\xc2\x9f", ""},
        {"\xe0\xa0\x80", "u2048"},
        {"\xef\xbf\xbd", "u65533"},
        {"\xed\x9f\xbf", "u55295"},
        {"\xf0\x90\x80\x80", "u65536"},
        {"\xf4\x8f\xbf\xbf", "u1114111"},
        {"\xc1\xbf", ""},
        {"\xe0\x9f\xbf", ""},
        {"\xed\xa0\x80", ""},
        {"\xf0\x8f\xbf\xbf", ""},
        {"\xf4\x90\x80\x80", ""},
        {"\xf5\x80\x80\x80", ""},
        {"\xe2\x82\x41", ""},
        {"\xf0\x9f\x98\x41", ""},
        {"\xe2\x82\xac\xe2\x82\xac", "u8364 u8364"},
    };
    for (const auto& [octets, attendu] : cas) {
        // Enough bytes after it that the word read fits inside the input.
        const std::string entree = octets + "\n\n\n";
        const auto entier = analyser(entree);
        // The full lists can be compared without joining text, since no input here holds two
        // printable ASCII bytes in a row.
        EXPECT_EQ(entier, analyser(entree, true)) << testing::PrintToString(octets);
        if (attendu.empty()) continue;
        std::string vu;
        // Keeps the code points only, which leaves out the x10 calls of the added newlines.
        for (const auto& a : entier)
            if (a[0] == 'u') vu += (vu.empty() ? "" : " ") + a;
        EXPECT_EQ(vu, attendu) << testing::PrintToString(octets);
    }
}

}  // namespace
