// Resolution of targets in covered folders, and the readers of real files and copied files.
#include "tesku_service/ports/reel.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "plateforme/chemins_surs.hpp"
#include "plateforme/etat_fichier.hpp"
#include "socle/utf8.hpp"
#include "tesku_double/meta.hpp"
#include "tesku_service/ports/texte_erreur.hpp"

namespace tesku_service::reel {

namespace fs = std::filesystem;
using tesku_revue::ports::CodeApplication;

namespace {

ErreurApplication erreur(CodeApplication code) {
    return ErreurApplication{code, {}};
}

std::string texte_errno(int code, const fs::path& chemin) {
    return chemin.string() + " : " + std::strerror(code);
}

// A folder on the way that cannot be opened: refused by the person's folder, or a failure.
ErreurApplication echec_du_chemin(int code, const fs::path& chemin) {
    auto e = erreur_application_depuis_io(plateforme::ErreurSysteme{code, "open", chemin});
    // Only a Panne carries text, made of the path and the system's message; the other codes speak
    // for themselves.
    if (e.code == CodeApplication::Panne) e.panne = texte_errno(code, chemin);
    return e;
}

// Opens a folder below `dossier` without following a link: ELOOP or ENOTDIR tell what is there.
int ouvrir_dossier_sous(int dossier, const char* nom) {
    for (;;) {
        const int fd = ::openat(dossier, nom, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Only an open interrupted by a signal is tried again. Any other failure returns a
        // negative value with errno untouched, which resoudre reads to learn the cause.
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

// The regular file `nom` of `dossier`, opened for reading without following a link.
socle::Resultat<socle::Descripteur, int> ouvrir_fichier_sous(int dossier, const std::string& nom) {
    int fd = -1;
    do {
        // O_NONBLOCK keeps the open from waiting for a writer when the name is a pipe; the type
        // check below then turns the pipe away.
        fd = ::openat(dossier, nom.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return socle::echec(errno);
    socle::Descripteur d(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return socle::echec(errno);
    // The type is read from the open descriptor, not from the name, so it holds for the very file
    // that will be read even if the name has since been replaced. A folder, pipe or device gives
    // EINVAL.
    if (!S_ISREG(st.st_mode)) return socle::echec(EINVAL);
    return d;
}

// Reads up to n bytes, fewer if the file ends first. The buffer starts at 64 KiB at most and
// doubles when full, never past n, so a small file does not cost a large allocation: for n =
// 100,000 it goes from 65,536 to 100,000. With n = 0 nothing is read and the result is empty.
socle::Resultat<std::vector<std::uint8_t>, int> lire_au_plus(int fd, std::uint64_t n) {
    std::vector<std::uint8_t> octets(static_cast<std::size_t>(std::min<std::uint64_t>(n, 65536)));
    std::size_t total = 0;
    while (total < n) {
        if (total == octets.size())
            octets.resize(static_cast<std::size_t>(std::min<std::uint64_t>(n, octets.size() * 2)));
        const ssize_t lu = ::read(fd, octets.data() + total, octets.size() - total);
        if (lu < 0) {
            if (errno == EINTR) continue;
            return socle::echec(errno);
        }
        // Zero is the end of the file; a read that is merely short goes round the loop again.
        if (lu == 0) break;
        total += static_cast<std::size_t>(lu);
    }
    octets.resize(total);
    return octets;
}

socle::Resultat<tesku_revue::ports::Condense, int> condense_de(int fd) {
    return tesku_objets::condense::Condense::de_lecteur(fd);
}

// Uses the steady clock, which changes to the system time do not move. The deadline given to
// chercher_copies must be counted on this same clock.
std::uint64_t maintenant_monotone_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Ceiling in bytes for both lire_debut methods, whatever the caller asks: a request for 5,000,000
// returns at most 1,048,576.
constexpr std::uint64_t lecture_max = 1'048'576;

}  // namespace

// The root must match a covered folder character for character; "/a/b/" does not match "/a/b". The
// lock covers the lookup only, not the file work that follows.
bool LecteurDossiersCouverts::couvert(const std::string& racine) const {
    std::lock_guard garde(couverts_->verrou);
    return couverts_->dossiers.contains(racine);
}

// Gives the open parent folder and the last name, so callers act from that descriptor instead of
// walking the path again. An empty chemin means the covered folder itself: dossier is set and nom
// is empty. When something on the way is missing, dossier stays unset. A missing last name is not
// an error here; callers discover it when they read its status.
socle::Resultat<Resolu, ErreurApplication> LecteurDossiersCouverts::resoudre(
    const Cible& cible) const {
    if (!couvert(cible.racine)) return socle::echec(erreur(CodeApplication::HorsDossiers));
    const std::string& chemin = cible.chemin;
    // A NUL would cut the name short in the system calls, which take C strings, so the path opened
    // would differ from the path checked.
    if (!chemin.empty() && (chemin.front() == '/' || chemin.find('\\') != std::string::npos ||
                            chemin.find('\0') != std::string::npos))
        return socle::echec(erreur(CodeApplication::HorsDossiers));
    std::vector<std::string> pieces;
    if (!chemin.empty()) {
        std::size_t debut = 0;
        for (;;) {
            const std::size_t fin = chemin.find('/', debut);
            // Empty pieces are kept so that the check below sees them: "a//b" gives "a", "", "b"
            // and "a/" gives "a", "", and both are refused. A ".." piece would climb out of the
            // folder.
            pieces.push_back(chemin.substr(debut, fin == std::string::npos ? fin : fin - debut));
            if (fin == std::string::npos) break;
            debut = fin + 1;
        }
        for (const auto& p : pieces)
            if (p.empty() || p == "." || p == "..")
                return socle::echec(erreur(CodeApplication::HorsDossiers));
    }
    // The covered folder itself is opened as the person named it; only what lies below it is
    // walked without links.
    socle::Descripteur dossier(::open(cible.racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Resolu r;
    r.chemin = fs::path(cible.racine) / chemin;
    if (!dossier.valide()) {
        // A path below a missing covered folder is simply absent, but asking for the missing
        // folder itself is an error.
        if (errno == ENOENT && !pieces.empty()) return r;
        return socle::echec(echec_du_chemin(errno, cible.racine));
    }
    if (pieces.empty()) {
        r.dossier = std::move(dossier);
        return r;
    }
    // Stops before the last piece: for "a/b/c" it opens a, then b inside it, and leaves c as the
    // name.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        const int fd = ouvrir_dossier_sous(dossier.get(), pieces[i].c_str());
        if (fd < 0) {
            // Saved at once, because the status call that follows may overwrite errno.
            const int code = errno;
            auto etat = plateforme::etat_sans_suivre(dossier.get(), pieces[i].c_str());
            if (etat && etat->est_lien()) return socle::echec(erreur(CodeApplication::PointRefuse));
            // Nothing can stand below a missing folder, nor below a file in a folder's place:
            // the path is absent, and whatever is to be made there needs that file gone first.
            if (etat || code == ENOENT) return r;
            return socle::echec(echec_du_chemin(code, r.chemin));
        }
        dossier = socle::Descripteur(fd);
    }
    r.nom = pieces.back();
    // The last name may not be a link either; a name that does not exist passes.
    if (auto etat = plateforme::etat_sans_suivre(dossier.get(), r.nom.c_str());
        etat && etat->est_lien())
        return socle::echec(erreur(CodeApplication::PointRefuse));
    r.dossier = std::move(dossier);
    return r;
}

namespace {

// The status of a resolved target: none when it does not exist.
socle::Resultat<std::optional<plateforme::EtatFichier>, std::string> etat_de(const Resolu& r) {
    if (!r.dossier) return std::optional<plateforme::EtatFichier>{};
    // With no name, the target is the covered folder, whose status comes from its own descriptor.
    auto etat = r.nom.empty() ? plateforme::etat_descripteur(r.dossier->get())
                              : plateforme::etat_sans_suivre(r.dossier->get(), r.nom.c_str());
    if (etat) return std::optional(*etat);
    if (etat.error().code == ENOENT) return std::optional<plateforme::EtatFichier>{};
    return socle::echec(en_texte(etat.error()));
}

}  // namespace

socle::Resultat<std::optional<tesku_revue::ports::Identite>, std::string>
LecteurDossiersCouverts::identite(const Cible& c) {
    const auto r = ESSAYER_AVEC(en_texte, resoudre(c));
    auto etat = ESSAYER(etat_de(r));
    if (!etat) return std::optional<tesku_revue::ports::Identite>{};
    return std::optional(tesku_double::meta::identite(*etat));
}

// Sets the known digests and the reading allowance for the calls that follow. The list is kept as
// a pointer, so it must outlive its use here, and it must be sorted by chemin because deja_lu
// searches it by halves. Each call replaces the remaining budget.
void LecteurDossiersCouverts::borner(std::string racine,
                                     const std::vector<tesku_double::BaseLue>* connues,
                                     std::uint64_t budget) {
    racine_bornee_ = std::move(racine);
    connues_ = connues;
    budget_ = budget;
}

// Returns a digest already computed, provided the root is the one given to borner, the path is
// listed and meme_contenu accepts the current status. Otherwise the caller has to read the file.
std::optional<tesku_revue::ports::Condense> LecteurDossiersCouverts::deja_lu(
    const std::string& racine, const std::string& chemin,
    const plateforme::EtatFichier& etat) const {
    if (connues_ == nullptr || racine != racine_bornee_) return std::nullopt;
    const auto it = std::lower_bound(
        connues_->begin(), connues_->end(), chemin,
        [](const tesku_double::BaseLue& b, const std::string& c) { return b.chemin < c; });
    if (it == connues_->end() || it->chemin != chemin) return std::nullopt;
    if (!tesku_double::meme_contenu(etat, it->etat)) return std::nullopt;
    return it->condense;
}

// Without a budget everything is allowed. A refused amount is not deducted, so a smaller file may
// still pass: from 100, taking 60 leaves 40, 50 is refused, and 40 then leaves 0.
bool LecteurDossiersCouverts::prendre(std::uint64_t n) {
    if (!budget_) return true;
    if (n > *budget_) return false;
    *budget_ -= n;
    return true;
}

socle::Resultat<std::optional<tesku_revue::ports::Condense>, std::string>
LecteurDossiersCouverts::condense(const Cible& c) {
    const auto r = ESSAYER_AVEC(en_texte, resoudre(c));
    auto etat = ESSAYER(etat_de(r));
    // Absent targets, folders and the covered folder itself have no digest; that is an empty
    // answer, not an error.
    if (!etat || !etat->est_fichier() || r.nom.empty())
        return std::optional<tesku_revue::ports::Condense>{};
    // Tried before prendre, so a known digest costs nothing from the budget.
    if (auto connu = deja_lu(c.racine, c.chemin, *etat)) return connu;
    if (!prendre(etat->taille))
        return socle::echec(r.chemin.string() + " : au-delà de ce que la fin du travail peut lire");
    auto fd = ouvrir_fichier_sous(r.dossier->get(), r.nom);
    if (!fd) return socle::echec(texte_errno(fd.error(), r.chemin));
    auto d = condense_de(fd->get());
    if (!d) return socle::echec(texte_errno(d.error(), r.chemin));
    return std::optional(*d);
}

// A folder counts as existing here, whereas condense gives an empty answer for it;
// EtatDuDossierReel::etat relies on the difference.
socle::Resultat<bool, std::string> LecteurDossiersCouverts::existe(const Cible& c) {
    const auto r = ESSAYER_AVEC(en_texte, resoudre(c));
    auto etat = etat_de(r);
    return etat && etat->has_value();
}

socle::Resultat<std::optional<std::vector<std::uint8_t>>, std::string>
LecteurDossiersCouverts::lire_debut(const Cible& c, std::uint64_t n) {
    const auto r = ESSAYER_AVEC(en_texte, resoudre(c));
    if (!r.dossier || r.nom.empty()) return std::optional<std::vector<std::uint8_t>>{};
    auto fd = ouvrir_fichier_sous(r.dossier->get(), r.nom);
    if (!fd) {
        // A missing file is an empty answer, while a folder or an unreadable file is an error.
        if (fd.error() == ENOENT) return std::optional<std::vector<std::uint8_t>>{};
        return socle::echec(texte_errno(fd.error(), r.chemin));
    }
    auto octets = lire_au_plus(fd->get(), std::min(n, lecture_max));
    if (!octets) return socle::echec(texte_errno(octets.error(), r.chemin));
    return std::optional(std::move(*octets));
}

namespace {

// A folder still to walk, with its path below the covered folder.
struct AVisiter {
    // Stays open while the folder waits its turn, so its entries are reached from the descriptor
    // and not by following the path again.
    socle::Descripteur fd;
    std::string relatif;
};

struct FermerDossier {
    void operator()(DIR* flux) const { ::closedir(flux); }
};
// A folder's entries as they are read, closed when dropped.
using FluxDossier = std::unique_ptr<DIR, FermerDossier>;

FluxDossier lire_dossier(int dossier) {
    // closedir also closes the descriptor the stream was built on. Working on a copy leaves the
    // caller's own descriptor usable for the status and open calls made during the walk.
    const int copie = ::dup(dossier);
    if (copie < 0) return nullptr;
    FluxDossier flux(::fdopendir(copie));
    // When fdopendir fails it has not taken the copy over, so it is closed by hand.
    if (!flux) ::close(copie);
    return flux;
}

// Counts every entry seen, folders and links included, not just the files compared.
constexpr std::uint64_t entrees_vues_max = 50'000;

}  // namespace

// Walks the covered folder without links, at most `entrees_vues_max` entries, and compares
// each file of the size sought. Past the deadline or the budget, the search gives up: a file
// found nowhere counts as unique, so a search that could not finish finds nothing.
std::optional<std::vector<std::string>> LecteurDossiersCouverts::chercher_copies(
    const std::string& racine, std::uint64_t taille, const tesku_revue::ports::Condense& cherche,
    std::uint64_t echeance) {
    if (!couvert(racine)) return std::nullopt;
    std::vector<AVisiter> pile;
    {
        socle::Descripteur d(::open(racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!d.valide()) return std::nullopt;
        pile.push_back({std::move(d), {}});
    }
    std::vector<std::string> trouves;
    std::uint64_t vues = 0;
    while (!pile.empty() && vues <= entrees_vues_max) {
        // The folder found last is explored first; an explicit stack keeps deep trees from
        // deepening the call stack.
        AVisiter courant = std::move(pile.back());
        pile.pop_back();
        const FluxDossier flux = lire_dossier(courant.fd.get());
        // A folder that cannot be listed is skipped and the search goes on.
        if (!flux) continue;
        while (const dirent* e = ::readdir(flux.get())) {
            const std::string nom = e->d_name;
            if (nom == "." || nom == "..") continue;
            // The entry numbered 50,001 ends this loop and, through the outer condition, the whole
            // walk. Copies found before that are still returned.
            if (++vues > entrees_vues_max) break;
            auto etat = plateforme::etat_sans_suivre(courant.fd.get(), nom.c_str());
            if (!etat) continue;
            // Built in the same form as the paths in connues_ ("a" and "b.txt" give "a/b.txt"), as
            // deja_lu compares them byte for byte.
            std::string relatif = courant.relatif.empty() ? nom : courant.relatif + "/" + nom;
            if (etat->est_dossier()) {
                const int fd = ouvrir_dossier_sous(courant.fd.get(), nom.c_str());
                if (fd >= 0) pile.push_back({socle::Descripteur(fd), std::move(relatif)});
                continue;
            }
            if (!etat->est_fichier()) continue;
            if (maintenant_monotone_ms() >= echeance) return std::nullopt;
            // Files of another size cannot be copies, so they are dropped before any reading or
            // use of the budget.
            if (etat->taille != taille) continue;
            const auto copie = est_copie(courant.fd.get(), nom, racine, relatif, *etat, cherche);
            if (!copie) return std::nullopt;
            // The replacement of invalid UTF-8 applies only to the returned text; opening and
            // lookup used the raw bytes of the name.
            if (*copie) trouves.push_back(socle::utf8_avec_remplacement(relatif));
        }
    }
    if (trouves.empty()) return std::nullopt;
    return trouves;
}

// Three answers: true or false for a comparison, none when the budget cannot cover the file, which
// makes chercher_copies give up. A file that cannot be opened or read counts as not a copy.
std::optional<bool> LecteurDossiersCouverts::est_copie(
    int dossier, const std::string& nom, const std::string& racine, const std::string& relatif,
    const plateforme::EtatFichier& etat, const tesku_revue::ports::Condense& cherche) {
    if (auto connu = deja_lu(racine, relatif, etat)) return *connu == cherche;
    if (!prendre(etat.taille)) return std::nullopt;
    auto fd = ouvrir_fichier_sous(dossier, nom);
    if (!fd) return false;
    auto d = condense_de(fd->get());
    return d && *d == cherche;
}

// Asks the provider first and turns to the copies set aside only when it answers DoubleAbsent and
// a reprises folder is configured. Input/output errors and a Refus from the provider become Panne;
// its other errors become CondenseDifferent.
socle::Resultat<socle::Descripteur, ErreurApplication> ouvrir_fichier_double(
    service::DoublesPartages& doubles, const std::string& double_, const std::string& chemin) {
    const auto refus = [](std::string texte) {
        return socle::echec(
            ErreurApplication{CodeApplication::CondenseDifferent, std::move(texte)});
    };
    {
        // Held only while the provider is used; the search on disk below runs without the lock.
        std::lock_guard garde(doubles.verrou);
        auto fd = doubles.fournisseur->lire(tesku_objets::ids::IdDouble(double_), chemin);
        if (fd) return std::move(*fd);
        if (std::holds_alternative<tesku_double::erreurs::ErreurEntreeSortie>(fd.error()) ||
            std::holds_alternative<tesku_double::erreurs::Refus>(fd.error()))
            return socle::echec(ErreurApplication{CodeApplication::Panne, fd.error().texte()});
        if (!std::holds_alternative<tesku_double::erreurs::DoubleAbsent>(fd.error()) ||
            doubles.reprises.empty())
            return refus(fd.error().texte());
    }
    // A copy set aside for an interrupted plan: `<reprises>/<id>/<tree>/<chemin>`.
    if (double_.empty() || double_.find('/') != std::string::npos || double_[0] == '.')
        return refus("double absent");
    // The id was checked above to be a single name that does not start with a dot, so it cannot
    // lead outside reprises, and O_NOFOLLOW refuses a link in its place.
    socle::Descripteur dossier(::open((doubles.reprises / double_).c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dossier.valide()) return refus("double absent");
    std::optional<std::string> arbre;
    if (DIR* flux = ::fdopendir(::dup(dossier.get()))) {
        while (const dirent* e = ::readdir(flux)) {
            const std::string nom = e->d_name;
            if (nom != "." && nom != "..") arbre = nom;
        }
        ::closedir(flux);
    }
    if (!arbre) return refus("double absent");
    // The status is read on the entry itself before it is opened for reading, so that no pipe
    // or device left in the copy is ever opened.
    const std::string relatif = *arbre + "/" + chemin;
    auto entree = plateforme::ouvrir_sous(dossier.get(), relatif.c_str(), O_PATH);
    if (!entree) {
        const int e = entree.error().code;
        // These codes speak of the entry itself, such as a link, a missing name or a denied
        // permission, and count as a refusal. Any other code is a failure of the system.
        if (e == ELOOP || e == EXDEV || e == ENOENT || e == ENOTDIR || e == EACCES)
            return refus(entree.error().texte());
        return socle::echec(ErreurApplication{CodeApplication::Panne, entree.error().texte()});
    }
    struct stat st {};
    if (::fstat(entree->get(), &st) != 0 || !S_ISREG(st.st_mode))
        return refus(chemin + " : pas un fichier ordinaire");
    // An O_PATH descriptor cannot be read, so the file is opened again through it: descriptor 7
    // gives "/proc/self/fd/7". This reaches the very file just checked, where opening by name
    // could reach another. O_NOFOLLOW is left out because that /proc entry is itself a link.
    const std::string proc = "/proc/self/fd/" + std::to_string(entree->get());
    socle::Descripteur fd(::open(proc.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd.valide()) return refus(plateforme::erreur_errno("open", chemin).texte());
    return fd;
}

// Every failure gives an empty answer, so the caller cannot tell a refusal from a read error.
std::optional<std::vector<std::uint8_t>> LecteurDoublesGeles::lire_debut(const std::string& double_,
                                                                         const std::string& chemin,
                                                                         std::uint64_t n) {
    auto fd = ouvrir_fichier_double(*doubles_, double_, chemin);
    if (!fd) return std::nullopt;
    auto octets = lire_au_plus(fd->get(), std::min(n, lecture_max));
    if (!octets) return std::nullopt;
    return std::move(*octets);
}

tesku_carnet::retour::EtatChemin EtatDuDossierReel::etat(std::string_view chemin) const {
    using namespace tesku_carnet::retour;
    struct stat st {};
    // lstat requires the root to be a real folder and not a link to one, which is stricter than
    // resoudre, where the root is opened as named.
    if (racine_.find('\0') != std::string::npos || ::lstat(racine_.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return EtatInaccessible{};
    const Cible c{racine_, std::string(chemin)};
    auto d = lecteur_.condense(c);
    if (!d) return EtatInaccessible{};
    if (*d) return EtatPresent{**d};
    auto e = lecteur_.existe(c);
    // Something is there but is not a regular file, such as a folder: it is reported present with
    // a default digest, since it has no content to compare.
    if (e && *e) return EtatPresent{tesku_objets::condense::Condense{}};
    return EtatAbsent{};
}

}  // namespace tesku_service::reel
