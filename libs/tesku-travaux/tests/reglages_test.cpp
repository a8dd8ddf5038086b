// The settings store: the list of changes, the challenge value, and each refusal of a write.
#include <gtest/gtest.h>
#include <sodium.h>

#include "tesku_travaux/reglages.hpp"

namespace {

using namespace tesku_travaux::reglages;
using namespace tesku_travaux::presence;

// Builds baseline settings at version 1, then checks how a changed copy is compared with them and
// how the store accepts or refuses it. In the fixture, preuve() has a challenge issued for a
// value, signs it and trades the signature for a proof, which ecrire() hands to the store with a
// journal callback. The second test keeps one store throughout, so its steps depend on their
// order.
Reglages depart() {
    Reglages r;
    r.personne = "p1";
    r.version = 1;
    r.dossiers_couverts = {"/home/p/a"};
    r.retention_jours = 30;
    r.crochet_entrees = true;
    return r;
}

TEST(Reglages, ChangementsEtValeurDuDefi) {
    auto n = depart();
    n.dossiers_couverts.push_back("/home/p/b");
    n.retention_jours = 40;
    n.telemetrie = true;
    const auto c = changements(depart(), n);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0], (ChangementReglage{"dossiers_couverts", "[/home/p/a]", "[/home/p/a, /home/p/b]",
                                       true}));
    EXPECT_EQ(c[1], (ChangementReglage{"retention_jours", "30", "40", false}));
    EXPECT_EQ(c[2], (ChangementReglage{"telemetrie", "false", "true", true}));
    // Only changes whose last field is true enter the value, so retention_jours, raised from 30 to
    // 40, is left out.
    EXPECT_EQ(valeur_defi_reduction(c), "dossiers_couverts=[/home/p/a, /home/p/b];telemetrie=true");
    EXPECT_TRUE(changements(depart(), depart()).empty());
}

struct Ecriture : ::testing::Test {
    VerificateurStandard v;
    AleaSysteme alea;
    // Members are initialised in declaration order, so v and alea must stay above presence, which
    // is built from them.
    ServicePresence presence = ServicePresence::nouveau(v, alea);
    std::array<std::uint8_t, 32> pub{};
    std::array<std::uint8_t, 64> sec{};
    MagasinReglages magasin = MagasinReglages::creer(depart());
    bool journal_ok = true;
    int ecrits = 0;

    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(pub.data(), sec.data());
        presence.remplacer_cle("p1", *ClePublique::nouvelle(TypeCle::Ed25519, pub));
    }
    Octets32 preuve(const std::string& valeur) {
        auto d = presence.emettre_defi("p1", "tube", VerbeDefi::ReductionProtection, valeur, 5);
        auto m = d.message();
        std::vector<std::uint8_t> s(64);
        crypto_sign_detached(s.data(), nullptr, m.data(), m.size(), sec.data());
        return *presence.recevoir(ReponseSignee{s, d.nonce}, 5);
    }
    std::string ecrire(const std::string& personne, const Reglages& n,
                       std::optional<Octets32> p = std::nullopt) {
        auto r = magasin.ecrire(personne, n, {presence, "tube", p, 6}, [&] {
            // Counted before the answer, so a write the journal refuses counts too.
            ++ecrits;
            return journal_ok;
        });
        return r ? "ok" : r.error().texte();
    }
};

TEST_F(Ecriture, RefusDansLOrdreEtSuccesAvecLaPreuve) {
    auto n = depart();
    n.dossiers_couverts.push_back("/home/p/b");
    const auto valeur = valeur_defi_reduction(changements(depart(), n));

    auto autre = n;
    autre.personne = "p2";
    EXPECT_EQ(ecrire("p2", n),
              "les Réglages d'une autre personne ne se modifient pas depuis ce tube");
    // Here the settings name p2 as well, so the ownership check passes and the lookup fails
    // instead.
    EXPECT_EQ(ecrire("p2", autre), "réglages inconnus pour cette personne");
    auto vieux = n;
    vieux.version = 0;
    EXPECT_EQ(ecrire("p1", vieux), "version_perimee");
    auto court = n;
    court.retention_jours = 6;
    // This write also lacks a proof, yet the range error comes back: bounds are checked first.
    EXPECT_EQ(ecrire("p1", court), "valeur hors bornes : retention_jours");
    EXPECT_EQ(ecrire("p1", n), "presence_requise : aucune preuve");
    EXPECT_EQ(ecrire("p1", n, preuve("dossiers_couverts=[/autre]")),
              "presence_requise : preuve obtenue pour une autre valeur");
    journal_ok = false;
    EXPECT_EQ(ecrire("p1", n, preuve(valeur)), "écriture REGLAGE refusée par le carnet");
    // The journal's refusal left the stored settings as they were, still with one folder.
    EXPECT_EQ(magasin.lire("p1")->dossiers_couverts.size(), 1u);
    journal_ok = true;
    EXPECT_EQ(ecrire("p1", n, preuve(valeur)), "ok");
    // One call was refused by the journal and one accepted; the six earlier refusals never reached
    // the callback.
    EXPECT_EQ(ecrits, 2);
    const auto lu = magasin.lire("p1");
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->version, 2u);
    EXPECT_EQ(lu->dossiers_couverts.size(), 2u);
    EXPECT_FALSE(magasin.lire("p2"));

    // A change that does not lower the protection needs no proof.
    auto plus = *lu;
    // Starting from lu carries version 2; a copy of n would still say 1 and be stale.
    plus.retention_jours = 60;
    EXPECT_EQ(ecrire("p1", plus), "ok");
    EXPECT_EQ(magasin.lire("p1")->version, 3u);
}

}  // namespace
