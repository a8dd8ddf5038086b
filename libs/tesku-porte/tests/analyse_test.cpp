#include <gtest/gtest.h>

#include <string>

#include "tesku_porte/analyse.hpp"

namespace {

using namespace tesku_porte::analyse;

struct Vu {
    std::string nom;
    std::string valeur;
    bool vide;
    friend bool operator==(const Vu&, const Vu&) = default;
};
std::ostream& operator<<(std::ostream& o, const Vu& v) {
    return o << "{" << v.nom << "=" << v.valeur << (v.vide ? " vide" : "") << "}";
}
std::vector<Vu> vus(const Champs& c) {
    std::vector<Vu> r;
    for (std::size_t i = 0; i < c.size(); ++i)
        r.push_back({std::string(c.nom(i)), c[i].valeur, c[i].vide});
    return r;
}

TEST(Json, ChampsDesExemples) {
    EXPECT_EQ(vus(*analyser_json(R"({"a":{"b":[1,2]}})")),
              (std::vector<Vu>{
                  {"a", "", false}, {"b", "", false}, {"b", "1", false}, {"b", "2", false}}));
    EXPECT_EQ(vus(*analyser_json(R"({"a":[]})")), (std::vector<Vu>{{"a", "", true}}));
    EXPECT_EQ(vus(*analyser_json(R"( "x" )")), (std::vector<Vu>{{"", "x", false}}));
    EXPECT_EQ(vus(*analyser_json(R"([true,null,""])")),
              (std::vector<Vu>{{"", "true", false}, {"", "", true}, {"", "", true}}));
    // What strict readers refuse is read as written.
    EXPECT_EQ(vus(*analyser_json(R"({"n":007,"m":1e999,"o":-1+-})")),
              (std::vector<Vu>{{"n", "007", false}, {"m", "1e999", false}, {"o", "-1+-", false}}));
}

TEST(Json, Chaines) {
    const auto valeur = [](std::string_view j) { return (*analyser_json(j))[0].valeur; };
    EXPECT_EQ(valeur(R"("a\"\/\\\b\f\n\r\t")"), "a\"/\\\b\f\n\r\t");
    EXPECT_EQ(valeur(R"("\u00e9\u00C9")"), "\xC3\xA9\xC3\x89");
    EXPECT_EQ(valeur(R"("\ud83d\ude00")"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(valeur(R"("\ud800")"), "\xEF\xBF\xBD");
    EXPECT_EQ(valeur(R"("\udc00x")"), "\xEF\xBF\xBDx");
    // A high surrogate followed by another escape: that escape is read on its own.
    EXPECT_EQ(valeur(R"("\ud800\u0041")"),
              "\xEF\xBF\xBD"
              "A");
    EXPECT_EQ(valeur(R"("\ud800\ud83d\ude00")"), "\xEF\xBF\xBD\xF0\x9F\x98\x80");
    EXPECT_EQ(valeur("\"\x01\xff\""), "\x01\xEF\xBF\xBD");
    for (const char* faux : {R"("\x")", R"("\u12")", R"("\u12g4")", R"("abc)", R"({"a" 1})",
                             R"([1,])", R"({"a":1,})", "tru", "nul", "[1] x", ""})
        EXPECT_EQ(analyser_json(faux).error().genre, ErreurJson::Genre::Syntaxe) << faux;
}

TEST(Json, Limites) {
    const auto imbrique = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_TRUE(analyser_json(imbrique(65)));  // 64 levels below the top value
    EXPECT_EQ(analyser_json(imbrique(66)).error().genre, ErreurJson::Genre::TropProfond);
    std::string tableau = "[";
    for (int i = 0; i < 20'000; ++i) tableau += i ? ",0" : "0";
    EXPECT_EQ(analyser_json(tableau + "]")->size(), 20'000u);
    EXPECT_EQ(analyser_json(tableau + ",0]").error().genre, ErreurJson::Genre::TropDeValeurs);
}

// A long key over many array elements is stored once, not once per element.
TEST(Json, UneCleLongueNEstGardeeQuUneFois) {
    const std::string cle(480'000, 'k');
    std::string corps = "{\"" + cle + "\":[";
    for (int i = 0; i < 19'999; ++i) corps += i ? ",0" : "0";
    corps += "]}";
    const auto champs = *analyser_json(corps);
    ASSERT_EQ(champs.size(), 20'000u);
    std::size_t octets_de_noms = 0;
    for (const std::string& n : champs.noms()) octets_de_noms += n.size();
    EXPECT_LE(octets_de_noms, corps.size());
    EXPECT_EQ(champs.nom(19'999), cle);
}

TEST(Formulaire, Lecture) {
    auto [c, tronque] = analyser_formulaire("a=1&&b&c=%41%4&d+e=f+g&%zz=%e9");
    EXPECT_FALSE(tronque);
    EXPECT_EQ(vus(c), (std::vector<Vu>{{"a", "1", false},
                                       {"b", "", true},
                                       {"c", "A%4", false},
                                       {"d e", "f g", false},
                                       {"%zz", "\xEF\xBF\xBD", false}}));
    EXPECT_TRUE(analyser_formulaire("x=%20%09").first[0].vide);
    std::string beaucoup;
    for (int i = 0; i < 20'000; ++i) beaucoup += "a=1&";
    EXPECT_FALSE(analyser_formulaire(beaucoup).second);
    auto [plein, coupe] = analyser_formulaire(beaucoup + "&&z=9");
    EXPECT_TRUE(coupe);
    EXPECT_EQ(plein.size(), 20'000u);
}

TEST(Formulaire, Parametre) {
    EXPECT_EQ(parametre("multipart/form-data; Boundary=\"AbC\"", "boundary"), "AbC");
    EXPECT_EQ(parametre("x; name=; name=\"\"; name=ok", "name"), "ok");
    EXPECT_EQ(parametre("x; a=" + std::string(201, 'z') + "; a=b", "a"), "b");
    EXPECT_EQ(parametre("name=first", "name"), std::nullopt);  // the first piece is the value
    EXPECT_EQ(parametre("x; flag; q = \" \"", "q"), " ");
}

TEST(Multipart, Lecture) {
    const std::string corps =
        "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"titre\"\r\n\r\nBonjour\r\n"
        "--XyZ\r\ncontent-disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\ntexte\r\n"
        "--XyZ\nContent-Disposition: x; name=\"premier\"\nContent-Disposition: y\n\n  \n"
        "--XyZ--\r\nepilogue";
    const auto m = *analyser_multipart("XyZ", corps);
    EXPECT_EQ(vus(m.champs), (std::vector<Vu>{{"titre", "Bonjour", false}, {"", "  ", true}}));
    ASSERT_EQ(m.fichiers.size(), 1u);
    EXPECT_EQ(m.fichiers[0], (FichierJoint{"f", "a.txt", 5, false}));
    EXPECT_EQ(analyser_multipart("XyZ", "--XyZ\r\n\r\nx\r\n--XyZ\r\n").error(),
              ErreurMultipart::Structure);
    EXPECT_EQ(analyser_multipart("XyZ", "rien").error(), ErreurMultipart::Structure);
    std::string parties;
    for (int i = 0; i < 2'001; ++i) parties += "--b\r\n\r\nv\r\n";
    EXPECT_EQ(analyser_multipart("b", parties + "--b--").error(), ErreurMultipart::Limite);
    // The limit comes first: after 2,000 parts, a delimiter that opens a part without an end.
    parties.clear();
    for (int i = 0; i < 2'000; ++i) parties += "--b\r\n\r\nv\r\n";
    EXPECT_EQ(analyser_multipart("b", parties + "--b\r\n\r\nv").error(), ErreurMultipart::Limite);
    EXPECT_TRUE(analyser_multipart("b", parties + "--b--"));
}

TEST(Corps, FormatsReconnus) {
    struct Cas {
        std::optional<std::string> type;
        std::string corps;
        FormatCorps format;
        bool incomplet;
    };
    const std::vector<Cas> cas{
        {"application/json", "", FormatCorps::Vide, false},
        {"APPLICATION/X-WWW-FORM-URLENCODED; charset=utf-8", "a=1", FormatCorps::Formulaire, false},
        {"text/plain", " {\"a\":1}", FormatCorps::Json, false},
        {"text/plain", "{oops", FormatCorps::Texte, false},
        {"text/plain", std::string("{\x01\x00", 3), FormatCorps::Binaire, false},
        {"application/json", "{oops", FormatCorps::Json, true},
        {"application/vnd.api+json", " \n ", FormatCorps::Json, true},
        {"+json", "x", FormatCorps::Json, true},
        {"json", "x", FormatCorps::Texte, false},
        {std::nullopt, "[1]", FormatCorps::Json, false},
        {"multipart/form-data; boundary=b", "--b\r\n\r\nv\r\n", FormatCorps::Multipart, true},
        {"multipart/form-data", "{\"a\":1}", FormatCorps::Json, false},
        {"multipart/form-data; boundary=", "plain", FormatCorps::Texte, false},
        {"Multipart/Form-Data; Boundary=AB", "--AB\r\n\r\nv\r\n--AB--", FormatCorps::Multipart,
         false},
    };
    for (const Cas& c : cas) {
        const auto a = analyser_corps(c.type, c.corps);
        EXPECT_EQ(a.format, c.format) << c.corps;
        EXPECT_EQ(a.incomplet, c.incomplet) << c.corps;
    }
}

TEST(Corps, TexteOuBinaire) {
    std::string t(8'192, 'a');
    EXPECT_EQ(analyser_corps(std::nullopt, t + '\0').format, FormatCorps::Texte);
    t[8'000] = '\0';
    EXPECT_EQ(analyser_corps(std::nullopt, t).format, FormatCorps::Binaire);
    std::string coupe(8'191, 'a');
    coupe += "\xC3\xA9";  // a character cut by the window
    EXPECT_EQ(analyser_corps(std::nullopt, coupe).format, FormatCorps::Texte);
    EXPECT_EQ(analyser_corps(std::nullopt, "abc\xC3").format, FormatCorps::Texte);
    EXPECT_EQ(analyser_corps(std::nullopt, "abc\x80").format, FormatCorps::Binaire);
    EXPECT_EQ(analyser_corps(std::nullopt, "a\xC3(b").format, FormatCorps::Binaire);
}

TEST(Corps, Pourcent) {
    EXPECT_EQ(decoder_pourcent("%41+%2b%", true), "A +%");
    EXPECT_EQ(decoder_pourcent("%41+%2", false), "A+%2");
}

}  // namespace
