/*
 * Checks the queue of held sends: what a draft becomes when it is held, how its bytes are counted,
 * how challenges age and what the end of a job loses. The fixture gives each test a fresh queue
 * and an in-memory journal; drafts go in through retenir, and the returned variant tells whether
 * an action was created, found again, replaced, extended or refused. Tests then read the stored
 * action and the journal. Identifiers are handed out in order from ar-1, so the order of calls in
 * a test decides the names it expects.
 */
#include <gtest/gtest.h>

#include "commun.hpp"
#include "tesku_porte/file.hpp"

namespace {

using namespace essai;
using namespace tesku_porte::file;
using tesku_objets::EtatAction;

constexpr std::uint64_t Mio = 1024 * 1024;

class File : public ::testing::Test {
  protected:
    // The tests reach four of these caps: 32 MiB for one action, 96 MiB for the whole queue,
    // 300,000 ms for a challenge and 200 sends in one series.
    FileRetenues file{Plafonds{32 * Mio, 96 * Mio, 86'400'000, 300'000, 200}};
    CarnetMemoire carnet;
    int n = 0;

    // A distinct request each time, of the declared size.
    BrouillonRetenue brouillon(ClasseAction classe, std::uint64_t taille,
                               std::string travail = "t1",
                               std::optional<std::string> detail = std::nullopt,
                               const std::string& site = "site.example") {
        BrouillonRetenue b;
        b.taille = taille;
        b.site = site;
        b.travail = IdTravail(std::move(travail));
        b.personne = "p1";
        b.regle = "r@v1";
        // The path carries the counter, so two drafts never share a fingerprint. The excerpt is
        // built after the increment: the first draft of a test has path /0 and excerpt x1.
        b.requete.requete =
            tesku_porte::requete::Requete::http("POST", site, 443, "/" + std::to_string(n++));
        b.requete.requete.taille_corps = taille;
        b.requete.site_requete = site;
        b.extrait = "x" + std::to_string(n);
        b.detail = std::move(detail);
        // The same key for each draft unless a test changes it, so a second mail in the same job
        // replaces the first.
        b.cle_regroupement = "cle";
        b.complet = true;
        b.classe = classe;
        return b;
    }
    ResultatRetenue retenir(BrouillonRetenue b, std::uint64_t t = 1'000) {
        return file.retenir(std::move(b), t, carnet);
    }
    std::string id_de(const ResultatRetenue& r) {
        return std::visit(
            [](const auto& v) -> std::string {
                // The condition depends on the type of v, so an alternative without an id gives an
                // empty text instead of a compile error.
                if constexpr (requires { v.id; })
                    return v.id.texte();
                else
                    return "";
            },
            r);
    }
};

TEST_F(File, NumerosEtPlafondsDOctets) {
    // Exactly 32 MiB is still accepted; one byte more, below, is not.
    const auto r1 = retenir(brouillon(ClasseAction::Achat, 32 * Mio));
    ASSERT_TRUE(std::holds_alternative<resultat::Nouvelle>(r1));
    EXPECT_EQ(id_de(r1), "ar-1");
    const auto r2 = retenir(brouillon(ClasseAction::Achat, 32 * Mio + 1));
    ASSERT_TRUE(std::holds_alternative<resultat::TropGros>(r2));
    // The refused send still takes a number and leaves a record, closed by the system. It keeps no
    // excerpt and counts for no bytes.
    EXPECT_EQ(id_de(r2), "ar-2");
    const ActionRetenue& refusee = *file.trouver(IdActionRetenue("ar-2"));
    EXPECT_EQ(refusee.etat, EtatAction::Refusee);
    EXPECT_EQ(refusee.decideur, tesku_objets::Decideur::Systeme);
    EXPECT_FALSE(refusee.extrait);
    EXPECT_EQ(file.octets_retenus(), 32 * Mio);
    // A held record and then the system's refusal are journalled for it.
    ASSERT_EQ(carnet.ecrits.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<carnet::ecriture::Decision>(carnet.ecrits[2].second));

    // Exactly the total cap is allowed.
    EXPECT_EQ(id_de(retenir(brouillon(ClasseAction::Achat, 32 * Mio))), "ar-3");
    // Three actions of 32 MiB fill the 96 MiB exactly, so a single byte more is refused next.
    EXPECT_EQ(id_de(retenir(brouillon(ClasseAction::Achat, 32 * Mio))), "ar-4");
    EXPECT_EQ(file.octets_retenus(), 96 * Mio);
    EXPECT_TRUE(
        std::holds_alternative<resultat::TropGros>(retenir(brouillon(ClasseAction::Achat, 1))));
    // A refusal gives the bytes back.
    file.marquer_refusee(IdActionRetenue("ar-1"), carnet);
    EXPECT_EQ(file.octets_retenus(), 64 * Mio);
}

TEST_F(File, VersionsRemplaceesEtCompteesAUneSeulePlace) {
    // Purchases with the same grouping key stay separate actions; the replacement tested here
    // concerns the mail ar-3.
    ASSERT_EQ(id_de(retenir(brouillon(ClasseAction::Achat, 30 * Mio))), "ar-1");
    ASSERT_EQ(id_de(retenir(brouillon(ClasseAction::Achat, 30 * Mio))), "ar-2");
    ASSERT_EQ(id_de(retenir(brouillon(ClasseAction::Courriel, 30 * Mio))), "ar-3");
    // A challenge is opened on the first version so that its disappearance can be seen after the
    // replacement.
    ASSERT_TRUE(file.ouvrir_defi(IdActionRetenue("ar-3"), 1'000));
    const std::size_t ecrits = carnet.ecrits.size();
    // 90 - 30 + 31 = 91 MiB fits.
    const auto r = retenir(brouillon(ClasseAction::Courriel, 31 * Mio));
    ASSERT_TRUE(std::holds_alternative<resultat::Remplacee>(r));
    const ActionRetenue& a = *file.trouver(IdActionRetenue("ar-3"));
    EXPECT_EQ(a.versions, 2u);
    // The count of versions goes up but the older request is not kept, and its bytes leave the
    // total with it. Challenges opened for the old content go too, since they no longer speak of
    // what would be sent.
    EXPECT_EQ(a.requetes.size(), 1u);
    EXPECT_EQ(a.requetes[0].requete.taille_corps, 31 * Mio);
    EXPECT_TRUE(a.defis.empty());
    EXPECT_EQ(file.octets_retenus(), 91 * Mio);
    EXPECT_EQ(carnet.ecrits.size(), ecrits);  // nothing journalled
}

TEST_F(File, MemeRequeteDansUnTravailEtDansUnAutre) {
    const BrouillonRetenue b = brouillon(ClasseAction::Achat, 10);
    EXPECT_EQ(id_de(retenir(b)), "ar-1");
    const auto encore = retenir(b);
    EXPECT_TRUE(std::holds_alternative<resultat::Existante>(encore));
    EXPECT_EQ(id_de(encore), "ar-1");
    // Recognising a repeated request works within one job; the same request from another job is a
    // new action.
    BrouillonRetenue autre = b;
    autre.travail = IdTravail("t2");
    EXPECT_EQ(id_de(retenir(autre)), "ar-2");
    // Being held is not being released, so the fingerprint must not be reported as already sent.
    EXPECT_FALSE(file.deja_relachee(IdTravail("t1"), b.requete.requete.empreinte()));
}

TEST_F(File, SeriesEtLotPlein) {
    const std::optional<std::string> detail = "page.example";
    auto premier = brouillon(ClasseAction::SiteInconnu, 1, "t1", detail, "page.example");
    // A send whose size is unknown can open a series or join one and adds nothing to its total.
    premier.taille.reset();
    ASSERT_EQ(id_de(retenir(std::move(premier))), "ar-1");
    for (int i = 2; i <= 200; ++i) {
        // Odd numbers go to cdn.example and even ones to the first action's own site. The other
        // site is listed once, however many sends go there, and the action's own site is not
        // listed.
        auto b = brouillon(ClasseAction::SiteInconnu, 1, "t1", detail,
                           i % 2 ? "cdn.example" : "page.example");
        if (i == 2) b.taille.reset();
        const auto r = retenir(std::move(b));
        ASSERT_TRUE(std::holds_alternative<resultat::Groupee>(r)) << i;
    }
    // The reference is read again after the next call to retenir, which has to update this record
    // where it stands.
    const ActionRetenue& a = *file.trouver(IdActionRetenue("ar-1"));
    EXPECT_EQ(a.nombre, 200u);
    EXPECT_EQ(a.autres_sites, std::vector<std::string>{"cdn.example"});
    EXPECT_EQ(a.taille, 198u);  // the first two had none
    // The series has one fingerprint computed over its list of fingerprints, so it covers all 200
    // sends and not just the first.
    EXPECT_EQ(a.empreinte_serie, tesku_porte::requete::empreinte_de_suite(a.empreintes));
    EXPECT_EQ(a.extrait->substr(0, 7), "x1\n---\n");

    const auto plein = retenir(brouillon(ClasseAction::SiteInconnu, 1, "t1", detail));
    EXPECT_TRUE(std::holds_alternative<resultat::LotPlein>(plein));
    // The 201st send is counted as a refusal and leaves the series as it was.
    EXPECT_EQ(a.refus_lot_plein, 1u);
    EXPECT_EQ(a.nombre, 200u);
    // The caps come first.
    EXPECT_TRUE(std::holds_alternative<resultat::TropGros>(
        retenir(brouillon(ClasseAction::SiteInconnu, 33 * Mio, "t1", detail))));
    // Another detail starts another series, whose own site is not listed as another.
    EXPECT_EQ(
        id_de(retenir(brouillon(ClasseAction::SiteInconnu, 1, "t1", "x.example", "x.example"))),
        "ar-3");
    // The number is ar-3 because the oversized send took ar-2, while the one refused by the full
    // series took none.
    EXPECT_TRUE(file.trouver(IdActionRetenue("ar-3"))->autres_sites.empty());
}

TEST_F(File, ListeEtRefus) {
    ASSERT_EQ(id_de(retenir(brouillon(ClasseAction::Achat, 1, "t1"))), "ar-1");
    auto autre = brouillon(ClasseAction::Achat, 1, "t2");
    autre.personne = "p2";
    ASSERT_EQ(id_de(retenir(std::move(autre))), "ar-2");
    ASSERT_EQ(id_de(retenir(brouillon(ClasseAction::Achat, 1, "t3"))), "ar-3");
    EXPECT_EQ(file.liste("p1", nullptr).size(), 2u);
    // A null job pointer lists all of the person's open actions; a job narrows the list.
    const IdTravail t3("t3");
    ASSERT_EQ(file.liste("p1", &t3).size(), 1u);
    EXPECT_EQ(file.liste("p1", &t3)[0].id.texte(), "ar-3");
    file.marquer_refusee(IdActionRetenue("ar-1"), carnet);
    // A refused action leaves the list but can still be found by its identifier, hence the two
    // different errors below.
    ASSERT_EQ(file.liste("p1", nullptr).size(), 1u);
    const auto defi = file.ouvrir_defi(IdActionRetenue("ar-1"), 0);
    EXPECT_EQ(texte(defi.error()), "Action déjà close (Refusee)");
    EXPECT_EQ(texte(file.ouvrir_defi(IdActionRetenue("ar-9"), 0).error()),
              "Action retenue inconnue");
}

TEST_F(File, DefisPerimes) {
    ASSERT_EQ(id_de(retenir(brouillon(ClasseAction::Achat, 1))), "ar-1");
    const IdActionRetenue id("ar-1");
    const auto premier = *file.ouvrir_defi(id, 1'000);
    ASSERT_TRUE(file.ouvrir_defi(id, 1'001));
    // The challenge carries the fingerprint of the series, which binds the answer to what is held
    // at that moment.
    EXPECT_EQ(premier.empreinte, file.trouver(id)->empreinte_serie);
    ASSERT_TRUE(file.ouvrir_defi(id, 301'000));  // the first is exactly 300,000 ms old: kept
    EXPECT_EQ(file.trouver(id)->defis.size(), 3u);
    ASSERT_TRUE(file.ouvrir_defi(id, 301'001));  // now 300,001: dropped
    // Still three: the first was dropped, the second is exactly 300,000 ms old and stays, and the
    // new one is added.
    EXPECT_EQ(file.trouver(id)->defis.size(), 3u);
    EXPECT_NE(file.trouver(id)->defis[0].nonce, premier.nonce);
}

TEST_F(File, FinDeTravailPerdLesCourriels) {
    auto courriel = [&](std::string cle) {
        auto b = brouillon(ClasseAction::Courriel, 5);
        // Recipient and grouping key differ from one mail to the next; with the same key the
        // second would replace the first instead of making ar-3.
        b.requete.requete.courriel = tesku_porte::requete::EnveloppeCourriel{"moi@x", {cle}};
        b.cle_regroupement = cle;
        return b;
    };
    ASSERT_EQ(id_de(retenir(courriel("a"))), "ar-1");
    ASSERT_EQ(id_de(retenir(brouillon(ClasseAction::Achat, 5))), "ar-2");
    ASSERT_EQ(id_de(retenir(courriel("b"))), "ar-3");
    const std::size_t avant = carnet.ecrits.size();
    // The mails of the ended job are lost and the purchase stays held. Of the 15 bytes, the
    // purchase's 5 remain, and each lost action adds one journal entry.
    const auto perdues = file.fin_travail(IdTravail("t1"), carnet);
    ASSERT_EQ(perdues.size(), 2u);
    EXPECT_EQ(perdues[0].texte(), "ar-1");
    EXPECT_EQ(perdues[1].texte(), "ar-3");
    EXPECT_EQ(file.trouver(IdActionRetenue("ar-2"))->etat, EtatAction::Retenue);
    EXPECT_EQ(file.trouver(IdActionRetenue("ar-3"))->etat, EtatAction::Perdue);
    EXPECT_EQ(file.octets_retenus(), 5u);
    EXPECT_EQ(carnet.ecrits.size(), avant + 2);
    EXPECT_EQ(file.liste("p1", nullptr).size(), 1u);
}

}  // namespace
