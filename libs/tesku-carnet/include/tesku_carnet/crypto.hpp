// Keys, sealing and domain-separated digests of the journal. Every secret is a 32-byte key
// drawn from the system's random source and wiped when dropped; every sealed text is a fresh
// 12-byte nonce, the ChaCha20-Poly1305 ciphertext and its 16-byte tag, the associated data
// being rebuilt by both sides and never stored.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tesku_objets/cbor/lectures.hpp"
#include "tesku_objets/condense.hpp"

namespace tesku_carnet::crypto {

using tesku_objets::condense::Condense;

// One fixed domain text per use, so that no digest, seal or name can stand for another.
namespace domaine {
inline constexpr std::string_view segment = "tesku-carnet:segment";  // frames of a day segment
inline constexpr std::string_view corps = "tesku-carnet:corps";      // sealed entry bodies
inline constexpr std::string_view entree = "tesku-carnet:entree";    // entry digest
inline constexpr std::string_view personne = "tesku-nom-personne";   // person directory names
inline constexpr std::string_view table = "tesku-table-cles-1";      // the sealed key table
inline constexpr std::string_view adresse = "tesku-magasin-adr";     // store addresses
inline constexpr std::string_view bloc = "tesku-magasin-bloc";       // store blocks
inline constexpr std::string_view plan = "tesku-plan-retour";        // rollback plan digest
static_assert(segment.size() == 20 && corps.size() == 18 && entree.size() == 19 &&
              personne.size() == 18 && table.size() == 18 && adresse.size() == 17 &&
              bloc.size() == 18 && plan.size() == 17);
}  // namespace domaine

inline constexpr std::size_t taille_nonce = 12;
inline constexpr std::size_t taille_etiquette = 16;
inline constexpr std::size_t surcout_scelle = taille_nonce + taille_etiquette;

// Overwrites memory in a way the compiler may not remove.
void effacer(void* p, std::size_t n) noexcept;
// Overwrites a buffer over its whole capacity, then empties it.
void effacer(std::vector<std::uint8_t>& v) noexcept;

void aleatoire(std::span<std::uint8_t> sortie) noexcept;

// A 32-byte symmetric key, zeroed when dropped.
class Cle {
  public:
    Cle() = default;
    explicit Cle(std::span<const std::uint8_t, 32> octets);
    Cle(const Cle& autre) : octets_(autre.octets_) {}
    Cle& operator=(const Cle& autre) {
        octets_ = autre.octets_;
        return *this;
    }
    ~Cle() { effacer(octets_.data(), octets_.size()); }

    [[nodiscard]] static Cle aleatoire();
    [[nodiscard]] const std::array<std::uint8_t, 32>& octets() const { return octets_; }
    friend bool operator==(const Cle&, const Cle&) = default;

  private:
    std::array<std::uint8_t, 32> octets_{};
};

// A 32-byte store address (not secret).
struct Adresse {
    std::array<std::uint8_t, 32> octets{};
    [[nodiscard]] std::string hexa() const;
    friend bool operator==(const Adresse&, const Adresse&) = default;
    friend auto operator<=>(const Adresse&, const Adresse&) = default;
};

// Nonce, ciphertext and tag; nothing when the cipher refuses the input.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> sceller(
    const Cle& cle, std::span<const std::uint8_t> donnees_associees,
    std::span<const std::uint8_t> clair);
// The plaintext, or nothing for a text shorter than 28 bytes or one that fails to authenticate.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ouvrir(
    const Cle& cle, std::span<const std::uint8_t> donnees_associees,
    std::span<const std::uint8_t> scelle);

// The same cipher with a nonce given by the caller and not stored: ciphertext then tag.
[[nodiscard]] bool chiffrer_avec_nonce(const Cle& cle, std::span<const std::uint8_t, 12> nonce,
                                       std::span<const std::uint8_t> donnees_associees,
                                       std::span<const std::uint8_t> clair,
                                       std::vector<std::uint8_t>& sortie);
[[nodiscard]] bool dechiffrer_avec_nonce(const Cle& cle, std::span<const std::uint8_t, 12> nonce,
                                         std::span<const std::uint8_t> donnees_associees,
                                         std::span<const std::uint8_t> scelle,
                                         std::vector<std::uint8_t>& sortie);

// SHA-256 of the domain text, one 0x00 byte, then the data.
[[nodiscard]] Condense condense_domaine(std::string_view domaine, std::span<const std::uint8_t> d);

// HMAC-SHA-256 over pieces given in turn.
class Hmac {
  public:
    explicit Hmac(const Cle& cle);
    ~Hmac();
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;
    void ajouter(std::span<const std::uint8_t> octets);
    void ajouter(std::string_view octets);
    [[nodiscard]] std::array<std::uint8_t, 32> terminer();

  private:
    void* mac_ = nullptr;
    void* ctx_ = nullptr;
};

// Ed25519 (RFC 8032) with strict verification: canonical S, no small-order point or key.
[[nodiscard]] bool cle_publique_valide(std::span<const std::uint8_t, 32> publique);
[[nodiscard]] bool verifier_ed25519(std::span<const std::uint8_t, 32> publique,
                                    std::span<const std::uint8_t> message,
                                    std::span<const std::uint8_t> signature);

}  // namespace tesku_carnet::crypto

// A key is a byte string of exactly 32 bytes; the buffer it was read through is wiped.
template <>
struct tesku_objets::cbor::Codec<tesku_carnet::crypto::Cle> {
    static void ecrire(Ecrivain& e, const Dialecte&, const tesku_carnet::crypto::Cle& c) {
        e.chaine_octets(c.octets());
    }
    static ResultatLecture<void> lire(Lecteur& l, tesku_carnet::crypto::Cle& c);
};

// An address is a byte field of exactly 32 bytes.
template <>
struct tesku_objets::cbor::Codec<tesku_carnet::crypto::Adresse> {
    static void ecrire(Ecrivain& e, const Dialecte& d, const tesku_carnet::crypto::Adresse& a) {
        if (d.octets_en_chaine)
            e.chaine_octets(a.octets);
        else
            e.tableau_octets(a.octets);
    }
    static ResultatLecture<void> lire(Lecteur& l, tesku_carnet::crypto::Adresse& a);
};
