/*
 * Answers the confirmation dialog with real key presses on a virtual X display, then checks the
 * cases where no dialog can open. The request blocks its own thread while the test thread types,
 * and a future carries the answer back. The last test covers text escaping alone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "gruv_test/xvfb.hpp"
#include "plateforme/confirmation.hpp"

using plateforme::confirmation::Demande;
using plateforme::confirmation::Reponse;

namespace {

Demande demande() {
    // The dialog's own buttons: alt+o confirms, Escape cancels.
    return Demande{"Garder les changements de Claude Code ?\nLigne deux 100 %", "", ""};
}

// Answers the dialog with a key once its window is there.
std::future<socle::Resultat<Reponse, std::string>> repondre(const gruv_test::Xvfb& x,
                                                            const std::string& touche) {
    // `std::launch::async` matters: a deferred task would not start before `get()`, and `wait_for`
    // would never report it ready.
    auto reponse = std::async(std::launch::async,
                              [] { return plateforme::confirmation::demander(demande()); });
    // The predicate is true once the answer has arrived, waiting up to 200 ms per call.
    EXPECT_TRUE(x.presser(".", touche, [&] {
        return reponse.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    }));
    return reponse;
}

}  // namespace

TEST(Confirmation, ConfirmeeEtAnnuleeDansUneVraieFenetre) {
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    auto oui = repondre(x, "alt+o");
    auto r = oui.get();
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, Reponse::Confirmee);
    auto non = repondre(x, "Escape");
    EXPECT_EQ(non.get().value(), Reponse::Annulee);
}

TEST(Confirmation, SansAffichageNiProgrammeCEstUneErreur) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    auto sans = plateforme::confirmation::demander(demande());
    ASSERT_FALSE(sans.has_value());
    EXPECT_EQ(sans.error(), "aucun affichage pour la fenêtre de confirmation");
    ::setenv("DISPLAY", ":9999", 1);
    // DISPLAY is set again by now, so the missing display no longer explains the failure.
    Demande absente = demande();
    absente.programme = "/nulle/part/pinentry";
    EXPECT_FALSE(plateforme::confirmation::demander(absente).has_value());
    // A display that does not answer is an error, never a confirmation.
    auto muet = plateforme::confirmation::demander(demande());
    EXPECT_FALSE(muet.has_value());
    ::unsetenv("DISPLAY");
}

TEST(Confirmation, EchappementDuProtocole) {
    // A raw newline would end a protocol line early, and a bare "%" would read as an escape; byte
    // 0x1B becomes "%1B".
    EXPECT_EQ(plateforme::confirmation::echapper("a%b\nc\r\x1b"), "a%25b%0Ac%0D%1B");
    // UTF-8 bytes above 0x7F pass unchanged.
    EXPECT_EQ(plateforme::confirmation::echapper("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
}
