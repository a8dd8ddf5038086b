// Freezing a copy: walk it without following anything, compare every entry with the base
// recorded when the copy was made, and turn the differences into changes the person's folder
// can receive. Unchanged files (same inode, size, times and mode) are never read, nor are files
// larger than the provider may carry; the person's file is read only where the job changed its
// copy. Anything that cannot be carried back is left out and counted under a notice.
//
// One budget (the service gives the most its version store could ever keep) bounds what a
// freeze and the review after it read in all: a carried change needs both its versions kept,
// so a job whose changes outgrow the store could not be undone anyway. Files are weighed in a
// fixed order (those that were there when copied by path, a moved one at its former path, then
// new files by path); a changed file the rest of the budget cannot take is neither read nor
// carried, like a file too large, and the notice says why. Each entry of the copy weighs on
// the budget too, before any file: a copy of more entries than it can weigh is not walked past
// that, and since the freeze then cannot say what the job did, nothing of it is carried.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "copie/etat.hpp"
#include "copie/parcours.hpp"
#include "plateforme/chemins_surs.hpp"
#include "tesku_double/meta.hpp"
#include "tesku_double/secrets.hpp"
#include "tesku_objets/chemin.hpp"

namespace tesku_double::copie {

namespace {

using tesku_objets::Changement;
using tesku_objets::NatureChangement;
using tesku_objets::condense::Condense;

constexpr std::size_t exemples_max = 5;
// The bits of a mode a job's `chmod` may change and a merge carries; set-id and sticky bits are
// never carried, so a change of those alone is none.
constexpr mode_t bits_permission = 0777;
// What the review reads of the start of a carried file, to tell whether it can run.
constexpr std::uint64_t apercu_revue = 4096;
// What one entry of the copy weighs against the budget: listing it, looking at its status and
// classing its change in the review take about as long as reading this much.
constexpr std::uint64_t poids_entree = 48 * 1024;
// Names the files of the notice of files too large that were left out because the job's
// changes together outgrew the budget, so that the notice can say so.
constexpr std::string_view avis_hors_budget = "lecture_seule_ensemble";
// The job's own changes that cannot be carried are counted with the names the path rule
// refuses, and named under their reason: a file it made too large, a special file it made
// (a pipe, a device), a file it gave more than one name.
constexpr std::string_view avis_fait_trop_gros = "fait_trop_gros";
constexpr std::string_view avis_fait_special = "fait_special";
constexpr std::string_view avis_fait_liens_durs = "fait_liens_durs";

// The order in which the changes can be applied to the person's folder: files that go
// first, then new folders, moves, emptied folders (deepest first), and new or changed files.
enum class Etape : std::uint8_t {
    FichierSupprime,
    DossierCree,
    Renomme,
    DossierSupprime,
    FichierEcrit,
};

struct Evenement {
    Etape etape;
    std::string cle;                      // path, for the order within a stage
    std::vector<Changement> changements;  // one, or a renommage and its modification
};

// What a freeze read, for the provider to publish.
struct LectureGel {
    ResultatGel resultat;
    std::unordered_map<std::string, Fige> figes;
};

// A freeze's reading of one copy. It touches no state of the provider but the copy's own
// base, which only a freeze uses once the copy is made.
class Gel {
  public:
    Gel(EtatDouble& d, int racine, std::uint64_t maintenant, std::uint64_t taille_max,
        std::uint64_t budget)
        : d_(d),
          racine_(racine),
          maintenant_(maintenant),
          taille_max_(taille_max),
          reste_(budget) {}

    // Walks the copy, reading no file: every entry is seen and weighed, and indexed by path
    // and by inode for the comparison.
    void parcourir_copie() {
        vu_ = parcourir(racine_, true, static_cast<std::size_t>(reste_ / poids_entree));
        reste_ -= std::min(reste_, vu_.entrees.size() * poids_entree);
        for (auto& i : vu_.illisibles) illisible(std::move(i.chemin), i.raison);
        for (auto& p : vu_.trop_profonds) trop_profond(p);
        for (std::size_t i = 0; i < vu_.entrees.size(); ++i)
            actuels_.emplace(vu_.entrees[i].chemin, i);
        for (std::size_t i = 0; i < d_.base.size(); ++i) base_.emplace(d_.base[i].chemin, i);
        for (std::size_t i = 0; i < vu_.entrees.size(); ++i)
            if (vu_.entrees[i].etat.est_fichier())
                par_inode_[vu_.entrees[i].etat.inode].push_back(i);
        dire_secrets();
    }

    // Compares what the walk saw with the base, reading the files that changed; gives the
    // changes, and the status of every file the frozen copy will serve.
    LectureGel comparer() {
        comparer_base();
        chercher_nouveaux();
        figer();
        return {resultat(), std::move(figes_)};
    }

  private:
    EtatDouble& d_;
    int racine_;
    std::uint64_t maintenant_;
    std::uint64_t taille_max_;
    std::uint64_t reste_;        // what is left of the budget for the files still to weigh
    std::uint64_t engages_ = 0;  // read here, or left for the review's look at a file's start
    std::vector<BaseLue> bases_lues_;
    Parcours vu_;
    std::unordered_map<std::string, std::size_t> actuels_;
    std::unordered_map<std::string, std::size_t> base_;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> par_inode_;
    std::vector<bool> pris_;  // current entries already accounted for (rename targets)
    std::vector<Evenement> evenements_;
    CompteursDouble compteurs_;
    std::vector<CategorieAvis> avis_;
    std::vector<std::string> illisibles_;  // paths, for the absence rule
    std::vector<std::string> raisons_;     // "path : why", for the report
    // Files read by the freeze, with their status once read: giving the owner read access to
    // a file the job had closed moves its change time, and `lire` must not take that for a
    // change.
    std::unordered_map<std::string, plateforme::EtatFichier> revus_;
    std::optional<socle::Descripteur> reel_;  // the person's folder, once a base is read
    std::unordered_map<std::string, Fige> figes_;

    const EntreeVue& actuel(std::size_t i) const { return vu_.entrees[i]; }
    const EntreeVue* actuel(const std::string& chemin) const {
        auto it = actuels_.find(chemin);
        return it == actuels_.end() ? nullptr : &actuel(it->second);
    }

    void illisible(std::string chemin, const std::string& raison) {
        raisons_.push_back(chemin + " : " + raison);
        illisibles_.push_back(std::move(chemin));
    }

    // Nothing there can be carried; but a base entry there cannot be seen either.
    void trop_profond(const std::string& prefixe) {
        noter(&CompteursDouble::hors_travail, "hors_travail", prefixe);
        const std::string sous = prefixe + "/";
        auto it = std::lower_bound(
            d_.base.begin(), d_.base.end(), sous,
            [](const EntreeBase& b, const std::string& c) { return b.chemin < c; });
        if (it != d_.base.end() && it->chemin.starts_with(sous)) illisible(prefixe, "trop profond");
    }

    void noter(std::uint64_t CompteursDouble::*compteur, std::string_view nom,
               const std::string& exemple) {
        ++(compteurs_.*compteur);
        noter_exemple(nom, exemple);
    }

    // Whether the entry lies below a path the walk could not read (its absence means nothing).
    bool sous_illisible(const std::string& chemin) const {
        for (const std::string& prefixe : illisibles_) {
            if (prefixe == ".") return true;
            if (chemin == prefixe || tesku_objets::chemin::sous_dossier(chemin, prefixe))
                return true;
        }
        return false;
    }

    // Reads a file of the copy; the walk's status must still hold.
    std::optional<Condense> condense_actuel(const EntreeVue& e) {
        auto fd = ouvrir_lecture(racine_, e.chemin.c_str(), O_RDONLY | O_NONBLOCK);
        if (!fd) {
            illisible(e.chemin, fd.error().texte());
            return std::nullopt;
        }
        auto etat = plateforme::etat_descripteur(fd->get());
        if (!etat || !etat->est_fichier() || etat->inode != e.etat.inode) {
            illisible(e.chemin, "a changé pendant le gel");
            return std::nullopt;
        }
        revus_.insert_or_assign(e.chemin, *etat);
        plateforme::rendre_bloquant(fd->get());
        auto c = Condense::de_lecteur(fd->get());
        engages_ += etat->taille + std::min(etat->taille, apercu_revue);
        if (!c) {
            illisible(e.chemin, "lecture impossible");
            return std::nullopt;
        }
        return *c;
    }

    // The content the person's file had when it was copied, which the copy started from;
    // none when the person may have changed it since. Read at most once per file.
    std::optional<Condense> condense_base(EntreeBase& b) {
        if (b.source == SourceBase::Reel) {
            b.condense = lire_reel(b);
            b.source = b.condense ? SourceBase::Condense : SourceBase::Inconnue;
            if (b.condense) bases_lues_.push_back({b.chemin, b.reel, *b.condense});
        }
        return b.source == SourceBase::Condense ? b.condense : std::nullopt;
    }

    // Reads the person's file, never through a link, while its status is the one recorded
    // when it was copied, before and after the reading: then it holds what was copied.
    std::optional<Condense> lire_reel(const EntreeBase& b) {
        if (!reel_)
            reel_.emplace(::open(d_.reel.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!*reel_) return std::nullopt;
        auto fd = plateforme::ouvrir_sous(reel_->get(), b.chemin.c_str(),
                                          O_RDONLY | O_NONBLOCK | O_NOATIME);
        if (!fd && fd.error().code == EPERM)
            fd = plateforme::ouvrir_sous(reel_->get(), b.chemin.c_str(), O_RDONLY | O_NONBLOCK);
        if (!fd) return std::nullopt;
        auto etat = plateforme::etat_descripteur(fd->get());
        if (!etat || !meme_contenu(*etat, b.reel)) return std::nullopt;
        plateforme::rendre_bloquant(fd->get());
        auto c = Condense::de_lecteur(fd->get());
        engages_ += b.reel.taille;
        etat = plateforme::etat_descripteur(fd->get());
        if (!c || !etat || !meme_contenu(*etat, b.reel)) return std::nullopt;
        return *c;
    }

    Changement changement(NatureChangement nature, const std::string& chemin,
                          std::uint8_t genre_entree) const {
        Changement c;
        c.travail = d_.travail.id;
        c.chemin = chemin;
        c.chemin_affiche = chemin;
        c.double_ = d_.id;
        c.nature = nature;
        c.genre_entree = genre_entree;
        c.modifie = maintenant_;
        return c;
    }

    // After `condense_base`: a base it could not learn makes the change a conflict.
    static void avant(Changement& c, const EntreeBase& b) {
        c.identite = b.identite;
        if (b.genre == Genre::Fichier) {
            c.condense_avant = b.condense;
            c.taille_avant = b.identite.taille;
            c.sans_base = b.source != SourceBase::Condense;
        }
    }

    static void apres(Changement& c, const EntreeVue& e, const Condense& condense) {
        c.condense_apres = condense;
        c.taille_apres = e.etat.taille;
        c.modifie = meta::en_millisecondes(e.etat.modifie);
    }

    void ajouter(Etape etape, std::string cle, std::vector<Changement> c) {
        evenements_.push_back({etape, std::move(cle), std::move(c)});
    }

    static std::string mode_texte(mode_t m) {
        char t[16];
        const int n = std::snprintf(t, sizeof t, "mode %04o", static_cast<unsigned>(m & 07777));
        return n < 0 ? std::string() : std::string(t);
    }

    // The job changed the file's permission bits: the merge carries the mode noted, and the
    // review says what the change does (who may now read, change or run the file).
    static void permissions_changees(Changement& c, const EntreeBase& b, mode_t mode) {
        c.note = mode_texte(mode);
        c.permissions_avant = static_cast<std::uint32_t>(b.permissions & bits_permission);
        c.permissions_apres = static_cast<std::uint32_t>(mode & bits_permission);
    }

    // A file too large to be carried: it is never read, and stays as it was in the person's
    // folder (a move of it is not carried either, nor taken for a deletion).
    bool trop_gros(const EntreeVue& e) {
        if (e.etat.taille <= taille_max_) return false;
        // The job made it so large: its own change, which cannot be carried.
        noter(&CompteursDouble::noms_refuses, avis_fait_trop_gros, e.chemin);
        return true;
    }

    // Takes from the budget what the end of this job reads of a changed file: its copy and the
    // review's look at its start, and the person's file it replaces (read by the freeze, or by
    // the review for a file hashed when copied). A file the budget cannot take is left as one
    // too large: neither read nor carried, and named on the same notice.
    bool dans_le_budget(const EntreeVue* copie, const EntreeBase* base, const std::string& nom) {
        std::uint64_t cout = 0;
        if (copie != nullptr)
            cout = copie->etat.taille + std::min(copie->etat.taille, apercu_revue);
        if (base != nullptr && base->genre == Genre::Fichier) cout += base->identite.taille;
        if (cout <= reste_) {
            reste_ -= cout;
            return true;
        }
        noter(&CompteursDouble::lecture_seule_taille, "lecture_seule_taille", nom);
        noter_exemple(avis_hors_budget, nom);
        return false;
    }

    // Names a file under a notice without counting it again.
    void noter_exemple(std::string_view nom, const std::string& exemple) {
        auto it = std::find_if(avis_.begin(), avis_.end(),
                               [&](const CategorieAvis& a) { return a.nom == nom; });
        if (it == avis_.end()) it = avis_.insert(avis_.end(), CategorieAvis{std::string(nom), {}});
        if (it->exemples.size() < exemples_max) it->exemples.push_back(exemple);
    }

    // Whether a change at this path can be carried back to the person's folder. One that
    // cannot is the job's own change all the same: it is counted as such, never as the work
    // of another program.
    bool portable(const std::string& chemin) {
        if (tesku_objets::chemin::valider_chemin(chemin)) return true;
        noter(&CompteursDouble::noms_refuses, "noms_refuses", chemin);
        return false;
    }

    // Whether the path lies in a secret place that the copy left out: the job saw nothing
    // there, and nothing it puts there reaches the person's folder. Its files and links are
    // named on the same notice as those the copy did not show.
    bool secret(const EntreeVue& e) {
        if (!secrets::masque(e.chemin, d_.masques)) return false;
        if (!e.etat.est_dossier())
            noter(&CompteursDouble::secrets_exclus, "secrets_exclus", e.chemin);
        return true;
    }

    // What the copy left out of the secret places, said with the rest of what it did not show.
    void dire_secrets() {
        if (d_.secrets_exclus == 0) return;
        compteurs_.secrets_exclus = d_.secrets_exclus;
        for (const auto& e : d_.exemples_secrets) noter_exemple("secrets_exclus", e);
    }

    void comparer_base() {
        pris_.assign(vu_.entrees.size(), false);
        for (auto& b : d_.base) {
            if (sous_illisible(b.chemin)) continue;
            const EntreeVue* a = actuel(b.chemin);
            switch (b.genre) {
                case Genre::Lien:
                    comparer_lien(b, a);
                    break;
                case Genre::Dossier:
                    if (a == nullptr || !a->etat.est_dossier()) {
                        if (portable(b.chemin)) {
                            auto c = changement(NatureChangement::Suppression, b.chemin,
                                                tesku_objets::genre_entree_dossier);
                            c.identite = b.identite;
                            ajouter(Etape::DossierSupprime, b.chemin, {std::move(c)});
                        }
                    }
                    break;
                case Genre::Fichier:
                    comparer_fichier(b, a);
                    break;
            }
        }
    }

    void comparer_lien(const EntreeBase& b, const EntreeVue* a) {
        if (a != nullptr && a->etat.est_lien()) {
            std::string cible(b.cible.size() + 1, '\0');
            ssize_t n = ::readlinkat(racine_, a->chemin.c_str(), cible.data(), cible.size());
            if (n >= 0 && static_cast<std::size_t>(n) == b.cible.size() &&
                cible.compare(0, b.cible.size(), b.cible) == 0)
                return;
        }
        // Removed, changed or replaced: a link is never carried back. Whatever now stands at
        // its path is accounted for here too.
        noter(&CompteursDouble::liens_exclus, "liens_exclus", b.chemin);
        if (a != nullptr) pris_[actuels_.at(b.chemin)] = true;
    }

    void comparer_fichier(EntreeBase& b, const EntreeVue* a) {
        if (a != nullptr && a->etat.est_fichier() && meme_etat(a->etat, b.copie)) return;
        if (b.source == SourceBase::TropGrosse) return base_trop_grosse(b, a);
        if (a != nullptr && a->etat.est_fichier()) {
            pris_[actuels_.at(b.chemin)] = true;
            if (trop_gros(*a) || !dans_le_budget(a, &b, b.chemin)) return;
            auto c = condense_actuel(*a);
            if (!c) return;
            // An unknown base may differ from anything: the change is carried as a conflict.
            const auto base = condense_base(b);
            const bool contenu = !base || *c != *base;
            const bool permissions =
                (a->etat.mode & bits_permission) != (b.permissions & bits_permission);
            if (!contenu && !permissions) return;  // touched, or rewritten identically
            if (a->etat.liens > 1) {
                noter(&CompteursDouble::noms_refuses, avis_fait_liens_durs, b.chemin);
                return;
            }
            if (!portable(b.chemin)) return;
            if (contenu) {
                auto m = changement(NatureChangement::Modification, b.chemin,
                                    tesku_objets::genre_entree_fichier);
                avant(m, b);
                apres(m, *a, *c);
                // The mode is noted only where the job changed the permission bits too: the
                // merge carries them back then, and leaves the person's own mode otherwise.
                if (permissions) permissions_changees(m, b, a->etat.mode);
                ajouter(Etape::FichierEcrit, b.chemin, {std::move(m)});
            } else {
                auto m = changement(NatureChangement::Attributs, b.chemin,
                                    tesku_objets::genre_entree_fichier);
                avant(m, b);
                apres(m, *a, *c);
                permissions_changees(m, b, a->etat.mode);
                ajouter(Etape::FichierEcrit, b.chemin, {std::move(m)});
            }
            return;
        }
        // Gone from its path (or replaced by a folder, a link or a special file).
        if (auto cible = destination_renommage(b, a)) {
            renommer(b, *cible);
            return;
        }
        if (!portable(b.chemin)) return;
        if (!dans_le_budget(nullptr, &b, b.chemin)) {
            // Whatever stands at its path now is left behind with it.
            if (a != nullptr) pris_[actuels_.at(b.chemin)] = true;
            return;
        }
        (void)condense_base(b);  // for `avant`: what the person would lose
        auto s =
            changement(NatureChangement::Suppression, b.chemin, tesku_objets::genre_entree_fichier);
        avant(s, b);
        ajouter(Etape::FichierSupprime, b.chemin, {std::move(s)});
    }

    // A file too large to be carried when the copy was made, changed, moved or replaced in the
    // copy: the person's file stays as it is, since neither the change nor its undo could be
    // carried. Whatever now stands at its path, or holds it under a new name, is accounted for
    // here too, so that nothing is carried over or beside it.
    void base_trop_grosse(const EntreeBase& b, const EntreeVue* a) {
        noter(&CompteursDouble::lecture_seule_taille, "lecture_seule_taille", b.chemin);
        if (a != nullptr)
            pris_[actuels_.at(b.chemin)] = true;
        else if (auto cible = destination_renommage(b, a))
            pris_[*cible] = true;
    }

    // The one new path that holds the file's inode, when its source stays free and the
    // destination was free when the copy was made.
    std::optional<std::size_t> destination_renommage(const EntreeBase& b, const EntreeVue* a) {
        if (a != nullptr) return std::nullopt;
        auto it = par_inode_.find(b.copie.inode);
        if (it == par_inode_.end() || it->second.size() != 1) return std::nullopt;
        const std::size_t i = it->second.front();
        const EntreeVue& cible = actuel(i);
        if (pris_[i] || base_.contains(cible.chemin) || cible.etat.liens > 1) return std::nullopt;
        // An inode freed by a deletion and given to a new file is no move: its birth differs.
        if (cible.etat.naissance && b.copie.naissance &&
            !(*cible.etat.naissance == *b.copie.naissance))
            return std::nullopt;
        return i;
    }

    void renommer(EntreeBase& b, std::size_t i) {
        const EntreeVue& cible = actuel(i);
        pris_[i] = true;
        // Neither the move nor a deletion: the person's file stays where it is.
        if (secret(cible)) return;
        if (!tesku_objets::chemin::valider_chemin(cible.chemin) ||
            !tesku_objets::chemin::valider_chemin(b.chemin)) {
            noter(&CompteursDouble::noms_refuses, "noms_refuses", cible.chemin);
            return;
        }
        if (trop_gros(cible) || !dans_le_budget(&cible, &b, cible.chemin)) return;
        auto c = condense_actuel(cible);
        if (!c) return;
        const auto base = condense_base(b);
        auto r = changement(NatureChangement::Renommage, cible.chemin,
                            tesku_objets::genre_entree_fichier);
        r.chemin_avant = b.chemin;
        avant(r, b);
        apres(r, cible, base.value_or(*c));
        std::vector<Changement> suite{r};
        // A move that also changed the file is followed by that change: its content, or
        // else its permission bits alone. Over an unknown base the content may have changed.
        if (!base || *c != *base) {
            auto m = changement(NatureChangement::Modification, cible.chemin,
                                tesku_objets::genre_entree_fichier);
            avant(m, b);
            apres(m, cible, *c);
            if ((cible.etat.mode & bits_permission) != (b.permissions & bits_permission))
                permissions_changees(m, b, cible.etat.mode);
            suite.push_back(std::move(m));
        } else if ((cible.etat.mode & bits_permission) != (b.permissions & bits_permission)) {
            auto m = changement(NatureChangement::Attributs, cible.chemin,
                                tesku_objets::genre_entree_fichier);
            avant(m, b);
            apres(m, cible, *c);
            permissions_changees(m, b, cible.etat.mode);
            suite.push_back(std::move(m));
        }
        ajouter(Etape::Renomme, cible.chemin, std::move(suite));
    }

    void chercher_nouveaux() {
        std::string saute;  // a folder left out, with everything below it
        for (std::size_t i = 0; i < vu_.entrees.size(); ++i) {
            const EntreeVue& e = actuel(i);
            if (!saute.empty() && e.chemin.starts_with(saute)) continue;
            saute.clear();
            if (pris_[i]) {
                if (e.etat.est_dossier()) saute = e.chemin + "/";
                continue;
            }
            auto b = base_.find(e.chemin);
            if (b != base_.end()) {
                const auto& eb = d_.base[b->second];
                const bool meme_genre = (eb.genre == Genre::Dossier) == e.etat.est_dossier() &&
                                        (eb.genre == Genre::Fichier) == e.etat.est_fichier() &&
                                        (eb.genre == Genre::Lien) == e.etat.est_lien();
                if (meme_genre || eb.genre == Genre::Lien) continue;
            }
            nouveau(e, saute);
        }
    }

    void nouveau(const EntreeVue& e, std::string& saute) {
        if (secret(e)) return;
        if (e.etat.est_lien()) {
            noter(&CompteursDouble::liens_exclus, "liens_exclus", e.chemin);
            return;
        }
        if (!e.etat.est_fichier() && !e.etat.est_dossier()) {
            noter(&CompteursDouble::noms_refuses, avis_fait_special, e.chemin);
            return;
        }
        if (!portable(e.chemin)) {
            if (e.etat.est_dossier()) saute = e.chemin + "/";
            return;
        }
        if (e.etat.est_dossier()) {
            auto c = changement(NatureChangement::Creation, e.chemin,
                                tesku_objets::genre_entree_dossier);
            c.modifie = meta::en_millisecondes(e.etat.modifie);
            ajouter(Etape::DossierCree, e.chemin, {std::move(c)});
            return;
        }
        if (e.etat.liens > 1) {
            noter(&CompteursDouble::noms_refuses, avis_fait_liens_durs, e.chemin);
            return;
        }
        if (trop_gros(e) || !dans_le_budget(&e, nullptr, e.chemin)) return;
        auto condense = condense_actuel(e);
        if (!condense) return;
        auto c =
            changement(NatureChangement::Creation, e.chemin, tesku_objets::genre_entree_fichier);
        apres(c, e, *condense);
        ajouter(Etape::FichierEcrit, e.chemin, {std::move(c)});
    }

    // What `lire` will serve: every regular file as it stands now.
    void figer() {
        for (const auto& e : vu_.entrees) {
            if (!e.etat.est_fichier()) continue;
            auto revu = revus_.find(e.chemin);
            const auto& etat = revu == revus_.end() ? e.etat : revu->second;
            figes_.emplace(e.chemin, Fige{etat.inode, etat.taille, etat.modifie, etat.change});
        }
    }

    ResultatGel resultat() {
        std::stable_sort(evenements_.begin(), evenements_.end(),
                         [](const Evenement& a, const Evenement& b) {
                             if (a.etape != b.etape) return a.etape < b.etape;
                             // Emptied folders go deepest first: a child sorts after its parent.
                             if (a.etape == Etape::DossierSupprime) return a.cle > b.cle;
                             return a.cle < b.cle;
                         });
        ResultatGel r;
        for (auto& ev : evenements_)
            for (auto& c : ev.changements) {
                c.numero = r.changements.size() + 1;
                r.changements.push_back(std::move(c));
            }
        auto& rapport = r.rapport;
        rapport.double_ = d_.id;
        rapport.travail = d_.travail.id;
        rapport.nombre = r.changements.size();
        rapport.dernier = r.changements.size();
        rapport.gele = illisibles_.empty();
        rapport.compteurs = compteurs_;
        rapport.avis = std::move(avis_);
        rapport.illisibles = std::move(raisons_);
        std::sort(bases_lues_.begin(), bases_lues_.end(),
                  [](const BaseLue& a, const BaseLue& b) { return a.chemin < b.chemin; });
        r.bases_lues = std::move(bases_lues_);
        r.octets_engages = engages_;
        return r;
    }
};

// Lets the caller's lock go for the life of this object, and takes it back, also on a throw.
class Relache {
  public:
    explicit Relache(std::unique_lock<std::mutex>& garde)
        : garde_(garde), tenu_(garde.owns_lock()) {
        if (tenu_) garde_.unlock();
    }
    Relache(const Relache&) = delete;
    Relache& operator=(const Relache&) = delete;
    ~Relache() {
        if (tenu_) garde_.lock();
    }

  private:
    std::unique_lock<std::mutex>& garde_;
    bool tenu_;
};

// Ends the copy's freeze when the freeze returns or throws, under the caller's lock again.
struct FinDuGel {
    EtatDouble& d;
    explicit FinDuGel(EtatDouble& e) : d(e) {}
    FinDuGel(const FinDuGel&) = delete;
    FinDuGel& operator=(const FinDuGel&) = delete;
    ~FinDuGel() { d.en_gel = false; }
};

// The freeze's reading, without the caller's lock: the copy is walked, the observer told, then
// the files that changed are read. Of the provider it reads only its settings.
LectureGel lire_pour_geler(
    EtatDouble& d, const Configuration& config, std::uint64_t maintenant,
    const std::function<void(const tesku_objets::ids::IdDouble&)>& observateur) {
    auto racine = ouvrir_arbre(d);
    if (!racine) {
        // The job removed or replaced its own tree: nothing can be said of its contents.
        LectureGel lu;
        lu.resultat.rapport.double_ = d.id;
        lu.resultat.rapport.travail = d.travail.id;
        lu.resultat.rapport.illisibles.push_back(". : " + racine.error().texte());
        return lu;
    }
    Gel gel(d, racine->get(), maintenant, config.taille_max_fichier, config.budget_fin);
    gel.parcourir_copie();
    if (observateur) observateur(d.id);
    return gel.comparer();
}

}  // namespace

ResultatDouble<ResultatGel> FournisseurCopie::geler(const tesku_objets::ids::IdDouble& id) {
    std::unique_lock<std::mutex> aucun;  // a caller of its own: no lock to let go
    return geler(id, aucun);
}

ResultatDouble<ResultatGel> FournisseurCopie::geler(const tesku_objets::ids::IdDouble& id,
                                                    std::unique_lock<std::mutex>& garde) {
    auto it = doubles_.find(id);
    if (it == doubles_.end()) return socle::echec(ErreurDouble(erreurs::DoubleAbsent{}));
    EtatDouble& d = *it->second;
    if (d.gele) return socle::echec(ErreurDouble(erreurs::EtatImpossible{"déjà gelé"}));
    if (d.en_gel) return socle::echec(ErreurDouble(erreurs::EtatImpossible{"gel en cours"}));
    d.en_gel = true;
    const FinDuGel fin{d};
    const std::uint64_t maintenant = config_.horloge->maintenant();
    const auto observateur = observateur_gel_;
    LectureGel lu = [&] {
        const Relache relache(garde);
        return lire_pour_geler(d, config_, maintenant, observateur);
    }();
    d.figes = std::move(lu.figes);
    d.gele = true;
    return std::move(lu.resultat);
}

}  // namespace tesku_double::copie
