#include "tesku_objets/condense.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

socle::Resultat<Condense, int> Condense::de_lecteur(int fd) {
    // Sized to a regular file (one more byte to see its end), so that hashing a small file
    // does not cost a zeroed block.
    constexpr std::size_t bloc = 256 * 1024;
    struct stat st {};
    const std::size_t taille = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                                   ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                         bloc, static_cast<std::uint64_t>(st.st_size) + 1))
                                   : bloc;
    std::vector<std::uint8_t> tampon(taille);
    Hacheur h;
    for (;;) {
        ssize_t n = ::read(fd, tampon.data(), tampon.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return socle::echec(errno);
        }
        if (n == 0) return h.terminer();
        h.ajouter(std::span<const std::uint8_t>(tampon.data(), static_cast<std::size_t>(n)));
    }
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
