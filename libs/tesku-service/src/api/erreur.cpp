/*
 * Turns a framing error into one French sentence for display, according to the case it holds.
 */
#include "tesku_service/api/erreur.hpp"

#include <fmt/format.h>

namespace tesku_service::api {

std::string ErreurCadre::texte() const {
    // There is no catch-all overload, so a new case of the error fails to compile until it has its
    // text.
    struct Visiteur {
        std::string operator()(const TropGrand& t) const {
            return fmt::format("message de {} octets, au-delà du plafond de 1 Mo", t.longueur);
        }
        std::string operator()(const Transport& t) const { return "transport : " + t.texte; }
        std::string operator()(const Illisible& i) const {
            return "message illisible : " + i.texte;
        }
    };
    return std::visit(Visiteur{}, cas);
}

}  // namespace tesku_service::api
