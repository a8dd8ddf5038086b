// The service's ports on their own: version references, the plan store, the resolution of
// targets and the file applier's refusals and clean-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "gruv_test/dossier.hpp"
#include "plateforme/fichiers_fragiles.hpp"
#include "socle/hexa.hpp"
#include "tesku_carnet/cles.hpp"
#include "tesku_carnet/coffre.hpp"
#include "tesku_carnet/crypto.hpp"
#include "tesku_objets/cbor/codec.hpp"
#include "tesku_service/ports/adaptateurs.hpp"
#include "tesku_service/ports/references.hpp"
#include "tesku_service/ports/volume.hpp"

namespace fs = std::filesystem;
namespace cbor = tesku_objets::cbor;
using tesku_objets::condense::Condense;
using tesku_revue::ports::CodeApplication;
using tesku_revue::ports::DemandeApplication;
namespace operations_reelles = tesku_revue::ports::operations_reelles;
namespace adaptateurs = tesku_service::adaptateurs;
namespace reel = tesku_service::reel;
namespace service = tesku_service::service;

namespace {

// Records shaped like a reference but broken in one way each.
struct AvecQuatrieme {
    std::vector<std::uint8_t> adresse;
    std::string condense;
    std::uint64_t taille = 0;
    // The surplus key: the three others are right, yet a map with this fourth one must be refused.
    std::uint64_t autre = 0;
    static constexpr auto champs = std::tuple{cbor::champ("adresse", &AvecQuatrieme::adresse),
                                              cbor::champ("condense", &AvecQuatrieme::condense),
                                              cbor::champ("taille", &AvecQuatrieme::taille),
                                              cbor::champ("autre", &AvecQuatrieme::autre)};
};
// The expected keys and types, declared in another order. Unlike the record above, this one must
// decode to the same reference.
struct AutreOrdre {
    std::uint64_t taille = 0;
    std::string condense;
    std::vector<std::uint8_t> adresse;
    static constexpr auto champs = std::tuple{cbor::champ("taille", &AutreOrdre::taille),
                                              cbor::champ("condense", &AutreOrdre::condense),
                                              cbor::champ("adresse", &AutreOrdre::adresse)};
};
// Plain vector and string members let a test give the address 31 or 33 bytes, or spell the digest
// in another way, which the reference type with its fixed address array does not allow.
struct Trois {
    std::vector<std::uint8_t> adresse;
    std::string condense;
    std::uint64_t taille = 0;
    static constexpr auto champs = std::tuple{cbor::champ("adresse", &Trois::adresse),
                                              cbor::champ("condense", &Trois::condense),
                                              cbor::champ("taille", &Trois::taille)};
};

// Builds the text form by hand, "v1:" followed by the hexadecimal of the encoded map, so that the
// decoder is tried on input encoder_ref would not produce. The encoding result is dereferenced
// unchecked: pass only records the journal dialect can encode.
template <class T>
std::string en_ref(const T& v) {
    return "v1:" + socle::vers_hexa(*cbor::encoder(v, cbor::dialecte_journal));
}

TEST(References, AllerRetourEtFormesRefusees) {
    tesku_carnet::RefVersion r;
    r.adresse.octets.fill(7);
    r.condense = Condense::de_octets(std::string_view("abc"));
    // The sizes sit on either side of CBOR's integer widths: 0 and 23 fit in the first byte, 24
    // takes one more byte, 65536 takes four more, and ~0 takes eight.
    for (const std::uint64_t taille : {0ull, 23ull, 24ull, 65536ull, ~0ull}) {
        r.taille = taille;
        EXPECT_EQ(adaptateurs::decoder_ref(adaptateurs::encoder_ref(r)), r) << taille;
    }
    // After the loop r still holds the last size, 2^64 - 1, and the references built below from
    // r.taille carry it too.
    const std::string ref = adaptateurs::encoder_ref(r);
    std::string majuscules = ref;
    // Starts after the three characters of "v1:". Hexadecimal digits may be in either case, while
    // a capital "V" in the prefix is among the refused forms below.
    for (std::size_t i = 3; i < majuscules.size(); ++i)
        majuscules[i] = static_cast<char>(std::toupper(majuscules[i]));
    EXPECT_EQ(adaptateurs::decoder_ref(majuscules), r);

    // Thirty-two bytes of 7, matching the fill(7) above, so that the hand-made records can compare
    // equal to r.
    const std::vector<std::uint8_t> adresse(32, 7);
    const std::string texte = r.condense.texte();
    std::string digest_majuscule = texte;
    // Index 7 is just past "sha256:", so only the digits of the digest change case.
    for (std::size_t i = 7; i < digest_majuscule.size(); ++i)
        digest_majuscule[i] = static_cast<char>(std::toupper(digest_majuscule[i]));
    EXPECT_EQ(adaptateurs::decoder_ref(en_ref(AutreOrdre{r.taille, texte, adresse})), r);
    EXPECT_EQ(adaptateurs::decoder_ref(en_ref(Trois{adresse, digest_majuscule, r.taille})), r);
    // The address may come as an array of integers, and what follows the map is not read.
    EXPECT_EQ(adaptateurs::decoder_ref(
                  "v1:" + socle::vers_hexa(*cbor::encoder(Trois{adresse, texte, r.taille},
                                                          cbor::dialecte_socket))),
              r);
    EXPECT_EQ(adaptateurs::decoder_ref(ref + "ff00"), r);
    // The text-level faults come first: a capital prefix, an odd number of digits, an empty body,
    // a missing colon, and "zz" in place of the first byte. Then come well-formed maps with wrong
    // contents: a fourth key, an address one byte short or long, and a digest of a single byte.
    for (const std::string& mauvaise :
         {std::string("V") + ref.substr(1), ref.substr(0, ref.size() - 1), std::string("v1:"),
          std::string("v1"), ref.substr(0, 3) + "zz" + ref.substr(5),
          en_ref(AvecQuatrieme{adresse, texte, 1, 2}),
          en_ref(Trois{std::vector<std::uint8_t>(31, 7), texte, 1}),
          en_ref(Trois{std::vector<std::uint8_t>(33, 7), texte, 1}),
          en_ref(Trois{adresse, "sha256:00", 1})})
        EXPECT_FALSE(adaptateurs::decoder_ref(mauvaise).has_value()) << mauvaise;
}

// A journal of its own in a temporary data folder, shared as the service shares it.
struct Monde {
    // Declared first, so destroyed last, after the journal and the other members that work inside
    // this folder.
    gruv_test::DossierTemporaire d;
    std::shared_ptr<service::CarnetPartage> carnet;
    std::shared_ptr<service::DossiersCouverts> couverts =
        std::make_shared<service::DossiersCouverts>();
    std::shared_ptr<service::DoublesPartages> doubles =
        std::make_shared<service::DoublesPartages>();
    // The address of this member and that of horloge go into the copy provider's configuration, so
    // a Monde must stay where it was built: a copied or moved one would still refer to the first
    // object's members.
    tesku_double::place::PlaceSysteme place;
    tesku_objets::temps::HorlogeSysteme horloge;
    fs::path reel;

    Monde() {
        // Both folders are made before the vault and the keys are opened, since those place their
        // files inside them.
        fs::create_directories(d / "donnees" / "carnet");
        fs::create_directories(d / "donnees" / "coffre");
        auto coffre = tesku_carnet::coffre::CoffreFichierNonProtege::ouvrir_ou_creer(
            d / "donnees" / "coffre" / "c", plateforme::fichiers_systeme());
        auto cles = tesku_carnet::cles::GestionCles::ouvrir(
            d / "donnees" / "carnet" / "cles", std::move(*coffre), plateforme::fichiers_systeme());
        carnet = std::shared_ptr<service::CarnetPartage>(new service::CarnetPartage{
            {},
            tesku_carnet::carnet::Carnet(d / "donnees" / "carnet", std::move(*cles),
                                         std::make_shared<tesku_objets::temps::HorlogeSysteme>(),
                                         std::make_unique<tesku_service::ports::VolumeDuMagasin>(
                                             d / "donnees" / "carnet"))});
        doubles->fournisseur = std::make_unique<tesku_double::copie::FournisseurCopie>(
            tesku_double::copie::Configuration{d / "donnees" / "doubles", &place, &horloge,
                                               &plateforme::fichiers_systeme(), 1});
        // Tests lay out a job's copy here as the id of the double, then the name of the real
        // folder, then the path: "d9/proj/n.txt" is the source for "n.txt" under reel.
        doubles->reprises = d / "donnees" / "reprises";
        reel = d / "proj";
        fs::create_directories(reel);
        // Registers the real folder as covered. A root that is not in this set is refused as
        // HorsDossiers, whatever path goes with it.
        couverts->dossiers.insert(reel.string());
    }
    // The context has no undo and no known plan, so this applier refuses to write versions from
    // the store; tests that need them build their own context. The file layer is passed by
    // pointer, so a fault-injecting one must outlive the applier.
    reel::ApplicateurReel applicateur(
        plateforme::Fichiers& fichiers = plateforme::fichiers_systeme()) {
        return reel::ApplicateurReel(reel::ApplicateurReel::Contexte{
            "p", std::nullopt, std::nullopt, {}, couverts, doubles, carnet, &fichiers});
    }
};

// Opening an existing file this way truncates it in place: it keeps its inode and its mode, and
// only its contents and times change. Tests that need a different file under the same name must
// rename one over it.
void ecrire(const fs::path& p, std::string_view contenu) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contenu;
}

TEST(DepotPlans, NomsRemplacementEtFichiersIgnores) {
    Monde m;
    auto depot = adaptateurs::DepotPlansScelles::ouvrir(*m.carnet, m.d / "donnees",
                                                        plateforme::fichiers_systeme());
    ASSERT_TRUE(depot.has_value());
    // The mask keeps the nine permission bits, which must amount to 0700: the folder is for its
    // owner alone.
    EXPECT_EQ(fs::status(depot->dossier()).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_TRUE(depot->ecrire("fusion-t1-1", {1, 2, 3}));
    // A second write under the same id replaces the first, so {1, 2, 3} must not come back from
    // lire_tous.
    ASSERT_TRUE(depot->ecrire("fusion-t1-1", {4}));
    // An empty plan is valid content. It is stored and read back as an empty vector, not taken for
    // an absent one.
    ASSERT_TRUE(depot->ecrire("fusion-t2-1", {}));
    EXPECT_NE(adaptateurs::DepotPlansScelles::nom_fichier("fusion-t1-1"),
              adaptateurs::DepotPlansScelles::nom_fichier("fusion-t2-1"));
    // The plan itself has no bytes, so the 28 bytes on disk are all added by sealing.
    EXPECT_EQ(fs::file_size(depot->dossier() /
                            adaptateurs::DepotPlansScelles::nom_fichier("fusion-t2-1")),
              28u);
    // A leftover temporary copy and a plan sealed under another key are never read.
    fs::copy_file(depot->dossier() / adaptateurs::DepotPlansScelles::nom_fichier("fusion-t1-1"),
                  depot->dossier() / "abc.tmp");
    // Sealed under a fresh random key, so the bytes are a genuine sealed message that the store's
    // own key cannot open. One such file must not stop the others from being read.
    auto etranger = tesku_carnet::crypto::sceller(
        tesku_carnet::crypto::Cle::aleatoire(),
        std::span(reinterpret_cast<const std::uint8_t*>(adaptateurs::nom_cle_plans.data()),
                  adaptateurs::nom_cle_plans.size()),
        std::vector<std::uint8_t>{9});
    ASSERT_TRUE(etranger.has_value());
    std::ofstream(depot->dossier() / std::string(64, 'a'), std::ios::binary)
        .write(reinterpret_cast<const char*>(etranger->data()),
               static_cast<std::streamsize>(etranger->size()));
    auto tous = depot->lire_tous();
    // The order in which plans come back is not relied on, so they are sorted before comparison;
    // the empty vector sorts ahead of {4}.
    std::sort(tous.begin(), tous.end());
    EXPECT_EQ(tous, (std::vector<std::vector<std::uint8_t>>{{}, {4}}));
    depot->effacer("fusion-t1-1");
    // Erasing an id that was never written must do nothing and leave the remaining plan in place.
    depot->effacer("jamais");
    EXPECT_EQ(depot->lire_tous(), (std::vector<std::vector<std::uint8_t>>{{}}));
}

// A real file larger than the store could ever keep is refused as a full store, without being
// read; one within the cap is kept.
TEST(Versions, FichierPlusGrosQueLePlafondRefuseSansLecture) {
    Monde m;
    adaptateurs::MagasinDeVersions versions("p", m.carnet, m.couverts);
    std::uint64_t plafond = 0;
    {
        // The journal is shared behind verrou, so the cap is read under it. The inner block ends
        // the hold before verser is called on the same journal.
        std::lock_guard garde(m.carnet->verrou);
        plafond = m.carnet->carnet.magasin().etat_disque("p").plafond;
    }
    ASSERT_GT(plafond, 0u);
    // Creating the file empty and then extending it gives it a size without writing any data, so
    // the test need not fill the disk. One byte past the cap is the smallest size that must be
    // refused.
    std::ofstream(m.reel / "enorme.bin").close();
    fs::resize_file(m.reel / "enorme.bin", plafond + 1);
    ecrire(m.reel / "petit.txt", "petit");
    const auto gros = versions.verser("t1", {m.reel.string(), "enorme.bin"});
    ASSERT_FALSE(gros.has_value());
    EXPECT_EQ(gros.error(), tesku_revue::ports::ErreurVersement::Plein);
    const auto petit = versions.verser("t1", {m.reel.string(), "petit.txt"});
    ASSERT_TRUE(petit.has_value());
    // The five bytes of "petit".
    EXPECT_EQ(petit->taille, 5u);
}

TEST(Resolution, CheminsRefusesEtLiensSurLeChemin) {
    Monde m;
    ecrire(m.reel / "f.txt", "x");
    fs::create_directories(m.d / "ailleurs");
    // A link that lies inside the covered folder but leads out of it, to show that resolution goes
    // by what stands on the path and not by its text alone.
    fs::create_directory_symlink(m.d / "ailleurs", m.reel / "lien");
    reel::LecteurDossiersCouverts lecteur(m.couverts);
    struct Cas {
        std::string racine, chemin;
        // Empty means that the path must resolve.
        std::optional<CodeApplication> erreur;
    };
    const std::string r = m.reel.string();
    // An empty path names the root, and missing folders are accepted since a target may not exist
    // yet. Dot components, empty components, a trailing slash, a backslash, an absolute path or an
    // unknown root count as outside the folders. A link is refused both as the last component and
    // on the way to it.
    for (const Cas& c :
         {Cas{r, "", std::nullopt}, Cas{r, "nouveau/dossier/f", std::nullopt},
          Cas{r, "./f.txt", CodeApplication::HorsDossiers},
          Cas{r, "a/../f.txt", CodeApplication::HorsDossiers},
          Cas{r, "a//b", CodeApplication::HorsDossiers},
          Cas{r, "a/", CodeApplication::HorsDossiers},
          Cas{r, "a\\b", CodeApplication::HorsDossiers},
          Cas{r, "/etc/passwd", CodeApplication::HorsDossiers},
          Cas{(m.d / "autre").string(), "f", CodeApplication::HorsDossiers},
          Cas{r, "lien", CodeApplication::PointRefuse},
          Cas{r, "lien/f", CodeApplication::PointRefuse}, Cas{r, "f.txt/g", std::nullopt}}) {
        auto res = lecteur.resoudre({c.racine, c.chemin});
        EXPECT_EQ(res.has_value(), !c.erreur) << c.chemin;
        if (!res && c.erreur) {
            EXPECT_EQ(res.error().code, *c.erreur) << c.chemin;
        }
    }
    // The limit is far above the file's one byte: reading stops at the end of the file and returns
    // just what is there.
    auto debut = lecteur.lire_debut({r, "f.txt"}, 10'000'000);
    // Two layers are checked: the outer one says the read worked, the inner one that there was a
    // file to read.
    ASSERT_TRUE(debut && *debut);
    EXPECT_EQ(**debut, std::vector<std::uint8_t>{'x'});
    // The root is a folder and has no digest, so the call succeeds with an empty optional rather
    // than an error.
    EXPECT_FALSE(*lecteur.condense({r, ""}));
    // Nothing stands below a file: the path is absent, not an error.
    const auto sous_un_fichier = lecteur.existe({r, "f.txt/g"});
    ASSERT_TRUE(sous_un_fichier.has_value());
    EXPECT_FALSE(*sous_un_fichier);
    // The path resolves, yet no parent folder comes with it, because "f.txt" is not one. Callers
    // have to test dossier before using it.
    EXPECT_FALSE(lecteur.resoudre({r, "f.txt/g"})->dossier.has_value());
}

TEST(Applicateur, RefusAvantToutChangement) {
    Monde m;
    ecrire(m.reel / "garde.txt", "à moi");
    // The link points at a file that does not exist. Were it followed, the write would create that
    // file outside the folder, which is checked at the end.
    fs::create_symlink(m.d / "ailleurs.txt", m.reel / "lien.txt");
    // Only a file is ever replaced: a pipe or a folder in its place stays.
    ASSERT_EQ(::mkfifo((m.reel / "tube").c_str(), 0600), 0);
    fs::create_directories(m.reel / "dossier");
    // A copy left from an interrupted plan, read from where start-up set it aside.
    ecrire(m.doubles->reprises / "d9" / "proj" / "n.txt", "nouveau");
    const Condense bon = Condense::de_octets(std::string_view("nouveau"));
    // Builds a write whose source is n.txt of the copy "d9", seven bytes long like "nouveau". Only
    // the target, the expected digest and the permission to replace vary, so a refusal can be
    // traced to one of them.
    auto ecriture = [&](std::string chemin, Condense c, bool remplacer) {
        return operations_reelles::Ecrire{
            {m.reel.string(), std::move(chemin)},
            tesku_revue::fusion::SourceDouble{tesku_objets::ids::IdDouble("d9"), "n.txt", false},
            {},
            c,
            7,
            remplacer};
    };
    struct Cas {
        tesku_revue::ports::OperationReelle op;
        std::string autorisation;
        std::string texte;
    };
    // Each request has one thing wrong: no authorisation, an existing target without leave to
    // replace it, a target that is a link, a pipe or a folder, a digest that does not match, a
    // stored version that no plan allows, or a deletion whose saved version the store does not
    // know. The last one matters most for data: garde.txt stays because its contents could not be
    // brought back.
    const std::vector<Cas> cas{
        {ecriture("x.txt", bon, false), "", "panne : demande sans autorisation"},
        {ecriture("garde.txt", bon, false), "a", "la cible existe déjà"},
        {ecriture("lien.txt", bon, true), "a", "point d'analyse refusé"},
        {ecriture("tube", bon, true), "a", "point d'analyse refusé"},
        {ecriture("dossier", bon, true), "a", "point d'analyse refusé"},
        {ecriture("x.txt", Condense{}, false), "a", "octets copiés différents du condensé attendu"},
        {operations_reelles::Ecrire{{m.reel.string(), "x.txt"},
                                    tesku_revue::fusion::SourceMagasin{
                                        tesku_revue::fusion::RefVersion{"v1:00"}, std::nullopt},
                                    {},
                                    bon,
                                    7,
                                    false},
         "a", "panne : version du magasin hors d'un plan de retour"},
        {operations_reelles::Supprimer{{m.reel.string(), "garde.txt"}, std::string("v1:00")}, "a",
         "panne : versement inconnu du magasin"},
    };
    // One applier serves the whole list, so the successful write after the loop also shows that
    // refusals leave it usable.
    auto applicateur = m.applicateur();
    for (const auto& c : cas) {
        auto r = applicateur.appliquer_fichier(
            DemandeApplication{"p", "fusion-t1-1", c.autorisation, c.op});
        ASSERT_FALSE(r.has_value()) << c.texte;
        EXPECT_EQ(r.error().texte(), c.texte);
    }
    // The very request that failed first for want of an authorisation now succeeds with one, which
    // shows that its target and source were fine.
    auto r = applicateur.appliquer_fichier(
        DemandeApplication{"p", "fusion-t1-1", "a", ecriture("x.txt", bon, false)});
    ASSERT_TRUE(r.has_value()) << r.error().texte();
    std::size_t entrees = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(m.reel)) ++entrees;
    EXPECT_EQ(entrees, 5u);  // garde.txt, lien.txt, tube, dossier, x.txt: no temporary file
    EXPECT_TRUE(fs::is_fifo(m.reel / "tube"));
    EXPECT_TRUE(fs::is_directory(m.reel / "dossier"));
    EXPECT_FALSE(fs::exists(m.d / "ailleurs.txt"));
    // The applier was built for "p", so a request made for "q" is refused even though the rest of
    // it is acceptable.
    auto autre = applicateur.appliquer_fichier(
        DemandeApplication{"q", "fusion-t1-1", "a", ecriture("y.txt", bon, false)});
    EXPECT_FALSE(autre.has_value());
}

// A file that cannot be opened reads as an empty string, so check existence separately where
// absent and empty must be told apart.
std::string lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Counts by the name prefix of temporary files and looks at this folder only, not below it.
std::size_t temporaires(const fs::path& dossier) {
    std::size_t n = 0;
    for (auto& e : fs::directory_iterator(dossier))
        if (e.path().filename().string().starts_with(".tesku-")) ++n;
    return n;
}

// Writes prepared together touch nothing real until they are put in place, flushed all before
// any is renamed; each is then put in place only over the very file it was prepared over, and
// one that fails leaves its target as it was and no temporary file behind.
TEST(Applicateur, EcrituresPrepareesPuisMisesEnPlace) {
    Monde m;
    // Declared before the applier, which keeps a pointer to it, so that it is still alive when the
    // applier is destroyed.
    plateforme::FichiersFragiles fichiers;
    const std::vector<std::string> noms{"a", "b", "c", "d", "e", "f"};
    for (const auto& n : noms) {
        ecrire(m.doubles->reprises / "d9" / "proj" / n, "neuf " + n);
        // "c" is the only name with no real file behind it: it stands for a creation, and its
        // request below does not allow replacing.
        if (n != "c") ecrire(m.reel / n, "vieux " + n);
    }
    auto applicateur = m.applicateur(fichiers);
    for (const auto& n : noms) {
        const std::string octets = "neuf " + n;
        auto r = applicateur.preparer_ecriture(DemandeApplication{
            "p", "fusion-t1-1", "a",
            operations_reelles::Ecrire{
                {m.reel.string(), n},
                tesku_revue::fusion::SourceDouble{tesku_objets::ids::IdDouble("d9"), n, false},
                {},
                Condense::de_octets(std::string_view(octets)),
                octets.size(),
                n != "c"}});
        ASSERT_TRUE(r.has_value()) << n << ": " << r.error().texte();
        // True here means that the write is prepared and waiting for installer_ecritures.
        EXPECT_TRUE(*r) << n;
    }
    // Bytes other than those the digest names are refused as they are prepared, leaving nothing.
    const auto faux = applicateur.preparer_ecriture(DemandeApplication{
        "p", "fusion-t1-1", "a",
        operations_reelles::Ecrire{
            {m.reel.string(), "a"},
            tesku_revue::fusion::SourceDouble{tesku_objets::ids::IdDouble("d9"), "a", false},
            {},
            Condense{},
            6,
            true}});
    ASSERT_FALSE(faux.has_value());
    EXPECT_EQ(faux.error().code, CodeApplication::CondenseDifferent);
    EXPECT_EQ(lire(m.reel / "a"), "vieux a");
    EXPECT_FALSE(fs::exists(m.reel / "c"));
    // Six writes are waiting and each has its temporary file; the refused seventh has left none.
    EXPECT_EQ(temporaires(m.reel), noms.size());

    // Meanwhile the person rewrites one file, makes the new one, makes one executable and
    // replaces one by another file; and the flush of the last one fails.
    ecrire(m.reel / "b", "la personne");
    ecrire(m.reel / "c", "la personne");
    // The contents of "d" stay the same: a change of mode alone is enough for the write to be
    // refused.
    fs::permissions(m.reel / "d", fs::perms(0755));
    // The newcomer has the very bytes of the old "e". Only its identity differs, so comparing
    // contents would miss the replacement.
    ecrire(m.reel / "e.autre", "vieux e");
    fs::rename(m.reel / "e.autre", m.reel / "e");
    // Waiting files are flushed in the order they were prepared and before any rename, so the
    // sixth flush is that of "f". An extra flush ahead of them would shift the failure to another
    // file.
    fichiers.programmer(6, plateforme::Panne::Echec, {plateforme::Appel::Vider}, EIO);
    const auto r = applicateur.installer_ecritures();
    // One result for each prepared write, in the order of preparation, so r[k] belongs to noms[k].
    // A failure does not cut the list short: "a" lands although the five others fail.
    ASSERT_EQ(r.size(), noms.size());
    EXPECT_TRUE(r[0].has_value());
    // "c" gets CibleExiste and not CibleChangee because it was prepared as a new file and
    // something now stands there.
    const std::vector<std::pair<std::size_t, CodeApplication>> echecs{
        {1, CodeApplication::CibleChangee},
        {2, CodeApplication::CibleExiste},
        {3, CodeApplication::CibleChangee},
        {4, CodeApplication::CibleChangee},
        {5, CodeApplication::Panne}};
    for (const auto& [k, code] : echecs) {
        ASSERT_FALSE(r[k].has_value()) << noms[k];
        EXPECT_EQ(r[k].error().code, code) << noms[k] << ": " << r[k].error().texte();
    }
    EXPECT_EQ(lire(m.reel / "a"), "neuf a");
    EXPECT_EQ(lire(m.reel / "b"), "la personne");
    EXPECT_EQ(lire(m.reel / "c"), "la personne");
    EXPECT_EQ(lire(m.reel / "d"), "vieux d");
    EXPECT_EQ(lire(m.reel / "e"), "vieux e");
    EXPECT_EQ(lire(m.reel / "f"), "vieux f");
    EXPECT_EQ(temporaires(m.reel), 0u);
    // The first call used up the waiting list, failed writes included, so nothing is retried on a
    // second call.
    EXPECT_TRUE(applicateur.installer_ecritures().empty());
}

// A sparse file of the job's copy lands with every byte, its holes and the one at its end
// included, and its digest is that of all of them.
TEST(Applicateur, FichierATrousCopieEntier) {
    Monde m;
    const fs::path copie = m.doubles->reprises / "d9" / "proj" / "creux";
    ecrire(copie, "");
    // The expected contents, built in memory with explicit zeros: text at offset 0, text again at
    // 3,145,728, and a total of 5,242,897 bytes, the last stretch being zeros.
    std::string attendu = "début";
    attendu.resize(3 * 1'048'576, '\0');
    attendu += "milieu";
    attendu.resize(5 * 1'048'576 + 17, '\0');
    {
        // Opening for both reading and writing does not truncate, and seeking past the end before
        // writing leaves a gap that reads as zeros.
        std::fstream f(copie, std::ios::binary | std::ios::in | std::ios::out);
        f << "début";
        f.seekp(3 * 1'048'576);
        f << "milieu";
    }
    // The stream has been closed by now, so its buffered text is in the file before the size is
    // set. Extending the file adds the final gap, which has no data after it to mark where it
    // ends.
    fs::resize_file(copie, attendu.size());
    auto applicateur = m.applicateur();
    const auto r = applicateur.appliquer_fichier(DemandeApplication{
        "p", "fusion-t1-1", "a",
        operations_reelles::Ecrire{
            {m.reel.string(), "creux"},
            tesku_revue::fusion::SourceDouble{tesku_objets::ids::IdDouble("d9"), "creux", false},
            {},
            Condense::de_octets(std::string_view(attendu)),
            attendu.size(),
            false}});
    ASSERT_TRUE(r.has_value()) << r.error().texte();
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of zeros.
    EXPECT_TRUE(lire(m.reel / "creux") == attendu);
}

// The mode a file of the job's copy lands with: over a real file, the person's own bits while
// the job left the mode alone, else the job's permission bits; a new file, the job's bits as
// far as the person's file-creation mask allows. Set-id bits never land.
TEST(Applicateur, ModesDesFichiersDuDouble) {
    Monde m;
    struct Cas {
        std::string nom;
        fs::perms copie;
        std::optional<fs::perms> reel;
        bool garder_execution;
        fs::perms attendu;
    };
    // In "remplace", 04755 loses its set-user-id bit and lands as 0755 over 0644. In "garde", the
    // real file's 0600 wins over the copy's 0755. In "nouveau", 02777 without its set-group-id bit
    // is 0777, and the mask 022 brings it down to 0755.
    const std::vector<Cas> cas{
        {"remplace", fs::perms(04755), fs::perms(0644), false, fs::perms(0755)},
        {"garde", fs::perms(0755), fs::perms(0600), true, fs::perms(0600)},
        {"nouveau", fs::perms(02777), std::nullopt, false, fs::perms(0755)},
    };
    // The mask belongs to the whole process, so it is changed only while the applier is built and
    // then restored. The 0755 expected for the new file therefore rests on the mask in force at
    // construction, not on the one at the time of the write.
    const mode_t avant = ::umask(022);
    auto applicateur = m.applicateur();
    ::umask(avant);
    for (const auto& c : cas) {
        const fs::path copie = m.doubles->reprises / "d9" / "proj" / c.nom;
        ecrire(copie, c.nom);
        // Set after the file is created, because creation is subject to the current mask and would
        // not give these exact bits.
        ASSERT_EQ(::chmod(copie.c_str(), static_cast<mode_t>(c.copie)), 0) << c.nom;
        if (c.reel) {
            ecrire(m.reel / c.nom, "vieux");
            fs::permissions(m.reel / c.nom, *c.reel);
        }
        const auto r = applicateur.appliquer_fichier(DemandeApplication{
            "p", "fusion-t1-1", "a",
            operations_reelles::Ecrire{
                {m.reel.string(), c.nom},
                tesku_revue::fusion::SourceDouble{tesku_objets::ids::IdDouble("d9"), c.nom,
                                                  c.garder_execution},
                {},
                Condense::de_octets(std::string_view(c.nom)),
                c.nom.size(),
                c.reel.has_value()}});
        ASSERT_TRUE(r.has_value()) << c.nom << ": " << r.error().texte();
        struct stat st {};
        ASSERT_EQ(::stat((m.reel / c.nom).c_str(), &st), 0);
        // The mask 07777 keeps the set-id and sticky bits in the comparison; 0777 would let a
        // leftover set-id bit go unnoticed.
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.attendu)) << c.nom;
    }
}

// With flushes grouped, a move into a folder made since the last flush first makes that folder
// durable: a power cut just after the move finds the file at one of its two places.
TEST(Applicateur, DeplacementVersUnDossierNeufSurvitAUneCoupure) {
    Monde m;
    plateforme::FichiersFragiles fichiers;
    ecrire(m.reel / "a.txt", "à garder");
    fs::create_directories(m.reel / "x");
    auto applicateur = m.applicateur(fichiers);
    // From here flushes may be delayed, so the creation of "x/n" need not be durable when the move
    // is requested.
    applicateur.grouper_vidages();
    const auto creer = applicateur.appliquer_fichier(DemandeApplication{
        "p", "t", "a", operations_reelles::CreerDossier{{m.reel.string(), "x/n"}}});
    ASSERT_TRUE(creer.has_value()) << creer.error().texte();
    const auto deplacer = applicateur.appliquer_fichier(
        DemandeApplication{"p", "t", "a",
                           operations_reelles::Renommer{
                               {m.reel.string(), "a.txt"}, {m.reel.string(), "x/n/a.txt"}, false}});
    ASSERT_TRUE(deplacer.has_value()) << deplacer.error().texte();
    // Simulates the power cut: what was not yet made durable can be lost from here on.
    fichiers.couper_courant();
    const bool ici = fs::exists(m.reel / "a.txt");
    const bool la = fs::exists(m.reel / "x" / "n" / "a.txt");
    // Either place will do, since the move itself may or may not have survived. Finding the file
    // at neither would mean that it was moved into a folder that was then lost.
    ASSERT_TRUE(ici || la);
    EXPECT_EQ(lire(la ? m.reel / "x" / "n" / "a.txt" : m.reel / "a.txt"), "à garder");
}

// An applier that goes with writes still waiting removes their temporary files.
TEST(Applicateur, EcrituresEnAttenteRetireesALaFin) {
    Monde m;
    ecrire(m.doubles->reprises / "d9" / "proj" / "n.txt", "nouveau");
    {
        // The inner block makes the applier end before the final checks, without
        // installer_ecritures having been called.
        auto applicateur = m.applicateur();
        auto r = applicateur.preparer_ecriture(DemandeApplication{
            "p", "fusion-t1-1", "a",
            operations_reelles::Ecrire{{m.reel.string(), "n.txt"},
                                       tesku_revue::fusion::SourceDouble{
                                           tesku_objets::ids::IdDouble("d9"), "n.txt", false},
                                       {},
                                       Condense::de_octets(std::string_view("nouveau")),
                                       7,
                                       false}});
        ASSERT_TRUE(r.has_value() && *r);
        EXPECT_EQ(temporaires(m.reel), 1u);
    }
    EXPECT_EQ(temporaires(m.reel), 0u);
    // Dropping a waiting write must not complete it either: the target was never there and still
    // is not.
    EXPECT_FALSE(fs::exists(m.reel / "n.txt"));
}

// A stored version reaches a real file only under a plan that may write it: the sealed plan
// of that very id (as known, or as read again from the sealed plans), or an undo among whose
// lines it is. Any other is refused before anything is written.
TEST(Applicateur, SeuleUneVersionQuUnPlanNommeEstEcrite) {
    Monde m;
    ecrire(m.reel / "a.txt", "avant");
    adaptateurs::MagasinDeVersions magasin("p", m.carnet, m.couverts);
    const auto v = magasin.verser("t1", {m.reel.string(), "a.txt"});
    ASSERT_TRUE(v.has_value());
    // The version is made durable before any plan refers to it.
    ASSERT_TRUE(magasin.rendre_durables());
    const std::string ref = v->reference.texte;
    // An undo whose only line writes back another version.
    tesku_carnet::retour::PlanRetourCarnet autre_retour;
    autre_retour.lignes.emplace_back();
    autre_retour.lignes[0].chemin = "a.txt";
    autre_retour.lignes[0].version_avant = adaptateurs::decoder_ref(ref);
    // Flipping one bit of the address gives a reference that is still well formed but names
    // another version. The undo is thus refused for what it names, not for being unreadable.
    autre_retour.lignes[0].version_avant->adresse.octets[0] ^= 1;
    // Maps a plan id to the references it may write. The id has to equal that of the request,
    // "fusion-t1-1".
    const reel::VersionsDePlans ce_plan{{"fusion-t1-1", {ref}}};
    struct Cas {
        std::string nom;
        reel::VersionsDePlans plans;
        std::optional<reel::VersionsDePlans> relus;
        std::optional<tesku_carnet::retour::PlanRetourCarnet> retour;
        bool ecrit;
    };
    // The first three must be refused: no plan at all, a plan under another id, and an undo whose
    // lines name a different version. The last three are allowed: by the known plan, by the plans
    // as read again when the known ones say nothing, and by the known plan even while an undo that
    // does not name the version is under way.
    const std::vector<Cas> cas{
        {"nommee par aucun plan", {}, std::nullopt, std::nullopt, false},
        {"nommee par un autre plan", {{"fusion-t2-1", {ref}}}, std::nullopt, std::nullopt, false},
        {"hors des lignes du retour", {}, reel::VersionsDePlans{}, autre_retour, false},
        {"nommee par ce plan", ce_plan, std::nullopt, std::nullopt, true},
        {"nommee par ce plan, relu", {}, ce_plan, std::nullopt, true},
        {"nommee par ce plan, pendant un retour", ce_plan, std::nullopt, autre_retour, true},
    };
    for (const auto& c : cas) {
        std::error_code ec;
        // Each case needs the target absent, because the write does not allow replacing. The error
        // code keeps a missing file from throwing.
        fs::remove(m.reel / "b.txt", ec);
        reel::ApplicateurReel::Contexte contexte{
            "p",        c.retour,  std::nullopt, c.plans,
            m.couverts, m.doubles, m.carnet,     &plateforme::fichiers_systeme()};
        // The callback is set only for cases that have plans to read again. It captures c by
        // reference, which holds because the applier goes at the end of the same iteration.
        if (c.relus) contexte.relire_plans = [&] { return c.relus; };
        reel::ApplicateurReel applicateur(std::move(contexte));
        const auto r = applicateur.appliquer_fichier(
            DemandeApplication{"p", "fusion-t1-1", "a",
                               operations_reelles::Ecrire{
                                   {m.reel.string(), "b.txt"},
                                   tesku_revue::fusion::SourceMagasin{v->reference, std::nullopt},
                                   {},
                                   v->condense,
                                   v->taille,
                                   false}});
        if (c.ecrit) {
            ASSERT_TRUE(r.has_value()) << c.nom << ": " << r.error().texte();
            EXPECT_EQ(lire(m.reel / "b.txt"), "avant") << c.nom;
            // Kept with no mode of its own, a version is made owner-only.
            EXPECT_EQ(fs::status(m.reel / "b.txt").permissions(), fs::perms(0600)) << c.nom;
        } else {
            ASSERT_FALSE(r.has_value()) << c.nom;
            EXPECT_EQ(r.error().texte(), "panne : version du magasin hors d'un plan de retour")
                << c.nom;
            EXPECT_FALSE(fs::exists(m.reel / "b.txt")) << c.nom;
        }
        EXPECT_EQ(temporaires(m.reel), 0u) << c.nom;
    }
    // A full disk that stops the writing of a version is the folder's refusal, not a failure
    // of the store that was being read.
    fs::remove(m.reel / "b.txt");
    plateforme::FichiersFragiles fichiers;
    // The first write through this layer fails with ENOSPC. The context names ce_plan, so the
    // request gets past the plan check and reaches that write.
    fichiers.programmer(1, plateforme::Panne::Echec, {plateforme::Appel::Ecrire}, ENOSPC);
    reel::ApplicateurReel applicateur(reel::ApplicateurReel::Contexte{
        "p", std::nullopt, std::nullopt, ce_plan, m.couverts, m.doubles, m.carnet, &fichiers});
    const auto plein = applicateur.appliquer_fichier(DemandeApplication{
        "p", "fusion-t1-1", "a",
        operations_reelles::Ecrire{{m.reel.string(), "b.txt"},
                                   tesku_revue::fusion::SourceMagasin{v->reference, std::nullopt},
                                   {},
                                   v->condense,
                                   v->taille,
                                   false}});
    ASSERT_FALSE(plein.has_value());
    EXPECT_EQ(plein.error().code, CodeApplication::DisquePlein) << plein.error().texte();
    EXPECT_FALSE(fs::exists(m.reel / "b.txt"));
    EXPECT_EQ(temporaires(m.reel), 0u);
}

TEST(Applicateur, NettoyerEtRetirerUnDossier) {
    Monde m;
    // The shape of a temporary name: ".tesku-", 24 hexadecimal digits, then ".tmp".
    const std::string tmp = ".tesku-0123456789abcdef01234567.tmp";
    ecrire(m.reel / tmp, "");
    ecrire(m.reel / "a" / "b" / tmp, "");
    // The same name after a leading "x": it merely contains the pattern, so it is the person's
    // file and must stay.
    ecrire(m.reel / ("x" + tmp), "");
    // A folder with a matching name, which must stay since only regular files are removed.
    fs::create_directories(m.reel / "d" / tmp);
    fs::create_directories(m.d / "ailleurs");
    ecrire(m.d / "ailleurs" / tmp, "");
    // Leads to an outside folder that holds a matching file. The clean-up goes down into real
    // subfolders such as "a/b" but must not go through this link.
    fs::create_directory_symlink(m.d / "ailleurs", m.reel / "lien");
    fs::create_directories(m.reel / "s");
    // A link that itself bears a matching name, with nothing at its other end. The check below
    // uses is_symlink because exists would follow the link and answer false.
    fs::create_symlink(m.d / "rien", m.reel / "s" / tmp);
    // A hidden file counts as content, so the folder must be reported as not empty rather than
    // removed with what it holds.
    ecrire(m.reel / "vide-pas" / ".cache", "");
    auto applicateur = m.applicateur();
    ASSERT_TRUE(applicateur.appliquer_fichier(
        DemandeApplication{"p", "t", "a", operations_reelles::Nettoyer{m.reel.string()}}));
    EXPECT_FALSE(fs::exists(m.reel / tmp));
    EXPECT_FALSE(fs::exists(m.reel / "a" / "b" / tmp));
    EXPECT_TRUE(fs::exists(m.reel / ("x" + tmp)));
    EXPECT_TRUE(fs::is_directory(m.reel / "d" / tmp));
    EXPECT_TRUE(fs::exists(m.d / "ailleurs" / tmp));
    EXPECT_TRUE(fs::is_symlink(m.reel / "s" / tmp));
    auto r = applicateur.appliquer_fichier(DemandeApplication{
        "p", "t", "a", operations_reelles::RetirerDossier{{m.reel.string(), "vide-pas"}}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().texte(), "dossier non vide");
    // "/ailleurs" is not among the covered folders, so a clean-up there is refused.
    EXPECT_FALSE(applicateur.appliquer_fichier(
        DemandeApplication{"p", "t", "a", operations_reelles::Nettoyer{"/ailleurs"}}));
}

}  // namespace
