/*
 * Reads files whole or by blocks, measures folders, and makes changes last by flushing through the
 * `Fichiers` object that the caller passes in. A replacement is written beside its target and
 * renamed over it, while an append goes in place and is cut back if it fails. When that cut fails
 * too, the former size is handed to the caller, so that the cut can be made later. No state is
 * kept between calls.
 */
#include "tesku_carnet/durable.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "socle/descripteur.hpp"
#include "socle/sature.hpp"

namespace tesku_carnet::carnet {

namespace {

// An empty result means that no folder can be named: "a.bin" has no parent, "/" and "dossier/"
// have no file name. Both writers turn it into EINVAL before touching the disk.
fs::path parent_de(const fs::path& chemin) {
    if (!chemin.has_filename() || chemin.parent_path().empty() || chemin.parent_path() == chemin)
        return {};
    return chemin.parent_path();
}

plateforme::ErreurSysteme sans_dossier() {
    return {EINVAL, "chemin sans dossier", {}};
}

}  // namespace

// The source holds the bare number of the descriptor and never closes it, so the descriptor must
// stay open for as long as the source is used. A count of zero is the end of input for lire_bloc.
Source source_descripteur(int fd) {
    return [fd](std::span<std::uint8_t> tampon) -> ResultatSys<std::size_t> {
        for (;;) {
            const ssize_t n = ::read(fd, tampon.data(), tampon.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return socle::echec(plateforme::erreur_errno("read"));
        }
    };
}

// The order carries the guarantee: the bytes are flushed before the rename, so the final name
// never leads to contents still in flight, and the folder is flushed last so that the rename
// itself survives a crash. An error before the rename leaves the former file as it was; an error
// from the last step comes when the new one is already in place.
ResultatSys<void> ecrire_atomique(plateforme::Fichiers& f, const fs::path& chemin,
                                  std::span<const std::uint8_t> octets, mode_t mode) {
    const fs::path parent = parent_de(chemin);
    if (parent.empty()) return socle::echec(sans_dossier());
    ESSAYER(plateforme::creer_dossiers(f, parent, 0777));
    // A sibling name keeps the rename within one folder, and so normally within one file system:
    // "a.bin" is first written as "a.bin.ecriture".
    fs::path temporaire = chemin;
    temporaire += ".ecriture";
    {
        auto fichier = ESSAYER(f.ouvrir(temporaire, plateforme::Creation::Remplacer, mode));
        ESSAYER(f.ecrire(fichier, octets));
        ESSAYER(f.vider(fichier));
    }
    ESSAYER(f.renommer(temporaire, chemin, true));
    return f.vider_dossier(parent);
}

// The optional size in the failure is set only when bytes may remain past the former end. If an
// append to a 100-byte file fails and the cut back fails too, it is 100; if the cut succeeds, or
// the file never opened, it is empty.
socle::Resultat<void, EchecAjout> ajouter_au_fichier(plateforme::Fichiers& f,
                                                     const fs::path& chemin,
                                                     std::span<const std::uint8_t> octets) {
    auto echec = [](plateforme::ErreurSysteme e, std::optional<std::uint64_t> a_couper = {}) {
        return socle::echec(EchecAjout{std::move(e), a_couper});
    };
    const fs::path parent = parent_de(chemin);
    if (parent.empty()) return echec(sans_dossier());
    struct stat st {};
    // Measured before the open, which may create the file: afterwards a new file could not be told
    // from an empty one.
    const bool nouveau = ::lstat(chemin.c_str(), &st) != 0;
    const std::uint64_t avant = nouveau ? 0 : static_cast<std::uint64_t>(st.st_size);
    if (nouveau)
        if (auto r = plateforme::creer_dossiers(f, parent, 0777); !r) return echec(r.error());
    auto fichier = f.ouvrir(chemin, plateforme::Creation::Ajouter, 0666);
    if (!fichier) return echec(fichier.error());
    auto ecrit = f.ecrire(*fichier, octets);
    if (ecrit) ecrit = f.vider(*fichier);
    // A new file also needs its folder flushed, or a crash could lose the name along with the
    // bytes just written.
    if (ecrit && nouveau) ecrit = f.vider_dossier(parent);
    if (ecrit) return {};
    // A failed flush is undone like a failed write, and the cut counts as done only once it is
    // flushed as well.
    auto coupe = f.tronquer(*fichier, avant);
    if (coupe) coupe = f.vider(*fichier);
    return echec(ecrit.error(), coupe ? std::nullopt : std::optional(avant));
}

// A file already absent counts as deleted, so the call can be repeated. The folder is not flushed
// here: a caller that needs the removal to last does it afterwards.
ResultatSys<void> supprimer_fichier(plateforme::Fichiers& f, const fs::path& chemin) {
    auto r = f.supprimer(chemin);
    if (!r && r.error().code == ENOENT) return {};
    return r;
}

ResultatSys<void> synchroniser_dossier(plateforme::Fichiers& f, const fs::path& chemin) {
    return f.vider_dossier(chemin);
}

// lstat does not follow links, so a link counts for its own size and cannot send the recursion
// round in a circle. What cannot be read counts as zero, and the sizes of the folders themselves
// are left out.
std::uint64_t taille_dossier(const fs::path& chemin) {
    struct stat st {};
    if (::lstat(chemin.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    std::uint64_t total = 0;
    std::error_code ec;
    fs::directory_iterator it(chemin, ec), fin;
    if (ec) return 0;
    for (; it != fin; it.increment(ec)) {
        if (ec) break;
        total = socle::ajouter_sature(total, taille_dossier(it->path()));
    }
    return total;
}

// The block grows by steps within room reserved once: a small file costs no zeroing of a
// whole block, and its bytes are never copied to another buffer that the caller cannot wipe.
ResultatSys<std::vector<std::uint8_t>> lire_bloc(const Source& source) {
    // For 150,000 bytes delivered in full reads, the size goes 65,536, 131,072, 150,000, then a
    // read of zero ends the loop. A longer input stops at bloc_max and leaves the rest to the next
    // call; an empty block means the end.
    constexpr std::size_t bloc_max = 1'048'576, pas = 65'536;
    std::vector<std::uint8_t> bloc;
    bloc.reserve(bloc_max);
    while (bloc.size() < bloc_max) {
        const std::size_t rempli = bloc.size();
        bloc.resize(std::min(bloc_max, rempli + pas));
        const auto n = source(std::span(bloc).subspan(rempli));
        // Trimmed to what was received, so that after a short read the next one continues with no
        // gap of zeros.
        bloc.resize(rempli + (n ? *n : 0));
        if (!n) return socle::echec(n.error());
        if (*n == 0) break;
    }
    return bloc;
}

// The size from fstat only reserves memory; reading goes on until zero, so a file that grew
// meanwhile is still read to its end. Callers tell an absent file from other failures by ENOENT in
// the error.
ResultatSys<std::vector<std::uint8_t>> lire_fichier(const fs::path& chemin) {
    socle::Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return socle::echec(plateforme::erreur_errno("open", chemin));
    std::vector<std::uint8_t> contenu;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0)
        contenu.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t tampon[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), tampon, sizeof tampon);
        if (n < 0) {
            if (errno == EINTR) continue;
            return socle::echec(plateforme::erreur_errno("read", chemin));
        }
        if (n == 0) break;
        contenu.insert(contenu.end(), tampon, tampon + n);
    }
    return contenu;
}

}  // namespace tesku_carnet::carnet
