// Rollback plans: every case, the person's choices, freshness, and reading versions back.
#include <gtest/gtest.h>

#include "commun.hpp"

namespace essai {
namespace {

using namespace retour;
using resume::FichierFusion;

// Builds a source that hands out the text piece by piece. The closure shares ownership of both the
// bytes and the read position, so its copies continue one and the same reading. With "m0" and a
// large enough buffer, the first call returns 2 and the next returns 0, the end of the content.
carnet::Source depuis(const std::shared_ptr<std::vector<std::uint8_t>>& contenu) {
    auto pos = std::make_shared<std::size_t>(0);
    return [contenu, pos](std::span<std::uint8_t> t) -> plateforme::ResultatSys<std::size_t> {
        // The position never passes the end, so this unsigned subtraction cannot wrap round.
        const std::size_t n = std::min(t.size(), contenu->size() - *pos);
        std::copy_n(contenu->begin() + static_cast<std::ptrdiff_t>(*pos), n, t.begin());
        *pos += n;
        return n;
    };
}

Condense cd(std::string_view t) {
    return Condense::de_octets(t);
}

// Member order matters here: the bench is built from the directory's path, so the directory must
// be declared first, and it is destroyed last.
struct Retour : ::testing::Test {
    DossierTemporaire d;
    Banc banc{d.chemin()};
    EtatMemoire etat;
    // Usable only once SetUp has opened the bench. It goes through the bench at each call and
    // keeps no reference of its own.
    carnet::Carnet& c() { return *banc.carnet; }

    RefVersion verser(std::string_view texte, std::string_view travail = "t1") {
        return c()
            .magasin()
            .verser("ana", travail,
                    depuis(std::make_shared<std::vector<std::uint8_t>>(octets(texte))))
            .value();
    }
    // The two sides of a change are given differently: the earlier one is a reference to deposited
    // bytes, the later one a text of which only the digest is noted. An empty later side stands
    // for a file that the job removed. The last two fields stay empty; a test that needs a later
    // version sets it on the result.
    FichierFusion fichier(std::string chemin, NatureChangement nature,
                          std::optional<RefVersion> avant, std::optional<std::string> apres,
                          std::optional<std::string> chemin_avant = {}, bool sans_retour = false) {
        return {std::move(chemin),
                std::move(chemin_avant),
                TypeEntree::Fichier,
                nature,
                avant,
                apres ? std::optional<Condense>(cd(*apres)) : std::nullopt,
                sans_retour,
                std::nullopt,
                std::nullopt};
    }
    // The assertion needs a void function, and a fatal failure leaves only this helper, not its
    // caller. Each merge also notes the folder "dossier", which the plan must later list among
    // those to remove if empty.
    void fusion(std::string travail, std::vector<FichierFusion> f) {
        ASSERT_TRUE(
            c().ecrire_entree("ana", carnet::Composant::Revue, travail, Auteur::Personne,
                              resume::FusionCarnet{std::move(f), {"dossier"}, false, false}));
    }
    // The result points into the plan, so the plan must outlive it. A missing path throws, which
    // fails the test instead of comparing against some other line.
    const LignePlanCarnet& ligne(const PlanRetourCarnet& p, std::string_view chemin) {
        for (const auto& l : p.lignes)
            if (l.chemin == chemin) return l;
        throw std::runtime_error("ligne absente");
    }

    void SetUp() override {
        ASSERT_TRUE(banc.ouvrir());
        const auto M = NatureChangement::Modification, C = NatureChangement::Creation,
                   S = NatureChangement::Suppression, R = NatureChangement::Renommage;
        fusion(
            "t1",
            {fichier("m.txt", M, verser("m0"), "m1"), fichier("e.txt", M, verser("e0"), "e1"),
             fichier("base.SQLite", M, verser("b0"), "b1"),
             fichier("abs.txt", M, verser("a0"), "a1"), fichier("cree.txt", C, {}, "c1"),
             fichier("cree2.txt", C, {}, "c2"), fichier("sup.txt", S, verser("s0"), {}),
             fichier("doc/sup2.txt", S, verser("s20"), {}), fichier("sr.txt", M, {}, "x", {}, true),
             fichier("inacc.txt", M, verser("i0"), "i1"),
             fichier("nouveau.txt", R, verser("n0"), "n1", "ancien.txt"),
             fichier("n2.txt", R, verser("n20"), "n21", "a2.txt"),
             fichier("ren_sans.txt", R, {}, "r1", "r0.txt"),
             fichier("p.txt", M, verser("p0"), "p1")});
        // A later job takes e.txt from e1 to e2, so that the plan for t1 can name t2 as having
        // modified it.
        fusion("t2", {fichier("e.txt", M, verser("e1", "t2"), "e2")});
        // What the undo finds now. A digest equal to the one t1 left (m1, c1, n1) means the file
        // is untouched since; e9, z and q differ. Paths left out, such as abs.txt, cree2.txt,
        // sup.txt and ancien.txt, count as absent.
        etat.chemins = {
            {"m.txt", EtatPresent{cd("m1")}},       {"e.txt", EtatPresent{cd("e9")}},
            {"base.SQLite", EtatPresent{cd("z")}},  {"cree.txt", EtatPresent{cd("c1")}},
            {"doc/sup2.txt", EtatPresent{cd("q")}}, {"sr.txt", EtatPresent{cd("x")}},
            {"inacc.txt", EtatInaccessible{}},      {"nouveau.txt", EtatPresent{cd("n1")}},
            {"n2.txt", EtatPresent{cd("n21")}},     {"a2.txt", EtatPresent{cd("autre")}},
            {"p.txt", EtatPresent{cd("p1")}}};
    }
};

TEST_F(Retour, ChaqueCas) {
    // Withdraw p.txt's earlier version as the space purge would.
    auto& table = c().cles().table();
    const auto lues = c().lire("ana", {std::nullopt, std::string("t1"), Genre::Fusion}).value();
    const auto& fichiers = std::get<resume::FusionCarnet>(lues[0].corps->resume).fichiers;
    // Copied from the last file of the merge, p.txt, to find its object in the table and to name
    // it in the withdrawal below.
    const Adresse p0 = fichiers.back().version_avant->adresse;
    std::erase_if(table.objets, [&](const auto& o) { return o.adresse == p0; });
    // Dropping the object makes the version unreadable; this record supplies the reason and the
    // number 77, both expected on p.txt's line further down.
    table.personne("ana")->retraits.push_back({p0, "t1", 77, RaisonRetrait::PurgeePlace});

    // The extension is given in lower case, yet base.SQLite is expected to match it and fall under
    // R2U.
    const auto plan = c().plans().plan_retour("ana", "t1", etat, {"sqlite"}).value();
    // The offered choices are compared in order. Wherever there is a proposal, it is also the
    // first choice offered; R2U offers two choices but proposes none, and R6 and R7 offer nothing.
    struct Attendu {
        std::string chemin;
        CasRetour cas;
        std::optional<ChoixRetour> proposition;
        std::vector<ChoixRetour> offerts;
    };
    // One case can lead to different proposals. Under R2, e.txt still exists with other content,
    // so keeping it is proposed, while abs.txt is gone, so its earlier version is. Under R8,
    // nouveau.txt can go back to ancien.txt, but a2.txt is occupied, so n2.txt gets a name beside
    // it.
    const std::vector<Attendu> attendus{
        {"m.txt", CasRetour::R1, RendreAvant{}, {RendreAvant{}}},
        {"e.txt", CasRetour::R2, GarderActuelle{}, {GarderActuelle{}, RendreAvant{}}},
        {"base.SQLite", CasRetour::R2U, std::nullopt, {RendreAvant{}, GarderActuelle{}}},
        {"abs.txt", CasRetour::R2, RendreAvant{}, {RendreAvant{}, GarderActuelle{}}},
        {"cree.txt", CasRetour::R3, Retirer{}, {Retirer{}, GarderCree{}}},
        {"cree2.txt", CasRetour::R3, GarderCree{}, {GarderCree{}}},
        {"sup.txt", CasRetour::R4, Remettre{}, {Remettre{}}},
        {"doc/sup2.txt",
         CasRetour::R5,
         RemettreSous{"doc/sup2 (retour).txt"},
         {RemettreSous{"doc/sup2 (retour).txt"}, NePasRemettre{}}},
        {"sr.txt", CasRetour::R6, std::nullopt, {}},
        {"inacc.txt", CasRetour::R7, std::nullopt, {}},
        {"nouveau.txt", CasRetour::R8, Remettre{}, {Remettre{}, NePasRemettre{}}},
        {"n2.txt",
         CasRetour::R8,
         RemettreSous{"a2 (retour).txt"},
         {RemettreSous{"a2 (retour).txt"}, NePasRemettre{}}},
        {"ren_sans.txt", CasRetour::R6, std::nullopt, {}},
        {"p.txt", CasRetour::R6, std::nullopt, {}},
    };
    // Fatal, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(plan.lignes.size(), attendus.size());
    for (std::size_t i = 0; i < attendus.size(); ++i) {
        const auto& l = plan.lignes[i];
        EXPECT_EQ(l.chemin, attendus[i].chemin);
        EXPECT_EQ(l.cas, attendus[i].cas) << l.chemin;
        EXPECT_EQ(l.proposition, attendus[i].proposition) << l.chemin;
        EXPECT_EQ(l.choix_offerts, attendus[i].offerts) << l.chemin;
    }
    using NR = std::pair<RaisonRetrait, std::optional<std::uint64_t>>;
    // sr.txt has no earlier version either, yet the reason must be that it was marked as having no
    // way back: that mark takes precedence over the missing version.
    EXPECT_EQ(ligne(plan, "sr.txt").non_rendable, NR(RaisonRetrait::SansRetour, std::nullopt));
    EXPECT_EQ(ligne(plan, "inacc.txt").non_rendable,
              NR(RaisonRetrait::DossierInaccessible, std::nullopt));
    EXPECT_EQ(ligne(plan, "ren_sans.txt").non_rendable, NR(RaisonRetrait::Absente, std::nullopt));
    EXPECT_EQ(ligne(plan, "p.txt").non_rendable, NR(RaisonRetrait::PurgeePlace, 77));
    EXPECT_EQ(ligne(plan, "e.txt").modifie_par, "t2");
    EXPECT_FALSE(ligne(plan, "abs.txt").modifie_par);
    EXPECT_EQ(plan.dossiers_a_retirer_si_vides, std::vector<std::string>{"dossier"});
    EXPECT_EQ(plan.expire_a, plan.cree_a + duree_plan_ms);
    EXPECT_EQ(plan.id.texte().size(), 32u);
}

TEST_F(Retour, ChoixFraicheurEtSignature) {
    const auto plan = c().plans().plan_retour("ana", "t1", etat, {"sqlite"}).value();
    // base.SQLite has choices but no proposal, so the plan can be neither carried out as it stands
    // nor validated with an empty set of choices.
    EXPECT_EQ(c().plans().controler_plan(plan, etat).error().cas, ErreurCarnet::Cas::ChoixRequis);
    EXPECT_EQ(c().plans().valider_plan(plan, {}).error().cas, ErreurCarnet::Cas::ChoixRequis);
    EXPECT_EQ(c().plans().valider_plan(plan, {{"x", RendreAvant{}}}).error().texte(),
              "plan de retour invalide : fichier hors du plan");
    // The kind of choice is offered for this file, but not with this path: the target name is part
    // of what is compared.
    EXPECT_EQ(c().plans()
                  .valider_plan(plan, {{"doc/sup2.txt", RemettreSous{"doc/autre.txt"}}})
                  .error()
                  .texte(),
              "plan de retour invalide : choix non offert");
    const auto choisi =
        c().plans()
            .valider_plan(plan, {{"base.SQLite", GarderActuelle{}},
                                 {"doc/sup2.txt", RemettreSous{"doc/sup2 (retour).txt"}}})
            .value();
    // Choosing keeps the plan's identity and does not extend its life.
    EXPECT_EQ(choisi.id, plan.id);
    EXPECT_EQ(choisi.expire_a, plan.expire_a);
    EXPECT_TRUE(c().plans().controler_plan(choisi, etat));
    // Any change without re-signing is refused, the path of remettre_sous included.
    auto falsifie = choisi;
    falsifie.lignes[7].choix = RemettreSous{"../ailleurs"};
    EXPECT_EQ(c().plans().controler_plan(falsifie, etat).error().texte(),
              "plan de retour invalide : signature");
    // Starts again from the signed plan, so that the expiry alone is altered and alone explains
    // the refusal.
    falsifie = choisi;
    falsifie.expire_a += 1;
    EXPECT_EQ(c().plans().controler_plan(falsifie, etat).error().texte(),
              "plan de retour invalide : signature");
    // A file that moved since.
    auto autre = etat;
    // Here the plan is intact and only the state differs, so the signature holds and the refusal
    // must name the file that moved.
    autre.chemins["m.txt"] = EtatPresent{cd("edite")};
    auto change = c().plans().controler_plan(choisi, autre);
    EXPECT_EQ(change.error().cas, ErreurCarnet::Cas::FichierChange);
    EXPECT_EQ(change.error().detail, "m.txt");
    // The expiry instant is excluded: the plan is still good one millisecond before it and refused
    // exactly on it.
    banc.horloge->regler(plan.expire_a - 1);
    EXPECT_TRUE(c().plans().controler_plan(choisi, etat));
    banc.horloge->regler(plan.expire_a);
    EXPECT_EQ(c().plans().controler_plan(choisi, etat).error().cas, ErreurCarnet::Cas::PlanExpire);
}

TEST_F(Retour, LectureDesVersions) {
    const auto plan = c().plans().plan_retour("ana", "t1", etat, {}).value();
    std::string lu;
    // Appends to the same string at every read, so it has to be emptied between two successful
    // reads.
    auto puits = [&](std::span<const std::uint8_t> b) -> plateforme::ResultatSys<void> {
        lu.append(b.begin(), b.end());
        return {};
    };
    ASSERT_TRUE(c().plans().lire_version(plan, *ligne(plan, "m.txt").version_avant, puits));
    EXPECT_EQ(lu, "m0");
    // A plan changed after it was read from is checked again, and refused.
    auto falsifie = plan;
    // The borrowed reference is genuine and belongs to the same plan, so only the signature can
    // reveal the swap.
    falsifie.lignes[0].version_avant = falsifie.lignes[1].version_avant;
    EXPECT_EQ(c().plans()
                  .lire_version(falsifie, *falsifie.lignes[0].version_avant, puits)
                  .error()
                  .texte(),
              "plan de retour invalide : signature");
    // A default reference that no line of the plan holds. The plan itself is unaltered, so the
    // error concerns the version and not the signature.
    RefVersion hors;
    EXPECT_EQ(c().plans().lire_version(plan, hors, puits).error().texte(),
              "plan de retour invalide : version hors du plan");
    EXPECT_EQ(c().plans().lire_version_acceptee("ana", "t1", hors, puits).error().cas,
              ErreurCarnet::Cas::VersionAbsente);
    // An accepted version, then the state of the job's accepted files.
    const auto apres = verser("m1");
    auto f = fichier("m.txt", NatureChangement::Modification, verser("m0"), "m1");
    f.version_apres = apres;
    // The job now has two merges, and both name m.txt.
    fusion("t1", {f});
    lu.clear();
    ASSERT_TRUE(c().plans().lire_version_acceptee("ana", "t1", apres, puits));
    EXPECT_EQ(lu, "m1");
    const auto acceptes = c().plans().etat_accepte("ana", "t1", etat).value();
    // Fifteen merged files make fourteen paths: m.txt counts once, comes last and carries the
    // later version from its second merge. The files of the first merge were noted without one.
    ASSERT_EQ(acceptes.size(), 14u);
    EXPECT_EQ(acceptes.back().fichier.chemin, "m.txt");
    EXPECT_TRUE(acceptes.back().version_apres_disponible);
    EXPECT_FALSE(acceptes.front().version_apres_disponible);
}

TEST_F(Retour, TravauxInconnusEtNoms) {
    // A job that the journal does not know and a person who has none give the same error.
    EXPECT_EQ(c().plans().plan_retour("ana", "t9", etat, {}).error().cas,
              ErreurCarnet::Cas::Inconnu);
    EXPECT_EQ(c().plans().plan_retour("bob", "t1", etat, {}).error().cas,
              ErreurCarnet::Cas::Inconnu);
    // The mark goes before the last extension of the final name only. A leading dot does not start
    // an extension, and a dot in a folder's name is ignored.
    EXPECT_EQ(nom_retour("a/rapport.docx"), "a/rapport (retour).docx");
    EXPECT_EQ(nom_retour("archive.tar.gz"), "archive.tar (retour).gz");
    EXPECT_EQ(nom_retour(".profil"), ".profil (retour)");
    EXPECT_EQ(nom_retour("notes"), "notes (retour)");
    EXPECT_EQ(nom_retour("dossier/.env"), "dossier/.env (retour)");
    EXPECT_EQ(nom_retour("a.b/c"), "a.b/c (retour)");
}

// Every combination of what the undo can know about a path, against the cases as the
// rules say them, rule by rule in their order of precedence.
TEST(RegleRetour, ChaqueCombinaisonSuitLesRegles) {
    // Creation and suppression come from one value, as do present and absent, so the sweep never
    // sets both facts of a pair together.
    enum class Nature { Creation, Suppression, Modification };
    enum class Actuel { Present, Absent, Inaccessible };
    using R = RegleRetour;
    struct Attendu {
        R regle;
        CasRetour cas;
    };
    // A second statement of the rules, to compare with regle_retour. The first test that matches
    // wins, so the order of the lines is itself part of what is checked.
    const auto attendu = [](const FaitsChemin& f) -> Attendu {
        // Its place, or its former place, cannot be reached.
        if (f.inaccessible) return {R::Inaccessible, CasRetour::R7};
        // A file that was there before the job comes back only from its earlier version.
        if (!f.creation && !f.dossier) {
            if (f.sans_retour) return {R::SansRetour, CasRetour::R6};
            if (!f.version_avant) return {R::SansVersion, CasRetour::R6};
            if (!f.version_presente) return {R::VersionRetiree, CasRetour::R6};
        }
        // Must come before the rules for modified files, which would otherwise class a vanished
        // creation as R2.
        if (f.creation && f.actuel_absent) return {R::CreeDisparu, CasRetour::R3};
        // A freed path counts as free even when something is present there, so this has to precede
        // the occupied case, R5.
        if (f.suppression && (f.actuel_absent || f.libere))
            return {R::SupprimeLibre, CasRetour::R4};
        // A created file whose content has changed fails this test and falls through to the R2
        // rules at the end, without any earlier version having been required.
        if (f.creation && f.present && f.intact) return {R::CreeIntact, CasRetour::R3};
        if (f.suppression && f.present) return {R::SupprimeOccupe, CasRetour::R5};
        if (!f.creation && !f.suppression && f.intact) {
            if (!f.deplace) return {R::ModifieIntact, CasRetour::R1};
            // Both are case R8; the rule tells whether the former name is still free or a new one
            // is needed.
            return f.avant_present ? Attendu{R::DeplaceOccupe, CasRetour::R8}
                                   : Attendu{R::DeplaceLibre, CasRetour::R8};
        }
        // Changed since the job, or created by it and changed since.
        if (f.actuel_absent) return {R::ModifieDisparu, CasRetour::R2};
        // Asked only after absence: a file of this kind that has disappeared is plain R2, as there
        // is no current content to lose.
        if (f.unique) return {R::ModifieUnique, CasRetour::R2U};
        return {R::ModifieAutre, CasRetour::R2};
    };
    int vus = 0;
    for (const Nature nature : {Nature::Creation, Nature::Suppression, Nature::Modification})
        for (const Actuel actuel : {Actuel::Present, Actuel::Absent, Actuel::Inaccessible})
            for (unsigned m = 0; m < (1U << 10U); ++m) {
                // Bits are independent, so contradictory facts occur too, such as a version
                // present without a reference, and still need a defined answer. For a present,
                // modified file, m = 88 sets bits 3, 4 and 6 and gives R1; adding bit 7 (216)
                // gives R8 with the former place free, and bit 8 as well (472) gives R8 with it
                // occupied.
                const auto bit = [&](unsigned i) { return ((m >> i) & 1U) != 0; };
                const FaitsChemin f{
                    .inaccessible = actuel == Actuel::Inaccessible || bit(0),
                    .creation = nature == Nature::Creation,
                    .suppression = nature == Nature::Suppression,
                    .dossier = bit(1),
                    .sans_retour = bit(2),
                    .version_avant = bit(3),
                    .version_presente = bit(4),
                    .actuel_absent = actuel == Actuel::Absent,
                    .libere = bit(5),
                    .present = actuel == Actuel::Present,
                    .intact = bit(6),
                    .deplace = bit(7),
                    .avant_present = bit(8),
                    .unique = bit(9),
                };
                const Attendu a = attendu(f);
                const R r = regle_retour(f);
                // Stops at the first mismatch; the three printed numbers are enough to rebuild the
                // facts.
                ASSERT_EQ(r, a.regle) << "nature " << static_cast<int>(nature) << ", actuel "
                                      << static_cast<int>(actuel) << ", bits " << m;
                ASSERT_EQ(cas_de(r), a.cas) << "regle " << static_cast<int>(r);
                ++vus;
            }
    // Shows that the sweep ran in full, 9216 combinations. A new bit must change both the loop
    // bound and this 1024.
    EXPECT_EQ(vus, 3 * 3 * 1024);
}

}  // namespace
}  // namespace essai
