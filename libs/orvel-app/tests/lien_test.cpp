// The protection link's places and shell environment, the spreading of the panel image over
// the windows, and the overlays that show it.
#include <gtest/gtest.h>

#include <map>

#include "orvel_app/lien.hpp"
#include "orvel_app/panneau.hpp"
#include "orvel_app/surcouche.hpp"

namespace orvel_app {
namespace {

// The closure holds its own copy of the map, so it may outlive the caller's. An absent name gives
// nullopt while a name set to "" gives an empty string, a difference the link cases below depend
// on.
Environnement env_de(const std::map<std::string, std::string>& valeurs) {
    return [valeurs](std::string_view nom) -> std::optional<std::string> {
        auto it = valeurs.find(std::string(nom));
        if (it == valeurs.end()) return std::nullopt;
        return it->second;
    };
}

TEST(Lien, EmplacementsSelonLEnvironnement) {
    struct Cas {
        std::map<std::string, std::string> env;
        bool test;
        // When false, no places are expected, and the two strings that follow are never compared.
        bool actif;
        std::string donnees, socket;
    };
    // ORVEL_SANS_TESKU turns the link off by its mere presence, even as "0" or "" and even with a
    // data folder set. In test mode the link also needs a non-empty data folder. An empty
    // ORVEL_TESKU_SOCKET counts as unset, so the socket falls back to tesku-api.sock inside that
    // folder.
    const Cas cas[] = {
        {{{"ORVEL_SANS_TESKU", "0"}, {"ORVEL_TESKU_DONNEES", "/d"}}, false, false, "", ""},
        {{{"ORVEL_SANS_TESKU", ""}}, false, false, "", ""},
        {{}, true, false, "", ""},
        {{{"ORVEL_TESKU_DONNEES", ""}}, true, false, "", ""},
        {{{"ORVEL_TESKU_DONNEES", "/d"}}, true, true, "/d", "/d/tesku-api.sock"},
        {{{"ORVEL_TESKU_DONNEES", "/d"}, {"ORVEL_TESKU_SOCKET", ""}},
         false,
         true,
         "/d",
         "/d/tesku-api.sock"},
        {{{"ORVEL_TESKU_DONNEES", "/d"}, {"ORVEL_TESKU_SOCKET", "/s.sock"}},
         false,
         true,
         "/d",
         "/s.sock"},
    };
    for (const auto& c : cas) {
        const auto e = emplacements_lien(env_de(c.env), c.test, 42, "/tmp");
        ASSERT_EQ(e.has_value(), c.actif);
        if (!e) continue;
        EXPECT_EQ(e->donnees, c.donnees);
        EXPECT_EQ(e->socket, c.socket);
        EXPECT_EQ(e->pont, "/tmp/orvel-42.sock");
    }
    // Without a data folder of its own, the link uses the service's default one.
    const auto defaut = emplacements_lien(env_de({}), false, 1, "/tmp");
    ASSERT_TRUE(defaut);
    EXPECT_EQ(defaut->socket.filename(), "tesku-api.sock");
}

TEST(Lien, LeSocketDuPontTientDansUneAdresse) {
    // "orvel-7.sock" is 12 bytes; with the slash, a folder of n bytes gives n + 13.
    const std::string court(90, 'a'), long_(91, 'a');
    // A 90-byte folder gives a path of 103 bytes, which is kept; one byte more gives 104, and the
    // socket moves to /tmp.
    EXPECT_EQ(chemin_pont("/" + court.substr(1), 7), "/" + court.substr(1) + "/orvel-7.sock");
    EXPECT_EQ(chemin_pont("/" + long_.substr(1), 7), "/tmp/orvel-7.sock");
}

TEST(Lien, ShellZsh) {
    // Only the last path component counts, and it must equal "zsh" exactly: a version suffix is
    // refused.
    EXPECT_TRUE(shell_est_zsh("/bin/zsh"));
    EXPECT_TRUE(shell_est_zsh("zsh"));
    EXPECT_FALSE(shell_est_zsh("/usr/local/bin/zsh-5.9"));
    EXPECT_FALSE(shell_est_zsh("/bin/bash"));
    EXPECT_FALSE(shell_est_zsh(std::nullopt));
}

TEST(Lien, ChaqueShellRecoitSonNumero) {
    const Paires lien{{"ORVEL_PONT", "/tmp/p"}, {"ORVEL_JETON", "j"}};
    const auto e = environnement_session(lien, 12);
    ASSERT_EQ(e.size(), 3u);
    // The link's pairs keep their order and the session number is appended last, in decimal; 0 is
    // a number like the others.
    EXPECT_EQ(e[0], lien[0]);
    EXPECT_EQ(e[2], (std::pair<std::string, std::string>{"ORVEL_SESSION", "12"}));
    EXPECT_EQ(environnement_session(lien, 0)[2].second, "0");
}

TEST(Diffusion, FenetreDuPanneau) {
    const std::vector<IdFenetre> ouvertes{3, 5, 8};
    // The first argument wins while it is among the open windows; without it, the second decides.
    EXPECT_EQ(fenetre_du_panneau(5, 8, ouvertes), 5u);
    EXPECT_EQ(fenetre_du_panneau(std::nullopt, 8, ouvertes), 8u);
    // The chosen window was closed: another open one shows the panel.
    EXPECT_EQ(fenetre_du_panneau(4, 8, ouvertes), 3u);
    EXPECT_EQ(fenetre_du_panneau(std::nullopt, std::nullopt, ouvertes), 3u);
    // With no window open there is no answer, even though both arguments name one.
    EXPECT_EQ(fenetre_du_panneau(5, 5, {}), std::nullopt);
}

TEST(Diffusion, LesAutresFenetresMontrentLaBarreSansLePanneau) {
    ImagePanneau complete;
    complete.ecran = "liste";
    complete.barre = {"revue en attente"};
    complete.repos = {"repos"};
    complete.generation = 7;
    complete.etat = 11;
    complete.ecran_ouvert = complete.revue = complete.attente = true;
    const ImagePanneau r = image_sans_panneau(complete);
    EXPECT_TRUE(r.ecran.empty());
    EXPECT_EQ(r.barre, complete.barre);
    EXPECT_FALSE(r.sans_barre);
    EXPECT_TRUE(r.repos.empty());
    EXPECT_EQ(r.generation, 0u);
    EXPECT_FALSE(r.ecran_ouvert || r.revue || r.attente);
    complete.barre = complete.repos;
    complete.sans_barre = true;
    EXPECT_TRUE(image_sans_panneau(complete).sans_barre);

    EXPECT_EQ(prefixe_titre(true, complete), "\u25CF ");
    EXPECT_EQ(prefixe_titre(false, complete), "");
    // r lost its screen text, flags and generation above, so it differs from the full image; an
    // image compared with itself does not.
    EXPECT_TRUE(vue_panneau_changee(r, complete));
    EXPECT_FALSE(vue_panneau_changee(complete, complete));
    complete.barre = {"a", "b", "c"};
    // Three bar lines are wanted here, but the count is capped at 2.
    EXPECT_EQ(lignes_barre_voulues(complete), 2);
}

TEST(Surcouche, UneLigneTropLongueEstCoupeeEtLeCurseurCache) {
    Surcouche s;
    s.redimensionner(2, 5);
    s.repeindre("abcdefgh\r\n\x1b[1mxy");
    const auto& t = s.terminal();
    // The row has five cells and the text does not wrap: e, f, g and h are written in turn over
    // the last cell, so "abcdefgh" leaves "abcdh" and the second row stays free for "xy".
    EXPECT_EQ(t.texte_selection(0, 0, 0, 4, false), "abcdh");
    EXPECT_EQ(t.texte_selection(1, 0, 1, 1, false), "xy");
    EXPECT_FALSE(t.etat.modes.curseur_visible);
    // A new text replaces the old one whole, attributes included.
    s.repeindre("z");
    // Five cells are selected but only "z" comes back: trailing blank cells are not part of the
    // text.
    EXPECT_EQ(s.terminal().texte_selection(0, 0, 0, 4, false), "z");
    EXPECT_EQ(s.terminal().texte_selection(1, 0, 1, 4, false), "");
}

TEST(Canal, AttenteJusquaUneEcheance) {
    auto [e, r] = canal::creer<int>();
    const auto passe = std::chrono::steady_clock::now();
    // The sender is still alive and nothing was sent, so a deadline already reached gives Expire,
    // not Ferme.
    EXPECT_TRUE(std::holds_alternative<canal::Expire>(r.recevoir_jusqua(passe)));
    EXPECT_TRUE(e.envoyer(4));
    // The deadline is just as past as before, yet a value already waiting is delivered first.
    auto v = r.recevoir_jusqua(passe);
    ASSERT_TRUE(std::holds_alternative<int>(v));
    EXPECT_EQ(std::get<int>(v), 4);
    { auto autre = std::move(e); }
    // The sender was moved into a local that has just been destroyed, which closes the channel.
    // The deadline is an hour away, so the closing itself must end the wait.
    EXPECT_TRUE(
        std::holds_alternative<canal::Ferme>(r.recevoir_jusqua(passe + std::chrono::hours(1))));
}

}  // namespace
}  // namespace orvel_app
