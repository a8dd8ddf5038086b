// The one CBOR codec. Each record declares its fields once, next to its struct, and each value
// list its names (champs.hpp, all that a record's header needs); writer, readers and error
// texts all derive from those tables. The dialect (journal, plans, socket) and the reading
// mode (direct or buffered) decide the forms accepted.
//
// The parts: the wire format (format.hpp), the bounded reader and the writer (lecteur.hpp,
// ecrivain.hpp), the shared readers (lectures.hpp), then the codecs of values, records and
// unions (valeurs.hpp, enregistrements.hpp, unions.hpp). This header gathers them and adds
// the whole-item entry points.
//
// Each library instantiates its records' codecs in one source file (TESKU_CBOR_INSTANCIER).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_objets/cbor/champs.hpp"
#include "tesku_objets/cbor/ecrivain.hpp"
#include "tesku_objets/cbor/enregistrements.hpp"
#include "tesku_objets/cbor/erreur.hpp"
#include "tesku_objets/cbor/lecteur.hpp"
#include "tesku_objets/cbor/lectures.hpp"
#include "tesku_objets/cbor/unions.hpp"
#include "tesku_objets/cbor/valeurs.hpp"

namespace tesku_objets::cbor {

// Encodes a value; fails past `limite` bytes (the 1 MiB cap unless told otherwise).
template <class T>
socle::Resultat<std::vector<std::uint8_t>, ErreurCbor> encoder(
    const T& valeur, const Dialecte& d, std::optional<std::size_t> limite = plafond) {
    std::vector<std::uint8_t> sortie;
    Ecrivain e(sortie);
    Codec<T>::ecrire(e, d, valeur);
    return terminer(std::move(sortie), e, limite);
}

// Decodes the first item of the bytes (what follows it is never examined). In buffered mode
// the item is held first, then read under the buffered rules.
template <class T>
ResultatLecture<T> decoder(std::span<const std::uint8_t> octets, const Dialecte& d,
                           Mode mode = Mode::Direct) {
    Lecteur l(octets, d, Mode::Direct);
    T valeur{};
    if (mode == Mode::Tampon) {
        const auto tenu = ESSAYER(l.tenir());
        Lecteur t = l.sous_lecteur(tenu, Mode::Tampon);
        ESSAYER(Codec<T>::lire(t, valeur));
    } else {
        ESSAYER(Codec<T>::lire(l, valeur));
    }
    return valeur;
}

namespace detail {
// True for a complete type; naming an incomplete one is a build error, which is the point.
template <class T>
// NOLINTNEXTLINE(bugprone-sizeof-expression): a completeness test, not a size
inline constexpr bool complet = sizeof(T) > 0;
}  // namespace detail

}  // namespace tesku_objets::cbor

// A record's codec is instantiated in one source file of its library (TESKU_CBOR_INSTANCIER),
// which checks it whole at build time; its header says so (TESKU_CBOR_DECLARER). The codec's
// functions are inline, so other files may still instantiate what they use: declaring them
// extern would leave debug builds without any copy of them, as g++ emits no inline member for
// an explicit instantiation.
#define TESKU_CBOR_DECLARER(...)                                                                   \
    static_assert(::tesku_objets::cbor::detail::complet<::tesku_objets::cbor::Codec<__VA_ARGS__>>, \
                  "codec incomplet")
#define TESKU_CBOR_INSTANCIER(...) template struct ::tesku_objets::cbor::Codec<__VA_ARGS__>
