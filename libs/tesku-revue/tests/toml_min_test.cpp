/*
 * Runs the TOML subset parser through Document::analyser: one test reads a document mixing the
 * accepted forms and looks values up by section and key, the other compares whole French error
 * texts, line number included. `erreur` folds success and failure into one string, so that
 * accepted and refused inputs can share a table.
 */
#include "tesku_revue/toml_min.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tesku_revue::toml_min;

std::string erreur(std::string_view texte) {
    const auto d = Document::analyser(texte);
    return d ? std::string("ok") : d.error().texte();
}

TEST(TomlMin, Valeurs) {
    // Eight entries: v before any header, then "a b", "", n, z and b under s, v under t, and w
    // once s is opened again. The reopened section is listed once in sections().
    const auto d = Document::analyser(
        "# tête\r\nv = \"a\\u00e9\\\"\\t\"  # note\n[ s ]\n\"a b\" = [\"x\", # c\n \"y\" , ]\n"
        "\"\" = []\nn = -9223372036854775808\nz = 007\nb = true\n[t]\nv = false\n[s]\nw = 1\n");
    ASSERT_TRUE(d) << d.error().texte();
    ASSERT_EQ(d->elements.size(), 8u);
    EXPECT_EQ(std::get<std::string>(*d->trouver("", "v")), "a\u00e9\"\t");
    EXPECT_EQ(std::get<Liste>(*d->trouver("s", "a b")), (Liste{"x", "y"}));
    EXPECT_TRUE(std::get<Liste>(*d->trouver("s", "")).empty());
    EXPECT_EQ(std::get<std::int64_t>(*d->trouver("s", "n")), INT64_MIN);
    EXPECT_EQ(std::get<std::int64_t>(*d->trouver("s", "z")), 7);
    EXPECT_TRUE(std::get<bool>(*d->trouver("s", "b")));
    EXPECT_FALSE(std::get<bool>(*d->trouver("t", "v")));
    EXPECT_EQ(d->sections(), (std::vector<std::string>{"", "s", "t"}));
    EXPECT_TRUE(Document::analyser("\n# rien\n\n")->elements.empty());
}

TEST(TomlMin, Erreurs) {
    struct Cas {
        std::string_view texte, attendu;
    };
    const Cas cas[] = {
        {"a = \"x\" y", "ligne 1 : texte en trop après la valeur"},
        {"a = [1]", "ligne 1 : liste : chaîne attendue"},
        {"a = [\"x\"\n", "ligne 2 : virgule ou crochet attendu"},
        {"a = -", "ligne 1 : entier invalide"},
        {"a = 9223372036854775808", "ligne 1 : entier invalide"},
        {"a = +1", "ligne 1 : valeur attendue"},
        {"a = 1.5", "ligne 1 : texte en trop après la valeur"},
        {"a = yes", "ligne 1 : valeur attendue"},
        {"a = tru", "ligne 1 : valeur inconnue"},
        {"a = 1\n[s]\na = 1\n[t]\n[s]\na = 2", "ligne 6 : clé en double"},
        {"[a.b]", "ligne 1 : caractère attendu absent"},
        {"[ ]", "ligne 1 : clé vide"},
        {"[[x]]", "ligne 1 : clé vide"},
        {"= 1", "ligne 1 : clé vide"},
        {"a", "ligne 1 : caractère attendu absent"},
        {"a = \"\\uD800\"", "ligne 1 : point de code invalide"},
        {"a = \"\\x\"", "ligne 1 : échappement inconnu"},
        {"a = \"\\u12\"", "ligne 1 : échappement \\u invalide"},
        {"a = \"\\", "ligne 1 : échappement incomplet"},
        {"a = \"x", "ligne 1 : chaîne non fermée"},
        {"a = \"x\ny\"", "ligne 1 : fin de ligne dans une chaîne"},
        {"a = 1\r\nb = 2\r\n", "ok"},
    };
    for (const auto& c : cas) EXPECT_EQ(erreur(c.texte), c.attendu) << c.texte;
    // The cap is inclusive: 1,048,576 bytes pass, one more is refused, with no line number.
    EXPECT_EQ(erreur(std::string(1'048'577, '#')), "fichier de données trop gros");
    EXPECT_EQ(erreur(std::string(1'048'576, '#')), "ok");
}

}  // namespace
