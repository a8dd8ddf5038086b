// Declared extern here, instantiated in its own source file: the program must still link and
// read, in every build (inlining must not be what makes it work).
#include <gtest/gtest.h>

#include "cbor_instance.hpp"
#include "tesku_objets/cbor/codec.hpp"

TEST(CborInstance, UnEnregistrementInstancieAilleurs) {
    const essai::Instancie v{"x", 7};
    const auto octets = tesku_objets::cbor::encoder(v, tesku_objets::cbor::dialecte_socket).value();
    EXPECT_EQ(
        tesku_objets::cbor::decoder<essai::Instancie>(octets, tesku_objets::cbor::dialecte_socket)
            .value(),
        v);
}
