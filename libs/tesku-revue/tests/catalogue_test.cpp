#include "tesku_revue/catalogue.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace {

using namespace tesku_revue;
using namespace tesku_revue::catalogue;

const Catalogue& reel() {
    static const Catalogue c = [] {
        auto d = Donnees::embarquees();
        EXPECT_TRUE(d);
        return d ? d->catalogue : Catalogue{};
    }();
    return c;
}

std::string texte_erreur(const ErreurDonnees& e) {
    return std::visit([](const auto& v) { return v.texte; }, e);
}

TEST(Catalogue, LeCatalogueEmbarquePasseSesControles) {
    const auto& c = reel();
    EXPECT_EQ(c.version, 1);
    EXPECT_TRUE(Catalogue::verifier_p14(c).empty());
    EXPECT_EQ(c.uniques.size(), 22u);
    EXPECT_EQ(c.inertes.size(), 18u);
    EXPECT_EQ(c.cle_conseil(Gabarit::Uni), "G-UNI.conseil");
    EXPECT_FALSE(c.cle_conseil(Gabarit::Sup));
    EXPECT_EQ(c.cles_libelles(Gabarit::Con),
              (std::vector<std::string>{"G-CON.garder_mienne", "G-CON.prendre_assistant",
                                        "G-CON.garder_les_deux"}));
    EXPECT_TRUE(c.cles_libelles(Gabarit::Act).empty());
    EXPECT_EQ(
        c.type_singulier(regles::TypeFichier::Autre, anglais),
        std::make_tuple(std::string("file"), std::string("this file"), std::string("my file")));
    EXPECT_EQ(c.intention(Gabarit::Sup, francais), "A supprimé {n} {type} dans « {dossier} »");
    EXPECT_EQ(c.boutons(Gabarit::Con, anglais)[1], "Use the assistant's version");
    bool bouton = false, choix = false, listes = false;
    for (const auto& [cle, t] : c.toutes_les_chaines()) {
        bouton |= cle == "G-SUP.boutons_fr[1]";
        choix |= cle.find(".choix") != std::string::npos;
        listes |= cle.rfind("listes.", 0) == 0;
    }
    EXPECT_TRUE(bouton);
    EXPECT_FALSE(choix);
    EXPECT_FALSE(listes);
}

// A minimal sound catalogue, with every template.
std::string minimal(std::string_view sup_choix = "[\"jeter\", \"garder\"]",
                    std::string_view sup_boutons = "[\"Non, garder\", \"Oui, supprimer\"]",
                    std::string_view version = "1", std::string_view extra = "") {
    std::string t = "version = " + std::string(version) + "\n";
    for (std::size_t g = 0; g < nombre_gabarits; ++g) {
        const auto n = nom(static_cast<Gabarit>(g));
        t += "[" + std::string(n) + "]\nfr = \"t\"\nen = \"t\"\n";
        if (n == "G-SUP")
            t += "choix = " + std::string(sup_choix) +
                 "\nboutons_fr = " + std::string(sup_boutons) +
                 "\nboutons_en = " + std::string(sup_boutons) + "\n" + std::string(extra);
        else
            t += "choix = []\nboutons_fr = []\nboutons_en = []\n";
    }
    return t;
}

TEST(Catalogue, ErreursDeChargement) {
    struct Cas {
        std::string texte;
        std::string attendu;
        std::size_t variante;
    };
    const Cas cas[] = {
        {minimal(), "", 99},
        {minimal("[\"jeter\", \"garder\"]", "[\"Non, garder\", \"Oui, supprimer\"]", "\"1\""),
         "version", 1},
        {"version = 1\n", "G-SUP fr", 1},
        {minimal("[\"jeter\", \"Garder\"]"), "G-SUP : choix inconnu Garder", 0},
        {minimal("[\"garder\", \"jeter\"]"), "G-SUP : le premier bouton n'est pas le choix sûr", 2},
        {minimal("[\"jeter\", \"garder\"]", "[\"Garder mes\", \"Garder mes tout\"]"),
         "G-SUP fr : deux boutons commencent par le même mot", 2},
        {minimal("[\"jeter\", \"garder\"]", "[\"Jeter \", \"Oui\"]"),
         "G-SUP : libellé nu « Jeter  »", 2},
        {minimal("[\"jeter\", \"garder\"]", "[\"Non\", \"Oui\"]", "1",
                 "conseil_fr = \"cliquez «Non»\"\nconseil_en = \"click “Non”\"\n"),
         "G-SUP fr : le conseil ne cite pas le premier bouton", 2},
        {minimal("[\"jeter\", \"garder\"]", "[\"Non\", \"Lancez la sandbox\"]"),
         "G-SUP.boutons_fr[1] : termes interdits [\"sandbox\"]", 2},
        {"a = [1]", "ligne 1 : liste : chaîne attendue", 0},
    };
    for (const auto& c : cas) {
        const auto r = Catalogue::depuis_toml(c.texte);
        if (c.variante == 99) {
            EXPECT_TRUE(r) << texte_erreur(r.error());
            continue;
        }
        ASSERT_FALSE(r) << c.attendu;
        EXPECT_EQ(r.error().index(), c.variante) << c.attendu;
        EXPECT_EQ(texte_erreur(r.error()), c.attendu);
    }
    const auto v2 = Catalogue::depuis_toml(
        minimal("[\"jeter\", \"garder\"]", "[\"Non, garder\", \"Oui, supprimer\"]", "2"));
    ASSERT_TRUE(v2);
    EXPECT_TRUE(v2->uniques.empty());
}

TEST(Catalogue, TermesInterdits) {
    struct Cas {
        std::string_view texte;
        std::vector<std::string_view> termes;
    };
    const Cas cas[] = {
        {"Lancez la sandbox", {"sandbox"}},
        {"sandboxes", {}},
        {"Sandbox-mode", {"sandbox"}},
        {"100 % sûr", {"100 %"}},
        {"Sauvegarde automatique", {"sauvegard"}},
        {"Un antivirus", {"antivirus"}},
        {"Le TOKEN et la VM", {"VM", "token"}},
        {"La sandbox, puis encore la sandbox", {"sandbox"}},
    };
    for (const auto& c : cas) EXPECT_EQ(termes_interdits(c.texte), c.termes) << c.texte;
}

}  // namespace
