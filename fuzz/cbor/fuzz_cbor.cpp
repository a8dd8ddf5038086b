// Feeds arbitrary bytes to the codec's readers in every dialect and mode. Any input must give
// a value or an ordinary error; a value must encode again and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "tesku_objets/cbor/codec.hpp"
#include "tesku_objets/changement.hpp"
#include "tesku_objets/listes.hpp"
#include "tesku_objets/reglages.hpp"

namespace cbor = tesku_objets::cbor;

namespace {

// Feuille sets forme_tableau and Arbre, which holds a vector of these, does not, so decoding one
// Arbre meets records with and without the flag.
struct Feuille {
    std::string texte;
    std::optional<std::uint32_t> nombre;
    std::vector<std::uint8_t> octets;
    std::pair<std::uint8_t, std::string> paire;
    static constexpr bool forme_tableau = true;
    static constexpr std::string_view description = "struct Feuille";
    static constexpr auto champs = std::tuple{cbor::champ("texte", &Feuille::texte),
                                              cbor::champ_defaut("nombre", &Feuille::nombre),
                                              cbor::champ_defaut("octets", &Feuille::octets),
                                              cbor::champ_defaut("paire", &Feuille::paire)};
    // Defaulted equality compares every member, so a newly added one joins the round-trip check in
    // essayer by itself.
    friend bool operator==(const Feuille&, const Feuille&) = default;
};

// No type here contains itself, so the depth of a decoded value is bounded by these declarations,
// whatever nesting the input has.
struct Arbre {
    std::vector<Feuille> feuilles;
    std::optional<tesku_objets::Choix> choix;
    // The initializers here and on the next two members matter: a default-initialized Arbre would
    // otherwise hold indeterminate values, and operator== would read them.
    std::array<std::uint8_t, 32> fixe{};
    std::int64_t signe = 0;
    bool drapeau = false;
    std::vector<std::vector<std::string>> listes;
    static constexpr auto champs = std::tuple{cbor::champ("feuilles", &Arbre::feuilles),
                                              cbor::champ("choix", &Arbre::choix),
                                              cbor::champ_defaut("fixe", &Arbre::fixe),
                                              cbor::champ_defaut("signe", &Arbre::signe),
                                              cbor::champ_defaut("drapeau", &Arbre::drapeau),
                                              cbor::champ_defaut("listes", &Arbre::listes)};
    friend bool operator==(const Arbre&, const Arbre&) = default;
};

// With no members, two Vide always compare equal; inside a Union the check then rests on the
// active alternative alone.
struct Vide {
    static constexpr std::string_view nom_variante = "Vide";
    static constexpr bool unite = true;
    friend bool operator==(const Vide&, const Vide&) = default;
};
struct AvecArbre {
    Arbre arbre;
    static constexpr std::string_view nom_variante = "AvecArbre";
    static constexpr bool enveloppe = true;
    static constexpr auto champs = std::tuple{cbor::champ("arbre", &AvecArbre::arbre)};
    friend bool operator==(const AvecArbre&, const AvecArbre&) = default;
};
// Holds two fields directly, not a Feuille, and declares nombre with champ where Feuille uses
// champ_defaut.
struct AvecFeuille {
    std::string texte;
    std::optional<std::uint32_t> nombre;
    static constexpr std::string_view nom_variante = "AvecFeuille";
    static constexpr auto champs = std::tuple{cbor::champ("texte", &AvecFeuille::texte),
                                              cbor::champ("nombre", &AvecFeuille::nombre)};
    friend bool operator==(const AvecFeuille&, const AvecFeuille&) = default;
};

// Each value of E gives a distinct type over the same three alternatives, so only the tagging
// differs between instantiations. Equality comes from the std::variant base, which needs
// operator== on each alternative.
template <cbor::Etiquetage E>
struct Union : std::variant<Vide, AvecArbre, AvecFeuille> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = E;
    static constexpr std::string_view cle_etiquette = "t";
    static constexpr std::string_view cle_contenu = "c";
    static constexpr std::string_view nom_union = "Union";
};

// T must be equality comparable. Both early returns are accepted outcomes; only a failed re-read
// or an unequal value aborts.
template <class T>
void essayer(std::span<const std::uint8_t> donnees, const cbor::Dialecte& d, cbor::Mode m) {
    auto lu = cbor::decoder<T>(donnees, d, m);
    // Rendering the error and dropping the text puts the message code under test too.
    if (!lu) {
        (void)lu.error().rendu();
        return;
    }
    auto ecrit = cbor::encoder(*lu, d, std::nullopt);
    if (!ecrit) return;  // a text read from a byte string need not be writable as text
    // The second read is Direct even when m is Tampon, so a value accepted through Tampon must
    // also be readable in Direct.
    auto relu = cbor::decoder<T>(*ecrit, d, cbor::Mode::Direct);
    // Values are compared, not bytes, since CBOR can spell one value several ways: 0x05 and 0x18
    // 0x05 both denote 5. The abort is what makes libFuzzer record the input as a crash.
    if (!relu || !(*relu == *lu)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input is fine: a span of size zero is valid even over a null pointer.
    const std::span<const std::uint8_t> donnees(data, size);
    // Three dialects, two modes and five types make 30 essayer calls per input, so added entries
    // multiply the cost of each run.
    for (const cbor::Dialecte* d :
         {&cbor::dialecte_journal, &cbor::dialecte_plan, &cbor::dialecte_socket}) {
        for (cbor::Mode m : {cbor::Mode::Direct, cbor::Mode::Tampon}) {
            essayer<Arbre>(donnees, *d, m);
            essayer<Union<cbor::Etiquetage::Externe>>(donnees, *d, m);
            essayer<Union<cbor::Etiquetage::Interne>>(donnees, *d, m);
            essayer<Union<cbor::Etiquetage::Adjacent>>(donnees, *d, m);
            essayer<tesku_objets::Reglages>(donnees, *d, m);
        }
    }
    return 0;
}
