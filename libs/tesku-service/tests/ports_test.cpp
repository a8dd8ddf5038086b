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
    std::uint64_t autre = 0;
    static constexpr auto champs = std::tuple{cbor::champ("adresse", &AvecQuatrieme::adresse),
                                              cbor::champ("condense", &AvecQuatrieme::condense),
                                              cbor::champ("taille", &AvecQuatrieme::taille),
                                              cbor::champ("autre", &AvecQuatrieme::autre)};
};
struct AutreOrdre {
    std::uint64_t taille = 0;
    std::string condense;
    std::vector<std::uint8_t> adresse;
    static constexpr auto champs = std::tuple{cbor::champ("taille", &AutreOrdre::taille),
                                              cbor::champ("condense", &AutreOrdre::condense),
                                              cbor::champ("adresse", &AutreOrdre::adresse)};
};
struct Trois {
    std::vector<std::uint8_t> adresse;
    std::string condense;
    std::uint64_t taille = 0;
    static constexpr auto champs = std::tuple{cbor::champ("adresse", &Trois::adresse),
                                              cbor::champ("condense", &Trois::condense),
                                              cbor::champ("taille", &Trois::taille)};
};

template <class T>
std::string en_ref(const T& v) {
    return "v1:" + socle::vers_hexa(*cbor::encoder(v, cbor::dialecte_journal));
}

TEST(References, AllerRetourEtFormesRefusees) {
    tesku_carnet::RefVersion r;
    r.adresse.octets.fill(7);
    r.condense = Condense::de_octets(std::string_view("abc"));
    for (const std::uint64_t taille : {0ull, 23ull, 24ull, 65536ull, ~0ull}) {
        r.taille = taille;
        EXPECT_EQ(adaptateurs::decoder_ref(adaptateurs::encoder_ref(r)), r) << taille;
    }
    const std::string ref = adaptateurs::encoder_ref(r);
    std::string majuscules = ref;
    for (std::size_t i = 3; i < majuscules.size(); ++i)
        majuscules[i] = static_cast<char>(std::toupper(majuscules[i]));
    EXPECT_EQ(adaptateurs::decoder_ref(majuscules), r);

    const std::vector<std::uint8_t> adresse(32, 7);
    const std::string texte = r.condense.texte();
    std::string digest_majuscule = texte;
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
    gruv_test::DossierTemporaire d;
    std::shared_ptr<service::CarnetPartage> carnet;
    std::shared_ptr<service::DossiersCouverts> couverts =
        std::make_shared<service::DossiersCouverts>();
    std::shared_ptr<service::DoublesPartages> doubles =
        std::make_shared<service::DoublesPartages>();
    tesku_double::place::PlaceSysteme place;
    tesku_objets::temps::HorlogeSysteme horloge;
    fs::path reel;

    Monde() {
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
        doubles->reprises = d / "donnees" / "reprises";
        reel = d / "proj";
        fs::create_directories(reel);
        couverts->dossiers.insert(reel.string());
    }
    reel::ApplicateurReel applicateur(
        plateforme::Fichiers& fichiers = plateforme::fichiers_systeme()) {
        return reel::ApplicateurReel(reel::ApplicateurReel::Contexte{
            "p", std::nullopt, std::nullopt, {}, couverts, doubles, carnet, &fichiers});
    }
};

void ecrire(const fs::path& p, std::string_view contenu) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contenu;
}

TEST(DepotPlans, NomsRemplacementEtFichiersIgnores) {
    Monde m;
    auto depot = adaptateurs::DepotPlansScelles::ouvrir(*m.carnet, m.d / "donnees",
                                                        plateforme::fichiers_systeme());
    ASSERT_TRUE(depot.has_value());
    EXPECT_EQ(fs::status(depot->dossier()).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_TRUE(depot->ecrire("fusion-t1-1", {1, 2, 3}));
    ASSERT_TRUE(depot->ecrire("fusion-t1-1", {4}));
    ASSERT_TRUE(depot->ecrire("fusion-t2-1", {}));
    EXPECT_NE(adaptateurs::DepotPlansScelles::nom_fichier("fusion-t1-1"),
              adaptateurs::DepotPlansScelles::nom_fichier("fusion-t2-1"));
    EXPECT_EQ(fs::file_size(depot->dossier() /
                            adaptateurs::DepotPlansScelles::nom_fichier("fusion-t2-1")),
              28u);
    // A leftover temporary copy and a plan sealed under another key are never read.
    fs::copy_file(depot->dossier() / adaptateurs::DepotPlansScelles::nom_fichier("fusion-t1-1"),
                  depot->dossier() / "abc.tmp");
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
    std::sort(tous.begin(), tous.end());
    EXPECT_EQ(tous, (std::vector<std::vector<std::uint8_t>>{{}, {4}}));
    depot->effacer("fusion-t1-1");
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
        std::lock_guard garde(m.carnet->verrou);
        plafond = m.carnet->carnet.magasin().etat_disque("p").plafond;
    }
    ASSERT_GT(plafond, 0u);
    std::ofstream(m.reel / "enorme.bin").close();
    fs::resize_file(m.reel / "enorme.bin", plafond + 1);
    ecrire(m.reel / "petit.txt", "petit");
    const auto gros = versions.verser("t1", {m.reel.string(), "enorme.bin"});
    ASSERT_FALSE(gros.has_value());
    EXPECT_EQ(gros.error(), tesku_revue::ports::ErreurVersement::Plein);
    const auto petit = versions.verser("t1", {m.reel.string(), "petit.txt"});
    ASSERT_TRUE(petit.has_value());
    EXPECT_EQ(petit->taille, 5u);
}

TEST(Resolution, CheminsRefusesEtLiensSurLeChemin) {
    Monde m;
    ecrire(m.reel / "f.txt", "x");
    fs::create_directories(m.d / "ailleurs");
    fs::create_directory_symlink(m.d / "ailleurs", m.reel / "lien");
    reel::LecteurDossiersCouverts lecteur(m.couverts);
    struct Cas {
        std::string racine, chemin;
        std::optional<CodeApplication> erreur;
    };
    const std::string r = m.reel.string();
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
    auto debut = lecteur.lire_debut({r, "f.txt"}, 10'000'000);
    ASSERT_TRUE(debut && *debut);
    EXPECT_EQ(**debut, std::vector<std::uint8_t>{'x'});
    EXPECT_FALSE(*lecteur.condense({r, ""}));
    // Nothing stands below a file: the path is absent, not an error.
    const auto sous_un_fichier = lecteur.existe({r, "f.txt/g"});
    ASSERT_TRUE(sous_un_fichier.has_value());
    EXPECT_FALSE(*sous_un_fichier);
    EXPECT_FALSE(lecteur.resoudre({r, "f.txt/g"})->dossier.has_value());
}

TEST(Applicateur, RefusAvantToutChangement) {
    Monde m;
    ecrire(m.reel / "garde.txt", "à moi");
    fs::create_symlink(m.d / "ailleurs.txt", m.reel / "lien.txt");
    // A copy left from an interrupted plan, read from where start-up set it aside.
    ecrire(m.doubles->reprises / "d9" / "proj" / "n.txt", "nouveau");
    const Condense bon = Condense::de_octets(std::string_view("nouveau"));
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
    const std::vector<Cas> cas{
        {ecriture("x.txt", bon, false), "", "panne : demande sans autorisation"},
        {ecriture("garde.txt", bon, false), "a", "la cible existe déjà"},
        {ecriture("lien.txt", bon, true), "a", "point d'analyse refusé"},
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
    auto applicateur = m.applicateur();
    for (const auto& c : cas) {
        auto r = applicateur.appliquer_fichier(
            DemandeApplication{"p", "fusion-t1-1", c.autorisation, c.op});
        ASSERT_FALSE(r.has_value()) << c.texte;
        EXPECT_EQ(r.error().texte(), c.texte);
    }
    auto r = applicateur.appliquer_fichier(
        DemandeApplication{"p", "fusion-t1-1", "a", ecriture("x.txt", bon, false)});
    ASSERT_TRUE(r.has_value()) << r.error().texte();
    std::size_t entrees = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(m.reel)) ++entrees;
    EXPECT_EQ(entrees, 3u);  // garde.txt, lien.txt, x.txt: no temporary file left
    EXPECT_FALSE(fs::exists(m.d / "ailleurs.txt"));
    auto autre = applicateur.appliquer_fichier(
        DemandeApplication{"q", "fusion-t1-1", "a", ecriture("y.txt", bon, false)});
    EXPECT_FALSE(autre.has_value());
}

std::string lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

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
    plateforme::FichiersFragiles fichiers;
    const std::vector<std::string> noms{"a", "b", "c", "d", "e", "f"};
    for (const auto& n : noms) {
        ecrire(m.doubles->reprises / "d9" / "proj" / n, "neuf " + n);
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
        EXPECT_TRUE(*r) << n;
    }
    EXPECT_EQ(lire(m.reel / "a"), "vieux a");
    EXPECT_FALSE(fs::exists(m.reel / "c"));
    EXPECT_EQ(temporaires(m.reel), noms.size());

    // Meanwhile the person rewrites one file, makes the new one, makes one executable and
    // replaces one by another file; and the flush of the last one fails.
    ecrire(m.reel / "b", "la personne");
    ecrire(m.reel / "c", "la personne");
    fs::permissions(m.reel / "d", fs::perms(0755));
    ecrire(m.reel / "e.autre", "vieux e");
    fs::rename(m.reel / "e.autre", m.reel / "e");
    fichiers.programmer(6, plateforme::Panne::Echec, {plateforme::Appel::Vider}, EIO);
    const auto r = applicateur.installer_ecritures();
    ASSERT_EQ(r.size(), noms.size());
    EXPECT_TRUE(r[0].has_value());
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
    EXPECT_TRUE(applicateur.installer_ecritures().empty());
}

// An applier that goes with writes still waiting removes their temporary files.
TEST(Applicateur, EcrituresEnAttenteRetireesALaFin) {
    Monde m;
    ecrire(m.doubles->reprises / "d9" / "proj" / "n.txt", "nouveau");
    {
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
    EXPECT_FALSE(fs::exists(m.reel / "n.txt"));
}

TEST(Applicateur, NettoyerEtRetirerUnDossier) {
    Monde m;
    const std::string tmp = ".tesku-0123456789abcdef01234567.tmp";
    ecrire(m.reel / tmp, "");
    ecrire(m.reel / "a" / "b" / tmp, "");
    ecrire(m.reel / ("x" + tmp), "");
    fs::create_directories(m.reel / "d" / tmp);
    fs::create_directories(m.d / "ailleurs");
    ecrire(m.d / "ailleurs" / tmp, "");
    fs::create_directory_symlink(m.d / "ailleurs", m.reel / "lien");
    fs::create_directories(m.reel / "s");
    fs::create_symlink(m.d / "rien", m.reel / "s" / tmp);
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
    EXPECT_FALSE(applicateur.appliquer_fichier(
        DemandeApplication{"p", "t", "a", operations_reelles::Nettoyer{"/ailleurs"}}));
}

}  // namespace
