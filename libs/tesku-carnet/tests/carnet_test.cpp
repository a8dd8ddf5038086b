// Appending, reading, verifying and repairing a person's journal.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "commun.hpp"
#include "tesku_objets/cbor/codec.hpp"

namespace essai {
namespace {

using carnet::Composant;

// Member order matters here: the bench takes its path from the folder, so the folder must be built
// first, and it is destroyed last, after the journal over it is gone. SetUp opens the journal
// before each test, and c() looks the pointer up on each call because every banc.ouvrir() replaces
// the journal.
struct Journal : ::testing::Test {
    DossierTemporaire d;
    Banc banc{d.chemin()};
    void SetUp() override { ASSERT_TRUE(banc.ouvrir()); }
    carnet::Carnet& c() { return *banc.carnet; }
    // Returns the number the journal gave the entry. It unwraps the result, so it suits writes
    // that must succeed; tests of refusals call ecrire_entree themselves and inspect the error.
    std::uint64_t ecrire(std::string_view p = "ana", std::optional<std::string> t = std::nullopt) {
        return c()
            .ecrire_entree(p, Composant::Travaux, std::move(t), Auteur::Service, signal())
            .value();
    }
    fs::path segment(std::string_view p, std::uint64_t jour) {
        return c().dossier_personne(p) / carnet::nom_segment(jour);
    }
};

// Segments are named after a day counted from 1970-01-01, so day 0 gives that date and day 20000
// gives 2024-10-04.
TEST(Disposition, NomsDeSegments) {
    EXPECT_EQ(carnet::nom_segment(20000), "2024-10-04.seg");
    EXPECT_EQ(carnet::nom_segment(0), "1970-01-01.seg");
    DossierTemporaire d;
    // Only the first two names are exact dates. The others are an unpadded month and day, a 30
    // February, a leading sign and a plain word, and the listing must skip them without an error.
    for (auto n : {"2024-10-04.seg", "2024-10-03.seg", "2026-2-5.seg", "2026-02-30.seg",
                   "+2026-02-05.seg", "notes"})
        std::ofstream(d.chemin() / n) << "x";
    const auto s = carnet::segments_personne(d.chemin());
    ASSERT_EQ(s.size(), 2u);
    // The listing is ordered by day, oldest first, whatever order the directory yields.
    EXPECT_EQ(s[0].first, 19999u);
    EXPECT_EQ(s[1].first, 20000u);
    // A folder that does not exist gives an empty list, so a person without any entry needs no
    // special case.
    EXPECT_TRUE(carnet::segments_personne(d.chemin() / "absent").empty());
}

TEST_F(Journal, ChainageEtLecture) {
    // Numbers run per person from 0: bob starts at 0 although ana already has two entries. Ana's
    // third entry gets 2 although it falls on the next day, because a new segment does not restart
    // the count.
    EXPECT_EQ(ecrire(), 0u);
    EXPECT_EQ(ecrire("ana", "t1"), 1u);
    EXPECT_EQ(ecrire("bob"), 0u);
    banc.horloge->avancer(jour_ms);
    EXPECT_EQ(ecrire(), 2u);
    const auto items = c().lire_personne("ana").value();
    ASSERT_EQ(items.size(), 3u);
    // The first entry has a default digest as its predecessor. Each later one carries the digest
    // of the entry before it, and entry 2 does so across the day boundary, so the segments of one
    // person form a single chain.
    EXPECT_EQ(items[0].contenu->first.precedente, Condense{});
    EXPECT_EQ(items[1].contenu->first.precedente, items[0].contenu->second);
    EXPECT_EQ(items[2].contenu->first.precedente, items[1].contenu->second);
    EXPECT_EQ(items[2].jour, 20001u);
    // The second field of the filter selects by job. Only entry 1 was written for "t1", so one of
    // the three entries comes back, with its body opened.
    const auto lues = c().lire("ana", {std::nullopt, std::string("t1"), std::nullopt}).value();
    ASSERT_EQ(lues.size(), 1u);
    ASSERT_TRUE(lues[0].corps);
    EXPECT_EQ(lues[0].corps->resume, signal());
    EXPECT_EQ(c().verifier("ana").value(), carnet::Verification{});
    EXPECT_TRUE(c().lire("inconnu", {}).value().empty());
    // The heads come back from the disk.
    ASSERT_TRUE(banc.ouvrir());
    // The new journal object has to find both the last number and its digest again: a wrong number
    // would not give 3, and a wrong digest would make the verification below fail.
    EXPECT_EQ(ecrire(), 3u);
    EXPECT_EQ(c().verifier("ana").value(), carnet::Verification{});
}

TEST_F(Journal, RefusJournalises) {
    struct Cas {
        resume::Resume r;
        std::optional<std::string> travail;
        std::string texte;
    };
    // A modification that names no version at all. The lambda below copies it and fills in
    // versions, while the fifth case uses it as it stands to trigger the refusal for a version
    // never put in the store.
    const resume::FichierFusion modifie{
        "a", {}, TypeEntree::Fichier, NatureChangement::Modification, {}, {}, false, {}, {}};
    // Each version a merge names must be in the store for the merging job itself.
    const auto avant = c().magasin().verser("ana", "t", depuis(octets("avant"))).value();
    // Stored under "t2" on purpose. The first two cases merge for job "t", so this version counts
    // as absent for them even though the store holds it, once as the version before and once as
    // the accepted one.
    const auto apres = c().magasin().verser("ana", "t2", depuis(octets("après"))).value();
    auto versions = [&](RefVersion v_avant, std::optional<RefVersion> v_apres) {
        auto f = modifie;
        f.version_avant = v_avant;
        f.version_apres = v_apres;
        return resume::FusionCarnet{{f}, {}, false, false};
    };
    const std::vector<Cas> cas{
        {versions(apres, std::nullopt), "t",
         "entrée refusée (QZ-C10) : version d'avant absente du magasin pour ce travail"},
        {versions(avant, apres), "t",
         "entrée refusée (QZ-C10) : version acceptée absente du magasin pour ce travail"},
        {resume::SceauCarnet{}, {}, "entrée refusée (QZ-C10) : genre réservé à F07"},
        {resume::FusionCarnet{},
         {},
         "entrée refusée (QZ-C10) : FUSION et DEFAIRE exigent un travail"},
        {resume::FusionCarnet{{modifie}, {}, false, false}, "t",
         "entrée refusée (QZ-C10) : version d'avant non versée au magasin (G5)"},
        {signal("a b"), {}, "entrée refusée (QZ-C10) : signal : identifiant mal formé"},
    };
    // Counts the refusals so far. Each refused write must leave exactly one incident entry, so
    // after the third case the journal holds three entries.
    std::uint64_t n = 0;
    for (const auto& k : cas) {
        auto r = c().ecrire_entree("ana", Composant::Revue, k.travail, Auteur::Personne, k.r);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().texte(), k.texte);
        const auto lues = c().lire("ana", {}).value();
        ASSERT_EQ(lues.size(), ++n);
        EXPECT_EQ(lues.back().corps->resume,
                  resume::Resume(resume::IncidentCarnet{"F06", "QZ-C10"}));
        // The incident carries no job, even when the refused entry named "t".
        EXPECT_FALSE(lues.back().travail);
    }
    // A move or a folder has no version before; a change without a way back needs none.
    for (auto f :
         {resume::FichierFusion{
              "b", "a", TypeEntree::Fichier, NatureChangement::Renommage, {}, {}, false, {}, {}},
          resume::FichierFusion{"d",
                                {},
                                TypeEntree::Repertoire,
                                NatureChangement::Suppression,
                                {},
                                {},
                                false,
                                {},
                                {}},
          resume::FichierFusion{
              "e", {}, TypeEntree::Fichier, NatureChangement::Modification, {}, {}, true, {}, {}}})
        EXPECT_TRUE(c().ecrire_entree("ana", Composant::Revue, "t", Auteur::Personne,
                                      resume::FusionCarnet{{f}, {}, false, false}));
}

// The cap applies to the body container, then to the whole envelope.
TEST_F(Journal, PlafondDuCorpsEtDeLEntree) {
    auto corps_de = [](std::size_t l) {
        return carnet::Corps{2, resume::SignalCarnet{"F03", std::string(l, 's'), 1}, {}};
    };
    // Measures what the encoding adds around the name, so that a body can be built to an exact
    // size. The probe is long because CBOR writes a string length between 65536 and 2^32-1 in a
    // head of constant size; a short probe would have a smaller head and give a wrong overhead for
    // names near 1 MB.
    const std::size_t surcout =
        cbor::encoder(corps_de(100'000), cbor::dialecte_journal, std::nullopt)->size() - 100'000;
    // Takes the wanted size of the encoded body and subtracts the overhead to get the name's
    // length. It calls ajouter_entree, not ecrire_entree, so a refusal comes back without an
    // incident entry being written.
    auto ajouter = [&](std::size_t taille_corps) {
        return c().ajouter_entree("ana", std::nullopt, Auteur::Service,
                                  corps_de(taille_corps - surcout).resume);
    };
    // The cap is 1,048,576 bytes, so this body is one byte over and the message quotes its exact
    // size.
    auto trop = ajouter(1'048'577);
    ASSERT_FALSE(trop);
    EXPECT_EQ(trop.error().texte(),
              "entrée refusée (QZ-C10) : message de 1048577 octets, au-delà du plafond de 1 Mo");
    // This body fits the cap exactly and passes the first check, but the envelope around it goes
    // over. That second refusal is reported under the case Interne.
    auto entree_trop = ajouter(1'048'576);
    ASSERT_FALSE(entree_trop);
    EXPECT_EQ(entree_trop.error().cas, ErreurCarnet::Cas::Interne);
    EXPECT_NE(entree_trop.error().texte().find("au-delà du plafond de 1 Mo"), std::string::npos);
    // Neither refusal wrote anything or used up a number, so the next entry is still 0.
    EXPECT_TRUE(c().lire("ana", {}).value().empty());
    EXPECT_EQ(ecrire(), 0u);
}

TEST_F(Journal, TravailOublie) {
    ecrire("ana", "t1");
    // Marks the job as forgotten directly in the table held in memory, which is where the journal
    // looks on the next write.
    c().cles().table().personne("ana")->oublies.push_back({"t1", 1, 2});
    auto r = c().ecrire_entree("ana", Composant::Travaux, "t1", Auteur::Service, signal());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texte(), "ce travail a été oublié");
    // Unlike the refusals under QZ-C10, this one leaves no incident: the journal still holds only
    // the entry written before the job was forgotten.
    EXPECT_EQ(c().lire("ana", {}).value().size(), 1u);
}

TEST_F(Journal, CorpsIllisibleSansCleDeTravail) {
    ecrire("ana", "t1");
    // Dropping the job keys makes the body unreadable, but the entry is still listed with its job
    // name and verification still passes. The chain therefore does not depend on being able to
    // open the bodies.
    c().cles().table().personne("ana")->travaux.clear();
    const auto lues = c().lire("ana", {}).value();
    ASSERT_EQ(lues.size(), 1u);
    EXPECT_FALSE(lues[0].corps);
    EXPECT_EQ(lues[0].travail, "t1");
    EXPECT_EQ(c().verifier("ana").value(), carnet::Verification{});
}

TEST_F(Journal, VerificationTrouveLaPremiereEntreeFautive) {
    for (int i = 0; i < 3; ++i) ecrire();
    // The three entries are numbered 0, 1 and 2, all on day 20000, where the bench's clock starts.
    const fs::path seg = segment("ana", 20000);
    auto contenu = carnet::lire_fichier(seg).value();
    const auto items = c().lire_segment("ana", 20000, seg).value();
    // Removing the middle entry breaks the chain at its number.
    std::vector<std::uint8_t> sans(
        contenu.begin(), contenu.begin() + static_cast<std::ptrdiff_t>(items.trames[1].debut));
    // Keeps everything before frame 1 and everything from frame 2 on. Both remaining frames are
    // intact, so only the chain between them can show the loss.
    sans.insert(sans.end(), contenu.begin() + static_cast<std::ptrdiff_t>(items.trames[2].debut),
                contenu.end());
    std::ofstream(seg, std::ios::binary)
        .write(reinterpret_cast<const char*>(sans.data()),
               static_cast<std::streamsize>(sans.size()));
    // The failure names the number that was expected and not found, 1, and the day of the segment,
    // not the number 2 of the entry that stands there.
    EXPECT_EQ(c().verifier("ana").value(), (carnet::Verification{carnet::Echec{1, 20000}, {}}));
}

// Whatever a repair cuts is kept beside the segment, under a name the listing passes over. A
// cut that may have taken acknowledged entries (a damaged byte, in the middle of the day or
// in its last entry) is recorded by an incident entry that verification reports; a torn tail
// alone, an append never acknowledged, is not.
TEST_F(Journal, ReparationGardeToutCeQuElleCoupe) {
    struct Cas {
        const char* nom;
        // Damages the bytes of three entries; the offset the repair must cut at.
        std::function<std::size_t(std::vector<std::uint8_t>&, const carnet::SegmentLu&)> abimer;
        bool incident;
    };
    const std::vector<Cas> cas{
        {"queue dechiree",
         [](auto& o, const auto&) {
             // Three loose bytes after the last whole frame imitate an interrupted append. The cut
             // is at the size before they were added, so no entry is lost.
             o.insert(o.end(), {'a', 'b', 'c'});
             return o.size() - 3;
         },
         false},
        {"marqueur du milieu",
         [](auto& o, const auto& lu) {
             // Damages the first byte of frame 1. The cut starts there and also takes frame 2,
             // which is itself undamaged.
             o[lu.trames[1].debut] = 0x02;
             return lu.trames[1].debut;
         },
         true},
        {"chiffre de la derniere",
         [](auto& o, const auto& lu) {
             // Flips one bit well inside the last frame. Its start and length still read normally,
             // so only its content can give it away.
             o[lu.trames[2].debut + 40] ^= 0x10;
             return lu.trames[2].debut;
         },
         true},
        {"longueur de la derniere",
         [](auto& o, const auto& lu) {
             // Damages the length of the last frame. This must still count as a possibly
             // acknowledged entry and be recorded, unlike the loose bytes of the first case.
             o[lu.trames[2].debut + 3] = 0x7f;
             return lu.trames[2].debut;
         },
         true},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.nom);
        DossierTemporaire dt;
        Banc b(dt.chemin());
        ASSERT_TRUE(b.ouvrir());
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(b.carnet->ecrire_entree("ana", Composant::Travaux, std::nullopt,
                                                Auteur::Service, signal()));
        const fs::path seg = b.carnet->dossier_personne("ana") / carnet::nom_segment(20000);
        auto contenu = carnet::lire_fichier(seg).value();
        const std::size_t coupe =
            k.abimer(contenu, b.carnet->lire_segment("ana", 20000, seg).value());
        // The damage is written while the old journal is still open. The next ouvrir() drops that
        // journal first and then repairs each person, so the repair works from these bytes.
        std::ofstream(seg, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(contenu.data()),
                   static_cast<std::streamsize>(contenu.size()));

        ASSERT_TRUE(b.ouvrir());
        // The segment holds what came before the cut, then the incident entry, if any.
        const auto apres = carnet::lire_fichier(seg).value();
        EXPECT_EQ(apres.size() > coupe, k.incident);
        // The end is limited to the shorter length so that, if the repair cut too much, the
        // comparison fails instead of reading past the end of the file's bytes.
        EXPECT_TRUE(std::equal(
            contenu.begin(), contenu.begin() + static_cast<std::ptrdiff_t>(coupe), apres.begin(),
            apres.begin() + static_cast<std::ptrdiff_t>(std::min(coupe, apres.size()))));
        // The kept file is named after the segment and the offset of the cut, and holds everything
        // from that offset to the end of the damaged content.
        fs::path garde = seg;
        garde += ".coupe-" + std::to_string(coupe);
        EXPECT_EQ(carnet::lire_fichier(garde).value(),
                  std::vector<std::uint8_t>(contenu.begin() + static_cast<std::ptrdiff_t>(coupe),
                                            contenu.end()));
        EXPECT_EQ(carnet::segments_personne(seg.parent_path()).size(), 1u);
        const auto v = b.carnet->verifier("ana").value();
        EXPECT_FALSE(v.echec);
        const auto lues = b.carnet->lire("ana", {}).value();
        ASSERT_EQ(v.reparations.size(), k.incident ? 1u : 0u);
        // No number of the three acknowledged entries is handed out again.
        const std::uint64_t suivante = k.incident ? 4 : 3;
        // The incident takes number 3 even when the cut removed entries 1 and 2, so the journal
        // then goes from 0 to 3 and verification accepts the gap as a repair. The next write gets
        // 4. After a torn tail nothing was lost and the next write gets 3.
        if (k.incident) {
            EXPECT_EQ(v.reparations[0].n, 3u);
            EXPECT_EQ(lues.back().corps->resume,
                      resume::Resume(resume::IncidentCarnet{"F07", "QZ-C11"}));
        }
        // Reopening again neither cuts nor reports anything more.
        ASSERT_TRUE(b.ouvrir());
        EXPECT_EQ(b.carnet->verifier("ana").value(), v);
        EXPECT_EQ(
            b.carnet
                ->ecrire_entree("ana", Composant::Travaux, std::nullopt, Auteur::Service, signal())
                .value(),
            suivante);
    }
}

// An incident entry that cannot be appended at start-up is appended at the next start.
TEST(Reparation, IncidentNonEcritReporteAuDemarrageSuivant) {
    DossierTemporaire dt;
    // Declared before the bench, which keeps a reference to it and must not outlive it.
    plateforme::FichiersFragiles f;
    Banc b(dt.chemin(), f);
    ASSERT_TRUE(b.ouvrir());
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(b.carnet->ecrire_entree("ana", Composant::Travaux, std::nullopt,
                                            Auteur::Service, signal()));
    const fs::path seg = b.carnet->dossier_personne("ana") / carnet::nom_segment(20000);
    auto contenu = carnet::lire_fichier(seg).value();
    // Flips a bit 20 bytes before the end, which lies in the last entry, so the repair cuts entry
    // 1 and owes an incident.
    contenu[contenu.size() - 20] ^= 1;
    std::ofstream(seg, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(contenu.data()),
               static_cast<std::streamsize>(contenu.size()));
    // The first write keeps the cut bytes; the second is the incident entry's frame.
    f.programmer(2, plateforme::Panne::Echec, {plateforme::Appel::Ecrire}, ENOSPC);
    // Opening succeeds although the incident could not be written: a full disk must not keep the
    // journal from starting.
    ASSERT_TRUE(b.ouvrir());
    EXPECT_TRUE(b.carnet->verifier("ana").value().reparations.empty());
    // The cut is already made by now, so this start has to learn from what the previous one left
    // on disk that an incident is still owed. The third start must not add a second one.
    ASSERT_TRUE(b.ouvrir());
    EXPECT_EQ(b.carnet->verifier("ana").value().reparations.size(), 1u);
    ASSERT_TRUE(b.ouvrir());
    EXPECT_EQ(b.carnet->verifier("ana").value().reparations.size(), 1u);
}

// A clock that steps back past midnight keeps the entry in the newest day.
TEST_F(Journal, HorlogeQuiReculeAvantMinuit) {
    banc.horloge->regler(20001 * jour_ms + 10);
    ecrire();
    // Day 20000 at 13:53:20, earlier than the entry just written on day 20001. Entry 1 must still
    // go into the segment of day 20001, so no segment for day 20000 appears.
    banc.horloge->regler(20000 * jour_ms + 50'000'000);
    EXPECT_EQ(ecrire(), 1u);
    EXPECT_FALSE(fs::exists(segment("ana", 20000)));
    EXPECT_EQ(c().verifier("ana").value(), carnet::Verification{});
    // The clock still shows day 20000 after the reopening, so the newest day has to be recovered
    // from the segments on disk.
    ASSERT_TRUE(banc.ouvrir());
    EXPECT_EQ(ecrire(), 2u);
    EXPECT_EQ(c().verifier("ana").value(), carnet::Verification{});
}

TEST_F(Journal, SceauPermetUnDebutEfface) {
    ecrire();
    ecrire();
    const auto avant = c().lire_personne("ana").value();
    banc.horloge->avancer(jour_ms);
    // The seal names day 20000, its last entry number 1 and that entry's digest. It goes through
    // ajouter_entree because ecrire_entree refuses seals. It becomes entry 2, on day 20001.
    ASSERT_TRUE(c().ajouter_entree("ana", std::nullopt, Auteur::Service,
                                   resume::SceauCarnet{20000, 1, avant[1].contenu->second}));
    ecrire();
    // The journal now starts at entry 2. That is accepted because this entry is the seal, and it
    // names the predecessor that was deleted.
    fs::remove(segment("ana", 20000));
    EXPECT_EQ(c().verifier("ana").value(), carnet::Verification{});
    // Without a seal naming its predecessor, a journal that starts later fails at its start.
    banc.horloge->avancer(jour_ms);
    EXPECT_EQ(ecrire(), 4u);
    // Removes entry 2, the seal, together with entry 3. Entry 4 is now first and nothing vouches
    // for what came before it, so the failure is at number 4, day 20002.
    fs::remove(segment("ana", 20001));
    EXPECT_EQ(c().verifier("ana").value(), (carnet::Verification{carnet::Echec{4, 20002}, {}}));
}

TEST_F(Journal, CleDeDouble) {
    const auto generation = c().cles().table().generation;
    const auto a = c().cle_de_double("etat").value();
    EXPECT_EQ(c().cles().table().generation, generation + 1);
    // The first call created the key and saved the table, which raised the generation by one.
    // Asking for the same name again returns that key without another save.
    const auto b = c().cle_de_double("etat").value();
    EXPECT_EQ(c().cles().table().generation, generation + 1);
    EXPECT_EQ(a.cle, b.cle);
    const auto scelle = a.chiffrer(octets("x")).value();
    // Opening needs the name "etat" as context, so data sealed under one name does not open under
    // another.
    EXPECT_EQ(crypto::ouvrir(a.cle, octets("etat"), scelle), octets("x"));
}

}  // namespace
}  // namespace essai
