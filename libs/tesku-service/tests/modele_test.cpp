// Accept and undo checked against a model of what the person asked, through the real service,
// its real ports and real folders. Each case draws a base tree (files of the usual permission
// bits, now and then one over 1 MiB), a job's changes in its copy (edits, appends, truncations,
// any chmod, set-id included, moves onto new paths and onto files, folder renames, file and
// folder swaps, changes it takes back), the person's own changes while the job runs, after the
// decisions and after the merge, a decision per card among those it offers, and sometimes a
// refusal of the person's folder injected on one call of the merge or of the undo. The review
// must close within a few rounds, each round deciding the cards the last apply revealed; the
// merged tree, bytes, kinds and modes, must be what the rules make of the kept changes; the
// undo, with its proposals or with a choice per line among those offered, and a second undo,
// must each do what their choices mean; and the folder must take a new job at once.
//
// GRUV_MODELE_CAS sets how many seeds run (120 by default) and GRUV_MODELE_DEBUT the first (1), so
// that a long run can go in slices side by side; GRUV_MODELE_GRAINE runs one seed. A failing case
// prints its seed and the shortest list of operations that still fails.
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "hote.hpp"

namespace fs = std::filesystem;
using namespace essai_service;
using tesku_objets::Choix;

namespace {

// --- The tree, as the model and the file system hold it

struct Noeud {
    bool dossier = false;
    std::string octets;
    mode_t mode = 0;
    friend bool operator==(const Noeud&, const Noeud&) = default;
};
using Arbre = std::map<std::string, Noeud>;

std::string montrer(const std::string& s) {
    std::string r;
    for (char c : s) r += c == '\n' ? std::string("\\n") : std::string(1, c);
    return r;
}

std::string decrire(const std::optional<Noeud>& n) {
    if (!n) return "absent";
    if (n->dossier) return "dossier";
    std::ostringstream o;
    o << "fichier " << std::oct << n->mode << std::dec << " « " << montrer(n->octets.substr(0, 40))
      << (n->octets.size() > 40 ? "…" : "") << " » (" << n->octets.size() << ")";
    return o.str();
}

std::optional<Noeud> chercher(const Arbre& a, const std::string& p) {
    const auto it = a.find(p);
    if (it == a.end()) return std::nullopt;
    return it->second;
}

// Where the two trees differ, one line per path; empty when they are equal.
std::string differences(const Arbre& vu, const Arbre& attendu) {
    std::set<std::string> chemins;
    for (const auto& [p, n] : vu) chemins.insert(p);
    for (const auto& [p, n] : attendu) chemins.insert(p);
    std::string r;
    for (const auto& p : chemins) {
        const auto a = chercher(vu, p);
        const auto b = chercher(attendu, p);
        if (a == b) continue;
        r += "  « " + montrer(p) + " » : " + decrire(a) + ", attendu " + decrire(b) + "\n";
    }
    return r;
}

Arbre lire(const fs::path& racine) {
    Arbre a;
    parcourir_arbre(racine, [&](const std::string& rel, const struct stat& st, const fs::path& p) {
        if (S_ISDIR(st.st_mode)) {
            a[rel] = {true, {}, 0};
        } else {
            const auto o = lire_fichier(p);
            a[rel] = {false, {o.begin(), o.end()}, st.st_mode & 07777};
        }
    });
    return a;
}

std::string parent(const std::string& p) {
    const auto b = p.rfind('/');
    return b == std::string::npos ? "" : p.substr(0, b);
}
bool sous(const std::string& p, const std::string& d) {
    return p.size() > d.size() && p.starts_with(d) && p[d.size()] == '/';
}
bool est_dossier(const Arbre& a, const std::string& d) {
    if (d.empty()) return true;
    const auto n = chercher(a, d);
    return n && n->dossier;
}
// The first entry below `d`: those below it follow one another in the tree's order, though
// "d x" sorts between "d" and "d/x".
Arbre::const_iterator premier_dessous(const Arbre& a, const std::string& d) {
    return a.lower_bound(d + "/");
}
bool vide(const Arbre& a, const std::string& d) {
    const auto it = premier_dessous(a, d);
    return it == a.end() || !sous(it->first, d);
}

// --- Operations, applied to the model and to a folder alike

enum class Genre : std::uint8_t {
    Modifier,
    Creer,
    Supprimer,
    Deplacer,
    DeplacerModifier,
    CreerDossierVide,
    SupprimerDossierVide,
    FichierEnDossier,
    DossierEnFichier,
    ExecutableOui,
    ExecutableNon,
    Prive,
    Beaucoup,
    Chmod,            // any mode, `mode`
    Tronquer,         // cut to `n` bytes
    Ajouter,          // `octets` appended
    DeplacerSur,      // moved onto the existing file `b`
    RenommerDossier,  // a folder renamed or moved to `b`, with all it holds
    Reprendre,        // new bytes, then the old ones again
    ReprendreMode,    // chmod `mode`, then the old mode again
};
constexpr std::array noms_genres{"modifier",      "creer",           "supprimer",
                                 "deplacer",      "deplacer+modif",  "creer-dossier-vide",
                                 "suppr-dossier", "fichier>dossier", "dossier>fichier",
                                 "chmod+x",       "chmod-x",         "chmod600",
                                 "beaucoup",      "chmod",           "tronquer",
                                 "ajouter",       "deplacer-sur",    "renommer-dossier",
                                 "reprendre",     "reprendre-mode"};

struct Op {
    Genre genre = Genre::Modifier;
    std::string a;
    std::string b;
    std::string octets;
    mode_t mode = 0644;
    int n = 0;
    Op(Genre g, std::string a_, std::string b_ = {}, std::string o = {}, mode_t m = 0644,
       int nombre = 0)
        : genre(g), a(std::move(a_)), b(std::move(b_)), octets(std::move(o)), mode(m), n(nombre) {}
};

std::string decrire(const Op& o) {
    std::string r = noms_genres[static_cast<std::size_t>(o.genre)];
    r += " « " + montrer(o.a) + " »";
    if (!o.b.empty()) r += " → « " + montrer(o.b) + " »";
    if (o.genre == Genre::Chmod || o.genre == Genre::ReprendreMode ||
        (o.genre == Genre::Creer && o.mode != 0644)) {
        std::ostringstream m;
        m << " " << std::oct << o.mode;
        r += m.str();
    }
    if (o.n) r += " ×" + std::to_string(o.n);
    if (o.octets.size() > 100'000) r += " (" + std::to_string(o.octets.size()) + " octets)";
    return r;
}

// The folder side of an operation; none when only the model is drawn.
class Disque {
  public:
    explicit Disque(const fs::path* racine) : r_(racine) {}
    void ecrire(const std::string& p, std::string_view octets, mode_t mode) const {
        if (!r_) return;
        std::ofstream(*r_ / p, std::ios::binary | std::ios::trunc) << octets;
        ::chmod((*r_ / p).c_str(), mode);
    }
    void ajouter(const std::string& p, std::string_view octets) const {
        if (r_) std::ofstream(*r_ / p, std::ios::binary | std::ios::app) << octets;
    }
    void tronquer(const std::string& p, std::size_t n) const {
        if (r_) fs::resize_file(*r_ / p, n);
    }
    void mode(const std::string& p, mode_t m) const {
        if (r_) ::chmod((*r_ / p).c_str(), m);
    }
    void dossier(const std::string& p) const {
        if (r_) fs::create_directory(*r_ / p);
    }
    void retirer(const std::string& p) const {
        if (r_) fs::remove_all(*r_ / p);
    }
    void renommer(const std::string& de, const std::string& vers) const {
        if (r_) fs::rename(*r_ / de, *r_ / vers);
    }

  private:
    const fs::path* r_;
};

// Makes the missing folders of `p`'s parent; false when a file is in the way.
bool preparer_parents(Arbre& a, const Disque& disque, const std::string& p) {
    std::vector<std::string> manquants;
    for (std::string d = parent(p); !d.empty(); d = parent(d)) {
        const auto n = chercher(a, d);
        if (n && !n->dossier) return false;
        if (n) break;
        manquants.push_back(d);
    }
    for (auto it = manquants.rbegin(); it != manquants.rend(); ++it) {
        a[*it] = {true, {}, 0};
        disque.dossier(*it);
    }
    return true;
}

bool est_fichier(const Arbre& a, const std::string& p) {
    const auto n = chercher(a, p);
    return n && !n->dossier;
}

void poser(Arbre& a, const Disque& disque, const std::string& p, std::string octets, mode_t m) {
    disque.ecrire(p, octets, m);
    a[p] = {false, std::move(octets), m};
}

// Moves `de` and all it holds to `vers` in the model.
void deplacer_sous_arbre(Arbre& a, const std::string& de, const std::string& vers) {
    std::vector<std::pair<std::string, Noeud>> pris;
    for (auto it = a.begin(); it != a.end();) {
        if (it->first == de || sous(it->first, de)) {
            pris.emplace_back(vers + it->first.substr(de.size()), it->second);
            it = a.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [p, n] : pris) a[p] = std::move(n);
}

// Applies `o` where it still makes sense (a shrunk list may have lost what it relied on).
bool appliquer(const Op& o, Arbre& a, const Disque& disque) {
    switch (o.genre) {
        case Genre::Modifier:
            if (!est_fichier(a, o.a)) return false;
            poser(a, disque, o.a, o.octets, a[o.a].mode);
            return true;
        case Genre::Creer:
            if (a.contains(o.a) || !preparer_parents(a, disque, o.a)) return false;
            poser(a, disque, o.a, o.octets, o.mode);
            return true;
        case Genre::Supprimer:
            if (!est_fichier(a, o.a)) return false;
            a.erase(o.a);
            disque.retirer(o.a);
            return true;
        case Genre::Deplacer:
        case Genre::DeplacerModifier: {
            if (!est_fichier(a, o.a) || a.contains(o.b) || !preparer_parents(a, disque, o.b))
                return false;
            Noeud n = a[o.a];
            a.erase(o.a);
            disque.renommer(o.a, o.b);
            a[o.b] = n;
            if (o.genre == Genre::DeplacerModifier) poser(a, disque, o.b, o.octets, n.mode);
            return true;
        }
        case Genre::DeplacerSur: {
            if (o.a == o.b || !est_fichier(a, o.a) || !est_fichier(a, o.b)) return false;
            Noeud n = a[o.a];
            a.erase(o.a);
            disque.renommer(o.a, o.b);
            a[o.b] = n;
            return true;
        }
        case Genre::RenommerDossier:
            if (o.a.empty() || !est_dossier(a, o.a) || a.contains(o.b) || sous(o.b, o.a) ||
                !preparer_parents(a, disque, o.b))
                return false;
            disque.renommer(o.a, o.b);
            deplacer_sous_arbre(a, o.a, o.b);
            return true;
        case Genre::CreerDossierVide:
            if (a.contains(o.a) || !preparer_parents(a, disque, o.a)) return false;
            a[o.a] = {true, {}, 0};
            disque.dossier(o.a);
            return true;
        case Genre::SupprimerDossierVide:
            if (o.a.empty() || !est_dossier(a, o.a) || !vide(a, o.a)) return false;
            a.erase(o.a);
            disque.retirer(o.a);
            return true;
        case Genre::FichierEnDossier:
            if (!est_fichier(a, o.a)) return false;
            disque.retirer(o.a);
            disque.dossier(o.a);
            a[o.a] = {true, {}, 0};
            for (int i = 0; i < std::max(o.n, 1); ++i)
                poser(a, disque, o.a + "/f" + std::to_string(i) + ".txt",
                      o.octets + std::to_string(i), 0644);
            return true;
        case Genre::DossierEnFichier: {
            if (o.a.empty() || !est_dossier(a, o.a)) return false;
            for (auto it = a.lower_bound(o.a + "/"); it != a.end() && sous(it->first, o.a);)
                it = a.erase(it);
            disque.retirer(o.a);
            poser(a, disque, o.a, o.octets, 0644);
            return true;
        }
        case Genre::ExecutableOui:
        case Genre::ExecutableNon:
        case Genre::Prive:
        case Genre::Chmod: {
            if (!est_fichier(a, o.a)) return false;
            mode_t& m = a[o.a].mode;
            m = o.genre == Genre::Prive           ? mode_t{0600}
                : o.genre == Genre::Chmod         ? o.mode
                : o.genre == Genre::ExecutableOui ? mode_t(m | 0111)
                                                  : mode_t(m & ~mode_t{0111});
            disque.mode(o.a, m);
            return true;
        }
        case Genre::Tronquer: {
            if (!est_fichier(a, o.a)) return false;
            std::string& s = a[o.a].octets;
            s.resize(std::min(s.size(), static_cast<std::size_t>(o.n)));
            disque.tronquer(o.a, s.size());
            return true;
        }
        case Genre::Ajouter:
            if (!est_fichier(a, o.a)) return false;
            a[o.a].octets += o.octets;
            disque.ajouter(o.a, o.octets);
            return true;
        case Genre::Reprendre: {
            // The copy sees two writes; its net effect is nothing.
            if (!est_fichier(a, o.a)) return false;
            const Noeud n = a[o.a];
            disque.ecrire(o.a, o.octets, n.mode);
            disque.ecrire(o.a, n.octets, n.mode);
            return true;
        }
        case Genre::ReprendreMode:
            if (!est_fichier(a, o.a)) return false;
            disque.mode(o.a, o.mode);
            disque.mode(o.a, a[o.a].mode);
            return true;
        case Genre::Beaucoup:
            if (a.contains(o.a) || !preparer_parents(a, disque, o.a)) return false;
            a[o.a] = {true, {}, 0};
            disque.dossier(o.a);
            for (int i = 0; i < o.n; ++i)
                poser(a, disque, o.a + "/m" + std::to_string(i) + ".js",
                      "module " + std::to_string(i) + "\n", 0644);
            return true;
    }
    return false;
}

// --- Drawing a case

class Tirage {
  public:
    explicit Tirage(std::uint64_t graine) : g_(graine) {}
    std::size_t entier(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(g_);
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(g_); }
    template <class T>
    const T& un(const std::vector<T>& v) {
        return v[entier(v.size())];
    }
    std::string nom() {
        static const std::vector<std::string> noms{
            "a.txt",        "notes.md", "b c.txt", "été.txt", "ligne\nsuite.txt", "x.sh", "README",
            "données.json", "Ωmega.c",  "z",       "k.py",    "un deux trois.rs"};
        return un(noms);
    }
    std::string nom_dossier() {
        static const std::vector<std::string> noms{"src", "docs", "sous dossier", "élan",
                                                   "lib", "n\nl", "test"};
        return un(noms);
    }
    std::string octets() {
        // Now and then a file over 1 MiB, which the store and the copy take in several blocks.
        if (chance(0.015))
            return std::string((1 << 20) + entier(300'000), static_cast<char>('A' + entier(26)));
        switch (entier(6)) {
            case 0:
                return "";
            case 1:
                return std::string(5000 + entier(3000), static_cast<char>('a' + entier(26)));
            default:
                return "contenu " + std::to_string(entier(1'000'000)) + "\n";
        }
    }
    // The permission bits people give their files.
    mode_t mode_de_base() {
        static const std::vector<mode_t> modes{0600, 0644, 0700, 0711, 0755};
        return un(modes);
    }
    // What a job may set, set-id included, which never reaches the person's folder.
    mode_t mode_du_travail() {
        if (chance(0.08)) return chance(0.5) ? mode_t{04755} : mode_t{02711};
        if (chance(0.1)) return chance(0.5) ? mode_t{0664} : mode_t{0640};
        return mode_de_base();
    }

  private:
    std::mt19937_64 g_;
};

// A fault of the person's folder, injected on one call of one kind below `sous`.
struct Refus {
    int code = EACCES;
    plateforme::Appel appel = plateforme::Appel::Renommer;
    std::uint64_t n = 1;
    std::string sous;        // below the real folder; empty for the whole of it
    bool au_retour = false;  // on the undo rather than on the merge
};

struct Cas {
    std::uint64_t graine = 0;
    std::vector<Op> base;
    std::vector<Op> travail;
    std::vector<Op> personne;
    // The person's work after the decisions and before the apply, which the apply meets.
    std::vector<Op> tard;
    // The person's own work once the merge has landed, before the undo.
    std::vector<Op> apres;
    enum class Decisions : std::uint8_t { ToutGarder, ToutJeter, Hasard } decisions{};
    // The undo takes the plan's proposals, or a choice per line drawn from those it offers.
    bool retour_au_hasard = false;
    std::optional<Refus> refus;
};

std::vector<std::string> fichiers(const Arbre& a) {
    std::vector<std::string> r;
    for (const auto& [p, n] : a)
        if (!n.dossier) r.push_back(p);
    return r;
}
std::vector<std::string> dossiers(const Arbre& a, bool racine) {
    std::vector<std::string> r;
    if (racine) r.emplace_back();
    for (const auto& [p, n] : a)
        if (n.dossier) r.push_back(p);
    return r;
}
std::string joindre(const std::string& d, const std::string& n) {
    return d.empty() ? n : d + "/" + n;
}

// A new path under an existing or a new folder.
std::string chemin_neuf(Tirage& t, const Arbre& a) {
    std::string d = t.un(dossiers(a, true));
    if (t.chance(0.3)) d = joindre(d, t.nom_dossier() + std::to_string(t.entier(3)));
    for (int essai = 0; essai < 8; ++essai) {
        std::string p = joindre(d, t.nom());
        if (!a.contains(p)) return p;
    }
    return joindre(d, "neuf" + std::to_string(t.entier(100000)) + ".txt");
}

// The person's own work on the real folder: edits, appends, deletions, any chmod, and now and
// then a new file (after a merge, at a path the job emptied).
Op tirer_op_personne(Tirage& t, const Arbre& a) {
    const auto f = fichiers(a);
    if (f.empty() || t.chance(0.1)) return {Genre::Creer, chemin_neuf(t, a), {}, t.octets()};
    switch (t.entier(5)) {
        case 0:
            return {Genre::Modifier, t.un(f), {}, "à moi " + t.octets()};
        case 1:
            return {Genre::Ajouter, t.un(f), {}, "et moi\n"};
        case 2:
            return {Genre::Supprimer, t.un(f)};
        default:
            return {Genre::Chmod, t.un(f), {}, {}, t.mode_de_base()};
    }
}

Op tirer_op(Tirage& t, const Arbre& a, bool de_la_personne) {
    if (de_la_personne) return tirer_op_personne(t, a);
    const auto f = fichiers(a);
    const auto d = dossiers(a, false);
    for (;;) {
        const auto g = static_cast<Genre>(t.entier(noms_genres.size()));
        switch (g) {
            case Genre::Creer:
                return {g, chemin_neuf(t, a), {}, t.octets(), t.mode_du_travail()};
            case Genre::CreerDossierVide:
                return {g, chemin_neuf(t, a)};
            case Genre::Beaucoup:
                return {
                    g,    joindre(t.un(dossiers(a, true)), t.chance(0.5) ? "node_modules" : "gen"),
                    {},   {},
                    0644, static_cast<int>(5 + t.entier(40))};
            case Genre::SupprimerDossierVide:
            case Genre::DossierEnFichier:
                if (d.empty()) continue;
                return {g, t.un(d), {}, t.octets()};
            case Genre::RenommerDossier:
                if (d.empty()) continue;
                return {g, t.un(d), chemin_neuf(t, a)};
            case Genre::Deplacer:
            case Genre::DeplacerModifier:
                if (f.empty()) continue;
                return {g, t.un(f), chemin_neuf(t, a), t.octets()};
            case Genre::DeplacerSur:
                if (f.size() < 2) continue;
                return {g, t.un(f), t.un(f)};
            case Genre::Prive:
                continue;
            case Genre::Chmod:
            case Genre::ReprendreMode:
                if (f.empty()) continue;
                return {g, t.un(f), {}, {}, t.mode_du_travail()};
            case Genre::Tronquer:
                if (f.empty()) continue;
                return {g, t.un(f), {}, {}, 0644, static_cast<int>(t.entier(12))};
            case Genre::Ajouter:
                if (f.empty()) continue;
                return {g, t.un(f), {}, "ajout " + std::to_string(t.entier(1000)) + "\n"};
            default:
                if (f.empty()) continue;
                return {g, t.un(f), {}, t.octets(), 0644, static_cast<int>(1 + t.entier(3))};
        }
    }
}

Cas tirer_cas(std::uint64_t graine) {
    Tirage t(graine);
    Cas c;
    c.graine = graine;
    Arbre a;
    const Disque modele(nullptr);
    auto ajouter = [&](std::vector<Op>& liste, Arbre& arbre, const Op& o) {
        if (appliquer(o, arbre, modele)) liste.push_back(o);
    };
    // The base: a few folders, files of various sizes and modes, and sometimes a deep path.
    const std::size_t n = 2 + t.entier(8);
    for (std::size_t i = 0; i < n; ++i)
        ajouter(c.base, a, {Genre::Creer, chemin_neuf(t, a), {}, t.octets(), t.mode_de_base()});
    if (t.chance(0.2))
        ajouter(
            c.base, a,
            {Genre::Creer, "un/deux/trois/quatre/cinq/six/sept/huit/fond.txt", {}, "profond\n"});
    if (t.chance(0.2)) ajouter(c.base, a, {Genre::CreerDossierVide, "vide"});
    Arbre copie = a;
    const std::size_t m = 1 + t.entier(6);
    for (std::size_t i = 0; i < m; ++i) ajouter(c.travail, copie, tirer_op(t, copie, false));
    Arbre reel = a;
    if (t.chance(0.3)) {
        const std::size_t k = 1 + t.entier(2);
        for (std::size_t i = 0; i < k; ++i) ajouter(c.personne, reel, tirer_op(t, reel, true));
    }
    const std::size_t d = t.entier(10);
    c.decisions = d < 4   ? Cas::Decisions::ToutGarder
                  : d < 5 ? Cas::Decisions::ToutJeter
                          : Cas::Decisions::Hasard;
    // An edit of a path the job changed, made once the person has decided on it.
    if (t.chance(0.15)) {
        std::vector<std::string> touches;
        for (const auto& f : fichiers(copie))
            if (chercher(reel, f) && chercher(reel, f) != chercher(copie, f)) touches.push_back(f);
        if (!touches.empty()) {
            const Op o = t.chance(0.5) ? Op{Genre::Modifier, t.un(touches), {}, "plus tard\n"}
                                       : Op{Genre::Chmod, t.un(touches), {}, {}, t.mode_de_base()};
            if (appliquer(o, reel, modele)) c.tard.push_back(o);
        }
    }
    // The person's work after the merge is drawn over the tree the job left, which is close to
    // what the merge leaves; an operation that no longer makes sense there is passed over.
    if (t.chance(0.3)) {
        Arbre ensuite = copie;
        const std::size_t k = 1 + t.entier(2);
        for (std::size_t i = 0; i < k; ++i) {
            const Op o = tirer_op_personne(t, ensuite);
            if (appliquer(o, ensuite, modele)) c.apres.push_back(o);
        }
    }
    c.retour_au_hasard = t.chance(0.5);
    if (t.chance(0.2)) {
        static const std::vector<int> codes{EACCES, EROFS, EXDEV, ENOSPC};
        // Putting a file in place is a rename: the call every merge and undo makes.
        static const std::vector<plateforme::Appel> appels{
            plateforme::Appel::Renommer,     plateforme::Appel::Renommer,
            plateforme::Appel::Renommer,     plateforme::Appel::Supprimer,
            plateforme::Appel::CreerDossier, plateforme::Appel::Ouvrir};
        Refus r;
        r.code = t.un(codes);
        r.appel = t.un(appels);
        r.n = 1 + t.entier(2);
        const auto ds = dossiers(reel, true);
        r.sous = t.chance(0.7) ? std::string() : t.un(ds);
        r.au_retour = t.chance(0.3);
        c.refus = r;
    }
    return c;
}

}  // namespace

namespace {

// --- The oracle, from the rules of review, merge and undo

// What the person decided for the cards that list a path, in the cards' order: a path whose
// kind the job changed has the removal of the old entry first, the new entry last.
struct Decide {
    std::map<std::string, std::vector<Choix>> par_chemin;
};

bool gardant(Choix c) {
    return c == Choix::Garder || c == Choix::PrendreAssistant || c == Choix::GarderLesDeux;
}

// "a/b.txt" gives "a/b (assistant).txt".
std::string nom_assistant(const std::string& p) {
    const auto barre = p.rfind('/');
    const std::string dossier = barre == std::string::npos ? "" : p.substr(0, barre + 1);
    const std::string nom = barre == std::string::npos ? p : p.substr(barre + 1);
    const auto point = nom.rfind('.');
    if (point == std::string::npos || point == 0) return dossier + nom + " (assistant)";
    return dossier + nom.substr(0, point) + " (assistant)" + nom.substr(point);
}

// "a/b.txt" gives "a/b (retour).txt": where an undo puts back what cannot take its own name.
std::string nom_retour(const std::string& p) {
    const auto barre = p.rfind('/');
    const std::string dossier = barre == std::string::npos ? "" : p.substr(0, barre + 1);
    const std::string nom = barre == std::string::npos ? p : p.substr(barre + 1);
    const auto point = nom.rfind('.');
    if (point == std::string::npos || point == 0) return dossier + nom + " (retour)";
    return dossier + nom.substr(0, point) + " (retour)" + nom.substr(point);
}

// For each path of the copy that a file moved to, the base path it came from.
// A file the job made itself and then moved has no origin: it is new where it ends. Nor has a
// file moved onto a path the base held: the copy sees that path's file changed in place.
std::map<std::string, std::string> origines(Arbre a, const std::vector<Op>& ops) {
    std::map<std::string, std::string> o;
    // Files moved onto a path the base held, with where they came from: while one stands
    // there it is that path's file changed, but moved on it is the file it was.
    std::map<std::string, std::string> sur_la_base;
    const Disque modele(nullptr);
    const Arbre base = a;
    const auto deplace = [&](const std::string& de_chemin, const std::string& vers) {
        std::optional<std::string> de;
        if (const auto it = o.find(de_chemin); it != o.end()) {
            de = it->second;
            o.erase(it);
        } else if (const auto s = sur_la_base.find(de_chemin); s != sur_la_base.end()) {
            de = s->second;
            sur_la_base.erase(s);
        } else if (est_fichier(base, de_chemin)) {
            de = de_chemin;
        }
        if (de) (base.contains(vers) ? sur_la_base : o)[vers] = *de;
    };
    for (const auto& op : ops) {
        const Arbre avant = a;
        if (!appliquer(op, a, modele)) continue;
        if (op.genre == Genre::Deplacer || op.genre == Genre::DeplacerModifier ||
            op.genre == Genre::DeplacerSur)
            deplace(op.a, op.b);
        if (op.genre == Genre::RenommerDossier)
            for (auto it = premier_dessous(avant, op.a); it != avant.end() && sous(it->first, op.a);
                 ++it)
                if (!it->second.dossier) deplace(it->first, op.b + it->first.substr(op.a.size()));
        // A path made again after its file moved away is that path's file changed, and the
        // file where it went is new there.
        if (op.genre == Genre::Creer)
            std::erase_if(o, [&](const auto& x) { return x.second == op.a; });
        std::erase_if(o, [&](const auto& x) { return !a.contains(x.first); });
        std::erase_if(sur_la_base, [&](const auto& x) { return !a.contains(x.first); });
    }
    // So is a file moved away from a path that the job then gave another kind: the copy sees
    // that path's file removed and a folder made there, and the moved file new where it went.
    std::erase_if(o, [&](const auto& x) {
        const auto avant = chercher(base, x.second);
        const auto apres = chercher(a, x.second);
        return avant && apres && avant->dossier != apres->dossier;
    });
    return o;
}

// The permission bits a kept change of the job lands: exactly the job's, set-id never.
mode_t bits_du_travail(mode_t m) {
    return m & mode_t{0777};
}
// A file that is new in the person's folder is made as any new file there: the person's
// file-creation mask takes away what it forbids. Read once, before any thread starts.
const mode_t masque_de_la_personne = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}();
mode_t bits_d_un_nouveau(mode_t m) {
    return bits_du_travail(m) & ~masque_de_la_personne;
}

// The real tree the merge must leave: the person's tree with every kept change of the job. A
// change of the job's is kept whole, its permission bits included; a file whose permission
// bits the job left as they were keeps the person's; a file new in the person's folder gets
// the job's bits less what the person's creation mask forbids. A new entry whose path still holds
// the old one (its removal was not kept) cannot come, nor anything below it.
Arbre attendu_fusion(const Arbre& b, const Arbre& c, const Arbre& r, const Decide& d,
                     const std::map<std::string, std::string>& origine) {
    // A move's card lists where the file went; where it came from follows that decision.
    Decide suivi = d;
    for (const auto& [vers, de] : origine)
        if (const auto it = d.par_chemin.find(vers); it != d.par_chemin.end())
            suivi.par_chemin.try_emplace(de, it->second);
    std::set<std::string> chemins;
    for (const auto* x : {&b, &c, &r})
        for (const auto& [p, n] : *x) chemins.insert(p);
    Arbre e;
    std::set<std::string> bloques;
    for (const auto& p : chemins) {
        const auto nb = chercher(b, p);
        const auto nc = chercher(c, p);
        const auto nr = chercher(r, p);
        const auto it = suivi.par_chemin.find(p);
        const bool liste = it != suivi.par_chemin.end();
        const bool sous_bloque = std::any_of(bloques.begin(), bloques.end(),
                                             [&](const std::string& x) { return sous(p, x); });
        bool garde = nb != nc && liste && gardant(it->second.back()) && !(sous_bloque && !nb);
        std::optional<Noeud> v = garde ? nc : nr;
        // A new folder the person left as before (made where nothing was, or where a file was)
        // takes with it the new entries it would hold, whatever their own cards say.
        if (nc && nc->dossier && (!nb || !nb->dossier) && liste && !gardant(it->second.back()))
            bloques.insert(p);
        if (nb && nc && nb->dossier != nc->dossier && liste) {
            // The person's own removal frees the path as well as the job's; keeping both sides
            // of a removal keeps the person's entry.
            const Choix retrait = it->second.front();
            const bool retire =
                retrait == Choix::Garder || retrait == Choix::PrendreAssistant || !nr;
            if (!retire) bloques.insert(p);
            garde = retire && gardant(it->second.back());
            v = !retire ? nr : garde ? nc : std::nullopt;
        }
        // Keeping both puts the job's version beside the person's, under a name of its own.
        if (garde && it->second.back() == Choix::GarderLesDeux) {
            v = nr;
            if (nc && !nc->dossier) {
                Noeud sien = *nc;
                sien.mode = bits_d_un_nouveau(sien.mode);
                e[nom_assistant(p)] = sien;
            }
        }
        if (garde && it->second.back() != Choix::GarderLesDeux && v && !v->dossier) {
            // The job's file lands with the job's permission bits, unless the job left them as
            // the file had them before it began: then the person's stay (a moved file is the
            // person's file from its old path).
            const auto source = origine.find(p);
            const auto mb = source == origine.end() ? nb : chercher(b, source->second);
            const auto mr = source == origine.end() ? nr : chercher(r, source->second);
            // Set-id bits alone are no change: they never travel.
            const bool mode_inchange =
                mb && !mb->dossier && bits_du_travail(nc->mode) == bits_du_travail(mb->mode);
            const bool sur_un_fichier = mr && !mr->dossier;
            v->mode = !sur_un_fichier ? bits_d_un_nouveau(nc->mode)
                      : mode_inchange ? mr->mode
                                      : bits_du_travail(nc->mode);
        }
        if (v) e[p] = *v;
    }
    // A folder stands wherever something it holds stands.
    std::vector<std::string> parents;
    for (const auto& [p, n] : e)
        for (std::string q = parent(p); !q.empty(); q = parent(q)) parents.push_back(q);
    for (const auto& q : parents) e[q] = {true, {}, 0};
    return e;
}

// Puts `n` at `p` in the model, or takes `p` away with all it holds.
void mettre(Arbre& a, const std::string& p, const std::optional<Noeud>& n) {
    if (n) {
        if (!n->dossier)
            for (auto it = premier_dessous(a, p); it != a.end() && sous(it->first, p);)
                it = a.erase(it);
        a[p] = *n;
    } else if (!est_dossier(a, p) || vide(a, p)) {
        a.erase(p);
    }
}

// What the choice of a line of an undo's plan does, by the meaning of each choice: the
// version from before the merge comes back at the path (at its former path for a file the
// job moved), under the "(retour)" name where the person's file now holds it, or nothing
// changes. The paths a choice leaves where they are hold their place: nothing comes back
// over them, nor a folder where they stand as files.
struct LigneRetour {
    std::string chemin;
    std::string cas;
    std::string choix;  // the choice taken, or empty
};

Arbre attendu_retour(const Arbre& actuel, const Arbre& avant_fusion, const Arbre& fusionne,
                     const std::vector<LigneRetour>& lignes,
                     const std::map<std::string, std::string>& origine,
                     const std::set<std::string>& refuses) {
    Arbre e = actuel;
    // A folder not put back under another name leaves its path to the file line of the same
    // path: where that line takes the job's file away, the folder's name is free again.
    const auto retire_ici = [&](const LigneRetour& l) {
        return std::any_of(lignes.begin(), lignes.end(), [&](const LigneRetour& m) {
            return &m != &l && m.chemin == l.chemin && !refuses.contains(m.chemin) &&
                   (m.choix == "rendre_avant" || m.choix == "retirer");
        });
    };
    std::set<std::string> tenus;
    for (const auto& l : lignes)
        if ((l.choix == "garder" || l.choix == "garder_actuelle" ||
             (l.choix == "ne_pas_remettre" && !(l.cas == "R5" && retire_ici(l))) || l.cas == "R6" ||
             l.cas == "R7" || refuses.contains(l.chemin)) &&
            actuel.contains(l.chemin))
            tenus.insert(l.chemin);
    const auto libre = [&](const std::string& cible, const std::optional<Noeud>& n) {
        for (const auto& t : tenus) {
            if (t == cible && n) return false;
            if (sous(cible, t) && !actuel.at(t).dossier) return false;
            if (sous(t, cible) && n && !n->dossier) return false;
        }
        return true;
    };
    std::vector<std::pair<std::string, std::optional<Noeud>>> poses;
    for (const auto& l : lignes) {
        if (l.choix.empty() || tenus.contains(l.chemin) || refuses.contains(l.chemin)) continue;
        const auto vient = origine.find(l.chemin);
        const std::optional<std::string> ancien =
            vient == origine.end() ? std::nullopt : std::optional(vient->second);
        const auto remettre = [&](const std::string& ou, const std::string& de) {
            const auto n = chercher(avant_fusion, de);
            if (libre(ou, n)) poses.emplace_back(ou, n);
        };
        // A moved file that cannot come back at its old path stays where the job put it.
        if (ancien && l.choix != "remettre_sous" &&
            !libre(*ancien, chercher(avant_fusion, *ancien)))
            continue;
        if (l.choix == "rendre_avant" || l.choix == "retirer" || l.choix == "remettre") {
            remettre(l.chemin, l.chemin);
            if (ancien) remettre(*ancien, *ancien);
        } else if (l.choix == "remettre_sous") {
            if (ancien) {
                remettre(l.chemin, l.chemin);
                remettre(nom_retour(*ancien), *ancien);
            } else {
                remettre(nom_retour(l.chemin), l.chemin);
            }
        }
    }
    // Removals first, deepest first, then what comes back, parents first.
    std::sort(poses.begin(), poses.end(), [](const auto& x, const auto& y) {
        if (x.second.has_value() != y.second.has_value()) return !x.second.has_value();
        return x.second ? x.first < y.first : x.first > y.first;
    });
    // Nothing comes back over what the person keeps: a file where a folder still holds
    // something, or below a file that stands.
    for (const auto& [p, n] : poses) {
        bool tient_un_fichier = false;
        for (auto it = premier_dessous(e, p); it != e.end() && sous(it->first, p); ++it)
            if (!it->second.dossier) tient_un_fichier = true;
        if (n && !n->dossier && tient_un_fichier) continue;
        // The empty folders the merge made give way to the file.
        if (n && !n->dossier)
            for (auto it = premier_dessous(e, p); it != e.end() && sous(it->first, p);)
                it = e.erase(it);
        bool sous_un_fichier = false;
        for (std::string q = parent(p); !q.empty(); q = parent(q))
            if (est_fichier(e, q)) sous_un_fichier = true;
        if (n && sous_un_fichier) continue;
        mettre(e, p, n);
    }
    // The folders the merge made go again once empty, unless refused (one that took a file's
    // place goes too, though the file cannot come back).
    for (bool encore = true; encore;) {
        encore = false;
        for (auto it = e.rbegin(); it != e.rend(); ++it)
            if (it->second.dossier && est_dossier(fusionne, it->first) &&
                !est_dossier(avant_fusion, it->first) &&
                (avant_fusion.contains(it->first) || !refuses.contains(it->first)) &&
                vide(e, it->first)) {
                e.erase(it->first);
                encore = true;
                break;
            }
    }
    std::vector<std::string> parents;
    for (const auto& [p, n] : e)
        for (std::string q = parent(p); !q.empty(); q = parent(q)) parents.push_back(q);
    for (const auto& q : parents) e[q] = {true, {}, 0};
    return e;
}

std::string bilan(const Reponse& r) {
    const auto* a = std::get_if<Reponse::Applique>(&r);
    if (!a) return message(r);
    std::string t = a->message;
    for (const auto& i : a->incidents) t += " | " + i;
    return t;
}

std::uint64_t melange(std::uint64_t graine, const std::string& s) {
    std::uint64_t h = graine ^ 0x9e3779b97f4a7c15ULL;
    for (unsigned char ch : s) h = (h ^ ch) * 0x100000001b3ULL;
    return h;
}

// The paths an undo's reply names as left where they are: "« p » (reason)".
std::set<std::string> chemins_cites(const std::string& m) {
    std::set<std::string> r;
    for (std::size_t i = m.find("« "); i != std::string::npos; i = m.find("« ", i + 1)) {
        const auto fin = m.find(" »", i);
        if (fin == std::string::npos) break;
        r.insert(m.substr(i + 3, fin - i - 3));
    }
    return r;
}

std::uint64_t variable(const char* nom, std::uint64_t defaut) {
    const char* v = std::getenv(nom);
    return v ? std::strtoull(v, nullptr, 10) : defaut;
}

// Whether an undo's reply says it stopped before the end (a full data disk): it then tells how
// to undo the rest.
bool arrete(const std::string& m) {
    return m.find("Pour défaire le reste") != std::string::npos;
}

// A folder mounted read-only over itself for as long as this lives; the reason it could not
// be, when it could not.
class LectureSeule {
  public:
    explicit LectureSeule(fs::path dossier) : dossier_(std::move(dossier)) {
        if (::mount(dossier_.c_str(), dossier_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            erreur_ = std::strerror(errno);
            return;
        }
        monte_ = true;
        if (::mount(nullptr, dossier_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                    nullptr) != 0)
            erreur_ = std::strerror(errno);
    }
    ~LectureSeule() {
        if (monte_) ::umount2(dossier_.c_str(), MNT_DETACH);
    }
    LectureSeule(const LectureSeule&) = delete;
    LectureSeule& operator=(const LectureSeule&) = delete;
    [[nodiscard]] const std::optional<std::string>& erreur() const { return erreur_; }

  private:
    fs::path dossier_;
    bool monte_ = false;
    std::optional<std::string> erreur_;
};

// The rounds of cards an apply may reveal before the review must have closed.
constexpr int tours_au_plus = 6;

class Modele : public Service {
  protected:
    // What the drawn cases reached, printed after a run, so that a dimension no case meets
    // shows.
    struct Comptes {
        std::size_t cas = 0, tours_de_plus = 0, refus_nommes = 0, arrets = 0, retours_refuses = 0,
                    seconds_plans = 0, choix_de_retour = 0, cartes = 0, montages = 0,
                    incomplets = 0;
    } comptes_;
    // Every case mounts its first subfolder read-only before the merge.
    bool lecture_seule_ = false;
    // The data folder is on a small disk: a copy it cannot hold whole may be incomplete.
    bool petit_disque_ = false;
    // The person went on without undo for some files of the case's job.
    bool sans_retour_ = false;
    Reponse fusionner(const std::string& travail) {
        auto rep = envoyer(Requete::RevueAppliquer{travail, std::nullopt});
        if (std::holds_alternative<Reponse::PresenceRequise>(rep))
            rep = envoyer(Requete::RevueAppliquer{travail, prouver(rep)});
        return rep;
    }
    Reponse executer(const std::string& plan) {
        auto rep = envoyer(Requete::RetourExecuter{plan, std::nullopt});
        if (std::holds_alternative<Reponse::PresenceRequise>(rep))
            rep = envoyer(Requete::RetourExecuter{plan, prouver(rep)});
        return rep;
    }
    // Closes a job cut short without keeping anything: every card still waiting takes a choice
    // that keeps none of the job's changes, then the merge runs on nothing.
    void clore(const std::string& travail) {
        for (int tour = 0; tour < 3 && est_ouvert(travail); ++tour) clore_une_fois(travail);
    }
    bool est_ouvert(const std::string& travail) const {
        const auto& t = hote_->service().travaux();
        const auto it = t.find(travail);
        return it != t.end() && it->second.etat != tesku_objets::EtatTravail::Clos &&
               it->second.etat != tesku_objets::EtatTravail::Abandonne;
    }
    void clore_une_fois(const std::string& travail) {
        (void)envoyer(Requete::RevueToutJeter{travail});
        auto cartes = envoyer(Requete::RevueCartes{travail});
        if (auto* rv = std::get_if<Reponse::Revue>(&cartes))
            for (const auto& carte : rv->vue.cartes) {
                if (!carte.en_attente || carte.choix.empty()) continue;
                Choix choix = carte.choix.front().first;
                for (const auto& [ch, libelle] : carte.choix)
                    if (ch == Choix::Jeter || ch == Choix::GarderMienne) choix = ch;
                (void)envoyer(Requete::RevueDecider{travail, carte.id, choix});
            }
        (void)fusionner(travail);
    }
    std::string jouer(const Cas& c, std::size_t essai) {
        std::string travail;
        auto e = derouler(c, essai, travail);
        fichiers_.desarmer();
        // A case cut short leaves no open job behind for the next one.
        if (!travail.empty()) clore(travail);
        return e;
    }
    // The folder takes a new job at once: nothing of the last one holds it.
    std::string dossier_libre(const fs::path& reel) {
        auto ouvert = envoyer(Requete::TravauxOuvrir{reel.string(), "claude"});
        auto* o = std::get_if<Reponse::TravailOuvert>(&ouvert);
        if (!o)
            return "le dossier ne prend pas de nouveau travail : " + code(ouvert) + " " +
                   message(ouvert) + "\n";
        const std::string t = o->travail;
        (void)envoyer(Requete::TravauxFin{t, 0});
        clore(t);
        if (est_ouvert(t)) return "un travail sans changement ne se ferme pas\n";
        return {};
    }
    void armer(const Refus& r, const fs::path& reel) {
        fichiers_.programmer_sous(reel / r.sous, r.n, plateforme::Panne::Echec, {r.appel}, r.code);
    }

    // One round of decisions: in the first, every card that offers a choice; later, those
    // still waiting. The choice follows the case's decisions, drawn from what the card offers.
    std::string decider(const Cas& c, const std::string& travail, int tour, Decide& d,
                        std::set<std::string>& vus, std::string& journal, const Arbre& b,
                        const Arbre& r, const std::map<std::string, std::string>& origine_de) {
        auto cartes = envoyer(Requete::RevueCartes{travail});
        auto* rv = std::get_if<Reponse::Revue>(&cartes);
        if (!rv) return "cartes : " + code(cartes) + " " + message(cartes);
        for (const auto& carte : rv->vue.cartes) {
            if (carte.choix.empty() || (tour > 1 && !carte.en_attente)) continue;
            ++comptes_.cartes;
            std::string cle = std::to_string(tour);
            for (const auto& p : carte.chemins) cle += p + '\0';
            std::vector<Choix> offerts;
            for (const auto& [ch, libelle] : carte.choix) offerts.push_back(ch);
            Choix choix = offerts.front();
            const auto h = melange(c.graine, cle);
            if (c.decisions == Cas::Decisions::ToutGarder) {
                for (auto ch : offerts)
                    if (ch == Choix::Garder) choix = ch;
            } else {
                choix = offerts[h % offerts.size()];
            }
            journal +=
                "  tour " + std::to_string(tour) + " carte " + carte.id + " [" +
                std::string(tesku_objets::noms_cbor(choix)[static_cast<std::size_t>(choix)]) +
                "] " + carte.titre;
            for (const auto& p : carte.chemins) journal += " « " + montrer(p) + " »";
            journal += "\n";
            // Going on without undo for what no longer fits the store keeps the decisions
            // already taken on those files: it is no decision on the files themselves.
            const bool sans_retour =
                choix == Choix::Garder &&
                carte.titre.starts_with("Il n'y a pas assez de place pour pouvoir défaire");
            if (sans_retour) sans_retour_ = true;
            for (const auto& p : carte.chemins) {
                if (tour == 1 && !sans_retour)
                    d.par_chemin[p].push_back(choix);
                else
                    vus.insert(p);
            }
            // A conflict is only where both sides changed the path.
            const bool conflit =
                std::find(offerts.begin(), offerts.end(), Choix::GarderMienne) != offerts.end();
            const auto change_par_la_personne = [&](const std::string& p) {
                const auto vient = origine_de.find(p);
                const std::string source = vient == origine_de.end() ? p : vient->second;
                for (const auto& q : {p, source}) {
                    if (chercher(b, q) != chercher(r, q)) return true;
                    for (auto it = premier_dessous(r, q); it != r.end() && sous(it->first, q); ++it)
                        if (chercher(b, it->first) != it->second) return true;
                    for (auto it = premier_dessous(b, q); it != b.end() && sous(it->first, q); ++it)
                        if (!r.contains(it->first)) return true;
                }
                return false;
            };
            for (const auto& p : carte.chemins)
                if (tour == 1 && conflit && !change_par_la_personne(p))
                    return "carte de conflit sans changement de la personne : « " + montrer(p) +
                           " » " + carte.titre + "\n" + journal;
            if (!carte.en_attente && carte.decision == choix) continue;
            auto rep = envoyer(Requete::RevueDecider{travail, carte.id, choix});
            if (code(rep) != "<decision>") return "décision : " + code(rep) + " " + message(rep);
        }
        return {};
    }

    // Runs one case from scratch; empty when every stage ended as the rules say.
    std::string derouler(const Cas& c, std::size_t essai, std::string& travail) {
        const fs::path reel =
            dossier_ / ("c" + std::to_string(c.graine) + "-" + std::to_string(essai));
        fs::create_directories(reel);
        sans_retour_ = false;
        Arbre b;
        for (const auto& o : c.base) appliquer(o, b, Disque(&reel));
        if (lire(reel) != b)
            return "la base n'a pas été écrite comme le modèle\n" + differences(lire(reel), b);
        couvrir_avec_preuve(reel);
        auto ouvert = envoyer(Requete::TravauxOuvrir{reel.string(), "claude"});
        auto* o = std::get_if<Reponse::TravailOuvert>(&ouvert);
        if (!o) return "ouverture : " + code(ouvert) + " " + message(ouvert);
        travail = o->travail;
        const fs::path copie = o->double_;
        Arbre cp = b;
        for (const auto& op : c.travail) appliquer(op, cp, Disque(&copie));
        Arbre r = b;
        for (const auto& op : c.personne) appliquer(op, r, Disque(&reel));
        auto fin = envoyer(Requete::TravauxFin{travail, 0});
        if (code(fin) != "<fin_travail>") return "fin : " + code(fin) + " " + message(fin);
        if (c.decisions == Cas::Decisions::ToutJeter) {
            // Discarding all sends the person's own side for every conflict, as the panel does.
            clore(travail);
            if (est_ouvert(travail)) return "tout jeter : le travail reste ouvert";
            const auto vu = lire(reel);
            if (vu != r) return "après tout jeter :\n" + differences(vu, r);
            return dossier_libre(reel);
        }
        const auto origine = origines(b, c.travail);
        std::string journal;
        Arbre avant_fusion;
        std::string e = fusion(c, reel, b, cp, r, origine, travail, journal, avant_fusion);
        if (e == "<jeté>") return {};
        if (!e.empty()) return e;
        return retours(c, reel, cp, avant_fusion, origine, travail, journal);
    }

    // The review, round after round until it closes, and the tree it leaves.
    std::string fusion(const Cas& c, const fs::path& reel, const Arbre& b, const Arbre& cp,
                       const Arbre& r, const std::map<std::string, std::string>& origine,
                       const std::string& travail, std::string& journal, Arbre& r2) {
        Decide d;
        r2 = r;                         // the person's tree with the late edits
        std::set<std::string> tardifs;  // paths edited after the decisions
        std::set<std::string> revus;    // paths of the cards of later rounds
        std::set<std::string> nommes;   // paths a reply names as not carried
        const bool refus_fusion = c.refus && !c.refus->au_retour;
        bool clos = false;
        // A subfolder of the person's that refuses every change, for the whole review.
        std::optional<LectureSeule> protege;
        std::string dossier_protege;
        for (int tour = 1; tour <= tours_au_plus && !clos; ++tour) {
            if (auto e = decider(c, travail, tour, d, revus, journal, b, r, origine); !e.empty())
                return e;
            if (tour == 1) {
                const Arbre avant = lire(reel);
                if (avant != r)
                    return "le dossier réel a bougé avant la fusion\n" + differences(avant, r);
                for (const auto& op : c.tard)
                    // A late chmod is the person's mode, kept as any other; late bytes are an
                    // edit the merge must not overwrite unasked.
                    if (appliquer(op, r2, Disque(&reel)) && op.genre != Genre::Chmod)
                        tardifs.insert(op.a);
                if (refus_fusion) armer(*c.refus, reel);
                if (lecture_seule_)
                    for (const auto& q : dossiers(r2, false)) {
                        dossier_protege = q;
                        protege.emplace(reel / q);
                        if (protege->erreur())
                            return "montage en lecture seule : " + *protege->erreur();
                        ++comptes_.montages;
                        break;
                    }
            }
            auto rep = fusionner(travail);
            fichiers_.desarmer();
            if (code(rep) != "<applique>" && refus_fusion && c.refus->code == ENOSPC && tour == 1) {
                // The data folder shares this disk: a full disk stops the plan, written down,
                // and the next apply resumes it.
                journal += "  arrêt : " + code(rep) + " " + message(rep) + "\n";
                ++comptes_.arrets;
                rep = fusionner(travail);
            }
            if (code(rep) == "INCOMPLET" && petit_disque_) {
                // The copy could not be kept whole on the full disk: the review opens in its
                // reduced form, where only discarding is possible, and that leaves the folder
                // as the person has it.
                ++comptes_.incomplets;
                protege.reset();
                clore(travail);
                if (est_ouvert(travail)) return "un double incomplet ne se ferme pas\n" + journal;
                if (lire(reel) != r2)
                    return "un double incomplet change le dossier :\n" +
                           differences(lire(reel), r2) + journal;
                r2 = lire(reel);
                return "<jeté>";
            }
            if (code(rep) != "<applique>")
                return "fusion (tour " + std::to_string(tour) + ") : " + code(rep) + " " +
                       message(rep) + "\n" + journal;
            const auto& a = std::get<Reponse::Applique>(rep);
            journal += "  réponse : " + bilan(rep) + "\n";
            for (const auto& i : a.incidents) {
                // Every path of the case is in the covered folder: that is never the reason.
                if (i.find("dossier couvert") != std::string::npos)
                    return std::string("raison fausse d'un refus : ")
                        .append(i)
                        .append("\n")
                        .append(journal);
                if (i.find(".tesku-") != std::string::npos)
                    return std::string("un refus nomme un fichier temporaire : ")
                        .append(i)
                        .append("\n")
                        .append(journal);
                nommes.insert(i.substr(0, i.find(" : ")));
            }
            if (refus_fusion && !a.incidents.empty()) ++comptes_.refus_nommes;
            if (tour > 1) ++comptes_.tours_de_plus;
            clos = a.clos;
        }
        if (!clos || est_ouvert(travail))
            return "la revue ne se ferme pas en " + std::to_string(tours_au_plus) + " tours\n" +
                   journal;

        protege.reset();
        const Arbre apres = lire(reel);
        Arbre attendu = attendu_fusion(b, cp, r2, d, origine);
        // A named path whose kind the job changed is two changes, the removal and the new
        // entry, and the reply does not say which was refused: there and below, the person's
        // entry or what the kept changes make may stand.
        const Arbre attendu_brut = attendu;
        std::set<std::string> deux_changements;
        for (const auto& p : nommes) {
            const auto nb = chercher(b, p);
            const auto nc = chercher(cp, p);
            if (nb && nc && nb->dossier != nc->dossier) deux_changements.insert(p);
        }
        // Nothing changed below the read-only folder, and each change the job made there is
        // named as refused.
        if (!dossier_protege.empty()) {
            for (const Arbre* x : std::initializer_list<const Arbre*>{&apres, &r2})
                for (const auto& [p, n] : *x)
                    if (sous(p, dossier_protege) && chercher(apres, p) != chercher(r2, p))
                        return "« " + montrer(p) +
                               " » a changé dans un dossier en lecture seule\n" + journal;
            // A new folder named as refused takes what it would have held with it.
            const auto dans_un_nomme = [&](const std::string& p) {
                return std::any_of(nommes.begin(), nommes.end(),
                                   [&](const std::string& q) { return sous(p, q); });
            };
            for (const auto& [p, n] : attendu)
                if (sous(p, dossier_protege) && chercher(r2, p) != n && !nommes.contains(p) &&
                    !dans_un_nomme(p) && !(origine.contains(p) && nommes.contains(origine.at(p))))
                    return "« " + montrer(p) + " » n'est pas nommé parmi les refus\n" + journal;
        }
        // What a reply names as not carried stays as the person has it; a move's former path
        // with it.
        // An edit made after the decisions is never overwritten unasked: it stays unless a
        // card of a later round let the job's version in.
        std::set<std::string> ouverts = nommes;
        for (const auto& p : tardifs)
            if (!revus.contains(p)) ouverts.insert(p);
        // A named folder holds back what the job would have put in it.
        {
            std::set<std::string> tous;
            for (const Arbre* x : std::initializer_list<const Arbre*>{&attendu, &r2, &cp})
                for (const auto& [q, n] : *x) tous.insert(q);
            const std::set<std::string> noms = ouverts;
            for (const auto& q : tous)
                for (const auto& nom : noms)
                    if (sous(q, nom) && !r2.contains(q)) ouverts.insert(q);
        }
        for (const auto& [vers, de] : origine)
            if (ouverts.contains(vers) || ouverts.contains(de)) {
                ouverts.insert(de);
                ouverts.insert(vers);
            }
        // Deepest first, so that what stays inside a folder is known when the folder is.
        for (const auto& p : std::vector(ouverts.rbegin(), ouverts.rend())) {
            // Where the job changed a file into a folder or back, a kept removal of the old entry
            // is a change of its own, which lands though the new entry is refused, unless the
            // person keeps something in the folder.
            const auto nb = chercher(b, p);
            const auto nc = chercher(cp, p);
            const auto choix = d.par_chemin.find(p);
            bool garde_dessous = false;
            for (auto it = premier_dessous(attendu, p); it != attendu.end() && sous(it->first, p);
                 ++it)
                if (r2.contains(it->first)) garde_dessous = true;
            if (nb && nc && nb->dossier != nc->dossier && choix != d.par_chemin.end() &&
                gardant(choix->second.front()) && chercher(r2, p) == nb && !tardifs.contains(p) &&
                !garde_dessous) {
                attendu.erase(p);
                continue;
            }
            if (const auto n = chercher(r2, p))
                attendu[p] = *n;
            else
                attendu.erase(p);
        }
        // A refused entry that stays inside its folder keeps the folder: the job's file that was
        // to take the folder's place waits on it, and stays out.
        for (auto& [p, n] : attendu)
            if (!n.dossier && !vide(attendu, p))
                if (const auto ancien = chercher(r2, p); ancien && ancien->dossier) n = *ancien;
        // A folder the merge made only to hold what was refused goes again, once empty; one
        // kept as a change of its own stays.
        for (bool encore = true; encore;) {
            encore = false;
            for (auto it = attendu.begin(); it != attendu.end();) {
                const auto choix = d.par_chemin.find(it->first);
                const bool garde = choix != d.par_chemin.end() && gardant(choix->second.back());
                if (it->second.dossier && !r2.contains(it->first) && !garde &&
                    vide(attendu, it->first)) {
                    it = attendu.erase(it);
                    encore = true;
                } else {
                    ++it;
                }
            }
        }
        // The cards of later rounds decide their paths anew: there the person's version or
        // the job's may stand, and nothing else.
        Decide tout_garde;
        for (const auto& [p, v] : d.par_chemin) tout_garde.par_chemin[p] = {Choix::Garder};
        for (const auto& p : revus) tout_garde.par_chemin[p] = {Choix::Garder};
        const Arbre sien = attendu_fusion(b, cp, r2, tout_garde, origine);
        const auto libre = [&](const std::string& p) {
            for (const auto& q : revus)
                if (p == q || sous(p, q) || sous(q, p) || p == nom_assistant(q)) return true;
            return false;
        };
        std::string ecarts;
        std::set<std::string> chemins;
        for (const Arbre* x : std::initializer_list<const Arbre*>{&apres, &attendu, &sien})
            for (const auto& [p, n] : *x) chemins.insert(p);
        for (const auto& p : chemins) {
            const auto vu = chercher(apres, p);
            const auto voulu = chercher(attendu, p);
            if (vu == voulu) continue;
            const auto assistant = std::find_if(
                revus.begin(), revus.end(), [&](const auto& q) { return p == nom_assistant(q); });
            if (assistant != revus.end() && vu && !vu->dossier) {
                auto sa = chercher(cp, *assistant);
                if (sa) sa->mode = bits_d_un_nouveau(sa->mode);
                if (vu == sa) continue;
            }
            const auto dans_deux = [&](const std::string& x) {
                return std::any_of(deux_changements.begin(), deux_changements.end(),
                                   [&](const std::string& q) { return x == q || sous(x, q); });
            };
            const bool origine_dans_deux =
                std::any_of(origine.begin(), origine.end(),
                            [&](const auto& x) { return x.second == p && dans_deux(x.first); });
            if ((dans_deux(p) || origine_dans_deux) &&
                (vu == chercher(r2, p) || vu == chercher(attendu_brut, p)))
                continue;
            // A move whose old path the person edited after the decisions lands the job's file
            // at its new path and leaves the person's at the old one.
            if (std::any_of(
                    origine.begin(), origine.end(),
                    [&](const auto& x) { return x.first == p && tardifs.contains(x.second); }) &&
                vu == chercher(sien, p))
                continue;
            // A refused move and change may land as the move alone: the file at its new path
            // with the bytes it had.
            const auto vers_de = std::find_if(origine.begin(), origine.end(), [&](const auto& x) {
                return (x.first == p || x.second == p) &&
                       (nommes.contains(x.first) || nommes.contains(x.second));
            });
            if (vers_de != origine.end() &&
                (p == vers_de->second ? !vu.has_value() : vu == chercher(r2, vers_de->second)))
                continue;
            if (libre(p) &&
                (vu == chercher(r2, p) || vu == chercher(sien, p) || (vu && vu->dossier)))
                continue;
            ecarts +=
                "  « " + montrer(p) + " » : " + decrire(vu) + ", attendu " + decrire(voulu) + "\n";
        }
        if (!ecarts.empty()) return "après la fusion :\n" + ecarts + journal;
        if (c.refus || !revus.empty())
            if (auto e = dossier_libre(reel); !e.empty()) return e + journal;
        return {};
    }

    // The person's work after the merge, the undo with its choices, and a second undo.
    std::string retours(const Cas& c, const fs::path& reel, const Arbre& cp, const Arbre& r,
                        const std::map<std::string, std::string>& origine,
                        const std::string& travail, std::string& journal) {
        const Arbre fusionne = lire(reel);
        Arbre actuel = fusionne;
        for (const auto& op : c.apres)
            if (appliquer(op, actuel, Disque(&reel))) journal += "  ensuite " + decrire(op) + "\n";
        (void)cp;
        const bool refus_retour = c.refus && c.refus->au_retour;
        std::set<std::string> deja_offerts;
        for (int fois = 1; fois <= 2; ++fois) {
            auto plan = envoyer(Requete::RetourPlan{travail, std::nullopt});
            auto* p = std::get_if<Reponse::PlanRetour>(&plan);
            if (!p)
                return "plan de retour " + std::to_string(fois) + " : " + code(plan) + " " +
                       message(plan) + "\n" + journal;
            const std::string id = p->vue.plan;
            std::vector<LigneRetour> lignes;
            std::vector<std::pair<std::string, std::string>> choix;
            std::map<std::string, int> par_chemin;
            for (const auto& l : p->vue.lignes) {
                LigneRetour lr{l.chemin, l.cas, l.retenu.value_or("")};
                if (c.retour_au_hasard && !l.choix.empty()) {
                    lr.choix = l.choix[melange(c.graine, l.chemin + std::to_string(fois)) %
                                       l.choix.size()];
                    choix.emplace_back(l.chemin, lr.choix);
                }
                ++par_chemin[l.chemin];
                lignes.push_back(lr);
            }
            bool propre = true;
            if (fois == 2)
                for (const auto& l : lignes) {
                    const auto vient = origine.find(l.chemin);
                    if (chercher(actuel, l.chemin) == chercher(r, l.chemin) &&
                        (vient == origine.end() ||
                         chercher(actuel, vient->second) == chercher(r, vient->second)))
                        propre = false;
                }
            std::string texte;
            for (const auto& l : lignes)
                texte += "  " + l.cas + " « " + montrer(l.chemin) + " » " + l.choix + "\n";
            journal += "  plan " + std::to_string(fois) + " :\n" + texte;
            // After an undo, a second plan offers only what did not come back: nothing at all
            // when everything did.
            if (fois == 2 && !propre)
                return "le second retour offre ce qui est revenu au premier\n" + journal;
            if (fois == 2 && lignes.empty()) return {};
            if (fois == 2) ++comptes_.seconds_plans;
            comptes_.choix_de_retour += choix.size();
            if (!choix.empty()) {
                auto choisi = envoyer(Requete::RetourChoisir{id, choix});
                if (code(choisi) != "<plan_retour>")
                    return "choix du retour : " + code(choisi) + " " + message(choisi) + "\n" +
                           journal;
            }
            const bool arme = refus_retour && fois == 1;
            if (arme) armer(*c.refus, reel);
            auto defait = executer(id);
            fichiers_.desarmer();
            if (code(defait) != "<fait>")
                return "retour " + std::to_string(fois) + " : " + code(defait) + " " +
                       message(defait) + "\n" + journal;
            journal += "  retour " + std::to_string(fois) + " : " + message(defait) + "\n";
            // The reply names only what the plan holds: its lines, where a moved file came
            // from, the names things are put back under, and the folders the merge made.
            for (const auto& q : chemins_cites(message(defait))) {
                const bool connu =
                    par_chemin.contains(q) || est_dossier(fusionne, q) ||
                    std::any_of(lignes.begin(), lignes.end(), [&](const LigneRetour& l) {
                        const auto vient = origine.find(l.chemin);
                        return q == nom_retour(l.chemin) ||
                               (vient != origine.end() &&
                                (q == vient->second || q == nom_retour(vient->second)));
                    });
                if (!connu)
                    return "le retour " + std::to_string(fois) + " nomme « " + montrer(q) +
                           " », qu'aucune ligne ne montre\n" + journal;
            }
            std::set<std::string> refuses =
                arme ? chemins_cites(message(defait)) : std::set<std::string>{};
            // A line is refused under its path or its former one; a full data disk stops the
            // undo, and the lines it did not try stay as they are.
            if (arme) {
                const bool arret = arrete(message(defait));
                // A folder that cannot be made holds back what was to come back inside it.
                const auto sous_un_refus = [&](const std::string& q) {
                    return std::any_of(refuses.begin(), refuses.end(),
                                       [&](const std::string& x) { return sous(q, x); });
                };
                for (const auto& l : lignes) {
                    const auto vient = origine.find(l.chemin);
                    if (arret || (vient != origine.end() && (refuses.contains(vient->second) ||
                                                             sous_un_refus(vient->second))))
                        refuses.insert(l.chemin);
                }
                // Stopped, it has not yet taken away the folders the merge made.
                if (arret)
                    for (const auto& [q, n] : fusionne)
                        if (n.dossier) refuses.insert(q);
            }
            if (!refuses.empty()) ++comptes_.retours_refuses;
            const Arbre revenu = lire(reel);
            const Arbre voulu = attendu_retour(actuel, r, fusionne, lignes, origine, refuses);
            bool ecart = revenu != voulu;
            if (ecart && arme && arrete(message(defait))) {
                // Stopped by a full disk: each line is either done or left as it was, and so is
                // a folder the merge made that the undo had not yet taken away, though it took
                // a file's place.
                const Arbre fait = attendu_retour(actuel, r, fusionne, lignes, origine, {});
                std::set<std::string> tous;
                for (const Arbre* x : std::initializer_list<const Arbre*>{&fait, &voulu, &revenu})
                    for (const auto& [q, n] : *x) tous.insert(q);
                ecart = std::any_of(tous.begin(), tous.end(), [&](const std::string& q) {
                    const auto v = chercher(revenu, q);
                    return v != chercher(fait, q) && v != chercher(voulu, q) &&
                           v != chercher(actuel, q);
                });
            }
            if (ecart)
                return "après le retour " + std::to_string(fois) + " :\n" +
                       differences(revenu, voulu) + journal;
            actuel = revenu;
            if (!refus_retour && !sans_retour_ && c.apres.empty() && !c.retour_au_hasard &&
                fois == 1 && actuel != r)
                return "le retour sans choix ne rend pas le dossier d'avant la fusion :\n" +
                       differences(actuel, r) + journal;
        }
        return {};
    }

    // The shortest list of the job's and the person's operations that still fails.
    Cas reduire(Cas c, std::string& echec) {
        std::size_t essai = 1;
        for (bool encore = true; encore;) {
            encore = false;
            for (auto* liste : {&c.travail, &c.personne, &c.tard, &c.apres, &c.base})
                for (std::size_t i = 0; i < liste->size(); ++i) {
                    Cas petit = c;
                    auto* l = liste == &c.travail    ? &petit.travail
                              : liste == &c.personne ? &petit.personne
                              : liste == &c.apres    ? &petit.apres
                              : liste == &c.tard     ? &petit.tard
                                                     : &petit.base;
                    l->erase(l->begin() + static_cast<std::ptrdiff_t>(i));
                    auto e = jouer(petit, essai++);
                    // Only the same kind of failure counts: a smaller case failing otherwise
                    // shows another fault.
                    if (e.empty() || e.substr(0, e.find(' ')) != echec.substr(0, echec.find(' ')))
                        continue;
                    c = petit;
                    echec = e;
                    encore = true;
                    --i;
                }
        }
        return c;
    }

    static std::string raconter(const Cas& c) {
        std::string r = "graine " + std::to_string(c.graine) +
                        " (GRUV_MODELE_GRAINE=" + std::to_string(c.graine) + "), décisions " +
                        std::to_string(static_cast<int>(c.decisions)) +
                        (c.retour_au_hasard ? ", retour au hasard" : "") + "\n";
        if (c.refus)
            r += " refus " + std::string(std::strerror(c.refus->code)) + " à l'appel " +
                 std::to_string(static_cast<int>(c.refus->appel)) + " n°" +
                 std::to_string(c.refus->n) + " sous « " + c.refus->sous + " »" +
                 (c.refus->au_retour ? " au retour" : "") + "\n";
        r += " base :\n";
        for (const auto& o : c.base) r += "  " + decrire(o) + "\n";
        r += " travail :\n";
        for (const auto& o : c.travail) r += "  " + decrire(o) + "\n";
        r += " personne :\n";
        for (const auto& o : c.personne) r += "  " + decrire(o) + "\n";
        r += " après les décisions :\n";
        for (const auto& o : c.tard) r += "  " + decrire(o) + "\n";
        r += " ensuite :\n";
        for (const auto& o : c.apres) r += "  " + decrire(o) + "\n";
        return r;
    }

    void SetUp() override {
        Service::SetUp();
        enregistrer_cle();
    }

    // Runs the seeds and reports each failing one, shrunk.
    void graines(const std::vector<std::uint64_t>& liste) {
        std::size_t echecs = 0;
        std::size_t n = 0;
        for (const auto g : liste) {
            // A fresh data folder now and then keeps the journal, which each undo reads whole,
            // small.
            if (++n % 25 == 0) {
                donnees_ = donnees_.parent_path() / ("donnees-" + std::to_string(n));
                demarrer();
                enregistrer_cle();
            }
            const Cas c = tirer_cas(g);
            ++comptes_.cas;
            auto e = jouer(c, 0);
            if (e.empty()) continue;
            const Cas petit = reduire(c, e);
            ADD_FAILURE() << raconter(petit) << e;
            if (++echecs >= variable("GRUV_MODELE_ECHECS", 3)) break;
        }
    }
    std::vector<std::uint64_t> liste_graines(std::uint64_t cas) {
        if (const char* g = std::getenv("GRUV_MODELE_GRAINE"))
            return {std::strtoull(g, nullptr, 10)};
        std::vector<std::uint64_t> liste;
        const std::uint64_t debut = variable("GRUV_MODELE_DEBUT", 1);
        for (std::uint64_t g = debut; g < debut + cas; ++g) liste.push_back(g);
        return liste;
    }
};

TEST_F(Modele, GrainesTirees) {
    graines(liste_graines(variable("GRUV_MODELE_CAS", 120)));
    const auto& n = comptes_;
    std::cout << n.cas << " cas, " << n.cartes << " cartes décidées, " << n.tours_de_plus
              << " tours après le premier, " << n.refus_nommes << " fusions avec un refus nommé, "
              << n.arrets << " arrêts sur disque plein, " << n.retours_refuses
              << " retours avec un refus, " << n.choix_de_retour << " choix de retour, "
              << n.seconds_plans << " seconds plans non vides\n";
}

// The same cases with a subfolder of the person's mounted read-only before the merge: what the
// job changed there is refused by the file system itself and named, the rest lands, the review
// closes and the undo brings back what landed.
TEST_F(Modele, GrainesAvecUnSousDossierEnLectureSeule) {
    {
        const fs::path essai = dossier_ / "essai-montage";
        fs::create_directories(essai);
        LectureSeule l(essai);
        if (l.erreur()) GTEST_SKIP() << "no read-only mount can be made here: " << *l.erreur();
    }
    lecture_seule_ = true;
    graines(liste_graines(variable("GRUV_MODELE_CAS_MONTAGE", 20)));
    EXPECT_GT(comptes_.montages, 0u);
}

// The same cases with the data folder on a small disk of its own, which the versions of large
// files fill: a merge that meets the full disk stops with nothing half done, and the rules
// hold for every case that goes through.
TEST_F(Modele, GrainesSurUnPetitDisqueDeDonnees) {
    const fs::path petit = dossier_ / "petit";
    fs::create_directories(petit);
    if (::mount("tmpfs", petit.c_str(), "tmpfs", 0, "size=16m,mode=700") != 0)
        GTEST_SKIP() << "no small disk can be mounted here: " << std::strerror(errno);
    donnees_ = petit / "donnees";
    petit_disque_ = true;
    demarrer();
    enregistrer_cle();
    graines(liste_graines(variable("GRUV_MODELE_CAS_PETIT", 20)));
    std::cout << comptes_.cas << " cas, " << comptes_.incomplets << " doubles incomplets\n";
    hote_.reset();
    ::umount2(petit.c_str(), MNT_DETACH);
}

// Cases written out, one for each fault the drawn ones found; each runs as its own test.
// Drawn decisions follow the seed: a case found by a seed keeps it.
Cas cas_fixe(std::vector<Op> base, std::vector<Op> travail, std::vector<Op> personne = {},
             Cas::Decisions decisions = Cas::Decisions::ToutGarder, std::uint64_t graine = 0) {
    Cas c;
    c.graine = graine;
    c.base = std::move(base);
    c.travail = std::move(travail);
    c.personne = std::move(personne);
    c.decisions = decisions;
    return c;
}

Cas cas_apres(Cas c, std::vector<Op> apres) {
    c.apres = std::move(apres);
    return c;
}
// The undo, or the merge, meets the refusal `code` on the first call of that kind.
Cas cas_refus(Cas c, int code, plateforme::Appel appel, bool au_retour = true) {
    c.refus = Refus{code, appel, 1, {}, au_retour};
    return c;
}

struct CasNomme {
    const char* nom;
    Cas cas;
};

const std::vector<CasNomme>& cas_fixes() {
    using G = Genre;
    static const std::vector<CasNomme> liste{
        // The folders a merge made, deep ones included, go again on undo.
        {"DossiersCreesRetiresAuRetour",
         cas_fixe({Op(G::Creer, "a.txt", {}, "un\n")},
                  {Op(G::Creer, ".github/workflows/ci.yml", {}, "on: push\n"),
                   Op(G::Creer, "neuf/profond/x.txt", {}, "x\n")})},
        // A folder the job replaced by a file: the merge empties it, and undo brings back its
        // files and the folder.
        {"DossierRemplaceParUnFichier",
         cas_fixe({Op(G::Creer, "src/sous/k.py", {}, "k\n")},
                  {Op(G::DossierEnFichier, "src", {}, "plus un dossier\n")})},
        // A file the job replaced by a folder of files comes back in its place.
        {"FichierRemplaceParUnDossier",
         cas_fixe({Op(G::Creer, "a.txt", {}, "un\n", 0755)},
                  {Op(G::FichierEnDossier, "a.txt", {}, "dedans", 0644, 3)})},
        // A new file in a folder that replaces a real file is no conflict of the person's.
        {"PasDeConflitSousUnFichierRemplace",
         cas_fixe({Op(G::Creer, "b c.txt", {}, "un\n")},
                  {Op(G::FichierEnDossier, "b c.txt", {}, "neuf", 0644, 2)}, {},
                  Cas::Decisions::Hasard)},
        // A `chmod 600` the person made while the job ran stays through the merge.
        {"ModeDeLaPersonneGarde",
         cas_fixe({Op(G::Creer, "cle.pem", {}, "clé\n")},
                  {Op(G::Modifier, "cle.pem", {}, "autre clé\n")}, {Op(G::Prive, "cle.pem")})},
        // The same over an executable: the job changed its bytes, not its mode, so the
        // execute bits the person took away stay away.
        {"ModeDeLaPersonneGardeSurUnExecutable",
         cas_fixe({Op(G::Creer, "outil.sh", {}, "echo\n", 0755)},
                  {Op(G::Modifier, "outil.sh", {}, "echo 2\n")}, {Op(G::Prive, "outil.sh")},
                  Cas::Decisions::ToutGarder, 3623)},
        // A file the job only moved keeps, at its new path, the mode the person gave it.
        {"ModeDeLaPersonneGardeApresUnDeplacement",
         cas_fixe({Op(G::Creer, "outil.sh", {}, "echo\n", 0755)},
                  {Op(G::Deplacer, "outil.sh", "bin/outil.sh")}, {Op(G::Prive, "outil.sh")},
                  Cas::Decisions::ToutGarder, 1627)},
        // A file moved onto a path the base held, and on from there: it is the file it was,
        // moved, and the base's file at that path is deleted.
        {"DeplacementParUnCheminDeLaBase",
         cas_fixe(
             {Op(G::Creer, "données.json", {}, "d\n", 0755), Op(G::Creer, "été.txt", {}, "e\n")},
             {Op(G::Supprimer, "été.txt"), Op(G::Deplacer, "données.json", "été.txt"),
              Op(G::Deplacer, "été.txt", "docs1/été.txt")})},
        // A private file the job deleted comes back private.
        {"FichierPriveRecreePrive",
         cas_fixe({Op(G::Creer, "id_ed25519", {}, "secret\n", 0600)},
                  {Op(G::Supprimer, "id_ed25519"), Op(G::Creer, "autre.txt", {}, "a\n")})},
        // An empty folder the job removed is made again on undo.
        {"DossierVideRetireRevient",
         cas_fixe({Op(G::CreerDossierVide, "vide"), Op(G::Creer, "a.txt", {}, "un\n")},
                  {Op(G::SupprimerDossierVide, "vide")})},
        // An empty folder the job replaced by a file comes back: the journal keeps both
        // records of the path, and the undo removes the file before it makes the folder.
        {"DossierVideRemplaceParUnFichier",
         cas_fixe({Op(G::CreerDossierVide, "vide")},
                  {Op(G::DossierEnFichier, "vide", {}, "plus vide\n")})},
        // A file the person changed, which the job replaced by a folder of files: keeping both
        // sides keeps the person's file, and the files below it are refused for that reason.
        {"FichierGardeAuLieuDuDossier",
         cas_fixe({Op(G::Creer, "k.py", {}, "k\n")},
                  {Op(G::FichierEnDossier, "k.py", {}, "dedans", 0644, 1)},
                  {Op(G::Modifier, "k.py", {}, "à moi\n")}, Cas::Decisions::Hasard, 385)},
        // A file the job moved and made executable lands executable, and undo takes the bit
        // back.
        {"DeplaceEtRenduExecutable",
         cas_fixe({Op(G::Creer, "x.sh", {}, "echo\n")},
                  {Op(G::Deplacer, "x.sh", "bin/x.sh"), Op(G::ExecutableOui, "bin/x.sh")})},
        // A file moved and changed into a folder that does not come (its file stays): the move
        // is refused, and the old path keeps the person's bytes.
        {"DeplaceModifieRefuseLaisseLAncienChemin",
         cas_fixe({Op(G::Creer, "élan2/z", {}, "contenu 895126\n"),
                   Op(G::Creer, "élan2/b c.txt", {}, "b\n")},
                  {Op(G::FichierEnDossier, "élan2/b c.txt", {}, "dedans", 0644, 2),
                   Op(G::DeplacerModifier, "élan2/z", "élan2/b c.txt/README", "")},
                  {}, Cas::Decisions::Hasard, 628)},
        // The execute bits the job set or cleared, alone or with new bytes, go back on undo.
        {"BitsDExecutionRendusAuRetour",
         cas_fixe({Op(G::Creer, "a.sh", {}, "a\n"), Op(G::Creer, "b.sh", {}, "b\n", 0755),
                   Op(G::Creer, "c.sh", {}, "c\n"), Op(G::Creer, "d.txt", {}, "d\n")},
                  {Op(G::ExecutableOui, "a.sh"), Op(G::ExecutableNon, "b.sh"),
                   Op(G::ExecutableOui, "c.sh"), Op(G::Modifier, "c.sh", {}, "c2\n"),
                   Op(G::Modifier, "d.txt", {}, "d2\n")})},
        // A file the undo makes anew (the job deleted it, or moved and changed it) gets back the
        // mode it had.
        // A file the job only moved, which the person deleted after the merge, comes back at
        // its old path with its mode from before; so does one in a folder the job renamed.
        {"DeplaceSupprimeApresRevientAvecSonMode",
         cas_apres(cas_fixe({Op(G::Creer, "outil.sh", {}, "echo\n", 0755)},
                            {Op(G::Deplacer, "outil.sh", "bin/outil.sh")}),
                   {Op(G::Supprimer, "bin/outil.sh")})},
        {"DossierRenommeSupprimeApresRevientAvecSonMode",
         cas_apres(cas_fixe({Op(G::Creer, "src/outil.sh", {}, "echo\n", 0711)},
                            {Op(G::RenommerDossier, "src", "lib/src")}),
                   {Op(G::Supprimer, "lib/src/outil.sh")})},
        // A folder the job renamed: its file, chmodded by the person after the merge, comes
        // back under its old name as it was before the job.
        {"DossierRenommeRevientAvecSonMode",
         cas_apres(cas_fixe({Op(G::Creer, "élan0/b c.txt", {}, "b\n", 0755)},
                            {Op(G::RenommerDossier, "élan0", "lib2/été.txt")}),
                   {Op(G::Chmod, "lib2/été.txt/b c.txt", {}, {}, 0700)})},
        // A file that was owner-only before the job, which the person opened after the merge,
        // is owner-only again once undone.
        {"PriveRouvertApresRedevientPrive",
         cas_apres(
             cas_fixe({Op(G::Creer, "cle", {}, "k\n", 0600)}, {Op(G::Modifier, "cle", {}, "k2\n")}),
             {Op(G::Chmod, "cle", {}, {}, 0644)})},
        // After an undo that brought everything back, a second plan has no line: a moved file
        // the person deleted, a file the job made that the person deleted, and a folder the job
        // replaced by a file the person deleted.
        {"SecondRetourVideApresUnDeplacement",
         cas_apres(cas_fixe({Op(G::Creer, "docs2/notes.md", {}, "n\n", 0600)},
                            {Op(G::Deplacer, "docs2/notes.md", "b c.txt")}),
                   {Op(G::Supprimer, "b c.txt")})},
        {"SecondRetourVideApresUnFichierCreeSupprime",
         cas_apres(cas_fixe({}, {Op(G::Creer, "test2/src0/z", {}, "z\n", 0700)}),
                   {Op(G::Supprimer, "test2/src0/z")})},
        {"SecondRetourVideApresUnDossierRemplaceSupprime",
         cas_apres(cas_fixe({Op(G::Creer, "un/deux/trois/fond.txt", {}, "f\n")},
                            {Op(G::DossierEnFichier, "un/deux", {}, "plus un dossier\n")}),
                   {Op(G::Supprimer, "un/deux")})},
        // A moved and changed file whose undo is refused on removing it from its new path by a
        // folder on another disk: nothing of it comes back, not even at its old path.
        {"RetourRefuseDUnDeplacementNeLeDoublePas",
         cas_refus(cas_fixe({Op(G::Creer, "README", {}, "r\n", 0755)},
                            {Op(G::DeplacerModifier, "README", "élan0/n\nl1/README", "r2\n")}),
                   EXDEV, plateforme::Appel::Supprimer)},
        // A moved file whose undo cannot write it back at its old path stays where the job
        // put it: it is never removed from there before it is back.
        {"RetourRefuseALAncienCheminLaisseLeFichier",
         cas_refus(cas_fixe({Op(G::Creer, "notes.md", {}, "n\n")},
                            {Op(G::Deplacer, "notes.md", "vide/b c.txt")}),
                   EACCES, plateforme::Appel::Renommer)},
        // A moved file whose old name the person took again after the merge comes back
        // beside it under another name, and leaves the path the job moved it to.
        {"DeplaceRevientSousUnAutreNom",
         cas_apres(cas_fixe({Op(G::Creer, "élan0/n\nl2/été.txt", {}, "e\n")},
                            {Op(G::DeplacerModifier, "élan0/n\nl2/été.txt",
                                "élan0/lib0/b c.txt/x.sh", "e2\n")}),
                   {Op(G::Creer, "élan0/n\nl2/été.txt", {}, "à moi\n")})},
        // A file the job turned into a folder, which the person changed too and keeps: what
        // the job made inside the folder is left out, named, and the review closes.
        {"RevueCloseSousUnFichierGarde",
         cas_fixe({Op(G::Creer, "lib1/Ωmega.c", {}, "o\n")},
                  {Op(G::FichierEnDossier, "lib1/Ωmega.c", {}, "dedans", 0644, 2),
                   Op(G::Beaucoup, "lib1/Ωmega.c/node_modules", {}, {}, 0644, 5)},
                  {Op(G::Ajouter, "lib1/Ωmega.c", {}, "et moi\n")})},
        // An undo of a chmod stopped by a full data disk does not count the file as back
        // while its mode is not.
        {"RetourDUnChmodArreteParLeDisquePlein",
         cas_refus(cas_fixe({Op(G::Creer, "docs2/été.txt", {}, "e\n", 0711)},
                            {Op(G::ExecutableNon, "docs2/été.txt")}),
                   ENOSPC, plateforme::Appel::Renommer)},
        {"FichiersRefaitsAvecLeurMode",
         cas_fixe({Op(G::Creer, "x.sh", {}, "x\n", 0755), Op(G::Creer, "a.txt", {}, "a\n"),
                   Op(G::Creer, "y.sh", {}, "y\n", 0755), Op(G::Creer, "cle", {}, "k\n", 0600)},
                  {Op(G::Supprimer, "x.sh"), Op(G::Supprimer, "a.txt"), Op(G::Supprimer, "cle"),
                   Op(G::DeplacerModifier, "y.sh", "bin/y.sh", "y2\n")})},
        // An undo that cannot make again the folder the job had replaced by a file leaves the
        // file where it is: the path is not left empty.
        {"RetourRefuseDUnDossierGardeLeFichier",
         cas_refus(cas_fixe({Op(G::Creer, "docs2/test0/été.txt", {}, "e\n", 0700)},
                            {Op(G::DossierEnFichier, "docs2/test0", {}, "plus un dossier\n")}),
                   EROFS, plateforme::Appel::CreerDossier)},
        // A file the person changed, which the job turned into a folder that the person's
        // folder refuses: the file stays as the person had it.
        {"FichierDevenuDossierRefuseResteALaPersonne",
         cas_refus(
             cas_fixe({Op(G::Creer, "notes.md", {}, "n\n", 0755)},
                      {Op(G::FichierEnDossier, "notes.md", {}, "dedans", 0644, 3)},
                      {Op(G::Modifier, "notes.md", {}, "à moi\n")}, Cas::Decisions::Hasard, 2825),
             EROFS, plateforme::Appel::CreerDossier, false)},
        // A file the job turned into a folder of folders, whose removal the person's folder
        // refuses: nothing is made below the file that stays, and the review closes.
        {"RetraitRefuseLaisseLeFichierSansDossierDessous",
         cas_refus(cas_fixe({Op(G::Creer, "a.txt", {}, "a\n", 0600),
                             Op(G::Creer, "docs2/README", {}, "r\n")},
                            {Op(G::FichierEnDossier, "docs2/README", {}, "dedans", 0644, 1),
                             Op(G::Deplacer, "a.txt", "docs2/README/lib0/x.txt")}),
                   EROFS, plateforme::Appel::Supprimer, false)},
        // New folders in a new folder the person's folder refuses: none is made, so none is
        // the merge's, and the undo leaves the empty folder the person makes there afterwards.
        {"DossiersSousUnDossierRefuseNeSontPasDeLaFusion",
         cas_apres(cas_refus(cas_fixe({Op(G::Creer, "lib0/k.py", {}, "k\n", 0600)},
                                      {Op(G::Beaucoup, "lib0/nm/nm", {}, {}, 0644, 2)}),
                             EROFS, plateforme::Appel::CreerDossier, false),
                   {Op(G::CreerDossierVide, "lib0/nm/nm")})},
    };
    return liste;
}

TEST_F(Modele, CasFixes) {
    std::size_t essai = 1000;
    for (const auto& [nom, c] : cas_fixes()) {
        SCOPED_TRACE(nom);
        const auto e = jouer(c, essai++);
        EXPECT_TRUE(e.empty()) << nom << "\n" << raconter(c) << e;
    }
}

// A job whose undo would not fit in one plan is refused with nothing touched, though its merge
// plan alone would fit; with its big folder unchecked, the rest merges and undoes.
TEST_F(Modele, FusionDontLeRetourNeTiendraitPas) {
    const fs::path reel = dossier_ / "gros";
    fs::create_directories(reel);
    Arbre b;
    appliquer(Op(Genre::Creer, "a.txt", {}, "un\n"), b, Disque(&reel));
    couvrir_avec_preuve(reel);
    auto ouvert = envoyer(Requete::TravauxOuvrir{reel.string(), "claude"});
    auto* o = std::get_if<Reponse::TravailOuvert>(&ouvert);
    ASSERT_TRUE(o) << message(ouvert);
    const std::string travail = o->travail;
    Arbre cp = b;
    const fs::path copie = o->double_;
    appliquer(Op(Genre::Beaucoup, "node_modules/@paquets-du-projet/un-paquet-au-nom-long/lib", {},
                 {}, 0644, 1100),
              cp, Disque(&copie));
    appliquer(Op(Genre::Modifier, "a.txt", {}, "deux\n"), cp, Disque(&copie));
    ASSERT_EQ(code(envoyer(Requete::TravauxFin{travail, 0})), "<fin_travail>");

    // Keeps every card, or all but those under the folder.
    const auto decider = [&](bool avec_le_dossier) {
        auto cartes = envoyer(Requete::RevueCartes{travail});
        auto* rv = std::get_if<Reponse::Revue>(&cartes);
        ASSERT_TRUE(rv);
        for (const auto& carte : rv->vue.cartes) {
            if (carte.choix.empty()) continue;
            const bool dessous =
                std::any_of(carte.chemins.begin(), carte.chemins.end(),
                            [](const std::string& p) { return p.starts_with("node_modules"); });
            const Choix choix = dessous && !avec_le_dossier ? Choix::Jeter : Choix::Garder;
            ASSERT_EQ(code(envoyer(Requete::RevueDecider{travail, carte.id, choix})), "<decision>");
        }
    };
    decider(true);
    auto refus = fusionner(travail);
    EXPECT_EQ(code(refus), "plan_trop_grand");
    // The person reads why in words, not the limit's internal measure.
    for (const char* interne : {"son retour :", "tiendrait", "octets"})
        EXPECT_EQ(message(refus).find(interne), std::string::npos) << message(refus);
    EXPECT_NE(message(refus).find("node_modules"), std::string::npos) << message(refus);
    EXPECT_NE(message(refus).find("⌘J"), std::string::npos) << message(refus);
    EXPECT_EQ(lire(reel), b) << differences(lire(reel), b);

    // Unchecking the folder: every card under it is left out.
    decider(false);
    auto rep = fusionner(travail);
    ASSERT_EQ(code(rep), "<applique>") << message(rep);
    Arbre attendu = b;
    attendu["a.txt"] = *chercher(cp, "a.txt");
    EXPECT_EQ(lire(reel), attendu) << differences(lire(reel), attendu);

    auto plan = envoyer(Requete::RetourPlan{travail, std::nullopt});
    auto* p = std::get_if<Reponse::PlanRetour>(&plan);
    ASSERT_TRUE(p) << message(plan);
    auto defait = envoyer(Requete::RetourExecuter{p->vue.plan, std::nullopt});
    if (std::holds_alternative<Reponse::PresenceRequise>(defait))
        defait = envoyer(Requete::RetourExecuter{p->vue.plan, prouver(defait)});
    ASSERT_EQ(code(defait), "<fait>") << message(defait);
    EXPECT_EQ(lire(reel), b) << differences(lire(reel), b);
}
}  // namespace
