/*
 * Issues presence challenges, checks the signed answers and hands out proofs that later requests
 * consume. A challenge waits under its nonce until an answer arrives; the message is then rebuilt
 * from the stored challenge and checked with the person's registered key, and success stores a
 * proof under a fresh random reference. Consuming that proof compares it with the request and may
 * leave a remembered presence that covers later requests for a while. Challenges and proofs are
 * removed before they are judged, so a failed attempt uses them up too. The helpers at the top
 * adapt libsodium and OpenSSL to these steps.
 */
#include "tesku_travaux/presence.hpp"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/params.h>
#include <sodium.h>

#include <algorithm>
#include <array>

#include "tesku_objets/cbor/codec.hpp"

namespace tesku_travaux::presence {

namespace {

constexpr std::string_view domaine = "tesku-presence-v1";

// Indexed by the value of the error, so the order must follow ErreurPresence exactly.
constexpr std::array<std::string_view, 13> textes{
    "presence_requise : aucune preuve",
    "presence_requise : aucune clé de présence enregistrée",
    "presence_requise : défi inconnu ou déjà utilisé",
    "presence_requise : défi expiré",
    "presence_requise : preuve d'une autre personne ou d'un autre tube",
    "presence_requise : preuve obtenue pour un autre verbe",
    "presence_requise : preuve obtenue pour une autre valeur",
    "presence_requise : niveau insuffisant",
    "presence_requise : signature invalide",
    "presence_requise : entrée injectée",
    "presence_refusee",
    "clé de présence déjà enregistrée",
    "clé de présence mal formée",
};

// A clock that went back gives age 0 instead of a huge unsigned difference: from 5,000 to 4,000 is
// 0, not a wrapped number that would expire everything.
std::uint64_t age(std::uint64_t depuis, std::uint64_t maintenant) {
    return maintenant > depuis ? maintenant - depuis : 0;
}

// Initialisation runs once and its outcome is kept, so a failure lasts for the life of the
// process.
bool sodium_pret() {
    static const bool pret = ::sodium_init() >= 0;
    return pret;
}

// Frees the group on every return path of the function that holds it.
struct GroupeP256 {
    EC_GROUP* g = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    ~GroupeP256() { EC_GROUP_free(g); }
};

// The key as an OpenSSL key object, or nothing when the bytes are no point of the curve.
EVP_PKEY* cle_p256(std::span<const std::uint8_t> octets) {
    GroupeP256 groupe;
    EC_POINT* point = EC_POINT_new(groupe.g);
    // The order matters: the later checks need a decoded point. The point at infinity has a valid
    // encoding but is no usable public key, hence the last test.
    bool bon = point != nullptr &&
               EC_POINT_oct2point(groupe.g, point, octets.data(), octets.size(), nullptr) == 1 &&
               EC_POINT_is_on_curve(groupe.g, point, nullptr) == 1 &&
               EC_POINT_is_at_infinity(groupe.g, point) == 0;
    EC_POINT_free(point);
    if (!bon) return nullptr;
    // The caller owns the returned key and must free it.
    EVP_PKEY* cle = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    if (ctx == nullptr) return nullptr;
    // The parameter list only points at these buffers, so they must live until the key has been
    // built. The length 0 below makes OpenSSL measure the string itself.
    std::array<char, 16> courbe{"prime256v1"};
    std::vector<std::uint8_t> pub(octets.begin(), octets.end());
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("group", courbe.data(), 0),
                           OSSL_PARAM_construct_octet_string("pub", pub.data(), pub.size()),
                           OSSL_PARAM_construct_end()};
    if (EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &cle, EVP_PKEY_PUBLIC_KEY, params) != 1)
        cle = nullptr;
    EVP_PKEY_CTX_free(ctx);
    return cle;
}

// r || s as the DER form OpenSSL verifies.
std::vector<std::uint8_t> der_de_brut(std::span<const std::uint8_t> brut) {
    // The input must be exactly 64 bytes, which the caller has checked: two big-endian numbers of
    // 32 bytes each. An empty result means the conversion failed.
    ECDSA_SIG* sig = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(brut.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(brut.data() + 32, 32, nullptr);
    std::vector<std::uint8_t> der;
    // ECDSA_SIG_set0 takes ownership only on success. Clearing both pointers then keeps the frees
    // below from releasing them twice; on failure they still belong to this function.
    if (sig != nullptr && r != nullptr && s != nullptr && ECDSA_SIG_set0(sig, r, s) == 1) {
        r = s = nullptr;  // owned by sig now
        // The first call only measures. The second writes and advances the pointer it is given,
        // which is why it gets a copy rather than the vector's own.
        int n = i2d_ECDSA_SIG(sig, nullptr);
        if (n > 0) {
            der.resize(static_cast<std::size_t>(n));
            unsigned char* p = der.data();
            i2d_ECDSA_SIG(sig, &p);
        }
    }
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(sig);
    return der;
}

bool verifier_p256(std::span<const std::uint8_t> cle_octets, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature) {
    EVP_PKEY* cle = cle_p256(cle_octets);
    if (cle == nullptr) return false;
    std::vector<std::uint8_t> der;
    // Length alone chooses the format: 64 bytes are read as r || s, any other length as DER.
    if (signature.size() == 64) {
        der = der_de_brut(signature);
    } else {
        der.assign(signature.begin(), signature.end());
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // OpenSSL can return 0 or a negative value on failure, so only a result equal to 1 counts as
    // valid.
    const bool bon =
        ctx != nullptr && !der.empty() &&
        EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, cle) == 1 &&
        EVP_DigestVerify(ctx, der.data(), der.size(), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(cle);
    return bon;
}

}  // namespace

std::string_view texte(ErreurPresence e) {
    return textes[static_cast<std::size_t>(e)];
}

std::vector<std::uint8_t> Defi::message() const {
    // The record is small and fixed in shape: it always fits under the cap.
    auto corps =
        tesku_objets::cbor::encoder(*this, tesku_objets::cbor::dialecte_socket, std::nullopt);
    // The prefix is 17 bytes with no terminator of its own; the zero pushed next sits at index 17
    // and the encoded challenge starts at index 18. Changing any of this invalidates signatures
    // made over the former layout.
    std::vector<std::uint8_t> m(domaine.begin(), domaine.end());
    m.push_back(0);
    m.insert(m.end(), corps->begin(), corps->end());
    return m;
}

// The constructor is private, so keys are built here and the verifier can rely on their length and
// form.
socle::Resultat<ClePublique, ErreurPresence> ClePublique::nouvelle(
    TypeCle type, std::span<const std::uint8_t> octets) {
    bool bonne = false;
    if (type == TypeCle::Ed25519) {
        // The length is tested first because the libsodium check reads a full key from the
        // pointer.
        bonne = sodium_pret() && octets.size() == crypto_sign_PUBLICKEYBYTES &&
                ::crypto_core_ed25519_is_valid_point(octets.data()) == 1;
    } else {
        // The key object is built only to prove the bytes are acceptable; the class keeps the
        // bytes, and verification builds the object again.
        EVP_PKEY* cle = cle_p256(octets);
        bonne = cle != nullptr;
        EVP_PKEY_free(cle);
    }
    if (!bonne) return socle::echec(ErreurPresence::CleMalFormee);
    return ClePublique(type, std::vector<std::uint8_t>(octets.begin(), octets.end()));
}

bool VerificateurStandard::verifier(const ClePublique& cle, std::span<const std::uint8_t> message,
                                    std::span<const std::uint8_t> signature) const {
    if (cle.type() == TypeCle::Ed25519) {
        // The signature length is checked before libsodium reads that many bytes from it.
        return sodium_pret() && signature.size() == crypto_sign_BYTES &&
               ::crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                             cle.octets().data()) == 0;
    }
    return verifier_p256(cle.octets(), message, signature);
}

void AleaSysteme::remplir(std::span<std::uint8_t> sortie) {
    if (!sodium_pret()) std::abort();  // no random source: nothing may be issued
    ::randombytes_buf(sortie.data(), sortie.size());
}

ServicePresence ServicePresence::nouveau(const VerificateurSignature& verificateur,
                                         SourceAleatoire& alea) {
    return ServicePresence(verificateur, alea);
}

// Overwrites whatever key is there, unlike enregistrer_cle, which refuses a person who already has
// one. Answers are checked with the key held when they arrive, so a replacement also applies to
// challenges already open.
void ServicePresence::remplacer_cle(const std::string& personne, ClePublique cle) {
    cles_.insert_or_assign(personne, std::move(cle));
}

socle::Resultat<void, ErreurPresence> ServicePresence::enregistrer_cle(const std::string& personne,
                                                                       ClePublique cle) {
    if (cles_.contains(personne)) return socle::echec(ErreurPresence::CleDejaEnregistree);
    cles_.emplace(personne, std::move(cle));
    return {};
}

// The limit itself is still accepted: an age of 300,000 stays and 300,001 goes. This runs only
// when a challenge is issued, so recevoir and consommer test ages themselves.
void ServicePresence::oublier_anciens(std::uint64_t maintenant) {
    std::erase_if(defis_, [&](const auto& d) { return age(d.second.emis, maintenant) > duree_ms; });
    std::erase_if(preuves_,
                  [&](const auto& p) { return age(p.second.emis, maintenant) > duree_ms; });
    std::erase_if(souvenirs_,
                  [&](const Souvenir& s) { return age(s.depuis, maintenant) > duree_ms; });
}

Defi ServicePresence::emettre_defi(const std::string& personne, const std::string& tube,
                                   VerbeDefi verbe, const std::string& valeur,
                                   std::uint64_t maintenant) {
    oublier_anciens(maintenant);
    Defi d;
    // The nonce is the map key, so a value already in use is drawn again; emplace would otherwise
    // keep the older challenge.
    do {
        alea_->remplir(d.nonce);
    } while (defis_.contains(d.nonce));
    d.personne = personne;
    d.tube = tube;
    d.verbe = verbe;
    d.valeur = valeur;
    d.emis = maintenant;
    // The stored copy is what the signature will be checked against; an answer brings back only
    // the nonce.
    defis_.emplace(d.nonce, d);
    return d;
}

socle::Resultat<Octets32, ErreurPresence> ServicePresence::recevoir(const ReponseDefi& reponse,
                                                                    std::uint64_t maintenant) {
    // The explicit reference return type avoids a copy; the nonce stays inside the answer, which
    // outlives this call.
    const Octets32& nonce =
        std::visit([](const auto& r) -> const Octets32& { return r.nonce; }, reponse);
    auto it = defis_.find(nonce);
    if (it == defis_.end()) return socle::echec(ErreurPresence::DefiInconnu);
    // Moved out before the erase, which invalidates the iterator. A second answer to the same
    // nonce then finds nothing and gets DefiInconnu.
    const Defi defi = std::move(it->second);
    defis_.erase(it);
    if (age(defi.emis, maintenant) > duree_ms) return socle::echec(ErreurPresence::DefiExpire);
    const auto* signee = std::get_if<ReponseSignee>(&reponse);
    if (signee == nullptr) return socle::echec(ErreurPresence::PresenceRefusee);
    // The person comes from the stored challenge, so an answer cannot choose whose key is used.
    auto cle = cles_.find(defi.personne);
    if (cle == cles_.end()) return socle::echec(ErreurPresence::AucuneCle);
    if (!verificateur_->verifier(cle->second, defi.message(), signee->signature))
        return socle::echec(ErreurPresence::SignatureInvalide);
    Octets32 reference{};
    do {
        alea_->remplir(reference);
    } while (preuves_.contains(reference));
    // The proof is dated from its receipt, not from the challenge: issued at 0 and answered at
    // 200,000, it can be consumed until 500,000.
    preuves_.emplace(reference, Preuve{defi.personne, defi.tube, defi.verbe, defi.valeur,
                                       NiveauPresence::Hello, maintenant});
    return reference;
}

socle::Resultat<void, ErreurPresence> ServicePresence::consommer(
    const std::string& personne, const std::string& tube, const std::optional<Octets32>& preuve,
    VerbeDefi verbe, const std::string& valeur, std::uint8_t niveau_requis,
    Memorisation memorisation, std::uint64_t maintenant) {
    // Without a proof, only a remembered presence of the same person, channel and class can let
    // the request pass. This path adds no new entry, so it never extends the period.
    if (!preuve) {
        const bool couvert =
            memorisation != Memorisation::Jamais &&
            std::any_of(souvenirs_.begin(), souvenirs_.end(), [&](const Souvenir& s) {
                return s.personne == personne && s.tube == tube && s.classe == memorisation &&
                       age(s.depuis, maintenant) <= duree_ms;
            });
        if (!couvert) return socle::echec(ErreurPresence::AucunePreuve);
        return {};
    }
    // A reference that is unknown or already consumed stops here, even if a remembered presence
    // would have covered the request without it.
    auto it = preuves_.find(*preuve);
    if (it == preuves_.end()) return socle::echec(ErreurPresence::DefiInconnu);
    // Removed before the comparisons, so a proof presented for the wrong request is spent.
    const Preuve p = std::move(it->second);
    preuves_.erase(it);
    // The order decides which error is reported: a proof that has expired and also belongs to
    // another channel gives AutrePersonneOuTube.
    if (p.personne != personne || p.tube != tube)
        return socle::echec(ErreurPresence::AutrePersonneOuTube);
    if (p.verbe != verbe) return socle::echec(ErreurPresence::AutreVerbe);
    if (p.valeur != valeur) return socle::echec(ErreurPresence::AutreValeur);
    if (age(p.emis, maintenant) > duree_ms) return socle::echec(ErreurPresence::DefiExpire);
    if (static_cast<std::uint8_t>(p.niveau) < niveau_requis)
        return socle::echec(ErreurPresence::NiveauInsuffisant);
    // Counted from the proof's receipt, not from its use: received at 0 and consumed at 250,000,
    // it covers later requests until 300,000. Several entries may coexist, since one match is
    // enough.
    if (memorisation != Memorisation::Jamais)
        souvenirs_.push_back({personne, tube, memorisation, p.emis});
    return {};
}

}  // namespace tesku_travaux::presence
