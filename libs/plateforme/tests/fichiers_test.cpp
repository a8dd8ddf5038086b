#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "gruv_test/dossier.hpp"
#include "plateforme/chemins_surs.hpp"
#include "plateforme/copie.hpp"
#include "plateforme/etat_fichier.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/fichiers_fragiles.hpp"

namespace fs = std::filesystem;
using plateforme::Appel;
using plateforme::FichiersFragiles;
using plateforme::Panne;

namespace {

std::string lire(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const std::uint8_t> octets(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::size_t nombre_entrees(const fs::path& d) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(d), fs::directory_iterator()));
}

}  // namespace

TEST(Fichiers, EcritureDurableRemplaceEtGardeLeMode) {
    gruv_test::DossierTemporaire d;
    const auto cible = d / "etat";
    auto& fs_ = plateforme::fichiers_systeme();
    ASSERT_TRUE(plateforme::ecrire_durablement(fs_, cible, octets("un"), 0600));
    ASSERT_TRUE(plateforme::ecrire_durablement(fs_, cible, octets("deux"), 0600));
    EXPECT_EQ(lire(cible), "deux");
    struct stat st {};
    ASSERT_EQ(::stat(cible.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(nombre_entrees(d.chemin()), 1u);  // no temporary left behind
}

TEST(Fichiers, UnePanneAChaqueAppelLaisseLAncienContenu) {
    gruv_test::DossierTemporaire d;
    const auto cible = d / "etat";
    ASSERT_TRUE(plateforme::ecrire_durablement(plateforme::fichiers_systeme(), cible,
                                               octets("ancien"), 0600));
    // open, write, flush, rename, flush the folder: fail each in turn.
    for (std::uint64_t n = 1; n <= 4; ++n) {
        FichiersFragiles fragile;
        fragile.programmer(n);
        auto r = plateforme::ecrire_durablement(fragile, cible, octets("nouveau"), 0600);
        EXPECT_FALSE(r.has_value()) << n;
        EXPECT_EQ(lire(cible), "ancien") << n;
        EXPECT_EQ(nombre_entrees(d.chemin()), 1u) << n;
    }
    FichiersFragiles fragile;
    fragile.programmer(1, Panne::Echec, {Appel::ViderDossier});
    // The rename happened, so the new content is there, but the caller is told it may not last.
    EXPECT_FALSE(plateforme::ecrire_durablement(fragile, cible, octets("nouveau"), 0600));
    EXPECT_EQ(fragile.appels(Appel::Vider), 1u);
}

TEST(Fichiers, LaCoupureDeCourantPerdCeQuiNAPasEteVide) {
    gruv_test::DossierTemporaire d;
    FichiersFragiles fragile;
    // Written but never flushed.
    {
        auto f = fragile.ouvrir(d / "brouillon", plateforme::Creation::Nouveau, 0600).value();
        ASSERT_TRUE(fragile.ecrire(f, octets("perdu")));
    }
    // Flushed and renamed, folder not flushed: the old name comes back, the new one goes.
    {
        auto f = fragile.ouvrir(d / "a", plateforme::Creation::Nouveau, 0600).value();
        ASSERT_TRUE(fragile.ecrire(f, octets("garde")));
        ASSERT_TRUE(fragile.vider(f));
        ASSERT_TRUE(fragile.vider_dossier(d.chemin()));
        ASSERT_TRUE(fragile.renommer(d / "a", d / "b", false));
    }
    fragile.couper_courant();
    // Its name was made durable by the folder flush, its bytes never were.
    EXPECT_EQ(lire(d / "brouillon"), "");
    EXPECT_FALSE(fs::exists(d / "b"));
    EXPECT_EQ(lire(d / "a"), "garde");

    // Appended after a flush: the tail goes.
    auto f = fragile.ouvrir(d / "a", plateforme::Creation::Ajouter, 0600).value();
    ASSERT_TRUE(fragile.ecrire(f, octets("+queue")));
    fragile.couper_courant();
    EXPECT_EQ(lire(d / "a"), "garde");

    ASSERT_TRUE(plateforme::ecrire_durablement(fragile, d / "a", octets("durable"), 0600));
    fragile.couper_courant();
    EXPECT_EQ(lire(d / "a"), "durable");
}

// A rename over a file or a removal whose folder was not flushed is undone by the power cut as
// a disk undoes it: the old file comes back, the same inode with its old bytes and times.
TEST(Fichiers, LaCoupureDeCourantRendLAncienFichier) {
    gruv_test::DossierTemporaire d;
    auto& s = plateforme::fichiers_systeme();
    ASSERT_TRUE(plateforme::ecrire_durablement(s, d / "remplace", octets("ancien"), 0600));
    ASSERT_TRUE(plateforme::ecrire_durablement(s, d / "supprime", octets("garde"), 0644));
    struct stat remplace {
    }, supprime{};
    ASSERT_EQ(::stat((d / "remplace").c_str(), &remplace), 0);
    ASSERT_EQ(::stat((d / "supprime").c_str(), &supprime), 0);

    FichiersFragiles fragile;
    auto f = fragile.ouvrir(d / "remplace.tmp", plateforme::Creation::Nouveau, 0600).value();
    ASSERT_TRUE(fragile.ecrire(f, octets("nouveau")));
    ASSERT_TRUE(fragile.vider(f));
    ASSERT_TRUE(fragile.renommer(d / "remplace.tmp", d / "remplace", true));
    ASSERT_TRUE(fragile.supprimer(d / "supprime"));
    fragile.couper_courant();

    struct stat apres {};
    ASSERT_EQ(::stat((d / "remplace").c_str(), &apres), 0);
    EXPECT_EQ(apres.st_ino, remplace.st_ino);
    EXPECT_EQ(apres.st_mtim.tv_sec, remplace.st_mtim.tv_sec);
    EXPECT_EQ(apres.st_mtim.tv_nsec, remplace.st_mtim.tv_nsec);
    EXPECT_EQ(lire(d / "remplace"), "ancien");
    ASSERT_EQ(::stat((d / "supprime").c_str(), &apres), 0);
    EXPECT_EQ(apres.st_ino, supprime.st_ino);
    EXPECT_EQ(lire(d / "supprime"), "garde");
    EXPECT_EQ(nombre_entrees(d.chemin()), 2u);
}

TEST(Fichiers, TuerArreteLeProcessusAvantLAppel) {
    gruv_test::DossierTemporaire d;
    pid_t enfant = ::fork();
    ASSERT_GE(enfant, 0);
    if (enfant == 0) {
        FichiersFragiles fragile;
        fragile.programmer(1, Panne::Tuer, {Appel::Renommer});
        (void)plateforme::ecrire_durablement(fragile, d / "x", octets("x"), 0600);
        std::_Exit(0);
    }
    int statut = 0;
    ASSERT_EQ(::waitpid(enfant, &statut, 0), enfant);
    ASSERT_TRUE(WIFEXITED(statut));
    EXPECT_EQ(WEXITSTATUS(statut), 99);
    EXPECT_FALSE(fs::exists(d / "x"));
}

// The mask is read as it stands, and reading it leaves it so.
TEST(Fichiers, MasqueDeCreationLuSansEtreChange) {
    const mode_t ancien = ::umask(027);
    EXPECT_EQ(plateforme::masque_de_creation(), mode_t{027});
    EXPECT_EQ(plateforme::masque_de_creation(), mode_t{027});
    ::umask(0);
    EXPECT_EQ(plateforme::masque_de_creation(), mode_t{0});
    EXPECT_EQ(::umask(ancien), mode_t{0});
}

TEST(Fichiers, RenommerSansRemplacerRefuseUneDestinationPrise) {
    gruv_test::DossierTemporaire d;
    auto& s = plateforme::fichiers_systeme();
    ASSERT_TRUE(plateforme::ecrire_durablement(s, d / "a", octets("a"), 0600));
    ASSERT_TRUE(plateforme::ecrire_durablement(s, d / "b", octets("b"), 0600));
    auto r = s.renommer(d / "a", d / "b", false);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, EEXIST);
    EXPECT_EQ(lire(d / "b"), "b");
    // Creating durably never replaces: the existing file stays, no temporary is left.
    auto cree = plateforme::creer_durablement(s, d / "b", octets("nouveau"), 0600);
    ASSERT_FALSE(cree.has_value());
    EXPECT_EQ(cree.error().code, EEXIST);
    EXPECT_EQ(lire(d / "b"), "b");
    EXPECT_EQ(nombre_entrees(d.chemin()), 2u);
    ASSERT_TRUE(plateforme::creer_durablement(s, d / "c", octets("c"), 0600));
    EXPECT_EQ(lire(d / "c"), "c");
    ASSERT_TRUE(plateforme::creer_dossiers(s, d / "x/y/z", 0700));
    EXPECT_TRUE(fs::is_directory(d / "x/y/z"));
}

// The descriptor-relative forms act in the folder that was opened, even after its path has
// been given to a link elsewhere, and the fault double counts and undoes them like the others.
TEST(Fichiers, OperationsDansUnDossierOuvert) {
    gruv_test::DossierTemporaire d;
    fs::create_directories(d / "reel");
    fs::create_directories(d / "ailleurs");
    socle::Descripteur dossier(::open((d / "reel").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dossier.valide());
    fs::rename(d / "reel", d / "deplace");
    fs::create_directory_symlink(d / "ailleurs", d / "reel");

    plateforme::Fichiers* f = &plateforme::fichiers_systeme();
    auto e = f->ouvrir_dans(dossier.get(), "a.tmp", plateforme::Creation::Nouveau, 0600);
    ASSERT_TRUE(e.has_value());
    ASSERT_TRUE(f->ecrire(*e, octets("un")).has_value());
    ASSERT_TRUE(f->vider(*e).has_value());
    ASSERT_TRUE(f->renommer_dans(dossier.get(), "a.tmp", dossier.get(), "a", false));
    ASSERT_TRUE(f->creer_dossier_dans(dossier.get(), "sous", 0700));
    auto deja = f->ouvrir_dans(dossier.get(), "b", plateforme::Creation::Nouveau, 0600);
    ASSERT_TRUE(deja.has_value());
    const auto refus = f->renommer_dans(dossier.get(), "b", dossier.get(), "a", false);
    ASSERT_FALSE(refus.has_value());
    EXPECT_EQ(refus.error().code, EEXIST);
    ASSERT_TRUE(f->supprimer_dans(dossier.get(), "b", false));
    ASSERT_TRUE(f->supprimer_dans(dossier.get(), "sous", true));
    ASSERT_TRUE(f->vider_dossier_ouvert(dossier.get()));
    EXPECT_EQ(lire(d / "deplace" / "a"), "un");
    EXPECT_EQ(nombre_entrees(d / "ailleurs"), 0u);

    FichiersFragiles fragiles;
    auto g = fragiles.ouvrir_dans(dossier.get(), "c", plateforme::Creation::Nouveau, 0600);
    ASSERT_TRUE(g.has_value());
    ASSERT_TRUE(fragiles.ecrire(*g, octets("perdu")));
    EXPECT_EQ(fragiles.appels(Appel::Ouvrir), 1u);
    fragiles.programmer(1, Panne::Echec, {Appel::Renommer}, ENOSPC);
    const auto plein = fragiles.renommer_dans(dossier.get(), "c", dossier.get(), "d", false);
    ASSERT_FALSE(plein.has_value());
    EXPECT_EQ(plein.error().code, ENOSPC);
    fragiles.couper_courant();
    EXPECT_FALSE(fs::exists(d / "deplace" / "c"));
    EXPECT_FALSE(fs::exists(d / "deplace" / "d"));
}

// A copy holds the same bytes and length as its source, and where the file system keeps holes
// the copy keeps them: only the stretches that hold data take room. Data at the start, in the
// middle, at the very end, none at all, and an empty file.
TEST(Copie, CopieGardeOctetsEtTrous) {
    struct Cas {
        std::vector<std::pair<off_t, std::string>> donnees;
        off_t taille;
    };
    constexpr off_t mio = 1 << 20;
    const Cas cas[] = {
        {{{0, "début"}, {32 * mio, "milieu"}}, 64 * mio},
        {{{64 * mio - 3, "fin"}}, 64 * mio},
        {{}, 64 * mio},
        {{}, 0},
    };
    gruv_test::DossierTemporaire d;
    int i = 0;
    for (const auto& c : cas) {
        SCOPED_TRACE(i);
        const fs::path source = d.chemin() / ("source" + std::to_string(i));
        const fs::path copie = d.chemin() / ("copie" + std::to_string(i++));
        {
            socle::Descripteur s(::open(source.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            ASSERT_TRUE(s);
            for (const auto& [ou, texte] : c.donnees)
                ASSERT_EQ(::pwrite(s.get(), texte.data(), texte.size(), ou),
                          static_cast<ssize_t>(texte.size()));
            ASSERT_EQ(::ftruncate(s.get(), c.taille), 0);
        }
        socle::Descripteur s(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        socle::Descripteur o(::open(copie.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(s && o);
        ASSERT_TRUE(plateforme::cloner_ou_copier(s.get(), o.get()).has_value());
        EXPECT_EQ(lire(copie), lire(source));
        struct stat st {};
        ASSERT_EQ(::fstat(o.get(), &st), 0);
        EXPECT_EQ(st.st_size, c.taille);
        EXPECT_LT(st.st_blocks * 512, mio);
    }
}

// The canonical form of existing paths: links at any component, chains of links, "." and "..",
// relative paths; nothing for what does not exist, a dangling link among it. A name that looks
// like the kernel's mark of a removed file is still a name.
TEST(Fichiers, CheminCanonique) {
    gruv_test::DossierTemporaire t;
    const fs::path base = fs::canonical(t.chemin());
    fs::create_directories(base / "vrai/sous");
    std::ofstream(base / "vrai/sous/f") << "x";
    std::ofstream(base / "vrai/x (deleted)") << "x";
    fs::create_directory_symlink(base / "vrai", base / "lien");
    fs::create_directory_symlink("lien", base / "lien2");  // relative, onto a link
    fs::create_symlink("sous/f", base / "vrai/vers-f");
    fs::create_symlink(base / "rien", base / "pendant");
    const struct {
        fs::path chemin;
        std::optional<fs::path> attendu;
    } cas[] = {
        {base / "vrai/sous/f", base / "vrai/sous/f"},
        {base / "lien/sous", base / "vrai/sous"},
        {base / "lien2/sous/./../sous/f", base / "vrai/sous/f"},
        {base / "lien/vers-f", base / "vrai/sous/f"},
        {base / "vrai/x (deleted)", base / "vrai/x (deleted)"},
        {base / "lien/absent", std::nullopt},
        {base / "pendant", std::nullopt},
        {base / "vrai/sous/f/plus", std::nullopt},
    };
    for (const auto& c : cas)
        EXPECT_EQ(plateforme::chemin_canonique(c.chemin), c.attendu) << c.chemin;
    const fs::path avant = fs::current_path();
    fs::current_path(base / "lien");
    EXPECT_EQ(plateforme::chemin_canonique("sous/../sous"), base / "vrai/sous");
    fs::current_path(avant);
}
