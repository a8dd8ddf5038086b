/*
 * Checks the scripted capture: settings come from an environment, are decoded into shell text and
 * panel steps, and go to a `Capture` that is questioned after frames. Time and panel image are
 * passed in as arguments, so no test sleeps or opens a window. `apres_trame` answers with nothing
 * to do, a deadline to wait for, or a path to capture to. The order of calls matters within a
 * test, since a `Capture` remembers the first shell content, whether it has typed its input, and
 * the last panel image it acted on.
 */
#include "orvel_app/capture.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orvel_app {
namespace {

using namespace std::chrono_literals;

const Instant t0 = Instant{} + 1000s;

// Stands in for the process environment, so that the tests neither read nor change the real one.
// The map is moved into the closure, which therefore outlives the argument; a missing name gives
// `nullopt`, which is distinct from a variable set to some text.
LireEnvironnement environnement(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view nom) -> std::optional<std::string> {
        const auto it = vars.find(std::string(nom));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(Capture, DelaiEtMoment) {
    EXPECT_EQ(lire_delai_capture("1200"), 1200ms);
    EXPECT_EQ(lire_delai_capture("+7"), 7ms);
    EXPECT_EQ(lire_delai_capture("0"), 0ms);
    // A value that is not wholly a decimal number falls back to 500 ms; a leading space or
    // trailing letter is enough. The last one is 2^64, one more than 64 bits can hold, so overflow
    // counts as unreadable rather than wrapping to 0.
    for (const char* mauvais : {"", "+", "-5", "12a", " 12", "18446744073709551616"}) {
        EXPECT_EQ(lire_delai_capture(mauvais), 500ms) << mauvais;
    }
    // A delay the clock cannot hold waits for ever instead of wrapping round to a short one.
    EXPECT_EQ(lire_delai_capture("18446744073709551615"), Duree::max());
    EXPECT_EQ(lire_quand_capture("travail"), QuandCapture::Travail);
    EXPECT_EQ(lire_quand_capture("ecran"), QuandCapture::Ecran);
    // The match is case-sensitive, and an unknown word falls back to waiting for shell content.
    EXPECT_EQ(lire_quand_capture("Ecran"), QuandCapture::ContenuShell);
}

TEST(Capture, SaisieDuShell) {
    EXPECT_EQ(decoder_saisie("ls\\r"), "ls\r");
    // `\n` and `\e` are decoded to LF and ESC, but `\t` is not an escape here and stays as two
    // characters.
    EXPECT_EQ(decoder_saisie("a\\nb\\e[A\\t"), "a\nb\x1b[A\\t");
    // The replacements run one after the other: "\\" then "r" becomes backslash, CR.
    EXPECT_EQ(decoder_saisie("\\\\r"), "\\\r");
}

TEST(Capture, SaisieDuPanneau) {
    using G = GenreTouche;
    auto t = [](G g) { return EtapeSaisiePanneau{TouchePanneau::de(g)}; };
    auto l = [](char32_t c) { return EtapeSaisiePanneau{TouchePanneau::lettre(c)}; };
    // Mixes escapes with raw characters. A raw space toggles, while raw LF and CR open just as
    // `\r` does; `\x` is no known escape, so its backslash is dropped and the letter kept. A raw
    // tab passes as a letter, and the lone backslash at the end gives no step: fifteen steps in
    // total.
    const auto etapes = convertir_saisie_panneau("\\J\\u\\d\\l\\R\\r\\e \n\r\\Z\\A\\xé\t\\");
    const std::deque<EtapeSaisiePanneau> attendu = {CommandePanneau::Ouvrir,
                                                    t(G::Haut),
                                                    t(G::Bas),
                                                    t(G::Gauche),
                                                    t(G::Droite),
                                                    t(G::Ouvrir),
                                                    t(G::Fermer),
                                                    t(G::Basculer),
                                                    t(G::Ouvrir),
                                                    t(G::Ouvrir),
                                                    CommandePanneau::Defaire,
                                                    CommandePanneau::Accepter,
                                                    l(U'x'),
                                                    l(U'é'),
                                                    l(U'\t')};
    EXPECT_EQ(etapes, attendu);
}

TEST(Capture, ReglagesLusDansLEnvironnement) {
    auto r = lire_reglages_capture(environnement({}));
    EXPECT_FALSE(r.capture);
    EXPECT_FALSE(r.saisie);
    EXPECT_FALSE(r.saisie_panneau);
    EXPECT_FALSE(r.compter_trames);

    r = lire_reglages_capture(environnement({{"ORVEL_CAPTURE", "/tmp/x.png"},
                                             {"ORVEL_CAPTURE_DELAI", "42"},
                                             {"ORVEL_CAPTURE_QUAND", "ecran"},
                                             {"ORVEL_CAPTURE_SAISIE", "ls\\r"},
                                             {"ORVEL_CAPTURE_TESKU_SAISIE", ""},
                                             {"ORVEL_COMPTE_TRAMES", ""}}));
    EXPECT_EQ(r.capture, std::filesystem::path("/tmp/x.png"));
    EXPECT_EQ(r.delai, 42ms);
    EXPECT_EQ(r.quand, QuandCapture::Ecran);
    EXPECT_EQ(r.saisie, "ls\r");
    ASSERT_TRUE(r.saisie_panneau);
    EXPECT_TRUE(r.saisie_panneau->empty());
    EXPECT_TRUE(r.compter_trames);

    // The delay is read only with a capture; text settings must be UTF-8.
    r = lire_reglages_capture(
        environnement({{"ORVEL_CAPTURE_DELAI", "42"}, {"ORVEL_CAPTURE_SAISIE", "\xff"}}));
    EXPECT_EQ(r.delai, 500ms);
    EXPECT_FALSE(r.saisie);
}

// The delay runs from the first frame with shell content, not from the start: content at t0 + 100
// ms plus the default 500 ms gives t0 + 600 ms. The frame at 599 ms must not push that deadline
// back, and the one at exactly 600 ms captures.
TEST(Capture, PngApresLeDelaiQuiSuitLePremierContenuDuShell) {
    ReglagesCapture reglages;
    reglages.capture = "/tmp/x.png";
    reglages.saisie = "ls\r";
    Capture c(reglages);
    const ImagePanneau image;
    // No shell content yet: look again in 50 ms, and type nothing.
    EXPECT_FALSE(c.saisie_a_taper(false));
    auto d = c.apres_trame(t0, false, image, 0);
    EXPECT_EQ(std::get<Capture::Attendre>(d).echeance, t0 + 50ms);
    // First shell content: the input is typed once, the capture waits for the delay.
    EXPECT_EQ(c.saisie_a_taper(true), "ls\r");
    EXPECT_FALSE(c.saisie_a_taper(true));
    d = c.apres_trame(t0 + 100ms, true, image, 0);
    EXPECT_EQ(std::get<Capture::Attendre>(d).echeance, t0 + 600ms);
    d = c.apres_trame(t0 + 599ms, true, image, 0);
    EXPECT_EQ(std::get<Capture::Attendre>(d).echeance, t0 + 600ms);
    d = c.apres_trame(t0 + 600ms, true, image, 0);
    EXPECT_EQ(std::get<Capture::Capturer>(d).chemin, "/tmp/x.png");

    // With no capture path the answer is neither a wait nor a capture, so a normal window gets no
    // timer from this.
    Capture sans(ReglagesCapture{});
    EXPECT_TRUE(std::holds_alternative<std::monostate>(sans.apres_trame(t0, true, image, 0)));
}

TEST(Capture, AttendLEtatDemande) {
    ReglagesCapture reglages;
    reglages.capture = "/tmp/x.png";
    // With no delay left, the awaited state is the one thing that can hold the capture back.
    reglages.delai = 0ms;
    reglages.quand = QuandCapture::Travail;
    Capture travail(reglages);
    ImagePanneau image;
    image.suivi = true;
    // A followed job is not enough: its line must be in the image's bar and the last argument must
    // be non-zero. Each of the first two calls lacks one of these, and the third has both.
    EXPECT_TRUE(std::holds_alternative<Capture::Attendre>(travail.apres_trame(t0, true, image, 1)));
    image.barre = {"suivi"};
    EXPECT_TRUE(std::holds_alternative<Capture::Attendre>(travail.apres_trame(t0, true, image, 0)));
    EXPECT_TRUE(std::holds_alternative<Capture::Capturer>(travail.apres_trame(t0, true, image, 1)));

    reglages.quand = QuandCapture::Ecran;
    Capture ecran(reglages);
    EXPECT_TRUE(std::holds_alternative<Capture::Attendre>(ecran.apres_trame(t0, true, {}, 0)));
    ImagePanneau ouvert;
    ouvert.ecran_ouvert = true;
    // Waiting for the panel screen does not depend on the bar, so a last argument of 0 still
    // captures.
    EXPECT_TRUE(std::holds_alternative<Capture::Capturer>(ecran.apres_trame(t0, true, ouvert, 0)));
}

TEST(Capture, SaisieDuPanneauUneEtapeParImage) {
    ReglagesCapture reglages;
    reglages.capture = "/tmp/x.png";
    reglages.delai = 0ms;
    // Two steps: the command that opens the panel, then the letter `v`.
    reglages.saisie_panneau = convertir_saisie_panneau("\\Jv");
    Capture c(reglages);
    ImagePanneau image;
    image.generation = 1;
    image.barre = image.repos = {"repos"};
    image.sans_barre = true;  // only the idle line: ⌘J waits
    EXPECT_FALSE(c.etape_panneau(image));
    image.sans_barre = false;
    image.barre = {"une revue attend"};
    EXPECT_EQ(c.etape_panneau(image), EtapeSaisiePanneau{CommandePanneau::Ouvrir});
    // Same image again: nothing more until a new one is published.
    EXPECT_FALSE(c.etape_panneau(image));
    // A newer generation allows the next step, but the letter still has to pass the checks on the
    // panel's state. A refused step stays queued and does not use up the image, which is why the
    // letter can go later with generation 2.
    image.generation = 2;
    EXPECT_FALSE(c.etape_panneau(image));  // a panel key needs the panel open
    image.ecran_ouvert = true;
    image.attente = true;
    EXPECT_FALSE(c.etape_panneau(image));
    image.attente = false;
    image.suivi = true;  // following a job's copy live: the script waits
    EXPECT_FALSE(c.etape_panneau(image));
    image.suivi = false;
    // The queue is not empty yet: no capture.
    EXPECT_TRUE(std::holds_alternative<Capture::Attendre>(c.apres_trame(t0, true, image, 0)));
    EXPECT_EQ(c.etape_panneau(image), EtapeSaisiePanneau{TouchePanneau::lettre(U'v')});
    // Empty now, but the image after the last key has not come yet.
    EXPECT_TRUE(std::holds_alternative<Capture::Attendre>(c.apres_trame(t0, true, image, 0)));
    // The letter went out with generation 2, so generation 3 is the first image that can show its
    // effect.
    image.generation = 3;
    image.attente = true;  // an action waits for presence: not yet
    EXPECT_TRUE(std::holds_alternative<Capture::Attendre>(c.apres_trame(t0, true, image, 0)));
    image.attente = false;
    EXPECT_TRUE(std::holds_alternative<Capture::Capturer>(c.apres_trame(t0, true, image, 0)));
}

TEST(Capture, Lignes) {
    EXPECT_EQ(ligne_capture_impossible("disque plein"),
              "orvel : capture impossible : disque plein\n");
    EXPECT_EQ(ligne_trames_presentees(12), "orvel : 12 trames présentées\n");
}

}  // namespace
}  // namespace orvel_app
