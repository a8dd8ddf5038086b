/*
 * Signs a message with a fresh key, checks that the signature holds only for those bytes and that
 * key, then rebuilds the key from its data.
 */
#include <gtest/gtest.h>

#include <string>

#include "plateforme/cle_presence.hpp"

namespace cp = plateforme::cle_presence;

namespace {
// The span borrows the string's storage, so the string must outlive it; a temporary argument lasts
// until the full expression ends.
std::span<const std::uint8_t> octets(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
}  // namespace

TEST(ClePresence, SignatureVerifieeSurLesOctetsExacts) {
    auto cle = cp::creer();
    ASSERT_TRUE(cle.has_value()) << cle.error();
    EXPECT_EQ(cle->donnees().size(), 32u);
    EXPECT_EQ(cle->publique()[0], 0x04);
    // The zero byte is appended as a char because one inside the literal would cut the string
    // short: 17 + 1 + 4 = 22 bytes.
    const std::string message = std::string("tesku-presence-v1") + '\0' + "defi";
    auto sig = cp::signer(*cle, octets(message));
    ASSERT_TRUE(sig.has_value()) << sig.error();
    EXPECT_EQ((*sig)[0], 0x30);  // a DER SEQUENCE
    EXPECT_TRUE(cp::verifier(cle->publique(), octets(message), *sig));
    EXPECT_FALSE(cp::verifier(cle->publique(), octets(message + "x"), *sig));
    auto autre = cp::creer();
    EXPECT_FALSE(cp::verifier(autre->publique(), octets(message), *sig));

    // Rebuilt from its token data, it is the same key.
    auto rebatie = cp::depuis_donnees(cle->donnees());
    ASSERT_TRUE(rebatie.has_value());
    EXPECT_EQ(rebatie->publique(), cle->publique());
    EXPECT_FALSE(cp::depuis_donnees(std::vector<std::uint8_t>(32, 0)).has_value());
    // Right length, refused for its value; the next is a byte short.
    EXPECT_FALSE(cp::depuis_donnees(std::vector<std::uint8_t>(32, 0xFF)).has_value());
    EXPECT_FALSE(cp::depuis_donnees(std::vector<std::uint8_t>(31, 1)).has_value());
}
