// The presence key of this system. Where a machine has a hardware key that signs only after the
// person confirms, this system has a software P-256 key: its private half is the key's "token
// data", kept by the caller in a 0600 file, and the caller asks for the person's confirmation
// (plateforme/confirmation.hpp) before every signature. There is no keychain.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "socle/resultat.hpp"

namespace plateforme::cle_presence {

// The private scalar (32 bytes) and the public key as an uncompressed point (0x04, X, Y). The
// private bytes are wiped when the key is dropped.
class CleLogicielle {
  public:
    CleLogicielle() = default;
    CleLogicielle(std::vector<std::uint8_t> donnees, std::array<std::uint8_t, 65> publique)
        : donnees_(std::move(donnees)), publique_(publique) {}
    CleLogicielle(CleLogicielle&&) noexcept = default;
    CleLogicielle& operator=(CleLogicielle&&) noexcept;
    CleLogicielle(const CleLogicielle&) = delete;
    CleLogicielle& operator=(const CleLogicielle&) = delete;
    ~CleLogicielle();

    [[nodiscard]] const std::vector<std::uint8_t>& donnees() const { return donnees_; }
    [[nodiscard]] const std::array<std::uint8_t, 65>& publique() const { return publique_; }

  private:
    std::vector<std::uint8_t> donnees_;
    std::array<std::uint8_t, 65> publique_{};
};

// A new key from the system's random source.
[[nodiscard]] socle::Resultat<CleLogicielle, std::string> creer();
// The key rebuilt from its token data; fails when the data is not a valid P-256 scalar.
[[nodiscard]] socle::Resultat<CleLogicielle, std::string> depuis_donnees(
    std::span<const std::uint8_t> donnees);
// A DER ECDSA signature (SEQUENCE of r and s) over the SHA-256 of the message.
[[nodiscard]] socle::Resultat<std::vector<std::uint8_t>, std::string> signer(
    const CleLogicielle& cle, std::span<const std::uint8_t> message);
// Whether a DER signature of the message verifies against an uncompressed public key.
[[nodiscard]] bool verifier(std::span<const std::uint8_t> publique,
                            std::span<const std::uint8_t> message,
                            std::span<const std::uint8_t> signature);

}  // namespace plateforme::cle_presence
