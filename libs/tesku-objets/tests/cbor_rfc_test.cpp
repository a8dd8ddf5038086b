// The items of RFC 8949 Appendix A that the codec reads, and its writer's forms.
#include <gtest/gtest.h>

#include <map>

#include "cbor_commun.hpp"
#include "tesku_objets/cbor/codec.hpp"

using namespace essai;
using cbor::dialecte_socket;

namespace {

template <class T>
T lire(std::string_view h, cbor::Mode m = cbor::Mode::Direct) {
    auto r = cbor::decoder<T>(hexa(h), dialecte_socket, m);
    EXPECT_TRUE(r.has_value()) << h << ": " << (r ? "" : r.error().rendu());
    return r ? *r : T{};
}

struct AB {
    std::uint64_t a = 0;
    std::vector<std::uint64_t> b;
    static constexpr auto champs = std::tuple{cbor::champ("a", &AB::a), cbor::champ("b", &AB::b)};
};

struct FunAmt {
    bool fun = false;
    std::int64_t amt = 0;
    static constexpr auto champs =
        std::tuple{cbor::champ("Fun", &FunAmt::fun), cbor::champ("Amt", &FunAmt::amt)};
};

}  // namespace

TEST(CborRfc, Entiers) {
    const std::pair<const char*, std::uint64_t> non_signes[] = {
        {"00", 0},
        {"01", 1},
        {"0a", 10},
        {"17", 23},
        {"1818", 24},
        {"1819", 25},
        {"1864", 100},
        {"1903e8", 1000},
        {"1a000f4240", 1000000},
        {"1b000000e8d4a51000", 1000000000000},
        {"1bffffffffffffffff", 18446744073709551615ULL},
    };
    for (const auto& [h, v] : non_signes) {
        EXPECT_EQ(lire<std::uint64_t>(h), v) << h;
        EXPECT_EQ(cbor::encoder(v, dialecte_socket).value(), hexa(h));
    }
    EXPECT_EQ(lire<std::uint64_t>("c24101"), 1u);  // a big number that fits
    EXPECT_EQ(erreur<std::uint64_t>("c249010000000000000000"), "integer too large");
    EXPECT_EQ(erreur<std::uint64_t>("3bffffffffffffffff"), "unexpected negative integer");
    const std::pair<const char*, std::int64_t> signes[] = {
        {"20", -1}, {"29", -10}, {"3863", -100}, {"3903e7", -1000}, {"1903e8", 1000}};
    for (const auto& [h, v] : signes) {
        EXPECT_EQ(lire<std::int64_t>(h), v) << h;
        EXPECT_EQ(cbor::encoder(v, dialecte_socket).value(), hexa(h));
    }
    EXPECT_EQ(erreur<std::int64_t>("3bffffffffffffffff"),
              "invalid value: integer `-18446744073709551616`, expected i64");
}

TEST(CborRfc, SimplesEtFlottantsDecrits) {
    EXPECT_FALSE(lire<bool>("f4"));
    EXPECT_TRUE(lire<bool>("f5"));
    EXPECT_FALSE(lire<std::optional<std::uint64_t>>("f6").has_value());
    EXPECT_FALSE(lire<std::optional<std::uint64_t>>("f7").has_value());
    // Floats and other simple values are never taken, but are named in the refusals.
    EXPECT_EQ(erreur<std::uint64_t>("f93c00"),
              "invalid type: floating point `1.0`, expected integer");
    EXPECT_EQ(erreur<std::uint64_t>("fb3ff199999999999a"),
              "invalid type: floating point `1.1`, expected integer");
    EXPECT_EQ(erreur<std::uint64_t>("f97c00"),
              "invalid type: floating point `inf`, expected integer");
    EXPECT_EQ(erreur<std::uint64_t>("f97e00"),
              "invalid type: floating point `NaN`, expected integer");
    EXPECT_EQ(erreur<std::uint64_t>("f9c400"),
              "invalid type: floating point `-4.0`, expected integer");
    EXPECT_EQ(erreur<std::uint64_t>("f0"), "invalid type: simple, expected integer");
    EXPECT_EQ(erreur<std::uint64_t>("f8ff"), "invalid type: simple, expected integer");
    EXPECT_EQ(erreur<std::uint64_t>("f6", dialecte_socket, cbor::Mode::Tampon),
              "invalid type: Option value, expected u64");
}

TEST(CborRfc, TextesEtOctets) {
    const std::pair<const char*, const char*> textes[] = {
        {"60", ""},
        {"6161", "a"},
        {"6449455446", "IETF"},
        {"62225c", "\"\\"},
        {"62c3bc", "\xC3\xBC"},
        {"63e6b0b4", "\xE6\xB0\xB4"},
        {"64f0908591", "\xF0\x90\x85\x91"},
        {"7f657374726561646d696e67ff", "streaming"},
        {"c074323031332d30332d32315432303a30343a30305a", "2013-03-21T20:04:00Z"},  // tag skipped
    };
    for (const auto& [h, t] : textes) EXPECT_EQ(lire<std::string>(h), t) << h;
    EXPECT_EQ(lire<std::vector<std::uint8_t>>("40"), std::vector<std::uint8_t>{});
    EXPECT_EQ(lire<std::vector<std::uint8_t>>("4401020304"),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(lire<std::vector<std::uint8_t>>("5f42010243030405ff"),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(cbor::encoder(std::string("IETF"), dialecte_socket).value(), hexa("6449455446"));
}

TEST(CborRfc, TableauxEtMaps) {
    using V = std::vector<std::uint64_t>;
    using VV = std::vector<std::vector<std::uint64_t>>;
    EXPECT_EQ(lire<V>("80"), V{});
    EXPECT_EQ(lire<V>("83010203"), (V{1, 2, 3}));
    EXPECT_EQ(lire<V>("9f ff"), V{});
    V vingt_cinq;
    for (std::uint64_t i = 1; i <= 25; ++i) vingt_cinq.push_back(i);
    EXPECT_EQ(lire<V>("98190102030405060708090a0b0c0d0e0f101112131415161718181819"), vingt_cinq);
    EXPECT_EQ(lire<V>("9f0102030405060708090a0b0c0d0e0f101112131415161718181819ff"), vingt_cinq);
    EXPECT_EQ(lire<VV>("83 8101 820203 820405"), (VV{{1}, {2, 3}, {4, 5}}));
    EXPECT_EQ(lire<VV>("83 8101 820203 9f0405ff"), (VV{{1}, {2, 3}, {4, 5}}));
    EXPECT_EQ(lire<VV>("83 8101 9f0203ff 820405"), (VV{{1}, {2, 3}, {4, 5}}));
    EXPECT_EQ(cbor::encoder(vingt_cinq, dialecte_socket).value(),
              hexa("98190102030405060708090a0b0c0d0e0f101112131415161718181819"));

    const AB ab = lire<AB>("a26161016162820203");  // {"a": 1, "b": [2, 3]}
    EXPECT_EQ(ab.a, 1u);
    EXPECT_EQ(ab.b, (V{2, 3}));
    const AB ab2 = lire<AB>("bf61610161629f0203ffff");  // {_ "a": 1, "b": [_ 2, 3]}
    EXPECT_EQ(ab2.b, (V{2, 3}));
    const FunAmt fa = lire<FunAmt>("bf6346756ef563416d7421ff");  // {_ "Fun": true, "Amt": -2}
    EXPECT_TRUE(fa.fun);
    EXPECT_EQ(fa.amt, -2);
    EXPECT_EQ(cbor::encoder(ab, dialecte_socket).value(), hexa("a26161016162820203"));
    // {1: 2, 3: 4}: integer keys name no field in direct reading.
    EXPECT_EQ(erreur<AB>("a201020304"), "invalid type: integer `1`, expected str or bytes");
}

TEST(CborEcriture, FormesLesPlusCourtesEtPlafond) {
    EXPECT_EQ(cbor::encoder(std::uint64_t{23}, dialecte_socket).value(), hexa("17"));
    EXPECT_EQ(cbor::encoder(std::uint64_t{24}, dialecte_socket).value(), hexa("1818"));
    EXPECT_EQ(cbor::encoder(std::uint64_t{256}, dialecte_socket).value(), hexa("190100"));
    EXPECT_EQ(cbor::encoder(std::uint64_t{65536}, dialecte_socket).value(), hexa("1a00010000"));
    const std::vector<std::uint8_t> trois{1, 2, 255};
    EXPECT_EQ(cbor::encoder(trois, cbor::dialecte_journal).value(), hexa("430102ff"));
    EXPECT_EQ(cbor::encoder(trois, dialecte_socket).value(), hexa("83010218ff"));

    // A byte string whose whole encoding is exactly at the cap passes; one byte more fails.
    std::vector<std::uint8_t> grand(cbor::plafond - 5);
    EXPECT_EQ(cbor::encoder(grand, cbor::dialecte_journal).value().size(), cbor::plafond);
    grand.push_back(0);
    auto trop = cbor::encoder(grand, cbor::dialecte_journal);
    ASSERT_FALSE(trop.has_value());
    EXPECT_EQ(trop.error().texte(), "message de 1048577 octets, au-delà du plafond de 1 Mo");
    EXPECT_TRUE(cbor::encoder(grand, cbor::dialecte_journal, std::nullopt).has_value());

    // One raw file name would make the whole record unreadable: refuse it.
    auto brut = cbor::encoder(std::string("a\xFF"), cbor::dialecte_journal);
    ASSERT_FALSE(brut.has_value());
    EXPECT_EQ(brut.error().texte(), "encodage CBOR : texte non UTF-8");
}

namespace {

struct Clairseme {
    std::int64_t delta = 0;
    std::optional<std::string> note;
    std::vector<std::uint64_t> rangs;
    bool marque = false;
    static constexpr auto champs =
        std::tuple{cbor::champ("delta", &Clairseme::delta), cbor::champ("note", &Clairseme::note),
                   cbor::champ_omis_si_vide("rangs", &Clairseme::rangs),
                   cbor::champ_omis_si_vide("marque", &Clairseme::marque)};
};

}  // namespace

// Digests and signatures are made over these bytes: a change to the writer shows here first.
TEST(CborEcriture, OctetsFixesDesEnregistrements) {
    const Exterieur e{300, {"b", 2}, {1, 2}, tesku_objets::Choix::Vu, true, {"x"}};
    const std::string exterieur_debut =
        "a6 6161 19012c 69696e74657269657572 a2 6162 6162 6163 02 666f6374657473";
    const std::string exterieur_fin =
        "6563686f6978 627675 6764726170656175 f5 656c69737465 81 6178";
    EXPECT_EQ(cbor::encoder(e, cbor::dialecte_journal).value(),
              hexa(exterieur_debut + "420102" + exterieur_fin));
    EXPECT_EQ(cbor::encoder(e, dialecte_socket).value(),
              hexa(exterieur_debut + "820102" + exterieur_fin));
    EXPECT_EQ(cbor::encoder(Clairseme{-300, std::nullopt, {}, false}, dialecte_socket).value(),
              hexa("a2 6564656c7461 39012b 646e6f7465 f6"));
    EXPECT_EQ(cbor::encoder(Clairseme{5, "n", {7}, true}, cbor::dialecte_plan).value(),
              hexa("a4 6564656c7461 05 646e6f7465 616e 6572616e6773 8107 666d6172717565 f5"));
}
