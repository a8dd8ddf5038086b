/*
 * Builds the texts of CBOR errors. A decoding error holds either a found/expected pair, which
 * stays in parts so that the expectation can still be replaced, or a finished message. `message`
 * gives the bare text, while `rendu` wraps it with the kind of error and its position;
 * `ErreurCbor::texte` puts a prefix before an encoding or decoding text and words the size error
 * itself.
 */
#include "tesku_objets/cbor/erreur.hpp"

#include <fmt/format.h>

namespace tesku_objets::cbor {

// The wording depends on the count: none gives "no fields", two are joined by "or", and three give
// "one of `a`, `b`, `c`".
std::string liste_de_noms(std::span<const std::string_view> noms) {
    if (noms.empty()) return "no fields";
    if (noms.size() == 1) return fmt::format("`{}`", noms[0]);
    if (noms.size() == 2) return fmt::format("`{}` or `{}`", noms[0], noms[1]);
    std::string s = "one of ";
    for (std::size_t i = 0; i < noms.size(); ++i) {
        if (i) s += ", ";
        s += fmt::format("`{}`", noms[i]);
    }
    return s;
}

// Quotes a text and escapes quotes, backslashes and control characters, so that the result stays
// on one line. Bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences whole.
std::string entre_guillemets(std::string_view texte) {
    std::string s = "\"";
    for (const char brut : texte) {
        // Where char is signed, a byte from 0x80 up would be negative and pass the `< 0x20` test
        // below, so accented letters would be escaped.
        const auto c = static_cast<unsigned char>(brut);
        switch (c) {
            case '"':
                s += "\\\"";
                break;
            case '\\':
                s += "\\\\";
                break;
            case '\n':
                s += "\\n";
                break;
            case '\r':
                s += "\\r";
                break;
            case '\t':
                s += "\\t";
                break;
            case '\0':
                s += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    s += fmt::format("\\u{{{:x}}}", c);
                else
                    s.push_back(static_cast<char>(c));
        }
    }
    s += '"';
    return s;
}

ErreurDecodage ErreurDecodage::type_invalide(std::string_view trouve, std::string_view attendu) {
    return ErreurDecodage(Attente{Attente::Sorte::Type, std::string(trouve), std::string(attendu)});
}
ErreurDecodage ErreurDecodage::valeur_invalide(std::string_view trouve, std::string_view attendu) {
    return ErreurDecodage(
        Attente{Attente::Sorte::Valeur, std::string(trouve), std::string(attendu)});
}
// The length is kept as text in the `trouve` slot, so the three kinds of mismatch share one
// structure.
ErreurDecodage ErreurDecodage::longueur_invalide(std::uint64_t n, std::string_view attendu) {
    return ErreurDecodage(
        Attente{Attente::Sorte::Longueur, std::to_string(n), std::string(attendu)});
}

// Returns a new error with the same finding and another expectation; `*this` is not changed. An
// error without a found/expected pair comes back as it is. The new one is built from the pair
// alone, so `position_` is not carried over.
ErreurDecodage ErreurDecodage::attendant(std::string_view attendu) const {
    if (!attente_) return *this;
    Attente a = *attente_;
    a.attendu = std::string(attendu);
    return ErreurDecodage(std::move(a));
}
ErreurDecodage ErreurDecodage::champ_manquant(std::string_view nom) {
    return semantique(fmt::format("missing field `{}`", nom));
}
ErreurDecodage ErreurDecodage::champ_double(std::string_view nom) {
    return semantique(fmt::format("duplicate field `{}`", nom));
}
// With the names "a" and "b", an unknown "x" gives: unknown variant `x`, expected `a` or `b`.
ErreurDecodage ErreurDecodage::variante_inconnue(std::string_view nom,
                                                 std::span<const std::string_view> noms) {
    return semantique(fmt::format("unknown variant `{}`, expected {}", nom, liste_de_noms(noms)));
}
ErreurDecodage ErreurDecodage::champ_inconnu(std::string_view nom,
                                             std::span<const std::string_view> noms) {
    return semantique(fmt::format("unknown field `{}`, expected {}", nom, liste_de_noms(noms)));
}

namespace {

std::string texte_attente(const Attente& a) {
    switch (a.sorte) {
        case Attente::Sorte::Type:
            return fmt::format("invalid type: {}, expected {}", a.trouve, a.attendu);
        case Attente::Sorte::Valeur:
            return fmt::format("invalid value: {}, expected {}", a.trouve, a.attendu);
        case Attente::Sorte::Longueur:
            return fmt::format("invalid length {}, expected {}", a.trouve, a.attendu);
    }
    // Reached only if `sorte` holds none of the values above.
    return {};
}

}  // namespace

std::string ErreurDecodage::message() const {
    // The two methods call each other without looping: this one defers to `rendu` for kinds other
    // than Semantique, and `rendu` comes back here for Semantique alone.
    if (genre_ != Genre::Semantique) return rendu();
    return attente_ ? texte_attente(*attente_) : message_;
}

std::string ErreurDecodage::rendu() const {
    switch (genre_) {
        case Genre::Entree:
            return "Io(unexpected end of input: the data ends before the item)";
        case Genre::Syntaxe:
            // A syntax error without a position is shown at 0, whereas a semantic one says None.
            return fmt::format("Syntax({})", position_.value_or(0));
        case Genre::Imbrication:
            return "RecursionLimitExceeded";
        case Genre::Semantique:
            // At position 12, a missing field `nom` gives: Semantic(Some(12), "missing field
            // `nom`").
            if (position_)
                return fmt::format("Semantic(Some({}), {})", *position_,
                                   entre_guillemets(message()));
            return fmt::format("Semantic(None, {})", entre_guillemets(message()));
    }
    return {};
}

std::string ErreurCbor::texte() const {
    // One overload for each case: std::visit does not compile if an alternative of `cas` has none,
    // so a new kind of error needs its text here.
    struct Visiteur {
        std::string operator()(const Plafond& p) const {
            return fmt::format("message de {} octets, au-delà du plafond de 1 Mo", p.longueur);
        }
        std::string operator()(const Encodage& e) const { return "encodage CBOR : " + e.texte; }
        std::string operator()(const Decodage& d) const { return "décodage CBOR : " + d.texte; }
    };
    return std::visit(Visiteur{}, cas);
}

}  // namespace tesku_objets::cbor
