// The non-template readers under the codec's specialisations, and what those share: keys,
// names of value lists and variants, scalars and byte fields, each worded in its errors as the
// reading mode and the dialect require. A type with a form of its own (a digest, an
// identifier) writes its Codec over these.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tesku_objets/cbor/champs.hpp"
#include "tesku_objets/cbor/ecrivain.hpp"
#include "tesku_objets/cbor/erreur.hpp"
#include "tesku_objets/cbor/lecteur.hpp"

namespace tesku_objets::cbor::detail {

std::optional<std::size_t> chercher(std::span<const std::string_view> noms, std::string_view nom);
std::string avec_elements(std::string_view description, std::size_t n);
std::string elements_en_sequence(std::size_t n);
// A key in direct reading: a text or byte string of definite length of at most 4096 bytes.
ResultatLecture<std::string_view> lire_cle_directe(Lecteur& l);
// A name given for a value list or a union's variant, in either mode; `nombre` bounds the
// index form of buffered reading.
struct Nom {
    std::string texte;                    // the name, when given as a text or byte string
    std::optional<std::uint64_t> indice;  // the index, in buffered reading
    bool valeur_vide = true;              // buffered one-entry map: its value was {}
    std::string description_valeur;       // otherwise, what the value was
};
ResultatLecture<Nom> lire_nom_liste(Lecteur& l, std::size_t nombre);
ResultatLecture<std::size_t> resoudre_nom(const Nom& nom, std::span<const std::string_view> noms);
// Holds a map key; a big number held as a key is refused naming `attendu`.
ResultatLecture<std::span<const std::uint8_t>> tenir_cle(Lecteur& l, std::string_view attendu);
// Whether held key bytes are the text or byte string `nom`.
bool est_nom(const Lecteur& l, std::span<const std::uint8_t> cle, std::string_view nom);
// Counts and drops what is left of an array whose first `lus` elements were read.
ResultatLecture<std::uint64_t> compter_reste(Lecteur& l, const Tete& t, std::uint64_t lus);

ResultatLecture<std::uint64_t> lire_non_signe(Lecteur& l, std::uint64_t max, std::string_view type);
ResultatLecture<std::int64_t> lire_signe(Lecteur& l, std::int64_t min, std::int64_t max,
                                         std::string_view type);
ResultatLecture<bool> lire_booleen(Lecteur& l);
ResultatLecture<std::string> lire_texte(Lecteur& l);
ResultatLecture<std::vector<std::uint8_t>> lire_octets(Lecteur& l);
ResultatLecture<void> lire_fixe32(Lecteur& l, std::array<std::uint8_t, 32>& sortie);

// Room reserved before reading a list: what the announced count says, but never more than
// about 1 MiB of elements, whatever the input claims.
template <class T>
std::size_t reserve_pour(std::uint64_t annonce) {
    constexpr std::uint64_t cap = std::max<std::uint64_t>(1, plafond / sizeof(T));
    return static_cast<std::size_t>(std::min(annonce, cap));
}

}  // namespace tesku_objets::cbor::detail
