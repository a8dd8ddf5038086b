// Errors of the CBOR codec. ErreurCbor is what a record's encoder or decoder reports to its
// caller; ErreurDecodage is the decoder's own error, which keeps its kind and position so that
// each reader can render it the way its peers expect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tesku_objets::cbor {

// Largest record encoded or decoded anywhere but in the key table.
inline constexpr std::size_t plafond = 1'048'576;

// What holding an item expects, in its refusals; a caller that holds an item of a known kind
// puts its own expected form in their place.
inline constexpr std::string_view attendu_quelconque = "any value";

// A refusal worded "invalid type: {trouve}, expected {attendu}" (or value, or length), kept
// in its parts so that a caller can name another expected form.
struct Attente {
    enum class Sorte : std::uint8_t { Type, Valeur, Longueur };
    Sorte sorte;
    std::string trouve;  // for a length, the count found
    std::string attendu;
};

class ErreurDecodage {
  public:
    enum class Genre : std::uint8_t {
        Entree,       // the input ends before the item does
        Syntaxe,      // malformed CBOR, or text that is not UTF-8
        Semantique,   // a rule of the record or of its dialect is broken
        Imbrication,  // nested deeper than the reader's limit
    };

    static ErreurDecodage entree() { return {Genre::Entree, std::nullopt, {}}; }
    static ErreurDecodage syntaxe(std::size_t position) { return {Genre::Syntaxe, position, {}}; }
    static ErreurDecodage semantique(std::string message) {
        return {Genre::Semantique, std::nullopt, std::move(message)};
    }
    static ErreurDecodage semantique_a(std::size_t position, std::string message) {
        return {Genre::Semantique, position, std::move(message)};
    }
    static ErreurDecodage imbrication() { return {Genre::Imbrication, std::nullopt, {}}; }

    // "invalid type: {trouve}, expected {attendu}" and its siblings.
    static ErreurDecodage type_invalide(std::string_view trouve, std::string_view attendu);
    static ErreurDecodage valeur_invalide(std::string_view trouve, std::string_view attendu);
    static ErreurDecodage longueur_invalide(std::uint64_t n, std::string_view attendu);
    static ErreurDecodage champ_manquant(std::string_view nom);
    static ErreurDecodage champ_double(std::string_view nom);
    static ErreurDecodage variante_inconnue(std::string_view nom,
                                            std::span<const std::string_view> noms);
    static ErreurDecodage champ_inconnu(std::string_view nom,
                                        std::span<const std::string_view> noms);

    [[nodiscard]] Genre genre() const { return genre_; }
    [[nodiscard]] std::optional<std::size_t> position() const { return position_; }
    // The parts of an "invalid ..." refusal; none for any other error.
    [[nodiscard]] const std::optional<Attente>& attente() const { return attente_; }
    // The same refusal expecting `attendu`; any other error unchanged.
    [[nodiscard]] ErreurDecodage attendant(std::string_view attendu) const;
    // The bare message of a semantic error; for the other kinds, their rendering.
    [[nodiscard]] std::string message() const;
    // The rendering carried on the service socket: Io(...), Syntax(n),
    // Semantic(None, "...") or Semantic(Some(n), "..."), RecursionLimitExceeded.
    [[nodiscard]] std::string rendu() const;

    // Two errors are the same when they read the same, whether or not kept in parts.
    friend bool operator==(const ErreurDecodage& a, const ErreurDecodage& b) {
        return a.genre_ == b.genre_ && a.position_ == b.position_ && a.message() == b.message();
    }

  private:
    ErreurDecodage(Genre g, std::optional<std::size_t> p, std::string m)
        : genre_(g), position_(p), message_(std::move(m)) {}
    explicit ErreurDecodage(Attente a)
        : genre_(Genre::Semantique), position_(std::nullopt), attente_(std::move(a)) {}

    Genre genre_;
    std::optional<std::size_t> position_;
    std::string message_;             // a semantic error given as text
    std::optional<Attente> attente_;  // or one kept in its parts
};

// The names of a list as error texts write them: `a` alone, `a` or `b`, one of `a`, `b`, `c`.
[[nodiscard]] std::string liste_de_noms(std::span<const std::string_view> noms);
// A text between double quotes, with quotes, backslashes and control characters escaped.
[[nodiscard]] std::string entre_guillemets(std::string_view texte);

struct Plafond {
    std::uint64_t longueur;
    friend bool operator==(const Plafond&, const Plafond&) = default;
};
struct Encodage {
    std::string texte;
    friend bool operator==(const Encodage&, const Encodage&) = default;
};
struct Decodage {
    std::string texte;
    friend bool operator==(const Decodage&, const Decodage&) = default;
};

// The error of encoding or decoding one record.
struct ErreurCbor {
    std::variant<Plafond, Encodage, Decodage> cas;

    // "message de {} octets, au-delà du plafond de 1 Mo", "encodage CBOR : {}",
    // "décodage CBOR : {}".
    [[nodiscard]] std::string texte() const;
    friend bool operator==(const ErreurCbor&, const ErreurCbor&) = default;
};

}  // namespace tesku_objets::cbor
