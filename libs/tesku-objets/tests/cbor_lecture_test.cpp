// What each reading mode and dialect accepts and refuses, with the exact texts; nesting,
// holding and bounds on hostile input.
#include <gtest/gtest.h>

#include "cbor_commun.hpp"
#include "tesku_objets/cbor/codec.hpp"

using namespace essai;
using cbor::Mode;
using tesku_objets::Choix;

namespace {

// {"a": 1, "interieur": {"b": "x"}, "octets": [1, 2], "choix": "vu"}
constexpr std::string_view exterieur_ordinaire =
    "a4 6161 01 69696e74657269657572 a1 6162 6178 666f6374657473 82 01 02 6563686f6978 627675";

std::string hexa_texte(std::string_view t) {
    std::string h;
    for (unsigned char c : t) {
        static constexpr char d[] = "0123456789abcdef";
        h.push_back(d[c >> 4]);
        h.push_back(d[c & 15]);
    }
    return h;
}

}  // namespace

TEST(CborLecture, EnregistrementDansLesDeuxModes) {
    for (Mode m : {Mode::Direct, Mode::Tampon}) {
        auto r = cbor::decoder<Exterieur>(hexa(exterieur_ordinaire), cbor::dialecte_socket, m);
        ASSERT_TRUE(r.has_value()) << r.error().rendu();
        EXPECT_EQ(r->a, 1u);
        EXPECT_EQ(r->interieur.b, "x");
        EXPECT_FALSE(r->interieur.c.has_value());
        EXPECT_EQ(r->octets, (std::vector<std::uint8_t>{1, 2}));
        EXPECT_EQ(r->choix, Choix::Vu);
        EXPECT_FALSE(r->drapeau);
        // Writing it again gives the plain form, every field present, in declaration order.
        auto relu = cbor::decoder<Exterieur>(cbor::encoder(*r, cbor::dialecte_socket).value(),
                                             cbor::dialecte_socket, m);
        EXPECT_EQ(*relu, *r);
    }
}

TEST(CborLecture, TextesDeRefusSelonLeMode) {
    struct Cas {
        const char* nom;
        std::string hexa;
        Mode mode;
        std::string attendu;
    };
    const Cas cas[] = {
        {"champ manquant", "a0", Mode::Direct, "missing field `b`"},
        {"champ en double", "a2 6162 6178 6162 6178", Mode::Direct, "duplicate field `b`"},
        {"en double meme apres null", "a2 6163 f6 6163 01", Mode::Direct, "duplicate field `c`"},
        {"cle entiere directe", "a1 00 01", Mode::Direct,
         "invalid type: integer `0`, expected str or bytes"},
        {"cle negative tamponnee", "a1 20 01", Mode::Tampon,
         "invalid type: integer `-1`, expected field identifier"},
        {"texte au lieu d'une map", "6161", Mode::Direct, "invalid type: string, expected map"},
        {"texte tamponne au lieu d'une map", "6161", Mode::Tampon,
         "invalid type: string \"a\", expected struct Interieur"},
        {"tableau trop court", "81 6178 ", Mode::Tampon,
         "invalid length 1, expected struct Interieur with 2 elements"},
        {"tableau trop long", "83 6178 01 02", Mode::Tampon,
         "invalid length 3, expected 2 elements in sequence"},
        {"entier hors u16", "a2 6162 6178 6163 1a00011170", Mode::Direct,
         "invalid value: integer `70000`, expected u16"},
        {"entier hors u16 tamponne", "a2 6162 6178 6163 1a00011170", Mode::Tampon,
         "invalid value: integer `70000`, expected u16"},
        {"negatif direct", "a2 6162 6178 6163 20", Mode::Direct, "unexpected negative integer"},
        {"negatif tamponne", "a2 6162 6178 6163 20", Mode::Tampon,
         "invalid value: integer `-1`, expected u16"},
        {"texte pour un entier tamponne", "a2 6162 6178 6163 6178", Mode::Tampon,
         "invalid type: string \"x\", expected u16"},
        {"entier pour un texte direct", "a1 6162 0c", Mode::Direct,
         "invalid type: integer `12`, expected string"},
        {"entier pour un texte tamponne", "a1 6162 0c", Mode::Tampon,
         "invalid type: integer `12`, expected a string"},
        {"octets UTF-8 pour un texte tamponne", "a1 6162 43616263", Mode::Tampon, "<reussite>"},
        {"octets non UTF-8 pour un texte tamponne", "a1 6162 41ff", Mode::Tampon,
         "invalid value: byte array, expected a string"},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(erreur<Interieur>(c.hexa, cbor::dialecte_socket, c.mode), c.attendu) << c.nom;
    }
    // A key longer than the scratch area is refused in direct reading, read in buffered reading.
    const std::string k4096 = "a2 791000" + hexa_texte(std::string(4096, 'k')) + "01 6162 6178";
    const std::string k4097 = "a2 791001" + hexa_texte(std::string(4097, 'k')) + "01 6162 6178";
    EXPECT_EQ(erreur<Interieur>(k4096), "<reussite>");
    EXPECT_EQ(erreur<Interieur>(k4097), "invalid type: string, expected str or bytes");
    EXPECT_EQ(erreur<Interieur>(k4097, cbor::dialecte_socket, Mode::Tampon), "<reussite>");
}

TEST(CborLecture, OctetsEtListes) {
    // {"a":0,"interieur":{"b":""},"octets":X,"choix":"vu"}
    auto avec_octets = [](std::string_view x) {
        return "a4 6161 00 69696e74657269657572 a1 6162 60 666f6374657473 " + std::string(x) +
               " 6563686f6978 627675";
    };
    EXPECT_EQ(erreur<Exterieur>(avec_octets("4401020304")), "<reussite>");
    EXPECT_EQ(erreur<Exterieur>(avec_octets("4401020304"), cbor::dialecte_socket, Mode::Tampon),
              "invalid type: byte array, expected a sequence");
    EXPECT_EQ(erreur<Exterieur>(avec_octets("81 190100")),
              "invalid value: integer `256`, expected u8");
    EXPECT_EQ(erreur<Exterieur>(avec_octets("81 20")), "unexpected negative integer");
    EXPECT_EQ(erreur<Exterieur>(avec_octets("81 20"), cbor::dialecte_socket, Mode::Tampon),
              "invalid value: integer `-1`, expected u8");
    EXPECT_EQ(erreur<Exterieur>(avec_octets("6161")), "invalid type: string, expected array");
    EXPECT_EQ(erreur<Exterieur>(avec_octets("6161"), cbor::dialecte_journal),
              "invalid type: string, expected byte buffer");
    // A list of texts given a byte string fails on its first byte.
    EXPECT_EQ(erreur<std::vector<std::string>>("4161"),
              "invalid type: integer `97`, expected string");
    EXPECT_EQ(erreur<std::vector<std::string>>("6161", cbor::dialecte_socket, Mode::Tampon),
              "invalid type: string \"a\", expected a sequence");
    // An empty list is present and empty, not absent.
    auto vide =
        cbor::decoder<std::optional<std::vector<std::string>>>(hexa("80"), cbor::dialecte_socket);
    ASSERT_TRUE(vide && vide->has_value());
    EXPECT_TRUE((*vide)->empty());
}

TEST(CborLecture, ListesDeValeurs) {
    const std::pair<const char*, std::string> tampon[] = {
        {"a1 66676172646572 a0", "<reussite>"},  // {"garder": {}}
        {"a1 00 a0", "<reussite>"},              // {0: {}}
        {"a1 66676172646572 f6", "invalid type: Option value, expected unit"},
        {"a1 66676172646572 05", "invalid type: integer `5`, expected unit"},
        {"a0", "invalid value: map, expected map with a single key"},
        {"a2 00 a0 01 a0", "invalid value: map, expected map with a single key"},
        {"a1 06 a0", "invalid value: integer `6`, expected variant index 0 <= i < 6"},
        {"a1 20 a0", "invalid type: integer `-1`, expected variant identifier"},
        {"02", "invalid type: integer `2`, expected string or map"},
        {"4276 75", "invalid type: byte array, expected string or map"},
        {"a1 4276 75 a0", "<reussite>"},
        {"a1 6178 05",
         "unknown variant `x`, expected one of `garder`, `jeter`, `garder_mienne`, "
         "`prendre_assistant`, `garder_les_deux`, `vu`"},
    };
    for (const auto& [h, attendu] : tampon)
        EXPECT_EQ(erreur<Choix>(h, cbor::dialecte_socket, Mode::Tampon), attendu) << h;
    EXPECT_EQ(erreur<Choix>("02"), "invalid type: integer `2`, expected enum");
    EXPECT_EQ(erreur<Choix>("4276 75"), "invalid type: bytes, expected enum");
    EXPECT_EQ(erreur<Choix>("4276 75", cbor::dialecte_journal), "<reussite>");
    EXPECT_EQ(
        erreur<tesku_objets::Genre>("6e747261766169 6c5f6f7576657274", cbor::dialecte_journal),
        "unknown variant `travail_ouvert`, expected one of `TRAVAIL_OUVERT`, `TRAVAIL`, "
        "`CARTES`, `DECISION`, `RETENUE`, `FUSION`, `DEFAIRE`, `TRAVAIL_CLOS`, `OUBLI`, "
        "`PURGE`, `REGLAGE`, `AIDANT`, `COMPTE`, `PERSISTANCE`, `PRET_OUVERT`, "
        "`PRET_REVOQUE`, `PRET_REFUSE`, `SECRET_ARRETE`, `SIGNAL`, `SCEAU`, `ERREUR`");
}

TEST(CborLecture, BooleenPositionneEtRendu) {
    auto r = cbor::decoder<bool>(hexa("01"), cbor::dialecte_socket);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().rendu(), "Semantic(Some(0), \"expected bool\")");
    auto manque = cbor::decoder<Interieur>(hexa("a0"), cbor::dialecte_socket);
    EXPECT_EQ(manque.error().rendu(), "Semantic(None, \"missing field `b`\")");
    auto coupe = cbor::decoder<std::string>(hexa("6461"), cbor::dialecte_socket);
    EXPECT_EQ(coupe.error().genre(), cbor::ErreurDecodage::Genre::Entree);
    EXPECT_EQ(coupe.error().rendu().substr(0, 3), "Io(");
    // A text that is not UTF-8 is a syntax error at the offset of the text item.
    auto syntaxe = cbor::decoder<Interieur>(hexa("a1 6162 62c328"), cbor::dialecte_socket);
    EXPECT_EQ(syntaxe.error().rendu(), "Syntax(3)");
}

TEST(CborLecture, TenirRefuseEtiquettesEtSimples) {
    const std::pair<const char*, std::string> cas[] = {
        {"a1 6162 c24101", "invalid type: integer `1` as u128, expected any value"},
        {"a1 6162 c34100", "invalid type: integer `-1` as i128, expected any value"},
        {"a1 6162 c101", "untagged and internally tagged enums do not support enum input"},
        {"a1 6162 3bffffffffffffffff",
         "invalid type: integer `-18446744073709551616` as i128, expected any value"},
        {"a1 6162 f0", "invalid type: simple, expected known simple value"},
        {"a1 6162 ff", "invalid type: break, expected non-break"},
    };
    for (const auto& [h, attendu] : cas)
        EXPECT_EQ(erreur<Interieur>(h, cbor::dialecte_socket, Mode::Tampon), attendu) << h;
    // In direct reading the same tags are skipped, with the value of an unlisted key too.
    EXPECT_EQ(erreur<Interieur>("a2 6178 c1c2c301 6162 c16178"), "<reussite>");
}

TEST(CborLecture, ImbricationBornee) {
    // n nested arrays around an empty one, as the value of an unlisted key: skipped values
    // count against the limit too (the record's own map is the first level).
    auto imbrique = [](int n) {
        std::string h = "a2 6162 6178 6178 ";
        for (int i = 0; i < n; ++i) h += "81";
        return h + "80";
    };
    for (Mode m : {Mode::Direct, Mode::Tampon}) {
        EXPECT_EQ(erreur<Interieur>(imbrique(62), cbor::dialecte_socket, m), "<reussite>");
        auto r = cbor::decoder<Interieur>(hexa(imbrique(63)), cbor::dialecte_socket, m);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().rendu(), "RecursionLimitExceeded");
    }
    using Liste = std::vector<std::vector<std::uint64_t>>;
    EXPECT_EQ(erreur<Liste>("8180"), "<reussite>");
    // A million nested tags are skipped in a loop, without recursion.
    std::vector<std::uint8_t> etiquettes(1'000'000, 0xC1);
    etiquettes.push_back(0x01);
    EXPECT_EQ(cbor::decoder<std::uint64_t>(etiquettes, cbor::dialecte_socket).value(), 1u);
}

TEST(CborLecture, LongueursHostilesNeReserventRien) {
    // An array that claims 2^32 elements, a text that claims 2^32 bytes: an input error, at
    // once, without reserving their size.
    EXPECT_EQ(cbor::decoder<std::vector<std::uint64_t>>(hexa("9bffffffff000000000102"),
                                                        cbor::dialecte_socket)
                  .error()
                  .genre(),
              cbor::ErreurDecodage::Genre::Entree);
    EXPECT_EQ(
        cbor::decoder<std::string>(hexa("7a ffffffff 61"), cbor::dialecte_socket).error().genre(),
        cbor::ErreurDecodage::Genre::Entree);
    EXPECT_EQ(cbor::decoder<Interieur>(hexa("bf 6162 6178"), cbor::dialecte_socket).error().genre(),
              cbor::ErreurDecodage::Genre::Entree);
    // Reserved additional information is malformed CBOR.
    EXPECT_EQ(cbor::decoder<std::uint64_t>(hexa("1c"), cbor::dialecte_socket).error().genre(),
              cbor::ErreurDecodage::Genre::Syntaxe);
    // What follows the first item is never examined.
    EXPECT_EQ(cbor::decoder<std::uint64_t>(hexa("01ffff"), cbor::dialecte_socket).value(), 1u);
}

TEST(CborLecture, ClesInconnuesSelonLeDialecte) {
    const std::string avec_x = "a2 6162 6178 6178 a1 6179 01";
    EXPECT_EQ(erreur<Interieur>(avec_x), "<reussite>");
    EXPECT_EQ(erreur<Interieur>(avec_x, cbor::dialecte_journal),
              "unknown field `x`, expected `b` or `c`");
    EXPECT_EQ(erreur<Interieur>("a2 6162 6178 41ff 01", cbor::dialecte_journal),
              "unknown field `\xEF\xBF\xBD`, expected `b` or `c`");
}

TEST(CborLecture, UnNomPrendUnNiveauEnLectureDirecteDuSocket) {
    // 63 arrays around a name: with the name's own level that makes 64 on the socket, and
    // the journal counts only containers.
    std::string h;
    for (int i = 0; i < 64; ++i) h += "81";
    std::string h63;
    for (int i = 0; i < 63; ++i) h63 += "81";
    auto lire = [](const std::string& entree, const cbor::Dialecte& d) {
        const auto octets = hexa(entree);
        cbor::Lecteur l(octets, d, Mode::Direct);
        for (;;) {
            auto t = l.voir();
            if (!t || t->majeur != cbor::Majeur::Tableau) break;
            (void)l.lire_tete();
            if (!l.entrer()) return std::string("RecursionLimitExceeded");
        }
        tesku_objets::Choix c{};
        auto r = cbor::Codec<tesku_objets::Choix>::lire(l, c);
        return r ? std::string("<reussite>") : r.error().rendu();
    };
    EXPECT_EQ(lire(h63 + "627675", cbor::dialecte_socket), "<reussite>");
    EXPECT_EQ(lire(h + "627675", cbor::dialecte_socket), "RecursionLimitExceeded");
    EXPECT_EQ(lire(h + "627675", cbor::dialecte_journal), "<reussite>");
}

namespace noms_essai {

using namespace std::string_view_literals;

enum class Complete : std::uint8_t { Un, Deux };
constexpr auto noms_cbor(Complete) {
    return std::array{"un"sv, "deux"sv};
}
enum class Manquante : std::uint8_t { Un, Deux, Trois };
constexpr auto noms_cbor(Manquante) {
    return std::array{"un"sv, "deux"sv};
}
enum class EnTrop : std::uint8_t { Un };
constexpr auto noms_cbor(EnTrop) {
    return std::array{"un"sv, "deux"sv};
}

}  // namespace noms_essai

// A value list with a name missing would be read past its table: the codec refuses to build.
static_assert(cbor::NomsComplets<noms_essai::Complete>);
static_assert(!cbor::NomsComplets<noms_essai::Manquante>);
static_assert(!cbor::NomsComplets<noms_essai::EnTrop>);
static_assert(cbor::NomsComplets<tesku_objets::Genre>);
