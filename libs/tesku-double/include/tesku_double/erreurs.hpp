// The errors of the job copies. Each has a display text, shown to the person inside the
// service's messages; a refusal of an opening also names its kind, which gives a reply code.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tesku_double::erreurs {

// Why a copy could not be made. The order is fixed: callers map it to reply codes.
enum class RefusDouble : std::uint8_t {
    PlaceInsuffisante,     // not enough free room for the copy
    EntreeIllisible,       // an entry of the folder cannot be read
    DossierInvalide,       // the folder is not a plain folder (a link, a file, missing)
    CopieInterrompue,      // a failure half way; nothing was kept
    NomRefuse,             // the copy's name cannot name a folder
    DonneesInaccessibles,  // the copies root cannot be prepared
    TropDeDoubles,         // the copy counter is exhausted
};

struct Refus {
    RefusDouble genre;
    std::string detail;
};
struct DoubleAbsent {};
struct EtatImpossible {
    std::string detail;
};
struct CheminRefuse {
    std::string chemin;
};
struct ErreurEntreeSortie {
    std::string detail;
};

struct ErreurDouble
    : std::variant<Refus, DoubleAbsent, EtatImpossible, CheminRefuse, ErreurEntreeSortie> {
    using variant::variant;
    [[nodiscard]] std::string texte() const;
};

}  // namespace tesku_double::erreurs

namespace tesku_double {
using erreurs::ErreurDouble;
using erreurs::RefusDouble;
}  // namespace tesku_double
