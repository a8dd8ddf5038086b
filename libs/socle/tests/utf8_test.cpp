/*
 * Checks UTF-8 validation, the replacement of malformed bytes by U+FFFD, and the position reported
 * for the first defect.
 */
#include <gtest/gtest.h>

#include <string>

#include "socle/utf8.hpp"

using namespace std::string_literals;

TEST(Utf8, AccepteLeBienFormeEtRefuseLeReste) {
    struct Cas {
        std::string octets;
        bool valide;
    };
    const Cas cas[] = {
        {"", true},
        {"abc", true},
        {"\xC3\xA9t\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},   // U+1F600
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xC0\xAF", false},          // overlong '/'
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate D800
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},
        {"abc\xC3", false},               // cut short
        {"0123456789abcdef\xFF", false},  // after the ASCII fast path
    };
    for (const auto& c : cas) EXPECT_EQ(socle::est_utf8(c.octets), c.valide) << c.octets;
}

TEST(Utf8, RemplaceChaqueSousPartieMaximale) {
    // The example of the Unicode standard (Table 3-8): 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64
    const std::string entree = "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64";
    // F1 80 80, E1 80 and C2 are each cut short and give one U+FFFD apiece; the later 80 and BF
    // start nothing, so each gets its own.
    EXPECT_EQ(socle::utf8_avec_remplacement(entree), "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd");
    // A0 cannot follow ED, so no two bytes form a valid prefix: three marks, not one.
    EXPECT_EQ(socle::utf8_avec_remplacement("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(socle::utf8_avec_remplacement("d\xC3\xA9j\xC3\xA0"), "d\xC3\xA9j\xC3\xA0");
    // A byte offset from zero, past the two valid letters.
    EXPECT_EQ(socle::premier_defaut_utf8("ab\xFF"), 2u);
}
