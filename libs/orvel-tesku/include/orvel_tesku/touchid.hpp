// The presence key and the act of signing with it: a P-256 key whose signatures need the
// person's confirmation. On this system the key is a software one kept in a 0600 key-blob file
// (there is no keychain), and the confirmation is a graphical dialog; the texts keep the
// name the person knows, Touch ID.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "socle/resultat.hpp"

namespace orvel_tesku::touchid {

inline constexpr std::string_view nom_fichier_cle = "cle-secure-enclave";

class SignataireTouchId {
  public:
    // Opens the key of `dossier` (which must exist), or creates it.
    [[nodiscard]] static socle::Resultat<SignataireTouchId, std::string> ouvrir(
        const std::filesystem::path& dossier);
    // Opens the key from the key-blob file of `dossier`, or creates one when there is none.
    [[nodiscard]] static socle::Resultat<SignataireTouchId, std::string> ouvrir_enveloppe(
        const std::filesystem::path& dossier);

    // Asks the person to confirm with a prompt built from `raison`, then signs `message`
    // (DER ECDSA over its SHA-256). None: the person cancelled; nothing is said.
    [[nodiscard]] socle::Resultat<std::optional<std::vector<std::uint8_t>>, std::string> signer(
        std::span<const std::uint8_t> message, std::string_view raison) const;

    [[nodiscard]] const std::vector<std::uint8_t>& enveloppe() const { return enveloppe_; }
    [[nodiscard]] const std::array<std::uint8_t, 65>& cle_publique() const { return cle_publique_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& fichier() const { return fichier_; }

  private:
    friend socle::Resultat<SignataireTouchId, std::string> creer_cle(const std::filesystem::path&);
    std::vector<std::uint8_t> enveloppe_;
    std::array<std::uint8_t, 65> cle_publique_{};
    std::optional<std::filesystem::path> fichier_;
};

// Creates a key that is not kept in a keychain and writes its key-blob file, durably and
// never over an existing one.
[[nodiscard]] socle::Resultat<SignataireTouchId, std::string> creer_cle(
    const std::filesystem::path& dossier);

// The prompt: trimmed, made safe to show, the default of the language in force when empty, at
// most 160 characters.
[[nodiscard]] std::string raison_invite(std::string_view raison);

}  // namespace orvel_tesku::touchid
