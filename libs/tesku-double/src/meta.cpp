/*
 * Reduces a file's status to an identity with millisecond times, and opens or hashes regular files
 * without following a final link. Hashing goes through the same opening function, so links, pipes
 * and folders are refused there too. Failures come back as text in ErreurMeta.
 */
#include "tesku_double/meta.hpp"

#include <fcntl.h>
#include <string.h>

#include <cerrno>
#include <limits>

#include "plateforme/chemins_surs.hpp"

namespace tesku_double::meta {

namespace {

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

bool nanos_valides(const plateforme::Instant& t) {
    return t.nanosecondes >= 0 && t.nanosecondes < 1'000'000'000;
}

std::uint64_t ms(const plateforme::Instant& t) {
    // A time before the epoch becomes 0, since the cast below would turn it into a huge value.
    if (t.secondes < 0) return 0;
    const auto s = static_cast<std::uint64_t>(t.secondes);
    const auto reste = static_cast<std::uint64_t>(t.nanosecondes) / 1'000'000;
    // Tested before multiplying, so a far time saturates instead of wrapping. {1, 2'500'000} gives
    // reste 2, then 1002.
    if (s > (max64 - reste) / 1000) return max64;
    return s * 1000 + reste;
}

ErreurMeta erreur(std::string_view quoi, const std::filesystem::path& chemin, int code) {
    return {std::string(quoi) + " " + chemin.string() + " : " + ::strerror(code)};
}

}  // namespace

std::uint64_t en_millisecondes(const plateforme::Instant& t) noexcept {
    return nanos_valides(t) ? ms(t) : 0;
}

tesku_objets::Identite identite(const plateforme::EtatFichier& e) noexcept {
    tesku_objets::Identite i;
    i.identifiant = e.inode;
    i.taille = e.est_fichier() ? e.taille : 0;
    i.modifie = en_millisecondes(e.modifie);
    // Unset when the birth time is absent or has invalid nanoseconds, whereas an invalid
    // modification time becomes 0.
    if (e.naissance && nanos_valides(*e.naissance)) i.cree = ms(*e.naissance);
    return i;
}

socle::Resultat<socle::Descripteur, ErreurMeta> ouvrir_lecture_sans_suivre(
    const std::filesystem::path& chemin) {
    // O_NONBLOCK keeps a pipe without a writer from blocking the open; O_NOFOLLOW covers the last
    // component only.
    socle::Descripteur fd(
        ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        if (errno == ELOOP) return socle::echec(ErreurMeta{"pas un fichier ordinaire"});
        return socle::echec(erreur("ouverture de", chemin, errno));
    }
    auto etat = plateforme::etat_descripteur(fd.get());
    if (!etat) return socle::echec(ErreurMeta{etat.error().texte()});
    // Checked on the open descriptor, so replacing the path meanwhile changes nothing.
    if (!etat->est_fichier()) return socle::echec(ErreurMeta{"pas un fichier ordinaire"});
    plateforme::rendre_bloquant(fd.get());
    return fd;
}

socle::Resultat<tesku_objets::condense::Condense, ErreurMeta> condense_fichier(
    const std::filesystem::path& chemin) {
    auto fd = ESSAYER(ouvrir_lecture_sans_suivre(chemin));
    auto c = tesku_objets::condense::Condense::de_lecteur(fd.get());
    if (!c) return socle::echec(erreur("lecture de", chemin, c.error()));
    return *c;
}

socle::Resultat<tesku_objets::Identite, ErreurMeta> identite(const std::filesystem::path& chemin) {
    auto etat = plateforme::etat_sans_suivre(AT_FDCWD, chemin.c_str());
    if (!etat) return socle::echec(ErreurMeta{etat.error().texte()});
    return identite(*etat);
}

}  // namespace tesku_double::meta
