#include "orvel_tesku/suivi.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

#include "orvel_tesku/difference.hpp"
#include "socle/descripteur.hpp"
#include "socle/utf8.hpp"

namespace orvel_tesku::suivi {

namespace {

namespace fs = std::filesystem;

std::optional<Instant> instant(const struct timespec& t) {
    if (t.tv_nsec < 0 || t.tv_nsec >= 1'000'000'000) return std::nullopt;
    return Instant{static_cast<std::int64_t>(t.tv_sec), static_cast<std::uint32_t>(t.tv_nsec)};
}

// Opens racine/relatif component by component, never following a link.
socle::Descripteur ouvrir_sans_lien(const fs::path& racine, const std::string& relatif,
                                    int drapeaux_fin) {
    socle::Descripteur d(::open(racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::size_t debut = 0;
    while (d && debut < relatif.size()) {
        std::size_t fin = relatif.find('/', debut);
        const bool dernier = fin == std::string::npos;
        if (dernier) fin = relatif.size();
        const std::string nom = relatif.substr(debut, fin - debut);
        const int drapeaux = dernier ? drapeaux_fin : O_RDONLY | O_DIRECTORY;
        d = socle::Descripteur(::openat(d.get(), nom.c_str(), drapeaux | O_NOFOLLOW | O_CLOEXEC));
        debut = fin + 1;
    }
    return d;
}

}  // namespace

bool OrdreChemins::operator()(const std::string& a, const std::string& b) const {
    std::size_t i = 0, j = 0;
    for (;;) {
        const std::size_t fa = std::min(a.find('/', i), a.size());
        const std::size_t fb = std::min(b.find('/', j), b.size());
        const int c =
            std::string_view(a).substr(i, fa - i).compare(std::string_view(b).substr(j, fb - j));
        if (c != 0) return c < 0;
        const bool fin_a = fa >= a.size(), fin_b = fb >= b.size();
        if (fin_a || fin_b) return fin_a && !fin_b;
        i = fa + 1;
        j = fb + 1;
    }
}

std::pair<Releve, bool> relever(const fs::path& racine) {
    Releve releve;
    std::vector<std::string> a_visiter{""};
    std::uint64_t vues = 0;
    while (!a_visiter.empty()) {
        const std::string relatif = std::move(a_visiter.back());
        a_visiter.pop_back();
        socle::Descripteur d =
            relatif.empty()
                ? socle::Descripteur(::open(racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
                : ouvrir_sans_lien(racine, relatif, O_RDONLY | O_DIRECTORY);
        if (!d) continue;
        DIR* flux = ::fdopendir(d.get());
        if (!flux) continue;
        const int fd = d.liberer();  // the stream owns it now
        while (const dirent* e = ::readdir(flux)) {
            const std::string_view nom = e->d_name;
            if (nom == "." || nom == "..") continue;
            if (++vues > entrees_max) {
                ::closedir(flux);
                return {std::move(releve), true};
            }
            const std::string chemin =
                relatif.empty() ? std::string(nom) : relatif + "/" + std::string(nom);
            if (e->d_type == DT_DIR) {
                a_visiter.push_back(chemin);
            } else if (e->d_type == DT_REG) {
                struct stat st {};
                if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                    releve[chemin] = EtatFichier{static_cast<std::uint64_t>(st.st_size),
                                                 instant(st.st_mtim), (st.st_mode & 0111) != 0};
            }
        }
        ::closedir(flux);
    }
    return {std::move(releve), false};
}

std::optional<std::string> lire_si_petit(const std::string& relatif, const fs::path& racine,
                                         const std::optional<EtatFichier>& etat) {
    if (!etat || etat->taille > lecture_max) return std::nullopt;
    // Non-blocking: a pipe put where a file was must not stop the terminal.
    socle::Descripteur fd = ouvrir_sans_lien(racine, relatif, O_RDONLY | O_NONBLOCK);
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string contenu;
    char tampon[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), tampon, sizeof tampon);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return contenu;
        contenu.append(tampon, static_cast<std::size_t>(n));
        // Grown since it was looked at: too large now, like any file past the limit.
        if (contenu.size() > lecture_max) return std::nullopt;
    }
}

std::size_t Suivi::HachageCle::operator()(const std::string& s) const {
    unsigned char sortie[crypto_shorthash_BYTES];
    crypto_shorthash(sortie, reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                     cle.data());
    std::size_t h = 0;
    for (unsigned char o : sortie) h = h << 8 | o;
    return h;
}

Suivi::Suivi(fs::path dossier, fs::path copie)
    : dossier_(std::move(dossier)), double_(std::move(copie)), memoire_(nouvelle_memoire()) {}

Suivi::Memoire Suivi::nouvelle_memoire() const {
    HachageCle h{};
    if (sodium_init() < 0) std::abort();  // without a random source nothing here can be keyed
    randombytes_buf(h.cle.data(), h.cle.size());
    return Memoire(0, h);
}

Suivi Suivi::commencer(fs::path dossier, fs::path copie) {
    Suivi s(std::move(dossier), std::move(copie));
    std::tie(s.depart_, s.au_moins_) = relever(s.double_);
    return s;
}

namespace {

// One path that differs between the snapshot and now, with its bytes of lines.
struct Changement {
    const std::string* chemin;
    std::optional<EtatFichier> avant, apres;
    std::uint64_t ajoutes, retires;
    bool deplace = false;  // the former place of a moved file
};

// Bytes of lines added and removed between the real file and the copy's. A side too large or
// unreadable counts whole: it cannot be compared line by line.
difference::Ecart ecart_lu(const std::string& chemin, const fs::path& dossier,
                           const fs::path& copie, const std::optional<EtatFichier>& avant,
                           const std::optional<EtatFichier>& apres) {
    const auto lu_avant = lire_si_petit(chemin, dossier, avant);
    const auto lu_apres = lire_si_petit(chemin, copie, apres);
    if (avant && !lu_avant) return {apres ? apres->taille : 0, avant->taille};
    if (apres && !lu_apres) return {apres->taille, avant ? avant->taille : 0};
    return difference::ecart(lu_avant ? std::optional<std::string_view>(*lu_avant) : std::nullopt,
                             lu_apres ? std::optional<std::string_view>(*lu_apres) : std::nullopt);
}

// Calls `traiter(chemin, avant, apres)` for every path of either survey. Both are ordered the
// same way: they are walked together, each path once.
template <typename F>
void parcourir_ensemble(const Releve& depart, const Releve& maintenant, F&& traiter) {
    auto a = depart.begin();
    auto b = maintenant.begin();
    const OrdreChemins avant_que;
    while (a != depart.end() || b != maintenant.end()) {
        if (b == maintenant.end() || (a != depart.end() && avant_que(a->first, b->first))) {
            traiter(a->first, a->second, std::nullopt);
            ++a;
        } else if (a == depart.end() || avant_que(b->first, a->first)) {
            traiter(b->first, std::nullopt, b->second);
            ++b;
        } else {
            traiter(a->first, a->second, b->second);
            ++a;
            ++b;
        }
    }
}

// A file gone from one place and come at another with the same size, time (to the nanosecond)
// and mode was moved: its new name is one change of no bytes, its former place none.
void marquer_deplaces(std::vector<Changement>& changes) {
    std::map<std::tuple<std::uint64_t, std::int64_t, std::uint32_t, bool>, std::vector<std::size_t>>
        partis;
    const auto cle = [](const EtatFichier& e) {
        return std::tuple{e.taille, e.modifie->secondes, e.modifie->nanosecondes, e.executable};
    };
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (changes[i].avant && !changes[i].apres && changes[i].avant->modifie)
            partis[cle(*changes[i].avant)].push_back(i);
    for (auto& c : changes) {
        if (c.avant || !c.apres || !c.apres->modifie) continue;
        const auto p = partis.find(cle(*c.apres));
        if (p == partis.end() || p->second.empty()) continue;
        changes[p->second.back()].deplace = true;
        p->second.pop_back();
        c.ajoutes = 0;
        c.retires = 0;
    }
}

}  // namespace

Suivi::Souvenir Suivi::souvenir(const std::string& chemin, const std::optional<EtatFichier>& avant,
                                const std::optional<EtatFichier>& apres) const {
    // A path in the same state on both sides as at the last measure is not read again.
    if (const auto vieux = memoire_.find(chemin);
        vieux != memoire_.end() && vieux->second.avant == avant && vieux->second.apres == apres)
        return vieux->second;
    const auto e = ecart_lu(chemin, dossier_, double_, avant, apres);
    return Souvenir{avant, apres, e.ajoutes, e.retires};
}

Mesure Suivi::mesurer() {
    auto [maintenant, coupe] = relever(double_);
    Mesure m;
    std::vector<Changement> changes;
    m.au_moins = coupe || au_moins_;
    Memoire nouvelle = nouvelle_memoire();
    parcourir_ensemble(depart_, maintenant,
                       [&](const std::string& chemin, const std::optional<EtatFichier>& avant,
                           const std::optional<EtatFichier>& apres) {
                           if (avant && apres && *avant == *apres) return;
                           const auto s = souvenir(chemin, avant, apres);
                           nouvelle[chemin] = s;
                           // Touched, or written again with the same bytes: not a change. Made
                           // executable: one.
                           if (avant && apres && s.ajoutes == 0 && s.retires == 0 &&
                               avant->executable == apres->executable)
                               return;
                           changes.push_back({&chemin, avant, apres, s.ajoutes, s.retires});
                       });
    marquer_deplaces(changes);
    for (const auto& c : changes) {
        if (c.deplace) continue;
        m.fichiers.push_back(socle::utf8_avec_remplacement(*c.chemin));
        m.ajoutes += c.ajoutes;
        m.retires += c.retires;
    }
    memoire_ = std::move(nouvelle);
    return m;
}

}  // namespace orvel_tesku::suivi
