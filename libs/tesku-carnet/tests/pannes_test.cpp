// The fault sweep: every write, flush and rename fails in turn, and separately the power is
// cut at each, during a first start, appends, deposits and a purge. After a retry or a
// reopening, everything acknowledged reads back and the chain verifies.
#include <gtest/gtest.h>

#include "commun.hpp"

namespace essai {
namespace {

using plateforme::Appel;

// Cuts the power at the n-th call: that call and everything after it never happen.
struct Coupure {};
class FichiersCoupes final : public plateforme::Fichiers {
  public:
    FichiersCoupes(plateforme::FichiersFragiles& dessous, std::uint64_t n)
        : dessous_(dessous), restant_(n) {}
    plateforme::ResultatSys<plateforme::FichierEcrit> ouvrir(const fs::path& c,
                                                             plateforme::Creation k,
                                                             mode_t m) override {
        compter();
        return dessous_.ouvrir(c, k, m);
    }
    plateforme::ResultatSys<void> ecrire(plateforme::FichierEcrit& f,
                                         std::span<const std::uint8_t> o) override {
        compter();
        return dessous_.ecrire(f, o);
    }
    plateforme::ResultatSys<void> vider(plateforme::FichierEcrit& f) override {
        compter();
        return dessous_.vider(f);
    }
    plateforme::ResultatSys<void> tronquer(plateforme::FichierEcrit& f, std::uint64_t t) override {
        compter();
        return dessous_.tronquer(f, t);
    }
    plateforme::ResultatSys<void> vider_dossier(const fs::path& d) override {
        compter();
        return dessous_.vider_dossier(d);
    }
    plateforme::ResultatSys<void> renommer(const fs::path& s, const fs::path& d, bool r) override {
        compter();
        return dessous_.renommer(s, d, r);
    }
    plateforme::ResultatSys<void> supprimer(const fs::path& c) override {
        compter();
        return dessous_.supprimer(c);
    }
    plateforme::ResultatSys<void> creer_dossier(const fs::path& c, mode_t m, bool e) override {
        compter();
        return dessous_.creer_dossier(c, m, e);
    }

  private:
    void compter() {
        if (restant_ != 0 && --restant_ == 0) {
            dessous_.couper_courant();
            throw Coupure{};
        }
    }
    plateforme::FichiersFragiles& dessous_;
    std::uint64_t restant_;
};

struct Reconnu {
    std::vector<std::pair<std::uint64_t, resume::Resume>> entrees;
    std::vector<std::pair<RefVersion, std::vector<std::uint8_t>>> versions;
};

const std::vector<std::uint8_t> contenu_a(100, 0xA1);
const std::vector<std::uint8_t> contenu_b(100, 0xB2);
const std::vector<std::uint8_t> contenu_c(100, 0xC3);
const std::vector<std::uint8_t> contenu_d(100, 0xD4);

// The life of a journal; each step is tried twice when `reessayer`, and what succeeded is
// noted as acknowledged.
void scenario(Banc& banc, Reconnu& reconnu, bool reessayer) {
    auto tenter = [&](auto&& op) {
        auto r = op();
        if (!r && reessayer) r = op();
        return r;
    };
    if (!tenter([&] { return banc.ouvrir(); })) return;
    auto& c = *banc.carnet;
    auto entree = [&](std::optional<std::string> travail, resume::Resume r) {
        auto n = tenter([&] {
            return c.ecrire_entree("ana", carnet::Composant::Travaux, travail, Auteur::Service, r);
        });
        if (n) reconnu.entrees.emplace_back(*n, r);
    };
    auto verser = [&](const std::vector<std::uint8_t>& contenu) -> std::optional<RefVersion> {
        auto v = tenter([&] { return c.magasin().verser("ana", "t1", depuis(contenu)); });
        if (!v) return std::nullopt;
        reconnu.versions.emplace_back(*v, contenu);
        return *v;
    };
    entree(std::nullopt, signal("un"));
    entree(std::nullopt, signal("deux"));
    (void)tenter([&] { return c.cle_de_double("etat-service"); });
    banc.horloge->avancer(jour_ms);
    entree("t1", signal("trois"));
    // A cap that holds one object: the second deposit withdraws the first.
    banc.volume->total = 150'000;
    c.cles().table().plafond_pour_mille = 1;
    c.cles().marquer_modifiee();
    (void)verser(contenu_a);
    banc.horloge->avancer(1);
    const auto b = verser(contenu_b);
    if (b)
        entree("t1", resume::FusionCarnet{{{"f.txt",
                                            {},
                                            TypeEntree::Fichier,
                                            NatureChangement::Modification,
                                            *b,
                                            {},
                                            false,
                                            {},
                                            {}}},
                                          {},
                                          false,
                                          false});
    // A batch of deposits, acknowledged only once it is made durable as a whole.
    c.cles().table().plafond_pour_mille = 1000;
    c.cles().marquer_modifiee();
    std::vector<std::pair<RefVersion, std::vector<std::uint8_t>>> lot;
    for (const auto* contenu : {&contenu_c, &contenu_d, &contenu_c}) {
        auto v = c.magasin().verser("ana", "t2", depuis(*contenu), magasin::Durabilite::Groupe);
        if (v) lot.emplace_back(*v, *contenu);
    }
    if (tenter([&] { return c.magasin().rendre_versements_durables(); }) && lot.size() == 3)
        reconnu.versions.insert(reconnu.versions.end(), lot.begin(), lot.end());
    entree(std::nullopt, signal("fin"));
}

// Reopens with the real file system and checks what was acknowledged.
void controler(const fs::path& donnees, const Reconnu& reconnu, const std::string& contexte) {
    Banc banc(donnees);
    auto ouvert = banc.ouvrir();
    ASSERT_TRUE(ouvert) << contexte << ": " << ouvert.error().texte();
    auto& c = *banc.carnet;
    const auto lues = c.lire("ana", {}).value();
    for (const auto& [n, r] : reconnu.entrees) {
        auto it =
            std::find_if(lues.begin(), lues.end(), [&, n = n](const auto& e) { return e.n == n; });
        ASSERT_NE(it, lues.end()) << contexte << ": entry " << n;
        ASSERT_TRUE(it->corps) << contexte << ": body of " << n;
        EXPECT_EQ(it->corps->resume, r) << contexte << ": entry " << n;
    }
    EXPECT_EQ(c.verifier("ana").value(), carnet::Verification{}) << contexte;
    const auto* ana = c.cles().table().personne("ana");
    for (const auto& [v, contenu] : reconnu.versions) {
        const bool retiree =
            ana && std::any_of(ana->retraits.begin(), ana->retraits.end(),
                               [&a = v.adresse](const auto& r) { return r.adresse == a; });
        if (retiree) continue;
        std::vector<std::uint8_t> lu;
        auto r = c.magasin().lire_objet(
            "ana", v, [&](std::span<const std::uint8_t> b) -> plateforme::ResultatSys<void> {
                lu.insert(lu.end(), b.begin(), b.end());
                return {};
            });
        ASSERT_TRUE(r) << contexte << ": " << r.error().texte();
        EXPECT_EQ(lu, contenu) << contexte;
    }
    // The journal goes on after the incident.
    EXPECT_TRUE(c.ecrire_entree("ana", carnet::Composant::Travaux, std::nullopt, Auteur::Service,
                                signal("apres")))
        << contexte;
    EXPECT_EQ(c.verifier("ana").value(), carnet::Verification{}) << contexte;
}

std::uint64_t appels_d_une_vie() {
    DossierTemporaire d;
    plateforme::FichiersFragiles f;
    Banc banc(d.chemin(), f);
    Reconnu r;
    scenario(banc, r, false);
    EXPECT_EQ(r.entrees.size(), 5u);
    EXPECT_EQ(r.versions.size(), 5u);
    // The second deposit withdrew the first: the sweep goes through a purge.
    EXPECT_EQ(banc.carnet->cles().table().personne("ana")->retraits.size(), 1u);
    return f.appels_total();
}

TEST(Pannes, ChaqueAppelEchoueAToutDeRole) {
    const std::uint64_t total = appels_d_une_vie();
    ASSERT_GT(total, 50u);
    RecordProperty("appels", static_cast<int>(total));
    for (std::uint64_t k = 1; k <= total; ++k) {
        DossierTemporaire d;
        plateforme::FichiersFragiles f;
        f.programmer(k, plateforme::Panne::Echec);
        Reconnu r;
        {
            Banc banc(d.chemin(), f);
            scenario(banc, r, true);
        }
        controler(d.chemin(), r, "echec a l'appel " + std::to_string(k));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(Pannes, CoupureDeCourantAChaqueAppel) {
    const std::uint64_t total = appels_d_une_vie();
    for (std::uint64_t k = 1; k <= total; ++k) {
        DossierTemporaire d;
        plateforme::FichiersFragiles f;
        FichiersCoupes coupes(f, k);
        Reconnu r;
        try {
            Banc banc(d.chemin(), coupes);
            scenario(banc, r, false);
        } catch (const Coupure&) {
        }
        controler(d.chemin(), r, "coupure a l'appel " + std::to_string(k));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// A renewal whose vault write lands but reports a failure must not leave the next table
// sealed under a root that the vault no longer holds.
class CoffreCapricieux final : public coffre::Coffre {
  public:
    explicit CoffreCapricieux(std::unique_ptr<coffre::Coffre> vrai) : vrai_(std::move(vrai)) {}
    bool echouer_apres_ecriture = false;
    [[nodiscard]] bool est_protege() const override { return false; }
    [[nodiscard]] coffre::ResultatCoffre<std::optional<crypto::Cle>> racine() const override {
        return vrai_->racine();
    }
    [[nodiscard]] coffre::ResultatCoffre<void> ecrire_racine(const crypto::Cle& r) override {
        ESSAYER(vrai_->ecrire_racine(r));
        if (std::exchange(echouer_apres_ecriture, false))
            return socle::echec(
                coffre::ErreurCoffre{coffre::ErreurCoffre::Cas::Indisponible, "fsync"});
        return {};
    }
    [[nodiscard]] coffre::ResultatCoffre<void> retirer_racine() override {
        return vrai_->retirer_racine();
    }
    [[nodiscard]] coffre::ResultatCoffre<coffre::Signature> signer(
        std::span<const std::uint8_t> m) const override {
        return vrai_->signer(m);
    }
    [[nodiscard]] coffre::ResultatCoffre<std::array<std::uint8_t, 32>> cle_publique()
        const override {
        return vrai_->cle_publique();
    }

  private:
    std::unique_ptr<coffre::Coffre> vrai_;
};

TEST(Pannes, RenouvellementDontLeCoffreEchoue) {
    DossierTemporaire d;
    const fs::path chemin_coffre = d.chemin() / "coffre-dev";
    auto ouvrir = [&](bool capricieux) {
        auto vrai = coffre::CoffreFichierNonProtege::ouvrir_ou_creer(chemin_coffre).value();
        std::unique_ptr<coffre::Coffre> c = std::move(vrai);
        if (capricieux) c = std::make_unique<CoffreCapricieux>(std::move(c));
        return cles::GestionCles::ouvrir(d.chemin() / "cles", std::move(c));
    };
    {
        auto g = ouvrir(true).value();
        cles::assurer_personne(g.table().personnes, "ana");
        static_cast<CoffreCapricieux&>(g.coffre()).echouer_apres_ecriture = true;
        EXPECT_EQ(g.ecrire_table(true).error().cas, ErreurCarnet::Cas::Coffre);
        ASSERT_TRUE(g.ecrire_table(false));
    }
    auto g = ouvrir(false);
    ASSERT_TRUE(g) << g.error().texte();
    EXPECT_EQ(g->table().personnes.size(), 1u);
}

// After a key-table write fails, the entry that needed it is refused until it has been
// written, and once acknowledged it opens after a restart.
TEST(Pannes, TableEnAttenteEcriteAvantToutSucces) {
    DossierTemporaire d;
    plateforme::FichiersFragiles f;
    Banc banc(d.chemin(), f);
    ASSERT_TRUE(banc.ouvrir());
    f.programmer(1, plateforme::Panne::Echec, {Appel::Renommer});
    EXPECT_FALSE(banc.carnet->ecrire_entree("ana", carnet::Composant::Travaux, "t1",
                                            Auteur::Service, signal()));
    EXPECT_TRUE(banc.carnet->cles().en_attente());
    const auto n = banc.carnet->ecrire_entree("ana", carnet::Composant::Travaux, "t1",
                                              Auteur::Service, signal());
    ASSERT_TRUE(n);
    EXPECT_FALSE(banc.carnet->cles().en_attente());
    Reconnu r;
    r.entrees.emplace_back(*n, signal());
    banc.carnet.reset();
    controler(d.chemin(), r, "table en attente");
}

// A failed append is cut off at once: the next acknowledged frame follows sound bytes.
TEST(Pannes, AjoutEchoueCoupeAussitot) {
    DossierTemporaire d;
    plateforme::FichiersFragiles f;
    Banc banc(d.chemin(), f);
    ASSERT_TRUE(banc.ouvrir());
    Reconnu r;
    r.entrees.emplace_back(banc.carnet
                               ->ecrire_entree("ana", carnet::Composant::Travaux, std::nullopt,
                                               Auteur::Service, signal("a"))
                               .value(),
                           signal("a"));
    // The frame is written, its flush fails, and so does the first cut.
    f.programmer(1, plateforme::Panne::Echec, {Appel::Vider});
    EXPECT_FALSE(banc.carnet->ecrire_entree("ana", carnet::Composant::Travaux, std::nullopt,
                                            Auteur::Service, signal("b")));
    const auto n = banc.carnet->ecrire_entree("ana", carnet::Composant::Travaux, std::nullopt,
                                              Auteur::Service, signal("c"));
    ASSERT_TRUE(n);
    r.entrees.emplace_back(*n, signal("c"));
    EXPECT_EQ(banc.carnet->lire("ana", {}).value().size(), 2u);
    banc.carnet.reset();
    controler(d.chemin(), r, "ajout coupe");
}

// Two disk errors in a row: the frame's flush fails, then so does its cut. Nothing more is
// appended for the person, on that day or the next, until the cut is made; a restart finds
// the cut noted and makes it, so that the refused entry never counts.
void coupe_en_attente(bool redemarrer) {
    DossierTemporaire d;
    plateforme::FichiersFragiles f;
    Banc banc(d.chemin(), f);
    ASSERT_TRUE(banc.ouvrir());
    auto ecrire = [&](const char* nom) {
        return banc.carnet->ecrire_entree("ana", carnet::Composant::Travaux, std::nullopt,
                                          Auteur::Service, signal(nom));
    };
    Reconnu r;
    r.entrees.emplace_back(ecrire("a").value(), signal("a"));
    // The flush of the frame, then its cut.
    f.programmer(1, plateforme::Panne::Echec, {Appel::Vider, Appel::Tronquer}, EIO, 2);
    EXPECT_FALSE(ecrire("refusee"));
    banc.horloge->avancer(jour_ms);
    if (redemarrer) {
        ASSERT_TRUE(banc.ouvrir());
    } else {
        f.programmer(1, plateforme::Panne::Echec, {Appel::Tronquer});
        EXPECT_FALSE(ecrire("coupe_encore_impossible"));
        EXPECT_FALSE(fs::exists(banc.carnet->dossier_personne("ana") / carnet::nom_segment(20001)));
    }
    const auto n = ecrire("apres_minuit");
    ASSERT_TRUE(n) << n.error().texte();
    EXPECT_EQ(*n, 1u);
    r.entrees.emplace_back(*n, signal("apres_minuit"));
    const auto lues = banc.carnet->lire("ana", {}).value();
    ASSERT_EQ(lues.size(), 2u);
    EXPECT_EQ(lues[1].corps->resume, signal("apres_minuit"));
    EXPECT_FALSE(fs::exists(banc.carnet->dossier_personne("ana") /
                            std::string(carnet::nom_coupe_en_attente)));
    banc.carnet.reset();
    controler(d.chemin(), r, "coupe en attente");
}
TEST(Pannes, CoupeEnAttenteParDelaMinuit) {
    coupe_en_attente(false);
}
TEST(Pannes, CoupeEnAttenteApresRedemarrage) {
    coupe_en_attente(true);
}

}  // namespace
}  // namespace essai
