// The vault of the two secrets the journal rests on: the Ed25519 seed that signs every entry
// and rollback plan, and the root key that seals the key table. The development build keeps
// them in a plain file with no protection by the system.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "plateforme/fichiers.hpp"
#include "socle/resultat.hpp"
#include "tesku_carnet/crypto.hpp"

namespace tesku_carnet::coffre {

struct ErreurCoffre {
    enum class Cas : std::uint8_t { Indisponible, Abime };
    Cas cas;
    std::string detail;
    // "coffre indisponible (QZ-C01) : {}" or "coffre abîmé : {}"
    [[nodiscard]] std::string texte() const;
    friend bool operator==(const ErreurCoffre&, const ErreurCoffre&) = default;
};

template <class T>
using ResultatCoffre = socle::Resultat<T, ErreurCoffre>;
using Signature = std::array<std::uint8_t, 64>;

class Coffre {
  public:
    virtual ~Coffre() = default;
    [[nodiscard]] virtual bool est_protege() const = 0;
    [[nodiscard]] virtual ResultatCoffre<std::optional<crypto::Cle>> racine() const = 0;
    // Stores the root and rewrites the vault; on failure memory keeps the new root.
    [[nodiscard]] virtual ResultatCoffre<void> ecrire_racine(const crypto::Cle& racine) = 0;
    [[nodiscard]] virtual ResultatCoffre<void> retirer_racine() = 0;
    [[nodiscard]] virtual ResultatCoffre<Signature> signer(
        std::span<const std::uint8_t> message) const = 0;
    [[nodiscard]] virtual ResultatCoffre<std::array<std::uint8_t, 32>> cle_publique() const = 0;
};

inline constexpr std::string_view magie_coffre = "TESKU-COFFRE-NON-PROTEGE-v1\n";

class CoffreFichierNonProtege final : public Coffre {
  public:
    // A new vault with no root; nothing is written until enregistrer().
    CoffreFichierNonProtege(std::filesystem::path chemin, std::span<const std::uint8_t, 32> graine,
                            plateforme::Fichiers& fichiers = plateforme::fichiers_systeme());
    ~CoffreFichierNonProtege() override;
    CoffreFichierNonProtege(const CoffreFichierNonProtege&) = delete;
    CoffreFichierNonProtege& operator=(const CoffreFichierNonProtege&) = delete;

    [[nodiscard]] static ResultatCoffre<std::unique_ptr<CoffreFichierNonProtege>> analyser(
        std::filesystem::path chemin, std::span<const std::uint8_t> octets,
        plateforme::Fichiers& fichiers = plateforme::fichiers_systeme());
    // Reads the file, or makes a fresh vault (and writes it) when it does not exist.
    [[nodiscard]] static ResultatCoffre<std::unique_ptr<CoffreFichierNonProtege>> ouvrir_ou_creer(
        const std::filesystem::path& chemin,
        plateforme::Fichiers& fichiers = plateforme::fichiers_systeme());

    // Writes the file durably, mode 0600.
    [[nodiscard]] ResultatCoffre<void> enregistrer();

    [[nodiscard]] bool est_protege() const override { return false; }
    [[nodiscard]] ResultatCoffre<std::optional<crypto::Cle>> racine() const override {
        return racine_;
    }
    [[nodiscard]] ResultatCoffre<void> ecrire_racine(const crypto::Cle& racine) override;
    [[nodiscard]] ResultatCoffre<void> retirer_racine() override;
    [[nodiscard]] ResultatCoffre<Signature> signer(
        std::span<const std::uint8_t> message) const override;
    [[nodiscard]] ResultatCoffre<std::array<std::uint8_t, 32>> cle_publique() const override {
        return publique_;
    }

  private:
    std::filesystem::path chemin_;
    plateforme::Fichiers& fichiers_;
    std::array<std::uint8_t, 32> graine_{};
    std::array<std::uint8_t, 64> secrete_{};  // libsodium's expanded signing key
    std::array<std::uint8_t, 32> publique_{};
    std::optional<crypto::Cle> racine_;
};

}  // namespace tesku_carnet::coffre
