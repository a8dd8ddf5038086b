// The copy provider on real files: what an opening copies and refuses, what a freeze reports
// for each kind of edit, how it treats a hostile copy, and what reading and discarding do.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "gruv_test/dossier.hpp"
#include "outils.hpp"
#include "plateforme/fichiers_fragiles.hpp"
#include "tesku_double/meta.hpp"

namespace {

using namespace essai;
using tesku_objets::NatureChangement;

class PlaceNulle final : public tesku_double::place::MesurePlace {
  public:
    plateforme::ResultatSys<std::uint64_t> libre(const fs::path&) const override { return 10; }
};

struct Copie : ::testing::Test {
    gruv_test::DossierTemporaire tmp;
    fs::path reel = tmp / "projet";
    fs::path donnees = tmp / "donnees";
    Banc banc{donnees};

    void SetUp() override {
        fs::create_directories(reel / "src" / "profond");
        ecrire(reel / "src" / "a.c", "int a;\n");
        ecrire(reel / "src" / "b.c", "int b;\n");
        ecrire(reel / "src" / "profond" / "c.txt", "ccc");
        ecrire(reel / "lisez-moi", "bonjour");
        ecrire(reel / "script.sh", "#!/bin/sh\n");
        fs::permissions(reel / "script.sh", fs::perms(0755));
        fs::create_symlink("src/a.c", reel / "lien");
    }

    tesku_double::DoubleOuvert ouvrir() {
        auto o = banc.fournisseur.ouvrir(travail(), reel, "projet");
        if (!o) throw std::runtime_error(o.error().texte());
        return *o;
    }
};

TEST_F(Copie, OuvertureCopieContenusModesTempsEtLiensSansToucherAuReel) {
    ::mkfifo((reel / "tube").c_str(), 0600);
    struct stat avant {};
    ::lstat((reel / "src").c_str(), &avant);
    const auto image_reelle = image(reel);
    fs::last_write_time(reel / "lisez-moi", fs::file_time_type(std::chrono::hours(100'000)));

    auto o = ouvrir();
    EXPECT_EQ(o.racine, donnees / "doubles" / o.id.texte() / "projet");
    auto copie = image(o.racine);
    auto attendu = image(reel);
    attendu.erase("tube");  // pipes are not copied
    EXPECT_EQ(copie, attendu);
    EXPECT_FALSE(fs::exists(fs::symlink_status(o.racine / "tube")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(o.racine / "lien")));
    EXPECT_EQ(fs::last_write_time(o.racine / "lisez-moi"), fs::last_write_time(reel / "lisez-moi"));
    EXPECT_EQ(fs::status(o.racine / "script.sh").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(o.racine.parent_path()).permissions(), fs::perms(0700));
    struct stat apres {};
    ::lstat((reel / "src").c_str(), &apres);
    EXPECT_EQ(avant.st_mtim.tv_nsec, apres.st_mtim.tv_nsec);
    EXPECT_EQ(avant.st_ctim.tv_sec, apres.st_ctim.tv_sec);
    auto gel = banc.fournisseur.geler(o.id);
    ASSERT_TRUE(gel);
    EXPECT_TRUE(gel->changements.empty());  // the pipe that was not copied is not "deleted"
    auto reel_apres = image(reel);
    reel_apres.erase("tube");
    auto sans_tube = image_reelle;
    sans_tube.erase("tube");
    EXPECT_EQ(reel_apres, sans_tube);
}

TEST_F(Copie, RefusSansRienLaisser) {
    PlaceNulle pleine;
    tesku_objets::temps::HorlogeManuelle h;
    tesku_double::copie::FournisseurCopie f(
        {donnees, &pleine, &h, &plateforme::fichiers_systeme()});
    auto o = f.ouvrir(travail(), reel, "projet");
    ASSERT_FALSE(o);
    auto* refus = std::get_if<tesku_double::erreurs::Refus>(&o.error());
    ASSERT_NE(refus, nullptr);
    EXPECT_EQ(refus->genre, tesku_double::RefusDouble::PlaceInsuffisante);
    EXPECT_TRUE(o.error().texte().starts_with("place insuffisante"));

    auto lien = banc.fournisseur.ouvrir(travail(), reel / "lien", "lien");
    ASSERT_FALSE(lien);
    EXPECT_EQ(std::get<tesku_double::erreurs::Refus>(lien.error()).genre,
              tesku_double::RefusDouble::DossierInvalide);
    EXPECT_FALSE(banc.fournisseur.ouvrir(travail(), reel, "a/b"));
    if (fs::exists(donnees / "doubles")) {
        EXPECT_TRUE(fs::is_empty(donnees / "doubles"));
    }
}

// Run as an unprivileged user, a folder of the person's that cannot be entered refuses the
// opening, and is left exactly as it was (its mode is never touched to read it).
TEST_F(Copie, EntreeIllisibleRefuseOuvertureSansToucherAuReel) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the tree to another user";
    fs::create_directory(reel / "ferme");
    ecrire(reel / "ferme" / "x", "x");
    for (auto& e : fs::recursive_directory_iterator(tmp.chemin()))
        (void)::lchown(e.path().c_str(), 65534, 65534);
    (void)::chown(tmp.chemin().c_str(), 65534, 65534);
    ::chmod((reel / "ferme").c_str(), 0);
    struct stat avant {};
    ::lstat((reel / "ferme").c_str(), &avant);
    EXPECT_EXIT(
        {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                std::_Exit(3);
            Banc b(donnees);
            auto o = b.fournisseur.ouvrir(travail(), reel, "projet");
            const bool refuse = !o && std::get<tesku_double::erreurs::Refus>(o.error()).genre ==
                                          tesku_double::RefusDouble::EntreeIllisible;
            const bool vide = !fs::exists(donnees / "doubles") || fs::is_empty(donnees / "doubles");
            std::_Exit(refuse && vide ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    struct stat apres {};
    ::lstat((reel / "ferme").c_str(), &apres);
    EXPECT_EQ(apres.st_mode, avant.st_mode);
    EXPECT_EQ(apres.st_ctim.tv_sec, avant.st_ctim.tv_sec);
    EXPECT_EQ(apres.st_ctim.tv_nsec, avant.st_ctim.tv_nsec);
}

// A copy that fails half way (the copies' file system fills up) leaves nothing behind.
TEST_F(Copie, EchecAMiCheminSansRienLaisser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    const auto petit = tmp / "petit";
    fs::create_directory(petit);
    if (::mount("tmpfs", petit.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    for (int i = 0; i < 20; ++i)
        ecrire(reel / ("gros" + std::to_string(i)), std::string(64 * 1024, 'g'));
    class Menteuse final : public tesku_double::place::MesurePlace {
      public:
        plateforme::ResultatSys<std::uint64_t> libre(const fs::path&) const override {
            return std::uint64_t{1} << 40;
        }
    } menteuse;
    tesku_objets::temps::HorlogeManuelle h;
    tesku_double::copie::FournisseurCopie f(
        {petit, &menteuse, &h, &plateforme::fichiers_systeme()});
    auto o = f.ouvrir(travail(), reel, "projet");
    ASSERT_FALSE(o);
    EXPECT_EQ(std::get<tesku_double::erreurs::Refus>(o.error()).genre,
              tesku_double::RefusDouble::CopieInterrompue);
    EXPECT_TRUE(fs::is_empty(petit / "doubles"));
    (void)::umount2(petit.c_str(), MNT_DETACH);
}

struct Attendu {
    NatureChangement nature;
    std::string chemin;
    std::optional<std::string> avant = std::nullopt;
};

struct Cas {
    std::string nom;
    std::function<void(const fs::path& copie, const fs::path& reel)> editer;
    std::vector<Attendu> attendus;
    std::function<void(const tesku_double::ResultatGel&)> verifier = nullptr;
    // What the freeze finds instead when the opening hashed nothing, where it differs: a
    // change to src/a.c then rests on an unknown base.
    std::optional<std::vector<Attendu>> sans_hachage = std::nullopt;
};

void garder_temps(const fs::path& p, const std::function<void()>& f) {
    const auto t = fs::last_write_time(p);
    f();
    fs::last_write_time(p, t);
}

const std::vector<Cas>& cas_de_gel() {
    using N = NatureChangement;
    static const std::vector<Cas> cas{
        {"meme taille et temps remis",
         [](auto& c, auto&) {
             garder_temps(c / "src/a.c", [&] { ecrire(c / "src/a.c", "int z;\n"); });
         },
         {{N::Modification, "src/a.c"}}},
        {"touche seulement",
         [](auto& c, auto&) {
             fs::last_write_time(c / "src/a.c", fs::file_time_type::clock::now());
         },
         {}},
        {"recrit a l'identique malgre le reel modifie",
         [](auto& c, auto& r) {
             ecrire(c / "src/a.c", "int a;\n");
             ecrire(r / "src/a.c", "changé par la personne");
         },
         {},
         nullptr,
         std::vector<Attendu>{{N::Modification, "src/a.c"}}},
        {"bits d'execution seuls",
         [](auto& c, auto&) { fs::permissions(c / "src/b.c", fs::perms(0755)); },
         {{N::Attributs, "src/b.c"}},
         [](const tesku_double::ResultatGel& g) { EXPECT_EQ(g.changements[0].note, "mode 0755"); }},
        {"autres droits seuls",
         [](auto& c, auto&) { fs::permissions(c / "src/b.c", fs::perms(0600)); },
         {{N::Attributs, "src/b.c"}},
         [](const tesku_double::ResultatGel& g) { EXPECT_EQ(g.changements[0].note, "mode 0600"); }},
        // Set-id bits are never carried: changing them alone changes nothing that could land.
        {"bit set-id seul",
         [](auto& c, auto&) {
             const auto mode = fs::status(c / "src/b.c").permissions();
             fs::permissions(c / "src/b.c", mode | fs::perms::set_gid);
         },
         {}},
        {"renommage vers un nom libre",
         [](auto& c, auto&) { fs::rename(c / "src/a.c", c / "a2.c"); },
         {{N::Renommage, "a2.c", "src/a.c"}}},
        {"renommage puis modification",
         [](auto& c, auto&) {
             fs::rename(c / "src/a.c", c / "src/profond/a.c");
             ecrire(c / "src/profond/a.c", "neuf");
         },
         {{N::Renommage, "src/profond/a.c", "src/a.c"}, {N::Modification, "src/profond/a.c"}}},
        {"renommage sur un fichier existant",
         [](auto& c, auto&) { fs::rename(c / "src/a.c", c / "src/b.c"); },
         {{N::Suppression, "src/a.c"}, {N::Modification, "src/b.c"}}},
        {"source reoccupee",
         [](auto& c, auto&) {
             fs::rename(c / "src/a.c", c / "x.c");
             ecrire(c / "src/a.c", "autre");
         },
         {{N::Modification, "src/a.c"}, {N::Creation, "x.c"}}},
        {"dossier supprime",
         [](auto& c, auto&) { fs::remove_all(c / "src"); },
         {{N::Suppression, "src/a.c"},
          {N::Suppression, "src/b.c"},
          {N::Suppression, "src/profond/c.txt"},
          {N::Suppression, "src/profond"},
          {N::Suppression, "src"}}},
        {"dossier renomme",
         [](auto& c, auto&) { fs::rename(c / "src/profond", c / "plat"); },
         {{N::Creation, "plat"},
          {N::Renommage, "plat/c.txt", "src/profond/c.txt"},
          {N::Suppression, "src/profond"}}},
        {"fichier remplace par un dossier",
         [](auto& c, auto&) {
             fs::remove(c / "lisez-moi");
             fs::create_directory(c / "lisez-moi");
             ecrire(c / "lisez-moi/f", "f");
         },
         {{N::Suppression, "lisez-moi"}, {N::Creation, "lisez-moi"}, {N::Creation, "lisez-moi/f"}}},
        {"liens et fichiers speciaux laisses de cote",
         [](auto& c, auto& r) {
             fs::create_symlink("/dev/zero", c / "zero");
             fs::create_symlink(r, c / "vers-le-reel");
             fs::remove(c / "lien");
             ::mkfifo((c / "tube").c_str(), 0600);
             ecrire(c / "mauvais\\nom", "x");
             ecrire(c / "pas-utf8-\xff", "x");
             fs::create_hard_link(c / "src/b.c", c / "dur");
         },
         {},
         [](const tesku_double::ResultatGel& g) {
             EXPECT_EQ(g.rapport.compteurs.liens_exclus, 3u);
             // The pipe, the second name and the names the path rule refuses are the job's own
             // changes that cannot be carried, each named under its reason; never something
             // another program did nor something the copy did not show.
             EXPECT_EQ(g.rapport.compteurs.hors_travail, 0u);
             EXPECT_EQ(g.rapport.compteurs.noms_refuses, 4u);
             EXPECT_EQ(g.rapport.compteurs.liens_durs_refuses, 0u);
             std::map<std::string, std::vector<std::string>> noms;
             for (const auto& a : g.rapport.avis) noms[a.nom] = a.exemples;
             EXPECT_EQ(noms["fait_special"], std::vector<std::string>{"tube"});
             EXPECT_EQ(noms["fait_liens_durs"].size(), 1u);
             EXPECT_TRUE(g.rapport.gele);
             ASSERT_FALSE(g.rapport.avis.empty());
             EXPECT_EQ(g.rapport.avis[0].nom, "liens_exclus");
         }},
    };
    return cas;
}

// Each edit, with the opening hashing the files just written (as it does for files changed
// within two seconds) and with it hashing nothing, the freeze then reading the person's files.
TEST_F(Copie, GelDonneLesChangementsDeChaqueEdition) {
    for (const auto marge : {std::chrono::nanoseconds(tesku_double::copie::marge_recents),
                             std::chrono::nanoseconds(0)})
        for (const auto& c : cas_de_gel()) {
            SCOPED_TRACE(c.nom + (marge.count() == 0 ? " (rien de haché)" : ""));
            tesku_double::copie::FournisseurCopie fournisseur(
                {donnees, &banc.place, &banc.horloge, &plateforme::fichiers_systeme(), 0,
                 std::numeric_limits<std::uint64_t>::max(), marge});
            auto ouvert = fournisseur.ouvrir(travail(), reel, "projet");
            ASSERT_TRUE(ouvert) << ouvert.error().texte();
            const auto& o = *ouvert;
            const auto identite_reelle = tesku_double::meta::identite(reel / "src/a.c");
            c.editer(o.racine, reel);
            auto gel = fournisseur.geler(o.id);
            ASSERT_TRUE(gel) << gel.error().texte();
            const bool sans_base = marge.count() == 0 && c.sans_hachage;
            const auto& attendus = sans_base ? *c.sans_hachage : c.attendus;
            const auto& ch = gel->changements;
            ASSERT_EQ(ch.size(), attendus.size());
            for (std::size_t i = 0; i < ch.size(); ++i) {
                EXPECT_EQ(ch[i].nature, attendus[i].nature) << i;
                EXPECT_EQ(ch[i].chemin, attendus[i].chemin) << i;
                EXPECT_EQ(ch[i].chemin_avant, attendus[i].avant) << i;
                EXPECT_EQ(ch[i].sans_base, sans_base) << i;
                EXPECT_EQ(ch[i].numero, i + 1);
                EXPECT_EQ(ch[i].origine, 0);
                EXPECT_FALSE(ch[i].persistance);
                EXPECT_EQ(ch[i].travail.texte(), "t1");
                EXPECT_EQ(ch[i].double_, o.id);
                if (ch[i].chemin == "src/a.c" || ch[i].chemin_avant == "src/a.c") {
                    ASSERT_TRUE(ch[i].identite);
                    EXPECT_EQ(*ch[i].identite, *identite_reelle);
                    if (!sans_base) {
                        EXPECT_EQ(ch[i].condense_avant, tesku_objets::condense::Condense::de_octets(
                                                            std::string_view("int a;\n")));
                    }
                    EXPECT_EQ(ch[i].taille_avant, 7u);
                }
                const bool reste = ch[i].nature != NatureChangement::Suppression &&
                                   ch[i].genre_entree == tesku_objets::genre_entree_fichier;
                EXPECT_EQ(ch[i].condense_apres.has_value(), reste) << i;
            }
            EXPECT_EQ(gel->rapport.nombre, ch.size());
            EXPECT_EQ(gel->rapport.dernier, ch.size());
            if (c.verifier) c.verifier(*gel);
            ASSERT_TRUE(fournisseur.jeter(o.id));
            fs::remove_all(reel);
            SetUp();
        }
}

TEST_F(Copie, CopieHostile) {
    const auto reel_avant = image(reel);
    auto o = ouvrir();
    // Folders without any access, and a tree deeper than any valid path.
    fs::create_directories(o.racine / "ferme" / "dedans");
    ecrire(o.racine / "ferme" / "dedans" / "f", "f");
    ::chmod((o.racine / "ferme" / "dedans").c_str(), 0);
    ::chmod((o.racine / "ferme").c_str(), 0);
    ::chmod((o.racine / "src").c_str(), 0500);
    {
        socle::Descripteur d(::open(o.racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int i = 0; i < 700; ++i) {
            ASSERT_EQ(::mkdirat(d.get(), "p", 0700), 0);
            d = socle::Descripteur(::openat(d.get(), "p", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        ::close(::openat(d.get(), "fond", O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    }
    auto gel = banc.fournisseur.geler(o.id);
    ASSERT_TRUE(gel);
    EXPECT_TRUE(gel->rapport.gele);
    EXPECT_EQ(gel->rapport.compteurs.hors_travail, 1u);
    std::vector<std::string> chemins;
    for (auto& c : gel->changements) chemins.push_back(c.chemin);
    EXPECT_NE(std::find(chemins.begin(), chemins.end(), "ferme/dedans/f"), chemins.end());

    // Reading: frozen files only, no escape, no link at any component, no later change.
    auto lu = banc.fournisseur.lire(o.id, "ferme/dedans/f");
    ASSERT_TRUE(lu) << lu.error().texte();
    EXPECT_EQ(lire_fd(lu->get()), "f");
    for (const char* refuse :
         {"../projet/lisez-moi", "/etc/passwd", "lien", "src/../lisez-moi", "", "src"})
        EXPECT_FALSE(banc.fournisseur.lire(o.id, refuse)) << refuse;
    fs::create_symlink(reel / "src", o.racine / "vers-reel");
    EXPECT_FALSE(banc.fournisseur.lire(o.id, "vers-reel/a.c"));
    ::chmod((o.racine / "src").c_str(), 0700);
    ecrire(o.racine / "src" / "a.c", "après le gel");
    auto change = banc.fournisseur.lire(o.id, "src/a.c");
    ASSERT_FALSE(change);
    EXPECT_NE(change.error().texte().find("a changé depuis le gel"), std::string::npos);

    // Discarding removes everything, closed folders and depth included, and only that.
    auto jete = banc.fournisseur.jeter(o.id);
    ASSERT_TRUE(jete) << jete.error().texte();
    EXPECT_FALSE(fs::exists(o.racine.parent_path()));
    EXPECT_EQ(image(reel), reel_avant);
    EXPECT_FALSE(banc.fournisseur.jeter(o.id));
    EXPECT_FALSE(banc.fournisseur.lire(o.id, "src/a.c"));
}

// A deleted file whose inode is given to a new file elsewhere is a deletion and a creation.
TEST_F(Copie, InodeReutiliseNEstPasUnRenommage) {
    auto o = ouvrir();
    struct stat s {};
    ::lstat((o.racine / "src/b.c").c_str(), &s);
    fs::remove(o.racine / "src/b.c");
    bool reutilise = false;
    for (int i = 0; i < 200 && !reutilise; ++i) {
        const auto p = o.racine / ("n" + std::to_string(i));
        ecrire(p, "neuf");
        struct stat n {};
        ::lstat(p.c_str(), &n);
        if (n.st_ino == s.st_ino) {
            reutilise = true;
        } else {
            fs::remove(p);
        }
    }
    if (!reutilise) GTEST_SKIP() << "the file system did not reuse the inode";
    auto gel = banc.fournisseur.geler(o.id);
    ASSERT_TRUE(gel);
    ASSERT_EQ(gel->changements.size(), 2u);
    EXPECT_EQ(gel->changements[0].nature, NatureChangement::Suppression);
    EXPECT_EQ(gel->changements[1].nature, NatureChangement::Creation);
}

TEST_F(Copie, LectureRefuseeAvantLeGelEtSecondGelRefuse) {
    auto o = ouvrir();
    EXPECT_FALSE(banc.fournisseur.lire(o.id, "src/a.c"));
    ASSERT_TRUE(banc.fournisseur.geler(o.id));
    EXPECT_FALSE(banc.fournisseur.geler(o.id));

    // A job that removed its own tree: nothing can be said, and the report says so.
    auto o2 = ouvrir();
    fs::remove_all(o2.racine);
    auto gel = banc.fournisseur.geler(o2.id);
    ASSERT_TRUE(gel);
    EXPECT_FALSE(gel->rapport.gele);
    EXPECT_TRUE(gel->changements.empty());
    EXPECT_FALSE(banc.fournisseur.lire(o2.id, "src/a.c"));
}

// A freeze shared behind a lock lets it go while it reads: other copies are opened, frozen
// and served meanwhile, while this one refuses another freeze, its files and its removal; the
// lock is held again when the freeze returns or throws, and a thrown freeze can be run again.
TEST_F(Copie, UnGelPartageLacheLeVerrouEtGardeSaCopie) {
    auto o = ouvrir();
    ecrire(o.racine / "src" / "a.c", "int a = 1;\n");
    std::mutex verrou;
    std::vector<std::string> vus;
    std::optional<tesku_double::DoubleOuvert> autre;
    bool lancer = true;
    banc.fournisseur.observer_gels([&](const tesku_objets::ids::IdDouble& id) {
        if (id != o.id) return;
        // Taken as another request would take it.
        const std::unique_lock garde(verrou, std::try_to_lock);
        vus.push_back(garde.owns_lock() ? "libre" : "tenu");
        vus.push_back(banc.fournisseur.geler(o.id) ? "gelé deux fois" : "gel refusé");
        vus.push_back(banc.fournisseur.lire(o.id, "src/a.c") ? "servi" : "lecture refusée");
        vus.push_back(banc.fournisseur.jeter(o.id) ? "jeté" : "gardé");
        if (!autre) {
            auto a = banc.fournisseur.ouvrir(travail(), reel, "projet");
            if (a && banc.fournisseur.geler(a->id) && banc.fournisseur.lire(a->id, "src/a.c"))
                autre = *a;
        }
        if (lancer) {
            lancer = false;
            throw std::runtime_error("arrêt");
        }
    });
    const std::vector<std::string> attendus{"libre", "gel refusé", "lecture refusée", "gardé"};
    {
        std::unique_lock garde(verrou);
        EXPECT_THROW((void)banc.fournisseur.geler(o.id, garde), std::runtime_error);
        EXPECT_TRUE(garde.owns_lock());
    }
    EXPECT_EQ(vus, attendus);
    vus.clear();
    std::unique_lock garde(verrou);
    auto gel = banc.fournisseur.geler(o.id, garde);
    EXPECT_TRUE(garde.owns_lock());
    garde.unlock();
    EXPECT_EQ(vus, attendus);
    ASSERT_TRUE(gel);
    ASSERT_EQ(gel->changements.size(), 1u);
    EXPECT_EQ(gel->changements[0].chemin, "src/a.c");
    auto fd = banc.fournisseur.lire(o.id, "src/a.c");
    ASSERT_TRUE(fd);
    EXPECT_EQ(lire_fd(fd->get()), "int a = 1;\n");
    EXPECT_TRUE(autre);
    EXPECT_TRUE(banc.fournisseur.jeter(o.id));
}

// A file larger than the provider may carry is neither read nor carried, new or changed; it
// is counted as the job's change that cannot be carried, and the person's file stays as it
// was.
// Each entry of the copy weighs on the freeze's budget, counted over the whole tree: a copy of
// more entries than it can weigh, spread over folders that each hold fewer, is not walked past
// that, and nothing of it is carried.
TEST_F(Copie, UnGelNeParcourtPasPlusDEntreesQueSonBudget) {
    constexpr std::uint64_t poids_entree = 48 * 1024;
    // Room for every entry and the new files' contents; room for ten entries.
    for (const std::uint64_t budget : {26 * poids_entree + (1u << 20), 10 * poids_entree}) {
        SCOPED_TRACE(budget);
        tesku_double::copie::Configuration config{donnees, &banc.place, &banc.horloge,
                                                  &plateforme::fichiers_systeme(), 0};
        config.budget_fin = budget;
        tesku_double::copie::FournisseurCopie f(config);
        auto o = f.ouvrir(travail(), reel, "projet");
        ASSERT_TRUE(o);
        // Eight entries copied, then three folders of five files each: 26 in all.
        for (const char* dossier : {"x", "y", "z"}) {
            fs::create_directory(o->racine / dossier);
            for (int i = 0; i < 5; ++i) ecrire(o->racine / dossier / std::to_string(i), "neuf");
        }
        auto gel = f.geler(o->id);
        ASSERT_TRUE(gel);
        if (budget > 26 * poids_entree) {
            EXPECT_TRUE(gel->rapport.gele);
            EXPECT_EQ(gel->changements.size(), 18u);
        } else {
            EXPECT_FALSE(gel->rapport.gele);
            EXPECT_TRUE(gel->changements.empty());
            EXPECT_EQ(gel->rapport.illisibles, std::vector<std::string>{". : plus de 10 entrées"});
        }
    }
}

TEST_F(Copie, FichierTropGrosNiLuNiRapporte) {
    tesku_double::copie::FournisseurCopie f(
        {donnees, &banc.place, &banc.horloge, &plateforme::fichiers_systeme(), 0, 10});
    auto o = f.ouvrir(travail(), reel, "projet");
    ASSERT_TRUE(o);
    ecrire(o->racine / "dix", std::string(10, 'x'));
    ecrire(o->racine / "onze", std::string(11, 'x'));
    ecrire(o->racine / "lisez-moi", "bonjour, et bien plus");
    fs::rename(o->racine / "src" / "a.c", o->racine / "a-deplace.c");
    ecrire(o->racine / "a-deplace.c", "int a; // et bien plus\n");
    // Unreadable: reading it would refuse the freeze as incomplete.
    ::chmod((o->racine / "onze").c_str(), 0);
    auto gel = f.geler(o->id);
    ASSERT_TRUE(gel);
    EXPECT_TRUE(gel->rapport.gele);
    ASSERT_EQ(gel->changements.size(), 1u);
    EXPECT_EQ(gel->changements[0].chemin, "dix");
    EXPECT_EQ(gel->rapport.compteurs.lecture_seule_taille, 0u);
    EXPECT_EQ(gel->rapport.compteurs.noms_refuses, 3u);
}

// A file changed just before it was copied is hashed then, since its status cannot vouch for
// its content, but only within what an opening may read in all: a change to one beyond that
// rests on an unknown base, which the review takes for a conflict.
TEST_F(Copie, FichiersRecentsHachesDansLaLimiteDeLOuverture) {
    tesku_double::copie::FournisseurCopie f(
        {donnees, &banc.place, &banc.horloge, &plateforme::fichiers_systeme(), 1, 10});
    auto o = f.ouvrir(travail(), reel, "projet");
    ASSERT_TRUE(o);
    // One worker takes the files in path order: "lisez-moi" (7 bytes) fits, then nothing of 7.
    ecrire(o->racine / "lisez-moi", "Bonjour");
    ecrire(o->racine / "src" / "a.c", "int z;\n");
    fs::remove(o->racine / "src" / "b.c");
    auto gel = f.geler(o->id);
    ASSERT_TRUE(gel);
    const auto& ch = gel->changements;
    ASSERT_EQ(ch.size(), 3u);
    EXPECT_EQ(ch[0].chemin, "src/b.c");
    EXPECT_EQ(ch[1].chemin, "lisez-moi");
    EXPECT_EQ(ch[2].chemin, "src/a.c");
    EXPECT_FALSE(ch[1].sans_base);
    EXPECT_EQ(ch[1].condense_avant,
              tesku_objets::condense::Condense::de_octets(std::string_view("bonjour")));
    for (const auto* c : {&ch[0], &ch[2]}) {
        EXPECT_TRUE(c->sans_base) << c->chemin;
        EXPECT_FALSE(c->condense_avant) << c->chemin;
    }
}

// Copy ids never come back under one root, across providers as across restarts; a number
// that cannot be read again goes on beyond any count, and one that cannot be kept refuses
// the copy.
TEST_F(Copie, IdsUniquesDUnFournisseurAlAutre) {
    std::set<std::string> vus;
    for (int i = 0; i < 2; ++i) vus.insert(ouvrir().id.texte());
    const fs::path numero = donnees / tesku_double::copie::FournisseurCopie::nom_numero;
    for (int redemarrage = 0; redemarrage < 2; ++redemarrage) {
        Banc autre(donnees);
        auto o = autre.fournisseur.ouvrir(travail(), reel, "projet");
        ASSERT_TRUE(o) << o.error().texte();
        EXPECT_TRUE(vus.insert(o->id.texte()).second) << o->id.texte();
    }
    EXPECT_EQ(vus, (std::set<std::string>{"d1", "d2", "d3", "d4"}));

    ecrire(numero, "abîmé");
    Banc relu(donnees);
    auto o = relu.fournisseur.ouvrir(travail(), reel, "projet");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->id.texte(), "d" + std::to_string(relu.horloge.maintenant() + 1));

    plateforme::FichiersFragiles fragiles;
    tesku_double::copie::FournisseurCopie f({donnees, &relu.place, &relu.horloge, &fragiles});
    fragiles.programmer(1, plateforme::Panne::Echec, {plateforme::Appel::Renommer});
    auto refuse = f.ouvrir(travail(), reel, "projet");
    ASSERT_FALSE(refuse);
    EXPECT_EQ(std::get<tesku_double::erreurs::Refus>(refuse.error()).genre,
              tesku_double::RefusDouble::DonneesInaccessibles);
    auto suivant = f.ouvrir(travail(), reel, "projet");
    ASSERT_TRUE(suivant);
    EXPECT_EQ(suivant->id.texte(), "d" + std::to_string(relu.horloge.maintenant() + 2));
}

// A subtree the freeze cannot read makes the report incomplete; its files are not deleted.
TEST_F(Copie, SousArbreIllisibleRendLeGelIncomplet) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder the freezer cannot open";
    auto o = ouvrir();
    for (auto& e : fs::recursive_directory_iterator(tmp.chemin()))
        (void)::lchown(e.path().c_str(), 65534, 65534);
    (void)::chown(tmp.chemin().c_str(), 65534, 65534);
    (void)::lchown((o.racine / "src").c_str(), 0, 0);  // someone else's, closed
    ::chmod((o.racine / "src").c_str(), 0700);
    EXPECT_EXIT(
        {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                std::_Exit(3);
            auto gel = banc.fournisseur.geler(o.id);
            bool bon = gel && !gel->rapport.gele && !gel->rapport.illisibles.empty();
            if (gel)
                for (auto& c : gel->changements)
                    if (c.chemin.starts_with("src")) bon = false;
            std::_Exit(bon ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// As the copy's owner without privileges, folders and files the job closed to everyone are
// given back to their owner, so the freeze and later reads reach everything.
TEST_F(Copie, CopieFermeeParLeTravailLueParSonProprietaire) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the freeze as another user";
    auto o = ouvrir();
    fs::create_directories(o.racine / "ferme" / "dedans");
    ecrire(o.racine / "ferme" / "dedans" / "f", "f");
    ecrire(o.racine / "src" / "a.c", "changé");
    for (auto& e : fs::recursive_directory_iterator(tmp.chemin()))
        (void)::lchown(e.path().c_str(), 65534, 65534);
    (void)::chown(tmp.chemin().c_str(), 65534, 65534);
    ::chmod((o.racine / "src" / "a.c").c_str(), 0);
    ::chmod((o.racine / "ferme" / "dedans").c_str(), 0);
    ::chmod((o.racine / "ferme").c_str(), 0);
    ::chmod(o.racine.c_str(), 0);
    auto enfant = [&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            std::_Exit(3);
        auto gel = banc.fournisseur.geler(o.id);
        if (!gel) std::_Exit(4);
        if (!gel->rapport.gele) std::_Exit(8);
        std::vector<std::string> vus;
        for (auto& c : gel->changements) vus.push_back(c.chemin);
        const std::vector<std::string> attendus{"ferme", "ferme/dedans", "ferme/dedans/f",
                                                "src/a.c"};
        if (vus != attendus) std::_Exit(5);
        for (int fois = 0; fois < 2; ++fois) {
            auto lu = banc.fournisseur.lire(o.id, "src/a.c");
            if (!lu || lire_fd(lu->get()) != "changé") std::_Exit(6);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(enfant(), ::testing::ExitedWithCode(0), "");
}

TEST(Meta, IdentiteEtOuvertureSansSuivre) {
    plateforme::EtatFichier e;
    e.inode = 42;
    e.mode = S_IFREG | 0644;
    e.taille = 9;
    e.modifie = {1, 2'500'000};
    e.naissance = plateforme::Instant{-5, 0};
    auto i = tesku_double::meta::identite(e);
    EXPECT_EQ(i.identifiant, 42u);
    EXPECT_EQ(i.taille, 9u);
    EXPECT_EQ(i.modifie, 1002u);
    EXPECT_EQ(i.cree, 0u);
    e.mode = S_IFDIR | 0755;
    e.modifie = {-1, 0};
    e.naissance = plateforme::Instant{1, 2'000'000'000};
    i = tesku_double::meta::identite(e);
    EXPECT_EQ(i.taille, 0u);
    EXPECT_EQ(i.modifie, 0u);
    EXPECT_FALSE(i.cree);
    e.modifie = {std::numeric_limits<std::int64_t>::max(), 0};
    EXPECT_EQ(tesku_double::meta::identite(e).modifie, std::numeric_limits<std::uint64_t>::max());

    gruv_test::DossierTemporaire tmp;
    ecrire(tmp / "f", "abc");
    fs::create_symlink(tmp / "f", tmp / "l");
    ::mkfifo((tmp / "p").c_str(), 0600);
    EXPECT_EQ(*tesku_double::meta::condense_fichier(tmp / "f"),
              tesku_objets::condense::Condense::de_octets(std::string_view("abc")));
    EXPECT_EQ(tesku_double::meta::ouvrir_lecture_sans_suivre(tmp / "l").error().texte,
              "pas un fichier ordinaire");
    EXPECT_EQ(tesku_double::meta::ouvrir_lecture_sans_suivre(tmp / "p").error().texte,
              "pas un fichier ordinaire");
}

}  // namespace
