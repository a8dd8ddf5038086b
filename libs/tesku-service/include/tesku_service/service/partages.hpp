// The parts of the service that its ports share, each behind its own lock: the journal, the
// covered folders and the copy provider. A port takes one of these locks for one call and never
// two at once.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "tesku_carnet/carnet.hpp"
#include "tesku_double/copie.hpp"

namespace tesku_service::service {

// The journal behind its own lock, shared with the ports.
struct CarnetPartage {
    std::mutex verrou;
    tesku_carnet::carnet::Carnet carnet;
};
// The covered folders and the real folders of jobs, compared byte for byte.
struct DossiersCouverts {
    std::mutex verrou;
    std::set<std::string, std::less<>> dossiers;
};

// The copy provider behind its own lock, shared with the ports.
struct DoublesPartages {
    std::mutex verrou;
    std::unique_ptr<tesku_double::copie::FournisseurCopie> fournisseur;
    // Where the frozen copies that interrupted plans still read were set aside at start-up
    // (`<reprises>/<copy id>/<tree>`), since the provider does not know them any more.
    std::filesystem::path reprises;
};

}  // namespace tesku_service::service
