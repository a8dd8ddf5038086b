// The panel against the real service, started inside this test program the way the terminal
// starts it: covering a folder through the bridge with a presence proof, following a job's
// copy live, listing it, and ending a job whose launcher was killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "gruv_test/xvfb.hpp"

#include "panneau_essai.hpp"
#include "tesku_service/langue.hpp"

namespace {

namespace api = tesku_service::api;
namespace langue = tesku_service::langue;
namespace panneau = orvel_tesku::panneau;
namespace pont = orvel_tesku::pont;
using orvel_tesku::connexion::Tesku;

pont::ReponsePont demander(panneau::Panneau& p, pont::DemandePont d,
                           socle::Descripteur annonceur = {}) {
    auto [e, r] = orvel_tesku::canal::creer<pont::ReponsePont>();
    p.recevoir(std::move(d), std::move(e), std::move(annonceur));
    while (p.attente()) p.poursuivre();
    auto reponse = r.recevoir();
    return reponse ? std::move(*reponse) : pont::ReponsePont(pont::Refus{"<no answer>"});
}

std::string refus(const pont::ReponsePont& r) {
    if (const auto* f = std::get_if<pont::Refus>(&r)) return f->message;
    return "<accord>";
}

class PanneauService : public ::testing::Test {
  protected:
    void SetUp() override {
        langue::imposer(langue::Langue::Anglais);
        ::setenv("ORVEL_CONFIRMATION_FICHIER", "1", 1);
    }
    void TearDown() override {
        ::unsetenv("ORVEL_CONFIRMATION_FICHIER");
        langue::imposer(std::nullopt);
    }
    gruv_test::DossierTemporaire d;
    std::filesystem::path donnees = d / "donnees";
    std::filesystem::path socket = d / "donnees" / "tesku-api.sock";
};

TEST_F(PanneauService, CouvrirSuivreEtLister) {
    auto tesku = Tesku::demarrer_ou_connecter(donnees, socket);
    ASSERT_TRUE(tesku.has_value()) << tesku.error();
    // A service answers now: the next start-up connects to it instead of opening another.
    auto seconde = Tesku::demarrer_ou_connecter(donnees, socket);
    ASSERT_TRUE(seconde.has_value()) << seconde.error();
    panneau::Panneau p(std::move(*tesku), "★");

    const auto projet = d / "proj";
    std::filesystem::create_directories(projet / "src");
    std::ofstream(projet / "src" / "a.txt") << "one\n";

    // Not covered yet: the launcher is refused, then the person covers it through the panel.
    auto lanceur = Tesku::connecter(donnees, socket);
    ASSERT_TRUE(lanceur.has_value());
    auto refuse = lanceur->appeler(api::Requete::TravauxOuvrir{projet.string(), "claude"});
    ASSERT_TRUE(refuse.has_value());
    ASSERT_TRUE(std::holds_alternative<api::Reponse::Erreur>(*refuse));
    EXPECT_EQ(std::get<api::Reponse::Erreur>(*refuse).code, "hors_dossiers");
    EXPECT_EQ(refus(demander(p, pont::Couvrir{projet.string(), ""})), "<accord>");
    EXPECT_EQ(
        refus(demander(p, pont::Couvrir{(d / "missing").string(), "claude"})).find("<accord>"),
        std::string::npos);

    auto ouvert = lanceur->appeler(api::Requete::TravauxOuvrir{projet.string(), "claude"});
    ASSERT_TRUE(ouvert.has_value());
    const auto* t = std::get_if<api::Reponse::TravailOuvert>(&*ouvert);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(
        refus(demander(p, pont::TravailOuvert{t->travail, "claude", projet.string(), t->double_})),
        "<accord>");
    ASSERT_TRUE(p.suivi_actif());
    ASSERT_TRUE(p.suivi);
    ASSERT_TRUE(p.travaux[t->travail].depart);

    // The assistant writes in its copy; the tick sees it, the bar and the list show it.
    std::ofstream(std::filesystem::path(t->double_) / "src" / "a.txt") << "one\ntwo\n";
    p.rafraichir();
    ASSERT_TRUE(p.mesure);
    EXPECT_EQ(p.mesure->fichiers, std::vector<std::string>{"src/a.txt"});
    const auto barre = p.barre(200);
    ASSERT_TRUE(barre);
    EXPECT_NE(barre->front().find("claude is working on a"), std::string::npos) << barre->front();
    EXPECT_NE(barre->front().find("1\u00a0file\u00a0changed"), std::string::npos);
    p.ouvrir();
    essai::Ecran vu(24, 80, p.dessiner_ecran(80, 24));
    EXPECT_NE(vu.tout().find("claude is working · copy of proj"), std::string::npos) << vu.tout();
    EXPECT_NE(vu.tout().find("1 file changed in the copy"), std::string::npos);
    EXPECT_NE(vu.tout().find("a.txt · ● changed in the copy"), std::string::npos);
    // ⌘A and ⌘Z only say the job still runs.
    EXPECT_FALSE(p.accepter());
    EXPECT_FALSE(p.defaire());
    EXPECT_EQ(p.bandeau->texte,
              "The assistant is still working on the copy: your files are unchanged");

    // A copy outside the service's "doubles" folder is not followed.
    const auto ailleurs = d / "other" / "doubles" / "x";
    std::filesystem::create_directories(ailleurs);
    EXPECT_EQ(
        refus(demander(p, pont::TravailOuvert{"t9", "a", projet.string(), ailleurs.string()})),
        "<accord>");
    EXPECT_FALSE(p.suivi);
    EXPECT_EQ(refus(demander(p, pont::TravailOuvert{"t9", "a", projet.string(),
                                                    (donnees / "doubles").string()})),
              "<accord>");
    EXPECT_FALSE(p.suivi);
}

// Covering through the real dialog: cancelled, nothing is covered and the launcher hears so;
// confirmed, the service checks the signature and covers the folder.
TEST_F(PanneauService, CouvrirAvecLeVraiDialogue) {
    ::unsetenv("ORVEL_CONFIRMATION_FICHIER");
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    auto tesku = Tesku::demarrer_ou_connecter(donnees, socket);
    ASSERT_TRUE(tesku.has_value()) << tesku.error();
    panneau::Panneau p(std::move(*tesku), "★");
    const auto projet = d / "proj";
    std::filesystem::create_directories(projet);

    const auto couvrir = [&](const std::string& touche) {
        auto [e, r] = orvel_tesku::canal::creer<pont::ReponsePont>();
        p.recevoir(pont::Couvrir{projet.string(), "claude"}, std::move(e));
        EXPECT_TRUE(p.attente());
        EXPECT_EQ(p.en_attente->raison, "let claude work on a copy of “proj”");
        auto f = std::async(std::launch::async, [&] { p.poursuivre(); });
        EXPECT_TRUE(x.presser(".", touche, [&] {
            return f.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
        }));
        f.get();
        auto reponse = r.recevoir();
        return reponse ? refus(*reponse) : std::string("<no answer>");
    };
    EXPECT_EQ(couvrir("Escape"), "you did not confirm with Touch ID");
    auto lanceur = Tesku::connecter(donnees, socket);
    ASSERT_TRUE(lanceur.has_value());
    auto refuse = lanceur->appeler(api::Requete::TravauxOuvrir{projet.string(), "claude"});
    ASSERT_TRUE(refuse && std::holds_alternative<api::Reponse::Erreur>(*refuse));
    EXPECT_EQ(std::get<api::Reponse::Erreur>(*refuse).code, "hors_dossiers");

    EXPECT_EQ(couvrir("alt+o"), "<accord>");
    auto ouvert = lanceur->appeler(api::Requete::TravauxOuvrir{projet.string(), "claude"});
    ASSERT_TRUE(ouvert.has_value());
    EXPECT_TRUE(std::holds_alternative<api::Reponse::TravailOuvert>(*ouvert));
}

TEST(PanneauAnnonceur, TravailDUnLanceurTueEstClos) {
    langue::imposer(langue::Langue::Anglais);
    essai::Banc banc;
    banc.script([](const api::Requete& r) -> api::Reponse {
        if (std::holds_alternative<api::Requete::TravauxFin>(r))
            return api::Reponse::FinTravail{"t1", 0, 0, 0, true};
        if (std::holds_alternative<api::Requete::RevueCartes>(r))
            return api::Reponse::Revue{
                api::VueRevue{"t1", api::EtatTravail::EnRevue, true, true, false, {}}};
        if (std::holds_alternative<api::Requete::RevueAppliquer>(r))
            return api::Reponse::Applique{true, "", {}};
        return api::Reponse::Erreur{"inconnu", "?"};
    });
    const pid_t enfant = ::fork();
    if (enfant == 0) {
        ::pause();
        ::_exit(0);
    }
    socle::Descripteur suivi(static_cast<int>(::syscall(SYS_pidfd_open, enfant, 0)));
    ASSERT_TRUE(suivi);
    auto& p = *banc.panneau;
    EXPECT_EQ(refus(demander(p, pont::TravailOuvert{"t1", "claude", "/home/ana/proj", ""},
                             std::move(suivi))),
              "<accord>");
    p.rafraichir();
    EXPECT_TRUE(p.suivi_actif());
    EXPECT_TRUE(banc.verbes().empty());

    ::kill(enfant, SIGKILL);
    int statut = 0;
    ::waitpid(enfant, &statut, 0);
    p.rafraichir();
    // Closed the ordinary way, and its review (nothing to decide) is applied.
    EXPECT_EQ(banc.verbes(),
              (std::vector<std::string>{"travaux_fin", "revue_cartes", "revue_appliquer"}));
    EXPECT_FALSE(p.suivi_actif());
    EXPECT_TRUE(p.annonceurs.empty());
    langue::imposer(std::nullopt);
}

}  // namespace
