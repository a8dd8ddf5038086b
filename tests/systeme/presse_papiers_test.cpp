// A protected job's program writes to the terminal like any program, but the clipboard requests
// among what it writes are ignored, whole or left unfinished for what follows to complete, so
// that it cannot choose what the person pastes next. Outside a job, the shell's still work. Nor
// do the terminal's answers to the job's queries outlive it as the shell's input, nor the modes,
// character set and title it set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "poste.hpp"

namespace {

using systeme::lire;
namespace fs = std::filesystem;

std::string sortie_de(const std::string& commande) {
    std::string s;
    if (FILE* f = popen(commande.c_str(), "r")) {
        char tampon[256];
        for (std::size_t n; (n = std::fread(tampon, 1, sizeof tampon, f)) > 0;) s.append(tampon, n);
        pclose(f);
    }
    return s;
}

TEST(Systeme, UnTravailNeChoisitPasCeQuiSeraColle) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    ASSERT_TRUE(p.demarrer());
    p.cible = p.fenetre();  // its title changes below
    const std::string affichage = "DISPLAY=" + p.x.affichage() + " ";
    auto presse_papiers = [&] {
        return sortie_de(affichage + "xclip -o -selection clipboard 2>/dev/null");
    };
    auto titre = [&] {
        return sortie_de(affichage + "xdotool getwindowname " + std::to_string(p.cible));
    };
    // "libre", from the shell: written.
    ASSERT_TRUE(p.taper("printf '\\e]52;c;bGlicmU=\\a'"));
    ASSERT_TRUE(systeme::attendre([&] { return presse_papiers() == "libre"; })) << presse_papiers();

    // "plante", once whole and once unfinished, from a job.
    const auto erreurs = p.controle_de("lanceur");
    ASSERT_TRUE(
        p.taper("gruv sh -c 'printf \"\\033]52;c;cGxhbnRl\\007\"; printf \"\\033]52;c;cGxhbnRl\"'"
                " 2> '" +
                erreurs.string() + "'"));
    ASSERT_TRUE(p.attendre_en_repondant([&] {
        return lire(erreurs).find("sh finished: nothing changed.") != std::string::npos;
    })) << lire(erreurs);
    // What follows the job (the prompt, then this) would complete the unfinished request; the
    // title set after it shows once every request before it has been dealt with.
    ASSERT_TRUE(p.taper("printf '\\e\\\\\\e]2;apres-le-travail\\a'"));
    ASSERT_TRUE(systeme::attendre([&] {
        return titre().find("apres-le-travail") != std::string::npos;
    })) << titre();
    EXPECT_EQ(presse_papiers(), "libre");

    // The shell's own requests work again once the job has ended.
    ASSERT_TRUE(p.taper("printf '\\e]52;c;YXByZXM=\\a'"));
    EXPECT_TRUE(systeme::attendre([&] { return presse_papiers() == "apres"; })) << presse_papiers();
}

// The job asks the terminal for its attributes and version, the cursor's place, a colour and
// the window's size, and ends without reading the answers: left in the shell's input, its line
// editor would take them for keys (one recalls history, `;` separates commands) and the next
// Enter would run what they make, outside the sandbox. A job can also ask more than the
// terminal, its reply queue and its writer hold, in raw mode so that nothing drops them, and
// be stopped while it asks: the answers to what it left unread come after its end. Either way
// the line typed after the job's summary, from its start, finds nothing behind it.
TEST(Systeme, LesReponsesAUnTravailNeVontPasAuShell) {
    const std::string questions[] = {
        "printf \"\\033[c\\033[>c\\033[6n\\033[5n\\033P\\$qm\\033\\134\\033]10;?\\007"
        "\\033]4;1;?\\007\\033[>q\\033[18t\"; sleep 0.3",
        "stty raw -echo; timeout 2 /usr/bin/printf \"\\033[>q%.0s\" $(seq 20000)",
    };
    for (const auto& job : questions) {
        SCOPED_TRACE(job);
        systeme::Poste p;
        ASSERT_TRUE(p.x.pret());
        ASSERT_TRUE(p.demarrer());
        const auto erreurs = p.controle_de("lanceur");
        ASSERT_TRUE(p.taper("gruv sh -c '" + job + "' 2> '" + erreurs.string() + "'"));
        ASSERT_TRUE(p.attendre_en_repondant([&] {
            return lire(erreurs).find("sh finished: nothing changed.") != std::string::npos;
        })) << lire(erreurs);
        const auto reste = p.controle_de("reste");
        ASSERT_TRUE(p.touches("ctrl+a"));
        ASSERT_TRUE(p.taper("printf '%s|' tampon= >'" + reste.string() + "' "));
        ASSERT_TRUE(systeme::attendre([&] { return fs::exists(reste); }));
        EXPECT_EQ(lire(reste), "tampon=|");
        EXPECT_FALSE(fs::exists(p.projet / "Gruvelin"));
    }
}

// The job leaves the terminal at another size, reporting the mouse and the focus, drawing in
// line-drawing characters, without tab stops, and titled as it chose, then ends. None of it
// outlives the job: the shell finds the window's size, a click after the summary sends it
// nothing, its text reads as it wrote it, tabs included, and the window's title is no longer
// the job's.
TEST(Systeme, CeQuUnTravailRegleNeLuiSurvitPas) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    ASSERT_TRUE(p.demarrer());
    p.cible = p.fenetre();
    const std::string fenetre = std::to_string(p.cible);
    auto titre = [&] {
        return sortie_de("DISPLAY=" + p.x.affichage() + " xdotool getwindowname " + fenetre);
    };
    const auto erreurs = p.controle_de("lanceur");
    const auto taille_avant = p.controle_de("taille-avant"), taille_apres = p.controle_de("taille");
    ASSERT_TRUE(p.taper("stty size > '" + taille_avant.string() + "'"));
    ASSERT_TRUE(systeme::attendre([&] { return !lire(taille_avant).empty(); }));
    ASSERT_TRUE(
        p.taper("gruv sh -c 'stty rows 3 cols 9; printf "
                "\"\\033[?1000h\\033[?1004h\\033(0\\033[3g\\033]2;titre-du-travail\\007\"' 2> '" +
                erreurs.string() + "'"));
    ASSERT_TRUE(p.attendre_en_repondant([&] {
        return lire(erreurs).find("sh finished: nothing changed.") != std::string::npos;
    })) << lire(erreurs);
    EXPECT_EQ(titre().find("titre-du-travail"), std::string::npos) << titre();
    ASSERT_TRUE(p.taper("stty size > '" + taille_apres.string() + "'"));
    ASSERT_TRUE(systeme::attendre([&] { return !lire(taille_apres).empty(); }));
    EXPECT_EQ(lire(taille_apres), lire(taille_avant));

    ASSERT_TRUE(p.x.xdotool("mousemove --window " + fenetre + " 300 120 click 1"));
    const auto reste = p.controle_de("reste");
    ASSERT_TRUE(p.touches("ctrl+a"));
    ASSERT_TRUE(p.taper("printf '%s|' tampon= >'" + reste.string() + "' "));
    auto ecran = [&] {
        std::string s;
        for (const auto& r : p.texte()) s += r + "\n";
        return s;
    };
    ASSERT_TRUE(systeme::attendre([&] { return fs::exists(reste); })) << ecran();
    EXPECT_EQ(lire(reste), "tampon=|");

    ASSERT_TRUE(p.taper("printf 'lisible\\tapres\\n'"));
    auto lisible = [&] {
        const auto rangees = p.texte();
        return std::count_if(rangees.begin(), rangees.end(),
                             [](const std::string& r) { return r == "lisible apres"; }) == 1;
    };
    EXPECT_TRUE(systeme::attendre(lisible, 10)) << ecran();
}

// The job turns mouse reporting on and stops itself, so that the shell has the terminal while
// the job waits: a click then sends the shell nothing either, and once continued the job ends
// as usual.
TEST(Systeme, UnTravailArreteNeLaissePasSesModesAuShell) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    ASSERT_TRUE(p.demarrer());
    p.cible = p.fenetre();
    const auto erreurs = p.controle_de("lanceur");
    const auto arrete = p.controle_de("arrete");
    // Each prompt, the stopped job's included, writes down the shell's jobs.
    ASSERT_TRUE(p.taper("precmd() { jobs > '" + arrete.string() + "' }"));
    ASSERT_TRUE(p.taper("gruv sh -c 'printf \"\\033[?1000h\\033(0\"; kill -STOP $$' 2> '" +
                        erreurs.string() + "'"));
    ASSERT_TRUE(p.attendre_en_repondant([&] {
        return lire(arrete).find("suspended") != std::string::npos;
    })) << lire(erreurs);

    ASSERT_TRUE(p.x.xdotool("mousemove --window " + std::to_string(p.cible) + " 300 120 click 1"));
    const auto reste = p.controle_de("reste");
    ASSERT_TRUE(p.touches("ctrl+a"));
    ASSERT_TRUE(p.taper("printf '%s|' tampon= >'" + reste.string() + "' "));
    ASSERT_TRUE(systeme::attendre([&] { return fs::exists(reste); }));
    EXPECT_EQ(lire(reste), "tampon=|");
    ASSERT_TRUE(p.taper("fg"));
    EXPECT_TRUE(systeme::attendre([&] {
        return lire(erreurs).find("sh finished: nothing changed.") != std::string::npos;
    })) << lire(erreurs);
}

// The job writes output that the terminal takes in slowly (screenfuls of repeats, each cell
// under a link), more than the terminal holds, then a clipboard request and a title behind it,
// and ends at once: the terminal has seconds of it still to read when the job's end is
// announced. What the job wrote stays the job's however long it
// takes: the request and the title never come to pass after the end as the shell's, and the
// person is told that the rest of the job's output is not shown.
TEST(Systeme, LaFinLenteDUnTravailResteLaSienne) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    ASSERT_TRUE(p.demarrer());
    p.cible = p.fenetre();
    const std::string affichage = "DISPLAY=" + p.x.affichage() + " ";
    auto presse_papiers = [&] {
        return sortie_de(affichage + "xclip -o -selection clipboard 2>/dev/null");
    };
    auto titre = [&] {
        return sortie_de(affichage + "xdotool getwindowname " + std::to_string(p.cible));
    };
    ASSERT_TRUE(p.taper("printf '\\e]52;c;bGlicmU=\\a'"));
    ASSERT_TRUE(systeme::attendre([&] { return presse_papiers() == "libre"; })) << presse_papiers();

    const auto erreurs = p.controle_de("lanceur");
    ASSERT_TRUE(p.taper(
        "gruv sh -c 'printf \"\\033]8;;http://a\\007\"; yes \"$(printf \"x\\033[65535b\")\" | "
        "head -n 60000; printf \"\\033]8;;\\007\\033]52;c;ZHUtdHJhdmFpbA==\\007\\033]2;"
        "titre-du-travail\\007fin-du-\\164ravail\\n\"' 2> '" +
        erreurs.string() + "'"));
    ASSERT_TRUE(p.attendre_en_repondant([&] {
        return lire(erreurs).find("sh finished: nothing changed.") != std::string::npos;
    })) << lire(erreurs);
    // Output comes to the screen in order: once the shell's next line shows, whatever the job
    // wrote before it has been dealt with.
    ASSERT_TRUE(p.taper("echo fin-de-$((1+1))"));
    auto ecran = [&] {
        std::string s;
        for (const auto& r : p.texte()) s += r + "\n";
        return s;
    };
    ASSERT_TRUE(systeme::attendre([&] {
        return ecran().find("\nfin-de-2\n") != std::string::npos;
    })) << ecran();
    EXPECT_EQ(presse_papiers(), "libre");
    EXPECT_EQ(titre().find("titre-du-travail"), std::string::npos) << titre();
    // Either the model took in all of the job's output before its end (its last line shows),
    // or the rest was dropped and the person is told so: never both, never neither.
    const auto vu = ecran();
    const bool tout_montre = vu.find("fin-du-travail") != std::string::npos;
    const bool avis = vu.find("came in too slowly: it is not shown.") != std::string::npos;
    EXPECT_NE(tout_montre, avis) << vu;
}

}  // namespace
