// Any bytes as a decrypted key table, and as a sealed table file.
#include <cstddef>
#include <cstdint>

#include "tesku_carnet/cles.hpp"
#include "tesku_objets/cbor/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    using namespace tesku_carnet;
    const std::span<const std::uint8_t> octets(donnees, taille);
    // A table that decodes must encode again, and the result must decode with the same generation
    // and number of people; the entries themselves are not compared.
    if (auto table = cles::decoder_table(octets)) {
        auto ecrit =
            tesku_objets::cbor::encoder(*table, tesku_objets::cbor::dialecte_journal, std::nullopt);
        if (!ecrit) __builtin_trap();
        auto relu = cles::decoder_table(*ecrit);
        if (!relu || relu->generation != table->generation ||
            relu->personnes.size() != table->personnes.size())
            __builtin_trap();
    }
    // Static, so the key is built once and reused for each input.
    static const crypto::Cle racine{};
    (void)crypto::ouvrir(racine, {}, octets);
    return 0;
}
