/*
 * Creates, restores and uses P-256 keys held in process memory, signing and verifying with ECDSA
 * over SHA-256 through OpenSSL. A key is kept as its 32-byte private scalar and its 65-byte public
 * point, and both ways of obtaining one, random or from stored bytes, derive the point from the
 * scalar. Signing and verifying each build a fresh OpenSSL key object from those bytes and drop it
 * on return, so no OpenSSL state lives between calls. Failures come back as a message, except in
 * verification, where they simply give false.
 */
#include "plateforme/cle_presence.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <memory>

namespace plateforme::cle_presence {

namespace {

// The freeing function is part of the type, so a smart pointer built on it stores no extra pointer
// and frees on every return path.
template <class T, void (*F)(T*)>
struct Liberer {
    void operator()(T* p) const { F(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Liberer<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Liberer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Liberer<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Bn = std::unique_ptr<BIGNUM, Liberer<BIGNUM, BN_clear_free>>;
using Builder = std::unique_ptr<OSSL_PARAM_BLD, Liberer<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Liberer<OSSL_PARAM, OSSL_PARAM_free>>;
using Groupe = std::unique_ptr<EC_GROUP, Liberer<EC_GROUP, EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Liberer<EC_POINT, EC_POINT_free>>;

// The public point of a scalar on P-256, uncompressed.
socle::Resultat<std::array<std::uint8_t, 65>, std::string> point_public(const BIGNUM* prive) {
    Groupe g(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    if (!g) return socle::echec(std::string("P-256 indisponible"));
    Point p(EC_POINT_new(g.get()));
    if (!p || EC_POINT_mul(g.get(), p.get(), prive, nullptr, nullptr, nullptr) != 1)
        return socle::echec(std::string("clé publique incalculable"));
    std::array<std::uint8_t, 65> sortie{};
    if (EC_POINT_point2oct(g.get(), p.get(), POINT_CONVERSION_UNCOMPRESSED, sortie.data(),
                           sortie.size(), nullptr) != sortie.size())
        return socle::echec(std::string("clé publique incalculable"));
    return sortie;
}

// With a null scalar the result is a public key, good only for verifying; otherwise it is a key
// pair.
socle::Resultat<Pkey, std::string> construire(const std::vector<std::uint8_t>* prive,
                                              std::span<const std::uint8_t> publique) {
    Builder b(OSSL_PARAM_BLD_new());
    // The builder keeps only a pointer to this number until OSSL_PARAM_BLD_to_param copies it, so
    // it is declared here and not inside the branch that fills it.
    Bn d;
    if (!b ||
        OSSL_PARAM_BLD_push_utf8_string(b.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) !=
            1 ||
        OSSL_PARAM_BLD_push_octet_string(b.get(), OSSL_PKEY_PARAM_PUB_KEY, publique.data(),
                                         publique.size()) != 1)
        return socle::echec(std::string("clé mal formée"));
    if (prive) {
        d.reset(BN_bin2bn(prive->data(), static_cast<int>(prive->size()), nullptr));
        if (!d || OSSL_PARAM_BLD_push_BN(b.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) != 1)
            return socle::echec(std::string("clé mal formée"));
    }
    Params params(OSSL_PARAM_BLD_to_param(b.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* cle = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &cle, prive ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params.get()) != 1)
        return socle::echec(std::string("clé mal formée"));
    // From here the smart pointer owns the raw pointer that EVP_PKEY_fromdata filled.
    return Pkey(cle);
}

}  // namespace

CleLogicielle& CleLogicielle::operator=(CleLogicielle&& autre) noexcept {
    if (this != &autre) {
        // Wipes the old scalar before the move, which would release its buffer with the bytes
        // still in it. The self-assignment test above keeps a key from erasing itself.
        sodium_memzero(donnees_.data(), donnees_.size());
        donnees_ = std::move(autre.donnees_);
        publique_ = autre.publique_;
    }
    return *this;
}

CleLogicielle::~CleLogicielle() {
    sodium_memzero(donnees_.data(), donnees_.size());
}

socle::Resultat<CleLogicielle, std::string> creer() {
    Groupe g(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    Bn ordre(BN_new()), d(BN_secure_new());
    if (!g || !ordre || !d || EC_GROUP_get_order(g.get(), ordre.get(), nullptr) != 1)
        return socle::echec(std::string("P-256 indisponible"));
    // A scalar in [1, n - 1] from the system's random source.
    do {
        if (BN_priv_rand_range(d.get(), ordre.get()) != 1)
            return socle::echec(std::string("source aléatoire indisponible"));
    } while (BN_is_zero(d.get()));
    std::vector<std::uint8_t> donnees(32);
    // Pads on the left to a fixed width: a scalar of 1 gives 31 zero bytes, then 01. Without
    // padding, small scalars would come out shorter than the 32 bytes that depuis_donnees demands.
    if (BN_bn2binpad(d.get(), donnees.data(), 32) != 32)
        return socle::echec(std::string("clé incalculable"));
    const auto publique = ESSAYER(point_public(d.get()));
    return CleLogicielle(std::move(donnees), publique);
}

socle::Resultat<CleLogicielle, std::string> depuis_donnees(std::span<const std::uint8_t> donnees) {
    if (donnees.size() != 32)
        return socle::echec(std::string("données de clé de longueur différente de 32 octets"));
    Groupe g(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    Bn ordre(BN_new());
    Bn d(BN_bin2bn(donnees.data(), 32, nullptr));
    if (!g || !ordre || !d || EC_GROUP_get_order(g.get(), ordre.get(), nullptr) != 1)
        return socle::echec(std::string("P-256 indisponible"));
    // Same range as creer, 1 to n - 1: zero would give the point at infinity, and n or more would
    // repeat a smaller scalar's point.
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), ordre.get()) >= 0)
        return socle::echec(std::string("données de clé hors de la courbe"));
    const auto publique = ESSAYER(point_public(d.get()));
    return CleLogicielle(std::vector<std::uint8_t>(donnees.begin(), donnees.end()), publique);
}

socle::Resultat<std::vector<std::uint8_t>, std::string> signer(
    const CleLogicielle& cle, std::span<const std::uint8_t> message) {
    const Pkey pkey = ESSAYER(construire(&cle.donnees(), cle.publique()));
    MdCtx ctx(EVP_MD_CTX_new());
    std::size_t longueur = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &longueur, message.data(), message.size()) != 1)
        return socle::echec(std::string("signature impossible"));
    // The first call gave only an upper bound, because a DER signature varies in length. If 72
    // bytes are reserved and 70 written, the resize below drops the last two.
    std::vector<std::uint8_t> signature(longueur);
    if (EVP_DigestSign(ctx.get(), signature.data(), &longueur, message.data(), message.size()) != 1)
        return socle::echec(std::string("signature impossible"));
    signature.resize(longueur);
    return signature;
}

bool verifier(std::span<const std::uint8_t> publique, std::span<const std::uint8_t> message,
              std::span<const std::uint8_t> signature) {
    // An uncompressed point is 04, then two 32-byte coordinates: 1 + 32 + 32 = 65. The size test
    // comes first, so an empty span is never indexed.
    if (publique.size() != 65 || publique[0] != 0x04) return false;
    auto pkey = construire(nullptr, publique);
    if (!pkey) return false;
    MdCtx ctx(EVP_MD_CTX_new());
    // OpenSSL returns 0 for a signature that does not match and may return a negative value for
    // other errors, so only an exact 1 counts as valid.
    return ctx &&
           EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey->get()) == 1 &&
           EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}

}  // namespace plateforme::cle_presence
