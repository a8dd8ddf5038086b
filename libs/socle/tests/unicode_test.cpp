#include <gtest/gtest.h>

#include "socle/unicode.hpp"

namespace u = socle::unicode;

TEST(Unicode, Largeurs) {
    struct Cas {
        char32_t point;
        int largeur;
    };
    const Cas cas[] = {
        {U'a', 1},          {U'\u00E9', 1}, {U'\u4E2D', 2}, {U'\uFF21', 2},  // fullwidth A
        {U'\U0001F600', 2}, {U'\u0301', 0}, {U'\u200D', 0}, {U'\uFE0F', 0},
        {U'\u1160', 0},     {U'\u11A8', 0},  // conjoining Hangul vowel and final
        {U'\u0903', 1},                      // Devanagari visarga: a spacing mark
        {U'\u1100', 2},     {U'\u2500', 1}, {U'\x07', 0},
    };
    for (const auto& c : cas) EXPECT_EQ(u::largeur(c.point), c.largeur) << std::hex << +c.point;
}

TEST(Unicode, ClassesEtCasseSansLocale) {
    EXPECT_TRUE(u::est_espace_blanc(U' '));
    EXPECT_TRUE(u::est_espace_blanc(U'\u00A0'));
    EXPECT_TRUE(u::est_espace_blanc(U'\u3000'));
    EXPECT_FALSE(u::est_espace_blanc(U'\u200B'));  // zero width space is not White_Space
    EXPECT_TRUE(u::est_lettre(U'\u00E9'));
    EXPECT_TRUE(u::est_lettre(U'\u4E2D'));
    EXPECT_FALSE(u::est_lettre(U'1'));
    EXPECT_TRUE(u::est_chiffre(U'\u0663'));  // Arabic-Indic three
    EXPECT_EQ(u::majuscule(U'\u00E9'), U'\u00C9');
    EXPECT_EQ(u::minuscule(U'\u0130'), U'i');  // simple mapping of dotted capital I
    EXPECT_EQ(u::minuscule(U'-'), U'-');
    EXPECT_EQ(u::categorie(0x10FFFF), u::Categorie::Cn);
    EXPECT_TRUE(u::proprietes(U'\U0001F600').pictographique);
}

TEST(Unicode, RognerLesEspacesUnicode) {
    EXPECT_EQ(u::rogner_espaces(" \t\xC2\xA0"
                                "a b\xE3\x80\x80\n"),
              "a b");
    EXPECT_EQ(u::rogner_espaces("\xE2\x80\x8B"
                                "x"),
              "\xE2\x80\x8B"
              "x");  // U+200B is not White_Space
    EXPECT_EQ(u::rogner_espaces("   "), "");
    EXPECT_EQ(u::rogner_espaces("a\xFF "), "a\xFF");
    // A byte that continues no character, after a white-space one, is kept with it.
    EXPECT_EQ(u::rogner_espaces("a\xE2\x80\xA8\x80"), "a\xE2\x80\xA8\x80");
}
