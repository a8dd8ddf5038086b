#include <gtest/gtest.h>

#include <string_view>
#include <tuple>

#include "tesku_objets/cbor/codec.hpp"
#include "tesku_objets/changement.hpp"
#include "tesku_objets/chemin.hpp"
#include "tesku_objets/condense.hpp"
#include "tesku_objets/reglages.hpp"
#include "tesku_objets/temps.hpp"

using tesku_objets::condense::Condense;
using tesku_objets::condense::ErreurCondense;

TEST(Condense, TexteEtAnalyse) {
    const Condense vide = Condense::de_octets(std::string_view());
    EXPECT_EQ(vide.texte(),
              "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string majuscules =
        "sha256:E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
    EXPECT_EQ(Condense::analyser(majuscules).value(), vide);
    const std::string hexa(64, 'a');
    const std::pair<std::string, ErreurCondense> refus[] = {
        {"sha256:" + hexa.substr(0, 63), ErreurCondense::HexInvalide},
        {"sha256:" + hexa + "a", ErreurCondense::HexInvalide},
        {"sha256:" + hexa.substr(0, 62), ErreurCondense::HexInvalide},
        {"sha256:" + hexa.substr(0, 63) + "g", ErreurCondense::HexInvalide},
        {"sha256:", ErreurCondense::HexInvalide},
        {"SHA256:" + hexa, ErreurCondense::PrefixeAbsent},
        {"sha256", ErreurCondense::PrefixeAbsent},
    };
    for (const auto& [t, e] : refus) EXPECT_EQ(Condense::analyser(t).error(), e) << t;
    // Its CBOR form is a 71-byte text string, never bytes.
    auto cbor = tesku_objets::cbor::encoder(vide, tesku_objets::cbor::dialecte_journal).value();
    ASSERT_EQ(cbor.size(), 73u);
    EXPECT_EQ(cbor[0], 0x78);
    EXPECT_EQ(cbor[1], 0x47);
    auto relu = tesku_objets::cbor::decoder<Condense>(cbor, tesku_objets::cbor::dialecte_journal);
    EXPECT_EQ(relu.value(), vide);
    std::vector<std::uint8_t> sans_prefixe{0x61, 'x'};
    EXPECT_EQ(
        tesku_objets::cbor::decoder<Condense>(sans_prefixe, tesku_objets::cbor::dialecte_journal)
            .error()
            .message(),
        "préfixe `sha256:` absent");
}

TEST(Condense, HacheurParMorceaux) {
    tesku_objets::condense::Hacheur h;
    h.ajouter(std::string_view("ab"));
    h.ajouter(std::string_view("c"));
    EXPECT_EQ(h.terminer(), Condense::de_octets(std::string_view("abc")));
    EXPECT_EQ(h.terminer(), Condense::de_octets(std::string_view()));
}

TEST(Reglages, ReductionDeProtection) {
    tesku_objets::Reglages base;
    base.dossiers_couverts = {"/a", "/b"};
    base.retention_jours = 30;
    base.crochet_entrees = true;
    base.mineur = true;
    base.responsable = "parent";
    using R = tesku_objets::Reglages;
    const std::pair<const char*, void (*)(R&)> changements[] = {
        {"dossier ajoute", [](R& r) { r.dossiers_couverts.push_back("/c"); }},
        {"retention 30 -> 29", [](R& r) { r.retention_jours = 29; }},
        {"crochet retire", [](R& r) { r.crochet_entrees = false; }},
        {"mode a la demande", [](R& r) { r.mode = tesku_objets::ModeProtection::ALaDemande; }},
        {"plus mineur", [](R& r) { r.mineur = false; }},
        {"sans responsable", [](R& r) { r.responsable.reset(); }},
        {"aide a distance", [](R& r) { r.aide_distance = true; }},
        {"aides techniques", [](R& r) { r.aides_techniques = true; }},
        {"telemetrie", [](R& r) { r.telemetrie = true; }},
        {"comptage", [](R& r) { r.comptage_activation = true; }},
    };
    for (const auto& [nom, changer] : changements) {
        R nouveau = base;
        changer(nouveau);
        EXPECT_TRUE(base.est_reduction_de_protection(nouveau)) << nom;
    }
    const std::pair<const char*, void (*)(R&)> neutres[] = {
        {"rien", [](R&) {}},
        {"langue", [](R& r) { r.langue = tesku_objets::Langue::En; }},
        {"retention 30 -> 31", [](R& r) { r.retention_jours = 31; }},
        {"dossier retire", [](R& r) { r.dossiers_couverts.pop_back(); }},
        {"autre ordre", [](R& r) { std::swap(r.dossiers_couverts[0], r.dossiers_couverts[1]); }},
        {"autre responsable", [](R& r) { r.responsable = "autre"; }},
    };
    for (const auto& [nom, changer] : neutres) {
        R nouveau = base;
        changer(nouveau);
        EXPECT_FALSE(base.est_reduction_de_protection(nouveau)) << nom;
    }
}

TEST(Chemin, RegleDesCheminsRelatifs) {
    const std::pair<std::string, bool> cas[] = {
        {"a/b", true},
        {":", true},
        {"\xC3\xA9t\xC3\xA9 1.txt", true},
        {std::string(1024, 'a'), true},
        {std::string(1025, 'a'), false},
        {"", false},
        {"/a", false},
        {"a//b", false},
        {"a/", false},
        {"./a", false},
        {"a/../b", false},
        {"..", false},
        {"C:x", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {"a\xFF", false},
    };
    for (const auto& [c, ok] : cas) EXPECT_EQ(tesku_objets::chemin::valider_chemin(c), ok) << c;
}

TEST(Chemin, SousDossierParComposantsEntiers) {
    const std::tuple<std::string_view, std::string_view, bool> cas[] = {
        {"a/b", "a", true},   {"a/b/c", "a/b", true}, {"a/b/c", "a", true}, {"a", "a", false},
        {"ab/c", "a", false}, {"a", "a/b", false},    {"b/a", "a", false},
    };
    for (const auto& [chemin, dossier, dedans] : cas)
        EXPECT_EQ(tesku_objets::chemin::sous_dossier(chemin, dossier), dedans)
            << chemin << " " << dossier;
}

TEST(Changement, GenrePersistance) {
    tesku_objets::Changement c;
    const std::pair<const char*, std::optional<std::string_view>> cas[] = {
        {"persistance:etat_assistant/x", "etat_assistant"},
        {"persistance:", ""},
        {"persistance:launchd", "launchd"},
        {"persistance", std::nullopt},
        {"Persistance:x", std::nullopt},
        {"src/a.c", std::nullopt},
    };
    for (const auto& [chemin, genre] : cas) {
        c.chemin = chemin;
        EXPECT_EQ(c.genre_persistance(), genre) << chemin;
    }
}

TEST(Temps, HorlogeEtJours) {
    EXPECT_GT(tesku_objets::temps::HorlogeSysteme().maintenant(), 1'700'000'000'000u);
    tesku_objets::temps::HorlogeManuelle h(86'400'000 - 1);
    EXPECT_EQ(tesku_objets::temps::jour_de(h.maintenant()), 0u);
    h.avancer(1);
    EXPECT_EQ(tesku_objets::temps::jour_de(h.maintenant()), 1u);
}

TEST(ErreurCbor, Textes) {
    namespace c = tesku_objets::cbor;
    EXPECT_EQ(c::ErreurCbor{c::Plafond{1048577}}.texte(),
              "message de 1048577 octets, au-delà du plafond de 1 Mo");
    EXPECT_EQ(c::ErreurCbor{c::Decodage{"x"}}.texte(), "décodage CBOR : x");
}
