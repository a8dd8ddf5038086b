/*
 * Checks the life of a review: opening it from a job's changes, reports and held requests,
 * grouping them into cards, taking decisions, and rendering the cards as text. The tests prepare a
 * Monde and a Travail, then open the review either through t.ouvrir or directly when they need
 * their own report. The Monde also plays the journal, so the events written there can be read
 * back. Decisions change the review in place, so later checks in a test depend on the earlier
 * ones.
 */
#include "tesku_revue/revue.hpp"

#include <gtest/gtest.h>

#include "monde.hpp"
#include "tesku_revue/fusion/planification.hpp"

namespace {

using namespace tesku_revue;
using namespace tesku_revue::essai;
using catalogue::Gabarit;
using regles::CodeRegle;
using revue::ErreurRevue;
using tesku_objets::Choix;
using tesku_objets::Couleur;
using tesku_objets::EtatAction;
using N = NatureChangement;

// Keeps the cards' order, so comparing the result checks grouping and priority together.
std::vector<std::string> gabarits(const revue::Revue& r) {
    std::vector<std::string> g;
    for (const auto& c : r.cartes) g.emplace_back(catalogue::nom(c.gabarit));
    return g;
}

template <class E>
std::size_t compter(const Monde& m) {
    return static_cast<std::size_t>(std::count_if(
        m.carnet.begin(), m.carnet.end(), [](auto& e) { return std::holds_alternative<E>(e); }));
}

TEST(Ouverture, TravailIncompletPuisJeteEnEntier) {
    Monde m;
    m.copie = {{"a.txt", "a"}};
    Travail t(m);
    t.ajouter(N::Creation, "a.txt");
    // The report announces two changes where one was declared, which makes the job incomplete.
    t.entree.rapports = {net::RapportDouble{"d1", "t1", 2, 2, true, {}, {}}};  // one is missing
    auto r = *revue::Revue::ouvrir(t.entree, t.contexte, {m, m}, donnees(), m, m);
    EXPECT_FALSE(r.complet);
    // The change to a.txt gets no card of its own while the job is incomplete.
    ASSERT_EQ(gabarits(r), (std::vector<std::string>{"G-VUE"}));
    EXPECT_EQ(r.cartes[0].couleur, Couleur::Orange);
    EXPECT_EQ(r.cartes[0].avis.back(), (std::pair<std::string, std::uint64_t>{"incomplet", 0}));
    // The error is written to the journal before the cards.
    ASSERT_EQ(m.carnet.size(), 2u);
    EXPECT_EQ(std::get<ports::evenement::Erreur>(m.carnet[0]).code, "QZ-R01");
    EXPECT_TRUE(std::holds_alternative<ports::evenement::Cartes>(m.carnet[1]));

    auto ports = m.ports();
    auto refus = fusion::fusionner(r, std::nullopt, donnees().catalogue, ports);
    EXPECT_EQ(refus.error().texte(), "travail incomplet (QZ-R01)");
    // Once the whole job is discarded the review closes, as discarded, touching nothing.
    ASSERT_TRUE(r.tout_jeter(m, m));
    // A decision on the whole job is logged without a card id.
    EXPECT_FALSE(std::get<ports::evenement::Decision>(m.carnet.back()).carte);
    auto b = fusion::fusionner(r, std::nullopt, donnees().catalogue, ports);
    ASSERT_TRUE(b) << b.error().texte();
    EXPECT_EQ(m.valeurs_issues, (std::vector<fusion::Issue>{fusion::Issue::Jete}));
    EXPECT_TRUE(m.fichiers.empty());
}

TEST(Ouverture, RegroupementEtCartesDeRetenues) {
    Monde m;
    m.copie = {{"docs/a.txt", "a"}, {"docs/b.txt", "b"}, {"docs/c.txt", "c"}, {"x.sqlite", "s"},
               {"y.sqlite", "t"},   {"a.exe", "MZ"},     {"b.bat", "echo"}};
    m.fichiers = {{R + "/x.sqlite", "avant"}, {R + "/y.sqlite", "avant"}};
    Travail t(m);
    for (const auto* c : {"docs/a.txt", "docs/b.txt", "docs/c.txt", "a.exe", "b.bat"})
        t.ajouter(N::Creation, c);
    t.ajouter(N::Modification, "x.sqlite");
    t.ajouter(N::Modification, "y.sqlite");
    // The three requests differ in id and state alone. The released one gives the G-PAR card and
    // the held one the G-ACT card; the expired one gives none.
    revue::RetenueRevue relachee{"a1",         "t1",         EtatAction::Relachee, {},
                                 std::nullopt, std::nullopt, "bob@example.org",    std::nullopt};
    auto retenue = relachee;
    retenue.id = "a2";
    retenue.etat = EtatAction::Retenue;
    auto expiree = relachee;
    expiree.id = "a3";
    expiree.etat = EtatAction::Expiree;
    t.entree.retenues = {relachee, retenue, expiree};
    // The trace is tied to the held request by the id a2, and its line break becomes a space in
    // the card's citation.
    t.entree.traces = {
        {std::nullopt, std::nullopt, "envoi", "Bonjour\nBob", std::nullopt, "a2", std::nullopt}};
    const auto r = t.ouvrir();
    // Ten inputs give seven cards: the three new files in docs share one, while the two programs
    // and the two databases keep a card each.
    EXPECT_EQ(gabarits(r), (std::vector<std::string>{"G-PAR", "G-ACT", "G-CRE", "G-IMP", "G-IMP",
                                                     "G-UNI", "G-UNI"}));
    EXPECT_EQ(r.cartes[0].consequences, (std::vector<std::string>{"consequences.non_defaisable"}));
    EXPECT_EQ(r.cartes[0].site, "bob@example.org");
    EXPECT_EQ(r.cartes[1].citation, "Bonjour Bob");
    EXPECT_EQ(r.cartes[2].changements, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(r.cartes[2].dossier, "docs");
    EXPECT_EQ(r.cartes[2].n, 3u);
    // Card numbers start at 1, so the third card is c3.
    EXPECT_EQ(r.cartes[2].id.texte(), "t1#c3");
}

// Eight red cards of eight kinds: the last three in priority order are hidden, and come into
// view as the shown ones are decided.
TEST(Ouverture, CartesRougesMasqueesPuisMontrees) {
    Monde m;
    // The two files of 100 characters are emptied by the job, which is what makes their changes
    // red.
    m.fichiers = {{R + "/supprime.txt", "s"},
                  {R + "/vide.txt", std::string(100, 'v')},
                  {R + "/base.sqlite", std::string(100, 'b')}};
    m.copie = {{"a.exe", "MZ"},
               {"vide.txt", ""},
               {"base.sqlite", ""},
               {"autre.txt", "o"},
               {".git/config", "c"}};
    Travail t(m);
    t.ajouter(N::Creation, "a.exe");
    t.ajouter(N::Creation, ".git/config");
    t.ajouter(N::Suppression, "supprime.txt");
    t.ajouter(N::Modification, "vide.txt");
    t.ajouter(N::Modification, "base.sqlite");
    t.ajouter(N::Creation, "autre.txt").origine = 1;
    // Persistence entries have no working copy and no change number.
    for (const auto* p : {"persistance:agent/x", "persistance:profil/y"}) {
        auto& c = t.ajouter(N::Creation, p);
        c.persistance = true;
        c.double_.reset();
        c.numero = 0;
    }
    // Six numbered changes were declared above. The two persistence entries must stay out of the
    // count, or the job would look incomplete.
    t.numero = 6;
    auto r = t.ouvrir();
    ASSERT_EQ(r.cartes.size(), 8u);
    EXPECT_TRUE(r.depassement);
    std::vector<std::string> caches;
    for (const auto& c : r.cartes)
        if (c.masquee) caches.emplace_back(regles::nom(c.code));
    // Eight red cards with three hidden leaves five in view.
    EXPECT_EQ(caches, (std::vector<std::string>{"C-04", "C-05", "C-05"}));
    const auto premier = std::find_if(r.cartes.begin(), r.cartes.end(),
                                      [](auto& c) { return c.code == CodeRegle::C01; });
    ASSERT_TRUE(r.decider(premier->id, Choix::Jeter, 10'000, 0, m, m));
    const auto sup = std::find_if(r.cartes.begin(), r.cartes.end(),
                                  [](auto& c) { return c.code == CodeRegle::C04; });
    // Deciding one shown card frees a place, and the first hidden card in priority order takes it.
    EXPECT_FALSE(sup->masquee);
    ASSERT_TRUE(r.tout_jeter(m, m).error() == ErreurRevue::RetraitEchoue);  // persistence kept
    // The discard reports a failure, yet no card stays hidden after it.
    EXPECT_TRUE(std::none_of(r.cartes.begin(), r.cartes.end(), [](auto& c) { return c.masquee; }));
    EXPECT_FALSE(r.depassement);
}

TEST(Ouverture, RougesDUnSeulGenreFusionnees) {
    Monde m;
    Travail t(m);
    // Seven exceeds the five red cards that can be shown, and the separate folders keep the usual
    // grouping by folder from joining them. Merging by template and code brings them down to one
    // card, so nothing is hidden.
    for (int i = 0; i < 7; ++i) {
        const auto c = "d" + std::to_string(i) + "/s.txt";
        m.fichiers[dans_r(c)] = std::to_string(i);
        t.ajouter(N::Suppression, c);
    }
    // Each deletion has a card of its own folder... but all seven share template and code.
    const auto r = t.ouvrir();
    ASSERT_EQ(r.cartes.size(), 1u);
    EXPECT_EQ(r.cartes[0].changements.size(), 7u);
    EXPECT_FALSE(r.depassement);
}

TEST(Ouverture, AvisConnusEtPlaceDesVersions) {
    struct Cas {
        std::uint64_t connu;
        std::uint64_t place;
        std::vector<std::string> attendu;
    };
    // The report counts 3 under notice 1: knowing 3 adds no card, knowing 2 adds G-VUE. The old
    // file is 5 bytes: room for 5 is enough, room for 4 adds G-MAG.
    for (const auto& c : {Cas{3, 5, {}}, Cas{2, 5, {"G-VUE"}}, Cas{3, 4, {"G-MAG"}}}) {
        Monde m;
        m.place = c.place;
        m.fichiers = {{R + "/a.txt", "12345"}};
        m.copie = {{"a.txt", "123456"}};
        Travail t(m);
        t.ajouter(N::Modification, "a.txt");
        t.contexte.en_ligne_connus = {{R, c.connu}};
        t.entree.rapports = {net::RapportDouble{"d1", "t1", 1, 1, true, {}, {}}};
        t.entree.rapports[0].avis[1] = 3;
        auto r = *revue::Revue::ouvrir(t.entree, t.contexte, {m, m}, donnees(), m, m);
        auto g = gabarits(r);
        g.erase(g.begin());  // the change's own card
        EXPECT_EQ(g, c.attendu) << c.connu << " " << c.place;
        // The room needed is the size of the old content, 5, not the 6 of the new one.
        EXPECT_EQ(r.place_requise, 5u);
    }
}

TEST(Decisions, ErreursEtHate) {
    Monde m;
    m.fichiers = {{R + "/a.txt", "a"}, {R + "/b.txt", "b"}, {R + "/c.txt", "c"}};
    m.copie = {{"n.txt", "n"}};
    Travail t(m);
    for (const auto* c : {"a.txt", "b.txt", "c.txt"}) t.ajouter(N::Suppression, c);
    t.ajouter(N::Creation, "n.txt");
    // With no room at all, the old versions of the deleted files cannot be stored, hence the G-MAG
    // card.
    m.place = 0;
    t.entree.retenues = {{"a1", "t1", EtatAction::Retenue, {}, {}, "site.example", {}, {}}};
    auto r = t.ouvrir();
    EXPECT_EQ(gabarits(r), (std::vector<std::string>{"G-ACT", "G-SUP", "G-CRE", "G-MAG"}));
    // These references hold only while r.cartes is not reallocated.
    auto& act = r.cartes[0];
    auto& sup = r.cartes[1];
    auto& mag = r.cartes[3];
    // Gives the error, or nothing on success, so ASSERT_FALSE(erreur(...)) means that the decision
    // was accepted.
    const auto erreur = [&](const revue::Carte& c, Choix ch) {
        auto d = r.decider(c.id, ch, 10'000, 0, m, m);
        return d ? std::nullopt : std::optional(d.error());
    };
    EXPECT_EQ(r.decider(tesku_objets::ids::IdCarte("t1#c99"), Choix::Jeter, 0, 0, m, m).error(),
              ErreurRevue::Inconnue);
    // A held request is decided in the gate's own window, so the review refuses to decide it here.
    EXPECT_EQ(erreur(act, Choix::Garder), ErreurRevue::DecideeDansLaFenetre);
    EXPECT_EQ(erreur(sup, Choix::Vu), ErreurRevue::ChoixNonOffert);
    EXPECT_FALSE(r.tout_vert());
    // Keeping the rest in one go must not settle a red card unseen.
    EXPECT_EQ(r.garder_le_reste(m).error(), ErreurRevue::RougeEnAttente);
    ASSERT_FALSE(erreur(mag, Choix::Garder));
    EXPECT_TRUE(mag.sans_retour);
    // A card can be decided again: discarding it withdraws the permission given by the first
    // choice.
    ASSERT_FALSE(erreur(mag, Choix::Jeter));
    EXPECT_FALSE(mag.sans_retour);

    // Three fast decisions on red cards make the third hasty; slower ones never count.
    for (int i = 0; i < 3; ++i) {
        // The same card is decided three times at 1000, 1001 and 1002, which shows that repeats on
        // one card count too.
        auto d = r.decider(sup.id, Choix::Garder, 1999, 1000 + static_cast<std::uint64_t>(i), m, m);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->hate, i == 2);
    }
    // When the third decision tips the balance, the two before it are counted as well: 3, not 1.
    EXPECT_EQ(r.hatives, 3u);
    // Both the counter and the recent decisions are cleared, so the next decision is judged on its
    // own.
    r.hatives = 0;
    r.decisions_hatives.clear();
    EXPECT_FALSE(r.decider(sup.id, Choix::Garder, 2000, 0, m, m)->hate);

    // A held request open in the gate's window blocks; once closed, the green card is kept.
    EXPECT_EQ(r.garder_le_reste(m).error(), ErreurRevue::RougeEnAttente);
    act.fermee = true;
    EXPECT_TRUE(r.tout_vert());  // only a green card still waits
    auto gardees = r.garder_le_reste(m);
    ASSERT_TRUE(gardees);
    // Returns just the cards it decided itself, not those already settled.
    EXPECT_EQ(*gardees, (std::vector{r.cartes[2].id}));
    EXPECT_TRUE(r.tout_vert());
    // The full-store card was last discarded, yet the outcome is Garde: what counts here is the
    // deletions and the new file, all kept. Discarding the new file then makes it Partiel.
    EXPECT_EQ(r.etat_final(), fusion::Issue::Garde);
    ASSERT_FALSE(erreur(r.cartes[2], Choix::Jeter));
    EXPECT_EQ(r.etat_final(), fusion::Issue::Partiel);
}

TEST(Decisions, JournalIndisponible) {
    Monde m;
    m.copie = {{"n.txt", "n"}};
    Travail t(m);
    t.ajouter(N::Creation, "n.txt");
    auto r = t.ouvrir();
    SansCarnet sans;
    EXPECT_EQ(r.decider(r.cartes[0].id, Choix::Garder, 10'000, 0, sans, m).error(),
              ErreurRevue::SansAccuse);
    // The choice is not set on the card when the journal gives no receipt, so the review never
    // holds a decision that was not logged.
    EXPECT_FALSE(r.cartes[0].decision);
    EXPECT_EQ(r.garder_le_reste(sans).error(), ErreurRevue::SansAccuse);
    // Opening needs the journal too.
    EXPECT_EQ(revue::Revue::ouvrir(t.entree, t.contexte, {m, m}, donnees(), m, sans).error(),
              ErreurRevue::SansAccuse);
}

// Every rule code the review and the merge can give reads as a whole card in both languages.
TEST(Cartes, ChaqueCodeSeLitEnFrancaisEtEnAnglais) {
    std::set<CodeRegle> vus;
    // Records the codes met and renders the cards in both languages. A brace left in a text means
    // a placeholder was not filled, and there must be one button per choice offered.
    const auto lire = [&](const revue::Revue& r) {
        for (const auto& c : r.cartes) {
            vus.insert(c.code);
            for (auto langue : {catalogue::francais, catalogue::anglais}) {
                const auto rendu = cartes::rendre(c, donnees().catalogue, langue);
                EXPECT_FALSE(rendu.titre.empty()) << c.nom_gabarit;
                std::vector<std::string> textes = rendu.lignes;
                textes.push_back(rendu.titre);
                for (const auto& b : rendu.boutons) textes.push_back(b);
                for (const auto& b : rendu.consequences) textes.push_back(b);
                for (const auto& x : textes)
                    EXPECT_EQ(x.find('{'), std::string::npos) << c.nom_gabarit << ": " << x;
                EXPECT_EQ(rendu.boutons.size(), c.choix_offerts.size()) << c.nom_gabarit;
            }
        }
    };
    Monde m;
    m.fichiers = {{R + "/supprime.txt", "s"},   {R + "/vide.txt", std::string(100, 'v')},
                  {R + "/mod.txt", "m"},        {R + "/conflit.txt", "c"},
                  {R + "/src/" + "a.txt", "a"}, {R + "/copie.txt", "k"},
                  {R + "/attr.txt", "t"},       {R + "/appris/x.pdf", "p"}};
    // Ten files moved from lot to tri below, enough to form a bulk move.
    for (int i = 0; i < 10; ++i) m.fichiers[R + "/lot/f" + std::to_string(i)] = "f";
    m.copie = {{"a.exe", "MZ"},       {"vide.txt", ""},   {"mod.txt", "mm"},
               {"conflit.txt", "cc"}, {"autre.txt", "o"}, {".git/config", "c"},
               {"neuf.txt", "n"},     {"k2.txt", "k"},    {"courant.sh2", "x"},
               {"appris/x.pdf", "pp"}};
    Travail t(m);
    t.contexte.doubles_courants = {"d1"};
    t.contexte.regles_apprises = {
        {R, "appris", false, regles::TypeFichier::Document, CodeRegle::C08}};
    t.contexte.dossiers_libres = {{"d1", {"ailleurs"}}};
    t.ajouter(N::Creation, "a.exe");
    t.ajouter(N::Creation, ".git/config");
    t.ajouter(N::Suppression, "supprime.txt");
    t.ajouter(N::Suppression, "copie.txt");
    t.ajouter(N::Creation, "k2.txt");
    t.ajouter(N::Modification, "vide.txt");
    t.ajouter(N::Modification, "mod.txt");
    t.ajouter(N::Modification, "conflit.txt");
    // Changed after ajouter, so the review meets a conflict.
    m.fichiers[R + "/conflit.txt"] = "changé";
    t.ajouter(N::Creation, "autre.txt").origine = 1;
    t.ajouter(N::Creation, "neuf.txt");
    t.ajouter(N::Creation, "courant.sh2");
    t.ajouter(N::Renommage, "src/b.txt", false, "src/a.txt");
    t.ajouter(N::Attributs, "attr.txt").attributs = {{"user.x", std::nullopt}};
    t.ajouter(N::Modification, "appris/x.pdf");
    for (int i = 0; i < 10; ++i)
        t.ajouter(N::Renommage, "tri/f" + std::to_string(i), false, "lot/f" + std::to_string(i));
    for (const auto* p : {"persistance:agent/x", "persistance:etat_assistant/y"}) {
        auto& c = t.ajouter(N::Creation, p);
        c.persistance = true;
        c.double_.reset();
        c.numero = 0;
    }
    // ajouter counted the two persistence entries; they are taken out again so that the report
    // below, which uses this number for both its totals, describes a complete job.
    t.numero -= 2;
    t.entree.retenues = {{"a1", "t1", EtatAction::Retenue, {}, {}, "site.example", {}, {}},
                         {"a2", "t1", EtatAction::Relachee, {}, {}, "site.example", {}, {}},
                         {"a3", "t1", EtatAction::Perdue, {}, {}, {}, {}, "détail"}};
    // Brings out the full-store card.
    m.place = 0;
    t.entree.rapports = {net::RapportDouble{"d1", "t1", t.numero, t.numero, true, {}, {}}};
    t.entree.rapports[0].avis[0] = 2;
    auto r = *revue::Revue::ouvrir(t.entree, t.contexte, {m, m}, donnees(), m, m);
    lire(r);

    // The merge's own cards: a conflict, then an open file.
    {
        Monde m2;
        m2.copie = {{"x.txt", "x"}};
        m2.fichiers = {{R + "/x.txt", "avant"}};
        Travail t2(m2);
        t2.ajouter(N::Modification, "x.txt");
        auto r2 = t2.ouvrir();
        ASSERT_TRUE(r2.decider(r2.cartes[0].id, Choix::Garder, 10'000, 0, m2, m2));
        // Edited after the decision, so the conflict is found by the merge and not when the review
        // opens.
        m2.fichiers[R + "/x.txt"] = "changé";
        m2.ouvert = 3;
        auto ports = m2.ports();
        ASSERT_TRUE(fusion::fusionner(r2, std::nullopt, donnees().catalogue, ports));
        // Drops the card the review opened with, leaving the merge's own cards to read.
        r2.cartes.erase(r2.cartes.begin());
        lire(r2);
    }
    std::vector<CodeRegle> manquants;
    // The cast needs the codes to run from 0 to nombre_codes without a gap.
    for (std::size_t i = 0; i < regles::nombre_codes; ++i) {
        const auto c = static_cast<CodeRegle>(i);
        // No step gives these three: they belong to rules this system does not have.
        if (c == CodeRegle::C18 || c == CodeRegle::C19 || c == CodeRegle::C20) continue;
        if (!vus.contains(c)) manquants.push_back(c);
    }
    // A non-fatal failure per code, so one run names all the missing ones.
    for (const auto c : manquants) ADD_FAILURE() << regles::nom(c);
    // Also fails if one of the three excluded codes turns up on a card.
    EXPECT_EQ(vus.size(), regles::nombre_codes - 3);
}

}  // namespace

namespace {

TEST(Cartes, SujetsDossierEtConsequences) {
    using classement::Consequence;
    // The folder shown is the deepest one the paths share: 2023 and 2024 give "Photos", with m
    // counting the 2 folders. Where they share none, the last part of the root's path is used,
    // here "Documents".
    struct Cas {
        std::vector<std::string> chemins;
        std::string dossier;
        std::uint64_t m;
    };
    const std::map<std::string, std::string> racines{{"d1", "/home/a/Documents"}};
    for (const auto& c : std::vector<Cas>{{{"Photos/2023/a.jpg", "Photos/2024/b.jpg"}, "Photos", 2},
                                          {{"Photos/2023/a.jpg"}, "Photos/2023", 1},
                                          {{"a.txt"}, "Documents", 1},
                                          {{"x/a.txt", "y/b.txt"}, "Documents", 2}}) {
        std::vector<classement::ChangementClasse> entrees;
        auto carte =
            revue::nouvelle_carte("t1", tesku_objets::ids::IdCarte("t1#c1"), CodeRegle::C04,
                                  Couleur::Rouge, Gabarit::Sup, donnees().catalogue);
        // A subject that is not a file; it must survive the filling and stay first.
        carte.chemins = {{revue::GenreSujet::Trace, "envoi"}};
        for (const auto& p : c.chemins) {
            classement::ChangementClasse e;
            e.chemin = p;
            e.chemins_affiches = {p};
            e.double_ = "d1";
            // The first entry gives copie before unique and the others repeat unique. The card
            // lists each once, with unique first, so the order is not that of discovery.
            e.consequences = entrees.empty() ? std::vector{Consequence::Copie, Consequence::Unique}
                                             : std::vector{Consequence::Unique};
            carte.changements.push_back(entrees.size());
            entrees.push_back(e);
        }
        carte.changements.push_back(99);  // outside the entries: counted, not read
        cartes::remplir_sujets(carte, entrees, entrees.size(), racines);
        // The second call must change nothing: the file subjects are replaced, not added again.
        cartes::remplir_sujets(carte, entrees, entrees.size(), racines);
        EXPECT_EQ(carte.dossier, c.dossier) << c.chemins[0];
        EXPECT_EQ(carte.m, c.m) << c.chemins[0];
        // The extra one is index 99, which has no entry behind it. In the next check the extra one
        // is the trace subject instead.
        EXPECT_EQ(carte.n, c.chemins.size() + 1);
        ASSERT_EQ(carte.chemins.size(), c.chemins.size() + 1);
        EXPECT_EQ(carte.chemins[0].genre, revue::GenreSujet::Trace);
        EXPECT_EQ(carte.consequences,
                  (std::vector<std::string>{"consequences.unique", "consequences.copie"}));
    }
}

}  // namespace
