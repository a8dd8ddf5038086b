/*
 * Checks how a decided review becomes an ordered merge plan, and how running that plan turns
 * obstacles into new cards. The tests fill a fake world (Monde) with the person's files and the
 * assistant's copies, declare changes through Travail, open the review, decide its cards and call
 * planifier or fusionner. One Monde stands behind the service interfaces, so what one step changes
 * the next one sees. Order matters: editing a real file after ajouter is what produces a conflict.
 */
#include "tesku_revue/fusion/planification.hpp"

#include <gtest/gtest.h>

#include "monde.hpp"

namespace {

using namespace tesku_revue;
using namespace tesku_revue::essai;
using tesku_objets::Choix;
using N = NatureChangement;

// Turns a plan into one string per operation, chosen by which members the operation has: with
// cible it prints "Ecrire a.exe", with de and vers it prints "name from>to", and with none of them
// the bare name, such as "Nettoyer".
std::vector<std::string> resume(const Plan& p) {
    std::vector<std::string> r;
    for (const auto& o : p.operations)
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                std::string s(T::nom_variante);
                if constexpr (requires { x.cible; }) s += " " + x.cible.chemin;
                if constexpr (requires { x.de; }) s += " " + x.de.chemin + ">" + x.vers.chemin;
                r.push_back(s);
            },
            static_cast<const Op::variant&>(o.op));
    return r;
}

// Information cards are skipped; the choice must be one that the remaining cards offer, or decider
// fails. A failed ASSERT leaves this helper only, so the calling test goes on.
void decider_tout(revue::Revue& r, Monde& m, Choix choix) {
    for (auto& c : r.cartes)
        if (!c.information) {
            ASSERT_TRUE(r.decider(c.id, choix, 10'000, 0, m, m));
        }
}

TEST(Planification, Preconditions) {
    Monde m;
    m.copie = {{"a.exe", "MZ"}, {"b.txt", "b"}, {"c/d.png", "d"}};
    Travail t(m);
    for (const auto* c : {"a.exe", "b.txt", "c/d.png"}) t.ajouter(N::Creation, c);
    auto r = t.ouvrir();
    ASSERT_EQ(r.cartes.size(), 3u);
    EXPECT_EQ(fusion::planifier(r, std::nullopt, m).error().texte(), "3 carte(s) sans décision");
    decider_tout(r, m, Choix::Garder);
    // Relies on the review placing the executable's card first.
    const auto exe = r.cartes[0].id;
    // None of these will do: no confirmation, one that names another job, and one for the right
    // job that leaves out the executable's card. The error lists that card alone, not the two
    // others.
    for (const auto& conf : std::vector<std::optional<fusion::Confirmation>>{
             std::nullopt, fusion::Confirmation{"t2", {exe}}, fusion::Confirmation{"t1", {}}}) {
        auto p = fusion::planifier(r, conf, m);
        ASSERT_FALSE(p);
        const auto* e = std::get_if<fusion::erreur::ConfirmationDemandee>(&p.error());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->cartes, (std::vector{exe}));
    }
    auto p = fusion::planifier(r, fusion::Confirmation{"t1", {exe}}, m);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->id, "fusion-t1-3");
    // Folder c has to exist before c/d.png is written into it.
    EXPECT_EQ(resume(*p),
              (std::vector<std::string>{"CreerDossier c", "Ecrire a.exe", "Ecrire b.txt",
                                        "Ecrire c/d.png", "Nettoyer", "Conclure"}));
}

TEST(Planification, VersementsDossiersEtNomsPourLesDeux) {
    Monde m;
    m.fichiers = {
        {R + "/mod.txt", "m"}, {R + "/rapport.txt", "r"}, {R + "/rapport (assistant).txt", "x"}};
    m.dossiers = {R + "/a"};
    m.copie = {{"mod.txt", "mm"}, {"a/b/c.txt", "c"}, {"z/y.txt", "y"}, {"rapport.txt", "rr"}};
    Travail t(m);
    t.ajouter(N::Modification, "mod.txt");
    t.ajouter(N::Creation, "a/b/c.txt");
    t.ajouter(N::Creation, "z/y.txt").condense_apres.reset();
    t.ajouter(N::Modification, "rapport.txt");
    m.fichiers[R + "/rapport.txt"] = "changé";  // a conflict, kept both
    // Too little room for the old versions, so the review gains a full-store card, which the loop
    // below keeps.
    m.place = 1;
    auto r = t.ouvrir();
    for (auto& c : r.cartes) {
        const auto choix =
            c.gabarit == catalogue::Gabarit::Con ? Choix::GarderLesDeux : Choix::Garder;
        ASSERT_TRUE(r.decider(c.id, choix, 10'000, 0, m, m));
    }
    auto p = *fusion::planifier(r, std::nullopt, m);
    // Folder a exists, so just a/b is created. The old mod.txt is stored before it is overwritten.
    // "rapport (assistant).txt" is taken, hence the number 2, and the person's rapport.txt is
    // neither stored nor written.
    EXPECT_EQ(resume(p), (std::vector<std::string>{
                             "CreerDossier z", "CreerDossier a/b", "Verser mod.txt",
                             "Ecrire mod.txt", "Ecrire a/b/c.txt", "Ecrire z/y.txt",
                             "Ecrire rapport (assistant 2).txt", "Nettoyer", "Conclure"}));
    const auto& v = std::get<Verser>(p.operations[2].op);
    EXPECT_TRUE(v.sans_retour_permis);  // the full-store card was kept
    // The write points back to the operation that stored the old content, at index 2.
    EXPECT_EQ(std::get<Ecrire>(p.operations[3].op).verse, 2u);
    EXPECT_EQ(p.operations[2].autorisation, r.cartes.back().reference);
    // The write keeps its place in the plan, and its folder z is still planned at index 0.
    EXPECT_TRUE(std::holds_alternative<Ignoree>(p.operations[5].etat));  // no digest: never written
}

TEST(Planification, LesCartesDeLaFusionRacontentCeQuiManque) {
    Monde m;
    m.fichiers = {{R + "/a.txt", "a"}, {R + "/b.txt", "b"}, {R + "/c.txt", "c"}};
    m.copie = {{"a.txt", "aa"}, {"b.txt", "bb"}, {"c.txt", "cc"}};
    Travail t(m);
    for (const auto* c : {"a.txt", "b.txt", "c.txt"}) t.ajouter(N::Modification, c);
    auto r = t.ouvrir();
    decider_tout(r, m, Choix::Garder);
    const auto compteur = r.compteur_cartes;
    // a.txt is open in a program; the store has no room for the other two.
    m.ouvert = 3;
    // Lets the first store through and refuses the later ones. The plan handles a.txt first, so
    // its old version is stored and its write then meets the open file, while b.txt and c.txt fail
    // at the store itself.
    struct VersionsPleines : ports::Versions {
        Monde& m;
        explicit VersionsPleines(Monde& x) : m(x) {}
        int n = 0;
        socle::Resultat<Versement, ports::ErreurVersement> verser(const std::string& t,
                                                                  const Cible& c) override {
            if (n++ == 0) return m.verser(t, c);
            return socle::echec(ports::ErreurVersement::Plein);
        }
        bool connait(const Versement& v) override { return m.connait(v); }
        std::uint64_t place_libre() override { return 0; }
    } pleines(m);
    ports::Ports ports{m, m, pleines, m, m, m};
    auto b = fusion::fusionner(r, std::nullopt, donnees().catalogue, ports);
    ASSERT_TRUE(b) << b.error().texte();
    EXPECT_EQ(r.compteur_cartes, compteur + 2);
    std::vector<std::string> neuves;
    // Cards made by the merge are appended, so the last two are the new ones.
    for (std::size_t i = r.cartes.size() - 2; i < r.cartes.size(); ++i)
        neuves.emplace_back(catalogue::nom(r.cartes[i].gabarit));
    EXPECT_EQ(neuves, (std::vector<std::string>{"G-OUV", "G-MAG"}));
    // Both refusals for lack of room share one card: indexes 1 and 2 are b.txt and c.txt.
    EXPECT_EQ(r.cartes.back().changements, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(r.ecartees, std::vector<revue::Ecart>(3, revue::Ecart::Ouverte));
    // Locks are given back even though none of the three changes went through.
    EXPECT_TRUE(m.verrous.empty());
}

// Keeping both versions, or taking the assistant's deletion of what the person deleted too,
// leaves the person's entries as they are: the plan removes, moves and writes nothing of them.
TEST(Planification, GarderLesDeuxNeTouchePasAuxEntreesDeLaPersonne) {
    struct Cas {
        const char* nom;
        N nature;
        const char* chemin;
        bool dossier;
        // The former path, set for the rename alone.
        std::optional<std::string> avant;
        Choix choix;
    };
    const Cas cas[] = {
        {"file deleted, changed by the person",
         N::Suppression,
         "x.txt",
         false,
         {},
         Choix::GarderLesDeux},
        {"folder deleted", N::Suppression, "d", true, {}, Choix::GarderLesDeux},
        {"folder moved", N::Renommage, "e", true, "d", Choix::GarderLesDeux},
        {"file deleted by both", N::Suppression, "x.txt", false, {}, Choix::PrendreAssistant},
    };
    for (const auto& c : cas) {
        Monde m;
        m.fichiers = {{R + "/x.txt", "x"}};
        m.dossiers = {R + "/d"};
        Travail t(m);
        // The person changed the entry after the job saw it: a conflict.
        t.ajouter(c.nature, c.chemin, c.dossier, c.avant).identite.reset();
        // Cleared after ajouter, so the deletion was declared while the file existed and the
        // review then finds it gone.
        if (c.choix == Choix::PrendreAssistant) m.fichiers.clear();
        auto r = t.ouvrir();
        ASSERT_EQ(r.cartes.size(), 1u) << c.nom;
        ASSERT_EQ(r.cartes[0].gabarit, catalogue::Gabarit::Con) << c.nom;
        ASSERT_TRUE(r.decider(r.cartes[0].id, c.choix, 10'000, 0, m, m)) << c.nom;
        auto p = fusion::planifier(r, std::nullopt, m);
        ASSERT_TRUE(p) << c.nom;
        EXPECT_EQ(resume(*p), (std::vector<std::string>{"Nettoyer", "Conclure"})) << c.nom;
    }
}

// Of a file's secondary attributes, only the download marks whose content is known go with
// its write.
TEST(Planification, SeulesLesMarquesConnuesAccompagnentLEcriture) {
    Monde m;
    m.fichiers = {{R + "/a.txt", "a"}};
    m.copie = {{"a.txt", "aa"}};
    Travail t(m);
    // Both attributes carry the same digest, so user.autre can be dropped for its name alone.
    const auto d = Condense::de_octets(std::string_view("q"));
    const tesku_objets::AttributSecondaire marque{"com.apple.quarantine", d};
    t.ajouter(N::Modification, "a.txt").attributs = {marque, {"user.autre", d}};
    auto r = t.ouvrir();
    decider_tout(r, m, Choix::Garder);
    auto p = fusion::planifier(r, std::nullopt, m);
    ASSERT_TRUE(p);
    // Searched for instead of indexed, since storing the old a.txt comes before its write.
    const auto w = std::find_if(p->operations.begin(), p->operations.end(), [](const OpPlan& o) {
        return std::holds_alternative<Ecrire>(o.op);
    });
    ASSERT_NE(w, p->operations.end());
    EXPECT_EQ(std::get<Ecrire>(w->op).marques, std::vector{marque});
}

}  // namespace
