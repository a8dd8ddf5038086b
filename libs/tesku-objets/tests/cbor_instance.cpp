#include "cbor_instance.hpp"

#include "tesku_objets/cbor/codec.hpp"

TESKU_CBOR_INSTANCIER(essai::Instancie);
