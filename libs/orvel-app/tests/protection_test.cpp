// The protection thread's loop over a stand-in panel: what it publishes, when, and the marker.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "gruv_test/dossier.hpp"
#include "orvel_app/protection.hpp"

namespace orvel_app {
namespace {

struct FauxPanneau : PanneauProtection {
    ModePanneau mode_ = ModePanneau::Ferme;
    int attentes = 0;  // presence steps still to run
    int rafraichis = 0, poursuivis = 0;
    std::vector<std::string> journal;
    std::optional<std::uint16_t> colonnes_vues;

    void rafraichir() override { ++rafraichis; }
    // A letter is the one kind of key this panel refuses, which gives the tests a way to raise the
    // refusal count.
    bool touche(const TouchePanneau& t) override { return t.genre != GenreTouche::Lettre; }
    // Answers at once through the channel carried by the request itself, so the reply can be read
    // after the loop has returned.
    void recevoir(orvel_tesku::pont::DemandeRecue r) override {
        (void)r.reponse.envoyer(orvel_tesku::pont::Accord{});
    }
    void ouvrir() override { mode_ = ModePanneau::Liste; }
    bool defaire() override { return false; }
    bool accepter() override {
        attentes = 2;
        return true;
    }
    void poursuivre() override {
        ++poursuivis;
        --attentes;
    }
    std::optional<std::vector<std::string>> barre(std::uint16_t c) override {
        // Kept so that a test can tell which width reached the panel; it stays empty until a bar
        // is asked for.
        colonnes_vues = c;
        if (attentes) return std::vector<std::string>{"Touch ID"};
        return std::nullopt;
    }
    std::vector<std::string> barre_repos(std::uint16_t) override { return {"repos"}; }
    std::string dessiner_ecran(std::uint16_t c, std::uint16_t l) override {
        return std::to_string(l) + "x" + std::to_string(c);
    }
    ModePanneau mode() const override { return mode_; }
    bool revue() const override { return false; }
    bool suivi() const override { return false; }
    bool attente() const override { return attentes > 0; }
};

// Keeps a copy of the shared image at every event, since the image itself holds only the latest
// state. image is declared before publication because the initialiser of publication uses it. The
// callback captures this, so a Banc must stay where it was built.
struct Banc {
    std::shared_ptr<ImagePartagee> image = std::make_shared<ImagePartagee>();
    std::vector<ImagePanneau> publiees;
    Publication publication{image, [this](EvenementAppli) -> std::optional<EvenementAppli> {
                                // The copy is taken inside the callback, so the new image must
                                // already be stored when the event is posted; otherwise the
                                // history would lag one image behind.
                                publiees.push_back(image->copie());
                                return std::nullopt;
                            }};
};

TEST(Protection, UneImageNEstPublieeQueSiElleChange) {
    Banc b;
    FauxPanneau p;
    // The first drawing is published even though the panel is closed and idle; the identical
    // second one is not.
    EXPECT_TRUE(b.publication.dessiner(p, 30, 100, 0, 0));
    EXPECT_FALSE(b.publication.dessiner(p, 30, 100, 0, 0));
    // A refused key changes nothing on the panel, but the count moves the image on.
    EXPECT_TRUE(b.publication.dessiner(p, 30, 100, 1, 0));
    // Three drawings give two images. The assertion stops the test here, before an index past the
    // end.
    ASSERT_EQ(b.publiees.size(), 2u);
    // The generation counts published images, not drawings: the unchanged drawing between these
    // two uses up no number.
    EXPECT_EQ(b.publiees[0].generation, 1u);
    EXPECT_EQ(b.publiees[1].generation, 2u);
    EXPECT_EQ(b.publiees[1].refus, 1u);
    // With attentes at 0 barre returns nothing, so the bar comes from barre_repos and sans_barre
    // is set. The screen stays empty because the panel is closed, although dessiner_ecran would
    // return text.
    EXPECT_EQ(b.publiees[0].barre, std::vector<std::string>{"repos"});
    EXPECT_TRUE(b.publiees[0].sans_barre);
    EXPECT_TRUE(b.publiees[0].ecran.empty());
}

// The messages are queued and the sender destroyed before the loop starts, so it runs on the
// test's own thread and returns once the queue is drained and the presence steps are done.
TEST(Protection, BoucleDesMessages) {
    Banc b;
    FauxPanneau p;
    auto [e, r] = canal::creer<MessagePanneau>();
    auto [envoi_reponse, reponses] = orvel_tesku::canal::creer<orvel_tesku::pont::ReponsePont>();
    EXPECT_TRUE(e.envoyer(message::Touche{TouchePanneau::lettre(U'x')}));
    EXPECT_TRUE(e.envoyer(message::Taille{24, 80}));
    EXPECT_TRUE(e.envoyer(message::Ouvrir{5}));
    EXPECT_TRUE(e.envoyer(message::Defaire{6}));
    EXPECT_TRUE(e.envoyer(message::Accepter{7}));
    EXPECT_TRUE(e.envoyer(message::Demande{orvel_tesku::pont::DemandeRecue{
        3, orvel_tesku::pont::TravailFini{"t1"}, std::move(envoi_reponse)}}));
    { auto fin = std::move(e); }
    servir_panneau(r, p, b.publication, std::chrono::hours(1));
    const ImagePanneau& der = b.publication.derniere();
    EXPECT_EQ(der.refus, 2u);  // the letter and the refused undo
    // The last numbered command wins, out of 5, 6 and 7. The request queued after it, whose first
    // field is 3, leaves this value alone.
    EXPECT_EQ(der.derniere_commande, 7u);
    EXPECT_TRUE(der.ecran_ouvert);
    EXPECT_EQ(der.ecran, "24x80");
    EXPECT_EQ(der.etat, 10u);
    EXPECT_EQ(p.colonnes_vues, 80);
    // Both presence steps ran, and the image that shows the prompt went out before them.
    EXPECT_EQ(p.poursuivis, 2);
    bool invite = false;
    // The prompt is over by the last image, so it has to be looked for in the history.
    for (const auto& im : b.publiees) invite = invite || (im.attente && im.etat == 11);
    EXPECT_TRUE(invite);
    EXPECT_FALSE(der.attente);
    auto rep = reponses.recevoir();
    ASSERT_TRUE(rep);
    EXPECT_TRUE(std::holds_alternative<orvel_tesku::pont::Accord>(*rep));
}

// Ouvrir carries no reply channel and is just consumed; the request is answered with a Refus
// holding the given text unchanged.
TEST(Protection, SansServiceToutEstRefuse) {
    auto [e, r] = canal::creer<MessagePanneau>();
    auto [envoi_reponse, reponses] = orvel_tesku::canal::creer<orvel_tesku::pont::ReponsePont>();
    EXPECT_TRUE(e.envoyer(message::Ouvrir{1}));
    EXPECT_TRUE(e.envoyer(message::Demande{orvel_tesku::pont::DemandeRecue{
        std::nullopt, orvel_tesku::pont::TravailFini{"t1"}, std::move(envoi_reponse)}}));
    { auto fin = std::move(e); }
    refuser_tout(r, "Le service Gruvelin ne répond pas sur /x.");
    auto rep = reponses.recevoir();
    ASSERT_TRUE(rep);
    // Must be fatal: std::get on another alternative would throw.
    ASSERT_TRUE(std::holds_alternative<orvel_tesku::pont::Refus>(*rep));
    EXPECT_EQ(std::get<orvel_tesku::pont::Refus>(*rep).message,
              "Le service Gruvelin ne répond pas sur /x.");
}

// The sender e stays alive during the call, so a closed message channel cannot be what makes
// fil_protection return.
TEST(Protection, AucunPontApresLeNettoyage) {
    gruv_test::DossierTemporaire d;
    auto [e, r] = canal::creer<MessagePanneau>();
    EntreeProtection entree{std::move(r),
                            [](EvenementAppli ev) -> std::optional<EvenementAppli> { return ev; },
                            d / "donnees",
                            d / "donnees" / "tesku-api.sock",
                            d / "pont.sock",
                            "0123456789abcdef0123456789abcdef",
                            std::make_shared<ImagePartagee>(),
                            std::make_shared<FermetureLien>()};
    // Set before entree is moved away; the flag lives in a shared object, so the callee sees it.
    entree.fermeture->fermee = true;
    bool fait = false;
    fil_protection(std::move(entree), [&](orvel_tesku::connexion::Tesku, const std::string&, bool) {
        fait = true;
        return std::unique_ptr<PanneauProtection>();
    });
    EXPECT_FALSE(std::filesystem::exists(d / "pont.sock"));
    EXPECT_FALSE(fait);
}

TEST(Protection, Repere) {
    gruv_test::DossierTemporaire d;
    const auto ecrire = [&](const std::string& t) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // lire_repere runs.
        std::ofstream(d / "orvel-repere", std::ios::binary) << t;
    };
    const auto lire = [&] {
        // A missing file reads as an empty string, so a default that was not written back fails
        // the comparison.
        std::ifstream f(d / "orvel-repere", std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(f), {}};
    };
    const std::string herisson = "\xF0\x9F\xA6\x94";
    struct Cas {
        // No value means no file at all, which differs from an empty file.
        std::optional<std::string> fichier;
        std::string repere;
        bool reecrit;
    };
    // Surrounding blanks are trimmed. Eight letters are kept, but nine give the default rather
    // than a cut marker. An invalid byte alone also gives the default, while a control character
    // after a letter becomes U+FFFD and the marker is kept.
    const Cas cas[] = {
        {"  \xE2\x98\x85 \n", "\xE2\x98\x85", false},
        {"abcdefgh", "abcdefgh", false},
        {"abcdefghi", herisson, true},
        {"", herisson, true},
        {"\xFF", herisson, true},
        {"a\x07", "a\xEF\xBF\xBD", false},
        {std::nullopt, herisson, true},
    };
    for (const auto& c : cas) {
        // Without this, the case with no file would read the one left by the case before it.
        std::filesystem::remove(d / "orvel-repere");
        if (c.fichier) ecrire(*c.fichier);
        EXPECT_EQ(lire_repere(d.chemin()), c.repere);
        if (c.reecrit) {
            // The default is written back with a final newline, which the next read trims.
            EXPECT_EQ(lire(), herisson + "\n");
        }
    }
}

}  // namespace
}  // namespace orvel_app
