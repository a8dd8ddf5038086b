// The version store: object format, deduplication, the cap and its purge, clean-up.
#include <gtest/gtest.h>

#include <fstream>

#include "commun.hpp"

namespace essai {
namespace {

// Fixture giving each test its own directory and an opened journal, with shortcuts to deposit
// content, find its object on disk and read it back.
struct Magasin : ::testing::Test {
    // Must stay declared before `banc`, which is built from its path; members are destroyed in
    // reverse order, so the directory also outlives the journal using it.
    DossierTemporaire d;
    Banc banc{d.chemin()};
    void SetUp() override { ASSERT_TRUE(banc.ouvrir()); }
    // Looks the journal up at each call, so a test that reopens the bench gets the current one. A
    // reference kept across banc.ouvrir() would not follow.
    carnet::Carnet& c() { return *banc.carnet; }
    RefVersion verser(const std::vector<std::uint8_t>& contenu, std::string_view p = "ana",
                      std::string_view t = "t1") {
        return c().magasin().verser(p, t, depuis(contenu)).value();
    }
    // The path depends on the address alone, not on the person or the job, so everyone who
    // deposited the same content shares one file.
    fs::path chemin(const RefVersion& v) {
        return magasin::chemin_objet(d.chemin() / "carnet" / "magasin", v.adresse);
    }
    // The store hands the content over in pieces, which are gathered here. If a later piece is
    // refused, the error is returned and the pieces already received are dropped.
    ResultatCarnet<std::vector<std::uint8_t>> lire(const RefVersion& v,
                                                   std::string_view p = "ana") {
        std::vector<std::uint8_t> sortie;
        ESSAYER(c().magasin().lire_objet(
            p, v, [&](std::span<const std::uint8_t> b) -> plateforme::ResultatSys<void> {
                sortie.insert(sortie.end(), b.begin(), b.end());
                return {};
            }));
        return sortie;
    }
};

// An object costs 3 bytes, plus 20 for each block of up to 1,048,576 bytes. Empty content still
// takes one block: 3 + 20 = 23. A full block adds no empty one after it, while one byte more opens
// a second: 1,048,577 + 3 + 40 = 1,048,620.
TEST_F(Magasin, TaillesDesObjets) {
    for (auto [taille, disque] : {std::pair<std::size_t, std::uint64_t>{0, 23},
                                  {1'048'576, 1'048'599},
                                  {1'048'577, 1'048'620}}) {
        std::vector<std::uint8_t> contenu(taille);
        for (std::size_t i = 0; i < taille; ++i) contenu[i] = static_cast<std::uint8_t>(i * 7);
        const auto v = verser(contenu);
        EXPECT_EQ(v.taille, taille);
        EXPECT_EQ(v.condense, Condense::de_octets(contenu));
        EXPECT_EQ(fs::file_size(chemin(v)), disque);
        // The table must record the size on disk, not that of the content, since the cap is
        // counted in bytes on disk.
        EXPECT_EQ(c().cles().table().objet(v.adresse)->taille_disque, disque);
        EXPECT_EQ(lire(v).value(), contenu);
    }
    // Deposits pass through tmp, and a finished one leaves nothing there.
    EXPECT_TRUE(fs::is_empty(d.chemin() / "carnet" / "magasin" / "tmp"));
}

TEST_F(Magasin, ObjetAbimeRefuse) {
    // Two full blocks and a short one of 10 bytes, all of the same byte value.
    std::vector<std::uint8_t> contenu(2 * magasin::taille_bloc + 10, 0x33);
    const auto v = verser(contenu);
    auto octets_objet = carnet::lire_fichier(chemin(v)).value();
    // Length of a full block on disk: 4 bytes before the content and 16 after it. The first block
    // starts at offset 3.
    const std::size_t l0 = 4 + magasin::taille_bloc + 16;
    auto ecrire = [&](const std::vector<std::uint8_t>& o) {
        // Adds the owner's write permission first, so the rewrite doesn't depend on the mode the
        // store gave the file. Opening the stream then empties the file, which is what lets a
        // shorter version replace it.
        fs::permissions(chemin(v), fs::perms::owner_write, fs::perm_options::add);
        std::ofstream(chemin(v), std::ios::binary)
            .write(reinterpret_cast<const char*>(o.data()), static_cast<std::streamsize>(o.size()));
    };
    // The two full blocks swapped.
    auto permute = octets_objet;
    // Both blocks hold the same content and have the same length, so only a check tied to a
    // block's position can notice the exchange.
    std::swap_ranges(permute.begin() + 3, permute.begin() + 3 + static_cast<std::ptrdiff_t>(l0),
                     permute.begin() + 3 + static_cast<std::ptrdiff_t>(l0));
    ecrire(permute);
    EXPECT_EQ(lire(v).error().cas, ErreurCarnet::Cas::VersionAbimee);
    // The last block cut off: the full block before it is not the last.
    ecrire(std::vector<std::uint8_t>(
        octets_objet.begin(), octets_objet.begin() + 3 + 2 * static_cast<std::ptrdiff_t>(l0)));
    // The cut falls exactly between two blocks, so every remaining block is complete and no short
    // read gives the loss away.
    EXPECT_EQ(lire(v).error().cas, ErreurCarnet::Cas::VersionAbimee);
    // Putting the original bytes back makes the object readable again, which shows that the two
    // refusals came from the damage and not from rewriting the file.
    ecrire(octets_objet);
    EXPECT_TRUE(lire(v));
    fs::remove(chemin(v));
    // A missing file is reported as absent, not as damaged; callers can tell the two apart.
    EXPECT_EQ(lire(v).error().cas, ErreurCarnet::Cas::VersionAbsente);
}

TEST_F(Magasin, Deduplication) {
    const auto contenu = octets("meme contenu");
    const auto v = verser(contenu);
    const auto generation = c().cles().table().generation;
    EXPECT_EQ(verser(contenu), v);
    // Same person, job and moment: the second deposit changes nothing, so the table's generation
    // must not move.
    EXPECT_EQ(c().cles().table().generation, generation);
    banc.horloge->avancer(jour_ms);
    EXPECT_EQ(verser(contenu), v);
    // A day later the same job adds a second reference to the same object, without a second copy.
    EXPECT_EQ(c().cles().table().objet(v.adresse)->refs.size(), 2u);
    EXPECT_EQ(verser(contenu, "bob"), v);
    EXPECT_TRUE(lire(v, "bob"));
    // Eve never deposited this content. She gets the same error as for a missing file, even though
    // the object exists for others.
    EXPECT_EQ(lire(v, "eve").error().cas, ErreurCarnet::Cas::VersionAbsente);
    EXPECT_EQ(c().cles().table().objets.size(), 1u);
}

// A recorded object whose file is gone or cut is replaced by the fresh copy.
TEST_F(Magasin, DeduplicationReinstalleUnObjetPerdu) {
    const auto contenu = octets("a garder");
    const auto v = verser(contenu);
    // Cutting the file to 10 bytes leaves the table's record intact, so the deposit below must
    // look at the file and not trust the table alone.
    fs::resize_file(chemin(v), 10);
    ASSERT_TRUE(banc.ouvrir());
    EXPECT_EQ(verser(contenu, "ana", "t2"), v);
    EXPECT_EQ(lire(v).value(), contenu);
    // The size kept for the cap, measured at the opening, counts the fresh copy in place of
    // the damaged one.
    EXPECT_EQ(c().magasin().etat_disque("ana").taille, fs::file_size(chemin(v)));
    // This time the journal isn't reopened in between: the loss has to be noticed by the deposit
    // itself.
    fs::remove(chemin(v));
    EXPECT_EQ(verser(contenu, "ana", "t3"), v);
    ASSERT_TRUE(banc.ouvrir());
    EXPECT_EQ(lire(v).value(), contenu);
}

TEST_F(Magasin, PlaceSurLeVolume) {
    const auto petit = octets("x");
    // One byte of content takes 24 on disk (3 + 20 + 1), and 2 GiB must stay free after it. One
    // byte short of that sum is refused; the exact sum, tried below, is accepted.
    banc.volume->disponible = 2'147'483'648ULL + 24 - 1;
    auto r = c().magasin().verser("ana", "t1", depuis(petit));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texte(), "MAGASIN_PLEIN");
    // A refused deposit leaves no partial file behind.
    EXPECT_TRUE(fs::is_empty(d.chemin() / "carnet" / "magasin" / "tmp"));
    banc.volume->disponible = 2'147'483'648ULL + 24;
    EXPECT_TRUE(c().magasin().verser("ana", "t1", depuis(petit)));
}

TEST_F(Magasin, PlafondEtPurge) {
    // A cap of 100 bytes: 2 per mille of 50,000.
    banc.volume->total = 50'000;
    c().cles().table().plafond_pour_mille = 2;
    c().cles().marquer_modifiee();
    const auto a = verser(std::vector<std::uint8_t>(30, 1), "ana", "t1");  // 53 bytes on disk
    // Moves the clock so that the first version is strictly older than the second, which decides
    // what is withdrawn.
    banc.horloge->avancer(1);
    const auto b = verser(std::vector<std::uint8_t>(31, 2), "bob", "t2");  // 54: over the cap
    // 53 + 54 = 107 exceeds 100, so Ana's version goes to make room for Bob's: the purge reaches
    // across people.
    EXPECT_FALSE(c().cles().table().objet(a.adresse));
    ASSERT_TRUE(c().cles().table().objet(b.adresse));
    const auto* ana = c().cles().table().personne("ana");
    ASSERT_EQ(ana->retraits.size(), 1u);
    EXPECT_EQ(ana->retraits[0].raison, RaisonRetrait::PurgeePlace);
    EXPECT_FALSE(fs::exists(chemin(a)));
    // std::get throws if the state is anything but withdrawn, so this line checks both the state
    // and its reason.
    EXPECT_EQ(std::get<magasin::Retiree>(c().magasin().etat_cles_travail("ana", "t1", a)).raison,
              RaisonRetrait::PurgeePlace);
    // The withdrawal is written in the journal of the person who lost the version, with the count
    // and the job concerned.
    const auto lues = c().lire("ana", {std::nullopt, std::nullopt, Genre::Purge}).value();
    ASSERT_EQ(lues.size(), 1u);
    EXPECT_EQ(lues[0].corps->resume,
              resume::Resume(resume::PurgeCarnet{resume::MotifPurge::Place, 1, {"t1"}}));
    // Asked for Ana, the size is 54, which is Bob's object: it measures the whole store, not one
    // person's share.
    EXPECT_EQ(c().magasin().etat_disque("ana").taille, 54u);
    EXPECT_EQ(c().verifier("ana").value(), carnet::Verification{});
    // A protected job's versions are never withdrawn.
    c().magasin().proteger_travail("t2");
    auto r = c().magasin().verser("eve", "t3", depuis(std::vector<std::uint8_t>(40, 3)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texte(), "MAGASIN_PLEIN");
    EXPECT_TRUE(c().cles().table().objet(b.adresse));
    ASSERT_TRUE(banc.ouvrir());
    EXPECT_TRUE(lire(b, "bob"));
}

// Room is made by withdrawing the oldest versions first, and no more of them than needed.
TEST_F(Magasin, LaPurgeRetireLesPlusAnciennes) {
    // A cap of 150 bytes: 3 per mille of 50,000.
    banc.volume->total = 50'000;
    c().cles().table().plafond_pour_mille = 3;
    c().cles().marquer_modifiee();
    const auto a = verser(std::vector<std::uint8_t>(30, 1), "ana", "t1");  // 53 bytes on disk
    banc.horloge->avancer(1);
    const auto b = verser(std::vector<std::uint8_t>(31, 2), "ana", "t2");  // 54
    banc.horloge->avancer(1);
    const auto n = verser(std::vector<std::uint8_t>(40, 3), "ana", "t3");  // 63: 20 over the cap
    // The first two fit in 107 bytes; the third brings the total to 170. Withdrawing the oldest
    // frees 53, more than the 20 needed, so the purge stops there and keeps the second.
    EXPECT_FALSE(c().cles().table().objet(a.adresse));
    EXPECT_TRUE(c().cles().table().objet(b.adresse));
    EXPECT_TRUE(c().cles().table().objet(n.adresse));
    EXPECT_TRUE(lire(b, "ana"));
}

TEST_F(Magasin, NettoyageEtEtatDuDisque) {
    const auto v = verser(octets("garde"));
    const fs::path magasin = d.chemin() / "carnet" / "magasin";
    std::ofstream(magasin / "tmp" / "x.part") << "reste";
    // Named like an object and placed among them, but listed nowhere in the table. Opening must
    // remove it and keep its recorded neighbour.
    std::ofstream(chemin(v).parent_path() / std::string(64, 'f')) << "orphelin";
    ASSERT_TRUE(banc.ouvrir());
    EXPECT_FALSE(fs::exists(magasin / "tmp"));
    EXPECT_FALSE(fs::exists(chemin(v).parent_path() / std::string(64, 'f')));
    EXPECT_TRUE(lire(v));
    banc.volume->total = 1'000'000;
    const auto e = c().magasin().etat_disque("ana");
    // No rate is set here, so 20,000 out of 1,000,000 shows a default of 20 per mille; the warning
    // threshold is 80% of that cap.
    EXPECT_EQ(e.plafond, 20'000u);
    EXPECT_EQ(e.seuil_80, 16'000u);
    EXPECT_EQ(e.taille, fs::file_size(chemin(v)));
    // Someone without any deposit still gets an answer, with 30 days of history.
    EXPECT_EQ(c().magasin().etat_disque("personne").jours_historique, 30u);
    // A volume reporting a total of zero counts as above the threshold, so the question keeps a
    // definite answer when no cap can be derived.
    banc.volume->total = 0;
    EXPECT_TRUE(c().magasin().taux_au_dessus_80());
}

// A batch's deposits are listed only once made durable together. One that cannot be flushed
// fails the batch at every try, so that nothing records it, and lists none of what it lost;
// the next batch starts clean, and what was flushed before the loss stays readable.
TEST(MagasinLot, UnVersementPerduFaitEchouerLeLotJusquAuSuivant) {
    DossierTemporaire d;
    // Declared before the bench, which uses it for its file operations and so must be destroyed
    // first.
    plateforme::FichiersFragiles f;
    Banc banc(d.chemin(), f);
    ASSERT_TRUE(banc.ouvrir());
    auto& m = banc.carnet->magasin();
    const auto& table = banc.carnet->cles().table();
    const std::vector<std::uint8_t> a(100, 0xA1), b(100, 0xB2), c(100, 0xC3);
    auto verser = [&](const std::vector<std::uint8_t>& contenu, std::string_view travail) {
        // Groupe defers the flush and the listing in the table to rendre_versements_durables();
        // the reference is returned straight away.
        return m.verser("ana", travail, depuis(contenu), magasin::Durabilite::Groupe).value();
    };
    const auto va = verser(a, "t1");
    const auto vb = verser(b, "t1");
    EXPECT_EQ(table.objet(va.adresse), nullptr);

    // The second flush fails: the first deposit's goes through and the second's is lost.
    f.programmer(2, plateforme::Panne::Echec, {plateforme::Appel::Vider});
    EXPECT_FALSE(m.rendre_versements_durables());
    // Asked again although the programmed failure is past: the batch must not turn into a success
    // on a retry, or a caller could record a version that was lost.
    EXPECT_FALSE(m.rendre_versements_durables());
    EXPECT_EQ(table.objet(vb.adresse), nullptr);

    // The next deposit opens a new batch, so the earlier failure no longer counts against it.
    const auto vc = verser(c, "t2");
    ASSERT_TRUE(m.rendre_versements_durables());
    // Reopening makes the reads below depend on what reached the disk. `m` and `table` belong to
    // the journal opened before, so what follows goes through `banc` again.
    ASSERT_TRUE(banc.ouvrir());
    auto lire = [&](const RefVersion& v) {
        std::vector<std::uint8_t> sortie;
        auto r = banc.carnet->magasin().lire_objet(
            "ana", v, [&](std::span<const std::uint8_t> o) -> plateforme::ResultatSys<void> {
                sortie.insert(sortie.end(), o.begin(), o.end());
                return {};
            });
        return r ? std::optional(sortie) : std::nullopt;
    };
    EXPECT_EQ(lire(va), a);
    // The lost deposit stays unreadable after reopening, while its neighbour from the same batch,
    // flushed before the failure, is still there.
    EXPECT_EQ(lire(vb), std::nullopt);
    EXPECT_EQ(lire(vc), c);
}

// The same content deposited by two jobs of one batch is one object, held by both jobs.
TEST(MagasinLot, UnContenuEnAttenteGardeChaqueTravail) {
    DossierTemporaire d;
    Banc banc(d.chemin());
    ASSERT_TRUE(banc.ouvrir());
    auto& m = banc.carnet->magasin();
    const std::vector<std::uint8_t> contenu(100, 0xD4);
    const auto v1 = m.verser("ana", "t1", depuis(contenu), magasin::Durabilite::Groupe).value();
    // The first deposit is still waiting and not yet in the table, so the match has to be found
    // among the pending ones, and the second job added to it.
    const auto v2 = m.verser("ana", "t2", depuis(contenu), magasin::Durabilite::Groupe).value();
    EXPECT_EQ(v1, v2);
    ASSERT_TRUE(m.rendre_versements_durables());
    ASSERT_TRUE(banc.ouvrir());
    const auto& table = banc.carnet->cles().table();
    // Both jobs must be held: if only the first were kept, t2 would name a version not recorded as
    // its own.
    EXPECT_TRUE(magasin::versee_pour(table, v1, "ana", "t1"));
    EXPECT_TRUE(magasin::versee_pour(table, v1, "ana", "t2"));
    EXPECT_EQ(table.objets.size(), 1u);
}

}  // namespace
}  // namespace essai
