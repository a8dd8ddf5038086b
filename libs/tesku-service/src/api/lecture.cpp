/*
 * Converts requests and replies to and from the CBOR body of a frame. Encoding returns the
 * finished bytes; decoding goes through one shared path that expects a map and hands it to the
 * codec of the wanted record. The functions named `lire_` keep the reader's own error, while those
 * named `decoder_` check the size cap first and turn failures into framing errors.
 */
#include "tesku_service/api/lecture.hpp"

#include "tesku_objets/cbor/codec.hpp"

namespace tesku_service::api {

namespace {

template <class T>
ResultatCadre<std::vector<std::uint8_t>> encoder_cadre(const T& v) {
    auto r = cbor::encoder(v, dialecte_api);
    if (!r) return socle::echec(ErreurCadre::de_cbor(r.error()));
    return std::move(*r);
}

// The top item is a map, tags in front skipped, read by its record's own reader.
template <class T>
cbor::ResultatLecture<T> lire_corps(std::span<const std::uint8_t> corps) {
    cbor::Lecteur l(corps, dialecte_api, cbor::Mode::Direct);
    ESSAYER(l.passer_etiquettes());
    const cbor::Tete t = ESSAYER(l.voir());
    // Checked before the codec runs, so a body holding, say, an array is reported as a wrong type
    // where a map was expected.
    if (t.majeur != cbor::Majeur::Map)
        return socle::echec(cbor::ErreurDecodage::type_invalide(l.decrire_suivant(), "map"));
    T valeur{};
    ESSAYER(cbor::Codec<T>::lire(l, valeur));
    return valeur;
}

template <class T>
ResultatCadre<T> decoder_cadre(std::span<const std::uint8_t> corps) {
    // A body of exactly the cap passes; one byte more is refused before any of it is read.
    if (corps.size() > cbor::plafond)
        return socle::echec(ErreurCadre::de_cbor({cbor::Plafond{corps.size()}}));
    auto r = lire_corps<T>(corps);
    // The structured decoding error becomes text here; callers that need its details use the
    // `lire_` functions.
    if (!r) return socle::echec(ErreurCadre::de_cbor({cbor::Decodage{r.error().rendu()}}));
    return std::move(*r);
}

}  // namespace

ResultatCadre<std::vector<std::uint8_t>> encoder_requete(const Requete& r) {
    // The envelope written around the borrowed request, which is not copied.
    std::vector<std::uint8_t> octets;
    cbor::Ecrivain e(octets);
    // The count must match the key and value pairs written below: `schema` and `requete`.
    e.tete_map(2);
    e.texte("schema");
    e.non_signe(schema_courant);
    e.texte("requete");
    cbor::Codec<Requete>::ecrire(e, dialecte_api, r);
    auto fini = cbor::terminer(std::move(octets), e, cbor::plafond);
    if (!fini) return socle::echec(ErreurCadre::de_cbor(fini.error()));
    return std::move(*fini);
}
ResultatCadre<std::vector<std::uint8_t>> encoder_reponse(const Reponse& r) {
    return encoder_cadre(r);
}

cbor::ResultatLecture<EnveloppeRequete> lire_requete(std::span<const std::uint8_t> corps) {
    return lire_corps<EnveloppeRequete>(corps);
}
cbor::ResultatLecture<Reponse> lire_enveloppe_reponse(std::span<const std::uint8_t> corps) {
    return lire_corps<Reponse>(corps);
}

ResultatCadre<EnveloppeRequete> decoder_requete(std::span<const std::uint8_t> corps) {
    return decoder_cadre<EnveloppeRequete>(corps);
}
ResultatCadre<Reponse> decoder_reponse(std::span<const std::uint8_t> corps) {
    return decoder_cadre<Reponse>(corps);
}

}  // namespace tesku_service::api
