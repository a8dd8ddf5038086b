// Presence proofs with real keys: the signed message, key checks, and every refusal with its
// own text (replayed, expired, forged, or for another verb, value, person or channel).
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <cstring>

#include "tesku_objets/cbor/codec.hpp"
#include "tesku_travaux/presence.hpp"

namespace {

using namespace tesku_travaux::presence;

// A predictable source: the counter goes on from one call to the next, so the first 32-byte fill
// is 1 to 32 and the second 33 to 64. The counter is one byte wide, so the ninth such fill repeats
// the first; keep that in mind when adding challenges to a test.
struct AleaCompteur final : SourceAleatoire {
    std::uint8_t n = 0;
    void remplir(std::span<std::uint8_t> s) override {
        for (auto& o : s) o = ++n;
    }
};

struct Ed25519 {
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pub{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sec{};
    Ed25519() {
        // sodium_init returns 1 when the library is already set up, so only a negative result is a
        // failure and several key pairs can be made in one run.
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(pub.data(), sec.data());
    }
    std::vector<std::uint8_t> signer(const std::vector<std::uint8_t>& m) const {
        std::vector<std::uint8_t> s(crypto_sign_BYTES);
        // The length pointer may be null because an Ed25519 signature always has crypto_sign_BYTES
        // bytes.
        crypto_sign_detached(s.data(), nullptr, m.data(), m.size(), sec.data());
        return s;
    }
};

// Holds a fresh P-256 key for as long as the object lives and frees it at the end.
struct P256 {
    EVP_PKEY* cle = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ~P256() { EVP_PKEY_free(cle); }
    std::vector<std::uint8_t> pub() const {
        // An uncompressed point takes 65 bytes: the 0x04 mark and two coordinates of 32 bytes
        // each.
        std::vector<std::uint8_t> p(65);
        std::size_t n = 0;
        EVP_PKEY_get_octet_string_param(cle, OSSL_PKEY_PARAM_PUB_KEY, p.data(), p.size(), &n);
        p.resize(n);
        return p;
    }
    std::vector<std::uint8_t> signer(const std::vector<std::uint8_t>& m) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        std::size_t n = 0;
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, cle);
        // The first call, without a buffer, only gives the largest possible size; the second one
        // signs and sets n to the real size. A DER-encoded ECDSA signature varies in length, hence
        // the resize afterwards.
        EVP_DigestSign(ctx, nullptr, &n, m.data(), m.size());
        std::vector<std::uint8_t> s(n);
        EVP_DigestSign(ctx, s.data(), &n, m.data(), m.size());
        s.resize(n);
        EVP_MD_CTX_free(ctx);
        return s;
    }
};

// Pins the exact bytes a key signs. Any change in the domain text, the field order or the encoding
// would make existing signers fail, and this test shows it.
TEST(Defi, MessageEstLeDomainePuisLaCarteDuTube) {
    Defi d;
    // Gives 0, 8, 16 and so on up to 248, which mixes values that CBOR writes in one byte with
    // larger ones that need two.
    for (std::size_t i = 0; i < 32; ++i) d.nonce[i] = static_cast<std::uint8_t>(i * 8);
    d.personne = "p1";
    d.tube = "tesku-api-p1";
    d.verbe = VerbeDefi::ReductionProtection;
    d.valeur = "dossiers_couverts=[/a]";
    d.emis = 1'000;
    const auto m = d.message();
    // The length is given by hand so that the final zero byte is kept: 17 characters and the zero
    // make 18. Without it the view would stop before the zero.
    const std::string_view domaine("tesku-presence-v1\0", 18);
    // Must hold before the comparison below, which reads 18 bytes from the message.
    ASSERT_GT(m.size(), domaine.size());
    EXPECT_EQ(std::memcmp(m.data(), domaine.data(), domaine.size()), 0);
    const auto corps = tesku_objets::cbor::encoder(d, tesku_objets::cbor::dialecte_socket);
    ASSERT_TRUE(corps);
    EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + 18, m.end()), *corps);
    // A map of six, "nonce" first as an array of 32 integers (0x98 0x20), 0x18 0xf8 for 248.
    EXPECT_EQ(m[18], 0xa6);
    // 0x65 announces a text of five bytes, "nonce"; after the array mark come its first two
    // values, 0 and 8, each written as a single byte.
    const std::vector<std::uint8_t> tete{0x65, 'n', 'o', 'n', 'c', 'e', 0x98, 0x20, 0x00, 0x08};
    EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + 19, m.begin() + 29), tete);
    auto relu = tesku_objets::cbor::decoder<Defi>(*corps, tesku_objets::cbor::dialecte_socket);
    ASSERT_TRUE(relu);
    EXPECT_EQ(*relu, d);
}

TEST(ClePublique, RefuseLesClesMalFormees) {
    Ed25519 ed;
    P256 p;
    EXPECT_TRUE(ClePublique::nouvelle(TypeCle::Ed25519, ed.pub));
    EXPECT_TRUE(ClePublique::nouvelle(TypeCle::P256, p.pub()));
    // One byte short of a full Ed25519 key.
    const std::vector<std::uint8_t> courte(ed.pub.begin(), ed.pub.begin() + 31);
    // Has the right length and the right first byte, but its coordinates do not lie on the curve,
    // so a check of the form alone would let it through.
    std::vector<std::uint8_t> pas_un_point(65, 0x04);
    std::vector<std::uint8_t> petit_ordre(32, 0);  // the identity point
    petit_ordre[0] = 1;
    for (auto [type, o] :
         {std::pair{TypeCle::Ed25519, courte},
          {TypeCle::Ed25519, petit_ordre},
          {TypeCle::P256, pas_un_point},
          {TypeCle::P256, std::vector<std::uint8_t>{}},
          {TypeCle::P256, std::vector<std::uint8_t>(ed.pub.begin(), ed.pub.end())}}) {
        // Each of the five gives the same error, including a valid Ed25519 key passed off as P256.
        auto c = ClePublique::nouvelle(type, o);
        ASSERT_FALSE(c);
        EXPECT_EQ(texte(c.error()), "clé de présence mal formée");
    }
}

// Sets up a service where p1 has an Ed25519 key. Members are built in the order they are declared,
// so verificateur and alea must stay above service, which is made from them.
struct Presence : ::testing::Test {
    VerificateurStandard verificateur;
    AleaCompteur alea;
    ServicePresence service = ServicePresence::nouveau(verificateur, alea);
    Ed25519 ed;
    const std::string p = "p1", tube = "tesku-api-p1";
    const std::uint64_t t0 = 10'000'000;

    void SetUp() override {
        service.remplacer_cle(p, *ClePublique::nouvelle(TypeCle::Ed25519, ed.pub));
    }

    // Goes through the whole exchange at time t: issue a challenge, sign its message, hand in the
    // answer. It throws on a refusal because ASSERT macros cannot be used in a function that
    // returns a value.
    Octets32 preuve(VerbeDefi verbe, const std::string& valeur, std::uint64_t t) {
        auto d = service.emettre_defi(p, tube, verbe, valeur, t);
        auto r = service.recevoir(ReponseSignee{ed.signer(d.message()), d.nonce}, t);
        if (!r) throw std::runtime_error(std::string(texte(r.error())));
        return *r;
    }

    // Always asks for level 2 and turns the outcome into a text, so that each test can compare it
    // with "ok" or with the exact refusal.
    std::string consommer(const std::optional<Octets32>& ref, VerbeDefi verbe,
                          const std::string& valeur, std::uint64_t t,
                          const std::string& personne = "p1",
                          const std::string& canal = "tesku-api-p1",
                          Memorisation m = Memorisation::Jamais) {
        auto r = service.consommer(personne, canal, ref, verbe, valeur, 2, m, t);
        return r ? std::string("ok") : std::string(texte(r.error()));
    }
};

TEST_F(Presence, UnePreuveSertUneFoisPourSonVerbeEtSaValeur) {
    const auto v = VerbeDefi::GarderCarte;
    EXPECT_EQ(consommer(preuve(v, "travail=t1", t0), v, "travail=t1", t0 + 1), "ok");
    const auto ref = preuve(v, "travail=t1", t0);
    // 300,000 ms after the proof is the last moment it is accepted; the expired row in the table
    // below is one millisecond later.
    EXPECT_EQ(consommer(ref, v, "travail=t1", t0 + 300'000), "ok");
    EXPECT_EQ(consommer(ref, v, "travail=t1", t0 + 2),
              "presence_requise : défi inconnu ou déjà utilisé");

    // The defaults describe a use that would succeed, 100 ms after t0, so each row has to change
    // just the one thing that should be refused.
    struct Cas {
        std::string attendu;
        VerbeDefi verbe = VerbeDefi::GarderCarte;
        std::string valeur = "travail=t1";
        std::uint64_t t = 10'000'100;
        std::string personne = "p1";
        std::string tube = "tesku-api-p1";
    };
    const std::vector<Cas> cas{
        {"presence_requise : preuve obtenue pour un autre verbe", VerbeDefi::CarnetLarge},
        {"presence_requise : preuve obtenue pour une autre valeur", v, "travail=t2"},
        {"presence_requise : défi expiré", v, "travail=t1", 10'300'001},
        {"presence_requise : preuve d'une autre personne ou d'un autre tube", v, "travail=t1",
         10'000'100, "p2"},
        {"presence_requise : preuve d'une autre personne ou d'un autre tube", v, "travail=t1",
         10'000'100, "p1", "tesku-api-p2"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.attendu);
        // Every row needs its own proof because the attempt below uses it up, even though it is
        // refused.
        const auto ref2 = preuve(v, "travail=t1", t0);
        EXPECT_EQ(consommer(ref2, c.verbe, c.valeur, c.t, c.personne, c.tube), c.attendu);
        // A proof shown in the wrong place is spent.
        EXPECT_EQ(consommer(ref2, v, "travail=t1", t0 + 1),
                  "presence_requise : défi inconnu ou déjà utilisé");
    }
    EXPECT_EQ(consommer(std::nullopt, v, "travail=t1", t0), "presence_requise : aucune preuve");

    // A signed answer gives the highest level there is; a higher demand is refused.
    auto haut = service.consommer(p, tube, preuve(v, "travail=t1", t0), v, "travail=t1", 3,
                                  Memorisation::Jamais, t0);
    // The helper is fixed at level 2, so this call goes to the service directly with level 3.
    ASSERT_FALSE(haut);
    EXPECT_EQ(texte(haut.error()), "presence_requise : niveau insuffisant");
}

// Shows that a challenge is gone after its first answer, whether that answer is forged or a
// refusal.
TEST_F(Presence, ReponsesRefusees) {
    const auto v = VerbeDefi::ReductionProtection;
    auto d = service.emettre_defi(p, tube, v, "x", t0);
    // Forged: signed by another key; the challenge is gone afterwards.
    Ed25519 autre;
    auto r = service.recevoir(ReponseSignee{autre.signer(d.message()), d.nonce}, t0);
    EXPECT_EQ(texte(r.error()), "presence_requise : signature invalide");
    // This signature is the right one, but it comes after the forged attempt and finds no
    // challenge left.
    r = service.recevoir(ReponseSignee{ed.signer(d.message()), d.nonce}, t0);
    EXPECT_EQ(texte(r.error()), "presence_requise : défi inconnu ou déjà utilisé");

    // A signature over another challenge's message.
    auto d1 = service.emettre_defi(p, tube, v, "x", t0);
    auto d2 = service.emettre_defi(p, tube, v, "y", t0);
    // The key is right and both challenges are live, but the signature covers d2 while the nonce
    // names d1.
    r = service.recevoir(ReponseSignee{ed.signer(d2.message()), d1.nonce}, t0);
    EXPECT_EQ(texte(r.error()), "presence_requise : signature invalide");

    auto d3 = service.emettre_defi(p, tube, v, "x", t0);
    // The time limit also applies to the answer itself, with the same bound of 300,000 ms from
    // issue.
    r = service.recevoir(ReponseSignee{ed.signer(d3.message()), d3.nonce}, t0 + 300'001);
    EXPECT_EQ(texte(r.error()), "presence_requise : défi expiré");

    auto d4 = service.emettre_defi(p, tube, v, "x", t0);
    // Declining has its own text, "presence_refusee", so a caller can tell a person who said no
    // from a proof that is missing or bad.
    r = service.recevoir(ReponseRefusee{d4.nonce}, t0);
    EXPECT_EQ(texte(r.error()), "presence_refusee");
    r = service.recevoir(ReponseSignee{ed.signer(d4.message()), d4.nonce}, t0);
    EXPECT_EQ(texte(r.error()), "presence_requise : défi inconnu ou déjà utilisé");

    // A challenge can be issued to a person without a key; the lack of one shows up when the
    // answer arrives.
    auto d5 = service.emettre_defi("p2", "tesku-api-p2", v, "x", t0);
    r = service.recevoir(ReponseSignee{ed.signer(d5.message()), d5.nonce}, t0);
    EXPECT_EQ(texte(r.error()), "presence_requise : aucune clé de présence enregistrée");

    // Old challenges are forgotten when a new one is issued.
    auto vieux = service.emettre_defi(p, tube, v, "x", t0);
    (void)service.emettre_defi(p, tube, v, "x", t0 + 300'001);
    // The same delay gave "défi expiré" for d3 above. Here a newer challenge was issued in
    // between, which dropped the old one, so it is now unknown.
    r = service.recevoir(ReponseSignee{ed.signer(vieux.message()), vieux.nonce}, t0 + 300'001);
    EXPECT_EQ(texte(r.error()), "presence_requise : défi inconnu ou déjà utilisé");
}

TEST_F(Presence, P256EtPresenceRetenue) {
    P256 cle;
    // Takes the place of the Ed25519 key from SetUp, so answers from here on must be signed with
    // P-256.
    service.remplacer_cle(p, *ClePublique::nouvelle(TypeCle::P256, cle.pub()));
    auto d = service.emettre_defi(p, tube, VerbeDefi::CarnetAutre, "carnet.verifier", t0);
    auto ref = service.recevoir(ReponseSignee{cle.signer(d.message()), d.nonce}, t0);
    ASSERT_TRUE(ref);
    // The proof has been received but not yet used, and receiving it alone does not make the
    // service remember a presence.
    EXPECT_EQ(consommer(std::nullopt, VerbeDefi::CarnetAutre, "carnet.verifier", t0, p, tube,
                        Memorisation::Carnet),
              "presence_requise : aucune preuve");
    // Using the proof with Memorisation::Carnet is what starts the remembered presence. It is not
    // tied to a value: the next call passes without a proof for "carnet.lire:t1".
    EXPECT_EQ(consommer(*ref, VerbeDefi::CarnetAutre, "carnet.verifier", t0 + 5, p, tube,
                        Memorisation::Carnet),
              "ok");
    // Remembered for 300,000 ms after the proof, on this channel only, and never for a verb
    // that is not remembered.
    EXPECT_EQ(consommer(std::nullopt, VerbeDefi::CarnetAutre, "carnet.lire:t1", t0 + 300'000, p,
                        tube, Memorisation::Carnet),
              "ok");
    EXPECT_EQ(consommer(std::nullopt, VerbeDefi::CarnetAutre, "x", t0 + 1, p, "autre",
                        Memorisation::Carnet),
              "presence_requise : aucune preuve");
    // The helper's default, Memorisation::Jamais, applies here, so the presence remembered for the
    // other verb is of no help.
    EXPECT_EQ(consommer(std::nullopt, VerbeDefi::ReductionProtection, "x", t0 + 1),
              "presence_requise : aucune preuve");
    // The time runs from t0, when the proof was received, not from its use at t0 + 5, and the use
    // at t0 + 300,000 did not extend it.
    EXPECT_EQ(consommer(std::nullopt, VerbeDefi::CarnetAutre, "x", t0 + 300'001, p, tube,
                        Memorisation::Carnet),
              "presence_requise : aucune preuve");
}

// Uses p2 because SetUp already gives p1 a key.
TEST_F(Presence, EnregistrementDeCle) {
    Ed25519 autre;
    EXPECT_FALSE(service.a_une_cle("p2"));
    EXPECT_TRUE(service.enregistrer_cle("p2", *ClePublique::nouvelle(TypeCle::Ed25519, autre.pub)));
    EXPECT_TRUE(service.a_une_cle("p2"));
    // A second registration is refused even with the very same key; changing a key goes through
    // remplacer_cle, as SetUp and the P-256 test do.
    auto encore =
        service.enregistrer_cle("p2", *ClePublique::nouvelle(TypeCle::Ed25519, autre.pub));
    ASSERT_FALSE(encore);
    EXPECT_EQ(texte(encore.error()), "clé de présence déjà enregistrée");
}

}  // namespace
