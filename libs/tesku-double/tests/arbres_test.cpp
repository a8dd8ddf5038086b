// For random trees and random edits of the copy, carrying the reported changes back onto the
// original folder gives the copy again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "gruv_test/dossier.hpp"
#include "gruv_test/utilisateur.hpp"
#include "outils.hpp"
#include "tesku_objets/chemin.hpp"

namespace {

using namespace essai;

// Single source of chance for a run. A draw depends on the seed and on the draws before it, so
// adding, removing or reordering one changes the rest of that seed's scenario.
struct Hasard {
    std::mt19937 gen;
    // Gives 0 to n - 1. n must be at least 1, as 0 would wrap to the largest size; callers test
    // for empty lists first.
    std::size_t entre(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(gen);
    }
    bool pile() { return entre(2) == 0; }
    std::string contenu() {
        // One content in three may reach 39,999 bytes, the others stop at 63. Length 0 can come up
        // in both, so empty files are covered.
        std::string s(entre(3) == 0 ? entre(40'000) : entre(64), '\0');
        for (auto& c : s) c = static_cast<char>('a' + entre(26));
        return s;
    }
};

// The folders that a hostile edit closed are skipped, as they are for anyone but root.
std::vector<fs::path> liste(const fs::path& racine, bool dossiers) {
    std::vector<fs::path> r;
    for (auto& e :
         fs::recursive_directory_iterator(racine, fs::directory_options::skip_permission_denied)) {
        // The link's own status is read, so a link to a folder or file is dropped instead of being
        // listed as its target.
        const auto s = e.symlink_status();
        if (fs::is_symlink(s)) continue;
        if (dossiers ? fs::is_directory(s) : fs::is_regular_file(s)) r.push_back(e.path());
    }
    // Directory order is unspecified. Without the sort, the same drawn index could pick another
    // file and a seed would not replay.
    std::sort(r.begin(), r.end());
    return r;
}

void batir(Hasard& h, const fs::path& racine) {
    std::vector<fs::path> dossiers{racine};
    for (int i = 0; i < 8; ++i) {
        // Each new folder joins the candidates, so trees nest at random. The first has only the
        // root to choose from, so d0 is at the top, where the link below expects it.
        auto d = dossiers[h.entre(dossiers.size())] / ("d" + std::to_string(i));
        fs::create_directory(d);
        dossiers.push_back(d);
    }
    for (int i = 0; i < 30; ++i) {
        auto f = dossiers[h.entre(dossiers.size())] / ("f" + std::to_string(i));
        ecrire(f, h.contenu());
        // About one file in four starts executable, so the edits that flip execution bits go both
        // ways.
        if (h.entre(4) == 0) fs::permissions(f, fs::perms(0755));
    }
    // Links at the top only: they are never carried back, so edits leave them alone.
    fs::create_symlink("d0", racine / "lien-dossier");
    fs::create_symlink("/nulle/part", racine / "lien-casse");
}

void editer(Hasard& h, const fs::path& racine, int n) {
    // Together with the step number this makes each new name unique, so a creation or a move to a
    // new name does not land on an existing entry.
    int nom = 0;
    for (int i = 0; i < n; ++i) {
        // Listed again at each step, because the previous edit may have moved or removed what an
        // older list names.
        auto fichiers = liste(racine, false);
        auto dossiers = liste(racine, true);
        // The root takes index 0. Creations may draw it, while the cases that remove or move a
        // folder draw from index 1 and so leave it in place.
        dossiers.insert(dossiers.begin(), racine);
        auto neuf = [&] { return "n" + std::to_string(i) + "-" + std::to_string(nom++); };
        auto un_dossier = [&] { return dossiers[h.entre(dossiers.size())]; };
        switch (h.entre(11)) {
            case 0:
                ecrire(un_dossier() / neuf(), h.contenu());
                break;
            case 1:
                if (!fichiers.empty()) ecrire(fichiers[h.entre(fichiers.size())], h.contenu());
                break;
            case 2:  // same size, time put back
                if (!fichiers.empty()) {
                    auto f = fichiers[h.entre(fichiers.size())];
                    auto t = fs::last_write_time(f);
                    auto c = lire(f);
                    // Flipping the lowest bit changes one byte and keeps the length. With the time
                    // restored after the write, size and modification time match the old ones, so
                    // they cannot reveal the edit. An empty file is rewritten as it was.
                    if (!c.empty()) c[h.entre(c.size())] ^= 1;
                    ecrire(f, c);
                    fs::last_write_time(f, t);
                }
                break;
            case 3:
                if (!fichiers.empty()) fs::remove(fichiers[h.entre(fichiers.size())]);
                break;
            case 4:
                if (!fichiers.empty())
                    fs::rename(fichiers[h.entre(fichiers.size())], un_dossier() / neuf());
                break;
            case 5:
                // Replaces an existing file. Both draws may give the same file, and the rename
                // then does nothing.
                if (fichiers.size() > 1)
                    fs::rename(fichiers[h.entre(fichiers.size())],
                               fichiers[h.entre(fichiers.size())]);
                break;
            case 6: {
                auto d = un_dossier() / neuf();
                fs::create_directory(d);
                if (h.pile()) ecrire(d / "dedans", h.contenu());
                break;
            }
            case 7:
                if (dossiers.size() > 1) fs::remove_all(dossiers[1 + h.entre(dossiers.size() - 1)]);
                break;
            case 8:
                if (!fichiers.empty()) {
                    auto f = fichiers[h.entre(fichiers.size())];
                    auto p = fs::status(f).permissions();
                    // Flips the three execution bits and keeps the others: 0644 becomes 0755, and
                    // 0755 becomes 0644.
                    fs::permissions(f, p ^ fs::perms(0111));
                }
                break;
            case 9:  // touched, or rewritten identically
                if (!fichiers.empty()) {
                    auto f = fichiers[h.entre(fichiers.size())];
                    // Neither branch alters the bytes, so only the file's times can differ
                    // afterwards.
                    if (h.pile())
                        fs::last_write_time(f, fs::file_time_type::clock::now());
                    else
                        ecrire(f, lire(f));
                }
                break;
            case 10:
                if (dossiers.size() > 1) {
                    auto d = dossiers[1 + h.entre(dossiers.size() - 1)];
                    // The target sits directly under the root with a fresh name, so a folder is
                    // not moved into itself or over another.
                    auto cible = racine / neuf();
                    if (!cible.string().starts_with(d.string() + "/")) fs::rename(d, cible);
                }
                break;
        }
    }
}

// Each seed builds a tree, opens a copy, edits the copy, freezes it and applies the reported
// changes to the real folder. The two trees must then have equal images, so a change that is
// missing, wrong or out of order shows up as a difference.
TEST(Arbres, AppliquerLesChangementsAuReelRedonneLaCopie) {
    for (unsigned graine = 1; graine <= 40; ++graine) {
        SCOPED_TRACE(graine);
        gruv_test::DossierTemporaire tmp;
        Hasard h{std::mt19937(graine)};
        const auto reel = tmp / "reel";
        fs::create_directory(reel);
        batir(h, reel);
        // The second argument cycles through 2, 3, 4 and 1 as the seed grows.
        Banc banc(tmp / "donnees", 1 + graine % 4);
        auto o = banc.fournisseur.ouvrir(travail(), reel, "reel");
        ASSERT_TRUE(o) << o.error().texte();
        // Checked before any edit, so that a later difference cannot come from the opening itself.
        ASSERT_TRUE(differences(image(o->racine), image(reel)).empty());
        // From 1 to 25 edits: seed 24 makes 25, and seed 25 makes 1.
        editer(h, o->racine, 1 + static_cast<int>(graine % 25));
        auto gel = banc.fournisseur.geler(o->id);
        ASSERT_TRUE(gel) << gel.error().texte();
        EXPECT_TRUE(gel->rapport.gele);
        // Numbers start at 1 and follow the order of the list without gaps.
        for (std::size_t i = 0; i < gel->changements.size(); ++i)
            ASSERT_EQ(gel->changements[i].numero, i + 1);
        ASSERT_NO_THROW(appliquer(gel->changements, reel, banc.fournisseur, o->id));
        const auto ecarts = differences(image(reel), image(o->racine));
        EXPECT_TRUE(ecarts.empty())
            << ::testing::PrintToString(ecarts) << "\n"
            << ::testing::PrintToString([&] {
                   std::vector<std::string> v;
                   for (auto& c : gel->changements)
                       v.push_back(std::string(tesku_objets::nom(c.nature)) + " " + c.chemin);
                   return v;
               }());
    }
}

}  // namespace

namespace {

// Hostile edits: links to the person's folder, to the root and to /dev/zero, pipes, second
// names, closed folders, odd names. Whatever the job did, every reported change names a valid
// path reached through folders only, and its content is what `lire` serves.
void editer_hostile(Hasard& h, const fs::path& racine, const fs::path& reel, int n) {
    for (int i = 0; i < n; ++i) {
        auto fichiers = liste(racine, false);
        auto dossiers = liste(racine, true);
        dossiers.insert(dossiers.begin(), racine);
        const auto d = dossiers[h.entre(dossiers.size())];
        const auto nom = "h" + std::to_string(i);
        std::error_code ignoree;  // an edit that the tree refuses is simply not made
        switch (h.entre(8)) {
            case 0:
                // /dev/zero has no end, so code that followed this link to read it whole would not
                // finish.
                fs::create_symlink(h.pile() ? reel : fs::path("/dev/zero"), d / nom, ignoree);
                break;
            case 1:
                ::mkfifo((d / nom).c_str(), 0600);
                break;
            case 2:
                if (!fichiers.empty())
                    fs::create_hard_link(fichiers[h.entre(fichiers.size())], d / nom, ignoree);
                break;
            case 3:
                // A backslash is legal in a file name here, but the path rule refuses it.
                ecrire(d / (nom + "\\nom"), "x");
                break;
            case 4:
                // The bytes ff and fe cannot occur in UTF-8, so this name is not valid text.
                ecrire(d / (nom + "\xff\xfe"), "y");
                break;
            case 5:
                // The root stays open, otherwise an ordinary user could make no further edit in
                // the tree.
                if (d != racine) ::chmod(d.c_str(), 0);
                break;
            case 6: {
                auto p = d;
                // Forty nested levels, with a file at the bottom.
                for (int k = 0; k < 40; ++k) p /= "p";
                fs::create_directories(p, ignoree);
                ecrire(p / "fond", "z");
                break;
            }
            case 7:
                // If the file has a second name from case 2, this write changes the content under
                // both.
                if (!fichiers.empty()) ecrire(fichiers[h.entre(fichiers.size())], h.contenu());
                break;
        }
    }
}

TEST(Arbres, CopieHostileNeDonneQueDesChangementsSurs) {
    for (unsigned graine = 1; graine <= 15; ++graine) {
        SCOPED_TRACE(graine);
        gruv_test::DossierTemporaire tmp;
        // Seeds 1001 to 1015 do not overlap the 1 to 40 of the first test.
        Hasard h{std::mt19937(1000 + graine)};
        const auto reel = tmp / "reel";
        fs::create_directory(reel);
        batir(h, reel);
        // Taken before the opening, so the comparison at the end covers the opening, the edits,
        // the freeze and the reads.
        const auto avant = image(reel);
        Banc banc(tmp / "donnees");
        auto o = banc.fournisseur.ouvrir(travail(), reel, "reel");
        ASSERT_TRUE(o) << o.error().texte();
        editer(h, o->racine, 10);
        editer_hostile(h, o->racine, reel, 20);
        auto gel = banc.fournisseur.geler(o->id);
        ASSERT_TRUE(gel) << gel.error().texte();
        EXPECT_TRUE(gel->rapport.gele);
        for (std::size_t i = 0; i < gel->changements.size(); ++i) {
            const auto& c = gel->changements[i];
            SCOPED_TRACE(c.chemin);
            EXPECT_EQ(c.numero, i + 1);
            EXPECT_TRUE(tesku_objets::chemin::valider_chemin(c.chemin));
            if (c.chemin_avant) {
                EXPECT_TRUE(tesku_objets::chemin::valider_chemin(*c.chemin_avant));
            }
            // Every component but the last is a real folder of the copy, never a link. Below a
            // closed folder an ordinary user sees nothing, and root sees everything.
            fs::path p = o->racine;
            // For a path such as a/b/f the loop checks a, then a/b, and leaves out f, which may be
            // something other than a folder.
            const auto parties = fs::path(c.chemin);
            for (auto it = parties.begin(); std::next(it) != parties.end(); ++it) {
                p /= *it;
                std::error_code cache;
                const auto s = fs::symlink_status(p, cache);
                if (cache) break;
                // A missing component is accepted, since a deletion can name a path whose parent
                // folder is gone too.
                if (fs::exists(s)) {
                    EXPECT_TRUE(fs::is_directory(s));
                }
            }
            // The content after a path's last event is what the copy serves.
            const bool dernier =
                i + 1 == gel->changements.size() || gel->changements[i + 1].chemin != c.chemin;
            // A rename followed by a modification gives two events in a row for one path. Only the
            // second is compared, as the copy holds just the final content. Deletions and folders
            // have no file content to compare.
            if (dernier && c.condense_apres &&
                c.genre_entree == tesku_objets::genre_entree_fichier) {
                auto fd = banc.fournisseur.lire(o->id, c.chemin);
                ASSERT_TRUE(fd) << fd.error().texte();
                EXPECT_EQ(tesku_objets::condense::Condense::de_lecteur(fd->get()),
                          *c.condense_apres);
            }
        }
        EXPECT_EQ(image(reel), avant);  // nothing of the copy reached the person's folder
        // Discarding must also cope with the closed folders, deep trees and odd names made above,
        // and leave no copy behind.
        ASSERT_TRUE(banc.fournisseur.jeter(o->id));
        EXPECT_TRUE(fs::is_empty(tmp / "donnees" / "doubles"));
    }
}

// Root reads a closed folder; an ordinary user does not, and the test must hold for both.
TEST(Arbres, CopieHostileCommeUnUtilisateurOrdinaire) {
    if (::geteuid() != 0) GTEST_SKIP() << "already an ordinary user: the other test is this one";
    // The string must stay equal to the suite and name of the test above, or the relaunch would
    // not select it.
    const auto issue = gruv_test::relancer_comme_utilisateur(
        "Arbres.CopieHostileNeDonneQueDesChangementsSurs", {});
    // A build folder that the other user cannot reach says nothing about the copy, so it skips the
    // test instead of failing it.
    if (issue == gruv_test::Relance::HorsDePortee)
        GTEST_SKIP() << "this build's folder is out of an ordinary user's reach";
    EXPECT_EQ(issue, gruv_test::Relance::Reussie);
}

}  // namespace
