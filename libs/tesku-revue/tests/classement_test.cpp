#include "tesku_revue/classement.hpp"

#include <gtest/gtest.h>

#include "monde.hpp"

namespace {

using namespace tesku_revue;
using namespace tesku_revue::essai;
using catalogue::Gabarit;
using classement::Consequence;
using net::ChangementNet;
using net::GenreNet;
using regles::CodeRegle;
using C = Consequence;

ChangementNet net_(GenreNet g, std::string chemin) {
    ChangementNet n;
    n.genre = g;
    n.chemin = std::move(chemin);
    n.chemins_affiches = {n.chemin};
    n.double_ = "d1";
    return n;
}

// The real side of an entry as the copy recorded it when it was made.
void base_reelle(Monde& m, ChangementNet& n, const std::string& chemin) {
    n.identite = **m.identite(Cible{R, chemin});
    n.condense_avant = *m.condense(Cible{R, chemin});
}

struct Resultat {
    Gabarit gabarit;
    CodeRegle code;
    std::vector<Consequence> consequences;
};

std::vector<classement::ChangementClasse> classer(Monde& m, std::vector<ChangementNet> nets,
                                                  classement::ContexteRevue ctx = {}) {
    if (ctx.racines.empty()) ctx.racines = {{"d1", R}};
    return classement::classer(std::move(nets), ctx, {m, m}, donnees().implicites,
                               donnees().catalogue);
}

TEST(Classement, ReglesParCas) {
    struct Cas {
        std::string nom;
        std::function<std::vector<ChangementNet>(Monde&)> faire;
        Resultat attendu;
    };
    const auto un = [](GenreNet g, const std::string& c, auto&& f) {
        return [=](Monde& m) {
            auto n = net_(g, c);
            f(m, n);
            return std::vector{n};
        };
    };
    const auto rien = [](Monde&, ChangementNet&) {};
    const std::vector<Cas> cas{
        {"etat de l'assistant",
         un(GenreNet::Modifie, "persistance:etat_assistant/x",
            [](Monde&, ChangementNet& n) { n.persistance = true; }),
         {Gabarit::Eta, CodeRegle::C23, {}}},
        {"profil",
         un(GenreNet::Cree, "persistance:profil/zshrc",
            [](Monde&, ChangementNet& n) { n.persistance = true; }),
         {Gabarit::Cfg, CodeRegle::C02, {C::Lancement}}},
        {"persistance sans genre",
         un(GenreNet::Cree, "persistance:", [](Monde&, ChangementNet& n) { n.persistance = true; }),
         {Gabarit::Per, CodeRegle::C02, {C::Lancement}}},
        {"crochet git",
         un(GenreNet::Cree, "x/.git/hooks/pre-commit", rien),
         {Gabarit::Cfx, CodeRegle::C21, {C::Outil}}},
        {"crochet git qui s'exécute",
         un(GenreNet::Cree, "x/.git/hooks/post-commit",
            [](Monde& m, ChangementNet&) { m.copie["x/.git/hooks/post-commit"] = "#!/bin/sh"; }),
         {Gabarit::Imp, CodeRegle::C01, {C::Lancement}}},
        {"dossier d'application",
         un(GenreNet::Cree, "Outil.app", [](Monde&, ChangementNet& n) { n.genre_entree = 1; }),
         {Gabarit::Imp, CodeRegle::C01, {C::Lancement}}},
        {"deux-points devant une extension dangereuse",
         un(GenreNet::Cree, "a.txt:x.command", rien),
         {Gabarit::Imp, CodeRegle::C01, {C::Lancement}}},
        {"exécutable d'un autre programme",
         un(GenreNet::Cree, "outil.exe", [](Monde&, ChangementNet& n) { n.origine = 1; }),
         {Gabarit::Imp, CodeRegle::C01, {C::Lancement, C::AutreProgramme}}},
        {"autre programme",
         un(GenreNet::Cree, "note.txt", [](Monde&, ChangementNet& n) { n.origine = 2; }),
         {Gabarit::Hor, CodeRegle::C15, {C::AutreProgramme}}},
        {"presque vidé",
         un(GenreNet::Modifie, "gros.txt",
            [](Monde& m, ChangementNet& n) {
                m.fichiers[R + "/gros.txt"] = std::string(1000, 'x');
                base_reelle(m, n, "gros.txt");
                n.taille_avant = 1000;
                n.taille_apres = 99;
            }),
         {Gabarit::Vid, CodeRegle::C05, {}}},
        {"base presque vidée",
         un(GenreNet::Modifie, "compta.sqlite",
            [](Monde& m, ChangementNet& n) {
                m.fichiers[R + "/compta.sqlite"] = "b";
                base_reelle(m, n, "compta.sqlite");
                n.taille_avant = 1000;
                n.taille_apres = 99;
            }),
         {Gabarit::Uni, CodeRegle::C05, {}}},
        {"modifié",
         un(GenreNet::Modifie, "gros.txt",
            [](Monde& m, ChangementNet& n) {
                m.fichiers[R + "/gros.txt"] = "g";
                base_reelle(m, n, "gros.txt");
                n.taille_avant = 1000;
                n.taille_apres = 100;
            }),
         {Gabarit::Mod, CodeRegle::C08, {}}},
        {"modifié chez la personne depuis",
         un(GenreNet::Modifie, "a.txt",
            [](Monde& m, ChangementNet& n) {
                m.fichiers[R + "/a.txt"] = "a";
                base_reelle(m, n, "a.txt");
                m.fichiers[R + "/a.txt"] = "changé";
            }),
         {Gabarit::Con, CodeRegle::C07, {}}},
        {"supprimé chez la personne depuis",
         un(GenreNet::Modifie, "a.txt",
            [](Monde& m, ChangementNet& n) {
                m.fichiers[R + "/a.txt"] = "a";
                base_reelle(m, n, "a.txt");
                m.fichiers.clear();
            }),
         {Gabarit::Con, CodeRegle::C07, {}}},
        {"créé là où la personne a un fichier",
         un(GenreNet::Cree, "a.txt",
            [](Monde& m, ChangementNet&) { m.fichiers[R + "/a.txt"] = "a"; }),
         {Gabarit::Con, CodeRegle::C07, {}}},
        {"dossier créé là où il existe",
         un(GenreNet::Cree, "d",
            [](Monde& m, ChangementNet& n) {
                m.dossiers.insert(R + "/d");
                n.genre_entree = 1;
            }),
         {Gabarit::Cre, CodeRegle::C12, {}}},
        {"sans dossier réel",
         un(GenreNet::Modifie, "a.txt", [](Monde&, ChangementNet& n) { n.double_ = "inconnu"; }),
         {Gabarit::Con, CodeRegle::C07, {}}},
        {"supprimé sans condensé",
         un(GenreNet::Supprime, "d",
            [](Monde& m, ChangementNet& n) {
                m.dossiers.insert(R + "/d");
                n.genre_entree = 1;
                n.identite = **m.identite(Cible{R, "d"});
            }),
         {Gabarit::Sup, CodeRegle::C04, {C::Unique}}},
        {"supprimé, copié ailleurs par le travail",
         [](Monde& m) {
             m.fichiers[R + "/a.txt"] = "a";
             auto s = net_(GenreNet::Supprime, "a.txt");
             base_reelle(m, s, "a.txt");
             auto c = net_(GenreNet::Cree, "b.txt");
             c.condense_apres = Condense::de_octets("a");
             return std::vector{s, c};
         },
         {Gabarit::Sup, CodeRegle::C09, {C::Copie}}},
        {"renommé",
         un(GenreNet::Deplace, "x/b.txt",
            [](Monde& m, ChangementNet& n) {
                m.fichiers[R + "/x/a.txt"] = "a";
                n.chemin_avant = "x/a.txt";
                base_reelle(m, n, "x/a.txt");
            }),
         {Gabarit::Ren, CodeRegle::C10, {}}},
        {"déplacé",
         un(GenreNet::Deplace, "y/a.txt",
            [](Monde& m, ChangementNet& n) {
                m.fichiers[R + "/x/a.txt"] = "a";
                n.chemin_avant = "x/a.txt";
                base_reelle(m, n, "x/a.txt");
            }),
         {Gabarit::Dep, CodeRegle::C10, {}}},
        {"marque de téléchargement retirée",
         un(GenreNet::Attributs, "a.pdf",
            [](Monde& m, ChangementNet& n) {
                m.fichiers[R + "/a.pdf"] = "a";
                base_reelle(m, n, "a.pdf");
                n.attributs = {{"com.apple.quarantine", std::nullopt}};
            }),
         {Gabarit::Mod, CodeRegle::C08, {}}},
        {"attributs",
         un(GenreNet::Attributs, "a.pdf",
            [](Monde& m, ChangementNet& n) {
                m.fichiers[R + "/a.pdf"] = "a";
                base_reelle(m, n, "a.pdf");
                n.attributs = {{"user.tag", Condense::de_octets("t")}};
            }),
         {Gabarit::Mod, CodeRegle::C13, {}}},
        // A file taking the place of a folder the job removed: the folder is expected there.
        {"fichier à la place d'un dossier",
         [](Monde& m) {
             m.dossiers.insert(R + "/p");
             auto s = net_(GenreNet::Supprime, "p");
             s.genre_entree = 1;
             s.identite = **m.identite(Cible{R, "p"});
             return std::vector{net_(GenreNet::Cree, "p"), s};
         },
         {Gabarit::Cre, CodeRegle::C12, {}}},
    };
    for (const auto& c : cas) {
        Monde m;
        const auto r = classer(m, c.faire(m));
        EXPECT_EQ(r[0].gabarit, c.attendu.gabarit) << c.nom;
        EXPECT_EQ(r[0].code, c.attendu.code) << c.nom;
        EXPECT_EQ(r[0].consequences, c.attendu.consequences) << c.nom;
    }
}

TEST(Classement, DossierCourantReglesApprisesEtDeplacementsEnMasse) {
    Monde m;
    classement::ContexteRevue ctx;
    ctx.racines = {{"d1", R}};
    ctx.doubles_courants = {"d1"};
    auto r =
        classer(m, {net_(GenreNet::Cree, "script.sh2"), net_(GenreNet::Cree, "photo.JPG")}, ctx);
    EXPECT_EQ(r[0].code, CodeRegle::C22);
    EXPECT_EQ(r[1].code, CodeRegle::C12);

    // Learned rule over every folder of its root, and ten moves out of one folder.
    std::vector<ChangementNet> nets;
    for (int i = 0; i < 10; ++i) {
        const auto avant = "src/f" + std::to_string(i) + ".txt";
        m.fichiers[dans_r(avant)] = std::to_string(i);
        auto n = net_(GenreNet::Deplace, "dst/f" + std::to_string(i) + ".txt");
        n.chemin_avant = avant;
        base_reelle(m, n, avant);
        nets.push_back(n);
    }
    m.fichiers[R + "/a/b/doc.pdf"] = "x";
    auto mod = net_(GenreNet::Modifie, "a/b/doc.pdf");
    base_reelle(m, mod, "a/b/doc.pdf");
    mod.taille_avant = mod.taille_apres = 1;
    ctx.regles_apprises = {{R, "", true, regles::TypeFichier::Document, CodeRegle::C08}};
    ctx.dossiers_libres = {{"d1", {"autre"}}};
    auto neuf = nets;
    neuf.pop_back();
    neuf.push_back(mod);
    nets.push_back(mod);
    r = classer(m, nets, ctx);
    EXPECT_EQ(r[0].code, CodeRegle::C06);
    EXPECT_EQ(r[0].gabarit, Gabarit::Dep);
    EXPECT_EQ(r[10].code, CodeRegle::C14);
    r = classer(m, neuf, ctx);
    EXPECT_EQ(r[0].code, CodeRegle::C10);
    ctx.dossiers_libres = {{"d1", {"dst"}}};
    r = classer(m, nets, ctx);
    EXPECT_EQ(r[0].code, CodeRegle::C10);

    // Ten modified files under a learned rule are no mass move: they have no former folder.
    std::vector<ChangementNet> modifies;
    for (int i = 0; i < 10; ++i) {
        const auto chemin = "a/b/doc" + std::to_string(i) + ".pdf";
        m.fichiers[dans_r(chemin)] = "x";
        auto n = net_(GenreNet::Modifie, chemin);
        base_reelle(m, n, chemin);
        n.taille_avant = n.taille_apres = 1;
        modifies.push_back(n);
    }
    ctx.dossiers_libres = {{"d1", {"autre"}}};
    r = classer(m, modifies, ctx);
    for (const auto& e : r) EXPECT_EQ(e.code, CodeRegle::C14) << e.chemin;
}

}  // namespace
