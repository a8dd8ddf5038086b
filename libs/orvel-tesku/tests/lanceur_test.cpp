/*
 * Checks how the launcher reads its words, options and session number, how it words its messages
 * in both languages, and which status the whole entry point returns. Some cases pass literal words
 * to one function and compare the result; others go through environment variables and an imposed
 * language, which belong to the whole process. The tests that set ORVEL and TESKU variables
 * therefore unset them before they end, and the message test gives the language choice back last.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "orvel_tesku/lanceur.hpp"
#include "orvel_tesku/principal.hpp"
#include "tesku_service/langue.hpp"

using namespace orvel_tesku::lanceur;
using tesku_service::langue::Langue;

namespace {
using Mots = std::vector<std::string>;
}

TEST(Lanceur, LesDeuxFormesEtLesErreursDUsage) {
    // Refused here: no words, a form with no command after its options or "--", an unknown form,
    // and a name split in two, so that "Code" stands where "--" is due. The empty case has no
    // m[0], hence the test in the message.
    for (const Mots& m :
         {Mots{}, Mots{"gruv"}, Mots{"gruv", "--offline"}, Mots{"gruv", "--"},
          Mots{"gruv", "-n", "--"}, Mots{"lancer", "--assistant", "X", "--"}, Mots{"frobnicate"},
          Mots{"lancer", "--assistant", "Claude", "Code", "--", "claude"}})
        EXPECT_FALSE(lire_appel(m).has_value()) << (m.empty() ? "" : m[0]);
    EXPECT_EQ(lire_appel({"lancer", "--assistant", "Claude Code", "--", "claude", "-p"}),
              (Appel{"Claude Code", {"claude", "-p"}, false}));
    // "-n" is an option before "--" and the command after it. With no assistant named, the
    // command's own word serves as the name.
    EXPECT_EQ(lire_appel({"gruv", "-n", "--offline", "--", "-n"}), (Appel{"-n", {"-n"}, true}));
    // An unknown dash word is not an error: it begins the command.
    EXPECT_EQ(lire_appel({"gruv", "-x", "ls"}), (Appel{"-x", {"-x", "ls"}, false}));
    // The name comes from the last path component: "claude" is found in the table of assistants,
    // while "install.sh" is not and stays as it is.
    EXPECT_EQ(lire_appel({"gruv", "/usr/local/bin/claude"})->assistant, "Claude Code");
    EXPECT_EQ(lire_appel({"gruv", "./install.sh"})->assistant, "install.sh");
    EXPECT_EQ(lire_appel({"gruv", "help"})->commande, Mots{"help"});
    EXPECT_FALSE(lire_appel({"gruv", "a\xFF"}).has_value());
    // "help" asks for help as the first word; after gruv it is a command to run. There "--help"
    // and "-h" count, even behind other options, until "--" ends the options.
    EXPECT_TRUE(demande_aide({"help", "gruv"}));
    EXPECT_FALSE(demande_aide({"gruv", "help"}));
    EXPECT_TRUE(demande_aide({"gruv", "--help"}));
    EXPECT_TRUE(demande_aide({"gruv", "-h", "ls"}));
    EXPECT_TRUE(demande_aide({"gruv", "--offline", "--help"}));
    EXPECT_TRUE(demande_aide({"gruv", "-n", "--offline", "-h"}));
    EXPECT_FALSE(demande_aide({"gruv", "--", "--help"}));
}

TEST(Lanceur, SessionEtOptions) {
    EXPECT_EQ(lire_session("7"), 7u);
    EXPECT_EQ(lire_session("+7"), 7u);
    // This is the largest 64-bit value; one more, in the list below, is refused rather than
    // wrapped to 0.
    EXPECT_EQ(lire_session("18446744073709551615"), UINT64_MAX);
    for (const char* non : {"-7", " 7", "7a", "", "+", "18446744073709551616"})
        EXPECT_FALSE(lire_session(std::string_view(non)).has_value()) << non;
    ::setenv("ORVEL_SANS_BAC_A_SABLE", "true", 1);
    ::setenv("ORVEL_PONT", "", 1);
    ::unsetenv("HOME");
    // "true" does not switch the option on, an empty bridge path counts as none, and a missing
    // HOME becomes "/".
    Options o = Options::par_defaut();
    EXPECT_FALSE(o.sans_bac_a_sable);
    EXPECT_FALSE(o.pont.has_value());
    EXPECT_EQ(o.home, "/");
    ::setenv("ORVEL_SANS_BAC_A_SABLE", "1", 1);
    EXPECT_TRUE(Options::par_defaut().sans_bac_a_sable);
    ::setenv("ORVEL_JETON", "", 1);
    ::setenv("TESKU_DONNEES", "/d", 1);
    ::setenv("TESKU_SOCKET", "/d/s", 1);
    EXPECT_FALSE(environnement_present());  // an empty bridge path
    ::setenv("ORVEL_PONT", "/tmp/orvel-1.sock", 1);
    EXPECT_TRUE(environnement_present());  // an empty token passes; the terminal refuses it
    for (const char* v :
         {"ORVEL_SANS_BAC_A_SABLE", "ORVEL_PONT", "ORVEL_JETON", "TESKU_DONNEES", "TESKU_SOCKET"})
        ::unsetenv(v);
    // An exit status holds eight bits, so values are clamped to 0..255. Unclamped, 300 would reach
    // the parent as 44.
    EXPECT_EQ(statut_de_sortie(-3), 0);
    EXPECT_EQ(statut_de_sortie(300), 255);
    EXPECT_EQ(statut_de_sortie(7), 7);
}

TEST(Lanceur, TextesDansLesDeuxLangues) {
    tesku_service::langue::imposer(Langue::Anglais);
    EXPECT_EQ(pas_lance("Claude Code", "this launcher is meant to be used from Gruvelin"),
              "Claude Code was not started: this launcher is meant to be used from Gruvelin. See: "
              "orvel-tesku help");
    // The stop that ends the reason is not doubled.
    EXPECT_EQ(pas_lance("A", "Gruvelin is not responding (x)."),
              "A was not started: Gruvelin is not responding (x). See: orvel-tesku help");
    // A declined confirmation gets no pointer to the help.
    EXPECT_EQ(pas_lance("A", "you did not confirm in the confirmation dialog"),
              "A was not started: you did not confirm in the confirmation dialog.");
    // Outer spaces and final dots go, and the first letter is lowered to follow the colon. "OK"
    // below and "Gruvelin" above keep their capitals.
    EXPECT_EQ(pas_lance("A", "  Le dossier est pris...  "),
              "A was not started: le dossier est pris. See: orvel-tesku help");
    EXPECT_EQ(pas_lance("A", "OK"), "A was not started: OK. See: orvel-tesku help");
    // Lowering this letter gives two code points, so the text grows from two bytes to three for
    // it.
    EXPECT_EQ(pas_lance("A", "\u0130ci"), "A was not started: i\u0307ci. See: orvel-tesku help");
    EXPECT_EQ(pas_lance("A", ""), "A was not started: . See: orvel-tesku help");
    EXPECT_EQ(aide().substr(0, 18), "Gruvelin\n========\n");
    EXPECT_NE(aide().find("\xF0\x9F\xA6\x94"), std::string_view::npos);
    EXPECT_EQ(aide().back(), '\n');
    EXPECT_EQ(aide().find("Touch ID"), std::string_view::npos);  // a dialog asks here
    EXPECT_EQ(ligne_usage(),
              "usage: gruv [--offline] command [args…]   (runs the command on a copy of the "
              "folder; orvel-tesku help)");
    tesku_service::langue::imposer(Langue::Francais);
    EXPECT_EQ(pas_lance("A", "vous n'avez pas confirmé dans la fenêtre de confirmation."),
              "A n'a pas été lancé : vous n'avez pas confirmé dans la fenêtre de confirmation.");
    EXPECT_EQ(pas_lance("A", "Le dossier"),
              "A n'a pas été lancé : le dossier. Voir : orvel-tesku aide");
    EXPECT_NE(aide().find("Quand vous tapez claude"), std::string_view::npos);
    EXPECT_EQ(aide().find("Touch ID"), std::string_view::npos);
    // Without this, later tests in the same process would still run in French.
    tesku_service::langue::imposer(std::nullopt);
}

TEST(Lanceur, StatutsDeLEntree) {
    // Run from a terminal that sets these, the test would otherwise pass the "not under the
    // terminal" case.
    for (const char* v : {"ORVEL_PONT", "ORVEL_JETON", "TESKU_DONNEES", "TESKU_SOCKET"})
        ::unsetenv(v);
    EXPECT_EQ(orvel_tesku::principal({"help"}), 0);
    EXPECT_EQ(orvel_tesku::principal({}), 2);
    EXPECT_EQ(orvel_tesku::principal({"gruv", "--offline"}), 2);
    EXPECT_EQ(orvel_tesku::principal({"gruv", "ls"}), 2);  // not under the terminal
    // Under the terminal but with no service: retried, then status 1.
    ::setenv("ORVEL_PONT", "/nulle/part.sock", 1);
    ::setenv("ORVEL_JETON", "j", 1);
    ::setenv("TESKU_DONNEES", "/nulle", 1);
    ::setenv("TESKU_SOCKET", "/nulle/part/tesku-api.sock", 1);
    // Status 1 tells a service that cannot be reached from the usage and environment refusals,
    // which give 2.
    EXPECT_EQ(orvel_tesku::principal({"gruv", "ls"}), 1);
    for (const char* v : {"ORVEL_PONT", "ORVEL_JETON", "TESKU_DONNEES", "TESKU_SOCKET"})
        ::unsetenv(v);
}
