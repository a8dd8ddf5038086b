/*
 * Checks the building blocks that the gate's decisions rest on: host names, the publisher's
 * declaration and tracking, and the coherence of a rule set. Hosts are normalised first, then
 * compared label by label or cut down to their registrable domain with the suffix list of the
 * demonstration rules. The publisher tests cover remembered digests, how an identifier is read
 * from a header value, and which fields or addresses count as a relay or a renewal point. The rule
 * tests spoil one value at a time and read the error text, and the last one ties both halves
 * together by passing the domain lists through the registrable-domain function.
 */
#include <gtest/gtest.h>

#include "tesku_porte/domaine.hpp"
#include "tesku_porte/editeur.hpp"
#include "tesku_porte/regles.hpp"

namespace {

using namespace tesku_porte;
using namespace tesku_porte::domaine;

TEST(Domaine, Normalisation) {
    // Spaces go from both ends, the ideographic one (U+3000) included, and so do several trailing
    // dots.
    EXPECT_EQ(normaliser_hote(" \u3000Api.Example.COM.. "), "api.example.com");
    EXPECT_EQ(normaliser_hote("..."), "");
    EXPECT_EQ(normaliser_hote("[2001:DB8::1]"), "2001:db8::1");
    EXPECT_EQ(normaliser_hote("[]"), "");
    // Brackets are removed as a pair, so a lone one stays.
    EXPECT_EQ(normaliser_hote("["), "[");
    // Lowercasing is limited to ASCII: the É keeps its case while the rest of the word changes.
    EXPECT_EQ(normaliser_hote("ÉCOLE.fr"), "École.fr");
}

TEST(Domaine, SousDomaine) {
    EXPECT_TRUE(sous_domaine_de("example.com", "EXAMPLE.com."));
    EXPECT_TRUE(sous_domaine_de("a.b.example.com", "example.com"));
    // A plain suffix comparison would accept this one; the match has to begin at a dot.
    EXPECT_FALSE(sous_domaine_de("badexample.com", "example.com"));
    // An empty parent, or one that normalises to nothing, must match no host, since every name
    // ends with the empty string.
    EXPECT_FALSE(sous_domaine_de("example.com", ""));
    EXPECT_FALSE(sous_domaine_de("example.com", " . "));
}

TEST(Domaine, Enregistrable) {
    const auto s = regles::JeuRegles::demonstrateur().suffixes_enregistrables;
    const std::vector<std::pair<std::string, std::string>> cas{
        {"192.168.0.1", "192.168.0.1"},
        {"[::ffff:10.0.0.1]", "::ffff:10.0.0.1"},
        {"2001:db8::1", "2001:db8::1"},
        {"localhost", "localhost"},
        {"a.b.example.com", "example.com"},
        {"www.shop.co.uk", "shop.co.uk"},
        {"co.uk", "co.uk"},
        {"moi.github.io", "moi.github.io"},
        {"A.B.Example.COM.", "example.com"},
        {"01.2.3.4", "3.4"},  // not an address: a leading zero
        {"1.2.3.256", "3.256"},
    };
    for (const auto& [h, attendu] : cas) EXPECT_EQ(domaine_enregistrable(h, s), attendu) << h;
    // Entries of the list are normalised too, down to the dot in front: " .A.B. " counts as a.b,
    // and one more label gives y.a.b.
    EXPECT_EQ(domaine_enregistrable("x.y.a.b", {" .A.B. "}), "y.a.b");
    // The longest matching suffix wins, whatever the order of the list.
    EXPECT_EQ(domaine_enregistrable("x.y.a.b", {"a.b", "y.a.b"}), "x.y.a.b");
    EXPECT_EQ(domaine_enregistrable("x.y.b", {"b"}), "y.b");
}

TEST(Domaine, Adresses) {
    // The dotted tail counts as two groups, so six groups before it make the eight required.
    for (const char* oui :
         {"::", "::1", "1::", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:1.2.3.4", "fe80::1:2"})
        EXPECT_TRUE(est_ipv6(oui)) << oui;
    for (const char* non : {":", "1:2", ":1::", "1:::2", "1::2::3", "12345::", "1:2:3:4:5:6:7:8:9",
                            "1.2.3.4", "1:2:3:4:5:6:7::8:9", "1:", "g::"})
        EXPECT_FALSE(est_ipv6(non)) << non;
    EXPECT_TRUE(est_ipv4("0.0.0.0"));
    EXPECT_FALSE(est_ipv4("1.2.3"));
    EXPECT_FALSE(est_ipv4("1.2.3.4."));
}

TEST(Editeur, SuiviDesRenouvellementsEtIdentifiants) {
    editeur::SuiviEditeur s;
    std::vector<editeur::Condense> e;
    // The tracker keeps 64 renewals. The 65th pushes out the oldest, which leaves e[1] in front.
    for (int i = 0; i < 65; ++i) {
        e.push_back(editeur::Condense::de_octets(std::to_string(i)));
        s.noter_renouvellement(e.back());
    }
    EXPECT_EQ(s.renouvellements().size(), 64u);
    EXPECT_EQ(s.renouvellements().front(), e[1]);

    // The map goes from an identifier's digest to the time of its last use. An age of
    // 2,591,999,999 is still accepted and moves that time to now; at 2,592,000,000 the entry is
    // refused and erased.
    s.identifiants()[editeur::Condense::de_octets("jeton")] = 0;
    s.identifiants()[editeur::Condense::de_octets("vieux")] = 1;
    EXPECT_TRUE(s.valide("jeton", 2'591'999'999));
    EXPECT_EQ(s.identifiants().at(editeur::Condense::de_octets("jeton")), 2'591'999'999u);
    EXPECT_FALSE(s.valide("vieux", 2'592'000'001));
    EXPECT_FALSE(s.identifiants().contains(editeur::Condense::de_octets("vieux")));
    EXPECT_FALSE(s.valide("", 2'592'000'001));
}

TEST(Editeur, IdentifiantPresente) {
    using D = editeur::DeclarationEditeur;
    EXPECT_EQ(D::identifiant_presente("  Bearer   tok\t"), "tok");
    EXPECT_EQ(D::identifiant_presente("bearer\ttok"), "bearer\ttok");
    // The outer spaces are trimmed first, which takes away the space the prefix needs, so the word
    // itself is left as the identifier.
    EXPECT_EQ(D::identifiant_presente("Bearer   "), "Bearer");
    // A vertical tab is not among the characters trimmed.
    EXPECT_EQ(D::identifiant_presente("\v x"), "\v x");
}

TEST(Editeur, RelaisEtPointDeRenouvellement) {
    editeur::DeclarationEditeur d;
    d.champs_relais = {"relay_to"};
    d.types_relais = {"", "Proxy/"};
    d.point_renouvellement = editeur::PointRenouvellement{"Auth.Example", "/renew"};
    analyse::Champs c;
    // Neither of these declares a relay: the first has an empty value, and the name of the second
    // is not Type.
    c.ajouter("RELAY_TO", "", true);
    c.ajouter("Typ", "proxy/x", false);
    EXPECT_FALSE(d.declare_un_relais(c));
    c.ajouter("Type", "PROXY/http", false);
    EXPECT_TRUE(d.declare_un_relais(c));
    analyse::Champs r;
    r.ajouter("Relay_To", "x", false);
    EXPECT_TRUE(d.declare_un_relais(r));
    EXPECT_TRUE(d.est_point_renouvellement("auth.example", "/renew"));
    // The host is compared without regard to case but is not normalised, so a trailing dot makes
    // it differ. The path must match in case as well.
    EXPECT_FALSE(d.est_point_renouvellement("auth.example.", "/renew"));
    EXPECT_FALSE(d.est_point_renouvellement("auth.example", "/Renew"));
}

TEST(Regles, VerificationDuJeu) {
    using regles::JeuRegles;
    const auto erreur = [](const JeuRegles& j) -> std::string {
        const auto e = regles::verifier(j);
        if (e) return "";
        // std::get throws if the error is of another kind, which fails the test instead of hiding
        // it behind an empty text.
        return std::get<regles::erreur::Incoherentes>(e.error()).texte;
    };
    EXPECT_EQ(erreur(JeuRegles::demonstrateur()), "");
    auto j = JeuRegles::demonstrateur();
    j.version = 0;
    // Two faults at once: the version is the one reported, so it is checked before the rule
    // identifiers.
    j.regles[0].id.clear();
    EXPECT_EQ(erreur(j), "version nulle");
    j = JeuRegles::demonstrateur();
    // seuil_cumul has to lie between 1 and seuil_global, both ends included.
    j.seuil_cumul = 0;
    EXPECT_EQ(erreur(j), "seuils site_inconnu");
    j.seuil_cumul = j.seuil_global;
    EXPECT_EQ(erreur(j), "");
    j.seuil_cumul = j.seuil_global + 1;
    EXPECT_EQ(erreur(j), "seuils site_inconnu");
    j = JeuRegles::demonstrateur();
    // Zero is allowed for the first cap, unlike for nombre_maximal and age_maximal below; what is
    // refused is a first cap above the second.
    j.plafond_octets_1 = 0;
    EXPECT_EQ(erreur(j), "");
    j.plafond_octets_1 = j.plafond_octets_2 + 1;
    EXPECT_EQ(erreur(j), "plafonds de la file");
    j = JeuRegles::demonstrateur();
    j.nombre_maximal = 0;
    EXPECT_EQ(erreur(j), "plafonds de la file");
    j = JeuRegles::demonstrateur();
    j.age_maximal = 0;
    EXPECT_EQ(erreur(j), "plafonds de la file");
    j = JeuRegles::demonstrateur();
    j.regles[9].id.clear();
    EXPECT_EQ(erreur(j), "règle sans identifiant");
    // A set with no rules at all is still coherent.
    j.regles.clear();
    EXPECT_EQ(erreur(j), "");
}

// Every payment and tracking entry must be a registrable domain, or it can never match.
TEST(Regles, ListesDeDomainesEnregistrables) {
    const auto j = regles::JeuRegles::demonstrateur();
    for (const auto* liste : {&j.prestataires_paiement, &j.traceurs})
        for (const std::string& d : *liste)
            EXPECT_EQ(domaine_enregistrable("www." + d, j.suffixes_enregistrables), d) << d;
}

}  // namespace
