// The one CBOR codec. Each record declares its fields once, in order, next to its struct:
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
// and each value list declares its names once, through `noms_cbor(E)` found by argument-
// dependent lookup. Writer, readers and error texts all derive from those tables; the dialect
// (journal, plans, socket) and the reading mode (direct or buffered) decide the forms accepted.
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
// Each library instantiates its records' codecs in one source file (TESKU_CBOR_INSTANCIER).
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "socle/resultat.hpp"
#include "socle/utf8.hpp"
#include "tesku_objets/cbor/ecrivain.hpp"
#include "tesku_objets/cbor/erreur.hpp"
#include "tesku_objets/cbor/lecteur.hpp"

namespace tesku_objets::cbor {

// ---------------------------------------------------------------------------------------
// Field tables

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

template <class T>
struct Codec;  // specialised below for each kind of value, and by types with a form of their own

// ---------------------------------------------------------------------------------------
// Helpers shared by the specialisations

namespace detail {

template <class T>
struct EstOptionnel : std::false_type {};
template <class T>
struct EstOptionnel<std::optional<T>> : std::true_type {};

template <class T>
struct EstListe : std::false_type {};
template <class T>
struct EstListe<std::vector<T>> : std::true_type {};

template <class R>
constexpr std::size_t nombre_champs() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(R::champs)>>;
}

template <class R>
constexpr auto noms_champs() {
    return std::apply(
        [](const auto&... c) { return std::array<std::string_view, sizeof...(c)>{c.nom...}; },
        R::champs);
}

template <class R>
constexpr std::string_view description_de() {
    if constexpr (requires { R::description; })
        return R::description;
    else
        return "map";
}

template <class R>
bool inconnues_refusees(const Dialecte& d) {
    if constexpr (requires { R::inconnues; })
        return R::inconnues == Inconnues::Refusees;
    else
        return d.cles_inconnues_refusees;
}

template <class R>
constexpr bool forme_tableau() {
    if constexpr (requires { R::forme_tableau; })
        return R::forme_tableau;
    else
        return false;
}

// Calls f(champ) for the field at runtime index i.
template <class R, class F>
auto visiter_champ(std::size_t i, F&& f) {
    using Res = decltype(f(std::get<0>(R::champs)));
    Res r{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((i == I ? (r = f(std::get<I>(R::champs)), true) : false) || ...);
    }
    (std::make_index_sequence<nombre_champs<R>()>{});
    return r;
}

template <class T>
bool est_vide(const T& v) {
    if constexpr (EstOptionnel<T>::value)
        return !v.has_value();
    else if constexpr (std::is_same_v<T, bool>)
        return !v;
    else if constexpr (std::is_integral_v<T>)
        return v == 0;
    else if constexpr (requires { v.empty(); })
        return v.empty();
    else
        return false;
}

std::optional<std::size_t> chercher(std::span<const std::string_view> noms, std::string_view nom);
std::string avec_elements(std::string_view description, std::size_t n);
std::string elements_en_sequence(std::size_t n);
// A key in direct reading: a text or byte string of definite length of at most 4096 bytes.
ResultatLecture<std::string_view> lire_cle_directe(Lecteur& l);
// A name given for a value list or a union's variant, in either mode; `nombre` bounds the
// index form of buffered reading, `attendu_*` word the errors.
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

}  // namespace detail

// ---------------------------------------------------------------------------------------
// Scalars

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         std::is_unsigned_v<T>) struct Codec<T> {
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
        const Tete t = ESSAYER(l.voir());
        if (t.est_nul()) {
            ESSAYER(l.lire_tete());
            v.reset();
            return {};
        }
        ESSAYER(Codec<T>::lire(l, v.emplace()));
        return {};
    }
};

template <class T>
requires(!std::is_same_v<T, std::uint8_t>) struct Codec<std::vector<T>> {
    static void ecrire(Ecrivain& e, const Dialecte& d, const std::vector<T>& v) {
        e.tete_tableau(v.size());
        for (const auto& x : v) Codec<T>::ecrire(e, d, x);
    }
    static ResultatLecture<void> lire(Lecteur& l, std::vector<T>& v) {
        v.clear();
        ESSAYER(l.passer_etiquettes());
        const Tete t = ESSAYER(l.lire_tete());
        if (t.majeur == 2 && l.mode() == Mode::Direct) return depuis_chaine(l, t, v);
        if (t.majeur != 4)
            return socle::echec(ErreurDecodage::type_invalide(
                l.decrire(t), l.mode() == Mode::Direct ? "array" : "a sequence"));
        ESSAYER(l.entrer());
        if (!t.indefini()) v.reserve(detail::reserve_pour<T>(t.argument));
        for (std::uint64_t i = 0; t.indefini() || i < t.argument; ++i) {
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
            Ecrivain(entier).non_signe(static_cast<std::uint8_t>(c));
            Lecteur element = l.sous_lecteur(
                entier, l.dialecte().chaines_en_elements ? Mode::Tampon : Mode::Direct);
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
        if (t.majeur == 2 && l.mode() == Mode::Direct && l.dialecte().chaines_en_elements)
            return depuis_chaine(l, t, v);
        if (t.majeur != 4)
            return socle::echec(ErreurDecodage::type_invalide(
                l.decrire(t), l.mode() == Mode::Direct ? "array" : paire));
        ESSAYER(l.entrer());
        auto fini = [&](std::uint64_t lus) -> ResultatLecture<bool> {
            if (t.indefini()) return l.arret();
            return lus >= t.argument;
        };
        if (ESSAYER(fini(0))) return socle::echec(ErreurDecodage::longueur_invalide(0, paire));
        ESSAYER(Codec<A>::lire(l, v.first));
        if (ESSAYER(fini(1))) return socle::echec(ErreurDecodage::longueur_invalide(1, paire));
        ESSAYER(Codec<B>::lire(l, v.second));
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
        const auto premier = element(0);
        Lecteur l1 = l.sous_lecteur(premier, Mode::Tampon);
        ESSAYER(Codec<A>::lire(l1, v.first));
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
    static constexpr auto noms = noms_cbor(E{});
    static void ecrire(Ecrivain& e, const Dialecte&, const E& v) {
        e.texte(noms[static_cast<std::size_t>(v)]);
    }
    static ResultatLecture<void> lire(Lecteur& l, E& v) {
        const detail::Nom nom = ESSAYER(detail::lire_nom_liste(l, noms.size()));
        v = static_cast<E>(ESSAYER(detail::resoudre_nom(nom, noms)));
        return {};
    }
};

// ---------------------------------------------------------------------------------------
// Records

namespace detail {

template <class R>
ResultatLecture<void> lire_valeur_champ(Lecteur& l, R& r, std::size_t i) {
    return visiter_champ<R>(i, [&](const auto& c) -> ResultatLecture<void> {
        using T = typename std::remove_cvref_t<decltype(c)>::Type;
        return Codec<T>::lire(l, r.*(c.membre));
    });
}

// Fields not met: the first required one fails; defaulted and optional ones are settled.
template <class R>
ResultatLecture<void> regler_absents(R& r, const std::array<bool, nombre_champs<R>()>& vus) {
    std::optional<ErreurDecodage> erreur;
    auto regler = [&](std::size_t i, const auto& c) {
        using T = typename std::remove_cvref_t<decltype(c)>::Type;
        if (erreur || vus[i]) return;
        if (c.options.defaut || EstOptionnel<T>::value)
            r.*(c.membre) = T{};
        else
            erreur = ErreurDecodage::champ_manquant(c.nom);
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (regler(I, std::get<I>(R::champs)), ...);
    }
    (std::make_index_sequence<nombre_champs<R>()>{});
    if (erreur) return socle::echec(std::move(*erreur));
    return {};
}

template <class R>
ResultatLecture<void> lire_map(Lecteur& l, R& r, const Tete& t,
                               std::optional<std::string_view> cle_ignoree) {
    static constexpr auto noms = noms_champs<R>();
    std::array<bool, noms.size()> vus{};
    ESSAYER(l.entrer());
    for (std::uint64_t n = 0; t.indefini() || n < t.argument; ++n) {
        if (t.indefini() && ESSAYER(l.arret())) break;
        std::optional<std::size_t> indice;
        bool ignoree = false;
        if (l.mode() == Mode::Direct) {
            const std::string_view cle = ESSAYER(lire_cle_directe(l));
            indice = chercher(noms, cle);
            if (!indice && cle_ignoree != cle && inconnues_refusees<R>(l.dialecte()))
                return socle::echec(
                    ErreurDecodage::champ_inconnu(socle::utf8_avec_remplacement(cle), noms));
            ignoree = cle_ignoree == cle;
        } else {
            const Tete k = ESSAYER(l.lire_tete());
            if (k.majeur == 2 || k.majeur == 3) {
                std::string cle;
                ESSAYER(l.charge(k, cle));
                indice = chercher(noms, cle);
                ignoree = cle_ignoree == cle;
            } else if (k.majeur == 0) {
                if (k.argument < noms.size()) indice = static_cast<std::size_t>(k.argument);
            } else {
                return socle::echec(
                    ErreurDecodage::type_invalide(l.decrire(k), "field identifier"));
            }
        }
        if (!indice || ignoree) {
            ESSAYER(l.sauter());
            continue;
        }
        if (vus[*indice]) return socle::echec(ErreurDecodage::champ_double(noms[*indice]));
        vus[*indice] = true;
        ESSAYER(lire_valeur_champ(l, r, *indice));
    }
    l.sortir();
    return regler_absents(r, vus);
}

// The array form, its head `t` read; `premier` elements (a tag) were already read inside it,
// after it was entered.
template <class R>
ResultatLecture<void> lire_tableau(Lecteur& l, R& r, const Tete& t, std::string_view description,
                                   std::size_t premier) {
    constexpr std::size_t n = nombre_champs<R>();
    if (premier == 0) ESSAYER(l.entrer());
    std::uint64_t lus = premier;
    for (std::size_t i = 0; i < n; ++i, ++lus) {
        const bool fini = t.indefini() ? ESSAYER(l.arret()) : lus >= t.argument;
        if (fini) {
            // Only defaulted fields may be left out, at the end.
            bool tous_par_defaut = true;
            for (std::size_t j = i; j < n; ++j)
                tous_par_defaut &=
                    visiter_champ<R>(j, [](const auto& c) { return c.options.defaut; });
            if (!tous_par_defaut)
                return socle::echec(
                    ErreurDecodage::longueur_invalide(i, avec_elements(description, n)));
            std::array<bool, n> vus{};
            for (std::size_t j = 0; j < i; ++j) vus[j] = true;
            l.sortir();
            return regler_absents(r, vus);
        }
        ESSAYER(lire_valeur_champ(l, r, i));
    }
    const std::uint64_t total = ESSAYER(compter_reste(l, t, lus)) - premier;
    if (total != n)
        return socle::echec(ErreurDecodage::longueur_invalide(total, elements_en_sequence(n)));
    l.sortir();
    return {};
}

}  // namespace detail

// Reads a record: a map (keys in any order), or, where the record has one, its array form.
// `description` names the record in errors (its own description when empty).
template <Enregistrement R>
ResultatLecture<void> lire_enregistrement(Lecteur& l, R& r, std::string_view description = {},
                                          std::optional<std::string_view> cle_ignoree = {}) {
    ESSAYER(l.passer_etiquettes());
    const Tete t = ESSAYER(l.lire_tete());
    if (t.majeur == 5) return detail::lire_map(l, r, t, cle_ignoree);
    const std::string_view propre = detail::description_de<R>();
    const bool tableau_permis =
        l.mode() == Mode::Tampon || !l.dialecte().tableaux_tamponnes_seulement;
    if (t.majeur == 4 && detail::forme_tableau<R>() && tableau_permis)
        return detail::lire_tableau(l, r, t, description.empty() ? propre : description, 0);
    // Direct reading expects a map; buffered reading names the record.
    if (description.empty()) description = l.mode() == Mode::Direct ? "map" : propre;
    return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), description));
}

template <Enregistrement R>
void ecrire_champs(Ecrivain& e, const Dialecte& d, const R& r) {
    std::apply(
        [&](const auto&... c) {
            ((c.options.omis_si_vide && detail::est_vide(r.*(c.membre))
                  ? void()
                  : (e.texte(c.nom), Codec<typename std::remove_cvref_t<decltype(c)>::Type>::ecrire(
                                         e, d, r.*(c.membre)))),
             ...);
        },
        R::champs);
}

template <Enregistrement R>
std::size_t champs_ecrits(const R& r) {
    return std::apply(
        [&](const auto&... c) {
            return (std::size_t{0} + ... +
                    (c.options.omis_si_vide && detail::est_vide(r.*(c.membre)) ? 0u : 1u));
        },
        R::champs);
}

template <Enregistrement R>
struct Codec<R> {
    static void ecrire(Ecrivain& e, const Dialecte& d, const R& r) {
        e.tete_map(champs_ecrits(r));
        ecrire_champs(e, d, r);
    }
    static ResultatLecture<void> lire(Lecteur& l, R& r) { return lire_enregistrement(l, r); }
};

// ---------------------------------------------------------------------------------------
// Unions

namespace detail {

template <class A>
constexpr bool est_unite() {
    if constexpr (requires { A::unite; })
        return A::unite;
    else
        return false;
}
template <class A>
constexpr bool est_enveloppe() {
    if constexpr (requires { A::enveloppe; })
        return A::enveloppe;
    else
        return false;
}

template <class U>
struct Alternatives;
template <class... A>
struct Alternatives<std::variant<A...>> {
    static constexpr std::array<std::string_view, sizeof...(A)> noms{A::nom_variante...};
};

template <class U>
using VariantDe = typename U::variant;  // the std::variant a union derives from

template <class U>
constexpr auto noms_variantes() {
    return Alternatives<VariantDe<U>>::noms;
}

template <class U>
std::string description_variante(std::string_view nom) {
    if constexpr (requires { U::nom_union; })
        return "struct variant " + std::string(U::nom_union) + "::" + std::string(nom);
    else
        return "map";
}
// The name an alternative has in error texts: its type name where it declares one
// (`nom_type`, "MoteurVersion"), else its wire name.
template <class A>
constexpr std::string_view nom_type_de() {
    if constexpr (requires { A::nom_type; })
        return A::nom_type;
    else
        return A::nom_variante;
}
// Direct reading under `corps_variante_brut`: the body must be a map, given bare.
ResultatLecture<void> exiger_map_brute(Lecteur& l, std::string_view description);

template <class A>
void ecrire_contenu(Ecrivain& e, const Dialecte& d, const A& a) {
    if constexpr (est_enveloppe<A>()) {
        const auto& c = std::get<0>(A::champs);
        Codec<typename std::remove_cvref_t<decltype(c)>::Type>::ecrire(e, d, a.*(c.membre));
    } else {
        Codec<A>::ecrire(e, d, a);
    }
}

template <class U, class A>
ResultatLecture<void> lire_contenu(Lecteur& l, A& a) {
    if constexpr (est_unite<A>()) {
        return l.sauter();
    } else if constexpr (est_enveloppe<A>()) {
        const auto& c = std::get<0>(A::champs);
        return Codec<typename std::remove_cvref_t<decltype(c)>::Type>::lire(l, a.*(c.membre));
    } else {
        const std::string description = description_variante<U>(nom_type_de<A>());
        if (l.mode() == Mode::Direct && l.dialecte().corps_variante_brut)
            ESSAYER(exiger_map_brute(l, description));
        return lire_enregistrement(l, a, description);
    }
}

// Makes alternative i of the union current and calls f on it.
template <class U, class F>
ResultatLecture<void> choisir(U& u, std::size_t i, F&& f) {
    ResultatLecture<void> r{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((i == I ? (r = f(u.template emplace<I>()), true) : false) || ...);
    }
    (std::make_index_sequence<std::variant_size_v<VariantDe<U>>>{});
    return r;
}

}  // namespace detail

template <Union U>
struct Codec<U> {
    static constexpr auto noms = detail::noms_variantes<U>();

    static void ecrire(Ecrivain& e, const Dialecte& d, const U& u) {
        std::visit(
            [&]<class A>(const A& a) {
                if constexpr (U::etiquetage == Etiquetage::Externe) {
                    if constexpr (detail::est_unite<A>()) {
                        e.texte(A::nom_variante);
                    } else {
                        e.tete_map(1);
                        e.texte(A::nom_variante);
                        detail::ecrire_contenu(e, d, a);
                    }
                } else if constexpr (U::etiquetage == Etiquetage::Interne) {
                    if constexpr (detail::est_unite<A>()) {
                        e.tete_map(1);
                    } else {
                        e.tete_map(1 + champs_ecrits(a));
                    }
                    e.texte(U::cle_etiquette);
                    e.texte(A::nom_variante);
                    if constexpr (!detail::est_unite<A>()) ecrire_champs(e, d, a);
                } else {
                    e.tete_map(detail::est_unite<A>() ? 1 : 2);
                    e.texte(U::cle_etiquette);
                    e.texte(A::nom_variante);
                    if constexpr (!detail::est_unite<A>()) {
                        e.texte(U::cle_contenu);
                        detail::ecrire_contenu(e, d, a);
                    }
                }
            },
            static_cast<const detail::VariantDe<U>&>(u));
    }

    static ResultatLecture<void> lire(Lecteur& l, U& u) {
        if constexpr (U::etiquetage == Etiquetage::Externe)
            return lire_externe(l, u);
        else if constexpr (U::etiquetage == Etiquetage::Interne &&
                           requires { U::etiquette_directe; })
            return lire_interne_un_passage(l, u);
        else if constexpr (U::etiquetage == Etiquetage::Interne)
            return lire_interne(l, u);
        else
            return lire_adjacent(l, u);
    }

  private:
    template <class = void>
    static ResultatLecture<void> lire_selon_nom(Lecteur& l, U& u, std::size_t i) {
        return detail::choisir(u, i, [&]<class A>(A& a) { return detail::lire_contenu<U>(l, a); });
    }

    template <class = void>
    static bool est_unite_a(std::size_t i) {
        bool r = false;
        U essai;
        (void)detail::choisir(essai, i, [&]<class A>(A&) -> ResultatLecture<void> {
            r = detail::est_unite<A>();
            return {};
        });
        return r;
    }

    // {"Nom": contenu}, or "Nom" alone for a unit alternative.
    // A template, so that only the form the union uses is instantiated.
    template <class = void>
    static ResultatLecture<void> lire_externe(Lecteur& l, U& u) {
        ESSAYER(l.passer_etiquettes());
        const Tete t = ESSAYER(l.voir());
        if (t.majeur == 3 || (t.majeur == 2 && l.mode() == Mode::Tampon)) {
            ESSAYER(l.lire_tete());
            std::string nom;
            ESSAYER(l.charge(t, nom));
            const std::size_t i = ESSAYER(detail::resoudre_nom({nom, {}, true, {}}, noms));
            if (!est_unite_a(i))
                return socle::echec(
                    ErreurDecodage::type_invalide("unit variant", "struct variant"));
            return detail::choisir(u, i, [](auto&) -> ResultatLecture<void> { return {}; });
        }
        ESSAYER(l.lire_tete());
        if (t.majeur != 5)
            return socle::echec(ErreurDecodage::type_invalide(
                l.decrire(t), l.mode() == Mode::Direct ? "enum" : "string or map"));
        if (t.indefini() || t.argument != 1) {
            if (l.mode() == Mode::Tampon)
                return socle::echec(
                    ErreurDecodage::valeur_invalide("map", "map with a single key"));
            return socle::echec(ErreurDecodage::type_invalide("map", "enum"));
        }
        ESSAYER(l.entrer());
        std::size_t i;
        if (l.mode() == Mode::Direct) {
            const std::string_view cle = ESSAYER(detail::lire_cle_directe(l));
            i = ESSAYER(detail::resoudre_nom({std::string(cle), {}, true, {}}, noms));
        } else {
            const Tete k = ESSAYER(l.lire_tete());
            detail::Nom nom;
            if (k.majeur == 2 || k.majeur == 3)
                ESSAYER(l.charge(k, nom.texte));
            else if (k.majeur == 0)
                nom.indice = k.argument;
            else
                return socle::echec(
                    ErreurDecodage::type_invalide(l.decrire(k), "variant identifier"));
            i = ESSAYER(detail::resoudre_nom(nom, noms));
        }
        ESSAYER(lire_selon_nom(l, u, i));
        l.sortir();
        return {};
    }

    // {"cle": "nom", champs...} with the tag anywhere, or ["nom", champs...]; read from an
    // item that is held whole first, since the tag may come after the fields.
    // A template, so that only the form the union uses is instantiated.
    template <class = void>
    static ResultatLecture<void> lire_interne(Lecteur& l, U& u) {
        const auto tenu = ESSAYER(l.tenir());
        Lecteur t = l.sous_lecteur(tenu, Mode::Tampon);
        const Tete tete = ESSAYER(t.voir());
        if (tete.majeur == 4) {
            Lecteur elements = t;
            ESSAYER(elements.lire_tete());
            ESSAYER(elements.entrer());
            if (tete.argument == 0 && !tete.indefini())
                return socle::echec(ErreurDecodage::champ_manquant(U::cle_etiquette));
            const detail::Nom nom{ESSAYER(detail::lire_texte(elements)), {}, true, {}};
            const std::size_t i = ESSAYER(detail::resoudre_nom(nom, noms));
            return detail::choisir(u, i, [&]<class A>(A& a) -> ResultatLecture<void> {
                if constexpr (detail::est_unite<A>())
                    return {};
                else
                    return detail::lire_tableau(
                        elements, a, tete,
                        detail::description_variante<U>(detail::nom_type_de<A>()), 1);
            });
        }
        if (tete.majeur != 5) {
            if constexpr (requires { U::description; })
                return socle::echec(
                    ErreurDecodage::type_invalide(t.decrire_suivant(), U::description));
            else
                return socle::echec(ErreurDecodage::type_invalide(t.decrire_suivant(), "map"));
        }
        // First pass: find the tag.
        Lecteur recherche = t;
        ESSAYER(recherche.lire_tete());
        ESSAYER(recherche.entrer());
        std::optional<std::string> etiquette;
        for (std::uint64_t n = 0; tete.indefini() || n < tete.argument; ++n) {
            if (tete.indefini() && ESSAYER(recherche.arret())) break;
            const Tete k = ESSAYER(recherche.lire_tete());
            std::string cle;
            // An integer key is whole once its head is read; any other kind but a name is
            // refused here as the second pass would refuse it.
            if (k.majeur == 2 || k.majeur == 3)
                ESSAYER(recherche.charge(k, cle));
            else if (k.majeur != 0)
                return socle::echec(
                    ErreurDecodage::type_invalide(recherche.decrire(k), "field identifier"));
            if ((k.majeur == 2 || k.majeur == 3) && cle == U::cle_etiquette) {
                if (etiquette) return socle::echec(ErreurDecodage::champ_double(U::cle_etiquette));
                etiquette = ESSAYER(detail::lire_texte(recherche));
            } else {
                ESSAYER(recherche.sauter());
            }
        }
        if (!etiquette) return socle::echec(ErreurDecodage::champ_manquant(U::cle_etiquette));
        const std::size_t i = ESSAYER(detail::resoudre_nom({*etiquette, {}, true, {}}, noms));
        // Second pass: the alternative's fields, the tag skipped like an unlisted key.
        return detail::choisir(u, i, [&]<class A>(A& a) -> ResultatLecture<void> {
            if constexpr (detail::est_unite<A>())
                return {};
            else
                return lire_enregistrement(
                    t, a, detail::description_variante<U>(detail::nom_type_de<A>()),
                    U::cle_etiquette);
        });
    }

    // The internal tag read in one pass, for a union that declares `etiquette_directe`: the
    // tag's value is read straight from the input (tags skipped, a text or byte string name,
    // an unknown name refused before the rest is read), every other key and value is held;
    // then the alternative reads what was held under the buffered rules. An array gives the
    // tag first, then the fields in order.
    // A template, so that only the form the union uses is instantiated.
    template <class = void>
    static ResultatLecture<void> lire_interne_un_passage(Lecteur& l, U& u) {
        const Tete tete = ESSAYER(l.voir());
        if (tete.majeur != 4 && tete.majeur != 5)
            return socle::echec(ErreurDecodage::type_invalide(l.decrire_entier(), U::description));
        const std::size_t debut = l.consomme();
        ESSAYER(l.lire_tete());
        ESSAYER(l.entrer());
        auto fini = [&](std::uint64_t n) -> ResultatLecture<bool> {
            if (tete.indefini()) return l.arret();
            return n >= tete.argument;
        };
        std::optional<std::size_t> indice;
        std::uint64_t reste = 0;  // array form: elements after the tag
        if (tete.majeur == 4) {
            if (ESSAYER(fini(0)))
                return socle::echec(ErreurDecodage::champ_manquant(U::cle_etiquette));
            indice = ESSAYER(lire_etiquette(l));
            for (std::uint64_t n = 1; !ESSAYER(fini(n)); ++n, ++reste) ESSAYER(l.tenir());
        } else {
            for (std::uint64_t n = 0; !ESSAYER(fini(n)); ++n) {
                const auto cle = ESSAYER(detail::tenir_cle(l, U::attendu_cle));
                if (detail::est_nom(l, cle, U::cle_etiquette)) {
                    if (indice) return socle::echec(ErreurDecodage::champ_double(U::cle_etiquette));
                    indice = ESSAYER(lire_etiquette(l));
                } else {
                    ESSAYER(l.tenir());
                }
            }
            if (!indice) return socle::echec(ErreurDecodage::champ_manquant(U::cle_etiquette));
        }
        l.sortir();
        Lecteur tenu = l.sous_lecteur(l.depuis(debut), Mode::Tampon);
        return detail::choisir(u, *indice, [&]<class A>(A& a) -> ResultatLecture<void> {
            const std::string description =
                detail::description_variante<U>(detail::nom_type_de<A>());
            if (tete.majeur == 5) {
                if constexpr (detail::est_unite<A>())
                    return {};
                else
                    return lire_enregistrement(tenu, a, description, U::cle_etiquette);
            }
            if constexpr (detail::est_unite<A>()) {
                if (reste != 0)
                    return socle::echec(
                        ErreurDecodage::longueur_invalide(reste, detail::elements_en_sequence(0)));
                return {};
            } else {
                ESSAYER(tenu.lire_tete());
                ESSAYER(tenu.entrer());
                ESSAYER(tenu.sauter());  // the tag, read above
                return detail::lire_tableau(tenu, a, tete, description, 1);
            }
        });
    }

    template <class = void>
    static ResultatLecture<std::size_t> lire_etiquette(Lecteur& l) {
        const std::string_view nom = ESSAYER(detail::lire_cle_directe(l));
        return detail::resoudre_nom({std::string(nom), {}, true, {}}, noms);
    }

    // {"cle": "nom", "contenu": ...} in either order; a content that comes first is held
    // until the tag says how to read it.
    // A template, so that only the form the union uses is instantiated.
    template <class = void>
    static ResultatLecture<void> lire_adjacent(Lecteur& l, U& u) {
        ESSAYER(l.passer_etiquettes());
        const Tete t = ESSAYER(l.lire_tete());
        if (t.majeur != 5) return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), "map"));
        ESSAYER(l.entrer());
        std::optional<std::size_t> indice;
        std::optional<std::span<const std::uint8_t>> contenu_tenu;
        bool contenu_lu = false;
        for (std::uint64_t n = 0; t.indefini() || n < t.argument; ++n) {
            if (t.indefini() && ESSAYER(l.arret())) break;
            const std::string_view cle = ESSAYER(detail::lire_cle_directe(l));
            if (cle == U::cle_etiquette) {
                if (indice) return socle::echec(ErreurDecodage::champ_double(U::cle_etiquette));
                const detail::Nom nom = ESSAYER(detail::lire_nom_liste(l, noms.size()));
                indice = ESSAYER(detail::resoudre_nom(nom, noms));
            } else if (cle == U::cle_contenu) {
                if (contenu_lu || contenu_tenu)
                    return socle::echec(ErreurDecodage::champ_double(U::cle_contenu));
                if (indice) {
                    ESSAYER(lire_selon_nom(l, u, *indice));
                    contenu_lu = true;
                } else {
                    contenu_tenu = ESSAYER(l.tenir());
                }
            } else {
                ESSAYER(l.sauter());
            }
        }
        l.sortir();
        if (!indice) return socle::echec(ErreurDecodage::champ_manquant(U::cle_etiquette));
        if (contenu_lu) return {};
        if (contenu_tenu) {
            Lecteur tenu = l.sous_lecteur(*contenu_tenu, Mode::Tampon);
            ESSAYER(tenu.entrer());
            return lire_selon_nom(tenu, u, *indice);
        }
        if (est_unite_a(*indice))
            return detail::choisir(u, *indice, [](auto&) -> ResultatLecture<void> { return {}; });
        return socle::echec(ErreurDecodage::champ_manquant(U::cle_contenu));
    }
};

// ---------------------------------------------------------------------------------------
// Whole records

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
