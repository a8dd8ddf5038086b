/*
 * Wraps OpenSSL for ChaCha20-Poly1305 and HMAC-SHA256, and libsodium for random bytes, wiping and
 * Ed25519 checks. Sealing and opening go through the one function chacha, either with a random
 * nonce stored in front of the data or with a nonce given by the caller. Failed encryption or
 * authentication is reported to the caller, while a failure to set up the random source or to
 * compute an HMAC ends the process. The codecs at the end read keys and addresses of exactly 32
 * bytes.
 */
#include "tesku_carnet/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <cstdlib>

#include "socle/hexa.hpp"

namespace tesku_carnet::crypto {

namespace {

// sodium_init gives 1 when the library is already initialised, so only a negative result is a
// failure. The local static in initialiser runs this once, even with several threads calling.
struct Initialisation {
    Initialisation() {
        // Without the random source no key can be made: nothing the journal promises holds.
        if (sodium_init() < 0) std::abort();
    }
};
void initialiser() {
    static Initialisation une_fois;
}

// Frees the context on each of the early returns in chacha; EVP_CIPHER_CTX_free accepts null.
struct Contexte {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~Contexte() { EVP_CIPHER_CTX_free(ctx); }
};

// Encryption appends ciphertext and tag to what sortie already holds; decryption replaces its
// content. False means that sortie must not be used.
bool chacha(bool chiffre, const Cle& cle, const std::uint8_t* nonce,
            std::span<const std::uint8_t> aad, std::span<const std::uint8_t> entree,
            std::vector<std::uint8_t>& sortie) {
    Contexte c;
    if (!c.ctx) return false;
    std::size_t taille = entree.size();
    // For decryption the input ends with the tag. The length test comes first because the unsigned
    // subtraction would otherwise wrap to a huge size.
    if (!chiffre) {
        if (taille < taille_etiquette) return false;
        taille -= taille_etiquette;
    }
    // OpenSSL takes lengths as int, so larger inputs are refused before the casts below.
    if (taille > static_cast<std::size_t>(INT32_MAX) || aad.size() > INT32_MAX) return false;
    const EVP_CIPHER* algo = EVP_chacha20_poly1305();
    int n = 0;
    if (chiffre) {
        // This has to run before sortie is resized: sceller passes a nonce that lies in sortie,
        // and growing the vector may move it. OpenSSL copies the nonce here.
        if (EVP_EncryptInit_ex(c.ctx, algo, nullptr, cle.octets().data(), nonce) != 1) return false;
        // A null output pointer tells OpenSSL that these bytes are associated data: authenticated,
        // but not encrypted.
        if (!aad.empty() &&
            EVP_EncryptUpdate(c.ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) != 1)
            return false;
        // With a 12-byte nonce already in sortie and 100 bytes to encrypt, base is 12 and the size
        // becomes 12 + 100 + 16 = 128. The tag goes at offset 112. An empty plaintext skips the
        // update and still gets a tag.
        const std::size_t base = sortie.size();
        sortie.resize(base + taille + taille_etiquette);
        if (taille > 0 && EVP_EncryptUpdate(c.ctx, sortie.data() + base, &n, entree.data(),
                                            static_cast<int>(taille)) != 1)
            return false;
        if (EVP_EncryptFinal_ex(c.ctx, sortie.data() + base + taille, &n) != 1) return false;
        return EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(taille_etiquette),
                                   sortie.data() + base + taille) == 1;
    }
    if (EVP_DecryptInit_ex(c.ctx, algo, nullptr, cle.octets().data(), nonce) != 1) return false;
    if (!aad.empty() &&
        EVP_DecryptUpdate(c.ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) != 1)
        return false;
    sortie.resize(taille);
    if (taille > 0 &&
        EVP_DecryptUpdate(c.ctx, sortie.data(), &n, entree.data(), static_cast<int>(taille)) != 1)
        return false;
    // The tag is copied because the control call takes a pointer to writable memory, while the
    // input is const.
    std::array<std::uint8_t, taille_etiquette> etiquette{};
    std::copy(entree.begin() + static_cast<std::ptrdiff_t>(taille), entree.end(),
              etiquette.begin());
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(taille_etiquette),
                            etiquette.data()) != 1)
        return false;
    std::uint8_t fin[16];
    // The tag is checked only here, after the plaintext has been written to sortie. On a mismatch
    // that unauthenticated text is wiped before returning.
    if (EVP_DecryptFinal_ex(c.ctx, fin, &n) != 1) {
        effacer(sortie);
        return false;
    }
    return true;
}

}  // namespace

void effacer(void* p, std::size_t n) noexcept {
    if (n > 0) sodium_memzero(p, n);
}

void effacer(std::vector<std::uint8_t>& v) noexcept {
    // Growing to the capacity reaches bytes left behind by an earlier shrink, and does not
    // reallocate. With 40 bytes in use out of 128, all 128 are wiped.
    v.resize(v.capacity());
    effacer(v.data(), v.size());
    v.clear();
}

// An empty span draws nothing but still initialises libsodium, which the vault's constructor
// relies on before deriving its keys.
void aleatoire(std::span<std::uint8_t> sortie) noexcept {
    initialiser();
    if (!sortie.empty()) randombytes_buf(sortie.data(), sortie.size());
}

Cle::Cle(std::span<const std::uint8_t, 32> octets) {
    std::copy(octets.begin(), octets.end(), octets_.begin());
}

Cle Cle::aleatoire() {
    Cle c;
    // The qualifier is needed: inside the class, the plain name finds this member function instead
    // of the one that fills a span.
    crypto::aleatoire(c.octets_);
    return c;
}

std::string Adresse::hexa() const {
    return socle::vers_hexa(octets);
}

// The result is nonce, ciphertext, tag, the layout that ouvrir expects. The same associated data
// has to be given again to open it.
std::optional<std::vector<std::uint8_t>> sceller(const Cle& cle,
                                                 std::span<const std::uint8_t> donnees_associees,
                                                 std::span<const std::uint8_t> clair) {
    std::vector<std::uint8_t> sortie(taille_nonce);
    aleatoire(sortie);
    if (!chacha(true, cle, sortie.data(), donnees_associees, clair, sortie)) return std::nullopt;
    return sortie;
}

// A short input, a wrong key, other associated data and altered bytes all give nullopt, so the
// caller cannot tell them apart.
std::optional<std::vector<std::uint8_t>> ouvrir(const Cle& cle,
                                                std::span<const std::uint8_t> donnees_associees,
                                                std::span<const std::uint8_t> scelle) {
    if (scelle.size() < surcout_scelle) return std::nullopt;
    std::vector<std::uint8_t> clair;
    if (!chacha(false, cle, scelle.data(), donnees_associees, scelle.subspan(taille_nonce), clair))
        return std::nullopt;
    return clair;
}

// The caller must not use the same nonce twice under one key: with this cipher a repeat exposes
// relations between the plaintexts and allows forged tags. The nonce is not part of the output and
// has to be supplied again for decryption.
bool chiffrer_avec_nonce(const Cle& cle, std::span<const std::uint8_t, 12> nonce,
                         std::span<const std::uint8_t> donnees_associees,
                         std::span<const std::uint8_t> clair, std::vector<std::uint8_t>& sortie) {
    sortie.clear();
    return chacha(true, cle, nonce.data(), donnees_associees, clair, sortie);
}

bool dechiffrer_avec_nonce(const Cle& cle, std::span<const std::uint8_t, 12> nonce,
                           std::span<const std::uint8_t> donnees_associees,
                           std::span<const std::uint8_t> scelle,
                           std::vector<std::uint8_t>& sortie) {
    return chacha(false, cle, nonce.data(), donnees_associees, scelle, sortie);
}

// The zero byte marks where the domain ends. Without it, "ab" followed by "c" would hash like "a"
// followed by "bc". This holds as long as the domains contain no zero byte.
Condense condense_domaine(std::string_view domaine, std::span<const std::uint8_t> d) {
    tesku_objets::condense::Hacheur h;
    h.ajouter(domaine);
    const std::uint8_t separateur = 0;
    h.ajouter(std::span(&separateur, 1));
    h.ajouter(d);
    return h.terminer();
}

Hmac::Hmac(const Cle& cle) {
    auto* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    auto* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    // A null context, whether from the fetch or the allocation, ends the process here, so the
    // other methods can use ctx_ without a test.
    if (!ctx || EVP_MAC_init(ctx, cle.octets().data(), cle.octets().size(), params) != 1)
        std::abort();
    mac_ = mac;
    ctx_ = ctx;
}

Hmac::~Hmac() {
    EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(ctx_));
    EVP_MAC_free(static_cast<EVP_MAC*>(mac_));
}

// Successive pieces are joined without a separator: adding "ab" then "c" gives the same code as
// "a" then "bc". Callers that need the boundary have to encode it.
void Hmac::ajouter(std::span<const std::uint8_t> octets) {
    if (EVP_MAC_update(static_cast<EVP_MAC_CTX*>(ctx_), octets.data(), octets.size()) != 1)
        std::abort();
}

void Hmac::ajouter(std::string_view octets) {
    ajouter(std::span(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size()));
}

// Ends the computation. Nothing here initialises the context again, so one object serves for one
// code.
std::array<std::uint8_t, 32> Hmac::terminer() {
    std::array<std::uint8_t, 32> sortie{};
    std::size_t n = 0;
    if (EVP_MAC_final(static_cast<EVP_MAC_CTX*>(ctx_), sortie.data(), &n, sortie.size()) != 1 ||
        n != 32)
        std::abort();
    return sortie;
}

bool cle_publique_valide(std::span<const std::uint8_t, 32> publique) {
    initialiser();
    return crypto_core_ed25519_is_valid_point(publique.data()) == 1;
}

bool verifier_ed25519(std::span<const std::uint8_t, 32> publique,
                      std::span<const std::uint8_t> message,
                      std::span<const std::uint8_t> signature) {
    initialiser();
    // The verification call takes no signature length and reads 64 bytes, so another size has to
    // be refused first. The public key must also pass the point check before the signature is
    // examined.
    if (signature.size() != crypto_sign_BYTES) return false;
    if (!cle_publique_valide(publique)) return false;
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       publique.data()) == 0;
}

}  // namespace tesku_carnet::crypto

namespace tesku_objets::cbor {

ResultatLecture<void> Codec<tesku_carnet::crypto::Cle>::lire(Lecteur& l,
                                                             tesku_carnet::crypto::Cle& c) {
    auto octets = ESSAYER(detail::lire_octets(l));
    // The fixed-size span below needs exactly 32 bytes. The temporary copy of the key is wiped on
    // this path as well as after a successful read.
    if (octets.size() != 32) {
        tesku_carnet::crypto::effacer(octets);
        return socle::echec(ErreurDecodage::semantique("clé de longueur différente de 32 octets"));
    }
    c = tesku_carnet::crypto::Cle(std::span<const std::uint8_t, 32>(octets.data(), 32));
    tesku_carnet::crypto::effacer(octets);
    return {};
}

ResultatLecture<void> Codec<tesku_carnet::crypto::Adresse>::lire(Lecteur& l,
                                                                 tesku_carnet::crypto::Adresse& a) {
    const auto octets = ESSAYER(detail::lire_octets(l));
    if (octets.size() != 32) return socle::echec(ErreurDecodage::semantique("32 octets attendus"));
    std::copy(octets.begin(), octets.end(), a.octets.begin());
    return {};
}

}  // namespace tesku_objets::cbor
