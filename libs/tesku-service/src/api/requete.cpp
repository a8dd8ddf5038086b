/*
 * Copies a request with a proof put in, leaving the original untouched; verbs without a `preuve`
 * field are copied unchanged.
 */
#include "tesku_service/api/requete.hpp"

namespace tesku_service::api {

Requete Requete::avec_preuve(Octets preuve) const {
    Requete copie = *this;
    std::visit(
        [&](auto& verbe) {
            if constexpr (requires { verbe.preuve; }) verbe.preuve = std::move(preuve);
        },
        static_cast<requetes::Variantes&>(copie));
    return copie;
}

}  // namespace tesku_service::api
