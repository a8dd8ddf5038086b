/*
 * Checks that ESSAYER passes errors up, that unsigned arithmetic clamps at its bounds, that
 * hexadecimal converts both ways, and that a moved descriptor is closed by its last owner.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>
#include <vector>

#include "socle/descripteur.hpp"
#include "socle/hexa.hpp"
#include "socle/resultat.hpp"
#include "socle/sature.hpp"

namespace {

socle::Resultat<int, std::string> moitie(int n) {
    if (n % 2) return socle::echec(std::string("impair"));
    return n / 2;
}

socle::Resultat<int, std::string> quart(int n) {
    int m = ESSAYER(moitie(n));
    return ESSAYER(moitie(m));
}

socle::Resultat<void, std::string> verifier_pair(int n) {
    // Only the error matters here; the halved value is dropped.
    ESSAYER(moitie(n));
    return {};
}

}  // namespace

TEST(Resultat, EssayerRemonteLErreurEtDonneLaValeur) {
    EXPECT_EQ(quart(8).value(), 2);
    // 6 halves to 3, so the error comes from the second moitie call, not the first.
    EXPECT_EQ(quart(6).error(), "impair");
    EXPECT_TRUE(verifier_pair(2).has_value());
    EXPECT_EQ(verifier_pair(3).error(), "impair");
}

TEST(Sature, NeRevientJamaisEnArriere) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // Plain unsigned addition would wrap to 3 here.
    EXPECT_EQ(socle::ajouter_sature(max - 1, 5), max);
    EXPECT_EQ(socle::ajouter_sature(2, 3), 5u);
    EXPECT_EQ(socle::multiplier_sature(max / 2, 3), max);
    EXPECT_EQ(socle::soustraire_sature(3, 5), 0u);
}

TEST(Hexa, AllerRetour) {
    const std::vector<std::uint8_t> octets{0x00, 0xAB, 0x7F};
    EXPECT_EQ(socle::vers_hexa(octets), "00ab7f");
    EXPECT_EQ(socle::depuis_hexa("00AB7f").value(), octets);
    // Odd length: a byte needs two digits.
    EXPECT_FALSE(socle::depuis_hexa("0").has_value());
    EXPECT_FALSE(socle::depuis_hexa("0g").has_value());
}

TEST(Descripteur, FermeALaFinEtSeDeplace) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        socle::Descripteur d(fd);
        socle::Descripteur e = std::move(d);
        // The moved-from state is what is tested here.
        // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
        EXPECT_FALSE(d.valide());
        EXPECT_EQ(e.get(), fd);
    }
    // F_GETFD fails once the number is closed; nothing may open a file between the block's end and
    // this call, or the number could be reused.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}
