/*
 * Collects the operations of a merge in separate queues, then lays them out as one ordered plan.
 * The functions that add entries only fill the working state; assembler_plan consumes it, so it is
 * called once, at the end. Until then `verse` is a position among the queued deposits, and the
 * layout rewrites it as a position in the final list. The order keeps each deposit ahead of what
 * relies on it, removes entries that block a path before that path is filled, and leaves the other
 * removals for the end.
 */
#include "assemblage.hpp"

#include <algorithm>

#include "tesku_revue/regles.hpp"

namespace tesku_revue::fusion::assemblage {

namespace {

// Depth of a path: "a/b/c" has 3 pieces, a name without a slash has 1.
std::size_t pieces(const std::string& c) {
    return static_cast<std::size_t>(std::count(c.begin(), c.end(), '/')) + 1;
}

// Each operation starts as still to do and takes its authorisation, element and entry type from
// the context.
OpPlan entree(Op op, const Contexte& x) {
    return OpPlan{std::move(op), AFaire{}, x.autorisation, x.element, x.type_entree, std::nullopt};
}

// Every folder above the paths of a set: whether a path has something of the set below it.
EnsembleCibles ancetres(const EnsembleCibles& s) {
    EnsembleCibles r;
    for (const auto& c : s)
        for (auto p = c.chemin.rfind('/'); p != std::string::npos && p > 0;
             p = c.chemin.rfind('/', p - 1))
            if (!r.insert(Cible{c.racine, c.chemin.substr(0, p)}).second) break;
    return r;
}

// Strictly below: a path that is itself in the set does not count.
bool sous_un(const EnsembleCibles& dossiers, const Cible& c) {
    if (dossiers.empty()) return false;
    for (auto p = c.chemin.rfind('/'); p != std::string::npos && p > 0;
         p = c.chemin.rfind('/', p - 1))
        if (dossiers.contains(Cible{c.racine, c.chemin.substr(0, p)})) return true;
    return false;
}

// Valid only for Supprimer, Ecrire and Renommer; with any other operation std::get throws. A
// rename is known by its source.
const Cible& cible_de(const OpPlan& o) {
    if (const auto* s = std::get_if<Supprimer>(&o.op)) return s->cible;
    if (const auto* w = std::get_if<Ecrire>(&o.op)) return w->cible;
    return std::get<Renommer>(o.op).de;
}

// What lies inside a folder comes before the folder: "a/b/c" before "a/b". Entries of equal depth
// keep the order in which they were queued.
void plus_profond_d_abord(std::vector<OpPlan>& v) {
    std::stable_sort(v.begin(), v.end(), [](const OpPlan& a, const OpPlan& b) {
        return pieces(cible_de(a).chemin) > pieces(cible_de(b).chemin);
    });
}

}  // namespace

// Answers for the state the plan will produce, not only for the disk: a path the plan frees counts
// as absent. A failed read counts as present, so nothing is planned as if the place were empty.
bool existe(EtatPlanification& e, const Cible& c) {
    if (e.liberes.contains(c)) return false;
    const auto r = e.lecteur.existe(c);
    return !r || *r;
}

// Queues the missing folders above a path, not the path itself: for "a/b/c.txt" with only "a" on
// disk, it adds "a/b".
void noter_dossiers(EtatPlanification& e, const Cible& c) {
    e.racines.insert(c.racine);
    for (auto p = c.chemin.rfind('/'); p != std::string::npos && p > 0;
         p = c.chemin.rfind('/', p - 1)) {
        Cible k{c.racine, c.chemin.substr(0, p)};
        // A queued folder already had its parents looked at, and an existing one needs none, so
        // the climb ends at either.
        if (e.dossiers.contains(k)) return;
        if (existe(e, k)) return;
        e.dossiers.insert(std::move(k));
    }
}

// For a folder wanted for itself. If it exists nothing is queued and garde is dropped; otherwise
// garde replaces the common context when the folder is laid out, and the latest one given wins.
void creer_dossier(EtatPlanification& e, const Cible& c, const std::optional<Contexte>& garde) {
    noter_dossiers(e, c);
    if (existe(e, c)) return;
    e.dossiers.insert(c);
    if (garde) e.dossiers_gardes.insert_or_assign(c, *garde);
}

// The result is the position in versements, to be handed on as `verse`. That queue must not be
// reordered or shortened before assembler_plan, or these numbers would point to other deposits.
std::uint64_t ajouter_verser(EtatPlanification& e, const Cible& c, const EtatBase& base,
                             bool sans_retour_permis, const Contexte& x) {
    e.racines.insert(c.racine);
    e.versements.push_back(entree(Verser{c, base, sans_retour_permis, std::nullopt, false}, x));
    return e.versements.size() - 1;
}

void ajouter_ecrire(EtatPlanification& e, const Cible& c, SourceEcriture source,
                    std::uint64_t taille, const std::optional<Condense>& condense, bool remplacer,
                    const EtatBase& base, std::optional<std::uint64_t> verse,
                    std::vector<AttributSecondaire> marques, const Contexte& x) {
    e.racines.insert(c.racine);
    // The set exists only once nom_pour_les_deux has needed it; from then on each new write must
    // be added, or a name could be given out twice.
    if (e.cibles_ecrites) e.cibles_ecrites->insert(c);
    auto o = entree(Ecrire{c, std::move(source), taille, condense.value_or(Condense{}), remplacer,
                           base, verse, std::move(marques), std::nullopt},
                    x);
    // A content without a digest is never written.
    if (!condense) o.etat = Ignoree{MotifConflit::Altere};
    e.ecritures.push_back(std::move(o));
}

// For a write whose target is in place only after a rename. It always replaces, and waits in a
// queue laid out after the renames.
void ajouter_ecrire_deplace(EtatPlanification& e, const Cible& c, SourceEcriture source,
                            std::uint64_t taille, const std::optional<Condense>& condense,
                            const EtatBase& base, std::optional<std::uint64_t> verse,
                            std::vector<AttributSecondaire> marques, const Contexte& x) {
    ajouter_ecrire(e, c, std::move(source), taille, condense, true, base, verse, std::move(marques),
                   x);
    // Relies on ajouter_ecrire having pushed exactly one entry, at the back.
    e.apres_renommages.push_back(std::move(e.ecritures.back()));
    e.ecritures.pop_back();
}

void ajouter_renommer(EtatPlanification& e, const Cible& de, const Cible& vers,
                      const EtatBase& base, std::optional<std::uint64_t> verse, const Contexte& x) {
    e.racines.insert(de.racine);
    e.renommages.push_back(entree(Renommer{de, vers, base, verse}, x));
}

// The deposit is mandatory here, unlike for writes and renames: `verse` is the position
// ajouter_verser returned.
void ajouter_supprimer(EtatPlanification& e, const Cible& c, std::uint64_t verse,
                       const Contexte& x) {
    e.racines.insert(c.racine);
    e.suppressions.push_back(entree(Supprimer{c, verse}, x));
}

// Folder removals have no deposit, and the entry type is forced to a folder whatever the context
// says.
void ajouter_retrait(EtatPlanification& e, const Cible& c, const Contexte& x) {
    e.racines.insert(c.racine);
    Contexte dossier = x;
    dossier.type_entree = TypeEntree::Repertoire;
    e.retraits.push_back(entree(Supprimer{c, sans_depot}, dossier));
}

// Finds a free name beside the original so that both versions can stay: "docs/note.txt" gives
// "docs/note (assistant).txt", then "docs/note (assistant 2).txt". The name is not reserved; the
// caller must queue its write before asking for another.
Cible nom_pour_les_deux(EtatPlanification& e, const Cible& c) {
    // Built on first use from the writes queued so far, then kept up to date by ajouter_ecrire.
    if (!e.cibles_ecrites) {
        e.cibles_ecrites.emplace();
        for (const auto* l : {&e.ecritures, &e.apres_renommages})
            for (const auto& o : *l) e.cibles_ecrites->insert(std::get<Ecrire>(o.op).cible);
    }
    const auto barre = c.chemin.rfind('/');
    const std::optional<std::string> dossier =
        barre == std::string::npos ? std::nullopt : std::optional(c.chemin.substr(0, barre));
    const std::string nom(regles::nom_de_fichier(c.chemin));
    const auto point = nom.rfind('.');
    // A leading dot starts no extension: ".env" becomes ".env (assistant)". Only the last dot
    // splits, so "x.tar.gz" becomes "x.tar (assistant).gz".
    const bool coupe = point != std::string::npos && point != 0;
    const std::string souche = coupe ? nom.substr(0, point) : nom;
    const std::string ext = coupe ? nom.substr(point) : std::string();
    Cible candidat;
    for (int k = 1; k <= 99; ++k) {
        const std::string suffixe =
            k == 1 ? "(assistant)" : "(assistant " + std::to_string(k) + ")";
        const std::string n = std::string(souche).append(" ").append(suffixe).append(ext);
        candidat = Cible{c.racine, dossier ? std::string(*dossier).append("/").append(n) : n};
        // A name already promised to a queued write is taken even though the disk does not show it
        // yet.
        if (e.cibles_ecrites->contains(candidat)) continue;
        if (!existe(e, candidat)) return candidat;
    }
    return candidat;
}

// Fewer pieces first, then byte order: "z" comes before "a/b". A parent is always shorter than
// what it contains, so it comes first.
bool avant_chemin(const std::string& a, const std::string& b) {
    const auto pa = pieces(a), pb = pieces(b);
    if (pa != pb) return pa < pb;
    return a < b;
}

namespace {

// What blocks a path goes first: an entry removed so that another kind of entry can take its
// path (a file replaced by a folder, or the reverse), with everything removed below such a
// folder, its own folders included.
class Liberation {
  public:
    explicit Liberation(const EtatPlanification& e) {
        // Without removals nothing can be freed: the sets stay empty and every question is
        // answered no.
        if (!e.suppressions.empty() || !e.retraits.empty()) {
            creations_ = e.dossiers;
            for (const auto& o : e.ecritures)
                if (const auto& w = std::get<Ecrire>(o.op); !w.remplacer)
                    creations_.insert(w.cible);
            for (const auto& o : e.renommages) creations_.insert(std::get<Renommer>(o.op).vers);
        }
        au_dessus_ = ancetres(creations_);
        // Needs both sets above complete, since touche reads them.
        for (const auto& o : e.retraits)
            if (touche(cible_de(o))) dossiers_.insert(cible_de(o));
    }
    // Whether removing the entry frees a path the plan then fills.
    [[nodiscard]] bool liberatrice(const OpPlan& o) const {
        // Two cases: a file "a" removed so that "a/b" can exist, and a file "d/x" removed because
        // its folder "d" must itself give way.
        const auto& c = cible_de(o);
        return touche(c) || sous_un(dossiers_, c);
    }
    // Whether a folder removal is one of those, or lies below one.
    [[nodiscard]] bool retrait_liberateur(const OpPlan& o) const {
        const auto& c = cible_de(o);
        return dossiers_.contains(c) || sous_un(dossiers_, c);
    }

  private:
    [[nodiscard]] bool touche(const Cible& c) const {
        // The path is either filled again by the plan or a folder above something the plan
        // creates.
        return creations_.contains(c) || au_dessus_.contains(c);
    }

    EnsembleCibles creations_;
    EnsembleCibles au_dessus_;
    EnsembleCibles dossiers_;  // the folder removals that free a path
};

// Folders in path order, parents first; the root only breaks ties, so the order is total.
std::vector<Cible> parents_d_abord(const EnsembleCibles& s) {
    std::vector<Cible> dossiers(s.begin(), s.end());
    std::sort(dossiers.begin(), dossiers.end(), [](const Cible& a, const Cible& b) {
        if (avant_chemin(a.chemin, b.chemin)) return true;
        if (avant_chemin(b.chemin, a.chemin)) return false;
        return a.racine < b.racine;
    });
    return dossiers;
}

// The final list as it is laid out. The working state is consumed: its entries move into the
// plan, and each `verse` turns from a position among the deposits into one in the list.
class Disposition {
  public:
    Disposition(EtatPlanification& e, std::vector<OpPlan>& ops)
        : e_(e), ops_(ops), position_(e.versements.size(), sans_depot) {
        // The last two places are for Nettoyer and Conclure.
        ops_.reserve(e.dossiers.size() + e.versements.size() + e.ecritures.size() +
                     e.renommages.size() + e.apres_renommages.size() + e.suppressions.size() +
                     e.retraits.size() + 2);
    }
    // Must come before any operation that relies on deposit i is placed, since placer reads the
    // position recorded here. If five operations are already laid out, deposit 3 gets position 5,
    // and a removal with `verse` 3 then becomes 5.
    void verser(std::size_t i) {
        position_[i] = ops_.size();
        ops_.push_back(std::move(e_.versements[i]));
    }
    void placer(OpPlan&& o) {
        std::visit(
            [&](auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, Supprimer>) {
                    // Values outside the queue pass unchanged, which is how sans_depot has to come
                    // through.
                    if (x.verse < position_.size()) x.verse = position_[x.verse];
                } else if constexpr (std::is_same_v<T, Ecrire> || std::is_same_v<T, Renommer>) {
                    if (x.verse && *x.verse < position_.size()) x.verse = position_[*x.verse];
                }
            },
            static_cast<Op::variant&>(o.op));
        ops_.push_back(std::move(o));
    }
    void creer_dossiers(const std::vector<Cible>& dossiers, const Contexte& commun) {
        for (const auto& d : dossiers) {
            // A folder kept with its own context uses it; those added only as parents use the
            // common one.
            const auto g = e_.dossiers_gardes.find(d);
            Contexte x = g == e_.dossiers_gardes.end() ? commun : g->second;
            x.type_entree = TypeEntree::Repertoire;
            ops_.push_back(entree(CreerDossier{d}, x));
        }
    }

  private:
    EtatPlanification& e_;
    std::vector<OpPlan>& ops_;
    std::vector<std::uint64_t> position_;
};

// The removals that free a path, and the others, which wait for the rest of the plan. The
// deposits the first rely on go before them, ahead of everything else.
struct Suppressions {
    // These point into e.suppressions, which must neither grow nor be sorted until they are
    // placed.
    std::vector<OpPlan*> avant, apres;
    std::vector<bool> versement_avant;
};
Suppressions partager_suppressions(EtatPlanification& e, const Liberation& l) {
    Suppressions r{{}, {}, std::vector<bool>(e.versements.size(), false)};
    for (auto& o : e.suppressions) {
        const bool avant = l.liberatrice(o);
        (avant ? r.avant : r.apres).push_back(&o);
        // One freeing removal is enough to bring its deposit forward, even if other operations
        // share it.
        if (const auto v = std::get<Supprimer>(o.op).verse; avant && v < r.versement_avant.size())
            r.versement_avant[v] = true;
    }
    return r;
}

}  // namespace

Plan assembler_plan(EtatPlanification& e, std::string id, GenrePlan genre, std::string travail,
                    std::string personne, const std::string& autorisation,
                    std::optional<Issue> issue) {
    // Built while the queues are still whole; the moves below empty their entries.
    const Liberation liberation(e);
    const auto dossiers = parents_d_abord(e.dossiers);
    // What sits inside a folder is renamed before the folder itself, while its old path still
    // holds.
    plus_profond_d_abord(e.renommages);
    plus_profond_d_abord(e.retraits);
    Plan plan{.id = std::move(id),
              .genre = genre,
              .travail = std::move(travail),
              .personne = std::move(personne),
              .racines = {e.racines.begin(), e.racines.end()},
              .operations = {},
              .dossiers_crees = {},
              .repris = false,
              .issue = issue};
    const Contexte commun{autorisation, std::nullopt, TypeEntree::Repertoire};
    Disposition d(e, plan.operations);
    auto supp = partager_suppressions(e, liberation);
    // Read before the folder removals move into the plan.
    std::vector<bool> retrait_avant(e.retraits.size());
    // Computed after the sort, so the flags match the positions used when the folders are placed.
    for (std::size_t i = 0; i < e.retraits.size(); ++i)
        retrait_avant[i] = liberation.retrait_liberateur(e.retraits[i]);

    // Deposits needed by freeing removals come first, then those removals, then the folders, since
    // a folder cannot be created where a file still stands.
    for (std::size_t i = 0; i < e.versements.size(); ++i)
        if (supp.versement_avant[i]) d.verser(i);
    for (auto* o : supp.avant) d.placer(std::move(*o));
    d.creer_dossiers(dossiers, commun);
    for (std::size_t i = 0; i < e.versements.size(); ++i)
        if (!supp.versement_avant[i]) d.verser(i);
    // Replacing writes go to paths as they are before the renames; those meant for renamed files
    // follow the renames.
    for (auto& o : e.ecritures)
        if (std::get<Ecrire>(o.op).remplacer) d.placer(std::move(o));
    for (auto& o : e.renommages) d.placer(std::move(o));
    for (auto& o : e.apres_renommages) d.placer(std::move(o));
    // The folders to remove wait until the moves out of them are done.
    for (std::size_t i = 0; i < e.retraits.size(); ++i)
        if (retrait_avant[i]) d.placer(std::move(e.retraits[i]));
    // New files come after the folder removals, because a file may take the path of a removed
    // folder. Replacing writes were placed earlier; their emptied entries keep the remplacer flag
    // and are skipped.
    for (auto& o : e.ecritures)
        if (std::holds_alternative<Ecrire>(o.op) && !std::get<Ecrire>(o.op).remplacer)
            d.placer(std::move(o));
    // The other removals come once all contents are in place, and folders after the files removed
    // from them.
    for (auto* o : supp.apres) d.placer(std::move(*o));
    for (std::size_t i = 0; i < e.retraits.size(); ++i)
        if (!retrait_avant[i]) d.placer(std::move(e.retraits[i]));
    // Every plan ends with these two, even one without any other operation.
    d.placer(entree(Nettoyer{}, commun));
    d.placer(entree(Conclure{}, commun));
    return plan;
}

}  // namespace tesku_revue::fusion::assemblage
