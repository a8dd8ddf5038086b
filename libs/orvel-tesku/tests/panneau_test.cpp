// The panel against a scripted service that answers with real reply records: notices and the
// tick, reviews loaded, decided, accepted and unwound, rollbacks, the order of several
// finished jobs, keys, and the screens drawn into a terminal model in both languages.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "orvel_tesku/panneau/mots.hpp"
#include "panneau_essai.hpp"
#include "tesku_service/langue.hpp"

namespace {

namespace api = tesku_service::api;
namespace langue = tesku_service::langue;
namespace panneau = orvel_tesku::panneau;
using api::Choix;
using api::Couleur;
using api::Reponse;
using api::Requete;
using essai::Banc;
using essai::Ecran;
using panneau::GenreTouche;
using panneau::Touche;

// Builds a green card that waits for a decision, with Discard at index 0 and Keep at index 1, so a
// test that reads choisi as 0 or 1 is reading discarded or kept. An empty path list is allowed and
// gives the title "Change of ?".
api::VueCarte carte(std::string id, std::vector<std::string> chemins,
                    Couleur couleur = Couleur::Vert,
                    std::vector<std::pair<Choix, std::string>> choix = {{Choix::Jeter, "Discard"},
                                                                        {Choix::Garder, "Keep"}}) {
    api::VueCarte c;
    c.id = std::move(id);
    c.couleur = couleur;
    // The title reads the first path, so it has to be built before chemins is moved into the card
    // below.
    c.titre = "Change of " + (chemins.empty() ? std::string("?") : chemins.front());
    c.choix = std::move(choix);
    c.en_attente = true;
    c.chemins = std::move(chemins);
    return c;
}

// Gives the file content on both sides, "a\n" in reel and "b\n" in double_. As both are present
// and differ, the panel takes the card for a modified file; a deletion is played further down by
// filling reel alone.
api::VueDetail detail_modifie(const std::string& travail, const std::string& id,
                              const std::string& chemin) {
    api::VueFichierDetail f;
    f.chemin = chemin;
    f.reel = std::vector<std::uint8_t>{'a', '\n'};
    f.taille_reel = 2;
    f.double_ = std::vector<std::uint8_t>{'b', '\n'};
    f.taille_double = 2;
    return api::VueDetail{travail, id, {f}};
}

// A service holding reviews by job: cards, details, decisions and an application that closes.
struct Revues {
    // Keyed by job id. Accepting or unwinding a review does not take it out of the map, so a job
    // asked for again gets the same cards as the first time.
    std::map<std::string, api::VueRevue> revues;
    // Every decision received, in order of arrival and across all jobs, with the card id but not
    // the job's. A discard-all request adds nothing here, so back() is the last decision sent for
    // a single card.
    std::vector<std::pair<std::string, Choix>> decisions;
    // What an application answers. With false the service says it stopped short and gives "Not
    // finished." as its sentence.
    bool clos = true;
    // Plays the service for one request. It does not check that decisions came before the
    // application, so the tests check that order themselves through banc.verbes(). Requests it
    // does not know, retour_etat among them, get an error, and the panel has to cope with that.
    Reponse operator()(const Requete& r) {
        if (auto* c = std::get_if<Requete::RevueCartes>(&r)) {
            // A request without a job id looks up the empty string, which no test registers, so it
            // gets the "Unknown task." error.
            auto it = revues.find(c->travail.value_or(""));
            if (it == revues.end()) return Reponse::Erreur{"inconnu", "Unknown task."};
            return Reponse::Revue{it->second};
        }
        if (auto* d = std::get_if<Requete::RevueDetail>(&r)) {
            // Like the service, the detail holds the card's own file when it names one.
            std::string chemin = "src/" + d->carte + ".txt";
            if (const auto it = revues.find(d->travail); it != revues.end())
                for (const auto& c : it->second.cartes)
                    if (c.id == d->carte && !c.chemins.empty()) chemin = c.chemins.front();
            return Reponse::Detail{detail_modifie(d->travail, d->carte, chemin)};
        }
        if (auto* d = std::get_if<Requete::RevueDecider>(&r)) {
            decisions.emplace_back(d->carte, d->choix);
            return Reponse::Decision{};
        }
        if (std::holds_alternative<Requete::RevueToutJeter>(r)) return Reponse::Fait{"ok"};
        if (std::holds_alternative<Requete::RevueAppliquer>(r))
            return Reponse::Applique{clos, "Not finished.", {}};
        return Reponse::Erreur{"inconnu", "?"};
    }
};

// The language is imposed through a free function and so outlasts a test. SetUp fixes English
// because most expectations are exact English sentences, and TearDown lifts it so that a test
// which switched to French does not affect the next one.
class Panneau : public ::testing::Test {
  protected:
    void SetUp() override { langue::imposer(langue::Langue::Anglais); }
    void TearDown() override { langue::imposer(std::nullopt); }

    // Tells the panel that a job has ended, as the bridge would, and requires it to answer with
    // Accord. The ASSERT leaves only this helper: the calling test goes on, already marked as
    // failed.
    void fini(const std::string& travail) {
        auto [e, r] = orvel_tesku::canal::creer<orvel_tesku::pont::ReponsePont>();
        banc.panneau->recevoir(orvel_tesku::pont::TravailFini{travail}, std::move(e));
        auto reponse = r.recevoir();
        ASSERT_TRUE(reponse && std::holds_alternative<orvel_tesku::pont::Accord>(*reponse));
    }
    // Announces a job with its assistant and folder, which later supply the names in the bar and
    // in the confirmations. Tests that skip this call get the general words "the assistant" and
    // "your folder".
    void ouvert(const std::string& travail, const std::string& assistant,
                const std::string& dossier) {
        auto [e, r] = orvel_tesku::canal::creer<orvel_tesku::pont::ReponsePont>();
        banc.panneau->recevoir(orvel_tesku::pont::TravailOuvert{travail, assistant, dossier, ""},
                               std::move(e));
        ASSERT_TRUE(r.recevoir().has_value());
    }
    [[nodiscard]] std::string bandeau() const {
        return banc.panneau->bandeau ? banc.panneau->bandeau->texte : "<none>";
    }

    Banc banc;
};

TEST_F(Panneau, AvisEtAlertes) {
    auto& p = *banc.panneau;
    p.avis("Saved");
    EXPECT_EQ(bandeau(), "Saved");
    EXPECT_EQ(p.barre(80)->front(), " ★ Saved");
    // Still there just before 8 s, gone from the first tick at 8 s.
    banc.horloge->avancer(7'999);
    p.rafraichir();
    EXPECT_EQ(bandeau(), "Saved");
    // 7,999 + 1 = 8,000 ms: the limit itself counts as expired, so the notice goes on this tick
    // and not on the one after.
    banc.horloge->avancer(1);
    p.rafraichir();
    EXPECT_FALSE(p.bandeau);
    EXPECT_FALSE(p.barre(80));

    p.alerte("The folder is gone.");
    EXPECT_EQ(bandeau(), "⚠ The folder is gone.");
    // A warning lasts longer than a plain notice: at 59,999 ms, far beyond the notice's 8,000, it
    // still stands.
    banc.horloge->avancer(59'999);
    p.rafraichir();
    EXPECT_TRUE(p.bandeau);

    // Open: a warning stays inside the panel and leaves the bar's notice alone; a result goes
    // to both.
    p.ouvrir();
    p.alerte("Inside.");
    EXPECT_EQ(p.message, "Inside.");
    EXPECT_EQ(bandeau(), "⚠ The folder is gone.");
    p.avis("Both.");
    EXPECT_EQ(p.message, "Both.");
    EXPECT_EQ(bandeau(), "Both.");
}

TEST_F(Panneau, RevueChargeeAccepteeEtDefaite) {
    Revues service;
    service.revues["t1"] = api::VueRevue{
        "t1",  api::EtatTravail::EnRevue,
        true,  false,
        false, {carte("c1", {"src/a.txt"}), carte("c2", {"src/b.txt"}), carte("c3", {"notes.md"})}};
    // The script and the test share one object through this pointer. However often the callable is
    // copied, the decisions it records and the reviews a test adds later stay visible on both
    // sides.
    auto revues = std::make_shared<Revues>(service);
    banc.script([revues](const Requete& r) { return (*revues)(r); });
    ouvert("t1", "claude", "/home/ana/proj");
    fini("t1");
    auto& p = *banc.panneau;
    // One request for the cards, then one detail per card, all sent while the end of the job is
    // handled. Reading verbes() also empties the list, so each later check sees only what was sent
    // since the previous read.
    EXPECT_EQ(banc.verbes(), (std::vector<std::string>{"revue_cartes", "revue_detail",
                                                       "revue_detail", "revue_detail"}));
    ASSERT_TRUE(p.revue);
    EXPECT_FALSE(p.suivi_actif());
    // The entry keeps its nature as a number. The closing words of this test, "unchanged" and
    // "updated", are the ones used for Nature::Modifie, which is what detail_modifie leads to.
    EXPECT_EQ(p.revue->entrees[0].nature, 1);
    ASSERT_TRUE(p.revue->entrees[0].ecart);

    // The bar reads the panel's own state.
    EXPECT_NE(p.barre(200)->front().find("claude changed 3 files in a copy of proj"),
              std::string::npos);

    // Space on a file row unwinds it; ⌘A sends every decision, then applies.
    p.ouvrir();
    ASSERT_FALSE(p.rangees.empty());
    // The row is looked up by its key because folders take rows too: "src" stands among the files,
    // so a card's index in the review is not its row number.
    const auto a = std::find_if(p.rangees.begin(), p.rangees.end(),
                                [](const auto& r) { return r.cle == "src/a.txt"; });
    ASSERT_NE(a, p.rangees.end());
    p.placer_curseur(static_cast<std::uint64_t>(a - p.rangees.begin()));
    EXPECT_TRUE(p.touche(Touche::de(GenreTouche::Basculer)));
    const auto ecran = p.dessiner_ecran(80, 24);
    // The two calls take their sizes in opposite orders: dessiner_ecran wants columns then rows,
    // the terminal model rows then columns. Swapping one of them would draw for a window of
    // another shape.
    Ecran vu(24, 80, ecran);
    EXPECT_NE(vu.tout().find("claude changed 3 files: 2 kept · 1 will be unwound"),
              std::string::npos)
        << vu.tout();
    EXPECT_NE(vu.tout().find("Accept 2 files, unwind 1"), std::string::npos);

    EXPECT_TRUE(p.accepter());
    // Three decisions for three cards: the unwound card is sent as well as the two kept ones, and
    // the application leaves only after the last of them.
    EXPECT_EQ(banc.verbes(), (std::vector<std::string>{"revue_decider", "revue_decider",
                                                       "revue_decider", "revue_appliquer"}));
    EXPECT_FALSE(p.revue);
    EXPECT_FALSE(p.ecran_ouvert());
    ASSERT_TRUE(p.dernier_accepte);
    // One phrase per card, in card order, with the file's name without its folder. a.txt was
    // unwound and so is unchanged; the other two were kept and so are updated.
    EXPECT_EQ(p.dernier_accepte->resultat, "✓ a.txt unchanged · b.txt updated · notes.md updated");
    // 600,000 ms is ten minutes, counted from the moment of acceptance.
    EXPECT_EQ(p.dernier_accepte->expire, banc.horloge->maintenant() + 600'000);
    EXPECT_NE(p.barre(200)->front().find("a.txt unchanged"), std::string::npos);
    // rafraichir is not called after this step, so barre itself has to compare the expiry with the
    // clock. As with notices, the exact limit already counts as expired.
    banc.horloge->avancer(600'000);
    EXPECT_FALSE(p.barre(200));
}

TEST_F(Panneau, DefaireUneRevueFermeAussiLesCartesCachees) {
    // Seven red cards, two of which the service did not list, in an incomplete review.
    auto revues = std::make_shared<Revues>();
    std::vector<api::VueCarte> cartes;
    cartes.reserve(5);
    for (int i = 0; i < 5; ++i)
        cartes.push_back(carte("r" + std::to_string(i), {"f" + std::to_string(i)}, Couleur::Rouge));
    // The three flags after the state say, in order, that the review is complete, that there is
    // nothing to decide, and that some cards were set aside and not listed. Here the first is
    // false and the last true; the flag carries no count of the hidden cards.
    revues->revues["t1"] =
        api::VueRevue{"t1", api::EtatTravail::EnRevue, false, false, true, cartes};
    banc.script([revues](const Requete& r) { return (*revues)(r); });
    fini("t1");
    (void)banc.verbes();
    auto& p = *banc.panneau;
    ASSERT_TRUE(p.defaire());
    const auto v = banc.verbes();
    // Guards the index v.size() - 2 below. What is sent between the first request and the last two
    // is left open, apart from the check that any decision sent is a discard.
    ASSERT_GE(v.size(), 3u);
    // Discarding everything has to come first: decisions sent one by one reach only listed cards,
    // and the ones set aside would stay open.
    EXPECT_EQ(v.front(), "revue_tout_jeter");
    // Nothing kept: the panel asks whether an earlier application had carried part of it.
    EXPECT_EQ(v[v.size() - 2], "revue_appliquer");
    // The scripted service answers this request with an error. The panel must then take it that
    // nothing had been carried, which is why dernier_accepte stays empty.
    EXPECT_EQ(v.back(), "retour_etat");
    EXPECT_FALSE(p.revue);
    EXPECT_FALSE(p.dernier_accepte);
    // The notice counts the five cards that were listed, since the service gives no number for
    // those it set aside.
    EXPECT_EQ(bandeau(), "✓ Unwound: 5 changes discarded, your files in your folder are unchanged");
    for (const auto& [id, choix] : revues->decisions) EXPECT_EQ(choix, Choix::Jeter) << id;

    // ⌘A on a complete review with cards set aside discards those first, then keeps what
    // was listed and kept.
    revues->revues["t2"] =
        api::VueRevue{"t2", api::EtatTravail::EnRevue, true, false, true, {carte("g", {"ok.txt"})}};
    fini("t2");
    // The earlier job's result does not stand beside the new job's waiting line.
    EXPECT_EQ(bandeau(), "<none>");
    ASSERT_TRUE(p.barre(200));
    EXPECT_EQ(p.barre(200)->front().find("Unwound"), std::string::npos) << p.barre(200)->front();
    (void)banc.verbes();
    ASSERT_TRUE(p.accepter());
    EXPECT_EQ(banc.verbes(),
              (std::vector<std::string>{"revue_tout_jeter", "revue_decider", "revue_appliquer"}));
    // The discard-all request is not recorded as a decision, so the last entry is the listed card,
    // sent as kept after the hidden ones were dropped.
    EXPECT_EQ(revues->decisions.back(), (std::pair<std::string, Choix>{"g", Choix::Garder}));
}

TEST_F(Panneau, DeuxTravauxFinisSontRevusTourATour) {
    auto revues = std::make_shared<Revues>();
    revues->revues["t1"] =
        api::VueRevue{"t1", api::EtatTravail::EnRevue, true, false, false, {carte("a", {"a.txt"})}};
    revues->revues["t2"] =
        api::VueRevue{"t2", api::EtatTravail::EnRevue, true, false, false, {carte("b", {"b.txt"})}};
    banc.script([revues](const Requete& r) { return (*revues)(r); });
    auto& p = *banc.panneau;
    fini("t1");
    fini("t2");
    ASSERT_TRUE(p.revue);
    EXPECT_EQ(p.revue->travail, "t1");
    // Only one review is open at a time. The end of t2 puts its id in the queue and leaves the
    // review of t1, with the choices made in it, as it was.
    EXPECT_EQ(p.revues_attendues, std::deque<std::string>{"t2"});
    (void)banc.verbes();
    ASSERT_TRUE(p.accepter());
    // Once the first closes, the second is loaded.
    ASSERT_TRUE(p.revue);
    // The second review is loaded inside the call that accepted the first, with no further event
    // from the bridge.
    EXPECT_EQ(p.revue->travail, "t2");
    EXPECT_TRUE(p.revues_attendues.empty());
    ASSERT_TRUE(p.accepter());
    EXPECT_FALSE(p.revue);
    EXPECT_EQ(p.dernier_accepte->travail, "t2");

    // Jobs with nothing to decide are applied in turn as they are loaded.
    for (const auto* t : {"t3", "t4"})
        revues->revues[t] = api::VueRevue{t, api::EtatTravail::EnRevue, true, true, false, {}};
    revues->revues["t5"] =
        api::VueRevue{"t5", api::EtatTravail::EnRevue, true, false, false, {carte("c", {"c.txt"})}};
    // t5 comes first because it has a card to decide: it stays open as the current review and
    // makes t3 and t4 wait in the queue, so that a single accept has to run through all three.
    fini("t5");
    fini("t3");
    fini("t4");
    (void)banc.verbes();
    ASSERT_TRUE(p.accepter());
    // The list reads in three groups. t5 sends its decision and its application. t3, then t4, is
    // loaded, applied at once because it has no card, and followed by retour_etat, since nothing
    // was kept and the panel asks whether earlier work was carried. t5 kept a card, so that
    // question is not asked for it.
    EXPECT_EQ(banc.verbes(),
              (std::vector<std::string>{"revue_decider", "revue_appliquer", "revue_cartes",
                                        "revue_appliquer", "retour_etat", "revue_cartes",
                                        "revue_appliquer", "retour_etat"}));
    EXPECT_FALSE(p.revue);
}

TEST_F(Panneau, ApplicationIncompleteRechargeLaRevue) {
    auto revues = std::make_shared<Revues>();
    // The service refuses to close, so each application in this test comes back unfinished.
    revues->clos = false;
    revues->revues["t1"] =
        api::VueRevue{"t1", api::EtatTravail::EnRevue, true, false, false, {carte("a", {"a.txt"})}};
    banc.script([revues](const Requete& r) { return (*revues)(r); });
    fini("t1");
    (void)banc.verbes();
    auto& p = *banc.panneau;
    ASSERT_TRUE(p.accepter());
    // After the refusal the cards and their details are fetched again, because part of the changes
    // may have been carried and the old list can no longer be relied on.
    EXPECT_EQ(banc.verbes(), (std::vector<std::string>{"revue_decider", "revue_appliquer",
                                                       "revue_cartes", "revue_detail"}));
    EXPECT_TRUE(p.revue);
    EXPECT_EQ(bandeau(), "⚠ Not finished.");
    // An application that did not close must not be remembered as accepted work, or ⌘Z would turn
    // to a rollback while the review is still open.
    EXPECT_FALSE(p.dernier_accepte);
}

TEST_F(Panneau, PresenceLocaleAvantDAppliquer) {
    auto revues = std::make_shared<Revues>();
    auto rouge = carte("r", {"run.sh"}, Couleur::Rouge);
    // A red card under this rule makes the panel ask for a confirmation by itself, before the
    // service has asked for anything.
    rouge.regle = "C-05";
    revues->revues["t1"] =
        api::VueRevue{"t1", api::EtatTravail::EnRevue, true, false, false, {rouge}};
    banc.script([revues](const Requete& r) { return (*revues)(r); });
    fini("t1");
    (void)banc.verbes();
    auto& p = *banc.panneau;
    ASSERT_TRUE(p.accepter());
    // The decision went out; the application waits for the person.
    EXPECT_EQ(banc.verbes(), std::vector<std::string>{"revue_decider"});
    ASSERT_TRUE(p.attente());
    // No challenge is attached: this confirmation comes from the panel, unlike the ones that start
    // with the service's PresenceRequise answer.
    EXPECT_FALSE(p.en_attente->defi);
    // The job was never announced with ouvert, so the sentence falls back to "the assistant" and
    // “your folder”.
    EXPECT_EQ(p.en_attente->raison, "accept the assistant's changes in “your folder”: run.sh");
    // While a confirmation is pending the panel refuses keys, a second accept and an undo alike.
    // Otherwise the person could confirm one set of choices while another one is sent.
    EXPECT_FALSE(p.touche(Touche::de(GenreTouche::Bas)));
    EXPECT_FALSE(p.accepter());
    EXPECT_FALSE(p.defaire());
    EXPECT_NE(p.barre(200)->front().find("confirm in the dialog"), std::string::npos);
    EXPECT_EQ(p.etat(), 1);

    // Without a display no dialog can confirm: an error, never a confirmation.
    ::unsetenv("DISPLAY");
    ::unsetenv("ORVEL_CONFIRMATION_FICHIER");
    p.poursuivre();
    EXPECT_FALSE(p.attente());
    // The refused confirmation sends nothing to the service, and the review stays open with its
    // cards, so accepting can be tried again.
    EXPECT_TRUE(banc.verbes().empty());
    EXPECT_TRUE(p.revue);
    EXPECT_EQ(bandeau().rfind("⚠ ", 0), 0u);

    // In file-key mode the local confirmation is given, and the application goes out.
    ::setenv("ORVEL_CONFIRMATION_FICHIER", "1", 1);
    // Accepting again starts from the beginning: the decision is sent a second time, which is why
    // revue_decider appears again in the list below.
    ASSERT_TRUE(p.accepter());
    p.poursuivre();
    ::unsetenv("ORVEL_CONFIRMATION_FICHIER");
    EXPECT_EQ(banc.verbes(), (std::vector<std::string>{"revue_decider", "revue_appliquer"}));
    EXPECT_FALSE(p.revue);
}

// Wraps lines in a plan with fixed ids. The job is always "t1", so the tests that use it set
// dernier_accepte to that same id.
api::VuePlan plan(std::vector<api::LigneVuePlan> lignes) {
    api::VuePlan p;
    p.plan = "p1";
    p.travail = "t1";
    p.lignes = std::move(lignes);
    return p;
}

// The rollback's plan, before and after it runs.
struct Retour {
    // Lines served until the rollback runs. RetourChoisir also changes them in place, so the
    // choice is still there when the plan is next asked for.
    std::vector<api::LigneVuePlan> avant;
    // Lines served once the rollback has run. Left empty, it means that nothing remains to change
    // and the undo is complete.
    std::vector<api::LigneVuePlan> apres;
    std::string message = "Task t1 is undone: 5 files affected.";
    // Chooses which of the two lists is served. A test that plays a second rollback on the same
    // object puts it back to false, or the panel would get the "after" plan first.
    bool execute = false;
    std::vector<api::PaireTextes> choisis;
    std::vector<api::LigneEtat> etat;  // the accepted work's files, as the state reads them
    Reponse operator()(const Requete& r) {
        if (std::holds_alternative<Requete::RetourPlan>(r))
            return Reponse::PlanRetour{plan(execute ? apres : avant)};
        // Records what the panel chose, then marks every line as keeping the current version,
        // whichever line the choice was for. It answers with the plan from before the run, since
        // choosing changes no file.
        if (auto* c = std::get_if<Requete::RetourChoisir>(&r)) {
            choisis = c->choix;
            for (auto& l : avant) l.retenu = "garder_actuelle";
            return Reponse::PlanRetour{plan(avant)};
        }
        if (std::holds_alternative<Requete::RetourExecuter>(r)) {
            execute = true;
            return Reponse::Fait{message};
        }
        if (std::holds_alternative<Requete::RetourEtat>(r))
            return Reponse::EtatTravail{api::VueEtatTravail{"t1", etat}};
        return Reponse::Erreur{"inconnu", "?"};
    }
};

// A line of case "R1" with the text "back", no choices and nothing retained. The text is the
// reason shown beside a file left alone, as in "kept (back)". The flag says whether the rollback
// would change the file.
api::LigneVuePlan ligne(std::string chemin, bool change) {
    return api::LigneVuePlan{std::move(chemin), "R1", "back", {}, std::nullopt, change};
}

TEST_F(Panneau, RetourDuDernierTravail) {
    auto retour = std::make_shared<Retour>();
    for (const auto* c : {"a", "b", "c", "d", "e"}) retour->avant.push_back(ligne(c, true));
    retour->avant.push_back(ligne("kept", false));
    // Of the six lines only this one offers choices, so the panel has to settle it before it may
    // execute.
    retour->avant[5].choix = {"garder_actuelle", "rendre_avant"};
    banc.script([retour](const Requete& r) { return (*retour)(r); });
    auto& p = *banc.panneau;
    p.travaux["t1"] = {"claude", "/home/ana/proj", std::nullopt};
    // The middle value is the expiry, and 0 is already past on the bench's clock. The undo must
    // depend on the remembered job and not on whether the bar still shows its result.
    p.dernier_accepte = panneau::DernierAccepte{"✓ a added", 0, "t1"};

    // Long after the undo window, ⌘Z still rolls it back.
    ASSERT_TRUE(p.defaire());
    // The plan is read again after the run: the panel judges whether the undo is complete by what
    // is left to change and not only by the service's answer.
    EXPECT_EQ(banc.verbes(), (std::vector<std::string>{"retour_plan", "retour_choisir",
                                                       "retour_executer", "retour_plan"}));
    // The panel takes the choice that overwrites nothing, garder_actuelle, and sends it only for
    // the line that offers choices.
    EXPECT_EQ(retour->choisis, (std::vector<api::PaireTextes>{{"kept", "garder_actuelle"}}));
    // The line kept as the person has it is named first, with the plan's reason.
    EXPECT_EQ(bandeau(),
              "✓ Unwound claude's work in part · left as it is: kept (back) · a, b, c back as "
              "before (and 2 more)");
    EXPECT_FALSE(p.dernier_accepte);

    // A second ⌘Z: nothing left, and no request.
    EXPECT_FALSE(p.defaire());
    EXPECT_TRUE(banc.verbes().empty());
    EXPECT_EQ(bandeau(), "Nothing to unwind");
}

// When the service's reply names each file the undo left as it is, its words are shown; when it
// stops short, the panel's list of them follows its words.
TEST_F(Panneau, RetourLaisseNommeParLeService) {
    auto retour = std::make_shared<Retour>();
    // notes.txt is not to be changed and offers no choice, so no retour_choisir is needed and the
    // file is simply left alone.
    retour->avant = {ligne("a.txt", true), ligne("notes.txt", false)};
    retour->avant[1].texte = "changed since: your current version is kept";
    retour->message = "Task t1 is undone in part: 1 file affected. “notes.txt” is left as it is.";
    banc.script([retour](const Requete& r) { return (*retour)(r); });
    auto& p = *banc.panneau;
    p.dernier_accepte = panneau::DernierAccepte{"✓ a added", 0, "t1"};
    ASSERT_TRUE(p.defaire());
    EXPECT_EQ(bandeau(), retour->message);

    retour->execute = false;
    // A line that can still change after the run tells the panel that the undo stopped short, and
    // then the service's sentence is shown in place of the panel's own.
    retour->apres = {ligne("a.txt", true)};
    // This sentence does not name notes.txt, so the panel must add it together with the reason
    // taken from the plan. In the first half the service had named the file, and adding it there
    // would have said it twice.
    retour->message = "Task t1 is undone: 1 file affected.";
    p.dernier_accepte = panneau::DernierAccepte{"✓ a added", 0, "t1"};
    ASSERT_TRUE(p.defaire());
    EXPECT_EQ(bandeau(),
              "Task t1 is undone: 1 file affected. · left as it is: notes.txt (changed since: "
              "your current version is kept)");
}

// A file put back under another name, its own being taken, is not said to be back as before.
TEST_F(Panneau, RetourSousUnAutreNomNestPasCommeAvant) {
    auto retour = std::make_shared<Retour>();
    retour->avant = {ligne("a.txt", true), ligne("b1.txt", true)};
    // Both the case and the retained choice say that the file returns under another name. The
    // notice must therefore take it out of the "back as before" group, where a.txt stays.
    retour->avant[1].cas = "R5";
    retour->avant[1].retenu = "remettre_sous";
    banc.script([retour](const Requete& r) { return (*retour)(r); });
    auto& p = *banc.panneau;
    p.travaux["t1"] = {"claude", "/home/ana/proj", std::nullopt};
    p.dernier_accepte = panneau::DernierAccepte{"✓ a added", 0, "t1"};
    ASSERT_TRUE(p.defaire());
    EXPECT_EQ(bandeau(),
              "✓ Unwound claude's work · a.txt back as before · b1.txt put back under another "
              "name, beside the file that holds its own");
}

TEST_F(Panneau, RetourQuiAttendOuResteIncompletGardeLeTravail) {
    auto retour = std::make_shared<Retour>();
    retour->avant = {ligne("a", true), ligne("b", true)};
    // b is still to be changed after the run, which agrees with the service's sentence that one
    // file could not go back.
    retour->apres = {ligne("b", true)};
    retour->message =
        "Task t1 is undone: 2 files affected. 1 file could not go back (changed "
        "in the meantime).";
    banc.script([retour](const Requete& r) { return (*retour)(r); });
    auto& p = *banc.panneau;
    p.dernier_accepte = panneau::DernierAccepte{"✓ a added", 0, "t1"};
    ASSERT_TRUE(p.defaire());
    // The service's own sentence, never "back as before"; ⌘Z stays possible.
    EXPECT_EQ(bandeau(), retour->message);
    ASSERT_TRUE(p.dernier_accepte);

    // Nothing left to change and nothing restorable: "Nothing to unwind" and two plan lines,
    // and the work is forgotten.
    retour->execute = false;
    // No line has anything to change, so the rollback is not executed: the requests are only the
    // plan and then the state. Of the three lines two are named, by file name alone, so "x/one"
    // reads "one".
    retour->avant = {ligne("x/one", false), ligne("two", false), ligne("three", false)};
    (void)banc.verbes();
    EXPECT_TRUE(p.defaire());
    EXPECT_EQ(banc.verbes(), (std::vector<std::string>{"retour_plan", "retour_etat"}));
    EXPECT_EQ(bandeau(), "Nothing to unwind · one : back · two : back");
    EXPECT_FALSE(p.dernier_accepte);

    // Nothing left to change, but the accepted version of a file can still come back: the
    // notice points to ⌘J and the work stays the one ⌘Z unwinds.
    retour->etat = {
        api::LigneEtat{"two", "modifie", "change_depuis", true, std::nullopt, "changed"}};
    // Set again because the previous undo found nothing to restore and forgot the job. Without it
    // ⌘Z would have no work to look at.
    p.dernier_accepte = panneau::DernierAccepte{"✓ a added", 0, "t1"};
    EXPECT_TRUE(p.defaire());
    EXPECT_EQ(bandeau(),
              "Nothing to unwind · one : back · two : back · ⌘J to restore the accepted version");
    EXPECT_TRUE(p.dernier_accepte);
}

TEST_F(Panneau, TouchesDeLaListe) {
    auto revues = std::make_shared<Revues>();
    std::vector<api::VueCarte> cartes;
    cartes.reserve(40);
    // Two digits keep the order by name the same as the order of the cards, f02 before f10. The
    // checks below rely on it when they use one number both for the row and for the card.
    for (int i = 0; i < 40; ++i)
        cartes.push_back(carte("c" + std::to_string(i), {fmt::format("f{:02}", i)}));
    revues->revues["t1"] =
        api::VueRevue{"t1", api::EtatTravail::EnRevue, true, false, false, cartes};
    banc.script([revues](const Requete& r) { return (*revues)(r); });
    fini("t1");
    auto& p = *banc.panneau;
    EXPECT_FALSE(p.touche(Touche::de(GenreTouche::Bas))) << "closed";
    p.ouvrir();
    ASSERT_EQ(p.rangees.size(), 40u);
    EXPECT_EQ(p.curseur, 0u);
    struct Cas {
        Touche touche;
        std::uint64_t apres;
    };
    // Each step starts from where the previous one ended. Arrows go round: up from 0 gives 39,
    // down from 39 gives 0. Pages move by 10 and the wheel by 3, and both stop at the ends: 1 + 10
    // = 11, 11 + 3 = 14, 14 - 10 = 4, then 0 twice.
    const Cas cas[] = {
        {Touche::de(GenreTouche::Haut), 39},
        {Touche::de(GenreTouche::Bas), 0},
        {Touche::de(GenreTouche::Bas), 1},
        {Touche::de(GenreTouche::PageBas), 11},
        {Touche::molette(true), 14},
        {Touche::de(GenreTouche::PageHaut), 4},
        {Touche::de(GenreTouche::PageHaut), 0},
        {Touche::molette(false), 0},
    };
    for (const auto& c : cas) {
        (void)p.touche(c.touche);
        EXPECT_EQ(p.curseur, c.apres) << static_cast<int>(c.touche.genre);
        // The review keeps its own current card, and it has to follow the cursor at each move.
        // With no folders here, the two numbers are equal.
        EXPECT_EQ(p.revue->courante, c.apres);
    }
    // A key that moves nothing answers false. That is also why the loop above ignores the result:
    // its last step, the wheel at row 0, changes nothing.
    EXPECT_FALSE(p.touche(Touche::de(GenreTouche::PageHaut)));

    // With the cursor on the last row the window ends on it; on row 0 it starts there.
    (void)p.touche(Touche::de(GenreTouche::Haut));
    Ecran bas(24, 80, p.dessiner_ecran(80, 24));
    EXPECT_NE(bas.tout().find("⋯ ↑"), std::string::npos);
    EXPECT_NE(bas.tout().find("▶"), std::string::npos);
    EXPECT_NE(bas.tout().find("f39"), std::string::npos);
    (void)p.touche(Touche::de(GenreTouche::Bas));
    Ecran haut(24, 80, p.dessiner_ecran(80, 24));
    EXPECT_NE(haut.tout().find("⋯ ↓"), std::string::npos);
    EXPECT_EQ(haut.tout().find("⋯ ↑"), std::string::npos);

    // A click in the first six columns of a row toggles its decision.
    std::uint16_t ligne = 0;
    while (ligne < p.lignes_ecran.size() && p.lignes_ecran[ligne] != 2u) ++ligne;
    // lignes_ecran maps each screen line to the row drawn on it, or to nothing. The click needs
    // the line where row 2 was last drawn, so a screen has to be drawn before any click.
    ASSERT_LT(ligne, p.lignes_ecran.size());
    EXPECT_TRUE(p.touche(Touche::clic(ligne, 2)));
    EXPECT_EQ(p.curseur, 2u);
    // The card started on Keep, index 1, so the toggle leaves it on Discard. One click both moves
    // the cursor and changes the choice.
    EXPECT_EQ(p.revue->entrees[2].choisi, 0u);
    EXPECT_FALSE(p.touche(Touche::clic(0, 2))) << "the title bar shows no row";

    // "r" toggles all; the detail view scrolls and closes.
    EXPECT_TRUE(p.touche(Touche::lettre('r')));
    // Row 2 was already discarded and the other 39 were kept. From such a mix "r" brings every
    // card to Discard and does not flip each one, or row 2 would be back on Keep.
    EXPECT_TRUE(std::all_of(p.revue->entrees.begin(), p.revue->entrees.end(),
                            [](const auto& e) { return e.choisi == 0; }));
    (void)banc.verbes();
    EXPECT_TRUE(p.touche(Touche::lettre('v')));
    ASSERT_TRUE(std::holds_alternative<panneau::Detail>(p.mode));
    EXPECT_TRUE(banc.verbes().empty()) << "details were loaded with the review";
    EXPECT_FALSE(p.touche(Touche::de(GenreTouche::Haut)));
    // The capital closes what the small letter opened: letter keys work in either case.
    EXPECT_TRUE(p.touche(Touche::lettre('V')));
    EXPECT_TRUE(std::holds_alternative<panneau::Liste>(p.mode));
    EXPECT_TRUE(p.touche(Touche::de(GenreTouche::Fermer)));
    EXPECT_FALSE(p.ecran_ouvert());
}

// ← folds an open folder, else goes up to the row's folder, else takes the previous of three
// choices or more; → unfolds a folder, enters an open one, else takes the next choice.
TEST_F(Panneau, FlechesPlientEntrentEtPassentLesChoix) {
    auto revues = std::make_shared<Revues>();
    revues->revues["t1"] = api::VueRevue{"t1",
                                         api::EtatTravail::EnRevue,
                                         true,
                                         false,
                                         false,
                                         {carte("c1", {"src/a.txt"}), carte("c2", {"src/b.txt"}),
                                          carte("c3", {"z.txt"}, Couleur::Orange,
                                                {{Choix::GarderMienne, "Mine"},
                                                 {Choix::PrendreAssistant, "Theirs"},
                                                 {Choix::GarderLesDeux, "Both"}})}};
    banc.script([revues](const Requete& r) { return (*revues)(r); });
    fini("t1");
    auto& p = *banc.panneau;
    p.ouvrir();
    // Finds a row by its key at each use, since folding and unfolding renumber the rows. The
    // lambda returns a value, so it cannot use ASSERT; ADD_FAILURE marks the test as failed and
    // row 0 is returned.
    const auto rangee = [&](std::string_view cle) {
        for (std::uint64_t i = 0; i < p.rangees.size(); ++i)
            if (p.rangees[i].cle == cle) return i;
        ADD_FAILURE() << "no row " << cle;
        return std::uint64_t{0};
    };
    const auto gauche = Touche::de(GenreTouche::Gauche);
    const auto droite = Touche::de(GenreTouche::Droite);

    p.placer_curseur(rangee("src"));
    ASSERT_TRUE(p.rangees[p.curseur].dossier);
    ASSERT_TRUE(p.rangees[p.curseur].ouvert) << "a folder holding cards opens";
    EXPECT_TRUE(p.touche(droite));
    EXPECT_EQ(p.rangees[p.curseur].cle, "src/a.txt") << "→ enters the open folder";
    EXPECT_FALSE(p.touche(droite)) << "a card of two choices has no next";
    EXPECT_TRUE(p.touche(gauche));
    EXPECT_EQ(p.rangees[p.curseur].cle, "src") << "← goes up to the row's folder";
    EXPECT_TRUE(p.touche(gauche));
    EXPECT_FALSE(p.rangees[rangee("src")].ouvert) << "← folds";
    EXPECT_EQ(p.rangees.size(), 2u) << "the folded folder and z.txt";
    EXPECT_FALSE(p.touche(gauche)) << "a folded folder at the top has nowhere to go";
    EXPECT_TRUE(p.touche(droite));
    EXPECT_TRUE(p.rangees[rangee("src")].ouvert) << "→ unfolds";
    EXPECT_EQ(p.rangees[p.curseur].cle, "src");

    p.placer_curseur(rangee("z.txt"));
    // The row leads to its entry through index, which only card rows carry. The reference stays
    // good because the keys below change the choice and do not reload the review.
    auto& e = p.revue->entrees[*p.rangees[p.curseur].index];
    e.choisi = 0;
    EXPECT_TRUE(p.touche(droite));
    EXPECT_EQ(e.choisi, 1u) << "→ the next choice";
    // With three choices: → took 0 to 1, the first ← goes back to 0, and the second goes round to
    // 2. z.txt lies in no folder, so here ← has no folder row to go up to.
    EXPECT_TRUE(p.touche(gauche));
    EXPECT_TRUE(p.touche(gauche));
    EXPECT_EQ(e.choisi, 2u) << "← the previous choice, round from the first";
}

TEST_F(Panneau, DeuxCartesSurUnCheminOntChacuneUneRangee) {
    auto revues = std::make_shared<Revues>();
    revues->revues["t1"] = api::VueRevue{
        "t1",  api::EtatTravail::EnRevue,
        true,  false,
        false, {carte("c1", {"CLAUDE.md"}, Couleur::Rouge), carte("c2", {"CLAUDE.md"})}};
    banc.script([revues](const Requete& r) { return (*revues)(r); });
    fini("t1");
    auto& p = *banc.panneau;
    p.ouvrir();
    // Folder rows have no index and are skipped. Finding both 0 and 1 shows that neither card hid
    // the other, as would happen if rows were kept by path alone.
    std::set<std::uint64_t> indices;
    for (const auto& r : p.rangees)
        if (r.index) indices.insert(*r.index);
    EXPECT_EQ(indices, (std::set<std::uint64_t>{0, 1}));
}

// A request that already left and one held back that never left are told under the header,
// beside the notices, though they ask for no decision; a request decided in its own window is
// not.
TEST_F(Panneau, CartesDInformationSousLEnTete) {
    // A card that only informs: no path, nothing waiting, and a single "Got it" choice. The title
    // made by carte would be "Change of ?", so it is replaced.
    const auto information = [](std::string id, std::string regle, std::string titre) {
        auto c = carte(std::move(id), {}, Couleur::Orange, {{Choix::Vu, "Got it"}});
        c.en_attente = false;
        c.regle = std::move(regle);
        c.titre = std::move(titre);
        return c;
    };
    auto parti = information("p", "C-11", "Already sent: upload to tracker.example");
    parti.consequences = {"This cannot be undone."};
    auto fenetre = information("f", "C-03", "The assistant wants to upload: notes");
    // This mark alone is meant to keep the card off the screen. Apart from it and its rule, the
    // card is built like the two that must appear.
    fenetre.dans_la_fenetre = true;
    auto revues = std::make_shared<Revues>();
    revues->revues["t1"] = api::VueRevue{
        "t1",
        api::EtatTravail::EnRevue,
        true,
        false,
        false,
        {carte("c1", {"a.txt"}), parti,
         information("r", "C-16", "Held back, not sent: Gruvelin stopped before your choice"),
         fenetre}};
    banc.script([revues](const Requete& r) { return (*revues)(r); });
    fini("t1");
    auto& p = *banc.panneau;
    p.ouvrir();
    const auto tout = Ecran(40, 120, p.dessiner_ecran(120, 40)).tout();
    for (const char* attendu :
         {"▲ Already sent: upload to tracker.example", "This cannot be undone.",
          "▲ Held back, not sent: Gruvelin stopped before your choice"})
        EXPECT_NE(tout.find(attendu), std::string::npos) << attendu << "\n" << tout;
    EXPECT_EQ(tout.find("The assistant wants to upload"), std::string::npos) << tout;
}

TEST_F(Panneau, EcransDesDeuxLanguesDeToutesTailles) {
    auto revues = std::make_shared<Revues>();
    // A file name may hold any byte but "/" and zero, so it can carry terminal sequences. This one
    // would set the window's title and clear the screen if it were written as it stands.
    const std::string piege = "evil\x1b]0;pwned\x07\x1b[2J.txt";
    auto rouge = carte("r", {"bin/" + piege, "bin/other"}, Couleur::Rouge);
    rouge.titre = "Title \x1b]52;c;aGk=\x07";
    // The text holds the one-character form of the control introducer, U+009B, in UTF-8. The
    // literal is split there because a hex escape takes every hex digit after it, and "31" would
    // otherwise become part of the number.
    rouge.consequences = {
        "runs \xc2\x9b"
        "31m at start"};
    revues->revues["t1"] = api::VueRevue{"t1",
                                         api::EtatTravail::EnRevue,
                                         false,
                                         false,
                                         false,
                                         {rouge, carte("o", {"lib/x.c"}, Couleur::Orange,
                                                       {{Choix::Jeter, "Discard"},
                                                        {Choix::Garder, "Keep"},
                                                        {Choix::GarderLesDeux, "Both\x1b[5m"}})}};
    banc.script([revues](const Requete& r) { return (*revues)(r); });
    // The assistant's name and the folder also hold an escape character: they reach both the bar
    // and the header, by another path than the cards.
    ouvert("t1", "cl\x1b]2;x\x07aude", "/home/ana/pro\x1bj");
    fini("t1");
    auto& p = *banc.panneau;
    ASSERT_TRUE(p.revue);
    p.ouvrir();
    // Each pair is rows then columns. The first is smaller than the panel is willing to draw.
    const std::pair<std::uint16_t, std::uint16_t> tailles[] = {
        {3, 10}, {8, 30}, {24, 80}, {60, 200}};
    for (const auto l : {langue::Langue::Anglais, langue::Langue::Francais}) {
        // The language changes while the panel is open and the review already loaded, so the words
        // have to be chosen at each drawing and not stored with the review.
        langue::imposer(l);
        for (const auto& [lignes, colonnes] : tailles) {
            for (const bool detail : {false, true}) {
                if (detail) (void)p.touche(Touche::lettre('v'));
                const auto texte = p.dessiner_ecran(colonnes, lignes);
                const auto barre = p.barre(colonnes);
                EXPECT_TRUE(essai::echappements_propres(texte)) << lignes << "x" << colonnes;
                ASSERT_TRUE(barre);
                for (const auto& b : *barre) EXPECT_TRUE(essai::echappements_propres(b));
                // The panel draws at least 8 rows by 30 columns. For a 3 by 10 window the model
                // must therefore be 8 by 30, or the text would not fit the terminal it is played
                // into.
                const std::uint16_t h = std::max<std::uint16_t>(lignes, 8);
                const std::uint16_t c = std::max<std::uint16_t>(colonnes, 30);
                Ecran vu(h, c, texte);
                EXPECT_TRUE(vu.terminal.etat.evenements.empty());
                const auto tout = vu.tout();
                EXPECT_NE(tout.find("Gruvelin"), std::string::npos) << tout;
                // The key hints and the incomplete-copy warning are required only from 24 rows up;
                // on a shorter screen there may be no room for them.
                if (!detail && lignes >= 24) {
                    EXPECT_NE(tout.find(l == langue::Langue::Francais ? "Échap" : "Esc"),
                              std::string::npos)
                        << tout;
                    EXPECT_NE(
                        tout.find(l == langue::Langue::Francais ? "Le double n'est pas complet"
                                                                : "The copy is incomplete"),
                        std::string::npos)
                        << tout;
                }
                if (detail) {
                    EXPECT_NE(
                        tout.find(l == langue::Langue::Francais ? "Lecture seule" : "Read only"),
                        std::string::npos)
                        << tout;
                    (void)p.touche(Touche::de(GenreTouche::Fermer));
                }
                // Every screen line is accounted for in the click map.
                EXPECT_EQ(p.lignes_ecran.size(), h);
            }
        }
    }
}

// Each line of a screen ends within the window's width: the overlay does not wrap, so a longer
// line would leave its last character in the last column instead of the ellipsis that says it
// was cut. The key lines keep their key, the bottom bar its ellipsis.
TEST_F(Panneau, ChaqueLigneDeLEcranTientDansSaLargeur) {
    auto revues = std::make_shared<Revues>();
    // 9 + 70 = 79 characters, 83 with "bin/" in front, so this path alone is wider than the widest
    // window tried below.
    const std::string loin = "gone-dir-" + std::string(70, 'g');
    auto rouge = carte("r", {"bin/" + loin, "bin/other"}, Couleur::Rouge);
    revues->revues["t1"] = api::VueRevue{"t1",  api::EtatTravail::EnRevue,     true, false,
                                         false, {rouge, carte("o", {"g.txt"})}};
    banc.script([revues](const Requete& r) { return (*revues)(r); });
    ouvert("t1", "claude", "/home/ana/" + std::string(60, 'p'));
    fini("t1");
    auto& p = *banc.panneau;
    ASSERT_TRUE(p.revue);
    p.ouvrir();
    for (const auto l : {langue::Langue::Anglais, langue::Langue::Francais}) {
        langue::imposer(l);
        p.alerte(
            fmt::format("The folder {} could not be reached, and neither could {}", loin, loin));
        for (const std::uint16_t c : std::initializer_list<std::uint16_t>{30, 41, 80}) {
            const auto texte = p.dessiner_ecran(c, 24);
            // The screen's lines, as placed: the title, then one per cursor placement.
            std::vector<std::string> lignes;
            // Splits the drawing at each cursor placement. In "title ESC[2;1H row", the search
            // stops at ";1H", rfind goes back to the start of that sequence, and the piece before
            // it is one line. The next piece begins 3 characters later, after ";1H". With no
            // placement left, the rest of the text is the last line.
            for (std::size_t debut = 0; debut != std::string::npos;) {
                const auto suivante = texte.find(";1H", debut + 1);
                const auto fin =
                    suivante == std::string::npos ? suivante : texte.rfind("\x1b[", suivante);
                lignes.push_back(texte.substr(debut, fin == std::string::npos ? fin : fin - debut));
                debut = suivante == std::string::npos ? suivante : suivante + 3;
            }
            for (const auto& ligne : lignes)
                EXPECT_LE(panneau::largeur_visible(ligne), c) << c << ": " << ligne;
            Ecran vu(24, c, texte);
            const auto tout = vu.tout();
            EXPECT_NE(tout.find("⌘A"), std::string::npos) << tout;
            // Of the three widths this selects 30 and 41, where the bottom bar is too long and
            // must end in an ellipsis. Row 23 is the last of 24, counted from 0.
            if (c < 46) {
                EXPECT_TRUE(vu.rangee(23).ends_with("…")) << vu.rangee(23);
            }
        }
    }
}

TEST(HeureDepart, Lectures) {
    struct Cas {
        std::string_view sortie;
        std::optional<std::string> anglais;
        std::optional<std::string> francais;
    };
    // The hour loses its leading zero and the minutes always take two digits: "09 05" gives 9:05
    // and "7 3" gives 7:03. Spaces, a tab and trailing text are accepted. A missing minute,
    // letters, a sign or a byte above 127, which is negative where char is signed, give no time at
    // all.
    const Cas cas[] = {
        {"09 05\n", "9:05", "9 h 05"},           {"23 59", "23:59", "23 h 59"},
        {"  7\t3 extra", "7:03", "7 h 03"},      {"9", std::nullopt, std::nullopt},
        {"aa 05", std::nullopt, std::nullopt},   {"-1 05", std::nullopt, std::nullopt},
        {"\xff 05", std::nullopt, std::nullopt},
    };
    for (const auto& c : cas) {
        langue::imposer(langue::Langue::Anglais);
        EXPECT_EQ(panneau::heure_depart(c.sortie), c.anglais) << c.sortie;
        langue::imposer(langue::Langue::Francais);
        EXPECT_EQ(panneau::heure_depart(c.sortie), c.francais) << c.sortie;
    }
    // This test has no fixture to lift the imposed language, so it does it itself.
    langue::imposer(std::nullopt);
}

}  // namespace

namespace {

TEST_F(Panneau, VueDetailDefileEtSeBorne) {
    auto& p = *banc.panneau;
    std::vector<std::string> lignes;
    lignes.reserve(100);
    for (int i = 0; i < 100; ++i) lignes.push_back("line " + std::to_string(i));
    // The detail view is set by hand, as title, lines and scroll position, so neither a review nor
    // a service is needed.
    p.mode = panneau::Detail{"notes.txt", lignes, 0};
    Ecran debut(24, 80, p.dessiner_ecran(80, 24));
    EXPECT_EQ(debut.rangee(2).substr(0, 6), "line 0");
    EXPECT_EQ(debut.rangee(17).substr(0, 7), "line 15");
    EXPECT_NE(debut.rangee(18).find("⋯ 84 more lines ↓"), std::string::npos) << debut.tout();
    EXPECT_NE(debut.tout().find("↑↓: scroll · Esc: back to the list"), std::string::npos);
    EXPECT_NE(debut.rangee(0).find("★ Gruvelin · changes · notes.txt"), std::string::npos);

    std::get<panneau::Detail>(p.mode).defilement = 500;
    Ecran fin(24, 80, p.dessiner_ecran(80, 24));
    // Drawing brings the position back into range and stores it. At the end no "more lines" row is
    // needed, so 17 lines fit and the last position is 100 - 17 = 83. If 500 were kept, the page
    // key below would seem to do nothing for many presses.
    EXPECT_EQ(std::get<panneau::Detail>(p.mode).defilement, 83u);
    EXPECT_EQ(fin.rangee(18).substr(0, 7), "line 99");
    EXPECT_EQ(fin.tout().find("more line"), std::string::npos);
    EXPECT_TRUE(p.touche(Touche::de(GenreTouche::PageHaut)));
    // A page in the detail view is 20 lines, 83 - 20 = 63, where the list moves by 10 rows.
    EXPECT_EQ(std::get<panneau::Detail>(p.mode).defilement, 63u);

    // With no lines, scrolling changes nothing.
    p.mode = panneau::Detail{"empty", {}, 0};
    EXPECT_FALSE(p.touche(Touche::de(GenreTouche::PageBas)));
    EXPECT_FALSE(p.touche(Touche::molette(true)));
    EXPECT_TRUE(p.touche(Touche::de(GenreTouche::Fermer)));
    EXPECT_TRUE(std::holds_alternative<panneau::Liste>(p.mode));
}

TEST_F(Panneau, EnTeteEnFrancais) {
    langue::imposer(langue::Langue::Francais);
    auto revues = std::make_shared<Revues>();
    revues->revues["t1"] =
        api::VueRevue{"t1",  api::EtatTravail::EnRevue,
                      true,  false,
                      false, {carte("a", {"a.txt"}), carte("b", {"b.txt"}), carte("c", {"c.txt"})}};
    banc.script([revues](const Requete& r) { return (*revues)(r); });
    ouvert("t1", "claude", "/home/ana/proj");
    fini("t1");
    auto& p = *banc.panneau;
    // The choice is set directly on the entry and not with a key. The header must count from the
    // entries at drawing time: two kept, one to unwind.
    p.revue->entrees[2].choisi = 0;
    p.ouvrir();
    Ecran vu(24, 100, p.dessiner_ecran(100, 24));
    const auto tout = vu.tout();
    EXPECT_NE(tout.find("claude a changé 3 fichiers\u00a0: 2 gardés · 1 sera défait"),
              std::string::npos)
        << tout;
    EXPECT_NE(tout.find("Accepter 2 fichiers, défaire 1"), std::string::npos);
    EXPECT_NE(tout.find("Échap"), std::string::npos);
    EXPECT_NE(tout.find("Vos fichiers ne changent qu'avec ⌘A."), std::string::npos);
}

}  // namespace

namespace {

// The service's answer that a request needs the person's presence, with a challenge.
Reponse presence_requise() {
    // The same challenge serves for a restore, an application and a rollback. What matters to
    // these tests is that the answer carries one, which sends the panel through the presence
    // requests before it repeats its own.
    api::Defi d;
    d.nonce[0] = 1;
    d.personne = "p";
    d.tube = "tube";
    d.verbe = tesku_objets::VerbeDefi::RetourExecuter;
    d.valeur = "v";
    return Reponse::PresenceRequise{d, "why"};
}

// A restorable file of the last accepted work: the prompt names both paths, the service asks
// for presence, the file key answers, and the state is read again.
TEST_F(Panneau, RemettreLaVersionAcceptee) {
    ::setenv("ORVEL_CONFIRMATION_FICHIER", "1", 1);
    // Shared with the script so that the test can read, at the end, whether the proof arrived
    // intact.
    auto preuve_vue = std::make_shared<bool>(false);
    banc.script([preuve_vue](const Requete& r) -> Reponse {
        if (std::holds_alternative<Requete::RetourEtat>(r)) {
            api::LigneEtat l{"docs/plan.md", "modifie",          "modifie_depuis",
                             true,           "docs/plan (2).md", "changed since"};
            return Reponse::EtatTravail{api::VueEtatTravail{"t1", {l}}};
        }
        // This request comes twice. Without a proof the service answers that presence is required;
        // the second time the proof must be the very bytes that PresenceRepondre handed out.
        if (auto* rr = std::get_if<Requete::RetourRestaurer>(&r)) {
            if (!rr->preuve) return presence_requise();
            *preuve_vue = *rr->preuve == std::vector<std::uint8_t>{9, 9};
            return Reponse::Fait{"Restored as “plan (2).md”."};
        }
        if (std::holds_alternative<Requete::PresenceEtat>(r)) return Reponse::PresenceEtat{true};
        if (std::holds_alternative<Requete::PresenceRepondre>(r)) return Reponse::Preuve{{9, 9}};
        return Reponse::Erreur{"inconnu", "?"};
    });
    auto& p = *banc.panneau;
    p.travaux["t1"] = {"claude", "/home/ana/proj", "9:05"};
    p.dernier_accepte = panneau::DernierAccepte{"✓ plan.md updated · a.txt added", 0, "t1"};
    p.ouvrir();
    // Opening the panel with accepted work and no review reads that work's state, and the restore
    // line is drawn from it.
    ASSERT_TRUE(p.etat_travail);
    Ecran vu(24, 100, p.dessiner_ecran(100, 24));
    EXPECT_NE(vu.tout().find("Last accepted work: claude · proj · 9:05"), std::string::npos)
        << vu.tout();
    EXPECT_NE(vu.tout().find("Restore the accepted version as “plan (2).md” (confirmation dialog)"),
              std::string::npos);
    (void)banc.verbes();
    // With no review open, "r" restores the accepted version; in a review the same letter toggles
    // every card. Nothing is sent yet, as the panel first waits for the confirmation.
    EXPECT_TRUE(p.touche(Touche::lettre('r')));
    ASSERT_TRUE(p.attente());
    EXPECT_EQ(p.en_attente->raison,
              "restore the accepted version of plan.md as “plan (2).md” in “proj”");
    p.poursuivre();
    ::unsetenv("ORVEL_CONFIRMATION_FICHIER");
    // The request is sent, refused for lack of presence, then the presence state is read and the
    // challenge answered. The request leaves again with its proof, and the state is read once more
    // because the restore changed it.
    EXPECT_EQ(banc.verbes(),
              (std::vector<std::string>{"retour_restaurer", "presence_etat", "presence_repondre",
                                        "retour_restaurer", "retour_etat"}));
    EXPECT_TRUE(*preuve_vue);
    EXPECT_EQ(bandeau(), "✓ Restored as “plan (2).md”.");
    // The result of a restore stays 60,000 ms, not the 8,000 of a plain notice.
    EXPECT_EQ(p.bandeau->expire, banc.horloge->maintenant() + 60'000);
    // Restoring a file does not use up the accepted work: ⌘Z can still roll it back.
    EXPECT_TRUE(p.dernier_accepte);
}

TEST_F(Panneau, FinDUnAutreTravailQueLeSuivi) {
    auto revues = std::make_shared<Revues>();
    revues->revues["t1"] =
        api::VueRevue{"t1", api::EtatTravail::EnRevue, true, false, false, {carte("a", {"a.txt"})}};
    banc.script([revues](const Requete& r) { return (*revues)(r); });
    ouvert("t2", "", "/home/ana/other");
    fini("t1");
    auto& p = *banc.panneau;
    // The end of t1 must not stop the following of t2. Its review is loaded all the same, and the
    // two live side by side.
    EXPECT_EQ(p.travail_suivi, "t2");
    ASSERT_TRUE(p.revue);
    EXPECT_EQ(p.revue->travail, "t1");
    // With a review and a job at once the bar tells of the job, and ⌘A still accepts.
    EXPECT_NE(p.barre(200)->front().find("the assistant is working"), std::string::npos);
    // With a job and a review both present the bar has no place for a plain notice, so this text
    // must not appear in it.
    p.avis("ignored while both");
    EXPECT_EQ(p.barre(200)->front().find("ignored"), std::string::npos);
}

}  // namespace

namespace {

// Any sequence of keys and clicks on a review with folders, remainder rows and cards of one,
// two and three choices keeps the cursor on a row and every choice valid.
TEST_F(Panneau, SuitesDeTouchesQuelconques) {
    auto revues = std::make_shared<Revues>();
    std::vector<api::VueCarte> cartes;
    // The remainder of i by 3 sets the number of choices: 0 leaves two, 1 gives a single one, 2
    // gives three. An index of 1 is thus valid for some cards and out of range for others, which
    // is what the last check of the loop looks for.
    for (int i = 0; i < 12; ++i) {
        auto c = carte("c" + std::to_string(i), {fmt::format("d{}/s{}/f{}", i % 3, i % 2, i)},
                       i % 4 == 0 ? Couleur::Rouge : Couleur::Vert);
        if (i % 3 == 1) c.choix = {{Choix::Vu, "Seen"}};
        if (i % 3 == 2) c.choix.push_back({Choix::GarderLesDeux, "Both"});
        cartes.push_back(std::move(c));
    }
    revues->revues["t1"] =
        api::VueRevue{"t1", api::EtatTravail::EnRevue, true, false, false, cartes};
    banc.script([revues](const Requete& r) { return (*revues)(r); });
    // The job's folder exists, so the whole-folder view lists it too.
    const auto dossier = banc.dossier() / "proj";
    std::filesystem::create_directories(dossier / "d0");
    for (int i = 0; i < 400; ++i) std::ofstream(dossier / "d0" / ("x" + std::to_string(i)));
    ouvert("t1", "claude", dossier.string());
    fini("t1");
    auto& p = *banc.panneau;
    ASSERT_TRUE(p.revue);
    p.ouvrir();
    // A fixed seed makes the same build repeat the same run, so a failure can be replayed.
    std::uint32_t graine = 12345;
    const auto hasard = [&] {
        graine = graine * 1103515245u + 12345u;
        // Only the high bits are used, since the low bits of such a generator repeat after very
        // few steps. The multiplication may overflow: for unsigned numbers it wraps.
        return graine >> 16;
    };
    for (int pas = 0; pas < 3000; ++pas) {
        // The kind is drawn first. Letters, clicks and the wheel also carry data, so they are
        // built again below through their own functions. A click may fall below the last line or
        // on a line that shows no row.
        Touche t = Touche::de(static_cast<GenreTouche>(hasard() % 12));
        if (t.genre == GenreTouche::Lettre) t = Touche::lettre(U"arvAx"[hasard() % 5]);
        if (t.genre == GenreTouche::Clic)
            t = Touche::clic(static_cast<std::uint16_t>(hasard() % 30),
                             static_cast<std::uint16_t>(hasard() % 10));
        if (t.genre == GenreTouche::Molette) t = Touche::molette(hasard() % 2 == 0);
        // Three closing keys out of four are skipped, so that the panel stays open long enough for
        // the cursor and the folds to reach unusual states.
        if (t.genre == GenreTouche::Fermer && hasard() % 4 != 0) continue;
        (void)p.touche(t);
        if (!p.ecran_ouvert()) p.ouvrir();
        // Sizes run from 40 to 99 columns and from 8 to 37 rows and change at each step, so the
        // cursor is checked against a window that shrinks and grows under it.
        const auto texte = p.dessiner_ecran(40 + hasard() % 60, 8 + hasard() % 30);
        ASSERT_TRUE(essai::echappements_propres(texte));
        if (!p.rangees.empty()) {
            ASSERT_LT(p.curseur, p.rangees.size());
        }
        // This reads the review without a test for it, so no key drawn above may be one that
        // accepts or unwinds it. An index equal to the number of choices would already be one too
        // far.
        for (const auto& e : p.revue->entrees) ASSERT_LT(e.choisi, e.carte.choix.size());
    }
}

}  // namespace

// The words after ⌘A say what happened to each card's files: a deletion not carried is "not
// deleted" (never "kept", which says a change was accepted), a rename is a rename, a card of
// unknown kind (folders) is applied or not, and French participles agree with several files.
TEST(IssuesAcceptation, DisentCeQuiArriveAuxFichiers) {
    using orvel_tesku::revue::EntreeRevue;
    using orvel_tesku::revue::Nature;
    struct Cas {
        Nature nature;
        bool gardee;
        std::vector<std::string> chemins;
        // Set apart from the nature: a renamed file is given here as modified, and the rename has
        // to win in the words.
        bool renommage;
        std::string en, fr;
    };
    // A card with several files names the first and counts the others: two files give "and 1
    // more", three give "and 2 more".
    const Cas cas[] = {
        {Nature::Cree, true, {"n.txt"}, false, "n.txt added", "n.txt ajouté"},
        {Nature::Cree, false, {"n.txt"}, false, "n.txt not added", "n.txt pas ajouté"},
        {Nature::Modifie, true, {"m.txt"}, false, "m.txt updated", "m.txt mis à jour"},
        {Nature::Modifie, false, {"m.txt"}, false, "m.txt unchanged", "m.txt comme avant"},
        {Nature::Supprime,
         true,
         {"g.txt", "h.txt"},
         false,
         "g.txt and 1 more deleted",
         "g.txt et 1 autre supprimés"},
        {Nature::Supprime,
         false,
         {"old.txt"},
         false,
         "old.txt not deleted",
         "old.txt pas supprimé"},
        {Nature::Modifie,
         true,
         {"renamed.txt"},
         true,
         "renamed.txt renamed",
         "renamed.txt renommé"},
        {Nature::Inconnue,
         true,
         {"dir-new", "a", "b"},
         false,
         "dir-new and 2 more applied",
         "dir-new et 2 autres appliqués"},
        {Nature::Inconnue,
         false,
         {"dir-new"},
         false,
         "dir-new not applied",
         "dir-new pas appliqué"},
    };
    for (const auto& c : cas) {
        EntreeRevue e;
        e.carte.chemins = c.chemins;
        e.carte.choix = {{Choix::Jeter, "Discard"}, {Choix::Garder, "Keep"}};
        // An index into the two choices above, so their order matters: 1 is Keep and 0 is Discard.
        e.choisi = c.gardee ? 1 : 0;
        e.nature = static_cast<std::uint8_t>(c.nature);
        if (c.renommage) e.carte.renommages = {{"before.txt", c.chemins.front()}};
        langue::imposer(langue::Langue::Anglais);
        EXPECT_EQ(panneau::issues_acceptation({e}), std::vector<std::string>{c.en});
        langue::imposer(langue::Langue::Francais);
        EXPECT_EQ(panneau::issues_acceptation({e}), std::vector<std::string>{c.fr});
    }
    langue::imposer(std::nullopt);
}

namespace {

// A confirmation names first what cannot be taken back, file by file, then counts the rest:
// ⌘A names the deletions and what starts on its own before a card of other changes, and ⌘Z
// names the files it deletes (the job made them) before those it gives back.
TEST_F(Panneau, UneConfirmationNommeDAbordCeQuiNeRevientPas) {
    auto revues = std::make_shared<Revues>();
    auto modifies = carte("m", {"g.txt", "h.txt", "i.txt"}, Couleur::Rouge);
    auto supprimes = carte("s", {"gone-dir", "old.txt"}, Couleur::Rouge);
    auto demarre = carte("p", {".git/hooks/pre-commit"}, Couleur::Rouge);
    demarre.regle = "C-01";
    // The loop goes through pointers so that it changes the cards themselves, and it must run
    // before they are copied into the review. With Keep already recorded, all three are part of
    // what is accepted.
    for (auto* c : {&modifies, &supprimes, &demarre}) c->decision = Choix::Garder;
    revues->revues["t1"] = api::VueRevue{"t1",  api::EtatTravail::EnRevue,     true, false,
                                         false, {modifies, supprimes, demarre}};
    // Wraps the usual service: an application without a proof is refused with a challenge, the
    // card "s" gets its own detail, and everything else passes through.
    auto sert = [revues](const Requete& r) -> Reponse {
        if (auto* a = std::get_if<Requete::RevueAppliquer>(&r); a && !a->preuve)
            return presence_requise();
        // The detail says which card deletes its files.
        if (auto* d = std::get_if<Requete::RevueDetail>(&r); d && d->carte == "s") {
            api::VueFichierDetail f;
            f.chemin = "gone-dir";
            // Only the real side is filled. With no content in the copy, the panel reads the whole
            // card as a deletion, and old.txt counts as deleted too although this detail does not
            // list it.
            f.reel = std::vector<std::uint8_t>{'a'};
            f.taille_reel = 1;
            return Reponse::Detail{api::VueDetail{"t1", "s", {f}}};
        }
        return (*revues)(r);
    };
    banc.script(sert);
    ouvert("t1", "claude", "/home/ana/proj");
    fini("t1");
    auto& p = *banc.panneau;
    ASSERT_TRUE(p.revue);
    ASSERT_TRUE(p.accepter());
    ASSERT_TRUE(p.attente());
    // The review lists the cards as changes, deletions, then the hook; the sentence puts the two
    // deletions first, then the hook, then the rest. Of six files four are named, which leaves 2
    // more.
    EXPECT_EQ(p.en_attente->raison,
              "accept claude's changes in “proj”: gone-dir, old.txt, pre-commit, g.txt and 2 more");
    // Dropped by hand, because the panel refuses an undo while a confirmation is pending.
    p.en_attente.reset();

    // ⌘Z on the accepted work: eight lines, the three it deletes last in the plan.
    auto retour = std::make_shared<Retour>();
    for (const auto* c : {"a", "b", "c", "d", "e"}) retour->avant.push_back(ligne(c, true));
    for (const auto* c : {"big.bin", "x.txt", "y.txt"}) {
        retour->avant.push_back(ligne(c, true));
        // This case marks the files that the rollback deletes. They stand last in the plan so that
        // naming them first cannot come from the plan's own order.
        retour->avant.back().cas = "R3";
    }
    banc.script([retour](const Requete& r) -> Reponse {
        if (auto* e = std::get_if<Requete::RetourExecuter>(&r); e && !e->preuve)
            return presence_requise();
        return (*retour)(r);
    });
    // With a review open ⌘Z would unwind that review; it has to be gone for the undo to turn to
    // the accepted work.
    p.revue.reset();
    p.dernier_accepte = panneau::DernierAccepte{"✓ a added", 0, "t1"};
    ASSERT_TRUE(p.defaire());
    ASSERT_TRUE(p.attente());
    // The three deletions are all named, then three of the five files given back: 5 - 3 = 2 more.
    EXPECT_EQ(p.en_attente->raison,
              "unwind claude's changes in “proj”: big.bin, x.txt, y.txt, a, b, c, and 2 more");

    // The open screen shows what is confirmed on three lines at most, the third cut with "…".
    std::string raison;
    // Sixty words make about 350 characters, far more than three lines of 40 columns can hold, so
    // the cut is certain to happen.
    for (int i = 0; i < 60; ++i) raison += " mot" + std::to_string(i);
    p.en_attente->raison = raison;
    p.ouvrir();
    const Ecran vu(30, 40, p.dessiner_ecran(40, 30));
    std::vector<std::string> rangees_mots;
    for (std::uint16_t i = 0; i < 30; ++i)
        if (vu.rangee(i).find("mot") != std::string::npos) rangees_mots.push_back(vu.rangee(i));
    // Every word contains "mot", so counting the rows that hold it counts the lines the sentence
    // takes on the screen.
    ASSERT_EQ(rangees_mots.size(), 3u) << vu.tout();
    EXPECT_NE(rangees_mots.back().find("…"), std::string::npos) << rangees_mots.back();
}

}  // namespace
