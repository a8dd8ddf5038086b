// The codec of a record: written as a map of its fields in table order (those omitted when
// empty left out), read as a map with keys in any order or, where the record allows it, as
// an array of its fields.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "socle/utf8.hpp"
#include "tesku_objets/cbor/champs.hpp"
#include "tesku_objets/cbor/lectures.hpp"
#include "tesku_objets/cbor/valeurs.hpp"

namespace tesku_objets::cbor {

namespace detail {

template <class T>
struct EstOptionnel : std::false_type {};
template <class T>
struct EstOptionnel<std::optional<T>> : std::true_type {};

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
            if (k.est_chaine()) {
                std::string cle;
                ESSAYER(l.charge(k, cle));
                indice = chercher(noms, cle);
                ignoree = cle_ignoree == cle;
            } else if (k.majeur == Majeur::NonSigne) {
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
    if (t.majeur == Majeur::Map) return detail::lire_map(l, r, t, cle_ignoree);
    const std::string_view propre = detail::description_de<R>();
    const bool tableau_permis =
        l.mode() == Mode::Tampon || !l.dialecte().tableaux_tamponnes_seulement;
    if (t.majeur == Majeur::Tableau && detail::forme_tableau<R>() && tableau_permis)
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

}  // namespace tesku_objets::cbor
