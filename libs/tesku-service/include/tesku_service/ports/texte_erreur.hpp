// A port whose contract reports a failure as a text takes a typed error through this one
// conversion, so that the text a caller reads is always the error's own.
#pragma once

#include <string>

namespace tesku_service {

template <class E>
[[nodiscard]] std::string en_texte(const E& erreur) {
    return erreur.texte();
}

}  // namespace tesku_service
