/*
 * Keeps a signing key as a blob in one file of a given folder, and signs a message after a
 * confirmation dialog has been answered. Opening reads and checks that file, or makes the key when
 * there is no file yet; both ways yield a signer holding the key data, the public key and the
 * file's path. Signing works from the data held in memory, not from the file. Failures come back
 * as sentences in the user's language, while a cancelled dialog is a success that carries no
 * signature.
 */
#include "orvel_tesku/touchid.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "orvel_tesku/assainir.hpp"
#include "plateforme/cle_presence.hpp"
#include "plateforme/confirmation.hpp"
#include "plateforme/fichiers.hpp"
#include "socle/descripteur.hpp"
#include "socle/unicode.hpp"
#include "socle/utf8.hpp"
#include "tesku_service/langue.hpp"

namespace orvel_tesku::touchid {

namespace {

namespace fs = std::filesystem;
using tesku_service::langue::t;

// The length is given by hand because the final NUL belongs to the magic: ten characters and the
// NUL make 11 bytes, and a view built from the pointer alone would stop at ten.
constexpr std::string_view magie{"orvel-se-1\0", 11};
// 11 bytes of magic and 2 of length, so the key data starts at offset 13.
constexpr std::size_t entete = 13;    // magic, then the key data's length
// One prefix byte and two coordinates of 32 bytes. Since this size is fixed, the length field
// alone settles how long the whole file must be.
constexpr std::size_t publique = 65;  // an uncompressed P-256 point

// Used when the file's own layout or its stored public key does not hold together.
std::string abimee(const fs::path& p) {
    return std::string(t("Clé de présence abîmée (", "Damaged presence key (")) + p.string() +
           std::string(t("). Rien n'a été signé.", "). Nothing was signed."));
}

// Used when the platform refuses the key data itself, whether just read from the file or already
// held by a signer.
std::string non_reconnue(const std::string& description) {
    return std::string(t("Clé de présence non reconnue (", "Presence key not recognised (")) +
           description + ").";
}

}  // namespace

std::string raison_invite(std::string_view raison) {
    std::string texte = assainir(socle::unicode::rogner_espaces(raison));
    // Tested after trimming and cleaning, so a reason that these leave empty gets the default text
    // too.
    if (texte.empty())
        texte = std::string(
            t("confirmer une décision dans Gruvelin", "confirm a decision in Gruvelin"));
    // One pass counts the characters and notes the byte offset where the 160th begins. A text of
    // 160 is left whole; one of 161 keeps its first 159 and gains the ellipsis, which makes 160
    // again.
    std::size_t caracteres = 0, coupe = 0;
    for (std::size_t i = 0; i < texte.size();) {
        if (caracteres == 159) coupe = i;
        // Advancing by whole decoded sequences keeps the cut from falling inside a multi-byte
        // character.
        i += socle::decoder_utf8(texte, i).longueur;
        ++caracteres;
    }
    if (caracteres > 160) texte = texte.substr(0, coupe) + "…";
    return texte;
}

socle::Resultat<SignataireTouchId, std::string> creer_cle(const fs::path& dossier) {
    // The person's confirmation is what makes this key a presence key: without a way to ask
    // for it, no key is made rather than one that signs without asking.
    const plateforme::confirmation::Demande essai;
    // Checked before the key is made, so a missing dialog leaves neither key nor file behind.
    if (::access(essai.programme.c_str(), X_OK) != 0)
        return socle::echec(std::string(t("Clé de présence non créée (fenêtre de confirmation "
                                          "introuvable : ",
                                          "Presence key not made (confirmation dialog not "
                                          "found: ")) +
                            essai.programme.string() + ").");
    auto cle = plateforme::cle_presence::creer();
    if (!cle)
        return socle::echec(
            std::string(t("Clé de présence non créée (", "Presence key not made (")) + cle.error() +
            ").");
    const auto& donnees = cle->donnees();
    if (donnees.empty())
        return socle::echec(std::string(t("Clé de présence non créée : enveloppe absente.",
                                          "Presence key not made: no key data.")));
    // The length field has two bytes: 65535 is the largest size it can hold, and 65536 would be
    // written as 0.
    if (donnees.size() >= 65536)
        return socle::echec(std::string(t("Clé de présence non gardée (enveloppe trop longue).",
                                          "Presence key not kept (key data too long).")));

    std::vector<std::uint8_t> image(magie.begin(), magie.end());
    // High byte first, as the reader expects: 300 bytes of key data are written as 0x01 0x2C.
    image.push_back(static_cast<std::uint8_t>(donnees.size() >> 8));
    image.push_back(static_cast<std::uint8_t>(donnees.size() & 0xFF));
    image.insert(image.end(), donnees.begin(), donnees.end());
    image.insert(image.end(), cle->publique().begin(), cle->publique().end());
    const fs::path fichier = dossier / nom_fichier_cle;
    // Written whole and flushed before it gets its name, and never over another key file: a
    // key that cannot be opened disables presence for good.
    auto ecrit =
        plateforme::creer_durablement(plateforme::fichiers_systeme(), fichier, image, 0600);
    // Wiped before the result is looked at, so that the success and failure paths both clear this
    // copy of the key data.
    sodium_memzero(image.data(), image.size());
    if (!ecrit)
        return socle::echec(
            std::string(t("Clé de présence non gardée (", "Presence key not kept (")) +
            ecrit.error().texte() + ").");

    SignataireTouchId s;
    s.enveloppe_ = donnees;
    s.cle_publique_ = cle->publique();
    s.fichier_ = fichier;
    return s;
}

socle::Resultat<SignataireTouchId, std::string> SignataireTouchId::ouvrir(const fs::path& dossier) {
    // This system has no keychain: the key always lives in the blob file, made on first use.
    return ouvrir_enveloppe(dossier);
}

// Checks run from the cheapest to the deepest: total size, magic, declared length, whether the
// platform accepts the key data, and last whether the public key matches.
socle::Resultat<SignataireTouchId, std::string> SignataireTouchId::ouvrir_enveloppe(
    const fs::path& dossier) {
    const fs::path p = dossier / nom_fichier_cle;
    socle::Descripteur fd(::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // Only a missing file counts as first use. A link at that name or a permission error falls to
    // the next test, so a key that exists but cannot be read is not replaced by a new one.
    if (!fd && errno == ENOENT) return creer_cle(dossier);
    if (!fd)
        return socle::echec(
            std::string(t("Clé de présence illisible (", "Unreadable presence key (")) +
            std::strerror(errno) + ").");
    std::vector<std::uint8_t> image;
    std::uint8_t tampon[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), tampon, sizeof tampon);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return socle::echec(
                std::string(t("Clé de présence illisible (", "Unreadable presence key (")) +
                std::strerror(errno) + ").");
        if (n == 0) break;
        image.insert(image.end(), tampon, tampon + n);
        // The largest valid file has 13 + 65535 + 65 = 65613 bytes; reading stops past that
        // instead of loading a huge file whole.
        if (image.size() > entete + 65535 + publique) return socle::echec(abimee(p));
    }
    // The size test must come first: it keeps the comparison and the two length bytes below within
    // the image.
    if (image.size() < entete || !std::equal(magie.begin(), magie.end(), image.begin()))
        return socle::echec(abimee(p));
    const std::size_t n = static_cast<std::size_t>(image[11]) << 8 | image[12];
    // The size must match exactly, so a truncated file and one with extra bytes are both refused:
    // 300 bytes of key data need a file of 378.
    if (n == 0 || image.size() != n + entete + publique) return socle::echec(abimee(p));
    // A view into the image, not a copy: the image may be wiped only once these bytes have been
    // used or copied.
    const std::span<const std::uint8_t> donnees(image.data() + entete, n);
    std::array<std::uint8_t, 65> stockee{};
    std::copy(image.end() - publique, image.end(), stockee.begin());

    auto cle = plateforme::cle_presence::depuis_donnees(donnees);
    if (!cle) {
        sodium_memzero(image.data(), image.size());
        return socle::echec(non_reconnue(cle.error()));
    }
    // The layout can be right while the two halves belong to different keys; only the public key
    // derived from the data shows it.
    if (cle->publique() != stockee) {
        sodium_memzero(image.data(), image.size());
        return socle::echec(abimee(p));
    }
    SignataireTouchId s;
    s.enveloppe_.assign(donnees.begin(), donnees.end());
    s.cle_publique_ = stockee;
    s.fichier_ = p;
    sodium_memzero(image.data(), image.size());
    return s;
}

// Callers must tell three outcomes apart: an error, a success with an empty optional when the
// person cancels, and a success with the signature.
socle::Resultat<std::optional<std::vector<std::uint8_t>>, std::string> SignataireTouchId::signer(
    std::span<const std::uint8_t> message, std::string_view raison) const {
    if (!fichier_)
        return socle::echec(std::string(t("Clé de présence introuvable. Rien n'a été signé.",
                                          "Presence key not found. Nothing was signed.")));
    // Loaded before the dialog opens, so nobody is asked to confirm with a key that cannot be
    // used.
    auto cle = plateforme::cle_presence::depuis_donnees(enveloppe_);
    if (!cle) return socle::echec(non_reconnue(cle.error()));

    plateforme::confirmation::Demande demande;
    demande.description = raison_invite(raison);
    auto reponse = plateforme::confirmation::demander(demande);
    if (!reponse)
        return socle::echec(
            std::string(t("La fenêtre de confirmation n'a pas confirmé (",
                          "The confirmation dialog did not confirm (")) +
            reponse.error() +
            std::string(t(" ; code 0). Rien n'a été fait.", "; code 0). Nothing was done.")));
    if (*reponse == plateforme::confirmation::Reponse::Annulee)
        return std::optional<std::vector<std::uint8_t>>();
    auto signature = plateforme::cle_presence::signer(*cle, message);
    if (!signature)
        return socle::echec(
            std::string(t("La fenêtre de confirmation n'a pas confirmé (",
                          "The confirmation dialog did not confirm (")) +
            signature.error() +
            std::string(t(" ; code 0). Rien n'a été fait.", "; code 0). Nothing was done.")));
    return std::optional(std::move(*signature));
}

}  // namespace orvel_tesku::touchid
