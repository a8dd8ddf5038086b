// A program that cannot start (a name the system does not know, as `gruv npm` on a system
// without npm): the launcher says so in one line, and nothing anywhere says that it went well.
#include <gtest/gtest.h>

#include "poste.hpp"

namespace {

using systeme::lire;

TEST(Systeme, UnProgrammeQuiNePartPasNEstPasUnSucces) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    const auto avant = systeme::instantane(p.projet);
    ASSERT_TRUE(p.demarrer());
    const auto erreurs = p.controle_de("lanceur");
    const auto code = p.controle_de("code");
    ASSERT_TRUE(p.taper("gruv programme-introuvable 2> '" + erreurs.string() + "'; echo $? > '" +
                        code.string() + "'"));
    ASSERT_TRUE(p.attendre_en_repondant([&] { return !lire(code).empty(); })) << lire(erreurs);
    p.photo("echec-lancement");
    EXPECT_NE(lire(erreurs).find("programme-introuvable could not be started (No such file or "
                                 "directory); nothing changed."),
              std::string::npos)
        << lire(erreurs);
    EXPECT_EQ(lire(erreurs).find("finished"), std::string::npos) << lire(erreurs);
    EXPECT_EQ(systeme::instantane(p.projet), avant);
}

}  // namespace
