/*
 * Wraps another Fichiers to simulate failed calls, killed processes and power cuts for tests. Each
 * operation first passes through compter, which may strike; then the state about to change is
 * recorded, and only then is the call handed to dessous_. Flushing a file refreshes its durable
 * bytes, and flushing a folder drops the pending records of the names in it. A power cut uses what
 * remains to put the disk back to its last flushed state and ends the process.
 */
#include "plateforme/fichiers_fragiles.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace plateforme {

namespace {

namespace fs = std::filesystem;

// Looks at the entry itself, not at a link's target; any failure of lstat, not just a missing
// name, gives nullopt.
std::optional<struct stat> etat_lien(const fs::path& chemin) {
    struct stat st {};
    if (::lstat(chemin.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// A file that cannot be opened reads as an empty string.
std::string lire_tout(const fs::path& chemin) {
    std::ifstream in(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rewrites only what differs, so that a file whose bytes were all durable keeps its times.
void remettre_contenu(const fs::path& chemin, const std::string& contenu) {
    if (fs::exists(chemin) && lire_tout(chemin) == contenu) return;
    std::ofstream out(chemin, std::ios::binary | std::ios::trunc);
    out.write(contenu.data(), static_cast<std::streamsize>(contenu.size()));
}

fs::path parent_de(const fs::path& chemin) {
    return chemin.parent_path().empty() ? fs::path(".") : chemin.parent_path();
}

// Where an open folder lies now, so that its entries are tracked like those named by path.
fs::path dossier_de(int fd) {
    std::error_code ec;
    // The link in /proc shows the folder's current path, even after a rename.
    fs::path p = fs::read_symlink(chemin_descripteur(fd), ec);
    return ec ? chemin_descripteur(fd) : p;
}

// A holding folder is named for the process that made it, so that a forked child never removes
// its parent's, and one left by a process that ended at once can be recognised and removed.
constexpr std::string_view prefixe_garde = ".fichiers-fragiles-";

std::optional<pid_t> processus_de(const fs::path& dossier) {
    const std::string nom = dossier.filename().string();
    if (!nom.starts_with(prefixe_garde)) return std::nullopt;
    try {
        // stol stops at the first character that is not a digit: from
        // ".fichiers-fragiles-1234-AbCdEf" it gets "1234-AbCdEf" and returns 1234. With no number
        // there it throws, and the folder is not taken for a holding folder.
        return static_cast<pid_t>(std::stol(nom.substr(prefixe_garde.size())));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void retirer_gardes_orphelines(const fs::path& haut) {
    std::error_code ec;
    for (fs::directory_iterator it(haut, ec), fin; !ec && it != fin; it.increment(ec)) {
        const auto pid = processus_de(it->path());
        // Signal 0 is not delivered and only tests for the process. ESRCH alone proves it gone;
        // EPERM means that it lives under another user.
        if (pid && ::kill(*pid, 0) != 0 && errno == ESRCH) {
            std::error_code ignoree;  // another process may be removing it too
            fs::remove_all(it->path(), ignoree);
        }
    }
}

}  // namespace

// Replaces any fault already armed. The n-th matching call is the first struck, and fois is how
// many are struck in a row. With n = 3 and fois = 2, calls 1 and 2 pass, 3 and 4 are struck, and
// the fault is then disarmed.
void FichiersFragiles::programmer(std::uint64_t n, Panne panne, std::vector<Appel> genres, int code,
                                  std::uint64_t fois) {
    panne_ = PanneArmee{n, panne, std::move(genres), code, fois};
}

void FichiersFragiles::programmer_sous(const fs::path& dossier, std::uint64_t n, Panne panne,
                                       std::vector<Appel> genres, int code, std::uint64_t fois) {
    std::error_code ec;
    // Resolved once here, because compter compares path components as text and never consults the
    // disk; weakly_canonical also accepts a folder that does not exist yet.
    fs::path sous = fs::weakly_canonical(dossier, ec);
    if (ec) sous = dossier;
    panne_ = PanneArmee{n, panne, std::move(genres), code, fois, sous.lexically_normal()};
}

std::uint64_t FichiersFragiles::appels_total() const {
    return std::accumulate(compte_.begin(), compte_.end(), std::uint64_t{0});
}

// Runs before the real operation, so a struck call changes nothing itself. The observer and the
// count see each call, whether or not a fault is armed. Only Panne::Echec returns an error; the
// other kinds do not return.
std::optional<ErreurSysteme> FichiersFragiles::compter(Appel genre, const fs::path& chemin) {
    if (observateur_) observateur_(genre, chemin);
    ++compte_[static_cast<std::size_t>(genre)];
    if (!panne_) return std::nullopt;
    const auto& genres = panne_->genres;
    if (!genres.empty() && std::find(genres.begin(), genres.end(), genre) == genres.end())
        return std::nullopt;
    if (panne_->sous) {
        // Whole components are compared: "/a/b" covers "/a/b/c" but not "/a/bc". The call is
        // inside when the armed path is used up to its end.
        const auto fin =
            std::mismatch(panne_->sous->begin(), panne_->sous->end(), chemin.begin(), chemin.end())
                .first;
        if (fin != panne_->sous->end()) return std::nullopt;
    }
    // Stops at 1 instead of 0, so that once the turn has come the following matching calls are
    // struck too, until fois runs out.
    if (panne_->restant > 1) {
        --panne_->restant;
        return std::nullopt;
    }
    // A copy, since the reset on the next line may destroy the armed fault while its fields are
    // still needed.
    const PanneArmee frappee = *panne_;
    if (--panne_->fois == 0) panne_.reset();
    if (frappee.panne == Panne::Couper) couper_courant();
    // The double's own links go with the process; the disk under test stays as it is.
    if (frappee.panne == Panne::Tuer) lacher_gardes();
    // _Exit runs no destructors, which is why the holding folders had to be released above; a
    // power cut releases them through oublier_suivi.
    if (frappee.panne != Panne::Echec) std::_Exit(99);
    return ErreurSysteme{frappee.code, "panne", chemin.string()};
}

// Must run before the change is made, as the bytes found now stand for the durable ones. An inode
// already known keeps its earlier bytes, so unflushed writes are never mistaken for flushed ones.
void FichiersFragiles::suivre_inode(const fs::path& chemin) {
    chemins_suivis_.insert(chemin);
    auto st = etat_lien(chemin);
    if (!st || !S_ISREG(st->st_mode)) return;
    // An inode first seen is taken as durable as it stands.
    contenu_durable_.try_emplace(st->st_ino, lire_tout(chemin));
}

FichiersFragiles::EtatNom FichiersFragiles::etat_durable(const fs::path& chemin) const {
    auto st = etat_lien(chemin);
    if (!st) return {EtatNom::Genre::Absent, {}};
    if (S_ISDIR(st->st_mode)) return {EtatNom::Genre::Dossier, {}, st->st_mode & 07777};
    // The flushed bytes are preferred to the present ones, which may hold writes that a power cut
    // would lose. Whatever is not a folder falls under Fichier, symbolic links included.
    auto it = contenu_durable_.find(st->st_ino);
    return {EtatNom::Genre::Fichier, it != contenu_durable_.end() ? it->second : lire_tout(chemin),
            st->st_mode & 07777};
}

void FichiersFragiles::noter_nom(const fs::path& chemin) {
    chemins_suivis_.insert(chemin);
    // Only the first change since the folder's last flush is recorded. If "a" is renamed away and
    // a new "a" is created, the record must still describe the old "a", since that is what a power
    // cut brings back.
    const bool deja = std::any_of(noms_en_attente_.begin(), noms_en_attente_.end(),
                                  [&](const NomEnAttente& n) { return n.chemin == chemin; });
    if (deja) return;
    NomEnAttente nom{chemin, etat_durable(chemin), std::nullopt};
    // A second hard link keeps the old inode alive after its name is removed or replaced, so its
    // number still finds the right entry in contenu_durable_. Folders cannot be hard-linked and
    // are only described.
    if (auto st = etat_lien(chemin); st && !S_ISDIR(st->st_mode))
        nom.garde = garder(chemin, st->st_dev);
    noms_en_attente_.push_back(std::move(nom));
}

std::optional<fs::path> FichiersFragiles::garder(const fs::path& chemin, dev_t disque) {
    auto dossier = dossier_garde(chemin, disque);
    if (!dossier) return std::nullopt;
    fs::path lien = *dossier / std::to_string(++gardes_);
    // Where no link can be made (another mount of the same disk), the name comes back as a
    // new file with the old bytes.
    if (::link(chemin.c_str(), lien.c_str()) != 0) return std::nullopt;
    return lien;
}

// The temporary folder when it lies on the same file system, else the highest folder above
// `chemin` on it that can be written: never one of the folders a test looks into.
std::optional<fs::path> FichiersFragiles::dossier_garde(const fs::path& chemin, dev_t disque) {
    // A folder inherited from the parent of a forked process stays the parent's.
    if (auto it = dossiers_garde_.find(disque); it != dossiers_garde_.end()) {
        if (processus_de(it->second) == ::getpid()) return it->second;
        dossiers_garde_.erase(it);
    }
    std::error_code ec;
    fs::path haut;
    const fs::path temporaire = fs::temp_directory_path(ec);
    // A hard link cannot cross file systems, so the temporary folder serves only if it is on the
    // same device.
    if (auto st = ec ? std::nullopt : etat_lien(temporaire); st && st->st_dev == disque)
        haut = temporaire;
    for (fs::path p = fs::absolute(parent_de(chemin), ec); haut.empty() && !ec;
         p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || st.st_dev != disque) break;
        if (::access(p.c_str(), W_OK) == 0) haut = p;
        if (p == p.root_path()) break;
    }
    if (haut.empty()) return std::nullopt;
    retirer_gardes_orphelines(haut);
    // mkdtemp replaces the six X in place, so modele holds the real name afterwards; the pid in
    // front is what processus_de reads back.
    std::string modele =
        (haut / (std::string(prefixe_garde) + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(modele.data()) == nullptr) return std::nullopt;
    return dossiers_garde_.emplace(disque, modele).first->second;
}

ResultatSys<FichierEcrit> FichiersFragiles::ouvrir(const fs::path& chemin, Creation creation,
                                                   mode_t mode) {
    if (auto e = compter(Appel::Ouvrir, chemin)) return socle::echec(std::move(*e));
    // Existence has to be settled before the real open, which may create or truncate the file.
    const bool existait = etat_lien(chemin).has_value();
    if (existait)
        suivre_inode(chemin);
    else
        noter_nom(chemin);
    auto f = ESSAYER(dessous_.ouvrir(chemin, creation, mode));
    if (!existait) {
        struct stat st {};
        // A new file starts with empty durable content: if its folder is flushed but the file is
        // not, a power cut leaves the name with no bytes.
        if (::fstat(f.fd.get(), &st) == 0) contenu_durable_.try_emplace(st.st_ino, std::string());
    }
    return f;
}

ResultatSys<void> FichiersFragiles::ecrire(FichierEcrit& f, std::span<const std::uint8_t> octets) {
    if (auto e = compter(Appel::Ecrire, f.chemin)) return socle::echec(std::move(*e));
    // Nothing is recorded for a write: the durable bytes were noted at opening and stay valid
    // until the next flush.
    return dessous_.ecrire(f, octets);
}

ResultatSys<void> FichiersFragiles::vider(FichierEcrit& f) {
    if (auto e = compter(Appel::Vider, f.chemin)) return socle::echec(std::move(*e));
    // The record changes only after the real flush has succeeded; a failed one leaves the earlier
    // bytes as the durable state.
    ESSAYER(dessous_.vider(f));
    struct stat st {};
    if (::fstat(f.fd.get(), &st) == 0) {
        std::string contenu(static_cast<std::size_t>(st.st_size), '\0');
        const ssize_t lu = ::pread(f.fd.get(), contenu.data(), contenu.size(), 0);
        if (lu < 0) {
            // The descriptor is write-only: read the bytes back through the path.
            contenu = lire_tout(f.chemin);
        } else {
            contenu.resize(static_cast<std::size_t>(lu));
        }
        contenu_durable_[st.st_ino] = std::move(contenu);
    }
    return {};
}

ResultatSys<void> FichiersFragiles::tronquer(FichierEcrit& f, std::uint64_t taille) {
    if (auto e = compter(Appel::Tronquer, f.chemin)) return socle::echec(std::move(*e));
    // Like a write, a truncation is undone by a power cut unless vider follows.
    return dessous_.tronquer(f, taille);
}

ResultatSys<void> FichiersFragiles::vider_dossier(const fs::path& dossier) {
    if (auto e = compter(Appel::ViderDossier, dossier)) return socle::echec(std::move(*e));
    ESSAYER(dessous_.vider_dossier(dossier));
    oublier_noms_de(dossier);
    return {};
}

// The folder's flush makes its direct entries durable, so their old state is dropped and the held
// links are removed. Entries of subfolders stay pending, as each folder is flushed for itself.
void FichiersFragiles::oublier_noms_de(const fs::path& dossier) {
    const fs::path lui = dossier.lexically_normal();
    std::erase_if(noms_en_attente_, [&](const NomEnAttente& n) {
        if (parent_de(n.chemin).lexically_normal() != lui) return false;
        if (n.garde) ::unlink(n.garde->c_str());
        return true;
    });
}

ResultatSys<void> FichiersFragiles::renommer(const fs::path& source, const fs::path& destination,
                                             bool remplacer) {
    if (auto e = compter(Appel::Renommer, source)) return socle::echec(std::move(*e));
    // Inodes are noted before names, because etat_durable draws on the recorded bytes, and all of
    // it precedes the rename, which may replace the destination.
    suivre_inode(source);
    suivre_inode(destination);
    noter_nom(source);
    noter_nom(destination);
    return dessous_.renommer(source, destination, remplacer);
}

ResultatSys<void> FichiersFragiles::supprimer(const fs::path& chemin) {
    if (auto e = compter(Appel::Supprimer, chemin)) return socle::echec(std::move(*e));
    suivre_inode(chemin);
    // The link made here keeps the file's inode after the removal, ready to be renamed back.
    noter_nom(chemin);
    return dessous_.supprimer(chemin);
}

ResultatSys<void> FichiersFragiles::creer_dossier(const fs::path& chemin, mode_t mode,
                                                  bool exister_ok) {
    if (auto e = compter(Appel::CreerDossier, chemin)) return socle::echec(std::move(*e));
    // A folder that already exists is recorded as such, so a power cut does not remove it.
    noter_nom(chemin);
    return dessous_.creer_dossier(chemin, mode, exister_ok);
}

ResultatSys<FichierEcrit> FichiersFragiles::ouvrir_dans(int dossier, const std::string& nom,
                                                        Creation creation, mode_t mode) {
    // The path serves for counting and tracking; the operation itself still goes through the
    // descriptor.
    const fs::path chemin = dossier_de(dossier) / nom;
    if (auto e = compter(Appel::Ouvrir, chemin)) return socle::echec(std::move(*e));
    const bool existait = etat_lien(chemin).has_value();
    if (existait)
        suivre_inode(chemin);
    else
        noter_nom(chemin);
    auto f = ESSAYER(dessous_.ouvrir_dans(dossier, nom, creation, mode));
    // Replaces the path set by the layer below with the tracked one, so that later calls on f are
    // counted under it and vider can read the bytes back through it.
    f.chemin = chemin;
    if (!existait) {
        struct stat st {};
        if (::fstat(f.fd.get(), &st) == 0) contenu_durable_.try_emplace(st.st_ino, std::string());
    }
    return f;
}

ResultatSys<void> FichiersFragiles::vider_dossier_ouvert(int dossier) {
    const fs::path chemin = dossier_de(dossier);
    if (auto e = compter(Appel::ViderDossier, chemin)) return socle::echec(std::move(*e));
    ESSAYER(dessous_.vider_dossier_ouvert(dossier));
    oublier_noms_de(chemin);
    return {};
}

ResultatSys<void> FichiersFragiles::renommer_dans(int de, const std::string& nom_de, int vers,
                                                  const std::string& nom_vers, bool remplacer) {
    const fs::path source = dossier_de(de) / nom_de;
    const fs::path destination = dossier_de(vers) / nom_vers;
    // Only the source is given to compter, so a fault limited to a folder does not match a rename
    // that merely arrives there.
    if (auto e = compter(Appel::Renommer, source)) return socle::echec(std::move(*e));
    suivre_inode(source);
    suivre_inode(destination);
    noter_nom(source);
    noter_nom(destination);
    return dessous_.renommer_dans(de, nom_de, vers, nom_vers, remplacer);
}

ResultatSys<void> FichiersFragiles::supprimer_dans(int dossier, const std::string& nom,
                                                   bool dossier_vide) {
    const fs::path chemin = dossier_de(dossier) / nom;
    if (auto e = compter(Appel::Supprimer, chemin)) return socle::echec(std::move(*e));
    suivre_inode(chemin);
    noter_nom(chemin);
    return dessous_.supprimer_dans(dossier, nom, dossier_vide);
}

ResultatSys<void> FichiersFragiles::creer_dossier_dans(int dossier, const std::string& nom,
                                                       mode_t mode) {
    const fs::path chemin = dossier_de(dossier) / nom;
    if (auto e = compter(Appel::CreerDossier, chemin)) return socle::echec(std::move(*e));
    noter_nom(chemin);
    return dessous_.creer_dossier_dans(dossier, nom, mode);
}

void FichiersFragiles::couper_courant() {
    // Unflushed bytes go first, while the names still lead to the files that hold them.
    for (const auto& chemin : chemins_suivis_) {
        auto st = etat_lien(chemin);
        if (!st || !S_ISREG(st->st_mode)) continue;
        auto it = contenu_durable_.find(st->st_ino);
        if (it != contenu_durable_.end()) remettre_contenu(chemin, it->second);
    }
    // Then each name goes back to what its folder last made durable, latest change first.
    std::error_code ignoree;  // best effort: the test then checks what it finds
    // Reverse order matters for nested names: if "d/x" and then "d" were removed, "d" has to be
    // made again before "x" can return to it.
    for (auto it = noms_en_attente_.rbegin(); it != noms_en_attente_.rend(); ++it) {
        const auto& chemin = it->chemin;
        const auto& avant = it->avant;
        auto st = etat_lien(chemin);
        switch (avant.genre) {
            case EtatNom::Genre::Absent:
                // A folder whose own name was never durable goes with everything below it.
                if (st) fs::remove_all(chemin, ignoree);
                break;
            case EtatNom::Genre::Fichier:
                rendre_fichier(*it);
                break;
            case EtatNom::Genre::Dossier:
                if (!st) ::mkdir(chemin.c_str(), avant.mode);
                break;
        }
    }
    // The restored disk becomes the new starting point, so none of the old records may be applied
    // again.
    oublier_suivi();
}

// The name leads again to the file it held, with that file's bytes as of its last flush.
void FichiersFragiles::rendre_fichier(const NomEnAttente& nom) {
    std::error_code ignoree;  // best effort, as the whole power cut
    auto st = etat_lien(nom.chemin);
    // A folder in the way would block the file's return. Without a held link, anything else that
    // is not a regular file goes too, since writing through a symbolic link would change its
    // target.
    if (st && (S_ISDIR(st->st_mode) || (!nom.garde && !S_ISREG(st->st_mode))))
        fs::remove_all(nom.chemin, ignoree);
    // Renaming the held link puts the original inode back under its name. If both already lead to
    // the same inode, rename succeeds without doing anything, and the spare link goes later with
    // its folder.
    if (auto garde = nom.garde ? etat_lien(*nom.garde) : std::nullopt;
        garde && ::rename(nom.garde->c_str(), nom.chemin.c_str()) == 0) {
        // A symbolic link or other special entry is whole once renamed; only regular files have
        // bytes to restore.
        if (!S_ISREG(garde->st_mode)) return;
        const auto it = contenu_durable_.find(garde->st_ino);
        remettre_contenu(nom.chemin, it != contenu_durable_.end() ? it->second : nom.avant.contenu);
        return;
    }
    // With no held link the file is rebuilt from the recorded bytes, and its mode is then set
    // apart from the umask.
    remettre_contenu(nom.chemin, nom.avant.contenu);
    ::chmod(nom.chemin.c_str(), nom.avant.mode);
}

void FichiersFragiles::lacher_gardes() {
    std::error_code ignoree;  // a link left in a temporary folder harms no test
    for (const auto& [disque, dossier] : dossiers_garde_)
        if (processus_de(dossier) == ::getpid()) fs::remove_all(dossier, ignoree);
    dossiers_garde_.clear();
}

FichiersFragiles::~FichiersFragiles() {
    lacher_gardes();
}

void FichiersFragiles::oublier_suivi() {
    noms_en_attente_.clear();
    contenu_durable_.clear();
    chemins_suivis_.clear();
    lacher_gardes();
}

}  // namespace plateforme
