/*
 * Checks the detectors that look for an IBAN, a payment card number or a NIR inside free text. One
 * table pairs each published sample with the detector that has to find it, and the first two tests
 * run over it: samples as written, then with one digit changed at a time. The later tests build
 * their own inputs to pin down neighbouring characters, separators, lengths and keys. They also
 * keep two questions apart: the contient_ functions search a text, while the _valide functions
 * judge a number already isolated and compact.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tesku_porte/detecteurs.hpp"

namespace {

using namespace tesku_porte::detecteurs;

struct Echantillon {
    const char* texte;
    // noexcept is part of the pointer's type, so a detector that may throw would not compile in
    // this table.
    bool (*detecteur)(std::string_view) noexcept;
};

// Published sample numbers, spaced and not.
const std::vector<Echantillon> echantillons{
    {"FR76 3000 6000 0112 3456 7890 189", contient_iban},
    {"FR7630006000011234567890189", contient_iban},
    {"DE89 3704 0044 0532 0130 00", contient_iban},
    {"GB82 WEST 1234 5698 7654 32", contient_iban},
    {"nl91abna0417164300", contient_iban},
    {"BE68 5390 0754 7034", contient_iban},
    {"4111 1111 1111 1111", contient_numero_carte},
    {"5555-5555-5555-4444", contient_numero_carte},
    {"378282246310005", contient_numero_carte},
    {"4242424242424242", contient_numero_carte},
    {"6011 1111 1111 1117", contient_numero_carte},
    {"2 69 05 49 588 157 80", contient_nir},
    {"269054958815780", contient_nir},
};

TEST(Detecteurs, EchantillonsPubliesTrouves) {
    for (const auto& e : echantillons) {
        EXPECT_TRUE(e.detecteur(e.texte)) << e.texte;
        // The number now starts after other words, one of them non-ASCII, and ends against a
        // comma, which must not count as part of it.
        EXPECT_TRUE(e.detecteur(std::string("réf : ") + e.texte + ", merci")) << e.texte;
    }
}

TEST(Detecteurs, CorruptionsDUnChiffreRejetees) {
    for (const auto& e : echantillons) {
        const std::string original = e.texte;
        for (std::size_t i = 0; i < original.size(); ++i) {
            // Letters and separators stay as they are, so the sample keeps its layout and just one
            // digit is wrong. Luhn and modulo 97 both catch any single changed digit.
            if (original[i] < '0' || original[i] > '9') continue;
            for (char d = '0'; d <= '9'; ++d) {
                if (d == original[i]) continue;
                std::string faux = original;
                faux[i] = d;
                EXPECT_FALSE(e.detecteur(faux)) << faux;
            }
        }
    }
}

// Candidates are found wherever they stand relative to the blocks the scan skips.
TEST(Detecteurs, ToutesLesPositions) {
    // Growing the prefix one letter at a time makes the number start at 24 consecutive offsets.
    for (std::size_t k = 0; k < 24; ++k) {
        const std::string avant(k, 'x');
        EXPECT_TRUE(contient_numero_carte(avant + " 4111111111111111")) << k;
        EXPECT_TRUE(contient_nir(avant + " 269054958815780")) << k;
        EXPECT_TRUE(contient_iban(avant + " FR7630006000011234567890189")) << k;
        EXPECT_TRUE(contient_numero_carte("4111111111111111 " + avant)) << k;
        // No digit here: the two bytes of é slide through the same offsets and must not be taken
        // for a candidate.
        EXPECT_FALSE(contient_numero_carte(std::string(avant).append("\xC3\xA9").append(avant)))
            << k;
    }
}

// Thirteen digits followed by their two-digit key.
std::string avec_cle(std::string base) {
    // The key runs from 1 to 97. For 2690549588157 the remainder is 17, so the key is 97 - 17 =
    // 80, as in the sample table. The base must be all digits, since it goes through stoull.
    const std::uint64_t cle = 97 - std::stoull(base) % 97;
    if (cle < 10) base += '0';
    base += std::to_string(cle);
    return base;
}

TEST(Detecteurs, Nir) {
    // With 2A read as 19, 1850519006084 leaves 62 modulo 97, hence 97 - 62 = 35. With 2B read as
    // 18 it leaves 35, hence 62.
    EXPECT_TRUE(contient_nir("NIR: 1 85 05 2A 006 084 35."));  // key computed with 19
    EXPECT_TRUE(contient_nir("1 85 05 2b 006 084 62"));        // with 18
    EXPECT_FALSE(contient_nir("1 85 05 3A 006 084 35"));
    // From here: a letter glued in front, a digit glued behind, a double space, and hyphens, which
    // a card number accepts but a NIR does not.
    EXPECT_FALSE(contient_nir("x2 69 05 49 588 157 80"));
    EXPECT_FALSE(contient_nir("2 69 05 49 588 157 801"));
    EXPECT_FALSE(contient_nir("2 69 05  49 588 157 80"));
    EXPECT_FALSE(contient_nir("2-69-05-49-588-157-80"));
    EXPECT_TRUE(nir_valide("269054958815780"));
    // Months 13 and 00 are refused even with a matching key; 20-42 and 50-99 are accepted.
    for (const char* mois : {"13", "00", "19", "43"}) {
        // avec_cle supplies the matching key, so the month alone can cause the refusal.
        EXPECT_FALSE(nir_valide(avec_cle(std::string("269").append(mois).append("49588157"))))
            << mois;
    }
    for (const char* mois : {"20", "42", "50", "99"}) {
        EXPECT_TRUE(nir_valide(avec_cle(std::string("269").append(mois).append("49588157"))))
            << mois;
    }
    // A first digit of 5, 6, 9 or 0 never starts one, whatever its key.
    for (const char premier : {'5', '6', '9', '0'}) {
        const std::string nir = avec_cle(std::string(1, premier) + "690549588157");
        // The key check accepts these numbers and the search refuses them: the rule on the first
        // digit belongs to contient_nir, not to nir_valide.
        EXPECT_TRUE(nir_valide(nir));
        EXPECT_FALSE(contient_nir(nir));
    }
}

TEST(Detecteurs, Iban) {
    EXPECT_FALSE(contient_iban("FR76 3000 6000 0112 3456 7890 18"));    // one short
    EXPECT_FALSE(contient_iban("FR76 3000 6000 0112 3456 7890 1890"));  // one long
    EXPECT_FALSE(contient_iban("FR76 3000 6000 0112 3456 7890 189x"));
    EXPECT_FALSE(contient_iban("FR77 3000 6000 0112 3456 7890 189"));  // check digits wrong
    EXPECT_FALSE(contient_iban("FR76  3000 6000 0112 3456 7890 189"));
    // Right check digits, country outside the table.
    EXPECT_TRUE(iban_valide("US64SVBKUS6S3300958879"));
    EXPECT_FALSE(contient_iban("US64 SVBK US6S 3300 9588 79"));
    // The hyphen stands in place of the 8, so the text still has the 27 characters of a French
    // IBAN and its length is not what refuses it.
    EXPECT_FALSE(iban_valide("FR76300060000112345678901-9"));
}

TEST(Detecteurs, Carte) {
    // A letter glued to the digits refuses the number, while a bracket or a hyphen beside it does
    // not. Inside the number a single separator is allowed between digits, never two. Sixteen
    // zeros have a Luhn sum of 0, so they need a refusal of their own.
    const std::vector<std::pair<std::string, bool>> cas{
        {"4111111111111111", true},
        {"-4111111111111111", true},
        {"(4111 1111 1111 1111)", true},
        {"4111-1111-1111-1111 x", true},
        {"4111111111111111 x", true},
        {"4111111111111111x", false},
        {"x4111111111111111", false},
        {"4111111111111111-a", true},
        {"04111111111111111111", false},  // a run of 20 holding it
        {"411111111111", false},
        {"0000000000000000", false},
        {"4111  1111 1111 1111", false},
        {"4111 -1111 1111 1111", false},
        {"12--4111111111111111", true},
        {"ab1234 4111111111111111", true},
        {"- - - -", false},
        {"lettres seulement", false},
    };
    for (const auto& [t, attendu] : cas) EXPECT_EQ(contient_numero_carte(t), attendu) << t;
    for (const char* rien : {"", " ", "- - ", "abc", "\xC3\xA9\xC3\xA9"}) {
        EXPECT_FALSE(contient_nir(rien));
        EXPECT_FALSE(contient_iban(rien));
    }
}

}  // namespace
