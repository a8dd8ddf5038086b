// Unions tagged externally, internally and adjacently: written once, read back in every
// order and mode that their readers accept.
#include <gtest/gtest.h>

#include "cbor_commun.hpp"

using namespace essai;
using cbor::Mode;

namespace {

struct Vide {
    static constexpr std::string_view nom_variante = "Vide";
    static constexpr bool unite = true;
    friend bool operator==(const Vide&, const Vide&) = default;
};
struct Nombre {
    std::uint64_t n = 0;
    static constexpr std::string_view nom_variante = "Nombre";
    static constexpr bool enveloppe = true;
    static constexpr auto champs = std::tuple{cbor::champ("n", &Nombre::n)};
    friend bool operator==(const Nombre&, const Nombre&) = default;
};
struct Paire {
    std::string a;
    std::optional<std::uint64_t> b;
    static constexpr std::string_view nom_variante = "Paire";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs =
        std::tuple{cbor::champ("a", &Paire::a), cbor::champ("b", &Paire::b)};
    friend bool operator==(const Paire&, const Paire&) = default;
};

struct Externe : std::variant<Vide, Nombre, Paire> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Externe;
    static constexpr std::string_view nom_union = "Externe";
};
struct Interne : std::variant<Vide, Paire> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Interne;
    static constexpr std::string_view cle_etiquette = "verbe";
    static constexpr std::string_view nom_union = "Interne";
    static constexpr std::string_view description = "internally tagged enum Interne";
};
struct Adjacent : std::variant<Vide, Nombre, Paire> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Adjacent;
    static constexpr std::string_view cle_etiquette = "reponse";
    static constexpr std::string_view cle_contenu = "corps";
    static constexpr std::string_view nom_union = "Adjacent";
};

template <class U>
U lire(std::string_view h, Mode m = Mode::Direct) {
    auto r = cbor::decoder<U>(hexa(h), cbor::dialecte_socket, m);
    EXPECT_TRUE(r.has_value()) << h << ": " << (r ? "" : r.error().rendu());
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
    EXPECT_EQ(erreur<Externe>("a2 6456696465 00 6178 00"), "invalid type: map, expected enum");
    EXPECT_EQ(erreur<Externe>("a1 655061697265 81 6178"),
              "invalid length 1, expected struct variant Externe::Paire with 2 elements");
}

TEST(CborUnion, InterneLEtiquetteNImporteOu) {
    const Interne paire = Paire{"x", std::nullopt};
    EXPECT_EQ(cbor::encoder(paire, cbor::dialecte_socket).value(),
              hexa("a3 657665726265 655061697265 6161 6178 6162 f6"));
    EXPECT_EQ(lire<Interne>("a3 657665726265 655061697265 6161 6178 6162 f6"), paire);
    EXPECT_EQ(lire<Interne>("a2 6161 6178 657665726265 655061697265"), paire);  // tag last
    EXPECT_EQ(lire<Interne>("a1 657665726265 6456696465"), Interne{Vide{}});
    EXPECT_EQ(erreur<Interne>("a1 6161 6178"), "missing field `verbe`");
    EXPECT_EQ(erreur<Interne>("a2 657665726265 6456696465 657665726265 6456696465"),
              "duplicate field `verbe`");
    EXPECT_EQ(erreur<Interne>("01"),
              "invalid type: integer `1`, expected internally tagged enum Interne");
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
    EXPECT_EQ(
        erreur<Adjacent>("a2 65636f727073 a2 6161 41ff 6162 01 677265706f6e7365 655061697265"),
        "invalid value: byte array, expected a string");
    EXPECT_EQ(lire<Adjacent>("a1 677265706f6e7365 6456696465"), Adjacent{Vide{}});
    EXPECT_EQ(erreur<Adjacent>("a1 677265706f6e7365 655061697265"), "missing field `corps`");
}
