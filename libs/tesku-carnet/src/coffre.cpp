/*
 * Holds the signing seed and the optional root key in one unencrypted file, created with mode
 * 0600. Opening either parses the existing file or, when there is none, draws a seed and saves it.
 * The signing key pair is derived again from the seed each time, so it is not stored. Setting or
 * removing the root changes the copy in memory and then rewrites the whole file.
 */
#include "tesku_carnet/coffre.hpp"

#include <sodium.h>

#include <cerrno>

#include "tesku_carnet/durable.hpp"

namespace tesku_carnet::coffre {

namespace {

// Offsets in the file, which have to agree with the order used by enregistrer: 28 bytes of magic,
// 32 of seed, 1 flag, then 32 of root if the flag is 1. That gives 28 + 32 + 1 = 61 bytes without
// a root and 93 with one.
constexpr std::size_t debut_graine = 28;
constexpr std::size_t debut_drapeau = 60;
constexpr std::size_t debut_racine = 61;
constexpr std::size_t taille_avec_racine = 93;

ErreurCoffre abime(std::string texte) {
    return {ErreurCoffre::Cas::Abime, std::move(texte)};
}

}  // namespace

std::string ErreurCoffre::texte() const {
    if (cas == Cas::Indisponible) return "coffre indisponible (QZ-C01) : " + detail;
    return "coffre abîmé : " + detail;
}

CoffreFichierNonProtege::CoffreFichierNonProtege(std::filesystem::path chemin,
                                                 std::span<const std::uint8_t, 32> graine,
                                                 plateforme::Fichiers& fichiers)
    : chemin_(std::move(chemin)), fichiers_(fichiers) {
    std::copy(graine.begin(), graine.end(), graine_.begin());
    crypto::aleatoire({});  // makes sure the signing library is initialised
    crypto_sign_seed_keypair(publique_.data(), secrete_.data(), graine_.data());
}

CoffreFichierNonProtege::~CoffreFichierNonProtege() {
    crypto::effacer(graine_.data(), graine_.size());
    crypto::effacer(secrete_.data(), secrete_.size());
}

ResultatCoffre<std::unique_ptr<CoffreFichierNonProtege>> CoffreFichierNonProtege::analyser(
    std::filesystem::path chemin, std::span<const std::uint8_t> octets,
    plateforme::Fichiers& fichiers) {
    // The length tests come before the reads they protect. A file of 60 bytes lacks its flag; one
    // of 61 bytes is accepted with flag 0 and refused with flag 1, as the root would be cut short.
    if (octets.size() < debut_graine ||
        !std::equal(magie_coffre.begin(), magie_coffre.end(), octets.begin()))
        return socle::echec(abime("en-tête inconnu"));
    if (octets.size() < debut_drapeau) return socle::echec(abime("graine tronquée"));
    if (octets.size() == debut_drapeau) return socle::echec(abime("drapeau de racine"));
    const std::uint8_t drapeau = octets[debut_drapeau];
    if (drapeau > 1) return socle::echec(abime("drapeau de racine"));
    if (drapeau == 1 && octets.size() < taille_avec_racine)
        return socle::echec(abime("racine tronquée"));
    auto coffre = std::make_unique<CoffreFichierNonProtege>(
        std::move(chemin), octets.subspan<debut_graine, 32>(), fichiers);
    if (drapeau == 1) coffre->racine_.emplace(octets.subspan<debut_racine, 32>());
    return coffre;
}

ResultatCoffre<std::unique_ptr<CoffreFichierNonProtege>> CoffreFichierNonProtege::ouvrir_ou_creer(
    const std::filesystem::path& chemin, plateforme::Fichiers& fichiers) {
    auto lu = carnet::lire_fichier(chemin);
    if (lu) {
        auto r = analyser(chemin, *lu, fichiers);
        crypto::effacer(*lu);
        return r;
    }
    // Only a missing file leads to a new vault. On another error, such as denied access, creating
    // one could replace the seed, and earlier signatures would no longer match the public key.
    if (lu.error().code != ENOENT)
        return socle::echec(ErreurCoffre{ErreurCoffre::Cas::Indisponible, lu.error().texte()});
    std::array<std::uint8_t, 32> graine{};
    crypto::aleatoire(graine);
    auto coffre = std::make_unique<CoffreFichierNonProtege>(chemin, graine, fichiers);
    crypto::effacer(graine.data(), graine.size());
    ESSAYER(coffre->enregistrer());
    return coffre;
}

ResultatCoffre<void> CoffreFichierNonProtege::enregistrer() {
    std::vector<std::uint8_t> tampon;
    // Reserving the full 93 bytes keeps the vector from growing midway, which would leave copies
    // of the seed in freed memory that the wipe below cannot reach.
    tampon.reserve(taille_avec_racine);
    tampon.insert(tampon.end(), magie_coffre.begin(), magie_coffre.end());
    tampon.insert(tampon.end(), graine_.begin(), graine_.end());
    tampon.push_back(racine_ ? 1 : 0);
    if (racine_) tampon.insert(tampon.end(), racine_->octets().begin(), racine_->octets().end());
    auto r = carnet::ecrire_atomique(fichiers_, chemin_, tampon, 0600);
    crypto::effacer(tampon);
    if (!r) return socle::echec(ErreurCoffre{ErreurCoffre::Cas::Indisponible, r.error().texte()});
    return {};
}

// The new root is in memory before the write and stays there if the write fails, so a caller that
// wants the former one has to write it again.
ResultatCoffre<void> CoffreFichierNonProtege::ecrire_racine(const crypto::Cle& racine) {
    racine_.reset();  // the key wipes itself
    racine_ = racine;
    return enregistrer();
}

// The seed is kept, so the public key and the signatures made with it stay valid.
ResultatCoffre<void> CoffreFichierNonProtege::retirer_racine() {
    racine_.reset();
    return enregistrer();
}

ResultatCoffre<Signature> CoffreFichierNonProtege::signer(
    std::span<const std::uint8_t> message) const {
    Signature s{};
    crypto_sign_detached(s.data(), nullptr, message.data(), message.size(), secrete_.data());
    return s;
}

}  // namespace tesku_carnet::coffre
