// Presence proofs: the service issues a challenge, the person's terminal signs its message
// with the person's key, and the signed answer becomes a proof that one later request may use
// once, for the same person, channel, verb and value, within 300,000 ms.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_objets/cbor/champs.hpp"
#include "tesku_objets/listes.hpp"

namespace tesku_travaux::presence {

using tesku_objets::NiveauPresence;
using tesku_objets::TypeCle;
using tesku_objets::VerbeDefi;
using Octets32 = std::array<std::uint8_t, 32>;

// How long a challenge, a proof and a remembered presence last.
inline constexpr std::uint64_t duree_ms = 300'000;

struct Defi {
    Octets32 nonce{};
    std::string personne;
    std::string tube;
    VerbeDefi verbe = VerbeDefi::DecisionAction;
    std::string valeur;
    std::uint64_t emis = 0;

    // The bytes a proof signs: "tesku-presence-v1", a zero byte, then this challenge as the
    // socket carries it (a map of the six fields, the nonce as an array of integers).
    [[nodiscard]] std::vector<std::uint8_t> message() const;

    friend bool operator==(const Defi&, const Defi&) = default;
    static constexpr std::string_view description = "struct Defi";
    static constexpr auto champs =
        std::tuple{tesku_objets::cbor::champ("nonce", &Defi::nonce),
                   tesku_objets::cbor::champ("personne", &Defi::personne),
                   tesku_objets::cbor::champ("tube", &Defi::tube),
                   tesku_objets::cbor::champ("verbe", &Defi::verbe),
                   tesku_objets::cbor::champ("valeur", &Defi::valeur),
                   tesku_objets::cbor::champ("emis", &Defi::emis)};
};

enum class ErreurPresence : std::uint8_t {
    AucunePreuve,
    AucuneCle,
    DefiInconnu,
    DefiExpire,
    AutrePersonneOuTube,
    AutreVerbe,
    AutreValeur,
    NiveauInsuffisant,
    SignatureInvalide,
    EntreeInjectee,
    PresenceRefusee,
    CleDejaEnregistree,
    CleMalFormee,
};
[[nodiscard]] std::string_view texte(ErreurPresence e);

// A person's public key, checked to be a point of its curve.
class ClePublique {
  public:
    [[nodiscard]] static socle::Resultat<ClePublique, ErreurPresence> nouvelle(
        TypeCle type, std::span<const std::uint8_t> octets);
    [[nodiscard]] TypeCle type() const { return type_; }
    [[nodiscard]] const std::vector<std::uint8_t>& octets() const { return octets_; }

  private:
    ClePublique(TypeCle t, std::vector<std::uint8_t> o) : type_(t), octets_(std::move(o)) {}
    TypeCle type_;
    std::vector<std::uint8_t> octets_;
};

class VerificateurSignature {
  public:
    virtual ~VerificateurSignature() = default;
    [[nodiscard]] virtual bool verifier(const ClePublique& cle,
                                        std::span<const std::uint8_t> message,
                                        std::span<const std::uint8_t> signature) const = 0;
};

// Ed25519 (libsodium, strict) and ECDSA P-256 over SHA-256 (OpenSSL), the signature in its
// DER form or as the 64 bytes r || s.
class VerificateurStandard final : public VerificateurSignature {
  public:
    [[nodiscard]] bool verifier(const ClePublique& cle, std::span<const std::uint8_t> message,
                                std::span<const std::uint8_t> signature) const override;
};

class SourceAleatoire {
  public:
    virtual ~SourceAleatoire() = default;
    virtual void remplir(std::span<std::uint8_t> sortie) = 0;
};

// The system's random source (libsodium).
class AleaSysteme final : public SourceAleatoire {
  public:
    void remplir(std::span<std::uint8_t> sortie) override;
};

struct ReponseSignee {
    std::vector<std::uint8_t> signature;
    Octets32 nonce{};
};
struct ReponseRefusee {
    Octets32 nonce{};
};
using ReponseDefi = std::variant<ReponseSignee, ReponseRefusee>;

// Whether consuming a proof lets later requests of the same class pass without one.
enum class Memorisation : std::uint8_t { Jamais, Carnet };

class ServicePresence {
  public:
    // The verifier and the random source stay the caller's and must outlive the service.
    [[nodiscard]] static ServicePresence nouveau(const VerificateurSignature& verificateur,
                                                 SourceAleatoire& alea);

    void remplacer_cle(const std::string& personne, ClePublique cle);
    [[nodiscard]] socle::Resultat<void, ErreurPresence> enregistrer_cle(const std::string& personne,
                                                                        ClePublique cle);
    [[nodiscard]] bool a_une_cle(const std::string& personne) const {
        return cles_.contains(personne);
    }
    // The registered keys, by person.
    [[nodiscard]] const std::map<std::string, ClePublique>& cles() const { return cles_; }

    // Also forgets every challenge, proof and remembered presence older than `duree_ms`.
    [[nodiscard]] Defi emettre_defi(const std::string& personne, const std::string& tube,
                                    VerbeDefi verbe, const std::string& valeur,
                                    std::uint64_t maintenant);

    // The open challenge is removed whatever the outcome; a good signature gives the
    // reference of a new proof of level `hello`.
    [[nodiscard]] socle::Resultat<Octets32, ErreurPresence> recevoir(const ReponseDefi& reponse,
                                                                     std::uint64_t maintenant);

    // A proof is removed once presented, whether or not it fits: it serves once.
    [[nodiscard]] socle::Resultat<void, ErreurPresence> consommer(
        const std::string& personne, const std::string& tube, const std::optional<Octets32>& preuve,
        VerbeDefi verbe, const std::string& valeur, std::uint8_t niveau_requis,
        Memorisation memorisation, std::uint64_t maintenant);

  private:
    struct Preuve {
        std::string personne;
        std::string tube;
        VerbeDefi verbe;
        std::string valeur;
        NiveauPresence niveau;
        std::uint64_t emis;
    };
    struct Souvenir {
        std::string personne;
        std::string tube;
        Memorisation classe;
        std::uint64_t depuis;
    };

    ServicePresence(const VerificateurSignature& v, SourceAleatoire& a)
        : verificateur_(&v), alea_(&a) {}
    void oublier_anciens(std::uint64_t maintenant);

    const VerificateurSignature* verificateur_;
    SourceAleatoire* alea_;
    std::map<std::string, ClePublique> cles_;
    std::map<Octets32, Defi> defis_;
    std::map<Octets32, Preuve> preuves_;
    std::vector<Souvenir> souvenirs_;
};

}  // namespace tesku_travaux::presence
