// The gate's journal port on a real journal, and the gate verbs through the service.
#include <gtest/gtest.h>

#include "gruv_test/dossier.hpp"
#include "tesku_carnet/cles.hpp"
#include "tesku_carnet/coffre.hpp"
#include "tesku_service/ports/carnet_porte.hpp"
#include "tesku_service/ports/volume.hpp"
#include "tesku_service/service/service.hpp"

namespace service = tesku_service::service;
namespace adaptateurs = tesku_service::adaptateurs;
namespace ecriture = tesku_porte::carnet::ecriture;
namespace resume = tesku_carnet::resume;
using tesku_objets::ids::IdActionRetenue;
using tesku_objets::ids::IdTravail;

namespace {

// A fatal failure in SetUp stops the test body from running, so a test can use carnet_ without
// checking it for null.
class PortCarnet : public ::testing::Test {
  protected:
    void SetUp() override {
        auto coffre =
            tesku_carnet::coffre::CoffreFichierNonProtege::ouvrir_ou_creer(dossier_ / "coffre-dev");
        ASSERT_TRUE(coffre.has_value());
        auto cles = tesku_carnet::cles::GestionCles::ouvrir(dossier_ / "cles", std::move(*coffre));
        ASSERT_TRUE(cles.has_value());
        // The leading {} default-initialises the first member of the shared struct.
        // std::make_shared could not forward such a bare brace list, hence the explicit new.
        carnet_ = std::shared_ptr<service::CarnetPartage>(new service::CarnetPartage{
            {},
            tesku_carnet::carnet::Carnet(
                dossier_.chemin(), std::move(*cles),
                std::make_shared<const tesku_objets::temps::HorlogeManuelle>(1'000),
                std::make_unique<tesku_service::ports::VolumeDuMagasin>(dossier_.chemin()))});
    }
    // Reads back what was written for "p". An ASSERT needs a void function, so a failed read is
    // recorded as a non-fatal failure and yields an empty list instead of dereferencing an error.
    std::vector<tesku_carnet::carnet::EntreeLue> entrees() {
        auto e = carnet_->carnet.lire("p", {});
        EXPECT_TRUE(e.has_value());
        return e ? *e : std::vector<tesku_carnet::carnet::EntreeLue>{};
    }
    static ecriture::Retenue retenue(std::string id, std::optional<std::string> site) {
        ecriture::Retenue r;
        r.id = IdActionRetenue(std::move(id));
        r.regle = "R-achat@v1";
        r.site = std::move(site);
        r.classe = tesku_objets::ClasseAction::Achat;
        return r;
    }

    // Declared before carnet_ and so destroyed after it: the fixture lets go of the journal before
    // its folder object ends.
    gruv_test::DossierTemporaire dossier_;
    std::shared_ptr<service::CarnetPartage> carnet_;
};

TEST_F(PortCarnet, RetenuesDecisionsEtBudget) {
    auto port = adaptateurs::CarnetDePorte::nouveau(carnet_, "p");
    const IdTravail t("t1");
    // A decision on an action never seen is not written.
    EXPECT_FALSE(port.ecrire(t, ecriture::Decision{IdActionRetenue("ar-9"),
                                                   tesku_porte::decision::NePasEnvoyer{},
                                                   tesku_objets::NiveauPresence::Aucune,
                                                   tesku_objets::Decideur::Personne})
                     .has_value());
    // The refusal must leave no entry behind, or the count and the indexes checked further down
    // would shift by one.
    EXPECT_TRUE(entrees().empty());

    ASSERT_TRUE(port.ecrire(t, retenue("ar-1", "Boutique.EXEMPLE.fr")).has_value());
    // A host the journal refuses is written as absent, and the record is kept.
    ASSERT_TRUE(port.ecrire(t, retenue("ar-2", "[2001:db8::1]")).has_value());
    // The same decision is accepted here because "ar-2" was recorded just above; "ar-9" never was.
    ASSERT_TRUE(port.ecrire(t, ecriture::Decision{IdActionRetenue("ar-2"),
                                                  tesku_porte::decision::NePasEnvoyer{},
                                                  tesku_objets::NiveauPresence::Aucune,
                                                  tesku_objets::Decideur::Personne})
                    .has_value());
    EXPECT_TRUE(port.dernier_ecrit());
    ASSERT_TRUE(port.ecrire(t, ecriture::Budget{"secret", "budget_global", 3}).has_value());

    const auto e = entrees();
    // Two held actions, one decision and one budget signal, read back in the order they were
    // written.
    ASSERT_EQ(e.size(), 4u);
    // std::get throws when the summary is of another kind, so this lambda also checks what sort of
    // entry stands at that index.
    auto retenue_de = [](const tesku_carnet::carnet::EntreeLue& l) {
        return std::get<resume::RetenueCarnet>(l.corps->resume);
    };
    // The host is stored in lower case.
    EXPECT_EQ(retenue_de(e[0]).resume_hote.site, "boutique.exemple.fr");
    // The "@" of "R-achat@v1" is written as a dot.
    EXPECT_EQ(retenue_de(e[0]).regle, "R-achat.v1");
    EXPECT_EQ(retenue_de(e[1]).action, "ar-2");
    EXPECT_FALSE(retenue_de(e[1]).resume_hote.site.has_value());
    // A decision is an entry of its own with the same summary type, told apart by its decision
    // field being set; the entry at index 1 is not amended.
    EXPECT_TRUE(retenue_de(e[2]).decision.has_value());
    const auto& signal = std::get<resume::SignalCarnet>(e[3].corps->resume);
    EXPECT_EQ(signal.signal, "budget_global");
    EXPECT_EQ(signal.composant, "F04");
    EXPECT_FALSE(adaptateurs::VerificateurSansCle{}.verifier("x", "y"));
}

}  // namespace
