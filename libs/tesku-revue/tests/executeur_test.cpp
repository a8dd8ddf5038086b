/*
 * Carries hand-built merge plans through executer, reprendre and retour::executer_plan against a
 * Monde, which holds the file tree, the copy, the journal, the stored plans and the locks.
 * Constructeur turns the current state of a Monde into a Plan, so a test fills the Monde first,
 * builds the plan, and only then disturbs the Monde to provoke a skip or a refusal. Scene pairs a
 * mixed plan with the tree it must end in, and verifier_fin compares the two after a full or an
 * interrupted run. The rollback tests start from the last journal record, so a merge has to finish
 * before plan_retour is called.
 */
#include "tesku_revue/fusion/executeur.hpp"
#include "monde.hpp"
#include "tesku_revue/retour.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace tesku_revue;
using namespace tesku_revue::fusion;
using namespace tesku_revue::essai;

// Appends operations to one plan in call order and hands back their positions, so that a later
// operation can name the deposit it relies on. It only refers to the Monde, which must outlive it.
struct Constructeur {
    Plan plan;
    Monde& monde;
    explicit Constructeur(Monde& m) : monde(m) {
        plan.id = "fusion-t1-1";
        plan.travail = "t1";
        plan.personne = "p";
        plan.racines = {R};
        plan.issue = Issue::Garde;
    }
    // Captures what stands at a path while the plan is being built, not what earlier operations of
    // the same plan will leave there.
    EtatBase base(const std::string& chemin) {
        EtatBase b;
        // A path the reader refuses (such as one that climbs out with "..") reads as absent.
        auto id = monde.identite(Cible{R, chemin});
        // The answer has two levels: the outer one says whether the read worked, the inner one
        // whether something is there. Both must hold before **id is read; otherwise the identity
        // and the digest keep their defaults.
        b.existe = id && id->has_value();
        if (b.existe) {
            b.identite = **id;
            b.condense = *monde.condense(Cible{R, chemin});
        }
        return b;
    }
    // Returns the position of the operation just added, 0 on an empty plan. Ecrire, Supprimer and
    // Renommer carry that number as their link to a deposit, so inserting or reordering operations
    // afterwards would make the links point at the wrong entry.
    std::uint64_t ajouter(Op op, std::optional<std::uint64_t> element,
                          TypeEntree t = TypeEntree::Fichier) {
        plan.operations.push_back(OpPlan{std::move(op), AFaire{}, "carnet:9", element, t, {}});
        return plan.operations.size() - 1;
    }
    std::uint64_t verser(const std::string& chemin, std::uint64_t element) {
        return ajouter(Verser{Cible{R, chemin}, base(chemin), false, std::nullopt, false}, element);
    }
    // verse is the position of the deposit that holds the content being replaced, and stays empty
    // when the write replaces nothing.
    void ecrire(const std::string& chemin, std::uint64_t element, bool remplacer,
                std::optional<std::uint64_t> verse) {
        // at throws when the copy lacks the path, so copie must be filled before planning. Size
        // and digest are fixed here, from the copy as it is now.
        const auto& octets = monde.copie.at(chemin);
        ajouter(Ecrire{Cible{R, chemin},
                       SourceDouble{tesku_objets::ids::IdDouble("d1"), chemin, false},
                       octets.size(),
                       Condense::de_octets(octets),
                       remplacer,
                       base(chemin),
                       verse,
                       {},
                       std::nullopt},
                element);
    }
    // An empty element is used for a folder that only serves to hold other entries, such as
    // "neuf". A folder that is a change in its own right, such as "vide_garde", carries its
    // element number.
    void creer(const std::string& chemin, std::optional<std::uint64_t> element) {
        ajouter(CreerDossier{Cible{R, chemin}}, element, TypeEntree::Repertoire);
    }
    // Call this once and last: an operation added later would come after Conclure, and would not
    // reach the Plan already returned, which is a copy.
    Plan fin() {
        ajouter(Nettoyer{}, std::nullopt);
        ajouter(Conclure{}, std::nullopt, TypeEntree::Repertoire);
        return plan;
    }
};

// The original tree, the copy's tree, and the plan between them: every kind of change.
struct Scene {
    Monde monde;
    Plan plan;
    std::map<std::string, std::string> attendu;
    std::set<std::string> dossiers_attendus;

    // Elements 0 to 8 group the operations that belong to one change: element 3, for instance,
    // owns both the deposit of deplace.txt and its move.
    Scene() {
        auto& m = monde;
        m.fichiers = {{R + "/modifie.txt", "avant"}, {R + "/supprime.txt", "x"},
                      {R + "/deplace.txt", "d"},     {R + "/change.txt", "c"},
                      {R + "/remplace", "fichier"},  {R + "/dossier_vide/.keep", ""}};
        m.dossiers = {R + "/ancien", R + "/dossier_vide", R + "/devient_fichier"};
        m.copie = {{"modifie.txt", "après"},
                   {"neuf/a/cree.txt", "nouveau"},
                   {"range/change2.txt", "c2"},
                   {"devient_fichier", "contenu"},
                   {"remplace/dedans.txt", "i"}};
        // From here dossier_vide holds no file and exists only through its entry in dossiers. No
        // operation names it, so it must come through the merge untouched.
        m.fichiers.erase(R + "/dossier_vide/.keep");
        Constructeur c(m);
        // The inner call runs first, because arguments are evaluated before the body of ecrire:
        // the deposit takes position 0, the write takes position 1 and carries verse = 0.
        c.ecrire("modifie.txt", 0, true, c.verser("modifie.txt", 0));
        // Folders are listed from the top down, and before the file they hold, so that each parent
        // exists when its content arrives.
        c.creer("neuf", std::nullopt);
        c.creer("neuf/a", std::nullopt);
        c.ecrire("neuf/a/cree.txt", 1, false, std::nullopt);
        const auto v = c.verser("supprime.txt", 2);
        c.ajouter(Supprimer{Cible{R, "supprime.txt"}, v}, 2);
        const auto vd = c.verser("deplace.txt", 3);
        c.creer("range", std::nullopt);
        // The base is read at the old name, where the file still stands. vd is 7 here, the
        // position of the deposit made just before "range" was added.
        c.ajouter(Renommer{Cible{R, "deplace.txt"}, Cible{R, "range/deplace.txt"},
                           c.base("deplace.txt"), vd},
                  3);
        // Moved and edited: the old name goes (deposited first), the new one is written.
        const auto vc = c.verser("change.txt", 4);
        c.ajouter(Supprimer{Cible{R, "change.txt"}, vc}, 4);
        c.ecrire("range/change2.txt", 4, false, std::nullopt);
        c.creer("vide_garde", 5);
        // A removed folder gets a deposit too, even an empty one. The nested call puts it at
        // position 14, ahead of the removal at 15.
        c.ajouter(Supprimer{Cible{R, "ancien"}, c.verser("ancien", 6)}, 6, TypeEntree::Repertoire);
        // Folder to file: the folder goes first, then the file is written in its place.
        c.ajouter(Supprimer{Cible{R, "devient_fichier"}, c.verser("devient_fichier", 7)}, 7,
                  TypeEntree::Repertoire);
        // No deposit is linked to this write and remplacer is false: what stood under the name was
        // deposited for the removal above, which frees the name first.
        c.ecrire("devient_fichier", 7, false, std::nullopt);
        // File to folder.
        const auto vr = c.verser("remplace", 8);
        c.ajouter(Supprimer{Cible{R, "remplace"}, vr}, 8);
        // The folder reuses the name of the file just removed, so it cannot come earlier. It
        // shares element 8 with the rest, which makes the whole swap one change.
        c.creer("remplace", 8);
        c.ecrire("remplace/dedans.txt", 8, false, std::nullopt);
        plan = c.fin();

        attendu = {{R + "/modifie.txt", "après"},       {R + "/neuf/a/cree.txt", "nouveau"},
                   {R + "/range/deplace.txt", "d"},     {R + "/range/change2.txt", "c2"},
                   {R + "/devient_fichier", "contenu"}, {R + "/remplace/dedans.txt", "i"}};
        dossiers_attendus = {R + "/dossier_vide", R + "/neuf",       R + "/neuf/a",
                             R + "/range",        R + "/vide_garde", R + "/remplace"};
    }
};

// Folders holding nothing are only those the plan's changes made or kept. Every folder the
// merge made is in its record, however often it was stopped, so that its undo removes them.
void verifier_fin(const Scene& s) {
    EXPECT_EQ(s.monde.fichiers, s.attendu);
    EXPECT_EQ(s.monde.dossiers, s.dossiers_attendus);
    // A resume that wrote a second record instead of completing the same merge would raise this
    // count to 2.
    EXPECT_EQ(s.monde.fusions(), 1u);
    std::set<std::string> crees;
    for (const auto& e : s.monde.carnet)
        if (const auto* f = std::get_if<ports::evenement::Fusion>(&e))
            for (const auto& d : f->dossiers_crees) crees.insert(d.chemin);
    // dossier_vide must stay out of this set: it was there before the merge, and an undo removes
    // the folders listed here.
    EXPECT_EQ(crees, (std::set<std::string>{"neuf", "neuf/a", "range", "vide_garde", "remplace"}));
    EXPECT_TRUE(s.monde.plans.empty());
    EXPECT_TRUE(s.monde.verrous.empty());
}

TEST(Executeur, FusionComplete) {
    Scene s;
    auto ports = s.monde.ports();
    auto b = executer(s.plan, ports);
    ASSERT_TRUE(b) << b.error().texte();
    EXPECT_TRUE(std::holds_alternative<arret::Fini>(b->arret));
    // Each skipped entry becomes a failure that names its path, which tells more than a wrong
    // count would.
    for (const auto& ig : b->non_appliques) ADD_FAILURE() << ig.cible.chemin;
    verifier_fin(s);
    EXPECT_EQ(s.monde.issues, (std::vector<std::string>{"t1"}));

    // The move can be undone: its record carries the earlier version and the content.
    const auto& fin = std::get<ports::evenement::Fusion>(s.monde.carnet.back());
    const auto deplace = std::find_if(fin.fichiers.begin(), fin.fichiers.end(), [](auto& f) {
        return f.cible.chemin == "range/deplace.txt";
    });
    ASSERT_NE(deplace, fin.fichiers.end());
    EXPECT_TRUE(deplace->version_avant);
    EXPECT_TRUE(deplace->condense_apres);
    EXPECT_EQ(deplace->chemin_avant, "deplace.txt");
}

TEST(Executeur, ArretApresChaqueAppelPuisReprise) {
    // A first run without interruption counts the calls made to Monde. The loop then cuts a fresh
    // Scene at each of those positions, from 0 to total - 1.
    long total = 0;
    {
        Scene s;
        auto ports = s.monde.ports();
        ASSERT_TRUE(executer(s.plan, ports));
        total = s.monde.appels;
    }
    for (long n = 0; n < total; ++n) {
        Scene s;
        s.monde.arret_a = n;
        auto ports = s.monde.ports();
        // Coupure unwinds out of executer as a crash would, leaving in Monde whatever had been
        // done up to that call.
        try {
            const auto r = executer(s.plan, ports);
            (void)r;
        } catch (const Coupure&) {
        }
        // The stop has to be switched off before resuming, or the resume could be cut in its turn.
        s.monde.arret_a = -1;
        s.monde.verrous.clear();  // the service starts again
        // Both conditions are needed: no plan and no record means the merge never began, while no
        // plan with one record means it had already finished and must not be applied again.
        if (s.monde.plans.empty() && s.monde.fusions() == 0) {
            // Stopped before the plan was stored: nothing was touched, so applying again is safe.
            EXPECT_EQ(n, 0);
            ASSERT_TRUE(executer(s.plan, ports));
        }
        const auto repris = reprendre(std::string("p"), ports);
        for (const auto& r : repris) ASSERT_TRUE(r) << n << ": " << r.error().texte();
        verifier_fin(s);
        // The expectations in verifier_fin do not end the test by themselves, so the loop leaves
        // at the first bad position instead of repeating the same failure for the following ones.
        if (HasFailure()) {
            ADD_FAILURE() << "arrêt à l'appel " << n;
            return;
        }
    }
}

TEST(Executeur, RefusEtEchecsParEntree) {
    Monde m;
    m.fichiers = {{R + "/a.txt", "a"}, {R + "/b.txt", "b"}};
    m.copie = {{"a.txt", "A"}, {"b.txt", "B"}};
    Constructeur c(m);
    c.ecrire("a.txt", 0, true, c.verser("a.txt", 0));
    c.ecrire("b.txt", 1, true, c.verser("b.txt", 1));
    Plan plan = c.fin();
    m.liens.insert(R + "/a.txt");  // a link put in the way after planning
    m.ouvert = 2;                  // b.txt is open twice, then closed
    auto ports = m.ports();
    auto b = executer(plan, ports);
    ASSERT_TRUE(b) << b.error().texte();
    // Only a.txt is skipped: a refusal on one entry must not keep the next one from being written.
    ASSERT_EQ(b->non_appliques.size(), 1u);
    EXPECT_EQ(b->non_appliques[0].motif, MotifConflit::Refuse);
    EXPECT_EQ(m.fichiers[R + "/b.txt"], "B");
    // One pause for each time b.txt was found open: ouvert was 2, so 2 pauses are expected before
    // the write succeeds.
    EXPECT_EQ(m.pauses, 2u);
    EXPECT_TRUE(m.verrous.empty());
    EXPECT_TRUE(m.issues.empty());  // skipped entries leave the job open for its cards

    // A source gone from the copy: skipped as altered, the plan still closes.
    Monde m2;
    m2.copie = {{"n.txt", "N"}};
    Constructeur c2(m2);
    c2.ecrire("n.txt", 0, false, std::nullopt);
    Plan p2 = c2.fin();
    // The copy is emptied only after fin, because ecrire reads the content of n.txt while
    // planning.
    m2.copie.clear();
    auto ports2 = m2.ports();
    auto b2 = executer(p2, ports2);
    ASSERT_TRUE(b2);
    ASSERT_EQ(b2->non_appliques.size(), 1u);
    EXPECT_EQ(b2->non_appliques[0].motif, MotifConflit::Altere);
    EXPECT_TRUE(m2.plans.empty());
}

TEST(Executeur, RacineRefuseeLibereTout) {
    Monde m;
    Constructeur c(m);
    // The refused root sits in the middle, so the test covers a root listed before it, whose lock
    // may already be held, as well as one listed after it.
    c.plan.racines = {R, "/autre", "/troisieme"};
    Plan plan = c.fin();
    m.refuses = {"/autre"};
    auto ports = m.ports();
    auto b = executer(plan, ports);
    // A refused lock is a normal result that names the root in arret::Verrou, not an error.
    ASSERT_TRUE(b);
    EXPECT_EQ(std::get<arret::Verrou>(b->arret).racine, "/autre");
    EXPECT_TRUE(m.verrous.empty());
}

// A plan of n modified or created files, whose paths are `longueur` bytes long.
Plan grand_plan(Monde& m, std::size_t n, bool modifies, std::size_t longueur) {
    Constructeur c(m);
    for (std::size_t i = 0; i < n; ++i) {
        auto chemin = "d/" + std::to_string(i) + "-";
        // Pads the path to exactly longueur bytes: for i = 7 and longueur = 60, "d/7-" takes 4,
        // then come 52 x, and ".txt" takes the last 4. longueur must be at least the prefix plus
        // 4, or the unsigned subtraction wraps around.
        chemin += std::string(longueur - chemin.size() - 4, 'x') + ".txt";
        m.copie[chemin] = "nouveau " + std::to_string(i);
        if (modifies) {
            m.fichiers[dans_r(chemin)] = "ancien";
            // A modified file costs two operations and a created one costs one. With the two
            // closing operations, 700 modified files give 1402 and 1500 created files give 1502.
            c.ecrire(chemin, i, true, c.verser(chemin, i));
        } else {
            c.ecrire(chemin, i, false, std::nullopt);
        }
    }
    return c.fin();
}

TEST(Executeur, GrandsPlansEntiersOuIntacts) {
    struct Cas {
        std::size_t n;
        bool modifies;
    };
    for (const auto& cas : {Cas{700, true}, Cas{1500, false}, Cas{5000, true}, Cas{9000, false}}) {
        Monde m;
        Plan plan = grand_plan(m, cas.n, cas.modifies, 60);
        const auto avant = m.fichiers;
        auto ports = m.ports();
        auto b = executer(plan, ports);
        // The size limit is not written into the test: a case passes either by landing whole or by
        // being refused with nothing changed, so moving the limit does not break it.
        if (!b) {
            EXPECT_TRUE(std::holds_alternative<erreur::PlanTropGrand>(b.error())) << cas.n;
            EXPECT_EQ(m.fichiers, avant);
            EXPECT_TRUE(m.plans.empty());
            EXPECT_TRUE(m.verrous.empty());
            // A refusal must come before the first call that Monde counts, so no port has anything
            // to undo.
            EXPECT_EQ(m.appels, 0);
            continue;
        }
        EXPECT_TRUE(b->non_appliques.empty());
        EXPECT_EQ(m.fusions(), 1u) << cas.n;
        EXPECT_TRUE(m.plans.empty());
        EXPECT_TRUE(m.verrous.empty());
    }
}

TEST(Executeur, CheminDangereuxRefuse) {
    Monde m;
    // The copy must hold the dangerous name as well, because ecrire looks it up while planning,
    // before the plan is checked.
    m.copie = {{"../evade", "x"}};
    Constructeur c(m);
    c.ecrire("../evade", 0, false, std::nullopt);
    Plan plan = c.fin();
    auto ports = m.ports();
    auto b = executer(plan, ports);
    ASSERT_FALSE(b);
    EXPECT_TRUE(m.plans.empty());
    EXPECT_TRUE(m.fichiers.empty());
}

// Every path a plan names is checked before anything is stored: where an entry writes, makes
// or removes, and where a move comes from.
TEST(Executeur, UnCheminDangereuxDeToutGenreDEntreeEstRefuse) {
    const Cible dehors{R, "../evade"};
    const Cible dedans{R, "a.txt"};
    // Each operation carries the outside path in its own field, and the two Renommer test the
    // source and the destination separately. A new operation that names a path needs a line here.
    const std::vector<Op> cas = {
        CreerDossier{dehors},
        Verser{dehors, EtatBase{}, false, std::nullopt, false},
        Renommer{dehors, dedans, EtatBase{}, std::nullopt},
        Renommer{dedans, dehors, EtatBase{}, std::nullopt},
        Supprimer{dehors, 0},
    };
    for (std::size_t k = 0; k < cas.size(); ++k) {
        Monde m;
        m.fichiers = {{R + "/a.txt", "a"}};
        const auto avant = m.fichiers;
        Constructeur c(m);
        c.ajouter(cas[k], k);
        Plan plan = c.fin();
        // The check itself, which a rollback's plan also passes.
        EXPECT_FALSE(verifier_plan(plan)) << k;
        auto ports = m.ports();
        auto b = executer(plan, ports);
        ASSERT_FALSE(b) << k;
        // A dangerous path comes back under the same error type as an oversized plan, so the type
        // alone does not tell a caller which of the two happened.
        EXPECT_TRUE(std::holds_alternative<erreur::PlanTropGrand>(b.error())) << k;
        EXPECT_TRUE(m.plans.empty()) << k;
        EXPECT_TRUE(m.verrous.empty()) << k;
        EXPECT_EQ(m.fichiers, avant) << k;
    }
}

// Accepts a plan only if its signed bytes equal attendu and its signature is the single byte 1.
// While attendu is empty it refuses everything, so a test that forgets to set it cannot pass by
// accident.
struct Verificateur : retour::VerificateurPlan {
    std::vector<std::uint8_t> attendu;
    bool verifier(const std::vector<std::uint8_t>& c, const std::vector<std::uint8_t>& s) override {
        return !attendu.empty() && c == attendu && s == std::vector<std::uint8_t>{1};
    }
};

// The rollback plan the journal would compute from the merge's record.
retour::PlanRetour plan_retour(Monde& m) {
    // The last journal event must be the merge record, or std::get throws.
    const auto& fin = std::get<ports::evenement::Fusion>(m.carnet.back());
    // 1000 is the instant from which the plan is expired, and {1} is the signature Verificateur
    // expects.
    retour::PlanRetour p{"r9", "t1", "p", 1000, {}, {1}, fin.dossiers_crees};
    for (const auto& f : fin.fichiers) {
        retour::FichierRetour fr;
        fr.cible = f.cible;
        // An earlier path is passed on only when it differs from the current one, that is, when
        // the file really moved.
        if (f.chemin_avant && *f.chemin_avant != f.cible.chemin) fr.chemin_avant = f.chemin_avant;
        // The digest is read from the tree now, so this must run after the merge and before
        // anything else touches the files.
        fr.condense_actuel = *m.condense(f.cible);
        fr.version_avant = f.version_avant;
        // A file the merge created has no earlier version: its earlier size and digest keep their
        // defaults.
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

TEST(Retour, LaFusionSeDefait) {
    Monde m;
    m.fichiers = {
        {R + "/modifie.txt", "avant"}, {R + "/supprime.txt", "x"}, {R + "/deplace.txt", "d"}};
    m.copie = {{"modifie.txt", "après"}, {"neuf/a/cree.txt", "nouveau"}};
    const auto original = m.fichiers;
    Constructeur c(m);
    c.ecrire("modifie.txt", 0, true, c.verser("modifie.txt", 0));
    c.creer("neuf", std::nullopt);
    c.creer("neuf/a", std::nullopt);
    c.ecrire("neuf/a/cree.txt", 1, false, std::nullopt);
    c.ajouter(Supprimer{Cible{R, "supprime.txt"}, c.verser("supprime.txt", 2)}, 2);
    const auto vd = c.verser("deplace.txt", 3);
    c.ajouter(
        Renommer{Cible{R, "deplace.txt"}, Cible{R, "neuf/deplace.txt"}, c.base("deplace.txt"), vd},
        3);
    Plan plan = c.fin();
    auto ports = m.ports();
    ASSERT_TRUE(executer(plan, ports));

    auto pr = plan_retour(m);
    Verificateur v;
    // The signed bytes are taken before pr is copied and altered, so they vouch for the original
    // choices only.
    v.attendu = pr.contenu_signe();
    EXPECT_FALSE(retour::executer_plan(pr, v, 1000, ports));  // expired at its instant
    // The same plan passes at 999, one unit before its limit, so the refused attempt must have
    // left nothing that blocks it.
    auto b = retour::executer_plan(pr, v, 999, ports);
    ASSERT_TRUE(b) << b.error().texte();
    EXPECT_TRUE(b->non_appliques.empty());
    EXPECT_EQ(m.fichiers, original);
    EXPECT_TRUE(m.plans.empty());
    EXPECT_TRUE(m.verrous.empty());

    // Changing one file's choice changes the signed content, so the old signature no longer fits.
    // The time is 0, which rules out expiry as the cause.
    auto altere = pr;
    altere.fichiers[0].choix = retour::ChoixFichier::Laisser;
    EXPECT_TRUE(std::holds_alternative<retour::erreur::NonSigne>(
        retour::executer_plan(altere, v, 0, ports).error()));
}

// A store of plans that takes the first `reste` writes, then refuses every other.
struct PlansRates : ports::DepotPlans {
    Monde& m;
    int reste;
    PlansRates(Monde& monde, int n) : m(monde), reste(n) {}
    bool ecrire(const std::string& id, const std::vector<std::uint8_t>& o) override {
        // With reste = 2 the first two writes reach Monde and the third returns false without
        // reaching it. The counter then goes below zero, so later writes fail too.
        return reste-- > 0 && m.ecrire(id, o);
    }
    std::vector<std::vector<std::uint8_t>> lire_tous() override { return m.lire_tous(); }
    void effacer(const std::string& id) override { m.effacer(id); }
};

// A rollback whose plan cannot be recorded any more stops between two entries and is concluded
// with what it brought back: each file it did not bring back is counted as not tried.
TEST(Retour, UnArretEntreDeuxEntreesCompteCeQuiNEstPasTente) {
    bool arrete = false;
    // The stop point moves one plan write further at each turn, so the rollback is halted at
    // different depths without the test knowing how many writes it needs.
    for (int n = 1; n < 12; ++n) {
        Monde m;
        m.fichiers = {{R + "/a.txt", "a"}, {R + "/b.txt", "b"}, {R + "/c.txt", "c"}};
        m.copie = {{"a.txt", "aa"}, {"b.txt", "bb"}, {"c.txt", "cc"}};
        const auto original = m.fichiers;
        Constructeur c(m);
        for (std::uint64_t k = 0; k < 3; ++k) {
            const std::string f = std::string(1, static_cast<char>('a' + k)) + ".txt";
            c.ecrire(f, k, true, c.verser(f, k));
        }
        Plan plan = c.fin();
        auto ports = m.ports();
        ASSERT_TRUE(executer(plan, ports));

        auto pr = plan_retour(m);
        Verificateur v;
        v.attendu = pr.contenu_signe();
        PlansRates plans(m, n);
        // Only the plan store is limited. The merge above used the ordinary ports, so the failures
        // fall on the rollback alone.
        ports::Ports rates{m, m, m, m, m, plans};
        auto b = retour::executer_plan(pr, v, 999, rates);
        if (!b) continue;  // stopped before its first entry: nothing to conclude
        std::uint64_t pas_revenus = 0;
        for (const auto& [chemin, octets] : original)
            pas_revenus += m.fichiers.at(chemin) != octets;
        EXPECT_TRUE(b->non_appliques.empty()) << n;
        // If the stop leaves two of the three files with their merged content, non_tentes must be
        // 2. With no echec at all, every file must be back.
        EXPECT_EQ(b->echec ? b->echec->non_tentes : 0u, pas_revenus) << n;
        arrete = arrete || pas_revenus > 0;
    }
    // Without this check the loop could pass with each run either refused at the start or fully
    // completed, and the case under test would never occur.
    EXPECT_TRUE(arrete);  // some stop came between two files
}

}  // namespace
