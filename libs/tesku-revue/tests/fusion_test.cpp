/*
 * Takes a job through the whole chain: Travail declares changes against a Monde, ouvrir turns them
 * into a review, its cards are decided, fusion::fusionner applies them, and some tests then undo
 * the result with retour::executer_plan. One Monde is shared by these steps, so order matters: a
 * change is declared before the person's own edit is simulated, the confirmation is taken after
 * the decisions, and plan_retour after the merge. Arbre keeps the trees expected before and after.
 * The tests also cut or fail the merge midway and check that asking again completes it once.
 */
#include <gtest/gtest.h>

#include "monde.hpp"
#include "tesku_revue/fusion/planification.hpp"
#include "tesku_revue/retour.hpp"
#include "tesku_revue/revue.hpp"

namespace {

using namespace tesku_revue;
using namespace tesku_revue::essai;
using tesku_objets::Choix;
using tesku_objets::NatureChangement;

// Decides every card that waits: kept, or the assistant's version for a conflict.
void tout_garder(revue::Revue& r, Monde& m) {
    // A failed ASSERT leaves only this helper, not the test that called it, which then goes on
    // with some cards undecided.
    for (auto& c : r.cartes) {
        // Cards that only inform, are already decided or are closed take no decision, so the
        // helper can be called on a partly decided review.
        if (c.information || c.decision || c.fermee) continue;
        const bool garder = std::find(c.choix_offerts.begin(), c.choix_offerts.end(),
                                      Choix::Garder) != c.choix_offerts.end();
        // PrendreAssistant is the fallback when Garder is not among the offered choices, so each
        // waiting card ends up favouring the copy.
        auto d = r.decider(c.id, garder ? Choix::Garder : Choix::PrendreAssistant, 10'000, 0, m, m);
        ASSERT_TRUE(d) << c.id.texte();
    }
}

std::optional<fusion::Confirmation> confirmation(const revue::Revue& r) {
    // The required confirmation is asked of the review at each call, so it fits the decisions as
    // they stand then. Take a new one after changing a decision instead of keeping an old one.
    return fusion::Confirmation{r.travail, r.confirmation_requise()};
}

// The rollback plan the journal would compute from the merge's record.
retour::PlanRetour plan_retour(Monde& m) {
    // std::get throws unless the merge record is the last event in the journal.
    const auto& fin = std::get<ports::evenement::Fusion>(m.carnet.back());
    retour::PlanRetour p{"r1", "t1", "p", 1000, {}, {1}, fin.dossiers_crees};
    for (const auto& f : fin.fichiers) {
        retour::FichierRetour fr;
        fr.cible = f.cible;
        fr.chemin_avant = f.chemin_avant;
        // Read from the tree as the merge left it: a file edited between the merge and this call
        // would be taken for the merge's own result.
        fr.condense_actuel = *m.condense(f.cible);
        fr.version_avant = f.version_avant;
        // Files the merge created have no earlier version, so their earlier size and digest stay
        // at their defaults.
        if (f.version_avant) {
            const auto& o = m.magasin.at(*f.version_avant);
            fr.taille_avant = o.size();
            fr.condense_avant = Condense::de_octets(o);
        }
        fr.type_entree = f.type_entree;
        fr.rendable = true;
        p.fichiers.push_back(fr);
    }
    return p;
}

// Accepts any content and signature, so the tests here exercise the rollback itself and need not
// prepare signed bytes.
struct Verificateur : retour::VerificateurPlan {
    bool verifier(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&) override {
        return true;
    }
};

// Every kind of change a job can make to a tree, with the tree the copy ends with.
struct Arbre {
    Monde m;
    std::map<std::string, std::string> fichiers_avant;
    std::set<std::string> dossiers_avant;
    std::map<std::string, std::string> fichiers_apres;
    std::set<std::string> dossiers_apres;

    Arbre() {
        m.fichiers = {{R + "/modifie.txt", "avant"},       {R + "/supprime.txt", "x"},
                      {R + "/deplace.txt", "d"},           {R + "/change.txt", "c"},
                      {R + "/devient_fichier/a.txt", "a"}, {R + "/remplace", "fichier"}};
        m.dossiers = {R + "/ancien", R + "/devient_fichier"};
        m.copie = {{"modifie.txt", "après"},       {"neuf/a/cree.txt", "nouveau"},
                   {"range/deplace.txt", "d"},     {"range/change2.txt", "c2"},
                   {"devient_fichier", "contenu"}, {"remplace/dedans.txt", "i"}};
        // The starting trees are copied before anything runs, because the merge changes m in place
        // and the rollback is compared with these copies.
        fichiers_avant = m.fichiers;
        dossiers_avant = m.dossiers;
        // The expected files come from the copy itself, each path placed under the root, so a file
        // added to copie is expected without further edits. Folders must still be listed by hand
        // below.
        for (const auto& [k, v] : m.copie) fichiers_apres[dans_r(k)] = v;
        dossiers_apres = {R + "/neuf", R + "/neuf/a", R + "/range", R + "/vide", R + "/remplace"};
    }

    // Declares the changes in an order that could really have happened: a folder before its
    // content when created, the content before the folder when removed, and a removal before a
    // creation that reuses its name.
    revue::Revue revue() {
        Travail t(m);
        using N = NatureChangement;
        t.ajouter(N::Modification, "modifie.txt");
        t.ajouter(N::Creation, "neuf", true);
        t.ajouter(N::Creation, "neuf/a", true);
        t.ajouter(N::Creation, "neuf/a/cree.txt");
        t.ajouter(N::Suppression, "supprime.txt");
        t.ajouter(N::Creation, "range", true);
        t.ajouter(N::Renommage, "range/deplace.txt", false, "deplace.txt");
        // A file both moved and edited takes two declarations, the second under the new name. The
        // merge must still record it as one file.
        t.ajouter(N::Renommage, "range/change2.txt", false, "change.txt");
        t.ajouter(N::Modification, "range/change2.txt");
        t.ajouter(N::Creation, "vide", true);
        t.ajouter(N::Suppression, "ancien", true);
        // The folder is emptied before it is removed, and only then can a file take its name. The
        // undo has to bring back both the folder and a.txt.
        t.ajouter(N::Suppression, "devient_fichier/a.txt");
        t.ajouter(N::Suppression, "devient_fichier", true);
        t.ajouter(N::Creation, "devient_fichier");
        t.ajouter(N::Suppression, "remplace");
        t.ajouter(N::Creation, "remplace", true);
        t.ajouter(N::Creation, "remplace/dedans.txt");
        return t.ouvrir();
    }
};

TEST(Fusion, LArbreDuDoubleArriveEtSeDefait) {
    Arbre a;
    auto r = a.revue();
    tout_garder(r, a.m);
    auto ports = a.m.ports();
    auto b = fusion::fusionner(r, confirmation(r), donnees().catalogue, ports);
    ASSERT_TRUE(b) << b.error().texte();
    for (const auto& ig : b->non_appliques) ADD_FAILURE() << ig.cible.chemin;
    EXPECT_EQ(a.m.fichiers, a.fichiers_apres);
    EXPECT_EQ(a.m.dossiers, a.dossiers_apres);
    EXPECT_EQ(a.m.fusions(), 1u);
    EXPECT_TRUE(a.m.plans.empty());
    EXPECT_TRUE(a.m.verrous.empty());
    EXPECT_EQ(a.m.issues, (std::vector<std::string>{"t1"}));
    // Each entry the review set aside must be marked as carried out, so that nothing remains to be
    // done for this job.
    EXPECT_TRUE(std::all_of(r.ecartees.begin(), r.ecartees.end(),
                            [](auto x) { return x == revue::Ecart::Faite; }));
    // A moved file is recorded once, under its new name, with its earlier version.
    const auto& fin = std::get<ports::evenement::Fusion>(a.m.carnet.back());
    for (const auto& f : fin.fichiers) {
        EXPECT_NE(f.cible.chemin, "change.txt");
        if (f.chemin_avant) {
            EXPECT_TRUE(f.version_avant) << f.cible.chemin;
        }
    }

    // The rollback plan is built only after the checks above, from the record just examined, and
    // must restore folders as well as files.
    auto pr = plan_retour(a.m);
    Verificateur v;
    auto d = retour::executer_plan(pr, v, 0, ports);
    ASSERT_TRUE(d) << d.error().texte();
    for (const auto& ig : d->non_appliques) ADD_FAILURE() << ig.cible.chemin;
    EXPECT_EQ(a.m.fichiers, a.fichiers_avant);
    EXPECT_EQ(a.m.dossiers, a.dossiers_avant);
    EXPECT_TRUE(a.m.plans.empty());
    EXPECT_TRUE(a.m.verrous.empty());
}

TEST(Fusion, UnArretApresChaqueAppelSeReprend) {
    for (long k = 0;; ++k) {
        Arbre a;
        auto r = a.revue();
        tout_garder(r, a.m);
        // Opening the review and deciding its cards may already have made counted calls, so the
        // stop is placed k calls after the current count, which puts it inside the merge.
        a.m.arret_a = a.m.appels + k;
        auto ports = a.m.ports();
        bool coupe = false;
        try {
            auto b = fusion::fusionner(r, confirmation(r), donnees().catalogue, ports);
            ASSERT_TRUE(b) << b.error().texte();
        } catch (const Coupure&) {
            coupe = true;
        }
        // The number of calls is not known in advance: k grows until a merge runs to its end
        // without being cut, and that ends the loop.
        if (!coupe) break;
        a.m.arret_a = -1;
        a.m.verrous.clear();  // the service starts again with no lock held
        // Noted before reprendre runs, because a successful resume also leaves the store empty and
        // the two cases could no longer be told apart.
        const bool stocke = !a.m.plans.empty();
        for (auto& res : fusion::reprendre(std::string("p"), ports))
            ASSERT_TRUE(res) << k << " " << res.error().texte();
        // A merge cut short before its plan was stored is simply asked for again.
        if (!stocke) {
            // An empty store could also mean that the cut came after the plan was finished and
            // erased. Asking again must then add no second record, which the count of 1 below
            // checks.
            auto b = fusion::fusionner(r, confirmation(r), donnees().catalogue, ports);
            ASSERT_TRUE(b) << b.error().texte();
        }
        EXPECT_EQ(a.m.fichiers, a.fichiers_apres) << k;
        EXPECT_EQ(a.m.dossiers, a.dossiers_apres) << k;
        EXPECT_EQ(a.m.fusions(), 1u) << k;
        EXPECT_TRUE(a.m.plans.empty()) << k;
    }
}

TEST(Fusion, UnPlanArreteSurUneErreurEstPoursuiviSansPerdreSesVersements) {
    Arbre a;
    auto r = a.revue();
    tout_garder(r, a.m);
    auto ports = a.m.ports();
    // The journal is gone when the plan closes: the run stops with its deposits made.
    SansCarnet sans;
    // Only the journal is replaced. Files, deposits and stored plans still go to the same Monde,
    // so the second attempt finds what the first one left.
    ports::Ports coupes{a.m, a.m, a.m, sans, a.m, a.m};
    auto b = fusion::fusionner(r, confirmation(r), donnees().catalogue, coupes);
    ASSERT_FALSE(b);
    EXPECT_TRUE(std::holds_alternative<fusion::erreur::CarnetIndisponible>(b.error()));
    ASSERT_EQ(a.m.plans.size(), 1u);
    // Counted after the failed run, when its deposits are already made: a second run that started
    // over would increase the number.
    const auto depots = a.m.magasin.size();
    // No call to reprendre is needed: fusionner finds the stored plan by itself and finishes it.
    b = fusion::fusionner(r, confirmation(r), donnees().catalogue, ports);
    ASSERT_TRUE(b) << b.error().texte();
    EXPECT_EQ(a.m.magasin.size(), depots);  // nothing deposited twice
    EXPECT_EQ(a.m.fichiers, a.fichiers_apres);
    EXPECT_EQ(a.m.fusions(), 1u);
    EXPECT_TRUE(a.m.plans.empty());
    auto pr = plan_retour(a.m);
    Verificateur v;
    ASSERT_TRUE(retour::executer_plan(pr, v, 0, ports));
    EXPECT_EQ(a.m.fichiers, a.fichiers_avant);
}

// Decisions taken after a stopped run are carried out once the stored plan is finished, and
// only the last plan closes the job, with the outcome of the final decisions.
TEST(Fusion, UnPlanPoursuiviLaisseFaireLesDecisionsPrisesDepuis) {
    Monde m;
    m.fichiers = {{R + "/a.txt", "a"}, {R + "/b.jpg", "b"}};
    m.copie = {{"a.txt", "a2"}, {"b.jpg", "b2"}};
    Travail t(m);
    t.ajouter(NatureChangement::Modification, "a.txt");
    t.ajouter(NatureChangement::Modification, "b.jpg");
    auto r = t.ouvrir();
    ASSERT_EQ(r.cartes.size(), 2u);
    ASSERT_TRUE(r.decider(r.cartes[0].id, Choix::Garder, 10'000, 0, m, m));
    // The first attempt runs with one file kept and one thrown away, so the plan it leaves in the
    // store was made from those decisions.
    ASSERT_TRUE(r.decider(r.cartes[1].id, Choix::Jeter, 10'000, 0, m, m));
    SansCarnet sans;
    ports::Ports coupes{m, m, m, sans, m, m};
    ASSERT_FALSE(fusion::fusionner(r, confirmation(r), donnees().catalogue, coupes));
    ASSERT_EQ(m.plans.size(), 1u);
    // The person changes their mind on the second file before applying again.
    ASSERT_TRUE(r.decider(r.cartes[1].id, Choix::Garder, 10'000, 0, m, m));
    auto ports = m.ports();
    // One call has to do two things: finish the stored plan, then carry out the decision on the
    // second file that this plan did not cover.
    auto b = fusion::fusionner(r, confirmation(r), donnees().catalogue, ports);
    ASSERT_TRUE(b) << b.error().texte();
    EXPECT_EQ(m.fichiers,
              (std::map<std::string, std::string>{{R + "/a.txt", "a2"}, {R + "/b.jpg", "b2"}}));
    EXPECT_TRUE(m.plans.empty());
    EXPECT_TRUE(m.verrous.empty());
    // A single outcome is expected. If the continued plan had closed the job as well, a value for
    // the earlier decisions would come before this one.
    EXPECT_EQ(m.valeurs_issues, (std::vector<fusion::Issue>{fusion::Issue::Garde}));
    EXPECT_TRUE(std::all_of(r.ecartees.begin(), r.ecartees.end(),
                            [](auto x) { return x == revue::Ecart::Faite; }));
}

// Many files in one merge: either all of it lands and can be undone, or nothing is touched,
// stored or locked.
TEST(Fusion, GrandesFusionsEntieresOuIntactes) {
    struct Cas {
        std::size_t modifies, crees;
    };
    // The three cases cover modified files alone, created files alone and a mix of both, since a
    // modified file also needs its earlier version deposited.
    for (const auto cas : {Cas{700, 0}, Cas{0, 1500}, Cas{150, 150}}) {
        Monde m;
        const std::string dossier(60, 'd');
        for (std::size_t i = 0; i < cas.modifies; ++i) {
            const auto c = dossier + "/fichier-modifie-" + std::to_string(i) + ".txt";
            m.fichiers[dans_r(c)] = "avant";
            m.copie[c] = "après";
        }
        for (std::size_t i = 0; i < cas.crees; ++i)
            m.copie[dossier + "/fichier-cree-" + std::to_string(i) + ".txt"] = "neuf";
        // The folder exists beforehand, so the created files need no new folder and the changes
        // are exactly modifies + crees.
        m.dossiers.insert(dans_r(dossier));
        const auto avant = m.fichiers;
        Travail t(m);
        for (const auto& [c, _] : m.copie)
            t.ajouter(m.fichiers.count(dans_r(c)) ? NatureChangement::Modification
                                                  : NatureChangement::Creation,
                      c);
        auto r = t.ouvrir();
        tout_garder(r, m);
        auto ports = m.ports();
        auto b = fusion::fusionner(r, confirmation(r), donnees().catalogue, ports);
        if (b) {
            EXPECT_TRUE(b->non_appliques.empty());
            EXPECT_EQ(m.fusions(), 1u);
            const auto& fin = std::get<ports::evenement::Fusion>(m.carnet.back());
            // Each file appears once in the record: the mixed case must give 150 + 150 = 300
            // entries.
            EXPECT_EQ(fin.fichiers.size(), cas.modifies + cas.crees);
            for (const auto& f : fin.fichiers)
                if (avant.count(dans_r(f.cible.chemin))) {
                    EXPECT_TRUE(f.version_avant);
                }
        } else {
            EXPECT_TRUE(std::holds_alternative<fusion::erreur::PlanTropGrand>(b.error()));
            EXPECT_EQ(m.fichiers, avant);
            EXPECT_TRUE(m.plans.empty());
            EXPECT_TRUE(m.verrous.empty());
            // The review can still be discarded.
            EXPECT_TRUE(r.tout_jeter(m, m));
        }
        EXPECT_TRUE(m.plans.empty());
        EXPECT_TRUE(m.verrous.empty());
    }
}

TEST(Fusion, PrendreLaVersionDeLAssistantDUnFichierSupprimeDepuisLeRecree) {
    Monde m;
    m.fichiers = {{R + "/note.txt", "mienne"}};
    m.copie = {{"note.txt", "assistant"}};
    Travail t(m);
    t.ajouter(NatureChangement::Modification, "note.txt");
    // This comes after ajouter, so the change was declared against a file that still existed.
    // Clearing earlier would test another situation.
    m.fichiers.clear();  // the person deletes the file while the job runs
    auto r = t.ouvrir();
    ASSERT_EQ(r.cartes.size(), 1u);
    EXPECT_EQ(r.cartes[0].code, regles::CodeRegle::C07);
    ASSERT_TRUE(r.decider(r.cartes[0].id, Choix::PrendreAssistant, 10'000, 0, m, m));
    auto ports = m.ports();
    auto b = fusion::fusionner(r, confirmation(r), donnees().catalogue, ports);
    ASSERT_TRUE(b) << b.error().texte();
    // The file's absence must not count as an unexpected state: the decision was taken with the
    // file already gone, so the merge creates it instead of skipping it.
    EXPECT_TRUE(b->non_appliques.empty());
    EXPECT_EQ(m.fichiers, (std::map<std::string, std::string>{{R + "/note.txt", "assistant"}}));
}

// Taking the assistant's version of a file the person changed too replaces the person's
// version as it is now: the merge checks the file against what the person made of it, not
// against what the job saw.
TEST(Fusion, LaVersionDeLAssistantRemplaceCelleQueLaPersonneAChangee) {
    Monde m;
    m.fichiers = {{R + "/a.txt", "a"}};
    m.copie = {{"a.txt", "assistant"}};
    Travail t(m);
    t.ajouter(NatureChangement::Modification, "a.txt");
    // The edit falls between the declaration and the opening of the review, which is what makes
    // the two versions compete.
    m.fichiers[R + "/a.txt"] = "personne";  // changed meanwhile: a conflict
    auto r = t.ouvrir();
    ASSERT_EQ(r.cartes.size(), 1u);
    ASSERT_TRUE(r.decider(r.cartes[0].id, Choix::PrendreAssistant, 10'000, 0, m, m));
    auto ports = m.ports();
    auto b = fusion::fusionner(r, confirmation(r), donnees().catalogue, ports);
    ASSERT_TRUE(b) << b.error().texte();
    // Comparing with the content "a" that the job started from would find "personne" and skip the
    // file, so an empty list shows that the newer state was used.
    EXPECT_TRUE(b->non_appliques.empty());
    EXPECT_EQ(m.fichiers.at(R + "/a.txt"), "assistant");
}

}  // namespace
