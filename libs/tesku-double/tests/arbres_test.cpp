// For random trees and random edits of the copy, carrying the reported changes back onto the
// original folder gives the copy again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "gruv_test/dossier.hpp"
#include "outils.hpp"

namespace {

using namespace essai;

struct Hasard {
    std::mt19937 gen;
    std::size_t entre(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(gen);
    }
    bool pile() { return entre(2) == 0; }
    std::string contenu() {
        std::string s(entre(3) == 0 ? entre(40'000) : entre(64), '\0');
        for (auto& c : s) c = static_cast<char>('a' + entre(26));
        return s;
    }
};

std::vector<fs::path> liste(const fs::path& racine, bool dossiers) {
    std::vector<fs::path> r;
    for (auto& e : fs::recursive_directory_iterator(racine)) {
        const auto s = e.symlink_status();
        if (fs::is_symlink(s)) continue;
        if (dossiers ? fs::is_directory(s) : fs::is_regular_file(s)) r.push_back(e.path());
    }
    std::sort(r.begin(), r.end());
    return r;
}

void batir(Hasard& h, const fs::path& racine) {
    std::vector<fs::path> dossiers{racine};
    for (int i = 0; i < 8; ++i) {
        auto d = dossiers[h.entre(dossiers.size())] / ("d" + std::to_string(i));
        fs::create_directory(d);
        dossiers.push_back(d);
    }
    for (int i = 0; i < 30; ++i) {
        auto f = dossiers[h.entre(dossiers.size())] / ("f" + std::to_string(i));
        ecrire(f, h.contenu());
        if (h.entre(4) == 0) fs::permissions(f, fs::perms(0755));
    }
    // Links at the top only: they are never carried back, so edits leave them alone.
    fs::create_symlink("d0", racine / "lien-dossier");
    fs::create_symlink("/nulle/part", racine / "lien-casse");
}

void editer(Hasard& h, const fs::path& racine, int n) {
    int nom = 0;
    for (int i = 0; i < n; ++i) {
        auto fichiers = liste(racine, false);
        auto dossiers = liste(racine, true);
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
                    fs::permissions(f, p ^ fs::perms(0111));
                }
                break;
            case 9:  // touched, or rewritten identically
                if (!fichiers.empty()) {
                    auto f = fichiers[h.entre(fichiers.size())];
                    if (h.pile())
                        fs::last_write_time(f, fs::file_time_type::clock::now());
                    else
                        ecrire(f, lire(f));
                }
                break;
            case 10:
                if (dossiers.size() > 1) {
                    auto d = dossiers[1 + h.entre(dossiers.size() - 1)];
                    auto cible = racine / neuf();
                    if (!cible.string().starts_with(d.string() + "/")) fs::rename(d, cible);
                }
                break;
        }
    }
}

TEST(Arbres, AppliquerLesChangementsAuReelRedonneLaCopie) {
    for (unsigned graine = 1; graine <= 40; ++graine) {
        SCOPED_TRACE(graine);
        gruv_test::DossierTemporaire tmp;
        Hasard h{std::mt19937(graine)};
        const auto reel = tmp / "reel";
        fs::create_directory(reel);
        batir(h, reel);
        Banc banc(tmp / "donnees", 1 + graine % 4);
        auto o = banc.fournisseur.ouvrir(travail(), reel, "reel");
        ASSERT_TRUE(o) << o.error().texte();
        ASSERT_TRUE(differences(image(o->racine), image(reel)).empty());
        editer(h, o->racine, 1 + static_cast<int>(graine % 25));
        auto gel = banc.fournisseur.geler(o->id);
        ASSERT_TRUE(gel) << gel.error().texte();
        EXPECT_TRUE(gel->rapport.gele);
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
