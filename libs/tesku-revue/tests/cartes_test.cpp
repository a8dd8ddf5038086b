#include <gtest/gtest.h>

#include "tesku_revue/carte.hpp"

namespace tesku_revue::donnees {
extern const std::string_view catalogue_toml;
}  // namespace tesku_revue::donnees

namespace {

using namespace tesku_revue;
using catalogue::anglais;
using catalogue::francais;
using revue::Carte;

const catalogue::Catalogue& cat() {
    static const auto d = Donnees::embarquees();
    return d->catalogue;
}

Carte carte(catalogue::Gabarit g, regles::CodeRegle code = regles::CodeRegle::C01) {
    return revue::nouvelle_carte("t4", tesku_objets::ids::IdCarte("t4#c1"), code,
                                 regles::couleur(code), g, cat());
}

TEST(Cartes, Construction) {
    using catalogue::Gabarit;
    for (auto g :
         {Gabarit::Par, Gabarit::Prd, Gabarit::Vue, Gabarit::Eta, Gabarit::Ouv, Gabarit::R11})
        EXPECT_TRUE(carte(g).information);
    EXPECT_FALSE(carte(Gabarit::Act).information);
    EXPECT_FALSE(carte(Gabarit::Mag).information);
    const auto c = carte(Gabarit::Con, regles::CodeRegle::C07);
    EXPECT_FALSE(c.decision);
    EXPECT_EQ(c.choix_offerts, cat().choix(Gabarit::Con));
    EXPECT_EQ(c.regle, "C-07 v2");
    EXPECT_EQ(c.nom_gabarit, "G-CON");
    EXPECT_EQ(revue::texte(revue::ErreurRevue::SansAccuse),
              "F07 n'a pas accusé la décision (QZ-R06)");
    EXPECT_EQ(revue::texte(revue::ErreurRevue::ApprentissageRefuse),
              "apprentissage refusé pour cette carte");

    std::vector<Carte> rouges;
    for (auto code : {regles::CodeRegle::C01, regles::CodeRegle::C03, regles::CodeRegle::C06,
                      regles::CodeRegle::C21, regles::CodeRegle::C01})
        rouges.push_back(carte(Gabarit::Sup, code));
    std::vector<std::size_t> ordre{0, 1, 2, 3, 4};
    std::sort(ordre.begin(), ordre.end(),
              [&](std::size_t i, std::size_t j) { return revue::avant_carte(rouges, i, j); });
    EXPECT_EQ(ordre, (std::vector<std::size_t>{1, 0, 4, 3, 2}));

    struct Cas {
        std::uint64_t n;
        bool en;
        std::string_view texte;
    };
    for (const auto& t : std::initializer_list<Cas>{{1023, false, "1023 o"},
                                                    {1024, false, "1 Ko"},
                                                    {1'048'575, true, "1023 KB"},
                                                    {1'048'576, true, "1 MB"},
                                                    {1, true, "1 byte"},
                                                    {2, true, "2 bytes"},
                                                    {0, false, "0 o"},
                                                    {1536, true, "1 KB"}})
        EXPECT_EQ(revue::taille_en_mots(t.n, t.en), t.texte);
}

TEST(Cartes, Rendu) {
    using catalogue::Gabarit;
    auto sup = carte(Gabarit::Sup);
    sup.n = 1;
    sup.type_fichier = regles::TypeFichier::Photo;
    sup.dossier = "Vacances";
    auto fr = cartes::rendre(sup, cat(), francais);
    EXPECT_EQ(fr.titre, "A supprimé 1 photo dans « Vacances »");
    EXPECT_EQ(fr.boutons,
              (std::vector<std::string>{"Non, garder ma photo", "Oui, supprimer cette photo"}));
    auto en = cartes::rendre(sup, cat(), anglais);
    EXPECT_EQ(en.titre, "Deleted 1 photo in “Vacances”");
    EXPECT_EQ(en.boutons,
              (std::vector<std::string>{"No, keep my photo", "Yes, delete this photo"}));
    sup.n = 3;
    EXPECT_EQ(cartes::rendre(sup, cat(), francais).titre, "A supprimé 3 photos dans « Vacances »");

    auto dep = carte(Gabarit::Dep);
    dep.n = 0;
    dep.m = 0;
    EXPECT_EQ(cartes::rendre(dep, cat(), francais).titre,
              "A déplacé 0 fichier vers «  » (0 sous-dossier)");
    EXPECT_EQ(cartes::rendre(dep, cat(), anglais).titre, "Moved 0 files to “” (0 subfolders)");
    dep.m = 1;
    EXPECT_EQ(cartes::rendre(dep, cat(), anglais).titre, "Moved 0 files to “” (1 subfolder)");

    auto imp = carte(Gabarit::Imp);
    imp.n = 1;
    const auto r = cartes::rendre(imp, cat(), francais);
    EXPECT_EQ(r.titre, "A créé 1 fichier qui peut se lancer seul");
    EXPECT_EQ(r.boutons[0], "Non, ne pas le garder");
    ASSERT_TRUE(r.conseil);
    EXPECT_NE(r.conseil->find("« Non, ne pas le garder »"), std::string::npos);

    auto uni = carte(Gabarit::Uni);
    uni.avant = 3 * 1024;
    uni.apres = 5 * 1024;
    uni.date = 1'709'769'600'000;  // 2024-03-07
    EXPECT_EQ(cartes::rendre(uni, cat(), francais).lignes[0],
              "Taille : 3 Ko → 5 Ko, le 2024-03-07");
    EXPECT_EQ(cartes::rendre(carte(Gabarit::Uni), cat(), francais).lignes[0], "Taille :  → , le ");

    auto vue = carte(Gabarit::Vue);
    vue.avis = {{"ouverts_chez_la_personne", 1}, {"inconnu", 4}};
    vue.citation = "fini";
    vue.consequences = {"consequences.copie", "sans_point", "consequences.absente"};
    const auto rv = cartes::rendre(vue, cat(), anglais);
    EXPECT_EQ(rv.lignes, (std::vector<std::string>{"1 file was open in one of your programs"}));
    EXPECT_EQ(rv.citation, "According to the assistant: “fini”");
    EXPECT_EQ(rv.consequences, (std::vector<std::string>{"a copy still exists"}));
    EXPECT_FALSE(cartes::rendre(carte(Gabarit::Vue), cat(), anglais).citation);
    EXPECT_EQ(cartes::rendre(vue, cat(), francais).lignes[0],
              "1 fichier était ouvert dans un de vos programmes");

    auto par = carte(Gabarit::Par);
    par.classe = tesku_objets::ClasseAction::Courriel;
    par.site = "exemple.org";
    EXPECT_EQ(cartes::rendre(par, cat(), francais).titre,
              "Déjà parti : envoyer un courriel vers exemple.org");
    auto act = carte(Gabarit::Act);
    act.site = "a@b.c";
    EXPECT_EQ(cartes::rendre(act, cat(), anglais).titre, "The assistant wants to : a@b.c");
}

// A card of folders alone says "folder" for the whole words "file" and "fichier" of its texts,
// never inside another word, and never in a name the card shows.
TEST(Cartes, UneCarteDeDossiersNeChangeQueDesMotsEntiers) {
    std::string toml(donnees::catalogue_toml);
    const auto remplacer_ligne = [&](std::string_view de, std::string_view vers) {
        const auto p = toml.find(de);
        ASSERT_NE(p, std::string::npos) << de;
        toml.replace(p, de.size(), vers);
    };
    remplacer_ligne("fr = \"A supprimé {n} {type} dans « {dossier} »\"",
                    "fr = \"A supprimé {n} fichiers, fichier, profichier, fichierx, éfichier, "
                    "fichierà, fichier_1, «\u00a0fichier\u00a0» dans « {dossier} »\"");
    remplacer_ligne("en = \"Deleted {n} {type} in “{dossier}”\"",
                    "en = \"Deleted {n} files, file, profile, filename, files2, “file”. in "
                    "“{dossier}”\"");
    const auto c = catalogue::Catalogue::depuis_toml(toml);
    ASSERT_TRUE(c);
    auto sup = carte(catalogue::Gabarit::Sup);
    sup.n = 2;
    sup.que_des_dossiers = true;
    sup.dossier = "fichier file";
    EXPECT_EQ(cartes::rendre(sup, *c, francais).titre,
              "A supprimé 2 dossiers, dossier, profichier, fichierx, éfichier, fichierà, "
              "fichier_1, «\u00a0dossier\u00a0» dans « fichier file »");
    EXPECT_EQ(cartes::rendre(sup, *c, anglais).titre,
              "Deleted 2 folders, folder, profile, filename, files2, “folder”. in “fichier file”");
}

TEST(Cartes, Nettoyage) {
    struct Cas {
        std::string entree;
        std::size_t max;
        std::string sortie;
    };
    const std::string quarante(40, 'a');
    const Cas cas[] = {
        {"a\nb\tc", 40, "a b c"},
        {"«nom»", 40, "nom"},
        {"ab\u202Ecd", 40, "abcd"},
        {"a\u200Bb", 40, "ab"},
        {quarante + "b", 40, std::string(39, 'a') + "\u2026"},
        {quarante, 40, quarante},
        {quarante + "  ", 40, quarante},
        {"   \t ", 40, ""},
        {"éééé", 3, "éé\u2026"},
        {"abc", 0, "\u2026"},
    };
    for (const auto& c : cas) EXPECT_EQ(nettoyage::nettoyer(c.entree, c.max), c.sortie) << c.entree;
}

}  // namespace
