// What a record's author writes next to its struct: the table of its fields, once, in order,
//
//     struct RefVersion {
//         Adresse adresse;
//         Condense condense;
//         std::uint64_t taille;
//         static constexpr auto champs = std::tuple{
//             champ("adresse", &RefVersion::adresse),
//             champ("condense", &RefVersion::condense),
//             champ("taille", &RefVersion::taille)};
//     };
//
// and, for a value list, its names once, through `noms_cbor(E)` found by argument-dependent
// lookup, one per enumerator in order (checked at build time by the codec).
//
// Optional record traits: `description` ("struct VueCarte"), used in buffered error texts;
// `forme_tableau` (true: an array of the fields in order is also accepted); `inconnues`
// (Inconnues::Refusees or Ignorees, overriding the dialect for unknown keys).
//
// A union is a struct deriving from std::variant whose alternatives each carry `nom_variante`;
// it declares `etiquetage` (externe {"Nom": contenu}, interne {"cle": "nom", champs...},
// adjacent {"cle": "nom", "contenu": ...}) and, for the last two, `cle_etiquette` (and
// `cle_contenu`). An alternative is a record, a unit (`unite = true`) or a wrapper of one
// field written bare (`enveloppe = true`).
//
// Nothing here reads or writes: a file that encodes or decodes includes "codec.hpp".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tesku_objets::cbor {

struct OptionsChamp {
    bool defaut = false;        // absent (from a map, or from the end of an array): T{}
    bool omis_si_vide = false;  // not written when none, false, zero or empty
};

template <class R, class T>
struct Champ {
    using Type = T;
    std::string_view nom;
    T R::*membre;
    OptionsChamp options;
};

template <class R, class T>
constexpr Champ<R, T> champ(std::string_view nom, T R::*membre) {
    return {nom, membre, {}};
}
template <class R, class T>
constexpr Champ<R, T> champ_defaut(std::string_view nom, T R::*membre) {
    return {nom, membre, {.defaut = true}};
}
template <class R, class T>
constexpr Champ<R, T> champ_omis_si_vide(std::string_view nom, T R::*membre) {
    return {nom, membre, {.omis_si_vide = true}};
}

enum class Inconnues : std::uint8_t { Refusees, Ignorees };
enum class Etiquetage : std::uint8_t { Externe, Interne, Adjacent };

template <class T>
concept Enregistrement = requires {
    T::champs;
}
&&!requires {
    T::etiquetage;
};
template <class T>
concept ListeValeurs = std::is_enum_v<T> && requires(T v) {
    noms_cbor(v);
};
template <class T>
concept Union = requires {
    T::etiquetage;
};

// The writer and reader of one type: specialised for values (valeurs.hpp), records
// (enregistrements.hpp), unions (unions.hpp), and by types with a form of their own.
template <class T>
struct Codec;

namespace detail {

// Whether V is a named enumerator of its type. The compiler spells a named value by its name in
// a function's signature, any other as a cast: "V = ns::E::Nom" against "V = (ns::E)5".
template <auto V>
constexpr bool est_enumerateur() {
    constexpr std::string_view signature = __PRETTY_FUNCTION__;
    constexpr auto egal = signature.rfind("V = ");
    return egal != std::string_view::npos && egal + 4 < signature.size() &&
           signature[egal + 4] != '(';
}

// Whether the names of a value list are exactly one per enumerator: values 0 to n-1 are all
// named, value n is not. A missing name would otherwise read past the table.
template <class E, std::size_t N>
constexpr bool un_nom_par_enumerateur() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return (est_enumerateur<static_cast<E>(I)>() && ...) &&
               !est_enumerateur<static_cast<E>(N)>();
    }
    (std::make_index_sequence<N>{});
}

}  // namespace detail

// The value lists whose names can be trusted: `nom(v)` and the codec index them freely.
template <class E>
concept NomsComplets = std::is_enum_v<E> && requires(E v) {
    noms_cbor(v);
} && detail::un_nom_par_enumerateur<E, noms_cbor(E{}).size()>();

}  // namespace tesku_objets::cbor
