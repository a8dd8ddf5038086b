// The codec of a union: a std::variant whose alternatives name themselves, tagged externally,
// internally or adjacently (see champs.hpp). Each reading form is a template of its own, so
// that only the one a union uses is instantiated.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "tesku_objets/cbor/champs.hpp"
#include "tesku_objets/cbor/enregistrements.hpp"
#include "tesku_objets/cbor/lectures.hpp"

namespace tesku_objets::cbor {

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
        if (t.majeur == Majeur::Texte || (t.majeur == Majeur::Octets && l.mode() == Mode::Tampon)) {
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
        if (t.majeur != Majeur::Map)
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
            if (k.est_chaine())
                ESSAYER(l.charge(k, nom.texte));
            else if (k.majeur == Majeur::NonSigne)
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
        if (tete.majeur == Majeur::Tableau) return lire_interne_tableau(t, tete, u);
        if (tete.majeur != Majeur::Map)
            return socle::echec(
                ErreurDecodage::type_invalide(t.decrire_suivant(), detail::description_de<U>()));
        const std::string etiquette = ESSAYER(chercher_etiquette(t, tete));
        const std::size_t i = ESSAYER(detail::resoudre_nom({etiquette, {}, true, {}}, noms));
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

    // ["nom", champs...], held; `tete` is its head, not yet read.
    template <class = void>
    static ResultatLecture<void> lire_interne_tableau(const Lecteur& t, const Tete& tete, U& u) {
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
                    elements, a, tete, detail::description_variante<U>(detail::nom_type_de<A>()),
                    1);
        });
    }

    // The first pass over a held map whose head is `tete`: the tag's value, wherever it is.
    template <class = void>
    static ResultatLecture<std::string> chercher_etiquette(const Lecteur& t, const Tete& tete) {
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
            if (k.est_chaine())
                ESSAYER(recherche.charge(k, cle));
            else if (k.majeur != Majeur::NonSigne)
                return socle::echec(
                    ErreurDecodage::type_invalide(recherche.decrire(k), "field identifier"));
            if (k.est_chaine() && cle == U::cle_etiquette) {
                if (etiquette) return socle::echec(ErreurDecodage::champ_double(U::cle_etiquette));
                etiquette = ESSAYER(detail::lire_texte(recherche));
            } else {
                ESSAYER(recherche.sauter());
            }
        }
        if (!etiquette) return socle::echec(ErreurDecodage::champ_manquant(U::cle_etiquette));
        return std::move(*etiquette);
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
        if (tete.majeur != Majeur::Tableau && tete.majeur != Majeur::Map)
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
        if (tete.majeur == Majeur::Tableau) {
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
            if (tete.majeur == Majeur::Map) {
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
        if (t.majeur != Majeur::Map)
            return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), "map"));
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

}  // namespace tesku_objets::cbor
