/*
 * Exercises the signer from its key file to the confirmation dialog. Opening a folder creates the
 * key or finds the existing one, and a damaged file gives an error and stays as it was. Signing
 * has three outcomes: an error, an empty optional when the user cancels, or a signature that
 * verifies against the public key. Compared messages depend on the language, so the tests impose
 * one first and lift it afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "gruv_test/dossier.hpp"
#include "gruv_test/xvfb.hpp"
#include "orvel_tesku/touchid.hpp"
#include "plateforme/cle_presence.hpp"
#include "tesku_service/langue.hpp"

namespace fs = std::filesystem;
using namespace orvel_tesku::touchid;
using tesku_service::langue::Langue;

namespace {

std::vector<std::uint8_t> lire(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ecrire(const fs::path& p, const std::vector<std::uint8_t>& o) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(o.data()), static_cast<std::streamsize>(o.size()));
}

// Signs under a real dialog, answered with `touche` once its window is there.
auto signer_avec(const gruv_test::Xvfb& x, const SignataireTouchId& s,
                 const std::vector<std::uint8_t>& m, const std::string& touche) {
    // Signing waits for the dialog's answer, so it runs on its own thread while this one presses
    // the key. The captures by reference hold because f.get() waits for the end before the
    // function returns.
    auto f = std::async(std::launch::async, [&] { return s.signer(m, "garder les changements"); });
    // An EXPECT and not an ASSERT, because ASSERT macros return without a value and this function
    // returns one.
    EXPECT_TRUE(x.presser(".", touche, [&] {
        return f.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    }));
    return f.get();
}

}  // namespace

TEST(TouchId, CleCreeePuisRetrouvee) {
    gruv_test::DossierTemporaire d;
    auto premier = SignataireTouchId::ouvrir(d.chemin());
    ASSERT_TRUE(premier.has_value()) << premier.error();
    const fs::path fichier = d / std::string(nom_fichier_cle);
    ASSERT_EQ(premier->fichier(), fichier);
    struct stat st {};
    ASSERT_EQ(::stat(fichier.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 13 + 32 + 65);
    auto second = SignataireTouchId::ouvrir(d.chemin());
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(second->cle_publique(), premier->cle_publique());
    // Never written over: a second creation fails and the first file is intact.
    EXPECT_FALSE(creer_cle(d.chemin()).has_value());
    // Opening again must give the same public key, which shows that the refused creation left the
    // stored key alone.
    EXPECT_EQ(SignataireTouchId::ouvrir(d.chemin())->cle_publique(), premier->cle_publique());
}

TEST(TouchId, FichierAbimeJamaisRemplace) {
    gruv_test::DossierTemporaire d;
    ASSERT_TRUE(SignataireTouchId::ouvrir(d.chemin()).has_value());
    const fs::path fichier = d / std::string(nom_fichier_cle);
    const auto bon = lire(fichier);
    std::vector<std::vector<std::uint8_t>> abimes;
    abimes.emplace_back(bon.begin(), bon.begin() + 12);
    auto zero = bon;
    // The length stays right here, so a check on the file size alone would let this image through.
    zero[11] = zero[12] = 0;
    abimes.push_back(zero);
    auto long_ = bon;
    long_.push_back(0);
    abimes.push_back(long_);
    auto altere = bon;
    // One flipped bit in the last byte, again with the right length: the content itself has to be
    // checked.
    altere.back() ^= 1;
    abimes.push_back(altere);
    tesku_service::langue::imposer(Langue::Anglais);
    for (const auto& image : abimes) {
        ecrire(fichier, image);
        auto r = SignataireTouchId::ouvrir(d.chemin());
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(),
                  "Damaged presence key (" + fichier.string() + "). Nothing was signed.");
        // A missing file makes ouvrir create a key, so this comparison proves that a damaged one
        // is not taken for missing and replaced.
        EXPECT_EQ(lire(fichier), image);
    }
    tesku_service::langue::imposer(std::nullopt);
}

TEST(TouchId, RaisonDeLInvite) {
    tesku_service::langue::imposer(Langue::Anglais);
    EXPECT_EQ(raison_invite("   "), "confirm a decision in Gruvelin");
    tesku_service::langue::imposer(Langue::Francais);
    // A no-break space counts as blank too, so this reason gives way to the default sentence.
    EXPECT_EQ(raison_invite(" \xC2\xA0"), "confirmer une décision dans Gruvelin");
    tesku_service::langue::imposer(std::nullopt);
    EXPECT_EQ(raison_invite("a\x1b[31mb"), "a\xEF\xBF\xBD[31mb");
    const std::string longue(200, 'x');
    // The cut text is 159 characters plus the ellipsis, 160 in all. The limit counts characters,
    // since the ellipsis alone takes three bytes in UTF-8; exactly 160 passes uncut below.
    EXPECT_EQ(raison_invite(longue), std::string(159, 'x') + "…");
    EXPECT_EQ(raison_invite(std::string(160, 'y')), std::string(160, 'y'));
}

TEST(TouchId, SignatureSousUneVraieFenetre) {
    gruv_test::DossierTemporaire d;
    gruv_test::Xvfb x;
    ASSERT_TRUE(x.pret());
    auto s = SignataireTouchId::ouvrir(d.chemin());
    ASSERT_TRUE(s.has_value()) << s.error();
    const std::vector<std::uint8_t> message{'d', 'e', 'f', 'i'};
    auto oui = signer_avec(x, *s, message, "alt+o");
    ASSERT_TRUE(oui.has_value()) << oui.error();
    // The outer level tells whether the dialog worked, the inner one whether the user agreed,
    // hence the double dereference below.
    ASSERT_TRUE(oui->has_value());
    EXPECT_TRUE(plateforme::cle_presence::verifier(s->cle_publique(), message, **oui));
    auto non = signer_avec(x, *s, message, "Escape");
    ASSERT_TRUE(non.has_value()) << non.error();
    EXPECT_FALSE(non->has_value());  // cancelled: no signature, no message
}

TEST(TouchId, SansAffichageJamaisDeSignature) {
    gruv_test::DossierTemporaire d;
    auto s = SignataireTouchId::ouvrir(d.chemin());
    ASSERT_TRUE(s.has_value());
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    tesku_service::langue::imposer(Langue::Anglais);
    auto r = s->signer(std::vector<std::uint8_t>{1}, "x");
    tesku_service::langue::imposer(std::nullopt);
    // A missing display is an error and not an empty optional, so a caller can tell it from a
    // cancelled dialog.
    ASSERT_FALSE(r.has_value());
    // The text was composed inside signer, so lifting the language before this comparison does not
    // alter it. Only the surrounding sentences follow the language; the detail in parentheses
    // stays French.
    EXPECT_EQ(r.error(),
              "The confirmation dialog did not confirm (aucun affichage pour la fenêtre de "
              "confirmation; code 0). "
              "Nothing was done.");
}
