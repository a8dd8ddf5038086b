/*
 * Keeps the service's state in one sealed file of the data folder. Writing encodes to CBOR, seals
 * and stores durably; reading undoes these steps in reverse order with the same key. Any step that
 * fails while reading gives a default state rather than an error.
 */
#include "tesku_service/service/etat.hpp"

#include <fstream>
#include <iterator>

#include "tesku_carnet/crypto.hpp"
#include "tesku_objets/cbor/codec.hpp"

namespace tesku_service::service {

namespace {

std::span<const std::uint8_t> octets_de(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> dechiffrer_etat(
    const tesku_carnet::carnet::CleDeDouble& cle, std::span<const std::uint8_t> fichier) {
    // Anything shorter than the sealing overhead cannot be a sealed file.
    if (fichier.size() < tesku_carnet::crypto::surcout_scelle) return std::nullopt;
    return tesku_carnet::crypto::ouvrir(cle.cle, octets_de(cle.double_), fichier);
}

cbor::ResultatLecture<EtatService> decoder_etat(std::span<const std::uint8_t> clair) {
    // The dialect must stay the one ecrire_etat encodes with.
    return cbor::decoder<EtatService>(clair, cbor::dialecte_socket, cbor::Mode::Direct);
}

EtatService lire_etat(const std::filesystem::path& dossier,
                      const tesku_carnet::carnet::CleDeDouble& cle) {
    std::ifstream f(dossier / nom_fichier_etat, std::ios::binary);
    // On a first start there is no file yet. The default state also serves when the file cannot be
    // opened, unsealed or decoded; Service::ouvrir then still takes its job counter from the key
    // table if that is higher.
    if (!f) return {};
    const std::vector<std::uint8_t> octets{std::istreambuf_iterator<char>(f), {}};
    if (f.bad()) return {};
    auto clair = dechiffrer_etat(cle, octets);
    if (!clair) return {};
    auto etat = decoder_etat(*clair);
    if (!etat) return {};
    return std::move(*etat);
}

void retirer_restes_etat(plateforme::Fichiers& fichiers, const std::filesystem::path& dossier) {
    const std::string nom(nom_fichier_etat);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dossier, ec)) {
        const auto n = e.path().filename().string();
        if (!n.starts_with("." + nom + ".tmp-") && n != nom + ".tmp") continue;
        // symlink_status does not follow links, so a link bearing a temporary name is left in
        // place.
        if (!std::filesystem::is_regular_file(e.symlink_status(ec))) continue;
        // One that cannot be removed is harmless: no state is ever read from it.
        (void)fichiers.supprimer(e.path());
    }
}

bool ecrire_etat(plateforme::Fichiers& fichiers, const std::filesystem::path& dossier,
                 const tesku_carnet::carnet::CleDeDouble& cle, EtatService etat) {
    // etat is a copy, so the caller's version field is untouched.
    etat.version = 1;
    auto clair = cbor::encoder(etat, cbor::dialecte_socket, std::nullopt);
    // The limit applies to the clear bytes. Up to the durable write every failure returns with the
    // existing file unchanged.
    if (!clair || clair->size() > taille_clair_max) return false;
    auto scelle = cle.chiffrer(*clair);
    if (!scelle) return false;
    return ecrire_durablement(fichiers, dossier / nom_fichier_etat, *scelle, 0600).has_value();
}

}  // namespace tesku_service::service

TESKU_CBOR_INSTANCIER(tesku_service::service::EtatService);
