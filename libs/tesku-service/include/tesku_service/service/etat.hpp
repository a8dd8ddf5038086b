// The little state the service keeps across restarts: covered folders, the real folder of
// every job ever opened, the person's presence key and the job counter. The file is sealed
// with a key that only the journal's key table holds, so a copied or edited file does not
// open and the service starts from the defaults instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plateforme/fichiers.hpp"
#include "tesku_carnet/carnet.hpp"
#include "tesku_objets/cbor/champs.hpp"
#include "tesku_objets/cbor/lecteur.hpp"
#include "tesku_objets/listes.hpp"

namespace tesku_service::service {

namespace cbor = tesku_objets::cbor;

struct EtatService {
    std::uint16_t version = 0;
    std::uint64_t compteur_travaux = 0;
    std::optional<std::vector<std::uint8_t>> cle_presence;
    tesku_objets::TypeCle type_cle_presence = tesku_objets::TypeCle::Ed25519;
    std::vector<std::string> dossiers_couverts;
    std::vector<std::pair<std::string, std::string>> racines;
    // No process has handed out a held-action number above this one.
    std::uint64_t reserve_retenues = 0;

    friend bool operator==(const EtatService&, const EtatService&) = default;
    static constexpr std::string_view description = "struct EtatService";
    static constexpr auto champs =
        std::tuple{cbor::champ("version", &EtatService::version),
                   cbor::champ("compteur_travaux", &EtatService::compteur_travaux),
                   cbor::champ("cle_f04b", &EtatService::cle_presence),
                   cbor::champ_defaut("type_cle_f04b", &EtatService::type_cle_presence),
                   cbor::champ("dossiers_couverts", &EtatService::dossiers_couverts),
                   cbor::champ("racines", &EtatService::racines),
                   cbor::champ_defaut("reserve_retenues", &EtatService::reserve_retenues)};
};

inline constexpr std::string_view nom_fichier_etat = "etat-service";
// The key-table name of the state key, also the associated data of the sealing: used for
// nothing else (no copy id has this form, and the plan store has its own name).
inline constexpr std::string_view nom_cle_etat = "tesku-etat-service-1";
inline constexpr std::size_t taille_clair_max = 1'048'576;

// The plaintext of a sealed state file, or nothing when it is short or does not authenticate.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> dechiffrer_etat(
    const tesku_carnet::carnet::CleDeDouble& cle, std::span<const std::uint8_t> fichier);
[[nodiscard]] cbor::ResultatLecture<EtatService> decoder_etat(std::span<const std::uint8_t> clair);

// The state of the data folder, or the defaults when the file is missing or unsound.
[[nodiscard]] EtatService lire_etat(const std::filesystem::path& dossier,
                                    const tesku_carnet::carnet::CleDeDouble& cle);
// Seals and writes the whole state (version set to 1); false when anything failed, in which
// case the earlier file is still in place.
// Removes the temporary state files that a crash left beside the state file, before it
// was renamed into place. Called by the service that holds the data folder's lock.
void retirer_restes_etat(plateforme::Fichiers& fichiers, const std::filesystem::path& dossier);
[[nodiscard]] bool ecrire_etat(plateforme::Fichiers& fichiers, const std::filesystem::path& dossier,
                               const tesku_carnet::carnet::CleDeDouble& cle, EtatService etat);

}  // namespace tesku_service::service
