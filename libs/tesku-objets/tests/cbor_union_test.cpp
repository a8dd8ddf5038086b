// Unions tagged externally, internally and adjacently: written once, read back in every
// order and mode that their readers accept.
#include <gtest/gtest.h>

#include "cbor_commun.hpp"
#include "tesku_objets/cbor/codec.hpp"

using namespace essai;
using cbor::Mode;

namespace {

// A variant with no fields. The defaulted equality, here and in the other variants, is what lets
// EXPECT_EQ compare whole unions, because std::variant compares its alternatives with ==.
struct Vide {
    static constexpr std::string_view nom_variante = "Vide";
    static constexpr bool unite = true;
    friend bool operator==(const Vide&, const Vide&) = default;
};
struct Nombre {
    std::uint64_t n = 0;
    static constexpr std::string_view nom_variante = "Nombre";
    // The body is the value of `n` itself: Nombre{3} gives 03, not a map with the key "n".
    static constexpr bool enveloppe = true;
    static constexpr auto champs = std::tuple{cbor::champ("n", &Nombre::n)};
    friend bool operator==(const Nombre&, const Nombre&) = default;
};
struct Paire {
    std::string a;
    // An empty `b` is written as null (f6) with its key kept, yet a map that leaves "b" out reads
    // back as the same value.
    std::optional<std::uint64_t> b;
    static constexpr std::string_view nom_variante = "Paire";
    // Allows the body to be read as an array in the order of `champs`: 82 6178 07 gives a = "x"
    // and b = 7. The encoder still writes a map.
    static constexpr bool forme_tableau = true;
    static constexpr auto champs =
        std::tuple{cbor::champ("a", &Paire::a), cbor::champ("b", &Paire::b)};
    friend bool operator==(const Paire&, const Paire&) = default;
};

// The variant's name is the only key of a map around its body, except for a unit, which is its
// name alone. The inherited constructors let a bare Paire or Nombre initialise the union.
struct Externe : std::variant<Vide, Nombre, Paire> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Externe;
    static constexpr std::string_view nom_union = "Externe";
};
// The tag shares one map with the fields, so a reader can meet fields before it knows which
// variant they belong to. Nombre is not an alternative here: its body is a bare integer, with no
// map to hold a tag.
struct Interne : std::variant<Vide, Paire> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Interne;
    static constexpr std::string_view cle_etiquette = "verbe";
    static constexpr std::string_view nom_union = "Interne";
    static constexpr std::string_view description = "internally tagged enum Interne";
};
// Name and body are two entries of one map, under "reponse" and "corps". They can arrive in either
// order, and a unit has no "corps" entry.
struct Adjacent : std::variant<Vide, Nombre, Paire> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Adjacent;
    static constexpr std::string_view cle_etiquette = "reponse";
    static constexpr std::string_view cle_contenu = "corps";
    static constexpr std::string_view nom_union = "Adjacent";
};

// Decodes hex text under the socket dialect and reports a failure with both the bytes and the
// decoder's message, so that each caller needs only one comparison.
template <class U>
U lire(std::string_view h, Mode m = Mode::Direct) {
    auto r = cbor::decoder<U>(hexa(h), cbor::dialecte_socket, m);
    EXPECT_TRUE(r.has_value()) << h << ": " << (r ? "" : r.error().rendu());
    // After a failure this gives the first alternative, Vide. A test that expects Vide would then
    // compare equal, so the EXPECT_TRUE above is what makes it fail.
    return r ? *r : U{};
}

}  // namespace

TEST(CborUnion, Externe) {
    const Externe paire = Paire{"x", 7};
    const auto octets = cbor::encoder(paire, cbor::dialecte_socket).value();
    EXPECT_EQ(octets, hexa("a1 655061697265 a2 6161 6178 6162 07"));
    EXPECT_EQ(lire<Externe>("a1 655061697265 a2 6161 6178 6162 07"), paire);
    EXPECT_EQ(lire<Externe>("a1 655061697265 82 6178 07"), paire);  // content as an array
    EXPECT_EQ(cbor::encoder(Externe{Vide{}}, cbor::dialecte_socket).value(), hexa("6456696465"));
    EXPECT_EQ(lire<Externe>("6456696465"), Externe{Vide{}});
    EXPECT_EQ(cbor::encoder(Externe{Nombre{3}}, cbor::dialecte_socket).value(),
              hexa("a1 664e6f6d627265 03"));
    EXPECT_EQ(lire<Externe>("a1 664e6f6d627265 03", Mode::Tampon), Externe{Nombre{3}});
    EXPECT_EQ(erreur<Externe>("a1 6178 00"),
              "unknown variant `x`, expected one of `Vide`, `Nombre`, `Paire`");
    // An external tag needs a map of exactly one entry. With two, the map itself is refused, even
    // though its first key is a known name.
    EXPECT_EQ(erreur<Externe>("a2 6456696465 00 6178 00"), "invalid type: map, expected enum");
    // In array form the length must match the number of fields: one element is too few, although
    // the missing `b` is optional.
    EXPECT_EQ(erreur<Externe>("a1 655061697265 81 6178"),
              "invalid length 1, expected struct variant Externe::Paire with 2 elements");
}

TEST(CborUnion, InterneLEtiquetteNImporteOu) {
    const Interne paire = Paire{"x", std::nullopt};
    // The head a3 counts the tag as well as the two fields: "verbe", "a" and "b".
    EXPECT_EQ(cbor::encoder(paire, cbor::dialecte_socket).value(),
              hexa("a3 657665726265 655061697265 6161 6178 6162 f6"));
    EXPECT_EQ(lire<Interne>("a3 657665726265 655061697265 6161 6178 6162 f6"), paire);
    EXPECT_EQ(lire<Interne>("a2 6161 6178 657665726265 655061697265"), paire);  // tag last
    EXPECT_EQ(lire<Interne>("a1 657665726265 6456696465"), Interne{Vide{}});
    // A field named by its position before the tag: the tag is still found.
    EXPECT_EQ(lire<Interne>("a3 00 6178 657665726265 655061697265 6162 f6", Mode::Tampon), paire);
    // The key f5 is the boolean true, which can name neither a field nor the tag. It is refused
    // even though the variant is a unit with no fields to fill.
    EXPECT_EQ(
        erreur<Interne>("a2 f5 00 657665726265 6456696465", cbor::dialecte_socket, Mode::Tampon),
        "invalid type: boolean `true`, expected field identifier");
    EXPECT_EQ(erreur<Interne>("a1 6161 6178"), "missing field `verbe`");
    // A second tag is an error even when it repeats the same name.
    EXPECT_EQ(erreur<Interne>("a2 657665726265 6456696465 657665726265 6456696465"),
              "duplicate field `verbe`");
    EXPECT_EQ(erreur<Interne>("01"),
              "invalid type: integer `1`, expected internally tagged enum Interne");
    // The tag has already chosen Paire, so the error now concerns its fields: `a` is required,
    // unlike `b`.
    EXPECT_EQ(erreur<Interne>("a2 657665726265 655061697265 6162 01"), "missing field `a`");
}

TEST(CborUnion, AdjacentDansLesDeuxOrdres) {
    const Adjacent paire = Paire{"x", 1};
    const auto octets = cbor::encoder(paire, cbor::dialecte_socket).value();
    EXPECT_EQ(octets, hexa("a2 677265706f6e7365 655061697265 65636f727073 a2 6161 6178 6162 01"));
    EXPECT_EQ(lire<Adjacent>("a2 677265706f6e7365 655061697265 65636f727073 a2 6161 6178 6162 01"),
              paire);
    // Body first: held, then read under the buffered rules once the tag is known.
    EXPECT_EQ(lire<Adjacent>("a2 65636f727073 a2 6161 6178 6162 01 677265706f6e7365 655061697265"),
              paire);
    // The held body has the byte string 41ff where `a` wants text. The byte ff is not valid UTF-8,
    // so it cannot stand in for a string, and the error appears once the tag has selected Paire.
    EXPECT_EQ(
        erreur<Adjacent>("a2 65636f727073 a2 6161 41ff 6162 01 677265706f6e7365 655061697265"),
        "invalid value: byte array, expected a string");
    EXPECT_EQ(lire<Adjacent>("a1 677265706f6e7365 6456696465"), Adjacent{Vide{}});
    // Only a unit may come without a body; Paire has fields, so "corps" is required.
    EXPECT_EQ(erreur<Adjacent>("a1 677265706f6e7365 655061697265"), "missing field `corps`");
}

namespace {

// The stricter direct rules of a peer that reads in one pass.
constexpr cbor::Dialecte strict{
    .octets_en_chaine = false,
    .cles_inconnues_refusees = false,
    .attendu_octets = "array",
    .octets_bornes = false,
    .nom_en_chaine_octets = false,
    .nom_en_map = true,
    .etiquettes_sautees = true,
    .tableaux_tamponnes_seulement = true,
    .corps_variante_brut = true,
    .noms_bornes = true,
    .chaines_en_elements = true,
};

struct Nommee {
    std::string a;
    std::optional<std::uint64_t> b;
    static constexpr std::string_view nom_variante = "nommee";
    // The name used in error texts, as in "Direct::Nommee"; on the wire the variant is called
    // "nommee". Changing one does not change the other.
    static constexpr std::string_view nom_type = "Nommee";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs =
        std::tuple{cbor::champ("a", &Nommee::a), cbor::champ("b", &Nommee::b)};
    friend bool operator==(const Nommee&, const Nommee&) = default;
};
struct Seul {
    static constexpr std::string_view nom_variante = "seul";
    static constexpr bool unite = true;
    friend bool operator==(const Seul&, const Seul&) = default;
};
// An internally tagged union read straight from the input. Besides the map it accepts an array
// whose first element is the variant's name and whose remaining elements are the fields.
struct Direct : std::variant<Seul, Nommee> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Interne;
    static constexpr bool etiquette_directe = true;
    static constexpr std::string_view cle_etiquette = "verbe";
    // Ends the error given for a key that cannot be one, such as c24101, a tagged integer.
    static constexpr std::string_view attendu_cle = "a tag or any other value";
    static constexpr std::string_view nom_union = "Direct";
    static constexpr std::string_view description = "internally tagged enum Direct";
};
struct AdjacentStrict : std::variant<Seul, Nommee> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Adjacent;
    static constexpr std::string_view cle_etiquette = "reponse";
    static constexpr std::string_view cle_contenu = "corps";
    // Appears in the expected messages as "Adjacent::Nommee", so it differs from the C++ type name
    // on purpose of the texts checked below.
    static constexpr std::string_view nom_union = "Adjacent";
};

}  // namespace

TEST(CborUnion, InterneEnUnPassage) {
    const Direct nommee = Nommee{"x", 1};
    const auto octets = cbor::encoder(nommee, strict).value();
    EXPECT_EQ(cbor::decoder<Direct>(octets, strict).value(), nommee);
    // Each row gives the input and the expected text, "<reussite>" meaning that the reading
    // succeeds. Order matters in the rows with c101: after the tag, the unknown name "x" is
    // reported first; before it, the tagged value must be held and that fails first. In array form
    // the name is not counted: 82 with "nommee" and "x" leaves a length of 1 where Nommee needs 2,
    // and 82 with "seul" and 00 leaves 1 where a unit needs 0.
    const std::pair<const char*, std::string> cas[] = {
        // The tag anywhere, by text or bytes, tags in front of its value skipped.
        {"a2 6161 6178 657665726265 c1 666e6f6d6d6565", "<reussite>"},
        {"a2 457665726265 666e6f6d6d6565 00 6178", "<reussite>"},
        // The name is judged at once, before the entries after it are held.
        {"a2 657665726265 6178 6161 c101", "unknown variant `x`, expected `seul` or `nommee`"},
        {"a2 6161 c101 657665726265 6178",
         "untagged and internally tagged enums do not support enum input"},
        {"a1 c24101 00", "invalid type: integer `1` as u128, expected a tag or any other value"},
        {"a1 657665726265 05", "invalid type: integer `5`, expected str or bytes"},
        {"83 666e6f6d6d6565 6178 f6", "<reussite>"},
        {"82 666e6f6d6d6565 6178",
         "invalid length 1, expected struct variant Direct::Nommee with 2 elements"},
        {"82 647365756c 00", "invalid length 1, expected 0 elements in sequence"},
        {"c1 a0", "invalid type: enum, expected internally tagged enum Direct"},
        {"6178", "invalid type: string \"x\", expected internally tagged enum Direct"},
    };
    for (const auto& [h, attendu] : cas) EXPECT_EQ(erreur<Direct>(h, strict), attendu) << h;
}

TEST(CborUnion, ReglesDirectesStrictes) {
    // A record body is a bare map: no tag, no array form, the item named whole.
    const std::pair<const char*, std::string> cas[] = {
        {"a2 677265706f6e7365 666e6f6d6d6565 65636f727073 a1 6161 6178", "<reussite>"},
        {"a2 677265706f6e7365 666e6f6d6d6565 65636f727073 c1 a1 6161 6178",
         "invalid type: enum, expected struct variant Adjacent::Nommee"},
        {"a2 677265706f6e7365 666e6f6d6d6565 65636f727073 81 6178",
         "invalid type: sequence, expected struct variant Adjacent::Nommee"},
        {"a2 677265706f6e7365 666e6f6d6d6565 65636f727073 6178",
         "invalid type: string \"x\", expected struct variant Adjacent::Nommee"},
        {"a2 677265706f6e7365 666e6f6d6d6565 65636f727073 f6",
         "invalid type: Option value, expected struct variant Adjacent::Nommee"},
        // A name is bounded like a key.
        {"a2 677265706f6e7365 7f 6473 65756c ff 65636f727073 a0",
         "invalid type: string, expected str or bytes"},
    };
    // The first row also shows that a body without "b" is accepted. In the last, 7f opens a text
    // sent in chunks: the pieces spell "seul", but a chunked name is refused.
    for (const auto& [h, attendu] : cas) EXPECT_EQ(erreur<AdjacentStrict>(h, strict), attendu) << h;
    // Direct array form refused; byte strings stand for their bytes, worded as held values.
    EXPECT_EQ(erreur<Interieur>("82 6178 01", strict), "invalid type: sequence, expected map");
    // The same bytes pass in buffered mode, since this dialect limits the array form to held
    // values.
    EXPECT_EQ(erreur<Interieur>("82 6178 01", strict, Mode::Tampon), "<reussite>");
    // A byte string read as a list yields one integer per byte: 4107 holds the single byte 07, so
    // the element type is offered the integer 7. In the next check, 61 becomes 97.
    EXPECT_EQ(erreur<std::vector<Interieur>>("4107", strict),
              "invalid type: integer `7`, expected struct Interieur");
    EXPECT_EQ(erreur<std::vector<std::string>>("4161", strict),
              "invalid type: integer `97`, expected a string");
    using Paire = std::pair<std::uint16_t, std::uint16_t>;
    // `Paire` is now the local pair of integers, which hides the record of that name. Bytes 01 and
    // 03 fill its two places. The parentheses keep the comma in the braces from splitting the
    // macro's arguments.
    EXPECT_EQ(cbor::decoder<Paire>(hexa("420103"), strict).value(), (Paire{1, 3}));
    EXPECT_EQ(erreur<Paire>("4101", strict), "invalid length 1, expected a tuple of size 2");
    // 58 announces a byte string whose length is in the next byte, and 28 is 40 in hexadecimal, so
    // the loop must append exactly 40 bytes.
    std::string quarante = "5828";
    for (int i = 0; i < 40; ++i) quarante += "07";
    using Fixe = std::array<std::uint8_t, 32>;
    // Forty bytes are offered to an array of 32, and the eight left over do not make the reading
    // fail.
    EXPECT_EQ(erreur<Fixe>(quarante, strict), "<reussite>");
}

// Pins the written bytes, which a round trip alone would not do. A unit gives a map of one entry
// under both taggings, and the enveloped 3 sits directly under "corps".
TEST(CborUnion, OctetsFixesDesUnitesEtEnveloppes) {
    EXPECT_EQ(cbor::encoder(Interne{Vide{}}, cbor::dialecte_socket).value(),
              hexa("a1 657665726265 6456696465"));
    EXPECT_EQ(cbor::encoder(Adjacent{Vide{}}, cbor::dialecte_socket).value(),
              hexa("a1 677265706f6e7365 6456696465"));
    EXPECT_EQ(cbor::encoder(Adjacent{Nombre{3}}, cbor::dialecte_socket).value(),
              hexa("a2 677265706f6e7365 664e6f6d627265 65636f727073 03"));
}
