// The one instantiation of every record codec of the socket.
#include "tesku_service/api/reponse.hpp"
#include "tesku_service/api/requete.hpp"
#include "tesku_service/api/vues.hpp"

// Codecs instantiated here are the ones lecture.cpp calls when it encodes or decodes a frame body.
TESKU_CBOR_INSTANCIER(tesku_service::api::Defi);
TESKU_CBOR_INSTANCIER(tesku_service::api::VueTravail);
TESKU_CBOR_INSTANCIER(tesku_service::api::VueCarte);
TESKU_CBOR_INSTANCIER(tesku_service::api::VueRevue);
TESKU_CBOR_INSTANCIER(tesku_service::api::VueFichierDetail);
TESKU_CBOR_INSTANCIER(tesku_service::api::VueDetail);
TESKU_CBOR_INSTANCIER(tesku_service::api::VueEntree);
TESKU_CBOR_INSTANCIER(tesku_service::api::LigneVuePlan);
TESKU_CBOR_INSTANCIER(tesku_service::api::VuePlan);
TESKU_CBOR_INSTANCIER(tesku_service::api::LigneEtat);
TESKU_CBOR_INSTANCIER(tesku_service::api::VueEtatTravail);
TESKU_CBOR_INSTANCIER(tesku_service::api::VueAction);
TESKU_CBOR_INSTANCIER(tesku_service::api::Requete);
// The envelope and the bare request both need a codec: encoder_requete writes the envelope by hand
// and calls only the codec of `Requete`, while decoding reads a whole `EnveloppeRequete`.
TESKU_CBOR_INSTANCIER(tesku_service::api::EnveloppeRequete);
TESKU_CBOR_INSTANCIER(tesku_service::api::Reponse);
