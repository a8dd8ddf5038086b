#include "tesku_revue/fusion/planification.hpp"

#include <algorithm>
#include <set>

#include "assemblage.hpp"

namespace tesku_revue::fusion {

namespace {

using namespace assemblage;
using classement::ChangementClasse;
using net::GenreNet;
using regles::CodeRegle;
using tesku_objets::Choix;

struct Decision {
    Choix choix = Choix::Jeter;
    std::string reference;
};

socle::Resultat<void, ErreurFusion> preconditions(const revue::Revue& r,
                                                  const std::optional<Confirmation>& conf) {
    if (!r.complet && !r.jete_en_entier)
        return socle::echec(ErreurFusion{erreur::TravailIncomplet{}});
    const auto sans = std::count_if(r.cartes.begin(), r.cartes.end(), [](const revue::Carte& c) {
        return !c.information && !c.decision && !c.fermee;
    });
    if (sans > 0)
        return socle::echec(
            ErreurFusion{erreur::CartesSansDecision{static_cast<std::uint64_t>(sans)}});
    auto requises = r.confirmation_requise();
    if (requises.empty()) return {};
    const bool ok = conf && conf->travail == r.travail &&
                    std::all_of(requises.begin(), requises.end(), [&](const auto& id) {
                        return std::any_of(conf->cartes.begin(), conf->cartes.end(),
                                           [&](const auto& c) { return c.texte() == id.texte(); });
                    });
    if (!ok) return socle::echec(ErreurFusion{erreur::ConfirmationDemandee{std::move(requises)}});
    return {};
}

// The decision of each entry, and the authorisation of a keep without an earlier version: the
// last card listing the entry decides.
struct Decisions {
    std::vector<std::optional<Decision>> d;
    std::vector<std::optional<std::string>> a;
};

Decisions decisions(const revue::Revue& r) {
    Decisions x;
    x.d.resize(r.entrees.size());
    x.a.resize(r.entrees.size());
    for (const auto& c : r.cartes) {
        if (c.information) continue;
        for (const auto p : c.changements) {
            if (p >= r.entrees.size()) continue;
            if (c.gabarit == catalogue::Gabarit::Mag) {
                if (c.decision == Choix::Garder) x.a[p] = c.reference;
                continue;
            }
            if (c.decision && c.reference)
                x.d[p] = Decision{*c.decision, *c.reference};
            else
                x.d[p].reset();
        }
    }
    return x;
}

class Planificateur {
  public:
    Planificateur(const revue::Revue& r, ports::LecteurReel& l) : r_(r), e_(l) {}

    Plan planifier() {
        const auto x = decisions(r_);
        std::vector<std::optional<Contexte>> retenues(r_.entrees.size());
        for (std::size_t p = 0; p < r_.entrees.size(); ++p) {
            const auto& en = r_.entrees[p];
            if (p >= r_.ecartees.size() || r_.ecartees[p] != revue::Ecart::Ouverte ||
                en.persistance || en.code == CodeRegle::C23 || !x.d[p] ||
                !regles::garde(x.d[p]->choix))
                continue;
            if (!en.double_ || !r_.racines.contains(*en.double_)) continue;
            const bool srp = x.a[p].has_value();
            retenues[p] =
                Contexte{srp ? *x.a[p] : x.d[p]->reference, p,
                         static_cast<TypeEntree>(std::min<std::uint8_t>(en.genre_entree, 3))};
            // What the plan removes is absent for whatever the plan then creates there.
            if (en.genre == GenreNet::Supprime && x.d[p]->choix != Choix::GarderLesDeux &&
                !(x.d[p]->choix == Choix::PrendreAssistant && !en.present_reel))
                e_.liberes.insert(Cible{r_.racines.at(*en.double_), en.chemin});
        }
        for (std::size_t p = 0; p < r_.entrees.size(); ++p)
            if (retenues[p]) entree(r_.entrees[p], x.d[p]->choix, x.a[p].has_value(), *retenues[p]);

        std::size_t n = 0;
        std::string autorisation;
        for (const auto& c : r_.cartes)
            if (c.reference) {
                ++n;
                autorisation = *c.reference;
            }
        if (autorisation.empty() && r_.jete_en_entier) autorisation = *r_.jete_en_entier;
        return assembler_plan(e_, "fusion-" + r_.travail + "-" + std::to_string(n),
                              GenrePlan::Fusion, r_.travail, r_.titulaire, autorisation,
                              r_.etat_final());
    }

  private:
    // What the entries of one kept change share: where it was and is, where its bytes come
    // from and what the real file must still be for it to land.
    struct Changement {
        const ChangementClasse& en;
        Choix choix;
        bool srp;  // kept without an earlier version
        const Contexte& x;
        Cible t;  // where the real file is now
        Cible s;  // where the change puts it
        SourceEcriture source;
        EtatBase b;
        std::vector<AttributSecondaire> marques;
    };
    Changement changement(const ChangementClasse& en, Choix choix, bool srp,
                          const Contexte& x) const {
        const std::string& racine = r_.racines.at(*en.double_);
        const bool deplace = en.genre == GenreNet::Deplace || en.genre == GenreNet::DeplaceModifie;
        // A change of content or place alone leaves the mode to the real file; the freeze
        // notes the mode where the job changed the execute bits.
        const bool garder_execution = (en.genre == GenreNet::Modifie || deplace) && !en.note;
        Changement c{
            en,
            choix,
            srp,
            x,
            Cible{racine, deplace && en.chemin_avant ? *en.chemin_avant : en.chemin},
            Cible{racine, en.chemin},
            SourceDouble{tesku_objets::ids::IdDouble{*en.double_}, en.chemin, garder_execution},
            choix == Choix::PrendreAssistant
                ? EtatBase{en.present_reel, en.identite_reelle, en.condense_reel}
                : EtatBase{true, en.identite, en.condense_avant},
            {}};
        for (const auto& a : en.attributs)
            if (classement::est_marque(a.nom) && a.condense) c.marques.push_back(a);
        return c;
    }

    void entree(const ChangementClasse& en, Choix choix, bool srp, const Contexte& x) {
        const auto c = changement(en, choix, srp, x);
        if (en.genre_entree == tesku_objets::genre_entree_dossier)
            dossier(c);
        else
            fichier(c);
    }

    void dossier(const Changement& c) {
        switch (c.en.genre) {
            case GenreNet::Cree:
                creer_dossier(e_, c.s, c.x);
                break;
            case GenreNet::Deplace:
            case GenreNet::DeplaceModifie:
                if (c.choix == Choix::GarderLesDeux) break;
                noter_dossiers(e_, c.s);
                ajouter_renommer(e_, c.t, c.s, c.b, std::nullopt, c.x);
                break;
            case GenreNet::Supprime:
                // The folder goes once the plan has emptied it; if anything else is still
                // inside, it stays and the person is told.
                if (c.choix != Choix::GarderLesDeux) ajouter_retrait(e_, c.t, c.x);
                break;
            default:
                break;
        }
    }

    // A new file at `cible`, over nothing.
    void creer(const Changement& c, const Cible& cible) {
        noter_dossiers(e_, cible);
        ajouter_ecrire(e_, cible, c.source, c.en.taille_apres, c.en.condense_apres, false,
                       EtatBase{}, std::nullopt, c.marques, c.x);
    }

    void fichier(const Changement& c) {
        if (c.choix == Choix::GarderLesDeux) {
            if (c.en.genre != GenreNet::Supprime) creer(c, nom_pour_les_deux(e_, c.s));
            return;
        }
        // Taking the assistant's version of a file the person has deleted since: there is
        // nothing left to replace, so the file is created again (a deletion is already done).
        if (c.choix == Choix::PrendreAssistant && !c.en.present_reel) {
            if (c.en.genre != GenreNet::Supprime) creer(c, c.s);
            return;
        }
        switch (c.en.genre) {
            case GenreNet::Cree:
                if (c.choix == Choix::Garder) {
                    creer(c, c.s);
                    break;
                }
                [[fallthrough]];
            case GenreNet::Modifie:
            case GenreNet::Attributs: {
                const auto v = ajouter_verser(e_, c.t, c.b, c.srp, c.x);
                ajouter_ecrire(e_, c.t, c.source, c.en.taille_apres, c.en.condense_apres, true, c.b,
                               v, c.marques, c.x);
                break;
            }
            case GenreNet::Supprime:
                ajouter_supprimer(e_, c.t, ajouter_verser(e_, c.t, c.b, c.srp, c.x), c.x);
                break;
            case GenreNet::Deplace:
            case GenreNet::DeplaceModifie:
                deplacer(c);
                break;
        }
    }

    // The moved file is deposited first, so that the move can be undone, then moved as it is;
    // the write at its new path gives it the job's bytes, or only the execute bits the job set
    // or cleared (a move alone changes nothing there). A move that cannot be made leaves the
    // old path untouched. At its new path the file is known by its bytes: what identifies a
    // file need not survive a move.
    void deplacer(const Changement& c) {
        const auto v = ajouter_verser(e_, c.t, c.b, c.srp, c.x);
        noter_dossiers(e_, c.s);
        ajouter_renommer(e_, c.t, c.s, c.b, v, c.x);
        const EtatBase arrive = c.b.condense ? EtatBase{true, std::nullopt, c.b.condense} : c.b;
        if (c.en.genre == GenreNet::DeplaceModifie || c.en.condense_apres)
            ajouter_ecrire_deplace(e_, c.s, c.source, c.en.taille_apres, c.en.condense_apres,
                                   arrive, v, c.marques, c.x);
    }

    const revue::Revue& r_;
    EtatPlanification e_;
};

}  // namespace

std::vector<std::size_t> places_gardees(const revue::Revue& r) {
    const auto x = decisions(r);
    const auto garde = [&](std::size_t p) { return x.d[p] && regles::garde(x.d[p]->choix); };
    std::set<std::pair<std::string, std::string>> tenues;
    // The files among them: nothing can go below one.
    std::set<std::pair<std::string, std::string>> fichiers_tenus;
    for (std::size_t p = 0; p < r.entrees.size(); ++p) {
        const auto& en = r.entrees[p];
        if (en.genre == GenreNet::Supprime && en.double_ && !garde(p)) {
            tenues.emplace(*en.double_, en.chemin);
            if (en.genre_entree != tesku_objets::genre_entree_dossier)
                fichiers_tenus.emplace(*en.double_, en.chemin);
        }
    }
    const auto sous_un_fichier_tenu = [&](const std::string& d, const std::string& chemin) {
        for (auto b = chemin.rfind('/'); b != std::string::npos && b > 0;
             b = chemin.rfind('/', b - 1))
            if (fichiers_tenus.contains({d, chemin.substr(0, b)})) return true;
        return false;
    };
    std::vector<std::size_t> places;
    for (std::size_t p = 0; p < r.entrees.size(); ++p) {
        const auto& en = r.entrees[p];
        if (!en.double_ || !garde(p) || p >= r.ecartees.size() ||
            r.ecartees[p] != revue::Ecart::Ouverte)
            continue;
        const bool meme_place = en.genre == GenreNet::Cree && x.d[p]->choix == Choix::Garder &&
                                tenues.contains({*en.double_, en.chemin});
        // What the job made or moved inside the folder that took a file's place cannot come
        // while the person keeps the file.
        const bool dessous = (en.genre == GenreNet::Cree || en.genre == GenreNet::Deplace ||
                              en.genre == GenreNet::DeplaceModifie) &&
                             !fichiers_tenus.empty() &&
                             sous_un_fichier_tenu(*en.double_, en.chemin);
        if (meme_place || dessous) places.push_back(p);
    }
    return places;
}

std::vector<std::size_t> sous_dossiers_laisses(const revue::Revue& r) {
    const auto x = decisions(r);
    const auto garde = [&](std::size_t p) { return x.d[p] && regles::garde(x.d[p]->choix); };
    std::set<std::pair<std::string, std::string>> laisses;
    for (std::size_t p = 0; p < r.entrees.size(); ++p) {
        const auto& en = r.entrees[p];
        if (en.genre == GenreNet::Cree && en.genre_entree == tesku_objets::genre_entree_dossier &&
            en.double_ && !garde(p))
            laisses.emplace(*en.double_, en.chemin);
    }
    std::vector<std::size_t> places;
    if (laisses.empty()) return places;
    for (std::size_t p = 0; p < r.entrees.size(); ++p) {
        const auto& en = r.entrees[p];
        if (!en.double_ || !garde(p) || p >= r.ecartees.size() ||
            r.ecartees[p] != revue::Ecart::Ouverte)
            continue;
        if (en.genre != GenreNet::Cree && en.genre != GenreNet::Deplace &&
            en.genre != GenreNet::DeplaceModifie)
            continue;
        for (auto b = en.chemin.rfind('/'); b != std::string::npos && b > 0;
             b = en.chemin.rfind('/', b - 1))
            if (laisses.contains({*en.double_, en.chemin.substr(0, b)})) {
                places.push_back(p);
                break;
            }
    }
    return places;
}

socle::Resultat<Plan, ErreurFusion> planifier(const revue::Revue& revue,
                                              const std::optional<Confirmation>& confirmation,
                                              ports::LecteurReel& lecteur) {
    if (auto ok = preconditions(revue, confirmation); !ok) return socle::echec(ok.error());
    return Planificateur(revue, lecteur).planifier();
}

}  // namespace tesku_revue::fusion
