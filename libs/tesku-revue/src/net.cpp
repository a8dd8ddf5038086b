/*
 * Folds a job's numbered changes into net entries, so that several events on one path become one
 * entry or none. The fold sorts the events by copy and number, then looks up each event's path in
 * a table that leads to the entry it continues. Entries are addressed by index and never erased
 * during the fold, only marked as removed. The completeness check and the permission summary stand
 * apart: the first compares changes with the reports of their copies, the second reads a finished
 * entry.
 */
#include "tesku_revue/net.hpp"

#include <algorithm>
#include <unordered_map>

namespace tesku_revue::net {

// Holds when the changes and reports belong to this job, each expected copy and each copy with
// changes has a report, each report is frozen, and the numbers of each copy run from 1 without a
// gap.
bool controler_completude(const std::string& travail, const std::vector<std::string>& attendus,
                          const std::vector<RapportDouble>& rapports,
                          const std::vector<Changement>& changements) {
    std::unordered_map<std::string, std::vector<std::uint64_t>> numeros;
    for (const auto& c : changements) {
        if (c.travail.texte() != travail) return false;
        // Persistence changes are skipped before the copy test, so they may lack a copy and their
        // numbers are not counted.
        if (c.persistance) continue;
        if (!c.double_) return false;
        numeros[c.double_->texte()].push_back(c.numero);
    }
    std::unordered_map<std::string, const RapportDouble*> par_double;
    for (const auto& r : rapports) par_double.emplace(r.double_, &r);
    for (const auto& a : attendus)
        if (!par_double.count(a)) return false;
    for (const auto& [d, _] : numeros)
        if (!par_double.count(d)) return false;
    for (const auto& r : rapports) {
        if (!r.gele || r.travail != travail) return false;
        auto it = numeros.find(r.double_);
        // A copy that changed nothing has an empty list, and its report must then give 0 for both
        // its count and its last number.
        std::vector<std::uint64_t> n =
            it == numeros.end() ? std::vector<std::uint64_t>{} : it->second;
        std::sort(n.begin(), n.end());
        // After sorting, position i must hold i + 1: 1, 3 fails at the second place, and so does
        // the duplicate 1, 1.
        for (std::size_t i = 0; i < n.size(); ++i)
            if (n[i] != i + 1) return false;
        if (r.nombre != n.size() || r.dernier != n.size()) return false;
    }
    return true;
}

namespace {

// Opens an entry from one event. Later folds leave its size and digest from before untouched, so
// these describe the state ahead of the first event.
ChangementNet nouvelle(const Changement& c, GenreNet g) {
    ChangementNet e;
    e.identite = c.identite;
    e.chemins_affiches = {c.chemin_affiche};
    e.chemin = c.chemin;
    e.attributs = c.attributs;
    if (c.double_) e.double_ = c.double_->texte();
    e.chemin_avant = c.chemin_avant;
    e.note = c.note;
    e.taille_avant = c.taille_avant;
    e.taille_apres = c.taille_apres;
    e.modifie = c.modifie;
    e.persistance = c.persistance;
    e.condense_avant = c.condense_avant;
    e.sans_base = c.sans_base;
    e.condense_apres = c.condense_apres;
    e.origine = c.origine;
    e.genre_entree = c.genre_entree;
    e.genre = g;
    e.permissions_avant = c.permissions_avant;
    e.permissions_apres = c.permissions_apres;
    return e;
}

// Merges what every kind of event shares. Kind, path, and size and digest after the change are
// left to the caller, since they depend on the event.
void plier(ChangementNet& e, const Changement& c) {
    e.chemins_affiches.push_back(c.chemin_affiche);
    e.modifie = c.modifie;
    e.sans_base = e.sans_base || c.sans_base;
    e.origine = std::max(e.origine, c.origine);
    if (c.note) e.note = c.note;
    if (c.permissions_apres) {
        // The earliest known earlier mode is kept while the later mode follows each event: 0644 to
        // 0600, then 0600 to 0755, folds to 0644 to 0755.
        if (!e.permissions_avant) e.permissions_avant = c.permissions_avant;
        e.permissions_apres = c.permissions_apres;
    }
    e.genre_entree = c.genre_entree;
    for (const auto& a : c.attributs) {
        // One attribute name keeps one record, holding the digest of the latest event.
        auto it = std::find_if(e.attributs.begin(), e.attributs.end(),
                               [&](const AttributSecondaire& x) { return x.nom == a.nom; });
        if (it != e.attributs.end())
            it->condense = a.condense;
        else
            e.attributs.push_back(a);
    }
}

// (copy, path); an absent copy is a value of its own.
std::string cle(const std::optional<std::string>& d, const std::string& chemin) {
    // The leading digit separates an absent copy from one with an empty name, and the NUL keeps
    // copy "ab" with path "c" apart from copy "a" with path "bc".
    std::string k = d ? "1" + *d : "0";
    k.push_back('\0');
    k += chemin;
    return k;
}

}  // namespace

// Gives a set of flags, or 0 when a mode is unknown or the nine permission bits are equal. 0644 to
// 0755 sets only executable, 0600 to 0644 only ouvert_lecture, and 0644 to 0600 only prive.
std::uint8_t effet_permissions(const ChangementNet& e) {
    if (!e.permissions_avant || !e.permissions_apres) return 0;
    const std::uint32_t avant = *e.permissions_avant & 0777;
    const std::uint32_t apres = *e.permissions_apres & 0777;
    if (avant == apres) return 0;
    std::uint8_t r = 0;
    if ((avant & 0111) == 0 && (apres & 0111) != 0) r |= effet::executable;
    if ((avant & 0111) != 0 && (apres & 0111) == 0) r |= effet::non_executable;
    // The group's and others' read and write bits: what another account may now do.
    if ((apres & ~avant & 0044) != 0) r |= effet::ouvert_lecture;
    if ((apres & ~avant & 0022) != 0) r |= effet::ouvert_ecriture;
    if ((avant & 0077) != 0 && (apres & 0077) == 0) r |= effet::prive;
    // A change that fits none of the flags still has to differ from 0, as with 0644 to 0640.
    return r != 0 ? r : effet::autre;
}

namespace {

// The entries being folded: one per event that opened an entry, whether each was removed since
// (a path created then deleted leaves nothing), and which entry each (copy, path) now leads to.
struct Pliage {
    std::vector<ChangementNet> entrees;
    // Runs parallel to entrees. Marking an entry instead of erasing it keeps the indices in the
    // table valid.
    std::vector<bool> retiree;
    std::unordered_map<std::string, std::size_t> table;

    std::size_t ajouter(const Changement& c, GenreNet g) {
        entrees.push_back(nouvelle(c, g));
        retiree.push_back(false);
        return entrees.size() - 1;
    }
    [[nodiscard]] std::optional<std::size_t> trouver(const std::string& k) const {
        const auto it = table.find(k);
        if (it == table.end()) return std::nullopt;
        return it->second;
    }
};

// One event as the fold sees it: its copy, its key, and the entry already at its path.
struct Evenement {
    // A reference into the caller's list, which must outlive the fold.
    const Changement& c;
    std::optional<std::string> d;
    std::string k;
    std::optional<std::size_t> e;
    // A deleted entry of another kind is never folded with what takes its path: the folder
    // (or file) must go before the file (or folder) can be written.
    bool autre_genre = false;
};

void plier_creation(Pliage& p, const Evenement& v) {
    if (!v.e || v.autre_genre) {
        // With another kind deleted here, the table now leads to the new entry, while the deletion
        // stays in entrees ahead of it.
        p.table[v.k] = p.ajouter(v.c, GenreNet::Cree);
        return;
    }
    auto& x = p.entrees[*v.e];
    plier(x, v.c);
    x.taille_apres = v.c.taille_apres;
    x.condense_apres = v.c.condense_apres;
    // Deleted and then created again is a net modification; the size and digest from before the
    // deletion are still in the entry.
    if (x.genre == GenreNet::Supprime) x.genre = GenreNet::Modifie;
}

void plier_modification(Pliage& p, const Evenement& v) {
    if (!v.e || v.autre_genre) {
        // Content written where an entry of another kind was deleted counts as a creation, since
        // the earlier entry is no base for it.
        p.table[v.k] = p.ajouter(v.c, v.autre_genre ? GenreNet::Cree : GenreNet::Modifie);
        return;
    }
    auto& x = p.entrees[*v.e];
    plier(x, v.c);
    x.taille_apres = v.c.taille_apres;
    x.condense_apres = v.c.condense_apres;
    switch (x.genre) {
        case GenreNet::Supprime:
            x.genre = GenreNet::Modifie;
            x.sans_base = true;
            break;
        case GenreNet::Deplace:
        case GenreNet::DeplaceModifie:
            x.genre = GenreNet::DeplaceModifie;
            break;
        case GenreNet::Attributs:
            x.genre = GenreNet::Modifie;
            break;
        // A created entry stays created however often it is modified, and a modified one stays
        // modified.
        default:
            break;
    }
}

void plier_suppression(Pliage& p, const Evenement& v) {
    p.table.erase(v.k);
    // This also covers a file created, moved and then deleted, because a move keeps the created
    // kind.
    if (v.e && p.entrees[*v.e].genre == GenreNet::Cree) {
        p.retiree[*v.e] = true;
        return;
    }
    if (!v.e) {
        p.table[v.k] = p.ajouter(v.c, GenreNet::Supprime);
        return;
    }
    // A moved entry that is then deleted is the removal of what stood at its first path.
    std::string chemin = v.c.chemin;
    // For a move from A to B followed by a deletion of B, the entry becomes a deletion of A and is
    // filed under A, so a later creation at A folds into it.
    auto& x = p.entrees[*v.e];
    plier(x, v.c);
    if ((x.genre == GenreNet::Deplace || x.genre == GenreNet::DeplaceModifie) && x.chemin_avant) {
        chemin = *x.chemin_avant;
        x.chemin_avant.reset();
    }
    x.genre = GenreNet::Supprime;
    x.chemin = chemin;
    x.taille_apres = 0;
    x.condense_apres.reset();
    p.table[cle(v.d, chemin)] = *v.e;
}

void plier_renommage(Pliage& p, const Evenement& v) {
    if (!v.c.chemin_avant) {
        const auto i = p.ajouter(v.c, GenreNet::Deplace);
        // With no source path recorded, the move cannot be tied to an earlier entry.
        p.entrees[i].sans_base = true;
        p.table[v.k] = i;
        return;
    }
    // The entry of the source path, if any, follows the file to its new path.
    const auto s = cle(v.d, *v.c.chemin_avant);
    const auto source = p.trouver(s);
    p.table.erase(s);
    const std::size_t i = source ? *source : p.ajouter(v.c, GenreNet::Deplace);
    auto& x = p.entrees[i];
    // A newly opened entry already holds this event's displayed path and must not be folded with
    // it again.
    if (x.chemins_affiches.back() != v.c.chemin_affiche) plier(x, v.c);
    // A modified file that moves becomes moved and modified, a created one stays created at its
    // new path, and the other kinds become plain moves.
    if (x.genre == GenreNet::Modifie || x.genre == GenreNet::DeplaceModifie)
        x.genre = GenreNet::DeplaceModifie;
    else if (x.genre != GenreNet::Cree)
        x.genre = GenreNet::Deplace;
    // Set only when absent, so A to B to C keeps A as the origin.
    if ((x.genre == GenreNet::Deplace || x.genre == GenreNet::DeplaceModifie) && !x.chemin_avant)
        x.chemin_avant = v.c.chemin_avant;
    x.chemin = v.c.chemin;
    // Moved onto a path that already has an entry.
    if (v.e) x.sans_base = true;
    // An entry that stood at the target is no longer reached through this key, but it remains in
    // the result.
    p.table[v.k] = i;
}

// Attributes alone do not alter the kind of an existing entry.
void plier_attributs(Pliage& p, const Evenement& v) {
    if (v.e)
        plier(p.entrees[*v.e], v.c);
    else
        p.table[v.k] = p.ajouter(v.c, GenreNet::Attributs);
}

void plier_evenement(Pliage& p, const Changement& c) {
    Evenement v{c, c.double_ ? std::optional(c.double_->texte()) : std::nullopt, {}, {}};
    v.k = cle(v.d, c.chemin);
    v.e = p.trouver(v.k);
    // The key must be looked up first, as the test reads the entry found there.
    v.autre_genre = v.e && p.entrees[*v.e].genre == GenreNet::Supprime &&
                    p.entrees[*v.e].genre_entree != c.genre_entree;
    using tesku_objets::NatureChangement;
    switch (c.nature) {
        case NatureChangement::Creation:
            plier_creation(p, v);
            break;
        case NatureChangement::Modification:
            plier_modification(p, v);
            break;
        case NatureChangement::Suppression:
            plier_suppression(p, v);
            break;
        case NatureChangement::Renommage:
            plier_renommage(p, v);
            break;
        case NatureChangement::Attributs:
            plier_attributs(p, v);
            break;
    }
}

// Persistence changes are entries of their own, never folded; they come first.
GenreNet genre_persistant(const Changement& c) {
    using tesku_objets::NatureChangement;
    if (c.nature == NatureChangement::Creation) return GenreNet::Cree;
    if (c.nature == NatureChangement::Suppression) return GenreNet::Supprime;
    return GenreNet::Modifie;
}

// The events to fold, by copy (the absent copy first) and then in the order the copy numbered
// them.
std::vector<const Changement*> a_plier_dans_l_ordre(const std::vector<Changement>& changements) {
    std::vector<const Changement*> autres;
    autres.reserve(changements.size());
    for (const auto& c : changements)
        if (!c.persistance) autres.push_back(&c);
    // Numbers are compared only within one copy; the stable sort keeps input order for equal
    // numbers.
    std::stable_sort(autres.begin(), autres.end(), [](const Changement* a, const Changement* b) {
        const auto da = a->double_ ? std::optional(a->double_->texte()) : std::nullopt;
        const auto db = b->double_ ? std::optional(b->double_->texte()) : std::nullopt;
        if (da != db) return !da || (db && *da < *db);
        return a->numero < b->numero;
    });
    return autres;
}

}  // namespace

std::vector<ChangementNet> effet_net(const std::vector<Changement>& changements) {
    std::vector<ChangementNet> resultat;
    resultat.reserve(changements.size());
    for (const auto& c : changements)
        if (c.persistance) resultat.push_back(nouvelle(c, genre_persistant(c)));

    const auto autres = a_plier_dans_l_ordre(changements);
    Pliage p;
    // An event opens at most one entry, so this capacity is enough for the whole fold.
    p.entrees.reserve(autres.size());
    p.table.reserve(autres.size());
    for (const Changement* c : autres) plier_evenement(p, *c);

    // Persistence entries are already in the result; the folded ones follow in the order they were
    // opened, without the removed ones.
    for (std::size_t i = 0; i < p.entrees.size(); ++i)
        if (!p.retiree[i]) resultat.push_back(std::move(p.entrees[i]));
    return resultat;
}

}  // namespace tesku_revue::net
