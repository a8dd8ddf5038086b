/*
 * Checks the helpers that turn rule codes into texts, colours and ranks, and paths into file names
 * and types. They are called directly on literal values, with no review or fake world.
 */
#include "tesku_revue/regles.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tesku_revue::regles;
using tesku_revue::catalogue::Gabarit;

TEST(Regles, CodesCouleursEtTextes) {
    EXPECT_EQ(regle_texte(CodeRegle::C01, Gabarit::Sup), "C-01 v2");
    EXPECT_EQ(regle_texte(CodeRegle::C23, Gabarit::Sup), "C-23 v2");
    // A Message code takes its text from the template, and Sup falls back to QZ-R00; the numbered
    // codes above carry their own text.
    EXPECT_EQ(regle_texte(CodeRegle::Message, Gabarit::Mag), "QZ-R05");
    EXPECT_EQ(regle_texte(CodeRegle::Message, Gabarit::Ouv), "QZ-R03");
    EXPECT_EQ(regle_texte(CodeRegle::Message, Gabarit::R11), "QZ-R11");
    EXPECT_EQ(regle_texte(CodeRegle::Message, Gabarit::Sup), "QZ-R00");
    EXPECT_EQ(couleur(CodeRegle::C03), Couleur::Rouge);
    EXPECT_EQ(rang(CodeRegle::C03), 0);
    EXPECT_EQ(couleur(CodeRegle::C07), Couleur::Orange);
    EXPECT_EQ(couleur(CodeRegle::C12), Couleur::Vert);
    EXPECT_EQ(rang(CodeRegle::C21), 2);
    EXPECT_EQ(rang(CodeRegle::Message), 9);
    EXPECT_EQ(tesku_revue::catalogue::nom(Gabarit::R11), "G-R11");
    EXPECT_TRUE(tesku_revue::catalogue::est_information(Gabarit::Par));
    EXPECT_FALSE(tesku_revue::catalogue::est_information(Gabarit::Act));
}

TEST(Regles, NomsEtTypesDeFichiers) {
    struct Cas {
        std::string_view chemin, nom;
        TypeFichier type;
    };
    // Both slashes separate folders, a stream suffix after the colon is cut, and trailing dots and
    // spaces go: "rapport. " gives "rapport". Extensions match whatever their case, and a path
    // ending in a slash has an empty name.
    const Cas cas[] = {
        {"a/b/Setup.EXE", "Setup.EXE", TypeFichier::Autre},
        {"Users\\x\\a.txt", "a.txt", TypeFichier::Document},
        {"setup.exe:Zone.Identifier", "setup.exe", TypeFichier::Autre},
        {"rapport. ", "rapport", TypeFichier::Autre},
        {"a/", "", TypeFichier::Autre},
        {"Photos/IMG.JPG", "IMG.JPG", TypeFichier::Photo},
        {"notes", "notes", TypeFichier::Autre},
        {"archive.tar.gz", "archive.tar.gz", TypeFichier::Archive},
        {"x.", "x", TypeFichier::Autre},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(nom_de_fichier(c.chemin), c.nom) << c.chemin;
        EXPECT_EQ(type_depuis_chemin(c.chemin), c.type) << c.chemin;
    }
    // Unlike nom_de_fichier, this keeps the stream part.
    EXPECT_EQ(nom_complet("d/a.txt:x.command"), "a.txt:x.command");
}

}  // namespace
