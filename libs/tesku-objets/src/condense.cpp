#include "tesku_objets/condense.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "socle/hexa.hpp"

namespace tesku_objets::condense {

namespace {
constexpr std::string_view prefixe = "sha256:";
}

std::string_view texte(ErreurCondense e) {
    switch (e) {
        case ErreurCondense::PrefixeAbsent:
            return "préfixe `sha256:` absent";
        case ErreurCondense::HexInvalide:
            return "hexadécimal invalide ou longueur différente de 32 octets";
    }
    return {};
}

Condense Condense::de_octets(std::span<const std::uint8_t> octets) {
    Hacheur h;
    h.ajouter(octets);
    return h.terminer();
}

Condense Condense::de_octets(std::string_view octets) {
    Hacheur h;
    h.ajouter(octets);
    return h.terminer();
}

socle::Resultat<Condense, ErreurCondense> Condense::analyser(std::string_view t) {
    if (t.size() < prefixe.size() || t.substr(0, prefixe.size()) != prefixe)
        return socle::echec(ErreurCondense::PrefixeAbsent);
    const std::string_view hexa = t.substr(prefixe.size());
    if (hexa.size() != 64) return socle::echec(ErreurCondense::HexInvalide);
    std::array<std::uint8_t, 32> octets{};
    for (std::size_t i = 0; i < 32; ++i) {
        auto haut = socle::chiffre_hexa(hexa[2 * i]);
        auto bas = socle::chiffre_hexa(hexa[2 * i + 1]);
        if (!haut || !bas) return socle::echec(ErreurCondense::HexInvalide);
        octets[i] = static_cast<std::uint8_t>(*haut << 4 | *bas);
    }
    return Condense(octets);
}

std::string Condense::texte() const {
    std::string s(prefixe);
    socle::ajouter_hexa(s, octets_);
    return s;
}

struct Hacheur::Etat {
    EVP_MD_CTX* ctx = nullptr;
    ~Etat() { EVP_MD_CTX_free(ctx); }
};

Hacheur::Hacheur() : etat_(std::make_unique<Etat>()) {
    etat_->ctx = EVP_MD_CTX_new();
    // Without a digest context nothing that the journal promises can hold: stop at once.
    if (!etat_->ctx || EVP_DigestInit_ex(etat_->ctx, EVP_sha256(), nullptr) != 1) std::abort();
}
Hacheur::~Hacheur() = default;
Hacheur::Hacheur(Hacheur&&) noexcept = default;
Hacheur& Hacheur::operator=(Hacheur&&) noexcept = default;

namespace {

constexpr std::size_t bloc_lecture = 256 * 1024;

// Adds `n` zero bytes, the content of a hole, without reading them.
void ajouter_zeros(Hacheur& h, std::uint64_t n) {
    static const std::array<std::uint8_t, bloc_lecture> zeros{};
    while (n > 0) {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, zeros.size()));
        h.ajouter(std::span<const std::uint8_t>(zeros.data(), k));
        n -= k;
    }
}

// Reads and adds everything the descriptor yields, from its offset, up to `fin` bytes (all
// of it when none); the errno of a failed read.
socle::Resultat<std::uint64_t, int> ajouter_lu(Hacheur& h, int fd,
                                               std::vector<std::uint8_t>& tampon,
                                               std::optional<std::uint64_t> fin) {
    std::uint64_t lu = 0;
    while (!fin || lu < *fin) {
        const std::size_t voulu =
            fin ? static_cast<std::size_t>(std::min<std::uint64_t>(*fin - lu, tampon.size()))
                : tampon.size();
        const ssize_t n = ::read(fd, tampon.data(), voulu);
        if (n < 0) {
            if (errno == EINTR) continue;
            return socle::echec(errno);
        }
        if (n == 0) break;
        h.ajouter(std::span<const std::uint8_t>(tampon.data(), static_cast<std::size_t>(n)));
        lu += static_cast<std::uint64_t>(n);
    }
    return lu;
}

}  // namespace

socle::Resultat<Condense, int> Condense::de_lecteur(int fd) {
    // Sized to a regular file (one more byte to see its end), so that hashing a small file
    // does not cost a zeroed block.
    struct stat st {};
    const bool ordinaire = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const std::size_t taille = ordinaire
                                   ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                         bloc_lecture, static_cast<std::uint64_t>(st.st_size) + 1))
                                   : bloc_lecture;
    std::vector<std::uint8_t> tampon(taille);
    Hacheur h;
    // A regular file is read only where it holds data: its holes are zeros, hashed as such
    // without being read, so that a file of many gigabytes of nothing costs no reading. A
    // file system that cannot tell its holes is read whole.
    off_t debut = ordinaire ? ::lseek(fd, 0, SEEK_CUR) : -1;
    if (debut >= 0 && ::lseek(fd, debut, SEEK_DATA) < 0 && errno == EINVAL) debut = -1;
    while (debut >= 0) {
        const off_t donnees = ::lseek(fd, debut, SEEK_DATA);
        if (donnees < 0 && errno != ENXIO) return socle::echec(errno);
        if (donnees < 0) {
            // No data from here on: up to the end (as it stands now) is a hole.
            const off_t fin = ::lseek(fd, 0, SEEK_END);
            if (fin < 0) return socle::echec(errno);
            if (fin > debut) ajouter_zeros(h, static_cast<std::uint64_t>(fin - debut));
            return h.terminer();
        }
        ajouter_zeros(h, static_cast<std::uint64_t>(donnees - debut));
        const off_t trou = ::lseek(fd, donnees, SEEK_HOLE);
        if (trou < 0 || ::lseek(fd, donnees, SEEK_SET) < 0) return socle::echec(errno);
        const auto etendue = static_cast<std::uint64_t>(trou - donnees);
        auto lu = ESSAYER(ajouter_lu(h, fd, tampon, etendue));
        // Shorter than it was: what the file holds now ends here.
        if (lu < etendue) return h.terminer();
        debut = trou;
    }
    ESSAYER(ajouter_lu(h, fd, tampon, std::nullopt));
    return h.terminer();
}

void Hacheur::ajouter(std::span<const std::uint8_t> octets) {
    if (EVP_DigestUpdate(etat_->ctx, octets.data(), octets.size()) != 1) std::abort();
}

void Hacheur::ajouter(std::string_view octets) {
    ajouter(std::span(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size()));
}

Condense Hacheur::terminer() {
    std::array<std::uint8_t, 32> octets{};
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(etat_->ctx, octets.data(), &n) != 1 || n != 32 ||
        EVP_DigestInit_ex(etat_->ctx, EVP_sha256(), nullptr) != 1)
        std::abort();
    return Condense(octets);
}

}  // namespace tesku_objets::condense

namespace tesku_objets::cbor {

ResultatLecture<void> Codec<condense::Condense>::lire(Lecteur& l, condense::Condense& c) {
    const std::string t = ESSAYER(detail::lire_texte(l));
    auto r = condense::Condense::analyser(t);
    if (!r)
        return socle::echec(ErreurDecodage::semantique(std::string(condense::texte(r.error()))));
    c = *r;
    return {};
}

}  // namespace tesku_objets::cbor
