/*
 * Turns a free-form name into an identifier of at most 96 ASCII characters, and sorts job records
 * by state: a job that est_en_marche accepts is also open for est_ouvert, but an open one may have
 * stopped running and be waiting for its review or its closing.
 */
#include "tesku_service/service/travaux.hpp"

#include "socle/utf8.hpp"

namespace tesku_service::adaptateurs {

std::string identifiant_sur(std::string_view nom) {
    std::string sortie;
    std::size_t i = 0;
    for (std::size_t n = 0; i < nom.size() && n < 96; ++n) {
        const auto c = static_cast<unsigned char>(nom[i]);
        const bool garde =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("_-.:#").find(static_cast<char>(c)) != std::string_view::npos;
        sortie += garde ? static_cast<char>(c) : '.';
        // One "." per character, whatever its length in bytes.
        std::size_t longueur = 1;
        if (c >= 0xf0)
            longueur = 4;
        else if (c >= 0xe0)
            longueur = 3;
        else if (c >= 0xc0)
            longueur = 2;
        i += std::min(longueur, nom.size() - i);
    }
    // Empty only for an empty name, since each turn of the loop adds one character.
    return sortie.empty() ? "inconnu" : sortie;
}

}  // namespace tesku_service::adaptateurs

namespace tesku_service::service {

bool est_ouvert(const FicheTravail& f) {
    return f.etat != tesku_objets::EtatTravail::Clos &&
           f.etat != tesku_objets::EtatTravail::Abandonne;
}

bool est_en_marche(const FicheTravail& f) {
    return f.etat == tesku_objets::EtatTravail::Prepare ||
           f.etat == tesku_objets::EtatTravail::EnCours ||
           f.etat == tesku_objets::EtatTravail::Suspendu;
}

}  // namespace tesku_service::service
