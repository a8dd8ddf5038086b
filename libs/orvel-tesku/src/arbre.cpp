/*
 * Turns a flat list of paths, each with a number, into the rows of a drawn tree. The paths first
 * become nested nodes under one root; a depth-first walk then sorts each level and appends its
 * rows to a single shared output, so a folder's row comes just before those of its contents. When
 * the whole tree is asked for, the walk also asks the given lister for each open folder and merges
 * the answer into the nodes before sorting. Reading a real folder is separate: it goes down from a
 * root one descriptor at a time.
 */
#include "orvel_tesku/arbre.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "socle/descripteur.hpp"
#include "socle/unicode.hpp"
#include "socle/utf8.hpp"

namespace orvel_tesku::arbre {

namespace {

// Empty pieces are kept for the callers to skip: "a//b" gives "a", "", "b", and "a/" ends with ""
// because the loop also runs at the end of the text. The pieces are views into `chemin`, which
// must outlive them.
std::vector<std::string_view> morceaux(std::string_view chemin) {
    std::vector<std::string_view> m;
    std::size_t debut = 0;
    while (debut <= chemin.size()) {
        std::size_t fin = chemin.find('/', debut);
        if (fin == std::string_view::npos) fin = chemin.size();
        m.push_back(chemin.substr(debut, fin - debut));
        debut = fin + 1;
    }
    return m;
}

std::string minuscules(std::string_view nom) {
    std::string s;
    std::size_t i = 0;
    while (i < nom.size()) {
        const socle::PasUtf8 pas = socle::decoder_utf8(nom, i);
        socle::ajouter_utf8(s, pas.valide ? socle::unicode::minuscule(pas.point) : pas.point);
        i += pas.longueur;
    }
    return s;
}

// Goes through the node and everything below it. A folder can have a number of its own, when both
// "a" and "a/b" were given: it then counts in `cartes` but not in `fichiers`.
void collecter(const Noeud& n, std::vector<std::uint64_t>& cartes,
               std::vector<std::uint64_t>& fichiers) {
    if (n.index) cartes.push_back(*n.index);
    if (n.index && !n.dossier) fichiers.push_back(*n.index);
    for (const auto& [nom, enfant] : n.enfants) collecter(enfant, cartes, fichiers);
}

struct Dessin {
    bool entier;
    const std::map<std::string, bool>& plis;
    const Lister& lister;
    std::vector<Rangee>& sortie;

    void dessiner(Noeud& n, const std::string& cle, const std::string& prefixe,
                  std::uint64_t profondeur) {
        // The listing only adds: a known child keeps its number, and one missing from the disk
        // keeps its row. When the lister gives nothing, the known children are drawn alone.
        if (entier) {
            if (auto listage = lister(cle)) {
                for (const auto& e : listage->entrees) {
                    if (e.nom == ".DS_Store") continue;
                    Noeud& enfant = n.enfants[e.nom];
                    if (e.dossier) enfant.dossier = true;
                }
                n.autres = listage->autres;
            }
        }
        // The pointers stay good during the recursion, which adds children to the child being
        // drawn and not to this node.
        std::vector<std::pair<std::tuple<int, std::string, std::string>, Noeud*>> tries;
        for (auto& [nom, enfant] : n.enfants) tries.emplace_back(cle_tri(enfant, nom), &enfant);
        std::sort(tries.begin(), tries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });

        for (std::size_t i = 0; i < tries.size(); ++i) {
            Noeud& c = *tries[i].second;
            const std::string& nom = std::get<2>(tries[i].first);
            // When a remainder row follows, it takes the closing corner, so the last child must
            // not.
            const bool dernier = i + 1 == tries.size() && n.autres == 0;
            Rangee r;
            r.index = c.index;
            if (!cle.empty()) r.cle.append(cle).append("/");
            r.cle += nom;
            r.nom = nom;
            r.dessin = prefixe + (dernier ? "└─ " : "├─ ");
            collecter(c, r.cartes, r.fichiers);
            r.profondeur = profondeur;
            r.dossier = c.dossier;
            if (c.dossier) {
                auto pli = plis.find(r.cle);
                // A recorded fold wins; otherwise a folder starts open only when it or something
                // below it has a number.
                r.ouvert = pli != plis.end() ? pli->second : !r.cartes.empty();
            }
            const bool ouvert = r.ouvert;
            // Copied before the move below empties the row, since the recursion still needs the
            // key.
            const std::string cle_enfant = r.cle;
            sortie.push_back(std::move(r));
            if (ouvert)
                dessiner(c, cle_enfant, prefixe + (dernier ? "   " : "│  "), profondeur + 1);
        }
        if (n.autres != 0) {
            Rangee reste;
            reste.dessin = prefixe + "└─ ";
            reste.profondeur = profondeur;
            reste.hors_curseur = n.autres;
            sortie.push_back(std::move(reste));
        }
    }
};

}  // namespace

// Folders come first, then names without regard to case; the exact name settles ties, so "README"
// and "readme" keep a fixed order.
std::tuple<int, std::string, std::string> cle_tri(const Noeud& enfant, const std::string& nom) {
    return {enfant.dossier ? 0 : 1, minuscules(nom), nom};
}

std::optional<Listage> lister_dossier(const std::filesystem::path& racine,
                                      std::string_view relatif) {
    socle::Descripteur dossier(::open(racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dossier) return std::nullopt;
    if (!relatif.empty()) {
        // A leading slash gives an empty piece, which is skipped: "/etc" means "etc" below the
        // root.
        for (std::string_view m : morceaux(relatif)) {
            if (m == "..") return std::nullopt;
            if (m.empty() || m == ".") continue;
            // A link anywhere on the way would list some other folder: refuse it.
            socle::Descripteur suivant(::openat(dossier.get(), std::string(m).c_str(),
                                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!suivant) return std::nullopt;
            dossier = std::move(suivant);
        }
    }
    // On success the stream owns the descriptor, so it is released only after the check; on
    // failure `dossier` still closes it.
    DIR* flux = ::fdopendir(dossier.get());
    if (!flux) return std::nullopt;
    (void)dossier.liberer();  // closedir closes it
    Listage l;
    while (const dirent* e = ::readdir(flux)) {
        const std::string_view nom = e->d_name;
        if (nom == "." || nom == "..") continue;
        // Entries past the limit are only counted. They are the last ones read, not the last by
        // name.
        if (l.entrees.size() < entrees_max) {
            l.entrees.push_back({socle::utf8_avec_remplacement(nom), e->d_type == DT_DIR});
        } else {
            ++l.autres;
        }
    }
    ::closedir(flux);
    return l;
}

std::vector<Rangee> rangees(const std::vector<std::pair<std::string, std::uint64_t>>& chemins,
                            bool entier, const std::map<std::string, bool>& plis,
                            const Lister& lister) {
    Noeud racine;
    racine.dossier = true;
    for (const auto& [chemin, valeur] : chemins) {
        std::vector<std::string> parties;
        bool entier_comme_nom = !chemin.empty() && chemin.front() == '/';
        for (std::string_view m : morceaux(chemin)) {
            if (m == "..") entier_comme_nom = true;
            if (!m.empty() && m != ".") parties.emplace_back(m);
        }
        // A path that starts with "/", contains ".." or has no usable piece stays whole as one
        // name under the root: "../x" is a single row, while "a//./b" becomes "a" then "b".
        if (entier_comme_nom || parties.empty()) parties = {chemin};
        Noeud* n = &racine;
        for (std::size_t i = 0; i < parties.size(); ++i) {
            if (i > 0) n->dossier = true;
            n = &n->enfants[parties[i]];
        }
        n->index = valeur;
    }
    std::vector<Rangee> sortie;
    Dessin{entier, plis, lister, sortie}.dessiner(racine, "", "", 0);
    return sortie;
}

}  // namespace orvel_tesku::arbre
