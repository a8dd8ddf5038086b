/*
 * Turns a version reference into text and back: the prefix "v1:", then the hexadecimal form of its
 * CBOR bytes. Both directions use dialecte_journal, so a change to it on one side alone would make
 * existing texts unreadable.
 */
#include "tesku_service/ports/references.hpp"

#include "socle/hexa.hpp"
#include "tesku_objets/cbor/codec.hpp"

namespace tesku_service::adaptateurs {

namespace cbor = tesku_objets::cbor;

namespace {
constexpr std::string_view prefixe = "v1:";
}

std::string encoder_ref(const tesku_carnet::RefVersion& reference) {
    auto octets = cbor::encoder(reference, cbor::dialecte_journal);
    // An encoding failure is not reported apart: the caller gets the bare prefix.
    if (!octets) return std::string(prefixe);
    return std::string(prefixe) + socle::vers_hexa(*octets);
}

std::optional<tesku_carnet::RefVersion> decoder_ref(std::string_view texte) {
    if (texte.size() < prefixe.size() || texte.substr(0, prefixe.size()) != prefixe)
        return std::nullopt;
    const std::string_view hexa = texte.substr(prefixe.size());
    // Two digits make one byte, so an odd length is refused, and the decoded size is checked
    // against the limit before anything is decoded.
    if (hexa.size() % 2 != 0 || hexa.size() / 2 > cbor::plafond) return std::nullopt;
    auto octets = socle::depuis_hexa(hexa);
    if (!octets) return std::nullopt;
    auto r = cbor::decoder<tesku_carnet::RefVersion>(*octets, cbor::dialecte_journal);
    if (!r) return std::nullopt;
    return *r;
}

}  // namespace tesku_service::adaptateurs
