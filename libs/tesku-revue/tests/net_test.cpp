/*
 * Checks the two steps that turn recorded changes into net effects. controler_completude decides
 * whether the changes of a job are all there, by comparing their numbers with the reports of the
 * copies. effet_net then folds the events on a path into what remains of them at the end. The
 * tests feed both from ev and rapport, which fill in the fields that matter and leave the rest at
 * their defaults.
 */
#include "tesku_revue/net.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tesku_revue::net;
using tesku_objets::NatureChangement;
using N = NatureChangement;

// taille_apres and chemin_affiche carry the number, so an expectation can show which event a net
// entry took its value from: event 2 on "a" gives size 20 and "a#2". An empty d leaves double_
// unset.
Changement ev(N nature, const std::string& chemin, std::uint64_t numero,
              const std::string& d = "d1", std::optional<std::string> avant = std::nullopt,
              std::uint8_t genre_entree = 0) {
    Changement c;
    c.travail = tesku_objets::ids::IdTravail("t1");
    c.chemin = chemin;
    c.chemin_affiche = chemin + "#" + std::to_string(numero);
    if (!d.empty()) c.double_ = tesku_objets::ids::IdDouble(d);
    c.numero = numero;
    c.nature = nature;
    c.chemin_avant = std::move(avant);
    c.taille_apres = numero * 10;
    c.genre_entree = genre_entree;
    return c;
}

RapportDouble rapport(std::uint64_t n, std::uint64_t dernier, bool gele = true,
                      std::string travail = "t1") {
    return RapportDouble{"d1", std::move(travail), n, dernier, gele, {}, {}};
}

TEST(Net, Completude) {
    EXPECT_TRUE(controler_completude("t1", {}, {}, {}));
    // Numbers 1, 3, 2 pass: they must run from 1 to the last one without a gap, in whatever order
    // the changes are listed.
    const std::vector<Changement> c132 = {ev(N::Creation, "a", 1), ev(N::Creation, "b", 3),
                                          ev(N::Creation, "c", 2)};
    EXPECT_TRUE(controler_completude("t1", {"d1"}, {rapport(3, 3)}, c132));
    // From here one point is wrong in each call: the last number, the frozen state, the job, then
    // a required copy without a report.
    EXPECT_FALSE(controler_completude("t1", {}, {rapport(3, 4)}, c132));
    EXPECT_FALSE(controler_completude("t1", {}, {rapport(3, 3, false)}, c132));
    EXPECT_FALSE(controler_completude("t1", {}, {rapport(3, 3, true, "t2")}, c132));
    EXPECT_FALSE(controler_completude("t1", {"d2"}, {rapport(3, 3)}, c132));
    // Three changes fit a count of 3, yet 2 comes twice and 3 is missing.
    const std::vector<Changement> c122 = {ev(N::Creation, "a", 1), ev(N::Creation, "b", 2),
                                          ev(N::Creation, "c", 2)};
    EXPECT_FALSE(controler_completude("t1", {}, {rapport(3, 3)}, c122));
    auto sans_double = c132;
    sans_double[0].double_.reset();
    EXPECT_FALSE(controler_completude("t1", {}, {rapport(3, 3)}, sans_double));
    auto persistance = ev(N::Creation, "persistance:profil", 0, "");
    // A change marked this way has number 0 and no copy; it stays out of the count, so a report of
    // zero changes still fits.
    persistance.persistance = true;
    EXPECT_TRUE(controler_completude("t1", {}, {rapport(0, 0)}, {persistance}));
}

TEST(Net, EffetNet) {
    struct Cas {
        std::vector<Changement> evenements;
        std::vector<std::tuple<GenreNet, std::string, std::optional<std::string>>> attendu;
    };
    // Results are told from the starting state: a file renamed from a to b and then deleted is a
    // removal of a, and a to b to c is one move from a. Changes of different copies, or of none,
    // are not merged, even with equal path and number.
    const Cas cas[] = {
        {{ev(N::Creation, "a", 1), ev(N::Suppression, "a", 2)}, {}},
        {{ev(N::Creation, "a", 1), ev(N::Modification, "a", 2)}, {{GenreNet::Cree, "a", {}}}},
        {{ev(N::Modification, "a", 1), ev(N::Renommage, "b", 2, "d1", "a"),
          ev(N::Suppression, "b", 3)},
         {{GenreNet::Supprime, "a", {}}}},
        {{ev(N::Renommage, "b", 1, "d1", "a"), ev(N::Renommage, "c", 2, "d1", "b")},
         {{GenreNet::Deplace, "c", "a"}}},
        {{ev(N::Suppression, "a", 1), ev(N::Creation, "a", 2)}, {{GenreNet::Modifie, "a", {}}}},
        {{ev(N::Creation, "a", 1, "d1"), ev(N::Creation, "a", 1, "d2"),
          ev(N::Creation, "a", 1, "")},
         {{GenreNet::Cree, "a", {}}, {GenreNet::Cree, "a", {}}, {GenreNet::Cree, "a", {}}}},
        {{ev(N::Attributs, "a", 1), ev(N::Modification, "a", 2)}, {{GenreNet::Modifie, "a", {}}}},
        // A file replaced by a folder and the reverse: the removal first, then the new kind.
        {{ev(N::Suppression, "x", 1, "d1", {}, 0), ev(N::Creation, "x", 2, "d1", {}, 1)},
         {{GenreNet::Supprime, "x", {}}, {GenreNet::Cree, "x", {}}}},
        {{ev(N::Suppression, "x", 1, "d1", {}, 1), ev(N::Creation, "x", 2, "d1", {}, 0),
          ev(N::Modification, "x", 3, "d1", {}, 0)},
         {{GenreNet::Supprime, "x", {}}, {GenreNet::Cree, "x", {}}}},
    };
    for (const auto& c : cas) {
        const auto r = effet_net(c.evenements);
        std::vector<std::tuple<GenreNet, std::string, std::optional<std::string>>> vu;
        vu.reserve(r.size());
        for (const auto& e : r) vu.emplace_back(e.genre, e.chemin, e.chemin_avant);
        EXPECT_EQ(vu, c.attendu) << c.evenements.size();
    }
    const auto cm = effet_net({ev(N::Creation, "a", 1), ev(N::Modification, "a", 2)});
    EXPECT_EQ(cm[0].taille_apres, 20u);
    EXPECT_EQ(cm[0].chemins_affiches.size(), 2u);

    // A move onto a path that had its own entry: both stay, the moved one without a base.
    const auto sur = effet_net({ev(N::Modification, "b", 1), ev(N::Renommage, "b", 2, "d1", "a")});
    ASSERT_EQ(sur.size(), 2u);
    EXPECT_FALSE(sur[0].sans_base);
    EXPECT_TRUE(sur[1].sans_base);
    EXPECT_EQ(sur[1].genre, GenreNet::Deplace);
}

}  // namespace
