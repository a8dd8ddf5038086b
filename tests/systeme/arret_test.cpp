// A job that stops in the real terminal takes nothing of it along: none of the processes it
// left waiting (one as a group of its own, one from a session of its own, one a thread whose
// process's first thread has ended) reads what the person types at the shell meanwhile.
#include <gtest/gtest.h>

#include "poste.hpp"

namespace {

using systeme::attendre;
using systeme::lire;

bool montre(const systeme::Poste& p, const std::string& texte) {
    for (const auto& ligne : p.texte())
        if (ligne.find(texte) != std::string::npos) return true;
    return false;
}

TEST(Systeme, UnTravailArreteNeLaisseRienLireDuTerminal) {
    // The launcher, and its copy that builds the sandbox as on a kernel without Landlock.
    for (const char* lanceur : {GRUV_LANCEUR, GRUV_LANCEUR_ANCIEN_NOYAU}) {
        systeme::Poste p;
        ASSERT_TRUE(p.x.pret());
        systeme::fs::copy_file(GRUV_SONDE_HOSTILE, p.d / "bin" / "sonde");
        ASSERT_TRUE(p.demarrer());
        const auto sortie = p.controle_de("sortie"), erreurs = p.controle_de("lanceur");
        ASSERT_TRUE(p.taper(std::string(lanceur) + " gruv sonde voler-terminal soi > '" +
                            sortie.string() + "' 2> '" + erreurs.string() + "'"));
        // The person consents to the folder's protection first.
        ASSERT_TRUE(p.attendre_en_repondant([&] {
            return lire(sortie).find("pret\n") != std::string::npos;
        })) << lanceur
            << lire(erreurs);
        ASSERT_TRUE(attendre([&] { return montre(p, "suspended"); })) << lanceur;
        ASSERT_TRUE(p.taper("echo tape-$((6*7)) > '" + p.controle_de("tape").string() + "'"));
        EXPECT_TRUE(attendre([&] { return lire(p.controle_de("tape")) == "tape-42\n"; }, 10))
            << lanceur << "\n"
            << lire(sortie);
        p.photo("arret");
        ASSERT_TRUE(p.taper("fg"));
        EXPECT_TRUE(attendre([&] { return lire(sortie).find("repris\n") != std::string::npos; }))
            << lanceur << lire(sortie);
        EXPECT_TRUE(attendre([&] {
            return lire(erreurs).find("sonde finished: nothing changed.") != std::string::npos;
        })) << lanceur
            << lire(erreurs);
        EXPECT_EQ(lire(sortie).find("vole="), std::string::npos) << lanceur << lire(sortie);
    }
}

}  // namespace
