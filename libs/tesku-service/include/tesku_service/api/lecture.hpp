// Encoding and decoding of whole frame bodies: the request envelope on the service, the reply
// envelope on the clients. Every decoding gets a fresh reader with the shared limits (64
// nesting levels, 4096-byte keys), refuses bodies over the cap, and ignores what follows the
// first item.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_service/api/erreur.hpp"
#include "tesku_service/api/reponse.hpp"
#include "tesku_service/api/requete.hpp"

namespace tesku_service::api {

template <class T>
using ResultatCadre = socle::Resultat<T, ErreurCadre>;

// {"schema": 1, "requete": ...} in memory, at most the cap.
[[nodiscard]] ResultatCadre<std::vector<std::uint8_t>> encoder_requete(const Requete& r);
[[nodiscard]] ResultatCadre<std::vector<std::uint8_t>> encoder_reponse(const Reponse& r);

// The decoder's own error, for callers that look at its kind or text.
[[nodiscard]] cbor::ResultatLecture<EnveloppeRequete> lire_requete(
    std::span<const std::uint8_t> corps);
[[nodiscard]] cbor::ResultatLecture<Reponse> lire_enveloppe_reponse(
    std::span<const std::uint8_t> corps);

// The same, as the socket reports them: Illisible("décodage CBOR : ...") or the cap's text.
[[nodiscard]] ResultatCadre<EnveloppeRequete> decoder_requete(std::span<const std::uint8_t> corps);
[[nodiscard]] ResultatCadre<Reponse> decoder_reponse(std::span<const std::uint8_t> corps);

}  // namespace tesku_service::api
