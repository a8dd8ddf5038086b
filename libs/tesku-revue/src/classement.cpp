/*
 * Turns a list of net changes into classified ones, giving each a template, a rule code and its
 * consequences. A first pass over the whole list records which digests remain and which paths
 * vanish, because the verdict on a creation or a deletion can depend on changes that come later.
 * Each change then goes through a fixed cascade where the first match wins: persistence, implicit
 * execution, another origin, conflict with the real file, and last its kind. Learned rules may
 * then replace the code, and mass moves are detected at the end, since they need every verdict.
 */
#include "tesku_revue/classement.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "tesku_objets/chemin.hpp"

namespace tesku_revue::classement {

// The enumerator's value is the index, so the table must keep the order of Consequence and gain an
// entry with each new enumerator.
std::string_view nom(Consequence c) {
    static constexpr std::array<std::string_view, 8> noms{"unique",          "copie",
                                                          "lancement",       "non_defaisable",
                                                          "autre_programme", "non_defaisable_tesku",
                                                          "signale",         "outil"};
    return noms[static_cast<std::size_t>(c)];
}

// Milliseconds on the steady clock, so setting the system time does not move a deadline. Its epoch
// is arbitrary: compare the result only with other values of this function.
std::uint64_t instant_monotone() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// The quarantine name must match exactly, while the zone name is compared without ASCII case:
// "Zone.Identifier" is a mark, "COM.APPLE.QUARANTINE" is not.
bool est_marque(std::string_view n) {
    if (n == "com.apple.quarantine") return true;
    constexpr std::string_view z = "zone.identifier";
    // Equal lengths are what makes n[i] valid for the whole loop below.
    if (n.size() != z.size()) return false;
    for (std::size_t i = 0; i < z.size(); ++i) {
        char c = n[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != z[i]) return false;
    }
    return true;
}

// Only C08, C09 and C10 can be covered by a learned rule, whatever code the rule holds. Root and
// file type must be equal; the folder may also lie below the rule's own when sous_dossiers is set.
bool RegleApprise::s_applique(CodeRegle c, const std::string& r, const std::string& d,
                              TypeFichier t) const {
    if (c != code || (c != CodeRegle::C08 && c != CodeRegle::C09 && c != CodeRegle::C10))
        return false;
    if (r != racine || t != type_fichier) return false;
    if (d == dossier) return true;
    // An empty folder is the root itself, so with sous_dossiers it covers every folder of that
    // root.
    return sous_dossiers && (dossier.empty() || tesku_objets::chemin::sous_dossier(d, dossier));
}

namespace {

using net::GenreNet;
using tesku_objets::condense::Condense;

// The leading digit keeps an absent double apart from one with an empty name, and the NUL marks
// where the name ends: double "d" with path "a/b" gives "1d", NUL, "a/b". Sets and lookups must
// both build their keys here.
std::string cle_chemin(const std::optional<std::string>& d, std::string_view chemin) {
    std::string k = d ? "1" + *d : "0";
    k.push_back('\0');
    k += chemin;
    return k;
}

// "a/b.txt" gives "a" and "b.txt" gives an empty view, meaning the root. The view points into the
// argument, so a caller that passes a temporary must use it within the same expression.
std::string_view dossier_de(std::string_view chemin) {
    const auto p = chemin.rfind('/');
    return p == std::string_view::npos ? std::string_view{} : chemin.substr(0, p);
}

// Lower case and without the dot, the form in which the catalogue lists are searched: "Photo.JPG"
// gives "jpg", "x.tar.gz" gives "gz", ".profile" gives "profile". A name without a dot gives an
// empty string.
std::string extension(std::string_view chemin) {
    const auto nom = regles::nom_de_fichier(chemin);
    const auto p = nom.rfind('.');
    if (p == std::string_view::npos) return {};
    std::string e(nom.substr(p + 1));
    for (auto& c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return e;
}

bool contient(const std::vector<std::string>& l, std::string_view x) {
    return std::find(l.begin(), l.end(), x) != l.end();
}

// Saturates instead of wrapping, so a huge size cannot turn into a small product and upset a
// comparison.
std::uint64_t fois(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// A digest is already uniformly spread: its first bytes are a hash.
struct HachageCondense {
    std::size_t operator()(const Condense& c) const noexcept {
        std::size_t h = 0;
        std::memcpy(&h, c.octets().data(), sizeof h);
        return h;
    }
};

// Works for a single call of classer: the two sets are filled and never cleared. It keeps
// references to the context, the list and the catalogue, which must outlive it.
class Classement {
  public:
    Classement(const ContexteRevue& c, Lecteurs l, const implicites::ListeImplicites& i,
               const catalogue::Catalogue& cat)
        : ctx_(c), lect_(l), impl_(i), cat_(cat) {}

    std::vector<ChangementClasse> classer(std::vector<net::ChangementNet> nets) {
        // One deadline is shared by all the copy searches of the list: with the default 300 ms,
        // ten deletions have 300 ms between them, not 300 each.
        const auto delai = ctx_.delai_recherche.value_or(std::chrono::milliseconds(300));
        const auto ms =
            delai.count() < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(delai.count());
        const auto maintenant = instant_monotone();
        // A negative delay has become 0, a deadline already reached; a delay too large to add is
        // clamped to the maximum.
        echeance_ = ms > std::numeric_limits<std::uint64_t>::max() - maintenant
                        ? std::numeric_limits<std::uint64_t>::max()
                        : maintenant + ms;
        // Must finish before the next loop, which moves the contents out of nets.
        for (const auto& n : nets) {
            if (n.condense_apres) presents_.insert(*n.condense_apres);
            // A move frees its old path, and that is the one recorded as gone.
            if (n.genre == GenreNet::Supprime)
                disparus_.insert(cle_chemin(n.double_, n.chemin));
            else if (n.genre == GenreNet::Deplace || n.genre == GenreNet::DeplaceModifie)
                disparus_.insert(cle_chemin(n.double_, n.chemin_avant.value_or(n.chemin)));
        }
        std::vector<ChangementClasse> r;
        r.reserve(nets.size());
        for (auto& n : nets) {
            ChangementClasse c;
            // Only the base part is filled from the net change; n is not to be read after this.
            static_cast<net::ChangementNet&>(c) = std::move(n);
            entree(c);
            r.push_back(std::move(c));
        }
        deplacements_en_masse(r);
        return r;
    }

  private:
    // Null when the change has no double or when the context knows no root for it. Callers then
    // have no real side to look at.
    const std::string* racine(const ChangementClasse& e) const {
        if (!e.double_) return nullptr;
        const auto it = ctx_.racines.find(*e.double_);
        return it == ctx_.racines.end() ? nullptr : &it->second;
    }

    static void regle(ChangementClasse& e, Gabarit g, CodeRegle c) {
        e.gabarit = g;
        e.code = c;
    }

    // The order of the tests is the priority of the rules. The early returns also keep learned
    // rules away from persistence, implicit execution and changes of another origin, so none of
    // these can end up as C14.
    void entree(ChangementClasse& e) {
        e.type_fichier = regles::type_depuis_chemin(e.chemin);
        // An attribute entry without a digest stands for an attribute that is gone.
        e.marque_retiree = std::any_of(e.attributs.begin(), e.attributs.end(), [](const auto& a) {
            return est_marque(a.nom) && !a.condense;
        });
        if (e.persistance) {
            persistant(e);
            return;
        }
        if (implicite(e)) return;
        if (e.origine != 0) {
            regle(e, Gabarit::Hor, CodeRegle::C15);
            e.consequences.push_back(Consequence::AutreProgramme);
            (void)verifier_reel(e);  // only the real-side fields are wanted here
            return;
        }
        // A conflict hides the kind of change: a deletion whose real file has changed becomes C07,
        // and no copy is searched for.
        if (verifier_reel(e))
            regle(e, Gabarit::Con, CodeRegle::C07);
        else
            par_genre(e);
        apprises(e);
    }

    // The kind is the text between the prefix and the next slash: "persistance:profil/x" gives
    // "profil". Without the prefix it stays empty, and the change falls under Per and C02.
    void persistant(ChangementClasse& e) {
        constexpr std::string_view prefixe = "persistance:";
        std::string genre;
        if (std::string_view(e.chemin).starts_with(prefixe)) {
            const auto reste = std::string_view(e.chemin).substr(prefixe.size());
            genre = std::string(reste.substr(0, reste.find('/')));
        }
        e.genre_persistance = genre;
        // The only kind that announces no launch.
        if (genre == "etat_assistant") {
            regle(e, Gabarit::Eta, CodeRegle::C23);
            return;
        }
        regle(e,
              genre == "profil" || genre == "configuration_assistant" ? Gabarit::Cfg : Gabarit::Per,
              CodeRegle::C02);
        e.consequences.push_back(Consequence::Lancement);
    }

    // Returns true once the change is fully classified, which ends the cascade. Deletions and
    // attribute changes are never implicit.
    bool implicite(ChangementClasse& e) {
        const auto g = e.genre;
        if (g != GenreNet::Cree && g != GenreNet::Modifie && g != GenreNet::Deplace &&
            g != GenreNet::DeplaceModifie)
            return false;
        auto trouve = impl_.classer(e.chemin);
        // The content is read only when it can alter the verdict: the path says nothing, or says
        // only executable configuration, which content can raise from C21 to C01. A pure move is
        // judged by its path alone, and a failed read leaves the path's verdict in place.
        if (g != GenreNet::Deplace && e.genre_entree != tesku_objets::genre_entree_dossier &&
            (!trouve || trouve->famille == implicites::FamilleImplicite::ConfigurationExecutable) &&
            e.double_) {
            if (const auto debut = lect_.double_.lire_debut(*e.double_, e.chemin, 4096))
                if (const auto raison = implicites::contenu_executable(*debut))
                    trouve = implicites::Implicite{std::string(*raison),
                                                   implicites::FamilleImplicite::Execute};
        }
        if (!trouve) return false;
        if (trouve->famille == implicites::FamilleImplicite::ConfigurationExecutable) {
            regle(e, Gabarit::Cfx, CodeRegle::C21);
            e.consequences.push_back(Consequence::Outil);
        } else {
            regle(e, Gabarit::Imp, CodeRegle::C01);
            e.consequences.push_back(Consequence::Lancement);
        }
        e.raison = trouve->raison;
        (void)verifier_reel(e);  // only the real-side fields are wanted here
        // The caller stops here and never reaches its own test of the origin, so the consequence
        // is added now.
        if (e.origine != 0) e.consequences.push_back(Consequence::AutreProgramme);
        return true;
    }

    // Whether the real file no longer matches what the copy started from (a conflict); fills
    // the real-side fields on the way.
    bool verifier_reel(ChangementClasse& e) {
        // Doubt counts as conflict: without a root, or when a read fails, the answer is true.
        const std::string* r = racine(e);
        if (!r) return true;
        const bool deplace = e.genre == GenreNet::Deplace || e.genre == GenreNet::DeplaceModifie;
        // A move has not happened on the real side yet, so the file to compare is still at its old
        // path.
        const fusion::Cible cible{*r, deplace && e.chemin_avant ? *e.chemin_avant : e.chemin};
        const auto id = lect_.reel.identite(cible);
        // Two levels: an empty outer value is a failed read, an empty inner one a path where
        // nothing exists.
        if (!id) return true;
        e.present_reel = id->has_value();
        if (*id) e.identite_reelle = **id;
        if (e.genre == GenreNet::Cree) {
            // What the job itself removed from this path (a folder a file replaces, or the
            // reverse) is expected to be there still: it goes first in the merge.
            return e.present_reel && e.genre_entree != tesku_objets::genre_entree_dossier &&
                   !disparus_.contains(cle_chemin(e.double_, e.chemin));
        }
        // Every other kind needs a real file to act on.
        if (!e.present_reel) return true;
        // A deletion asks for the digest even without condense_avant, because supprime falls back
        // on condense_reel.
        if (e.genre == GenreNet::Supprime || e.condense_avant) {
            const auto c = lect_.reel.condense(cible);
            if (!c) return true;
            e.condense_reel = *c;
        }
        if (e.sans_base || !e.identite) return true;
        const auto& a = *e.identite;
        const auto& b = **id;
        // Creation times count only when both sides have one.
        if (a.identifiant != b.identifiant || a.taille != b.taille || a.modifie != b.modifie ||
            (a.cree && b.cree && *a.cree != *b.cree))
            return true;
        // Equal identity is not enough when a starting digest is known: the content must match
        // too, and a missing real digest is a conflict.
        if (e.condense_avant) return !e.condense_reel || *e.condense_reel != *e.condense_avant;
        return false;
    }

    void par_genre(ChangementClasse& e) {
        const auto ext = extension(e.chemin);
        switch (e.genre) {
            case GenreNet::Cree: {
                // A new file that is not inert gets C22 only in a current double; folders get C12
                // everywhere.
                const bool courant = e.double_ && contient(ctx_.doubles_courants, *e.double_);
                regle(e, Gabarit::Cre,
                      courant && e.genre_entree != tesku_objets::genre_entree_dossier &&
                              !contient(cat_.inertes, ext)
                          ? CodeRegle::C22
                          : CodeRegle::C12);
                break;
            }
            case GenreNet::Modifie:
            case GenreNet::DeplaceModifie: {
                const bool unique = contient(cat_.uniques, ext);
                // True when less than a tenth is left: from 1000 bytes, 99 gives 9900 < 10000 and
                // C05, while 100 gives C08. A file that was empty never qualifies. C05 is also out
                // of reach of learned rules.
                if (fois(e.taille_apres, 100) < fois(e.taille_avant, 10))
                    regle(e, unique ? Gabarit::Uni : Gabarit::Vid, CodeRegle::C05);
                else
                    regle(e, unique ? Gabarit::Uni : Gabarit::Mod, CodeRegle::C08);
                break;
            }
            case GenreNet::Supprime:
                supprime(e);
                break;
            case GenreNet::Deplace:
                regle(e,
                      dossier_de(e.chemin_avant.value_or("")) == dossier_de(e.chemin)
                          ? Gabarit::Ren
                          : Gabarit::Dep,
                      CodeRegle::C10);
                break;
            case GenreNet::Attributs:
                // Losing a mark is treated as a modification, C08, which a learned rule can cover;
                // other attribute changes are C13.
                regle(e, Gabarit::Mod, e.marque_retiree ? CodeRegle::C08 : CodeRegle::C13);
                break;
        }
    }

    // Decides whether the deleted content survives elsewhere. Whatever cannot be established, such
    // as a missing digest, an unknown root or a search without result, ends as unique.
    void supprime(ChangementClasse& e) {
        e.gabarit = Gabarit::Sup;
        const auto unique = [&] {
            e.code = CodeRegle::C04;
            e.consequences.push_back(Consequence::Unique);
        };
        const std::optional<Condense> d = e.condense_avant ? e.condense_avant : e.condense_reel;
        if (!d) return unique();
        // The content is still there after the changes, under some path of this list, so the disk
        // need not be searched.
        if (presents_.contains(*d)) {
            e.code = CodeRegle::C09;
            e.consequences.push_back(Consequence::Copie);
            return;
        }
        const std::string* r = racine(e);
        if (!r) return unique();
        const auto trouves = lect_.reel.chercher_copies(*r, e.taille_avant, *d, echeance_);
        const bool ailleurs =
            trouves && std::any_of(trouves->begin(), trouves->end(), [&](const std::string& p) {
                // A copy that goes away in the same list does not count: when two identical files
                // are both deleted and no other copy exists, each is unique.
                return p != e.chemin &&
                       (disparus_.empty() || !disparus_.contains(cle_chemin(e.double_, p)));
            });
        if (!ailleurs) return unique();
        e.code = CodeRegle::C09;
        e.consequences.push_back(Consequence::Copie);
    }

    // Only the code becomes C14; template and consequences stay as they were. For a move, the
    // folder tested is the destination.
    void apprises(ChangementClasse& e) {
        if (e.code != CodeRegle::C08 && e.code != CodeRegle::C09 && e.code != CodeRegle::C10)
            return;
        const std::string* r = racine(e);
        if (!r) return;
        const std::string dossier(dossier_de(e.chemin));
        for (const auto& a : ctx_.regles_apprises)
            if (a.s_applique(e.code, *r, dossier, e.type_fichier)) {
                e.code = CodeRegle::C14;
                return;
            }
    }

    // Groups moves by the folder they leave, whatever their destinations, and gives C06 to groups
    // of ten or more; nine keep their codes. It runs after the learned rules and overrides their
    // C14.
    void deplacements_en_masse(std::vector<ChangementClasse>& r) {
        if (ctx_.dossiers_libres.empty()) return;
        std::unordered_map<std::string, std::vector<std::size_t>> groupes;
        for (std::size_t i = 0; i < r.size(); ++i) {
            const auto& e = r[i];
            // A learned rule turns modified and deleted files into C-14 too; only moves count.
            const bool deplacement = e.code == CodeRegle::C10 ||
                                     (e.code == CodeRegle::C14 && e.genre == GenreNet::Deplace);
            if (!deplacement || !e.double_) continue;
            const auto libres = ctx_.dossiers_libres.find(*e.double_);
            if (libres == ctx_.dossiers_libres.end()) continue;
            const bool libre =
                std::any_of(libres->second.begin(), libres->second.end(), [&](const auto& f) {
                    // The destination decides: a move into a free folder is not counted, and an
                    // empty entry frees the whole root.
                    return f.empty() || f == e.chemin ||
                           tesku_objets::chemin::sous_dossier(e.chemin, f);
                });
            if (libre) continue;
            groupes[cle_chemin(e.double_, dossier_de(e.chemin_avant.value_or("")))].push_back(i);
        }
        for (const auto& [_, g] : groupes)
            if (g.size() >= 10)
                for (const auto i : g) regle(r[i], Gabarit::Dep, CodeRegle::C06);
    }

    const ContexteRevue& ctx_;
    Lecteurs lect_;
    const implicites::ListeImplicites& impl_;
    const catalogue::Catalogue& cat_;
    // On the clock of instant_monotone, in milliseconds.
    std::uint64_t echeance_ = 0;
    // Digests of the contents that exist after the changes.
    std::unordered_set<Condense, HachageCondense> presents_;
    // Keys from cle_chemin for the paths that are deleted or moved away.
    std::unordered_set<std::string> disparus_;
};

}  // namespace

// The result has one entry per change, in the order received.
std::vector<ChangementClasse> classer(std::vector<net::ChangementNet> nets,
                                      const ContexteRevue& contexte, Lecteurs lecteurs,
                                      const implicites::ListeImplicites& implicites,
                                      const catalogue::Catalogue& catalogue) {
    return Classement(contexte, lecteurs, implicites, catalogue).classer(std::move(nets));
}

}  // namespace tesku_revue::classement
