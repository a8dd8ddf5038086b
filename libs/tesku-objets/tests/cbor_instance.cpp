#include "cbor_instance.hpp"

TESKU_CBOR_INSTANCIER(essai::Instancie);
