/*
 * Checks the text helpers on literal inputs: the replacement of control characters and invalid
 * bytes, the line comparison, and the count of bytes added and removed. Unchanged lines outside
 * the requested context collapse into a Saut that holds their number.
 */
#include <gtest/gtest.h>

#include <string>

#include "orvel_tesku/assainir.hpp"
#include "orvel_tesku/difference.hpp"

using namespace orvel_tesku::difference;

TEST(Assainir, RemplaceLesCommandesEtRienDAutre) {
    const std::string fffd = "\xEF\xBF\xBD";
    // The last row splits its literal because a hex escape takes in the hex digits that follow,
    // and 'b' is one.
    const std::pair<std::string, std::string> cas[] = {
        {"", ""},
        {"a\tb", "a" + fffd + "b"},
        {"\n\r\x1B[31m", fffd + fffd + fffd + "[31m"},
        {"~\xC2\xA0", "~\xC2\xA0"},     // U+007E and U+00A0 kept
        {"\x7F\xC2\x9F", fffd + fffd},  // DEL and the last C1 control
        {"\xC3\xA9\xF0\x9F\x98\x80" + fffd, "\xC3\xA9\xF0\x9F\x98\x80" + fffd},
        {"\xE2\x80\x8B\xE2\x80\xAE", "\xE2\x80\x8B\xE2\x80\xAE"},  // U+200B, U+202E kept
        {"a\xFF"
         "b",
         "a" + fffd + "b"},  // raw bytes never reach a terminal
    };
    for (const auto& [entree, sortie] : cas)
        EXPECT_EQ(orvel_tesku::assainir(entree), sortie) << entree;
}

TEST(Difference, ComparerAvecEtSansContexte) {
    EXPECT_EQ(
        comparer("a\nb\nc\n", "a\nx\nc\n", 3),
        (std::vector<LigneDiff>{Meme{"a", 1, 1}, Retrait{"b", 2}, Ajout{"x", 2}, Meme{"c", 3, 3}}));
    EXPECT_EQ(comparer("a\nb\nc\n", "a\nx\nc\n", 0),
              (std::vector<LigneDiff>{Saut{1}, Retrait{"b", 2}, Ajout{"x", 2}, Saut{1}}));
    // With no change there is nothing to give context to, so even a context of 3 keeps neither
    // line.
    EXPECT_EQ(comparer("a\nb\n", "a\nb\n", 3), (std::vector<LigneDiff>{Saut{2}}));
    EXPECT_TRUE(comparer("", "", 3).empty());
    // Context keeps lines near a change only: 1 of the 3 unchanged lines before it.
    EXPECT_EQ(comparer("1\n2\n3\n4\n", "1\n2\n3\nX\n", 1),
              (std::vector<LigneDiff>{Saut{2}, Meme{"3", 3, 3}, Retrait{"4", 4}, Ajout{"X", 4}}));
}

TEST(Difference, LignesBorneesA1500) {
    std::string long_texte;
    for (int i = 0; i < 2000; ++i) long_texte += std::to_string(i) + "\n";
    EXPECT_EQ(lignes(long_texte).size(), lignes_max);
    EXPECT_EQ(lignes("a\n\nb").size(), 3u);
    // The carriage return stays in the line here, whereas ecart below counts "\r\n" and "\n" as
    // equal.
    EXPECT_EQ(lignes("a\r\n").front(), "a\r");
}

TEST(Difference, Ecart) {
    const std::string cent_vingt(120, 'x');
    EXPECT_EQ(ecart(std::nullopt, cent_vingt), (Ecart{120, 0}));
    // The explicit length carries the view past the NUL byte. With that byte present both sides
    // count whole, 3 and 3, though only one byte differs.
    EXPECT_EQ(ecart(std::string_view("a\0b", 3), "abc"), (Ecart{3, 3}));
    EXPECT_EQ(ecart("un\r\ndeux\r\n", "un\ndeux\n"), (Ecart{0, 0}));
    EXPECT_EQ(ecart("abc\n", "xyz\n"), (Ecart{4, 4}));
    EXPECT_EQ(ecart("same", "same"), (Ecart{0, 0}));
    EXPECT_EQ(ecart("a\xFF", "b"), (Ecart{1, 2}));
    std::string long_texte;
    for (int i = 0; i < 1501; ++i) long_texte += "l\n";
    // With 1501 lines the sizes count whole, 2 and 3002; matching the common line would have given
    // 0 and 3000.
    EXPECT_EQ(ecart(long_texte, "l\n"), (Ecart{2, long_texte.size()}));
}
