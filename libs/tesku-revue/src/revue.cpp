/*
 * Builds the review of one job as a list of cards and records the decisions taken on them.
 * `Revue::ouvrir` classifies the job's changes, then a local `Ouverture` appends cards straight
 * into the `Revue` for held actions, grouped changes, notices and lack of space. The deciding
 * methods share those cards: each writes to the journal first and marks a card only once it holds
 * the receipt. Red cards are shown five at a time, so `demasquer` must run after decisions that
 * may free a slot. An incomplete review has no classified entries, and little more than discarding
 * is open to it.
 */
#include "tesku_revue/revue.hpp"

#include <algorithm>
#include <unordered_map>

#include "socle/sature.hpp"
#include "tesku_objets/chemin.hpp"

namespace tesku_revue::revue {

namespace {

using net::GenreNet;
using tesku_objets::ClasseAction;
using tesku_objets::EtatAction;

// The notices of what the copy did not show, in the counters' order; the tenth counter is apart
// (`avis_noms_refuses`).
constexpr std::array<std::string_view, 11> noms_avis{"ouverts_chez_la_personne",
                                                     "en_ligne_seulement",
                                                     "phototheque_exclue",
                                                     "liens_exclus",
                                                     "liens_durs_refuses",
                                                     "hors_travail",
                                                     "crees_puis_supprimes",
                                                     "lecture_seule_taille",
                                                     "attributs_retires",
                                                     "noms_refuses",
                                                     "secrets_exclus"};
// Position of "en_ligne_seulement" in `noms_avis`, used as well to read the `avis` counters of
// each report, so the two orders must stay aligned.
constexpr std::size_t avis_en_ligne = 1;
// Files left out because the job's changes together outgrew what the version store could keep
// are counted among the files too large, and also named under this category: the notice then
// says both reasons.
constexpr std::string_view avis_trop_gros = "lecture_seule_taille";
constexpr std::string_view avis_ensemble = "lecture_seule_ensemble";
// Changes the job made at names that cannot be carried back: the assistant did see them, so
// they have a card of their own rather than a line among what it did not see.
constexpr std::size_t avis_noms_refuses = 9;
// Why they cannot be carried, each with a line of its own on that card.
constexpr std::array<std::string_view, 4> raisons_non_portees{"noms_refuses", "fait_trop_gros",
                                                              "fait_special", "fait_liens_durs"};
// The names a notice shows at most, across all the job's copies.
constexpr std::size_t exemples_par_avis = 5;

// A trace covers a change when the path is the same or lies below the trace's, and the change time
// falls between start and end, both bounds included. A trace lacking a path or a time matches
// nothing, and one tied to an action is left to the cards of `retenues`.
bool couvre(const TraceActivite& t, const ChangementClasse& e) {
    if (!t.chemin || !t.debut || !t.fin || t.action) return false;
    std::string_view c = *t.chemin;
    while (!c.empty() && c.back() == '/') c.remove_suffix(1);
    const std::string_view p = e.chemin;
    const bool dedans = p == c || tesku_objets::chemin::sous_dossier(p, c);
    return dedans && *t.debut <= e.modifie && e.modifie <= *t.fin;
}

bool classe_forte(const TraceActivite& t) {
    return t.classe == ClasseAction::Achat || t.classe == ClasseAction::TelechargementExecutable;
}

// Traces of a buying or an executable download win over the others.
const TraceActivite* trace_de(const std::vector<TraceActivite>& traces, const ChangementClasse& e) {
    // Two passes, so that a strong trace listed last still beats a weak one listed first; within a
    // pass the first match wins.
    for (const auto& t : traces)
        if (classe_forte(t) && couvre(t, e)) return &t;
    for (const auto& t : traces)
        if (!classe_forte(t) && couvre(t, e)) return &t;
    return nullptr;
}

// The leading mark keeps an absent value apart from an empty one: absent gives "0" and a zero
// byte, empty gives "1" and a zero byte.
void optionnel(std::string& k, const std::optional<std::string>& v) {
    if (v) {
        k.push_back('1');
        k += *v;
    } else {
        k.push_back('0');
    }
    k.push_back('\0');
}

// The texts are framed so that no two different keys give the same bytes.
std::string cle_groupe(std::optional<std::size_t> seule, const std::optional<std::string>& raison,
                       const std::optional<std::string>& trace, const ChangementClasse& e) {
    // A position makes the key unique to its entry: entry 12 starts with "112", while entries that
    // may be grouped all start with "0".
    std::string k = seule ? "1" + std::to_string(*seule) : "0";
    k.push_back('\0');
    optionnel(k, raison);
    optionnel(k, trace);
    optionnel(k, e.double_);
    // From here each field takes exactly one byte, so no separator is needed between them.
    k.push_back(static_cast<char>(e.origine != 0));
    k.push_back(static_cast<char>(e.type_fichier));
    k.push_back(static_cast<char>(e.gabarit));
    k.push_back(static_cast<char>(e.code));
    // What the job made and what it changed never share a card: each is kept or left alone
    // on its own.
    k.push_back(static_cast<char>(e.genre == GenreNet::Cree));
    // Nor do changes whose permission bits do different things: a card says what its
    // changes do (a file made executable, or opened to others), true of each of them.
    k.push_back(static_cast<char>(net::effet_permissions(e)));
    return k;
}

bool est_rouge(const Carte& c) {
    return c.couleur == Couleur::Rouge;
}

// Cards that still wait for the person's decision.
bool en_attente(const Carte& c) {
    return !c.information && !c.decision && !c.fermee;
}

// One future card. `positions` are indexes into `Revue::entrees`, while `trace` and `premier`
// point into vectors owned elsewhere, which must not grow or move while the groups are in use.
struct Groupe {
    std::vector<std::size_t> positions;
    const TraceActivite* trace = nullptr;
    const ChangementClasse* premier = nullptr;
};

// Works on references to the review being opened and to its data, so it must not outlive the call
// to `ouvrir` that creates it.
class Ouverture {
  public:
    Ouverture(Revue& r, const Donnees& d) : r_(r), d_(d) {}

    // Draws a fresh identifier at each call, so card numbers follow the order of creation; cards
    // later merged away by `rouges` leave gaps.
    Carte carte(CodeRegle code, Couleur couleur, Gabarit g) {
        return nouvelle_carte(r_.travail, r_.id_suivant(), code, couleur, g, d_.catalogue);
    }
    void remplir(Carte& c) { cartes::remplir_sujets(c, r_.entrees, r_.entrees.size(), r_.racines); }

    // Makes one card for each action of this job that is held, released or lost. The state alone
    // picks the rule and the template, and an action in another state gets no card.
    void retenues(const EntreeRevue& entree) {
        for (const auto& a : entree.retenues) {
            if (a.travail != r_.travail) continue;
            CodeRegle code;
            Gabarit g;
            switch (a.etat) {
                case EtatAction::Retenue:
                    code = CodeRegle::C03, g = Gabarit::Act;
                    break;
                case EtatAction::Relachee:
                    code = CodeRegle::C11, g = Gabarit::Par;
                    break;
                case EtatAction::Perdue:
                    code = CodeRegle::C16, g = Gabarit::Prd;
                    break;
                default:
                    continue;
            }
            Carte c = carte(code, regles::couleur(code), g);
            for (const auto& t : entree.traces) {
                // A trace belongs to the action either by its identifier or by the name the action
                // gives; a trace without an action can still match by name.
                if (!(t.action == a.id || (a.nom_trace && t.nom == *a.nom_trace))) continue;
                c.chemins.push_back(Sujet{GenreSujet::Trace, t.nom});
                citer(c, t);
            }
            c.chemins.push_back(Sujet{GenreSujet::Action, a.id});
            c.actions.push_back(a.id);
            c.classe = a.classe;
            // The first value present is used, in the order site, recipient, detail; with none of
            // them the card's site is left as it was.
            if (const auto& t = a.site ? a.site : a.destinataire ? a.destinataire : a.detail)
                c.site = nettoyage::nettoyer(*t, 40);
            if (a.etat == EtatAction::Relachee)
                c.consequences.emplace_back("consequences.non_defaisable");
            r_.cartes.push_back(std::move(c));
        }
    }

    // The first trace whose cleaned text is not empty supplies the quotation, and later ones never
    // replace it. A text that cleans down to nothing leaves the place for the next trace.
    static void citer(Carte& c, const TraceActivite& t) {
        if (c.citation || !t.texte) return;
        auto cite = nettoyage::nettoyer(*t.texte, 200);
        if (!cite.empty()) c.citation = std::move(cite);
    }

    // Gathers entries with equal keys into one card, in the order in which each key first appears.
    // Entries under C23 skip the grouping and end together on one green card.
    void groupes(const std::vector<TraceActivite>& traces) {
        std::vector<Groupe> groupes;
        std::unordered_map<std::string, std::size_t> index;
        std::vector<std::size_t> propres;
        for (std::size_t p = 0; p < r_.entrees.size(); ++p) {
            const auto& e = r_.entrees[p];
            if (e.code == CodeRegle::C23) {
                propres.push_back(p);
                continue;
            }
            const TraceActivite* t = trace_de(traces, e);
            // These entries get a card each, however alike they are: their position goes into the
            // key.
            const bool seule =
                e.code == CodeRegle::C02 || e.code == CodeRegle::C07 || e.gabarit == Gabarit::Uni;
            // The reason separates cards only under C01; for other rules, entries with different
            // reasons may share one.
            const auto k = cle_groupe(seule ? std::optional(p) : std::nullopt,
                                      e.code == CodeRegle::C01 ? e.raison : std::nullopt,
                                      t ? std::optional(t->nom) : std::nullopt, e);
            // The map holds an index and not a pointer, because `groupes` may reallocate as it
            // grows.
            const auto [it, neuf] = index.try_emplace(k, groupes.size());
            if (neuf) groupes.push_back(Groupe{{}, t, &e});
            groupes[it->second].positions.push_back(p);
        }
        for (auto& g : groupes) {
            const auto& e = *g.premier;
            Carte c = carte(e.code, regles::couleur(e.code), e.gabarit);
            c.autre_programme = e.origine != 0;
            c.changements = std::move(g.positions);
            if (g.trace) {
                c.chemins.push_back(Sujet{GenreSujet::Trace, g.trace->nom});
                citer(c, *g.trace);
            }
            remplir(c);
            r_.cartes.push_back(std::move(c));
        }
        if (propres.empty()) return;
        Carte c = carte(CodeRegle::C23, Couleur::Vert, Gabarit::Eta);
        // Counts entries, whereas the loop below lists displayed paths, of which an entry may have
        // several. Both must be done before `propres` is moved into the card.
        c.n = propres.size();
        for (const auto p : propres)
            for (const auto& t : r_.entrees[p].chemins_affiches)
                c.chemins.push_back(Sujet{GenreSujet::Chemin, t});
        c.changements = std::move(propres);
        r_.cartes.push_back(std::move(c));
    }

    // Adds the card of what the review could not show. It is left out only for a complete review
    // with nothing to report, or with nothing beyond what was already known.
    void avis(const EntreeRevue& entree, const classement::ContexteRevue& ctx) {
        std::vector<std::pair<std::string, std::uint64_t>> avis;
        for (std::size_t i = 0; i < noms_avis.size(); ++i)
            if (i != avis_noms_refuses && r_.comptes_avis[i] != 0)
                avis.emplace_back(noms_avis[i], r_.comptes_avis[i]);
        // Recorded before the early return below, so the counts per root are up to date even when
        // no card is made.
        for (const auto& rap : entree.rapports)
            if (const auto it = r_.racines.find(rap.double_); it != r_.racines.end())
                r_.en_ligne_par_racine[it->second] = rap.avis[avis_en_ligne];
        // True when online-only files are the sole notice and each report has exactly the count
        // already known for its root. With 12 known, a report of 12 stays quiet; 11 or 13 brings
        // the card back, as does a root with no known count.
        const auto deja_connu = [&] {
            if (avis.size() != 1 || avis[0].first != noms_avis[avis_en_ligne]) return false;
            if (r_.racines.empty() || ctx.en_ligne_connus.empty()) return false;
            return std::all_of(entree.rapports.begin(), entree.rapports.end(), [&](auto& rap) {
                const auto it = r_.racines.find(rap.double_);
                if (it == r_.racines.end()) return false;
                const auto connu = ctx.en_ligne_connus.find(it->second);
                return connu != ctx.en_ligne_connus.end() &&
                       connu->second == rap.avis[avis_en_ligne];
            });
        };
        if (r_.complet && (avis.empty() || deja_connu())) return;
        Carte c = carte(CodeRegle::C17, Couleur::Orange, Gabarit::Vue);
        for (const auto& [_, n] : avis) c.n += n;
        // The same category can come from several reports, so the limit applies again to the
        // merged list: two reports with four names each yield 4 + 1 = 5.
        for (const auto& [nom, exemples] : r_.exemples) {
            auto& noms = c.exemples_avis[nom];
            for (const auto& e : exemples)
                if (noms.size() < exemples_par_avis) noms.push_back(e);
        }
        // Has to come before the move of `avis`, since it may rename one of its lines.
        dire_hors_budget(avis, c.exemples_avis);
        c.avis = std::move(avis);
        // Added after the sum, and with a count of zero, so it marks the card without changing
        // `c.n`.
        if (!r_.complet) c.avis.emplace_back("incomplet", 0);
        r_.cartes.push_back(std::move(c));
    }

    // Acts only when both categories are present among the examples. The line then keeps its count
    // but takes the combined key, and the names of the size category are copied under that key so
    // that they can still be found.
    static void dire_hors_budget(std::vector<std::pair<std::string, std::uint64_t>>& avis,
                                 std::map<std::string, std::vector<std::string>>& exemples) {
        const auto trop_gros = exemples.find(std::string(avis_trop_gros));
        if (trop_gros == exemples.end() || !exemples.contains(std::string(avis_ensemble))) return;
        for (auto& [cle, _] : avis)
            if (cle == avis_trop_gros) cle = avis_ensemble;
        exemples[std::string(avis_ensemble)] = trop_gros->second;
    }

    // The job's changes that cannot be carried: a line for each reason the copy named, with
    // the names it gave (at most five, so a count of names is exact up to five).
    void noms_refuses() {
        const auto n = r_.comptes_avis[avis_noms_refuses];
        // An incomplete review says so on the notice card and gets no card for refused names.
        if (!r_.complet || n == 0) return;
        Carte c = carte(CodeRegle::C17, Couleur::Orange, Gabarit::Nom);
        c.n = n;
        for (const auto raison : raisons_non_portees) {
            auto& noms = c.exemples_avis[std::string(raison)];
            // `exemples` is a list with one pair per report and category, so the same reason can
            // occur several times and the whole list is searched.
            for (const auto& [nom, exemples] : r_.exemples)
                if (nom == raison)
                    for (const auto& e : exemples)
                        if (noms.size() < exemples_par_avis) noms.push_back(e);
            if (!noms.empty()) c.avis.emplace_back(raison, noms.size());
        }
        // The counter can be non-zero although no report gave a name. The first reason then
        // carries the whole count: three changes without names give "noms_refuses" with 3.
        if (c.avis.empty()) c.avis.emplace_back(raisons_non_portees.front(), n);
        r_.cartes.push_back(std::move(c));
    }

    // Keeps the number of visible red cards at five or fewer. From six on, similar cards are
    // merged first, and only if six or more remain are the extra ones hidden. Eight red cards of
    // which four share a key become 1 + 4 = 5, so nothing is hidden.
    void rouges() {
        const auto compter = [&] {
            return std::count_if(r_.cartes.begin(), r_.cartes.end(), est_rouge);
        };
        if (compter() < 6) {
            r_.depassement = false;
            return;
        }
        // Maps each merging key to the index of its first card. Cards that differ in one of these
        // fields stay apart, and C03 and Message cards are never merged.
        std::map<std::tuple<Gabarit, CodeRegle, bool, bool, std::uint8_t>, std::size_t> premiers;
        // Merged cards are only marked here, because erasing them at once would shift the indexes
        // held in `premiers`.
        std::vector<bool> retiree(r_.cartes.size(), false);
        std::vector<bool> premier(r_.cartes.size(), false);
        for (std::size_t i = 0; i < r_.cartes.size(); ++i) {
            auto& c = r_.cartes[i];
            if (c.code == CodeRegle::C03 || c.code == CodeRegle::Message || !est_rouge(c)) continue;
            const auto [it, neuf] = premiers.try_emplace(
                {c.gabarit, c.code, c.autre_programme, c.que_des_existants, c.permissions}, i);
            if (neuf) {
                premier[i] = true;
                continue;
            }
            auto& p = r_.cartes[it->second];
            p.changements.insert(p.changements.end(), c.changements.begin(), c.changements.end());
            // The merged changes may be of different file types, so the first card's type no
            // longer holds for all of them.
            p.type_fichier.reset();
            retiree[i] = true;
        }
        std::vector<Carte> restent;
        for (std::size_t i = 0; i < r_.cartes.size(); ++i) {
            if (retiree[i]) continue;
            auto& c = r_.cartes[i];
            if (premier[i]) {
                // Read before `remplir`, which works on the card again. A first card without a
                // type ends as `Autre`, whatever `remplir` leaves there.
                const bool sans_type = !c.type_fichier;
                remplir(c);
                if (sans_type) c.type_fichier = regles::TypeFichier::Autre;
            }
            restent.push_back(std::move(c));
        }
        r_.cartes = std::move(restent);
        r_.depassement = compter() >= 6;
        if (!r_.depassement) return;
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < r_.cartes.size(); ++i)
            if (est_rouge(r_.cartes[i])) positions.push_back(i);
        std::sort(positions.begin(), positions.end(),
                  [&](std::size_t a, std::size_t b) { return avant_carte(r_.cartes, a, b); });
        // The five that come first in the order of `avant_carte` stay visible; the others wait for
        // `demasquer`.
        for (std::size_t k = 5; k < positions.size(); ++k) r_.cartes[positions[k]].masquee = true;
    }

    // Compares the room needed for the old versions with the room the store has, and adds a red
    // card when it falls short. A file modified from 100 to 120 and a deleted one of 50 require
    // 100 + 50 = 150: free room of 150 is enough, 149 is not. The store is then asked about 150 +
    // 120 = 270.
    void place(ports::Versions& versions) {
        std::vector<std::size_t> positions;
        // The merge also keeps the job's new version of each file it writes.
        std::uint64_t apres = 0;
        for (std::size_t p = 0; p < r_.entrees.size(); ++p) {
            const auto& e = r_.entrees[p];
            // Entries marked as persistence and those under C23 count in neither sum.
            if (e.persistance || e.code == CodeRegle::C23) continue;
            if (e.genre_entree != tesku_objets::genre_entree_dossier &&
                (e.genre == GenreNet::Cree || e.genre == GenreNet::Modifie ||
                 e.genre == GenreNet::DeplaceModifie))
                apres = socle::ajouter_sature(apres, e.taille_apres);
            // Only these kinds have an earlier content or state to keep; a created file adds to
            // `apres` alone.
            if (e.genre != GenreNet::Modifie && e.genre != GenreNet::Supprime &&
                e.genre != GenreNet::DeplaceModifie && e.genre != GenreNet::Attributs)
                continue;
            r_.place_requise = socle::ajouter_sature(r_.place_requise, e.taille_avant);
            positions.push_back(p);
        }
        r_.place_libre = versions.place_libre();
        // Both figures are already stored in the review at this point, whether or not a card
        // follows.
        if (!r_.complet || r_.place_requise <= r_.place_libre) return;
        Carte c = carte(CodeRegle::Message, Couleur::Rouge, Gabarit::Mag);
        c.changements = std::move(positions);
        // Whatever is chosen here, the store makes what room it can by removing the oldest
        // versions it keeps: the card says whose undo that would take away.
        c.travaux_sans_retour =
            versions.travaux_sans_retour(socle::ajouter_sature(r_.place_requise, apres));
        // The list is about other jobs, so the one under review is taken out.
        std::erase(c.travaux_sans_retour, r_.travail);
        remplir(c);
        r_.cartes.push_back(std::move(c));
    }

  private:
    Revue& r_;
    const Donnees& d_;
};

}  // namespace

// Opens the review: checks completeness, collects the counters and names, classifies the changes,
// makes the cards, then writes the outcome to the journal. If a journal write fails, no review is
// returned.
socle::Resultat<Revue, ErreurRevue> Revue::ouvrir(EntreeRevue entree,
                                                  const classement::ContexteRevue& contexte,
                                                  classement::Lecteurs lecteurs,
                                                  const Donnees& donnees, ports::Versions& versions,
                                                  ports::Carnet& carnet) {
    Revue r;
    r.travail = std::move(entree.travail.id);
    r.titulaire = std::move(entree.travail.personne);
    r.complet = net::controler_completude(r.travail, entree.travail.doubles, entree.rapports,
                                          entree.changements);
    for (const auto& rap : entree.rapports) {
        for (const auto& [nom, exemples] : rap.categories) {
            // Keeps at most five names from each category of each report, every one cleaned before
            // it can reach a card.
            std::vector<std::string> propres;
            for (std::size_t i = 0; i < exemples.size() && i < 5; ++i)
                propres.push_back(nettoyage::nettoyer(exemples[i], 40));
            r.exemples.emplace_back(nom, std::move(propres));
        }
        for (std::size_t i = 0; i < r.comptes_avis.size(); ++i)
            r.comptes_avis[i] = socle::ajouter_sature(r.comptes_avis[i], rap.avis[i]);
    }
    r.racines = contexte.racines;
    // Taken from the changes before classification, so the list exists even for an incomplete
    // review, where `tout_jeter` relies on it.
    for (const auto& c : entree.changements)
        if (c.persistance &&
            c.genre_persistance() != std::optional<std::string_view>("etat_assistant"))
            r.persistance.push_back(c.chemin_affiche);

    Ouverture o(r, donnees);
    if (r.complet) {
        r.entrees = classement::classer(net::effet_net(entree.changements), contexte, lecteurs,
                                        donnees.implicites, donnees.catalogue);
        // One state per entry, at the same index as in `entrees`.
        r.ecartees.assign(r.entrees.size(), Ecart::Ouverte);
        o.retenues(entree);
        o.groupes(entree.traces);
    }
    o.avis(entree, contexte);
    o.noms_refuses();
    // Runs once the cards for changes and notices exist, and before `place`, so the card about
    // missing room is neither counted, merged nor hidden here.
    o.rouges();
    o.place(versions);

    if (!r.complet &&
        !carnet.ecrire(ports::EvenementCarnet{ports::evenement::Erreur{r.travail, "QZ-R01"}}))
        return socle::echec(ErreurRevue::SansAccuse);
    // Counted last, so the totals match the final cards, hidden ones included.
    ports::evenement::Cartes resume{r.travail, r.comptes_avis, 0, 0, 0};
    for (const auto& c : r.cartes) {
        auto& n = c.couleur == Couleur::Rouge    ? resume.rouge
                  : c.couleur == Couleur::Orange ? resume.orange
                                                 : resume.vert;
        ++n;
    }
    if (!carnet.ecrire(ports::EvenementCarnet{resume}))
        return socle::echec(ErreurRevue::SansAccuse);
    return r;
}

// The counter rises first, so numbering starts at 1: job "t7" gets "t7#c1", then "t7#c2".
IdCarte Revue::id_suivant() {
    ++compteur_cartes;
    return IdCarte{travail + "#c" + std::to_string(compteur_cartes)};
}

// Refills the visible red cards up to five pending ones. With five shown and two hidden, deciding
// one leaves four, so one hidden card appears and `depassement` stays true for the other. It reads
// decisions from the cards, so they must be recorded before the call.
void Revue::demasquer() {
    std::vector<std::size_t> caches;
    std::size_t montrees = 0;
    for (std::size_t i = 0; i < cartes.size(); ++i) {
        auto& c = cartes[i];
        if (!c.masquee) {
            montrees += est_rouge(c) && en_attente(c);
            continue;
        }
        // A hidden card that was decided anyway (in bulk) is shown with its decision.
        if (!en_attente(c))
            c.masquee = false;
        else
            caches.push_back(i);
    }
    std::sort(caches.begin(), caches.end(),
              [&](std::size_t a, std::size_t b) { return avant_carte(cartes, a, b); });
    std::size_t k = 0;
    for (; k < caches.size() && montrees < 5; ++k, ++montrees) cartes[caches[k]].masquee = false;
    depassement = k < caches.size();
}

namespace {
// Collects the displayed paths of a card's changes, in the card's order; a position beyond the
// entries is skipped.
std::vector<std::string> persistances_de(const Revue& r, const Carte& c) {
    const auto& entrees = r.entrees;
    std::vector<std::string> textes;
    for (const auto i : c.changements)
        if (i < entrees.size())
            textes.insert(textes.end(), entrees[i].chemins_affiches.begin(),
                          entrees[i].chemins_affiches.end());
    return textes;
}
}  // namespace

// Decides one card. All refusals come before the journal write, so a refused choice leaves no
// mark. An earlier decision on the card does not block a new one, which replaces it.
socle::Resultat<Decidee, ErreurRevue> Revue::decider(const IdCarte& id, Choix choix,
                                                     std::uint64_t duree_ms,
                                                     std::uint64_t instant_ms,
                                                     ports::Carnet& carnet,
                                                     ports::ServicesTravail& services) {
    const auto it = std::find_if(cartes.begin(), cartes.end(),
                                 [&](const Carte& c) { return c.id.texte() == id.texte(); });
    if (it == cartes.end()) return socle::echec(ErreurRevue::Inconnue);
    Carte& c = *it;
    if (c.gabarit == Gabarit::Act) return socle::echec(ErreurRevue::DecideeDansLaFenetre);
    if (std::find(c.choix_offerts.begin(), c.choix_offerts.end(), choix) == c.choix_offerts.end())
        return socle::echec(ErreurRevue::ChoixNonOffert);
    // Nothing can be kept from an incomplete review: only discarding or acknowledging passes.
    if (!complet && choix != Choix::Jeter && choix != Choix::Vu)
        return socle::echec(ErreurRevue::Incomplete);
    // Keeping in spite of the missing room is the one choice recorded as having no way back.
    const bool sans_retour = c.gabarit == Gabarit::Mag && choix == Choix::Garder;
    const auto accuse = carnet.ecrire(ports::EvenementCarnet{
        ports::evenement::Decision{travail, c.id.texte(), sans_retour, choix}});
    // Without a receipt the card stays exactly as it was.
    if (!accuse) return socle::echec(ErreurRevue::SansAccuse);
    // The removal uses the receipt just obtained and comes before the card is marked, so when it
    // fails the card remains undecided.
    if (choix == Choix::Jeter && c.code == CodeRegle::C02 &&
        !services.retirer_persistance(travail, persistances_de(*this, c), *accuse))
        return socle::echec(ErreurRevue::RetraitEchoue);
    const bool rouge = est_rouge(c);
    c.decision = choix;
    c.sans_retour = sans_retour;
    c.reference = *accuse;
    // A red card decided in 1999 ms or less counts as hasty; at 2000 ms it does not.
    if (duree_ms <= 1999 && rouge) {
        ++hatives;
        decisions_hatives.push_back(instant_ms);
    }
    // The window is 604,800,000 ms, that is seven days. The unsigned subtraction would wrap round
    // for an earlier instant, hence the floor at 0.
    const std::uint64_t depuis = instant_ms >= 604'800'000 ? instant_ms - 604'800'000 : 0;
    const auto recentes = std::count_if(decisions_hatives.begin(), decisions_hatives.end(),
                                        [&](std::uint64_t t) { return t >= depuis; });
    demasquer();
    // The first value turns true at the third hasty decision counted by this review, or at five
    // within the window. The second is computed after the decision, so it takes this card into
    // account.
    return Decidee{hatives >= 3 || recentes >= 5, tout_vert()};
}

// Keeps in one go the pending green cards that offer it and returns their identifiers. Orange
// cards neither block the call nor are decided by it.
socle::Resultat<std::vector<IdCarte>, ErreurRevue> Revue::garder_le_reste(ports::Carnet& carnet) {
    if (!complet) return socle::echec(ErreurRevue::Incomplete);
    // Hidden red cards count here too, so the person has to get through all of them first.
    if (std::any_of(cartes.begin(), cartes.end(),
                    [](const Carte& c) { return est_rouge(c) && en_attente(c); }))
        return socle::echec(ErreurRevue::RougeEnAttente);
    // Cards under these rules need a decision of their own even when they are green.
    static constexpr std::array exclus{CodeRegle::C01,    CodeRegle::C02, CodeRegle::C07,
                                       CodeRegle::C15,    CodeRegle::C20, CodeRegle::C21,
                                       CodeRegle::Message};
    std::vector<IdCarte> gardees;
    for (auto& c : cartes) {
        if (!en_attente(c) || c.couleur != Couleur::Vert || c.autre_programme) continue;
        if (std::find(exclus.begin(), exclus.end(), c.code) != exclus.end()) continue;
        if (std::find(c.choix_offerts.begin(), c.choix_offerts.end(), Choix::Garder) ==
            c.choix_offerts.end())
            continue;
        const auto accuse = carnet.ecrire(ports::EvenementCarnet{
            ports::evenement::Decision{travail, c.id.texte(), false, Choix::Garder}});
        // Stops at the first missing receipt; the cards already handled keep their decision.
        if (!accuse) return socle::echec(ErreurRevue::SansAccuse);
        c.decision = Choix::Garder;
        c.reference = *accuse;
        gardees.push_back(c.id);
    }
    return gardees;
}

// Discards every card that offers it, with a journal entry for each, then asks for the removal of
// persistence once for all of them.
socle::Resultat<void, ErreurRevue> Revue::tout_jeter(ports::Carnet& carnet,
                                                     ports::ServicesTravail& services) {
    std::vector<std::string> a_retirer;
    std::optional<std::string> dernier;
    if (!complet) {
        // This decision names no card: it stands for the whole job, and its receipt also serves
        // the removal below if no card provides a later one.
        auto ecrit = carnet.ecrire(ports::EvenementCarnet{
            ports::evenement::Decision{travail, std::nullopt, false, Choix::Jeter}});
        if (!ecrit) return socle::echec(ErreurRevue::SansAccuse);
        dernier = std::move(*ecrit);
        // Nothing else can ever be decided here: the review closes as discarded.
        jete_en_entier = dernier;
        a_retirer = persistance;
    }
    for (auto& c : cartes) {
        // An earlier decision is not a reason to skip: a card already kept is turned into a
        // discarded one.
        if (c.information || c.gabarit == Gabarit::Act ||
            std::find(c.choix_offerts.begin(), c.choix_offerts.end(), Choix::Jeter) ==
                c.choix_offerts.end())
            continue;
        const auto accuse = carnet.ecrire(ports::EvenementCarnet{
            ports::evenement::Decision{travail, c.id.texte(), false, Choix::Jeter}});
        if (!accuse) {
            // Cards decided before the failure may have been hidden, so the display is brought up
            // to date before leaving.
            demasquer();
            return socle::echec(ErreurRevue::SansAccuse);
        }
        if (c.code == CodeRegle::C02) {
            auto t = persistances_de(*this, c);
            a_retirer.insert(a_retirer.end(), t.begin(), t.end());
        }
        c.decision = Choix::Jeter;
        // Clears the mark that an earlier choice to keep may have set through `decider`.
        c.sans_retour = false;
        c.reference = *accuse;
        dernier = *accuse;
    }
    demasquer();
    // Uses the last receipt obtained. The cards are already marked here, so a failed removal is
    // reported without undoing their decisions.
    if (dernier && !a_retirer.empty() &&
        !services.retirer_persistance(travail, a_retirer, *dernier))
        return socle::echec(ErreurRevue::RetraitEchoue);
    return {};
}

// True when nothing but green cards is still pending, so it does not mean that everything was
// decided.
bool Revue::tout_vert() const {
    if (!complet) return false;
    return std::all_of(cartes.begin(), cartes.end(), [](const Carte& c) {
        // A held action blocks until its card is closed, whatever else the card says.
        if (c.gabarit == Gabarit::Act && !c.fermee) return false;
        return !en_attente(c) || c.couleur == Couleur::Vert;
    });
}

// Lists the kept cards under C01, C02 or C21; the same rules decided otherwise are not returned.
std::vector<IdCarte> Revue::confirmation_requise() const {
    std::vector<IdCarte> r;
    for (const auto& c : cartes)
        if (c.decision == Choix::Garder &&
            (c.code == CodeRegle::C01 || c.code == CodeRegle::C02 || c.code == CodeRegle::C21))
            r.push_back(c.id);
    return r;
}

// Sums up the decisions on changes: all kept, all discarded or a mix. Two kept out of three
// decided gives `Partiel`.
fusion::Issue Revue::etat_final() const {
    std::size_t gardes = 0, decidees = 0;
    for (const auto& c : cartes) {
        // Cards about information, missing room or held actions say nothing about the fate of the
        // changes, and undecided ones are not counted.
        if (c.information || c.gabarit == Gabarit::Mag || c.gabarit == Gabarit::Act || !c.decision)
            continue;
        ++decidees;
        gardes += regles::garde(*c.decision);
    }
    // With no decision counted, the result is `Garde` unless `tout_jeter` closed an incomplete
    // review.
    if (decidees == 0) return jete_en_entier ? fusion::Issue::Jete : fusion::Issue::Garde;
    if (gardes == decidees) return fusion::Issue::Garde;
    return gardes == 0 ? fusion::Issue::Jete : fusion::Issue::Partiel;
}

}  // namespace tesku_revue::revue
