// The panel against the real service, started inside this test program the way the terminal
// starts it: covering a folder through the bridge with a presence proof, following a job's
// copy live, listing it, and ending a job whose launcher was killed.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "gruv_test/xvfb.hpp"

#include "orvel_tesku/cycle.hpp"
#include "panneau_essai.hpp"
#include "tesku_carnet/carnet.hpp"
#include "tesku_carnet/coffre.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/ports/volume.hpp"
#include "tesku_service/service/service.hpp"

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
    // The terminal's panel on a service it starts, and a launcher connected to that service.
    void demarrer() {
        auto tesku = Tesku::demarrer_ou_connecter(donnees, socket);
        ASSERT_TRUE(tesku.has_value()) << tesku.error();
        panneau_.emplace(std::move(*tesku), "★");
        auto l = Tesku::connecter(donnees, socket);
        ASSERT_TRUE(l.has_value());
        lanceur_.emplace(std::move(*l));
    }
    // The person covers `dossier` through the panel.
    void couvrir(const std::filesystem::path& dossier);
    // The list's row for the path `cle`, as drawn.
    std::string texte_rangee(const std::string& cle) {
        auto& p = *panneau_;
        p.recalculer_rangees();
        const auto r = std::find_if(p.rangees.begin(), p.rangees.end(),
                                    [&](const auto& x) { return x.cle == cle; });
        if (r == p.rangees.end()) return "<no row>";
        const auto i = static_cast<std::uint64_t>(r - p.rangees.begin());
        for (const auto& l : p.ecran_liste(200, 200).lignes)
            if (l.rangee == i) return l.texte;
        return "<not drawn>";
    }
    std::optional<panneau::Panneau> panneau_;
    std::optional<Tesku> lanceur_;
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

// A journal whose last entry took a damaged byte: the service that the terminal starts cuts
// it out at its start, and the panel says so as it starts.
TEST_F(PanneauService, CarnetRepareAuDemarrageDitParLePanneau) {
    namespace carnet = tesku_carnet::carnet;
    {
        // A first start makes the vault and the key table; the journal then gets two entries.
        ASSERT_TRUE(tesku_service::service::Service::ouvrir(donnees).has_value());
        const auto racine = std::filesystem::canonical(donnees) / "carnet";
        auto coffre = tesku_carnet::coffre::CoffreFichierNonProtege::ouvrir_ou_creer(
                          std::filesystem::canonical(donnees) / "coffre" / "coffre-dev")
                          .value();
        auto cles = tesku_carnet::cles::GestionCles::ouvrir(racine / "cles", std::move(coffre));
        ASSERT_TRUE(cles.has_value());
        carnet::Carnet c(racine, std::move(*cles),
                         std::make_shared<tesku_objets::temps::HorlogeSysteme>(),
                         std::make_unique<tesku_service::ports::VolumeDuMagasin>(racine));
        const std::string personne = "uid-" + std::to_string(::getuid());
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(c.ecrire_entree(personne, carnet::Composant::Travaux, std::nullopt,
                                        tesku_objets::Auteur::Service,
                                        tesku_carnet::resume::SignalCarnet{"F03", "essai", 1}));
        std::filesystem::path segment;
        for (const auto& e : std::filesystem::directory_iterator(c.dossier_personne(personne)))
            if (e.path().extension() == ".seg") segment = e.path();
        auto octets = carnet::lire_fichier(segment).value();
        octets[octets.size() - 20] ^= 1;
        std::ofstream(segment, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(octets.data()),
                   static_cast<std::streamsize>(octets.size()));
    }
    auto tesku = Tesku::demarrer_ou_connecter(donnees, socket);
    ASSERT_TRUE(tesku.has_value()) << tesku.error();
    panneau::Panneau p(std::move(*tesku), "★");
    ASSERT_TRUE(p.bandeau);
    EXPECT_NE(p.bandeau->texte.find("The logbook was repaired at start-up"), std::string::npos)
        << p.bandeau->texte;
    // A panel of a terminal that finds the service running says nothing more.
    auto seconde = Tesku::demarrer_ou_connecter(donnees, socket);
    ASSERT_TRUE(seconde.has_value());
    EXPECT_TRUE(seconde->avis_demarrage().empty());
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
    EXPECT_EQ(couvrir("Escape"), "you did not confirm in the confirmation dialog");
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

std::string lire(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The launcher's side of one job on `projet`: opened, announced, edited in its copy by
// `modifier`, ended, announced again.
std::string travail_complet(panneau::Panneau& p, Tesku& lanceur,
                            const std::filesystem::path& projet,
                            const std::function<void(const std::filesystem::path&)>& modifier) {
    auto ouvert = lanceur.appeler(api::Requete::TravauxOuvrir{projet.string(), "claude"});
    const auto* t = ouvert ? std::get_if<api::Reponse::TravailOuvert>(&*ouvert) : nullptr;
    EXPECT_NE(t, nullptr);
    if (!t) return {};
    auto travail = t->travail;
    EXPECT_EQ(
        refus(demander(p, pont::TravailOuvert{travail, "claude", projet.string(), t->double_})),
        "<accord>");
    modifier(t->double_);
    auto fin = lanceur.appeler(api::Requete::TravauxFin{travail, 0});
    EXPECT_TRUE(fin && std::holds_alternative<api::Reponse::FinTravail>(*fin));
    EXPECT_EQ(refus(demander(p, pont::TravailFini{travail})), "<accord>");
    return travail;
}

void ecrire(const std::filesystem::path& p, std::string_view texte) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << texte;
}

void PanneauService::couvrir(const std::filesystem::path& dossier) {
    ASSERT_EQ(refus(demander(*panneau_, pont::Couvrir{dossier.string(), "claude"})), "<accord>");
}

TEST_F(PanneauService, AccepterDefaireEtRemettre) {
    ASSERT_NO_FATAL_FAILURE(demarrer());
    auto& p = *panneau_;
    auto& lanceur = lanceur_;
    const auto projet = d / "proj";
    ecrire(projet / "a.txt", "un\n");
    ecrire(projet / "b.txt", "bé\n");
    ASSERT_NO_FATAL_FAILURE(couvrir(projet));

    travail_complet(p, *lanceur, projet, [](const std::filesystem::path& copie) {
        ecrire(copie / "a.txt", "deux\n");
        ecrire(copie / "c.txt", "neuf\n");
    });
    ASSERT_TRUE(p.revue);
    // The person unchecks c.txt, then accepts.
    p.ouvrir();
    const auto c = std::find_if(p.rangees.begin(), p.rangees.end(),
                                [](const auto& r) { return r.cle == "c.txt"; });
    ASSERT_NE(c, p.rangees.end());
    p.placer_curseur(static_cast<std::uint64_t>(c - p.rangees.begin()));
    EXPECT_TRUE(p.touche(panneau::Touche::de(panneau::GenreTouche::Basculer)));
    EXPECT_TRUE(p.accepter());
    while (p.attente()) p.poursuivre();
    EXPECT_FALSE(p.revue) << (p.bandeau ? p.bandeau->texte : "");
    EXPECT_EQ(lire(projet / "a.txt"), "deux\n");
    EXPECT_FALSE(std::filesystem::exists(projet / "c.txt"));
    ASSERT_TRUE(p.dernier_accepte);
    EXPECT_EQ(p.dernier_accepte->resultat, "✓ a.txt updated · c.txt not added");

    // ⌘Z puts the real folder back as it was; the service's plan then has nothing left to
    // change, so the panel says so and there is nothing more to undo.
    EXPECT_TRUE(p.defaire());
    while (p.attente()) p.poursuivre();
    EXPECT_EQ(lire(projet / "a.txt"), "un\n");
    ASSERT_TRUE(p.bandeau);
    EXPECT_EQ(p.bandeau->texte, "✓ Unwound claude's work · a.txt back as before");
    EXPECT_FALSE(p.dernier_accepte);
    EXPECT_FALSE(p.defaire());
    EXPECT_EQ(p.bandeau->texte, "Nothing to unwind");

    // A second work, accepted, then changed by the person: ⌘J shows its files, and "r" brings
    // the accepted version back beside the real file, whose name is taken.
    travail_complet(p, *lanceur, projet,
                    [](const std::filesystem::path& copie) { ecrire(copie / "a.txt", "deux\n"); });
    ASSERT_TRUE(p.revue);
    EXPECT_TRUE(p.accepter());
    while (p.attente()) p.poursuivre();
    EXPECT_EQ(lire(projet / "a.txt"), "deux\n");
    p.ouvrir();
    ASSERT_TRUE(p.etat_travail);
    EXPECT_EQ(texte_rangee("a.txt").find("restore"), std::string::npos) << texte_rangee("a.txt");
    p.ouvrir();  // closes it
    ecrire(projet / "a.txt", "trois\n");
    p.ouvrir();
    ASSERT_TRUE(p.etat_travail);
    // Changed since it was accepted: its row offers "r" to bring the accepted version back.
    EXPECT_NE(texte_rangee("a.txt").find("\u00a0restore"), std::string::npos)
        << texte_rangee("a.txt");
    const auto ligne = std::find_if(p.rangees.begin(), p.rangees.end(),
                                    [](const auto& r) { return r.cle == "a.txt"; });
    ASSERT_NE(ligne, p.rangees.end());
    p.placer_curseur(static_cast<std::uint64_t>(ligne - p.rangees.begin()));
    EXPECT_TRUE(p.touche(panneau::Touche::lettre('r')));
    while (p.attente()) p.poursuivre();
    EXPECT_EQ(lire(projet / "a.txt"), "trois\n");
    std::vector<std::string> remis;
    for (const auto& e : std::filesystem::directory_iterator(projet))
        if (lire(e.path()) == "deux\n") remis.push_back(e.path().filename().string());
    EXPECT_EQ(remis.size(), 1u) << (p.bandeau ? p.bandeau->texte : "");
    EXPECT_EQ(p.bandeau->texte.rfind("✓ ", 0), 0u) << p.bandeau->texte;
}

// A card of many files: every row tells its own file's change (or no size when that file's
// detail is not loaded), "v" shows the selected file, and the view says how many of the
// card's files it leaves out.
TEST_F(PanneauService, UneCarteDeNombreuxFichiersMontreChacun) {
    ASSERT_NO_FATAL_FAILURE(demarrer());
    auto& p = *panneau_;
    auto& lanceur = lanceur_;
    const auto projet = d / "proj";
    ecrire(projet / "a.txt", "un\n");
    ASSERT_NO_FATAL_FAILURE(couvrir(projet));
    // f0.txt holds 1 byte, f1.txt 2 bytes, …: each file's size is its own.
    constexpr int n = 8;
    travail_complet(p, *lanceur, projet, [](const std::filesystem::path& copie) {
        for (int i = 0; i < n; ++i)
            ecrire(copie / "lot" / ("f" + std::to_string(i) + ".txt"),
                   std::string(static_cast<std::size_t>(i) + 1, 'x'));
    });
    ASSERT_TRUE(p.revue);
    // The bar gives the size change of all the files (1 + 2 + … + 8 bytes), or none: never the
    // sum over the five whose detail is loaded.
    const auto barre = p.barre(200);
    ASSERT_TRUE(barre);
    EXPECT_TRUE(barre->front().find("+36 bytes") != std::string::npos ||
                barre->front().find("byte") == std::string::npos)
        << barre->front();
    p.ouvrir();
    const auto& entrees = p.revue->entrees;
    const auto carte = std::find_if(entrees.begin(), entrees.end(),
                                    [](const auto& e) { return e.carte.chemins.size() == n; });
    ASSERT_NE(carte, entrees.end());
    const auto rangee = [&](const std::string& chemin) {
        const auto r = std::find_if(p.rangees.begin(), p.rangees.end(),
                                    [&](const auto& x) { return x.cle == chemin; });
        EXPECT_NE(r, p.rangees.end()) << chemin;
        return static_cast<std::uint64_t>(r - p.rangees.begin());
    };
    const auto& charges = p.details[carte->carte.id].fichiers;
    const auto charge = [&](const std::string& chemin) {
        return std::any_of(charges.begin(), charges.end(),
                           [&](const auto& f) { return f.chemin == chemin; });
    };
    // The text of a row as the list screen draws it.
    const auto texte_de = [&](const std::string& chemin) {
        const auto i = rangee(chemin);
        for (const auto& l : p.ecran_liste(200, 200).lignes)
            if (l.rangee == i) return l.texte;
        ADD_FAILURE() << chemin << " is not drawn";
        return std::string();
    };
    std::vector<std::string> sans_taille;
    for (int i = 0; i < n; ++i) {
        const auto chemin = "lot/f" + std::to_string(i) + ".txt";
        const auto texte = texte_de(chemin);
        // Its own size, or none: never another file's, nor the card's total.
        if (charge(chemin)) {
            EXPECT_NE(texte.find(fmt::format("+{} byte", i + 1)), std::string::npos)
                << chemin << ": " << texte;
        } else {
            EXPECT_EQ(texte.find("byte"), std::string::npos) << chemin << ": " << texte;
            sans_taille.push_back(chemin);
        }
    }
    ASSERT_EQ(sans_taille.size(), 3u);
    // The new folder has a card of its own, but it is not one more file: not in the header,
    // not on its row, not in its row's description.
    EXPECT_NE(p.ecran_liste(200, 200).lignes.front().texte.find(fmt::format("changed {} files", n)),
              std::string::npos)
        << p.ecran_liste(200, 200).lignes.front().texte;
    EXPECT_NE(texte_de("lot").find(fmt::format("· {} changed", n)), std::string::npos)
        << texte_de("lot");
    p.placer_curseur(rangee("lot"));
    const auto ecran = p.ecran_liste(200, 200).lignes;
    EXPECT_TRUE(std::any_of(ecran.begin(), ecran.end(), [&](const auto& l) {
        return l.texte.find(fmt::format("{} changed files · {} kept", n, n)) != std::string::npos;
    }));

    // "v" on a file past the first five shows that file, and says what it leaves out.
    const auto voir = [&](const std::string& chemin) {
        p.mode = panneau::Liste{};
        p.placer_curseur(rangee(chemin));
        EXPECT_TRUE(p.touche(panneau::Touche::lettre('v')));
        const auto* vue = std::get_if<panneau::Detail>(&p.mode);
        EXPECT_NE(vue, nullptr);
        return vue ? *vue : panneau::Detail{};
    };
    const auto anglais = voir(sans_taille.back());
    EXPECT_EQ(anglais.titre, sans_taille.back());
    ASSERT_FALSE(anglais.lignes.empty());
    EXPECT_NE(anglais.lignes.back().find("3 more files of this card are not shown"),
              std::string::npos)
        << anglais.lignes.back();
    EXPECT_NE(texte_de(sans_taille.back()).find(fmt::format("+{} bytes", n)), std::string::npos);

    langue::imposer(langue::Langue::Francais);
    const auto francais = voir(sans_taille.front());
    EXPECT_EQ(francais.titre, sans_taille.front());
    ASSERT_FALSE(francais.lignes.empty());
    EXPECT_NE(francais.lignes.back().find("3 autres fichiers de cette carte ne sont pas montrés"),
              std::string::npos)
        << francais.lignes.back();
}

// New folders inside a new folder are not files: the folder's row counts what the header
// counts, the files, under the same word.
TEST_F(PanneauService, UnDossierCompteSesFichiersCommeLEnTete) {
    ASSERT_NO_FATAL_FAILURE(demarrer());
    auto& p = *panneau_;
    auto& lanceur = lanceur_;
    const auto projet = d / "proj";
    ecrire(projet / "a.txt", "un\n");
    ASSERT_NO_FATAL_FAILURE(couvrir(projet));
    travail_complet(p, *lanceur, projet, [](const std::filesystem::path& copie) {
        for (const char* f : {"d0/a.txt", "d0/b.txt", "d1/c.txt", "d1/e/f.txt"})
            ecrire(copie / "gen" / f, "x");
    });
    ASSERT_TRUE(p.revue);
    p.ouvrir();
    const auto lignes = p.ecran_liste(200, 200).lignes;
    ASSERT_FALSE(lignes.empty());
    EXPECT_NE(lignes.front().texte.find("changed 4 files"), std::string::npos)
        << lignes.front().texte;
    const auto r = std::find_if(p.rangees.begin(), p.rangees.end(),
                                [](const auto& x) { return x.cle == "gen"; });
    ASSERT_NE(r, p.rangees.end());
    const auto i = static_cast<std::uint64_t>(r - p.rangees.begin());
    std::string rangee;
    for (const auto& l : lignes)
        if (l.rangee == i) rangee = l.texte;
    EXPECT_NE(rangee.find("· 4 changed"), std::string::npos) << rangee;
    p.placer_curseur(i);
    const auto ecran = p.ecran_liste(200, 200).lignes;
    EXPECT_TRUE(std::any_of(ecran.begin(), ecran.end(), [](const auto& l) {
        return l.texte.find("4 changed files · 4 kept") != std::string::npos;
    })) << rangee;
}

TEST_F(PanneauService, DeuxDossiersFinisAvantToutChoixSontAcceptesTourATour) {
    ASSERT_NO_FATAL_FAILURE(demarrer());
    auto& p = *panneau_;
    auto& lanceur = lanceur_;
    const auto un = d / "un";
    const auto deux = d / "deux";
    ecrire(un / "x.txt", "1\n");
    ecrire(deux / "y.txt", "2\n");
    for (const auto& dossier : {un, deux}) ASSERT_NO_FATAL_FAILURE(couvrir(dossier));
    const auto t1 = travail_complet(p, *lanceur, un, [](const std::filesystem::path& copie) {
        ecrire(copie / "x.txt", "1 bis\n");
    });
    const auto t2 = travail_complet(p, *lanceur, deux, [](const std::filesystem::path& copie) {
        ecrire(copie / "y.txt", "2 bis\n");
    });
    ASSERT_TRUE(p.revue);
    EXPECT_EQ(p.revue->travail, t1);
    EXPECT_TRUE(p.accepter());
    while (p.attente()) p.poursuivre();
    ASSERT_TRUE(p.revue);
    EXPECT_EQ(p.revue->travail, t2);
    EXPECT_TRUE(p.accepter());
    while (p.attente()) p.poursuivre();
    EXPECT_FALSE(p.revue);
    EXPECT_EQ(lire(un / "x.txt"), "1 bis\n");
    EXPECT_EQ(lire(deux / "y.txt"), "2 bis\n");
}

// A moved file shows its former name as renamed, never as untouched (accepting takes that
// name away), and the counts are of files, not of cards: one card here holds three files.
TEST_F(PanneauService, UnRenommageEtLesComptesDeFichiers) {
    ASSERT_NO_FATAL_FAILURE(demarrer());
    auto& p = *panneau_;
    const auto projet = d / "proj";
    ecrire(projet / "a.txt", "un\n");
    ecrire(projet / "vieux.txt", "garde son contenu\n");
    ASSERT_NO_FATAL_FAILURE(couvrir(projet));
    travail_complet(p, *lanceur_, projet, [](const std::filesystem::path& copie) {
        std::filesystem::rename(copie / "vieux.txt", copie / "neuf.txt");
        ecrire(copie / "a.txt", "deux\n");
        for (const char* f : {"f0.txt", "f1.txt", "f2.txt"}) ecrire(copie / "lot" / f, f);
    });
    ASSERT_TRUE(p.revue);
    p.ouvrir();
    const auto tout = [&] { return essai::Ecran(60, 200, p.dessiner_ecran(200, 60)).tout(); };

    // The former name has a row of the rename's card in both views, with its mark.
    for (const bool entier : {false, true}) {
        p.dossier_entier = entier;
        const auto vieux = texte_rangee("vieux.txt");
        EXPECT_NE(vieux.find("renamed to neuf.txt"), std::string::npos) << entier << vieux;
        EXPECT_NE(vieux.find("✓"), std::string::npos) << vieux;
        EXPECT_EQ(vieux.find("not touched"), std::string::npos) << vieux;
        // Moved as it was: its detail compares it with the file it moves, so no size changed.
        const auto neuf = texte_rangee("neuf.txt");
        EXPECT_NE(neuf.find("renamed from vieux.txt"), std::string::npos) << neuf;
        EXPECT_EQ(neuf.find("byte"), std::string::npos) << neuf;
    }
    // Five files changed (the new folder that holds three of them is not a file): the header,
    // ⌘A and the status bar count each of them.
    EXPECT_NE(tout().find("claude changed 5 files: 5 kept"), std::string::npos) << tout();
    EXPECT_NE(tout().find("Accept 5 files"), std::string::npos) << tout();
    const auto barre = p.barre(300);
    ASSERT_TRUE(barre);
    EXPECT_NE(barre->front().find("claude changed 5 files"), std::string::npos) << barre->front();

    // Space on the former name unwinds the move: both names say so, and the counts follow.
    const auto vieux = std::find_if(p.rangees.begin(), p.rangees.end(),
                                    [](const auto& r) { return r.cle == "vieux.txt"; });
    ASSERT_NE(vieux, p.rangees.end());
    p.placer_curseur(static_cast<std::uint64_t>(vieux - p.rangees.begin()));
    EXPECT_TRUE(p.touche(panneau::Touche::de(panneau::GenreTouche::Basculer)));
    EXPECT_NE(texte_rangee("vieux.txt").find("will be unwound"), std::string::npos);
    EXPECT_NE(texte_rangee("neuf.txt").find("will be unwound"), std::string::npos);
    EXPECT_NE(tout().find("Accept 4 files, unwind 1"), std::string::npos) << tout();
    EXPECT_TRUE(p.touche(panneau::Touche::de(panneau::GenreTouche::Basculer)));

    langue::imposer(langue::Langue::Francais);
    EXPECT_NE(texte_rangee("vieux.txt").find("renommé en neuf.txt"), std::string::npos)
        << texte_rangee("vieux.txt");
    EXPECT_NE(texte_rangee("neuf.txt").find("renommé depuis vieux.txt"), std::string::npos);
    EXPECT_NE(tout().find("claude a changé 5 fichiers"), std::string::npos) << tout();
    EXPECT_NE(tout().find("Accepter 5 fichiers"), std::string::npos) << tout();
    langue::imposer(langue::Langue::Anglais);

    // What the rows said is what ⌘A does: the former name is gone, its content moved.
    EXPECT_TRUE(p.accepter());
    while (p.attente()) p.poursuivre();
    EXPECT_FALSE(p.revue) << (p.bandeau ? p.bandeau->texte : "");
    EXPECT_FALSE(std::filesystem::exists(projet / "vieux.txt"));
    EXPECT_EQ(lire(projet / "neuf.txt"), "garde son contenu\n");
}

// A row's warning follows its card's colour, and a file moved then changed gives its size only
// at its new name: its former name holds no bytes after the move.
TEST_F(PanneauService, UneRangeeDitSaCouleurEtLaTailleDUnRenommageASonNouveauNom) {
    ASSERT_NO_FATAL_FAILURE(demarrer());
    auto& p = *panneau_;
    const auto projet = d / "proj";
    ecrire(projet / "vieux.txt", "un\n");
    ecrire(projet / "b.txt", "b\n");
    ASSERT_NO_FATAL_FAILURE(couvrir(projet));
    travail_complet(p, *lanceur_, projet, [](const std::filesystem::path& copie) {
        std::filesystem::rename(copie / "vieux.txt", copie / "neuf.txt");
        ecrire(copie / "neuf.txt", "un\ndeux\n");
        std::filesystem::remove(copie / "b.txt");
        ecrire(copie / "c.txt", "c\n");
    });
    ASSERT_TRUE(p.revue);
    p.ouvrir();
    p.dossier_entier = true;
    for (const auto& r : p.rangees) {
        if (r.cle != "vieux.txt" && r.cle != "neuf.txt") continue;
        p.placer_curseur(static_cast<std::uint64_t>(&r - p.rangees.data()));
        p.ouvrir_detail();
        while (p.attente()) p.poursuivre();
    }
    const auto vieux = texte_rangee("vieux.txt");
    EXPECT_NE(vieux.find("renamed to neuf.txt"), std::string::npos) << vieux;
    EXPECT_EQ(vieux.find("byte"), std::string::npos) << vieux;
    const auto neuf = texte_rangee("neuf.txt");
    EXPECT_NE(neuf.find("renamed from vieux.txt"), std::string::npos) << neuf;
    EXPECT_NE(neuf.find("byte"), std::string::npos) << neuf;
    // The move and its edit are to be checked, the deletion is at risk, a new file is plain.
    struct Cas {
        const char* cle;
        bool verifier, risque;
    };
    for (const auto& c : {Cas{"vieux.txt", true, false}, Cas{"neuf.txt", true, false},
                          Cas{"b.txt", false, true}, Cas{"c.txt", false, false}}) {
        const auto texte = texte_rangee(c.cle);
        EXPECT_EQ(texte.find("▲\u00a0CHECK") != std::string::npos, c.verifier) << texte;
        EXPECT_EQ(texte.find("✖\u00a0AT RISK") != std::string::npos, c.risque) << texte;
    }
}

// The assistant writes a file whose name is not UTF-8: the list says before ⌘A that its change
// cannot be carried, and why; it never says that the assistant did not see it, nor that
// another program changed it.
TEST_F(PanneauService, UnNomQuiNEstPasDeLUtf8EstDitAvantDAccepter) {
    ASSERT_NO_FATAL_FAILURE(demarrer());
    auto& p = *panneau_;
    struct Cas {
        langue::Langue langue;
        const char* titre;
        const char* raison;
        std::vector<const char*> faux;
    };
    for (const auto& c : std::vector<Cas>{
             {langue::Langue::Anglais,
              "▲ The assistant changed 1 file that cannot be carried to your folder",
              "Their name is not UTF-8 text",
              {"did not see", "another program"}},
             {langue::Langue::Francais,
              "▲ L'assistant a changé 1 fichier qui ne peut pas être reporté dans votre dossier",
              "Leur nom n'est pas du texte UTF-8",
              {"n'a pas vu", "autre programme"}}}) {
        langue::imposer(c.langue);
        const auto projet = d / (c.langue == langue::Langue::Anglais ? "en" : "fr");
        ecrire(projet / "a.txt", "un\n");
        ASSERT_NO_FATAL_FAILURE(couvrir(projet));
        travail_complet(p, *lanceur_, projet, [](const std::filesystem::path& copie) {
            ecrire(copie / "a.txt", "deux\n");
            ecrire(copie / "notes-\xff.txt", "de l'assistant\n");
        });
        ASSERT_TRUE(p.revue);
        p.ouvrir();
        const auto vu = essai::Ecran(60, 200, p.dessiner_ecran(200, 60)).tout();
        EXPECT_NE(vu.find(c.titre), std::string::npos) << vu;
        EXPECT_NE(vu.find(c.raison), std::string::npos) << vu;
        for (const auto* f : c.faux) EXPECT_EQ(vu.find(f), std::string::npos) << f << "\n" << vu;
        EXPECT_TRUE(p.accepter());
        while (p.attente()) p.poursuivre();
        EXPECT_FALSE(p.revue) << (p.bandeau ? p.bandeau->texte : "");
        EXPECT_EQ(lire(projet / "a.txt"), "deux\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(projet), {}), 1);
    }
}

// After an application that carried part of a job and raised a new card, ⌘Z on the review
// does not claim that the files are unchanged: it gives the service's words, and the next ⌘Z
// reaches the undo of what landed.
TEST_F(PanneauService, DefaireApresUneApplicationEnPartieAtteintCeQuiEstArrive) {
    ASSERT_NO_FATAL_FAILURE(demarrer());
    auto& p = *panneau_;
    const auto projet = d / "proj";
    ecrire(projet / "a.txt", "un\n");
    ecrire(projet / "b.txt", "bé\n");
    ASSERT_NO_FATAL_FAILURE(couvrir(projet));
    travail_complet(p, *lanceur_, projet, [](const std::filesystem::path& copie) {
        ecrire(copie / "a.txt", "deux\n");
        ecrire(copie / "b.txt", "bis\n");
    });
    ASSERT_TRUE(p.revue);
    // The person edits b.txt while the review waits: a.txt lands, b.txt raises a new card.
    ecrire(projet / "b.txt", "à moi\n");
    EXPECT_TRUE(p.accepter());
    while (p.attente()) p.poursuivre();
    ASSERT_EQ(lire(projet / "a.txt"), "deux\n");
    ASSERT_TRUE(p.revue) << "the application closed the review in one round";

    EXPECT_TRUE(p.defaire());
    while (p.attente()) p.poursuivre();
    EXPECT_FALSE(p.revue);
    ASSERT_TRUE(p.bandeau);
    EXPECT_EQ(p.bandeau->texte.find("are unchanged"), std::string::npos) << p.bandeau->texte;
    ASSERT_TRUE(p.dernier_accepte);
    EXPECT_TRUE(p.defaire());
    while (p.attente()) p.poursuivre();
    EXPECT_EQ(lire(projet / "a.txt"), "un\n") << (p.bandeau ? p.bandeau->texte : "");
    EXPECT_EQ(lire(projet / "b.txt"), "à moi\n");
}

// The person changes an accepted file while the panel shows the accepted work: ⌘Z reads the
// state again before it asks, names the file that the undo leaves as it is and why, in the
// confirmation and in the result, and says that the work is undone in part.
TEST_F(PanneauService, DefaireNommeCeQuiResteTelQuel) {
    ASSERT_NO_FATAL_FAILURE(demarrer());
    auto& p = *panneau_;
    const auto projet = d / "proj";
    ecrire(projet / "a.txt", "un\n");
    ecrire(projet / "notes.txt", "mes notes\n");
    ASSERT_NO_FATAL_FAILURE(couvrir(projet));
    travail_complet(p, *lanceur_, projet, [](const std::filesystem::path& copie) {
        ecrire(copie / "a.txt", "deux\n");
        ecrire(copie / "notes.txt", "mes notes\nde l'assistant\n");
    });
    ASSERT_TRUE(p.revue);
    EXPECT_TRUE(p.accepter());
    while (p.attente()) p.poursuivre();
    ASSERT_TRUE(p.dernier_accepte);
    // ⌘J shows the accepted work, both files as accepted; then the person edits notes.txt.
    p.ouvrir();
    const auto rangee_notes = [&] {
        const essai::Ecran vu(40, 160, p.dessiner_ecran(160, 40));
        for (std::uint16_t i = 0; i < vu.lignes; ++i)
            if (vu.rangee(i).find("notes.txt ·") != std::string::npos) return vu.rangee(i);
        return "<no row>\n" + vu.tout();
    };
    EXPECT_NE(rangee_notes().find("unchanged since you accepted it"), std::string::npos)
        << rangee_notes();
    ecrire(projet / "notes.txt", "mes notes\nde l'assistant\net les miennes\n");

    EXPECT_TRUE(p.defaire());
    ASSERT_TRUE(p.attente());
    // While the person confirms, the panel shows the file as it now is, and the confirmation
    // says that it stays.
    EXPECT_EQ(rangee_notes().find("unchanged since you accepted it"), std::string::npos)
        << rangee_notes();
    EXPECT_NE(p.en_attente->raison.find(
                  "left as it is: notes.txt (changed since: your current version is kept)"),
              std::string::npos)
        << p.en_attente->raison;
    while (p.attente()) p.poursuivre();
    EXPECT_EQ(lire(projet / "a.txt"), "un\n");
    EXPECT_EQ(lire(projet / "notes.txt"), "mes notes\nde l'assistant\net les miennes\n");
    ASSERT_TRUE(p.bandeau);
    EXPECT_NE(p.bandeau->texte.find("in part"), std::string::npos) << p.bandeau->texte;
    EXPECT_NE(p.bandeau->texte.find("notes.txt"), std::string::npos) << p.bandeau->texte;
    EXPECT_NE(p.bandeau->texte.find("your current version is kept"), std::string::npos)
        << p.bandeau->texte;
    // The bar shows it first, within its two lines.
    const auto barre = p.barre(100);
    ASSERT_TRUE(barre);
    std::string vu;
    for (const auto& l : *barre) vu += l;
    EXPECT_NE(vu.find("notes.txt"), std::string::npos) << vu;
}

// One job that edits, makes executable, renames a file and a folder, deletes and creates:
// the live bar at its end, the launcher's closing line, the status bar and the list all count
// the same ten files under the same word.
TEST_F(PanneauService, UnTravailSeCompteEnFichiersPartout) {
    ASSERT_NO_FATAL_FAILURE(demarrer());
    auto& p = *panneau_;
    const auto projet = d / "proj";
    for (const char* f :
         {"a.txt", "notes.txt", "x.sh", "vieux.txt", "sup.txt", "dir-old/k.txt", "dir-old/l.txt"})
        ecrire(projet / f, std::string(f) + "\n");
    ASSERT_NO_FATAL_FAILURE(couvrir(projet));
    std::string direct;
    const orvel_tesku::lanceur::Rappel rappel = [&](const pont::DemandePont& demande) {
        if (std::holds_alternative<pont::TravailFini>(demande)) {
            // The copy as the job left it, measured as the tick measures it.
            p.rafraichir();
            if (const auto b = p.barre(400)) direct = b->front();
        }
        return demander(p, demande);
    };
    orvel_tesku::lanceur::Options o;
    o.home = d.chemin();
    o.sans_bac_a_sable = true;
    const auto erreurs = d / "erreurs";
    const int avant = ::dup(2);
    const int fd = ::open(erreurs.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    auto issue = orvel_tesku::lanceur::lancer_avec(
        *lanceur_, projet, "claude",
        {"sh", "-c",
         "printf 'deux\\n' > a.txt && printf 'plus\\n' >> notes.txt && chmod +x x.sh && "
         "mv vieux.txt neuf.txt && mv dir-old dir-new && rm sup.txt && mkdir -p g/c && "
         "echo a > g/a.txt && echo b > g/b.txt && echo d > g/c/d.txt"},
        rappel, o);
    ::dup2(avant, 2);
    ::close(avant);
    ASSERT_TRUE(issue.has_value()) << issue.error();
    EXPECT_NE(direct.find("10\u00a0files\u00a0changed"), std::string::npos) << direct;
    EXPECT_NE(lire(erreurs).find("claude finished: 10 changed files waiting"), std::string::npos)
        << lire(erreurs);
    ASSERT_TRUE(p.revue);
    const auto barre = p.barre(400);
    ASSERT_TRUE(barre);
    EXPECT_NE(barre->front().find("claude changed 10 files"), std::string::npos) << barre->front();
    p.ouvrir();
    const auto vu = essai::Ecran(60, 200, p.dessiner_ecran(200, 60)).tout();
    EXPECT_NE(vu.find("claude changed 10 files: 10 kept"), std::string::npos) << vu;
}

// A program that cannot start changed nothing, and did not run either: the bar says that it
// could not be started, with no tick and no undo to offer, as the launcher's own line does.
TEST_F(PanneauService, UnProgrammeQuiNePartPasNeLaissePasDeCoche) {
    ASSERT_NO_FATAL_FAILURE(demarrer());
    auto& p = *panneau_;
    const auto projet = d / "proj";
    ecrire(projet / "a.txt", "un\n");
    ASSERT_NO_FATAL_FAILURE(couvrir(projet));
    const orvel_tesku::lanceur::Rappel rappel = [&](const pont::DemandePont& demande) {
        return demander(p, demande);
    };
    orvel_tesku::lanceur::Options o;
    o.home = d.chemin();
    o.sans_bac_a_sable = true;
    const int avant = ::dup(2);
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(fd, 2);
    ::close(fd);
    auto issue = orvel_tesku::lanceur::lancer_avec(*lanceur_, projet, "npm",
                                                   {(d / "introuvable").string()}, rappel, o);
    ::dup2(avant, 2);
    ::close(avant);
    ASSERT_TRUE(issue.has_value()) << issue.error();
    EXPECT_FALSE(p.revue);
    const auto barre = p.barre(400);
    ASSERT_TRUE(barre);
    std::string vu;
    for (const auto& l : *barre) vu += l + "\n";
    EXPECT_NE(vu.find("npm could not be started (No such file or directory); nothing changed"),
              std::string::npos)
        << vu;
    for (const char* faux : {"✓", "didn't change", "⌘Z"})
        EXPECT_EQ(vu.find(faux), std::string::npos) << faux << " in " << vu;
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
    // Closed the ordinary way, and its review (nothing to decide) is applied; nothing was
    // kept, so the panel asks whether an earlier application had carried part of it.
    EXPECT_EQ(banc.verbes(), (std::vector<std::string>{"travaux_fin", "revue_cartes",
                                                       "revue_appliquer", "retour_etat"}));
    // The job was killed: no tick says that all went well.
    ASSERT_TRUE(p.bandeau);
    EXPECT_EQ(p.bandeau->texte, "claude didn't change any of your files");
    EXPECT_FALSE(p.suivi_actif());
    EXPECT_TRUE(p.annonceurs.empty());
    langue::imposer(std::nullopt);
}

}  // namespace
