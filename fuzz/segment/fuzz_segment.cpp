// Any bytes as a day segment: framing, opening, then every payload as an envelope and a body.
#include <cstddef>
#include <cstdint>

#include "tesku_carnet/carnet.hpp"
#include "tesku_objets/cbor/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    using namespace tesku_carnet;
    static const crypto::Cle cle{};
    const std::span<const std::uint8_t> octets(donnees, taille);
    const auto aad = carnet::aad_segment(std::string(64, '0'), 20000);
    const auto lu = carnet::lire_trames(octets, &cle, aad);
    if (lu.fin_valide > taille) __builtin_trap();
    for (const auto& t : lu.trames)
        if (t.debut >= taille) __builtin_trap();
    if (auto e = carnet::decoder_entree(octets)) {
        if (!carnet::encoder_entree(*e)) __builtin_trap();
    }
    auto corps =
        tesku_objets::cbor::decoder<carnet::Corps>(octets, tesku_objets::cbor::dialecte_journal);
    if (corps) {
        // What reads must write again and read back the same.
        auto ecrit =
            tesku_objets::cbor::encoder(*corps, tesku_objets::cbor::dialecte_journal, std::nullopt);
        if (!ecrit) __builtin_trap();
        auto relu = tesku_objets::cbor::decoder<carnet::Corps>(
            *ecrit, tesku_objets::cbor::dialecte_journal);
        if (!relu || !(*relu == *corps)) __builtin_trap();
    }
    return 0;
}
