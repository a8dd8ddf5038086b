// The codecs of the values that records are made of: integers, booleans, texts, byte fields,
// optional values, lists, pairs and value lists.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tesku_objets/cbor/champs.hpp"
#include "tesku_objets/cbor/lectures.hpp"

namespace tesku_objets::cbor {

// Any unsigned integer of one to eight bytes shares this codec. bool is kept out by name, since
// the standard traits count it as an unsigned integral type and it has a codec of its own.
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         std::is_unsigned_v<T>) struct Codec<T> {
    // The width picks the name handed to the reader for its error texts, so a two-byte T is
    // reported as u16.
    static constexpr std::string_view type() {
        if constexpr (sizeof(T) == 1)
            return "u8";
        else if constexpr (sizeof(T) == 2)
            return "u16";
        else if constexpr (sizeof(T) == 4)
            return "u32";
        else
            return "u64";
    }
    static void ecrire(Ecrivain& e, const Dialecte&, const T& v) { e.non_signe(v); }
    static ResultatLecture<void> lire(Lecteur& l, T& v) {
        // The value arrives as 64 bits and the cast would silently drop the high ones. The limit
        // passed along, 255 for a one-byte T, is what the cast relies on.
        v = static_cast<T>(
            ESSAYER(detail::lire_non_signe(l, std::numeric_limits<T>::max(), type())));
        return {};
    }
};

template <class T>
requires(std::is_integral_v<T>&& std::is_signed_v<T>) struct Codec<T> {
    static constexpr std::string_view type() {
        if constexpr (sizeof(T) == 4)
            return "i32";
        else
            return "i64";
    }
    static void ecrire(Ecrivain& e, const Dialecte&, const T& v) { e.signe(v); }
    static ResultatLecture<void> lire(Lecteur& l, T& v) {
        // Both ends of T's range go to the reader, -2147483648 and 2147483647 for a four-byte T,
        // so that the narrowing cast keeps the value.
        v = static_cast<T>(ESSAYER(detail::lire_signe(l, std::numeric_limits<T>::min(),
                                                      std::numeric_limits<T>::max(), type())));
        return {};
    }
};

template <>
struct Codec<bool> {
    static void ecrire(Ecrivain& e, const Dialecte&, const bool& v) { e.booleen(v); }
    static ResultatLecture<void> lire(Lecteur& l, bool& v) {
        v = ESSAYER(detail::lire_booleen(l));
        return {};
    }
};

template <>
struct Codec<std::string> {
    static void ecrire(Ecrivain& e, const Dialecte&, const std::string& v) { e.texte(v); }
    static ResultatLecture<void> lire(Lecteur& l, std::string& v) {
        v = ESSAYER(detail::lire_texte(l));
        return {};
    }
};

// A byte field.
template <>
struct Codec<std::vector<std::uint8_t>> {
    // The dialect chooses the written form only; reading is not told of it here and leaves the
    // choice of accepted forms to lire_octets.
    static void ecrire(Ecrivain& e, const Dialecte& d, const std::vector<std::uint8_t>& v) {
        if (d.octets_en_chaine)
            e.chaine_octets(v);
        else
            e.tableau_octets(v);
    }
    static ResultatLecture<void> lire(Lecteur& l, std::vector<std::uint8_t>& v) {
        v = ESSAYER(detail::lire_octets(l));
        return {};
    }
};

// A fixed 32-byte field.
template <>
struct Codec<std::array<std::uint8_t, 32>> {
    static void ecrire(Ecrivain& e, const Dialecte& d, const std::array<std::uint8_t, 32>& v) {
        if (d.octets_en_chaine)
            e.chaine_octets(v);
        else
            e.tableau_octets(v);
    }
    static ResultatLecture<void> lire(Lecteur& l, std::array<std::uint8_t, 32>& v) {
        // The destination itself is handed over, so unlike the byte field above nothing here keeps
        // v unchanged when reading fails.
        return detail::lire_fixe32(l, v);
    }
};

// ---------------------------------------------------------------------------------------
// Containers

template <class T>
struct Codec<std::optional<T>> {
    static void ecrire(Ecrivain& e, const Dialecte& d, const std::optional<T>& v) {
        if (v)
            Codec<T>::ecrire(e, d, *v);
        else
            e.nul();
    }
    static ResultatLecture<void> lire(Lecteur& l, std::optional<T>& v) {
        // The head is only looked at, because a value that is not null must still be whole when
        // T's codec reads it. A null is then consumed by lire_tete.
        const Tete t = ESSAYER(l.voir());
        if (t.est_nul()) {
            ESSAYER(l.lire_tete());
            v.reset();
            return {};
        }
        // emplace discards any earlier value and builds a fresh T to read into. After a failure v
        // is therefore engaged, with whatever was read so far.
        ESSAYER(Codec<T>::lire(l, v.emplace()));
        return {};
    }
};

// Bytes are left out because a vector of them is a byte field, with its own codec above.
template <class T>
requires(!std::is_same_v<T, std::uint8_t>) struct Codec<std::vector<T>> {
    static void ecrire(Ecrivain& e, const Dialecte& d, const std::vector<T>& v) {
        e.tete_tableau(v.size());
        for (const auto& x : v) Codec<T>::ecrire(e, d, x);
    }
    static ResultatLecture<void> lire(Lecteur& l, std::vector<T>& v) {
        // Old elements go first, as both the array loop and depuis_chaine append. After an error v
        // keeps what was read before it, including the element that failed.
        v.clear();
        ESSAYER(l.passer_etiquettes());
        const Tete t = ESSAYER(l.lire_tete());
        if (t.majeur == Majeur::Octets && l.mode() == Mode::Direct) return depuis_chaine(l, t, v);
        if (t.majeur != Majeur::Tableau)
            return socle::echec(ErreurDecodage::type_invalide(
                l.decrire(t), l.mode() == Mode::Direct ? "array" : "a sequence"));
        ESSAYER(l.entrer());
        // The announced count is only a claim, so the reservation is capped and a longer list
        // grows as its elements are really read. An indefinite array announces nothing to reserve
        // for.
        if (!t.indefini()) v.reserve(detail::reserve_pour<T>(t.argument));
        for (std::uint64_t i = 0; t.indefini() || i < t.argument; ++i) {
            // The end mark has to be tested before emplace_back, or the list would gain an extra
            // element. An indefinite array of two items tests it three times and stops on the
            // third.
            if (t.indefini() && ESSAYER(l.arret())) break;
            ESSAYER(Codec<T>::lire(l, v.emplace_back()));
        }
        l.sortir();
        return {};
    }

  private:
    // Direct reading takes a byte string as the list of its bytes: each byte is read as an
    // unsigned integer element, so that the element's own reader words any refusal.
    static ResultatLecture<void> depuis_chaine(Lecteur& l, const Tete& t, std::vector<T>& v) {
        std::string octets;
        ESSAYER(l.charge(t, octets));
        for (char c : octets) {
            std::vector<std::uint8_t> entier;
            // The byte is encoded again as an integer item, so 0xC8 becomes 200. Without the cast
            // to unsigned, a platform with signed char would turn it into -56 and then a huge
            // 64-bit number.
            Ecrivain(entier).non_signe(static_cast<std::uint8_t>(c));
            Lecteur element = l.sous_lecteur(
                entier, l.dialecte().chaines_en_elements ? Mode::Tampon : Mode::Direct);
            // A T that does not accept integers fails on the first byte, while an empty byte
            // string gives an empty list whatever T is.
            ESSAYER(Codec<T>::lire(element, v.emplace_back()));
        }
        return {};
    }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
    static void ecrire(Ecrivain& e, const Dialecte& d, const std::pair<A, B>& v) {
        e.tete_tableau(2);
        Codec<A>::ecrire(e, d, v.first);
        Codec<B>::ecrire(e, d, v.second);
    }
    static ResultatLecture<void> lire(Lecteur& l, std::pair<A, B>& v) {
        constexpr std::string_view paire = "a tuple of size 2";
        ESSAYER(l.passer_etiquettes());
        const Tete t = ESSAYER(l.lire_tete());
        // Stricter than the list codec: a byte string is taken as a pair only if the dialect also
        // asks for it, and otherwise gets the type error below.
        if (t.majeur == Majeur::Octets && l.mode() == Mode::Direct &&
            l.dialecte().chaines_en_elements)
            return depuis_chaine(l, t, v);
        if (t.majeur != Majeur::Tableau)
            return socle::echec(ErreurDecodage::type_invalide(
                l.decrire(t), l.mode() == Mode::Direct ? "array" : paire));
        ESSAYER(l.entrer());
        // Tells whether the array ends after `lus` elements. The count matters only for a definite
        // length; an indefinite one asks the input, so calls must follow the order of reading.
        auto fini = [&](std::uint64_t lus) -> ResultatLecture<bool> {
            if (t.indefini()) return l.arret();
            return lus >= t.argument;
        };
        if (ESSAYER(fini(0))) return socle::echec(ErreurDecodage::longueur_invalide(0, paire));
        ESSAYER(Codec<A>::lire(l, v.first));
        if (ESSAYER(fini(1))) return socle::echec(ErreurDecodage::longueur_invalide(1, paire));
        ESSAYER(Codec<B>::lire(l, v.second));
        // The surplus is counted before refusing so that the error gives the real length: an array
        // of five items reports 5, not 3.
        const std::uint64_t total = ESSAYER(detail::compter_reste(l, t, 2));
        if (total != 2)
            return socle::echec(
                ErreurDecodage::longueur_invalide(total, detail::elements_en_sequence(2)));
        l.sortir();
        return {};
    }

  private:
    // The first two bytes of a byte string, each read as an unsigned integer element.
    static ResultatLecture<void> depuis_chaine(Lecteur& l, const Tete& t, std::pair<A, B>& v) {
        std::string octets;
        ESSAYER(l.charge(t, octets));
        auto element = [&](std::size_t i) {
            std::vector<std::uint8_t> entier;
            Ecrivain(entier).non_signe(static_cast<std::uint8_t>(octets[i]));
            return entier;
        };
        if (octets.empty())
            return socle::echec(ErreurDecodage::longueur_invalide(0, "a tuple of size 2"));
        // A value list that names itself is refused at the first byte under that name.
        if constexpr (requires { description_cbor(A{}); })
            return socle::echec(ErreurDecodage::type_invalide(
                "integer `" + std::to_string(static_cast<std::uint8_t>(octets[0])) + "`",
                description_cbor(A{})));
        // The encoded byte needs a named local because the sub-reader works over it. The buffered
        // mode matches what the list codec picks under the same dialect setting. Bytes 01 02 give
        // the pair (1, 2).
        const auto premier = element(0);
        Lecteur l1 = l.sous_lecteur(premier, Mode::Tampon);
        ESSAYER(Codec<A>::lire(l1, v.first));
        // Tested only after the first element is read, so a refused first byte is reported ahead
        // of the missing second one.
        if (octets.size() < 2)
            return socle::echec(ErreurDecodage::longueur_invalide(1, "a tuple of size 2"));
        const auto second = element(1);
        Lecteur l2 = l.sous_lecteur(second, Mode::Tampon);
        ESSAYER(Codec<B>::lire(l2, v.second));
        return {};
    }
};

// ---------------------------------------------------------------------------------------
// Value lists

template <ListeValeurs E>
struct Codec<E> {
    // Reading and writing both use an enumerator's value as its position in the names, so the
    // enumerators must run from 0 in the order of the list.
    static_assert(NomsComplets<E>, "liste de valeurs : un nom par énumérateur, dans l'ordre");
    // E{} serves only to select the overload for this enumeration; its value has no meaning here.
    static constexpr auto noms = noms_cbor(E{});
    static void ecrire(Ecrivain& e, const Dialecte&, const E& v) {
        e.texte(noms[static_cast<std::size_t>(v)]);
    }
    static ResultatLecture<void> lire(Lecteur& l, E& v) {
        const detail::Nom nom = ESSAYER(detail::lire_nom_liste(l, noms.size()));
        // The position of the matching name becomes the value: the third name gives the enumerator
        // equal to 2.
        v = static_cast<E>(ESSAYER(detail::resoudre_nom(nom, noms)));
        return {};
    }
};

}  // namespace tesku_objets::cbor
