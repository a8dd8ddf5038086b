#include "tesku_revue/fusion/executeur.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "socle/sature.hpp"
#include "tesku_objets/cbor/codec.hpp"
#include "tesku_objets/chemin.hpp"
#include "tesku_revue/retour.hpp"

namespace tesku_revue::fusion {

namespace {

using ports::CodeApplication;
using ports::DemandeApplication;
using ports::ErreurApplication;
using ports::OperationReelle;
namespace operations_reelles = ports::operations_reelles;

struct SessionFermee {};
// A write whose file waits, under its temporary name, to be put in place with its batch's.
struct EnAttente {};
using IssueEtape = std::variant<EtatOp, SessionFermee, ErreurFusion, EnAttente>;

// The writes of a batch wait together, so that their flushes overlap; each holds descriptors and
// a temporary file on the person's disk, so past these bounds the waiting ones go in first.
constexpr std::size_t ecritures_en_attente_max = 64;
constexpr std::uint64_t octets_en_attente_max = std::uint64_t{32} << 20;

IssueEtape ignoree(MotifConflit m) {
    return EtatOp{Ignoree{m}};
}
IssueEtape faite() {
    return EtatOp{Faite{}};
}
IssueEtape interrompue(std::string texte) {
    return ErreurFusion{erreur::Interrompue{std::move(texte)}};
}
ErreurFusion interruption(const ErreurApplication& e) {
    return ErreurFusion{erreur::Interrompue{e.texte()}};
}

bool est(const OpPlan& e, auto type) {
    return std::holds_alternative<decltype(type)>(e.op);
}

// The deposits an entry relies on, by position; a position outside the plan names none.
const Verser* verser_a(const Plan& plan, std::optional<std::uint64_t> verse) {
    if (!verse || *verse >= plan.operations.size()) return nullptr;
    return std::get_if<Verser>(&plan.operations[*verse].op);
}

// The mode a record keeps for its undo: the permission bits the file had before, wherever the
// deposit knows them. The undo gives them back whatever became of the file since: a file the
// person removed, edited or chmodded after the merge comes back as it was, moved or not.
std::optional<std::uint32_t> mode_pour_le_retour(const Verser* v) {
    if (!v || !v->versement || !v->versement->mode) return std::nullopt;
    return *v->versement->mode & 0777;
}

// Where a plan's entries expect to find what earlier entries make: the moves by the change
// they carry out and where they go, and the folders it creates.
// In a rollback, the entries that bring back one line of its plan, by that line.
// And the files it removes to make room, by where they stood.
struct Arrivees {
    std::map<std::pair<std::uint64_t, Cible>, std::size_t> deplacements;
    std::map<Cible, std::size_t> dossiers;
    std::map<std::uint64_t, std::vector<std::size_t>> lignes;
    std::map<Cible, std::size_t> fichiers_retires;
};
Arrivees arrivees_de(const Plan& plan) {
    Arrivees r;
    for (std::size_t j = 0; j < plan.operations.size(); ++j) {
        const auto& e = plan.operations[j];
        if (plan.genre == GenrePlan::Retour && e.element) r.lignes[*e.element].push_back(j);
        if (const auto* m = std::get_if<Renommer>(&e.op); m && e.element)
            r.deplacements.emplace(std::pair{*e.element, m->vers}, j);
        if (const auto* c = std::get_if<CreerDossier>(&e.op)) r.dossiers.emplace(c->cible, j);
        if (const auto* s = std::get_if<Supprimer>(&e.op);
            s && e.type_entree != TypeEntree::Repertoire)
            r.fichiers_retires.emplace(s->cible, j);
    }
    return r;
}
// Whether entry `i` waits on something an earlier entry was to make and that was left out:
// the write that follows a move at its new path, or anything put in a folder the plan was to
// create. There is nowhere for it to go.
bool attend_un_manque(const Plan& plan, const Arrivees& arrivees, std::size_t i) {
    const auto ignoree_avant = [&](std::size_t j) {
        return j < i && std::holds_alternative<Ignoree>(plan.operations[j].etat);
    };
    const auto& e = plan.operations[i];
    // A line of a rollback comes back whole or not at all: a file moved back is written at its
    // old path, then removed from where the job put it, and neither goes without the other.
    if (e.element)
        if (const auto l = arrivees.lignes.find(*e.element); l != arrivees.lignes.end())
            if (std::any_of(l->second.begin(), l->second.end(), ignoree_avant)) return true;
    std::optional<Cible> lieu;
    if (const auto* w = std::get_if<Ecrire>(&e.op)) {
        lieu = w->cible;
        if (e.element) {
            const auto it = arrivees.deplacements.find({*e.element, w->cible});
            if (it != arrivees.deplacements.end() && ignoree_avant(it->second)) return true;
        }
    } else if (const auto* m = std::get_if<Renommer>(&e.op)) {
        lieu = m->vers;
    } else if (const auto* c = std::get_if<CreerDossier>(&e.op)) {
        lieu = c->cible;
        // A folder whose place a file held, and that file's removal left out: it stands
        // there still, and the folder cannot be made.
        if (const auto f = arrivees.fichiers_retires.find(c->cible);
            f != arrivees.fichiers_retires.end() && ignoree_avant(f->second))
            return true;
    }
    if (!lieu || arrivees.dossiers.empty()) return false;
    for (auto p = lieu->chemin.rfind('/'); p != std::string::npos && p > 0;
         p = lieu->chemin.rfind('/', p - 1)) {
        const auto it = arrivees.dossiers.find(Cible{lieu->racine, lieu->chemin.substr(0, p)});
        if (it != arrivees.dossiers.end() && ignoree_avant(it->second)) return true;
    }
    return false;
}

std::optional<std::uint64_t> verse_de(const Op& op) {
    if (const auto* s = std::get_if<Supprimer>(&op)) return s->verse;
    if (const auto* r = std::get_if<Renommer>(&op)) return r->verse;
    if (const auto* e = std::get_if<Ecrire>(&op)) return e->verse;
    return std::nullopt;
}

class Execution {
  public:
    Execution(Plan& plan, ports::Ports& ports) : plan_(plan), p_(ports) {}

    IssueEtape traiter(std::size_t i) {
        struct Visiteur {
            Execution& x;
            std::size_t i;
            IssueEtape operator()(const CreerDossier& o) { return x.creer_dossier(o); }
            IssueEtape operator()(const Verser&) { return x.verser(i); }
            IssueEtape operator()(const Ecrire& o) { return x.ecrire(i, o); }
            IssueEtape operator()(const Renommer& o) { return x.renommer(i, o); }
            IssueEtape operator()(const Supprimer& o) { return x.supprimer(i, o); }
            IssueEtape operator()(const Nettoyer&) { return x.nettoyer(); }
            IssueEtape operator()(const Conclure&) { return x.conclure(); }
        };
        const Op op = plan_.operations[i].op;
        return std::visit(Visiteur{*this, i}, static_cast<const Op::variant&>(op));
    }

    void deposer_apres(std::size_t i) {
        auto& e = plan_.operations[i];
        if (plan_.genre != GenrePlan::Fusion || e.type_entree != TypeEntree::Fichier ||
            e.versement_apres)
            return;
        const Cible* cible = nullptr;
        std::optional<Condense> attendu;
        if (const auto* w = std::get_if<Ecrire>(&e.op)) {
            cible = &w->cible;
            attendu = w->condense;
        } else if (const auto* r = std::get_if<Renommer>(&e.op)) {
            cible = &r->vers;
            attendu = r->base.condense;
        } else {
            return;
        }
        if (const auto* v = verser_a(plan_, verse_de(e.op));
            v && (v->sans_retour_permis || v->sans_versement))
            return;
        auto depot = p_.versions.verser(plan_.travail, *cible);
        // A failed or mismatching deposit of the result costs only its undo record.
        if (depot && (!attendu || depot->condense == *attendu)) e.versement_apres = *depot;
    }

    // Puts the waiting writes in place: each entry's outcome, in plan order. A write done
    // takes its deposit of the result at once, as one applied alone would.
    std::vector<std::pair<std::size_t, IssueEtape>> installer_attente() {
        std::vector<std::pair<std::size_t, IssueEtape>> r;
        if (attente_.empty()) return r;
        auto resultats = p_.applicateur.installer_ecritures();
        r.reserve(attente_.size());
        for (std::size_t k = 0; k < attente_.size(); ++k) {
            const std::size_t i = attente_[k];
            const auto& cible = std::get<Ecrire>(plan_.operations[i].op).cible;
            // An applier that lost track of a write has not put it in place.
            auto issue = k < resultats.size() ? issue_ecriture(cible, resultats[k])
                                              : interrompue("écriture en attente sans issue");
            if (const auto* etat = std::get_if<EtatOp>(&issue);
                etat && std::holds_alternative<Faite>(*etat))
                deposer_apres(i);
            r.emplace_back(i, std::move(issue));
        }
        attente_.clear();
        octets_en_attente_ = 0;
        return r;
    }
    [[nodiscard]] bool attente_pleine() const {
        return attente_.size() >= ecritures_en_attente_max ||
               octets_en_attente_ >= octets_en_attente_max;
    }

  private:
    DemandeApplication demande(std::size_t i, OperationReelle op) const {
        return {plan_.personne, plan_.id, plan_.operations[i].autorisation, std::move(op)};
    }
    // A file held open elsewhere is tried again a little later, twice.
    template <class Appel>
    auto avec_reprises(const Appel& appel) {
        for (int essai = 1;; ++essai) {
            auto r = appel();
            if (r || r.error().code != CodeApplication::FichierOuvert || essai == 3) return r;
            p_.services.attendre_ms(2000);
        }
    }
    socle::Resultat<void, ErreurApplication> appliquer(std::size_t i, OperationReelle op) {
        const auto d = demande(i, std::move(op));
        return avec_reprises([&] { return p_.applicateur.appliquer_fichier(d); });
    }
    // The write of entry i, left to wait for its batch where the applier can: true when it
    // waits.
    socle::Resultat<bool, ErreurApplication> preparer(std::size_t i,
                                                      const operations_reelles::Ecrire& o) {
        const auto d = demande(i, o);
        auto r = avec_reprises([&] { return p_.applicateur.preparer_ecriture(d); });
        if (r && *r) {
            attente_.push_back(i);
            octets_en_attente_ = socle::ajouter_sature(octets_en_attente_, o.taille);
        }
        return r;
    }
    std::size_t courante_ = 0;
    std::vector<std::size_t> attente_;
    std::uint64_t octets_en_attente_ = 0;

    static IssueEtape issue_application(const socle::Resultat<void, ErreurApplication>& r) {
        if (r) return faite();
        switch (r.error().code) {
            case CodeApplication::SessionFermee:
                return SessionFermee{};
            case CodeApplication::FichierOuvert:
                return ignoree(MotifConflit::Ouvert);
            case CodeApplication::CondenseDifferent:
                return ignoree(MotifConflit::Altere);
            case CodeApplication::HorsDossiers:
            case CodeApplication::PointRefuse:
                return ignoree(MotifConflit::Refuse);
            case CodeApplication::CibleExiste:
            case CodeApplication::CibleChangee:
            case CodeApplication::Introuvable:
                return ignoree(MotifConflit::Conflit);
            case CodeApplication::DisquePlein:
                return ErreurFusion{erreur::PlaceInsuffisante{}};
            case CodeApplication::Interdit:
                return ignoree(MotifConflit::Interdit);
            case CodeApplication::Protege:
                return ignoree(MotifConflit::Protege);
            case CodeApplication::LectureSeule:
                return ignoree(MotifConflit::LectureSeule);
            case CodeApplication::AutreDisque:
                return ignoree(MotifConflit::AutreDisque);
            case CodeApplication::NomTropLong:
                return ignoree(MotifConflit::NomTropLong);
            case CodeApplication::VolumePlein:
                return ignoree(MotifConflit::VolumePlein);
            default:
                return interrompue(r.error().texte());
        }
    }

    // A path the reader cannot resolve (a link in the way) refuses this entry only.
    template <class T>
    static std::optional<IssueEtape> refus(const socle::Resultat<T, std::string>& r) {
        if (r) return std::nullopt;
        return ignoree(MotifConflit::Refuse);
    }

    // Whether the entry at `cible` is still what the plan saw; none when the reader refused.
    std::optional<bool> conforme(const Cible& cible, const EtatBase& base) {
        auto id = p_.lecteur.identite(cible);
        if (!id) return std::nullopt;
        if (id->has_value() != base.existe) return false;
        if (!id->has_value()) return true;
        if (base.identite) {
            const auto& a = **id;
            const auto& b = *base.identite;
            return a.identifiant == b.identifiant && a.taille == b.taille &&
                   a.modifie == b.modifie && (!a.cree || !b.cree || *a.cree == *b.cree);
        }
        if (!base.condense) return true;
        auto c = p_.lecteur.condense(cible);
        if (!c) return std::nullopt;
        return c->has_value() && **c == *base.condense;
    }

    bool annonce(const Cible& c) const {
        return std::find(plan_.dossiers_crees.begin(), plan_.dossiers_crees.end(), c) !=
               plan_.dossiers_crees.end();
    }
    void retirer_annonce(const Cible& c) { std::erase(plan_.dossiers_crees, c); }

    IssueEtape creer_dossier(const CreerDossier& o) {
        auto existe = p_.lecteur.existe(o.cible);
        if (auto r = refus(existe)) return *r;
        if (*existe) return faite();
        auto r = appliquer(courante_, operations_reelles::CreerDossier{o.cible});
        if (r) {
            if (!annonce(o.cible)) plan_.dossiers_crees.push_back(o.cible);
            return faite();
        }
        // Made by someone else meanwhile, or not made at all: not the run's to remove.
        retirer_annonce(o.cible);
        if (r.error().code == CodeApplication::CibleExiste) return faite();
        return issue_sous(o.cible, r);
    }

    IssueEtape verser(std::size_t i) {
        auto& o = std::get<Verser>(plan_.operations[i].op);
        if (o.versement && p_.versions.connait(*o.versement)) return faite();
        const auto ok = conforme(o.cible, o.base);
        if (!ok) return ignoree(MotifConflit::Refuse);
        if (!*ok) return ignoree(MotifConflit::Conflit);
        auto depot = p_.versions.verser(plan_.travail, o.cible);
        if (!depot) {
            switch (depot.error()) {
                case ports::ErreurVersement::Plein:
                    if (!o.sans_retour_permis) return ignoree(MotifConflit::MagasinPlein);
                    o.sans_versement = true;
                    return faite();
                case ports::ErreurVersement::Inaccessible:
                    return ignoree(MotifConflit::Conflit);
                case ports::ErreurVersement::Indisponible:
                    return ErreurFusion{erreur::CarnetIndisponible{}};
            }
        }
        o.versement = *depot;
        if (!o.base.condense || depot->condense == *o.base.condense) return faite();
        return ignoree(MotifConflit::Conflit);
    }

    IssueEtape restaurer(std::size_t i, const Cible& cible, const Versement& v) {
        auto r = issue_application(appliquer(
            i, operations_reelles::Ecrire{
                   cible, SourceMagasin{v.reference, v.mode}, {}, v.condense, v.taille, false}));
        if (std::holds_alternative<ErreurFusion>(r) || std::holds_alternative<SessionFermee>(r))
            return r;
        if (std::holds_alternative<Faite>(std::get<EtatOp>(r))) return r;
        return interrompue("restauration impossible");
    }

    // Whether a file stands at one of the folders above `c`: what the plan puts there cannot
    // come while the person keeps that file.
    bool sous_un_fichier(const Cible& c) {
        for (auto p = c.chemin.rfind('/'); p != std::string::npos && p > 0;
             p = c.chemin.rfind('/', p - 1)) {
            const auto contenu = p_.lecteur.condense(Cible{c.racine, c.chemin.substr(0, p)});
            if (contenu && contenu->has_value()) return true;
        }
        return false;
    }
    // The outcome of an operation that puts an entry at `c`: refused below a file in its
    // folder's place, otherwise as the applier said.
    IssueEtape issue_sous(const Cible& c, const socle::Resultat<void, ErreurApplication>& r) {
        if (!r && r.error().code == CodeApplication::HorsDossiers && sous_un_fichier(c))
            return ignoree(MotifConflit::DossierOccupe);
        return issue_application(r);
    }

    // A write whose bytes are gone from the copy is skipped as altered, so the plan still
    // closes and can be undone.
    IssueEtape issue_ecriture(const Cible& c, const socle::Resultat<void, ErreurApplication>& r) {
        if (!r && r.error().code == CodeApplication::Introuvable)
            return ignoree(MotifConflit::Altere);
        return issue_sous(c, r);
    }

    IssueEtape ecrire(std::size_t i, const Ecrire& o) {
        auto actuel = p_.lecteur.condense(o.cible);
        if (auto r = refus(actuel)) return *r;
        const operations_reelles::Ecrire demande{o.cible,    o.source, o.marques,
                                                 o.condense, o.taille, o.remplacer};
        if (*actuel && **actuel == o.condense) {
            if (!o.remplacer) return faite();
            // The bytes are in place; a change of mode alone still needs the write, which
            // sets the copy's bits.
            auto mode = p_.applicateur.mode_different(o.cible, o.source);
            if (!mode) return issue_application(socle::echec(mode.error()));
            if (!*mode) return faite();
            return issue_ecriture(o.cible, appliquer(i, demande));
        }
        const Verser* v = verser_a(plan_, o.verse);
        const std::optional<Versement> depot = v ? v->versement : std::nullopt;
        auto existe = p_.lecteur.existe(o.cible);
        if (auto r = refus(existe)) return *r;
        if (!o.remplacer) {
            if (*existe) return ignoree(occupant(i, o.cible));
        } else if (*existe || !plan_.repris) {
            const auto ok = conforme(o.cible, o.base);
            if (!ok) return ignoree(MotifConflit::Refuse);
            if (!*ok) return ignoree(MotifConflit::Conflit);
        } else {
            if (!depot) return interrompue("version d'avant introuvable");
            auto r = restaurer(i, o.cible, *depot);
            if (!std::holds_alternative<EtatOp>(r)) return r;
        }
        auto r = preparer(i, demande);
        if (!r && r.error().code == CodeApplication::RemplacementInterrompu) {
            if (!depot) return interrompue("remplacement interrompu sans versement");
            auto encore = p_.lecteur.existe(o.cible);
            if (auto refuse = refus(encore)) return *refuse;
            if (!*encore) {
                auto rest = restaurer(i, o.cible, *depot);
                if (!std::holds_alternative<EtatOp>(rest)) return rest;
            }
            r = preparer(i, demande);
        }
        if (!r) return issue_ecriture(o.cible, socle::echec(std::move(r.error())));
        if (*r) return EnAttente{};
        return faite();
    }

    IssueEtape renommer(std::size_t i, const Renommer& o) {
        auto de = p_.lecteur.existe(o.de);
        if (auto r = refus(de)) return *r;
        auto vers = p_.lecteur.existe(o.vers);
        if (auto r = refus(vers)) return *r;
        if (!*de && *vers) return faite();
        const auto ok = conforme(o.de, o.base);
        if (!ok) return ignoree(MotifConflit::Refuse);
        if (!*ok) return ignoree(MotifConflit::Conflit);
        // In a merge, `verse` names the deposit of the moved file, kept for its undo; only a
        // rollback may move over an entry that is there.
        const bool remplacer = o.verse.has_value() && plan_.genre == GenrePlan::Retour;
        if (*vers && !remplacer) return ignoree(occupant(i, o.vers));
        return issue_sous(o.vers,
                          appliquer(i, operations_reelles::Renommer{o.de, o.vers, remplacer}));
    }

    // Why an entry a merge puts at `c` finds the name taken: by the folder an earlier entry
    // was to remove and left for what the person keeps in it, or else by a change of the
    // person's. An undo tells its own cases apart.
    [[nodiscard]] MotifConflit occupant(std::size_t i, const Cible& c) const {
        if (plan_.genre != GenrePlan::Fusion) return MotifConflit::Conflit;
        for (std::size_t j = 0; j < i; ++j) {
            const auto& e = plan_.operations[j];
            const auto* s = std::get_if<Supprimer>(&e.op);
            const auto* ig = std::get_if<Ignoree>(&e.etat);
            if (s && ig && s->cible == c && ig->motif == MotifConflit::DossierHabite)
                return MotifConflit::PlaceGardee;
        }
        return MotifConflit::Conflit;
    }

    // A folder goes only once it is empty: what is still inside was not the plan's to remove,
    // and the folder that stays for it is recorded as left, not as removed.
    IssueEtape retirer_dossier(std::size_t i, const Supprimer& o) {
        auto existe = p_.lecteur.existe(o.cible);
        if (auto r = refus(existe)) return *r;
        if (!*existe) return faite();
        auto r = appliquer(i, operations_reelles::RetirerDossier{o.cible});
        if (!r && r.error().code == CodeApplication::DossierNonVide)
            return ignoree(MotifConflit::DossierHabite);
        return issue_application(r);
    }

    IssueEtape supprimer(std::size_t i, const Supprimer& o) {
        if (plan_.operations[i].type_entree == TypeEntree::Repertoire) return retirer_dossier(i, o);
        const Verser* v = verser_a(plan_, o.verse);
        const bool permis =
            v && (v->sans_versement || (v->versement && p_.versions.connait(*v->versement)));
        auto existe = p_.lecteur.existe(o.cible);
        if (auto r = refus(existe)) return *r;
        if (!*existe) return permis ? faite() : interrompue("versement inconnu de F07");
        if (!permis) return interrompue("versement inconnu de F07");
        const auto ok = conforme(o.cible, v->base);
        if (!ok) return ignoree(MotifConflit::Refuse);
        if (!*ok) return ignoree(MotifConflit::Conflit);
        std::optional<std::string> reference;
        if (v->versement) reference = v->versement->reference.texte;
        return issue_application(appliquer(i, operations_reelles::Supprimer{o.cible, reference}));
    }

    IssueEtape nettoyer() {
        for (const auto& racine : plan_.racines) {
            const auto r = appliquer(courante_, operations_reelles::Nettoyer{racine});
            if (!r && r.error().code == CodeApplication::SessionFermee) return SessionFermee{};
        }
        // A created folder that is itself a change (kept, or given back) stays, even empty;
        // the folders made only to hold entries that did not arrive go when they are left
        // empty, deepest first.
        std::set<Cible> gardes;
        std::set<Cible> manques;
        for (const auto& e : plan_.operations) {
            if (const auto* c = std::get_if<CreerDossier>(&e.op); c && e.element)
                gardes.insert(c->cible);
            if (std::holds_alternative<Faite>(e.etat)) continue;
            if (const auto* w = std::get_if<Ecrire>(&e.op)) manques.insert(w->cible);
            if (const auto* m = std::get_if<Renommer>(&e.op)) manques.insert(m->vers);
            if (const auto* c = std::get_if<CreerDossier>(&e.op)) manques.insert(c->cible);
        }
        const auto attendait = [&](const Cible& d) {
            const auto it = manques.lower_bound(Cible{d.racine, d.chemin + "/"});
            return it != manques.end() && it->racine == d.racine &&
                   it->chemin.starts_with(d.chemin + "/");
        };
        std::vector<Cible> a_retirer;
        for (const auto& d : plan_.dossiers_crees)
            if (!gardes.contains(d) && attendait(d)) a_retirer.push_back(d);
        const auto profondeur = [](const Cible& c) {
            return std::count(c.chemin.begin(), c.chemin.end(), '/');
        };
        std::stable_sort(a_retirer.begin(), a_retirer.end(), [&](const Cible& a, const Cible& b) {
            return profondeur(a) > profondeur(b);
        });
        for (const auto& d : a_retirer) {
            const auto ignore = appliquer(courante_, operations_reelles::RetirerDossier{d});
            (void)ignore;  // a folder that is not empty, or already gone, simply stays as it is
            // Gone, it is no longer one the merge made: its entry, and the undo after it, must
            // not list it. The batch records the list before the run concludes.
            if (auto existe = p_.lecteur.existe(d); existe && !*existe) retirer_annonce(d);
        }
        return faite();
    }

    // A move and the write that gives the moved file the job's bytes or bits are one change,
    // recorded once, as the move, so that undoing it brings the file back under its old name
    // only. The write follows the move at its new path; plans stored by older builds wrote at
    // the old path first. Indexed once, by the change each entry carries out.
    struct Deplacements {
        std::set<std::pair<std::uint64_t, Cible>> sources;
        std::map<std::pair<std::uint64_t, Cible>, const OpPlan*> ecrits_apres;
    };
    Deplacements deplacements() const {
        Deplacements r;
        std::set<std::pair<std::uint64_t, Cible>> arrivees;
        for (const auto& x : plan_.operations)
            if (const auto* m = std::get_if<Renommer>(&x.op);
                m && x.element && std::holds_alternative<Faite>(x.etat)) {
                r.sources.emplace(*x.element, m->de);
                arrivees.emplace(*x.element, m->vers);
            }
        for (const auto& x : plan_.operations)
            if (const auto* w = std::get_if<Ecrire>(&x.op);
                w && x.element && std::holds_alternative<Faite>(x.etat) &&
                arrivees.contains({*x.element, w->cible}))
                r.ecrits_apres.emplace(std::pair{*x.element, w->cible}, &x);
        return r;
    }

    // A folder this undo made: the run lists what it makes among the plan's folders, where
    // the folders of the merge it takes away when empty also stand; those have their removal.
    [[nodiscard]] bool refait_par_le_retour(const Cible& c) const {
        if (!annonce(c)) return false;
        return std::none_of(plan_.operations.begin(), plan_.operations.end(), [&](const OpPlan& e) {
            const auto* s = std::get_if<Supprimer>(&e.op);
            return s && s->cible == c && e.type_entree == TypeEntree::Repertoire;
        });
    }

    // What the journal records of each entry carried out.
    std::vector<ports::FichierTraite> fichiers_traites() const {
        std::vector<ports::FichierTraite> r;
        const auto d = deplacements();
        for (const auto& e : plan_.operations)
            if (std::holds_alternative<Faite>(e.etat) && !emporte(d, e))
                if (auto f = fichier_traite(d, e)) r.push_back(std::move(*f));
        return r;
    }
    // A write that is part of a move, recorded with it.
    static bool emporte(const Deplacements& d, const OpPlan& e) {
        const auto* w = std::get_if<Ecrire>(&e.op);
        if (!w || !e.element) return false;
        const std::pair cle{*e.element, w->cible};
        return d.sources.contains(cle) || d.ecrits_apres.contains(cle);
    }
    // The record of one entry carried out; none for an entry the journal does not list.
    std::optional<ports::FichierTraite> fichier_traite(const Deplacements& d,
                                                       const OpPlan& e) const {
        const Verser* v = verser_a(plan_, verse_de(e.op));
        ports::FichierTraite f;
        if (v && v->versement) f.version_avant = v->versement->reference.texte;
        f.sans_versement = v && v->sans_versement;
        f.type_entree = e.type_entree;
        if (e.versement_apres) f.version_apres = e.versement_apres->reference.texte;
        if (const auto* w = std::get_if<Ecrire>(&e.op)) {
            f.cible = w->cible;
            f.chemin_avant = w->chemin_avant;
            f.condense_apres = w->condense;
        } else if (const auto* m = std::get_if<Renommer>(&e.op)) {
            deplacement_traite(d, e, *m, f);
        } else if (const auto* s = std::get_if<Supprimer>(&e.op)) {
            f.cible = s->cible;
            f.version_apres.reset();
            f.supprime = true;
        } else if (const auto* c = std::get_if<CreerDossier>(&e.op);
                   c && plan_.genre == GenrePlan::Retour && refait_par_le_retour(c->cible)) {
            // A folder an undo made again is recorded, so that the next plan knows it came
            // back and the undo of this undo can take it away.
            f.cible = c->cible;
            f.type_entree = TypeEntree::Repertoire;
            return f;
        } else {
            return std::nullopt;
        }
        f.mode_avant = mode_pour_le_retour(v);
        return f;
    }
    // The moved content is what the write after the move left, or else what the plan saw at
    // the source, so the move can be undone like any other change.
    static void deplacement_traite(const Deplacements& d, const OpPlan& e, const Renommer& m,
                                   ports::FichierTraite& f) {
        f.cible = m.vers;
        f.chemin_avant = m.de.chemin;
        const auto ecrit =
            e.element ? d.ecrits_apres.find({*e.element, m.vers}) : d.ecrits_apres.end();
        if (ecrit != d.ecrits_apres.end()) {
            // The record names that write's deposit of the result.
            const OpPlan& resultat = *ecrit->second;
            f.version_apres.reset();
            if (resultat.versement_apres)
                f.version_apres = resultat.versement_apres->reference.texte;
            f.condense_apres = std::get<Ecrire>(resultat.op).condense;
        } else {
            f.condense_apres =
                e.versement_apres ? std::optional(e.versement_apres->condense) : m.base.condense;
        }
    }

    IssueEtape conclure() {
        traites_ = fichiers_traites();
        ports::evenement::FinDePlan fin{plan_.travail, plan_.id, traites_, plan_.dossiers_crees,
                                        plan_.repris};
        const auto ref =
            plan_.genre == GenrePlan::Fusion
                ? p_.carnet.ecrire(ports::EvenementCarnet{ports::evenement::Fusion{fin}})
                : p_.carnet.ecrire(ports::EvenementCarnet{ports::evenement::Retour{fin}});
        if (!ref) return ErreurFusion{erreur::CarnetIndisponible{}};
        for (const auto& racine : plan_.racines) p_.services.deverrouiller(racine);
        if (const auto issue = issue_finale(); issue && plan_.genre == GenrePlan::Fusion) {
            p_.services.signaler_issue(plan_.travail, *issue);
            p_.services.signaler_clos(plan_.travail);
        }
        return faite();
    }

    // How the job ends, or none while an entry left out waits for the person's answer. What
    // the person's folder refused cannot come by asking again: the job ends without it, as a
    // partial outcome.
    [[nodiscard]] std::optional<Issue> issue_finale() const {
        if (!plan_.issue) return std::nullopt;
        bool refus = false;
        for (const auto& o : operations_ignorees(plan_.operations)) {
            if (!laisse_sans_carte(o.motif)) return std::nullopt;
            refus = true;
        }
        return refus ? Issue::Partiel : *plan_.issue;
    }

  public:
    void courante(std::size_t i) { courante_ = i; }
    // A folder entry left out made nothing: listed before it was tried, the folder is not one
    // the run made, and neither its record nor its undo may name it.
    void pas_fait(std::size_t i) {
        if (const auto* c = std::get_if<CreerDossier>(&plan_.operations[i].op))
            retirer_annonce(c->cible);
    }
    // Lists among the plan's folders those that the folder entries from `i` on are about to
    // make. Once the plan holds them, a stop right after a folder is made cannot leave it
    // unlisted, to be taken on the next run as already there and left by the undo. Answers
    // whether any was added.
    bool annoncer(std::size_t i) {
        bool ajoute = false;
        for (; i < plan_.operations.size(); ++i) {
            const auto& e = plan_.operations[i];
            const auto* c = std::get_if<CreerDossier>(&e.op);
            if (!c) break;
            if (!std::holds_alternative<AFaire>(e.etat) || annonce(c->cible)) continue;
            if (auto existe = p_.lecteur.existe(c->cible); !existe || *existe) continue;
            plan_.dossiers_crees.push_back(c->cible);
            ajoute = true;
        }
        return ajoute;
    }
    // Whether what entry `i` was to do is there all the same, as a new run would find it.
    bool en_place(std::size_t i) {
        const Op& op = plan_.operations[i].op;
        if (const auto* w = std::get_if<Ecrire>(&op)) {
            const auto c = p_.lecteur.condense(w->cible);
            if (!c || !*c || **c != w->condense) return false;
            // The bytes alone are not the write when it was to set a mode as well.
            const auto mode = p_.applicateur.mode_different(w->cible, w->source);
            return mode && !*mode;
        }
        if (const auto* m = std::get_if<Renommer>(&op)) {
            const auto de = p_.lecteur.existe(m->de);
            const auto vers = p_.lecteur.existe(m->vers);
            return de && vers && !*de && *vers;
        }
        if (const auto* s = std::get_if<Supprimer>(&op)) {
            const auto e = p_.lecteur.existe(s->cible);
            return e && !*e;
        }
        return false;
    }
    [[nodiscard]] const std::vector<ports::FichierTraite>& traites() const { return traites_; }
    // A rollback line whose removal of the job's file was refused: the file the line already
    // wrote at its old path goes again, if it is still what was written, so that the line
    // leaves both paths as they were and the file is not found twice. The entries it changed.
    std::vector<std::size_t> reprendre_ligne(std::size_t i, const Arrivees& arrivees) {
        std::vector<std::size_t> r;
        const auto& e = plan_.operations[i];
        const auto* s = std::get_if<Supprimer>(&e.op);
        const auto* ig = std::get_if<Ignoree>(&e.etat);
        if (!s || !ig || ig->motif == MotifConflit::Dependance || !e.element ||
            e.type_entree == TypeEntree::Repertoire)
            return r;
        const auto ligne = arrivees.lignes.find(*e.element);
        if (ligne == arrivees.lignes.end()) return r;
        for (const std::size_t j : ligne->second) {
            auto& x = plan_.operations[j];
            const auto* w = std::get_if<Ecrire>(&x.op);
            if (j >= i || !w || w->remplacer || w->cible == s->cible ||
                !std::holds_alternative<Faite>(x.etat))
                continue;
            const auto c = p_.lecteur.condense(w->cible);
            if (!c || !*c || **c != w->condense) continue;
            if (!appliquer(j, operations_reelles::Supprimer{w->cible, std::nullopt})) continue;
            x.etat = Ignoree{MotifConflit::Dependance};
            r.push_back(j);
        }
        return r;
    }
    // A folder that cannot be made where the plan removed a file to make room for it: the
    // file comes back from its deposit, so that the path is never left empty by a change that
    // did not land, and the removal is not recorded. The entries it changed.
    std::vector<std::size_t> rendre_la_place(std::size_t i) {
        std::vector<std::size_t> r;
        const auto* c = std::get_if<CreerDossier>(&plan_.operations[i].op);
        if (!c || !std::holds_alternative<Ignoree>(plan_.operations[i].etat)) return r;
        for (std::size_t j = 0; j < i; ++j) {
            auto& e = plan_.operations[j];
            const auto* s = std::get_if<Supprimer>(&e.op);
            if (!s || s->cible != c->cible || e.type_entree == TypeEntree::Repertoire ||
                !std::holds_alternative<Faite>(e.etat))
                continue;
            const Verser* v = verser_a(plan_, s->verse);
            if (!v || !v->versement) continue;
            if (auto existe = p_.lecteur.existe(s->cible); !existe || *existe) continue;
            const auto& depot = *v->versement;
            if (!appliquer(j, operations_reelles::Ecrire{s->cible,
                                                         SourceMagasin{depot.reference, depot.mode},
                                                         {},
                                                         depot.condense,
                                                         depot.taille,
                                                         false}))
                continue;
            e.etat = Ignoree{MotifConflit::Dependance};
            r.push_back(j);
        }
        return r;
    }

  private:
    Plan& plan_;
    ports::Ports& p_;
    std::vector<ports::FichierTraite> traites_;
};

Cible cible_de(const Op& op) {
    return std::visit(
        [](const auto& o) -> Cible {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, Renommer>)
                return o.de;
            else if constexpr (requires { o.cible; })
                return o.cible;
            else
                return {};
        },
        static_cast<const Op::variant&>(op));
}

bool est_fichier(const OpPlan& e) {
    return e.type_entree != TypeEntree::Repertoire &&
           (est(e, Ecrire{}) || est(e, Renommer{}) || est(e, Supprimer{}));
}

struct Rangement {
    ports::ServicesTravail& s;
    explicit Rangement(ports::ServicesTravail& services) : s(services) {
        s.signaler_rangement(true);
    }
    ~Rangement() { s.signaler_rangement(false); }
    Rangement(const Rangement&) = delete;
    Rangement& operator=(const Rangement&) = delete;
};

}  // namespace

std::vector<OperationIgnoree> operations_ignorees(const std::vector<OpPlan>& operations) {
    std::vector<OperationIgnoree> r;
    for (const auto& e : operations) {
        const auto* ig = std::get_if<Ignoree>(&e.etat);
        if (!ig || ig->motif == MotifConflit::Dependance) continue;
        std::optional<Cible> cible;
        if (const auto* c = std::get_if<CreerDossier>(&e.op)) cible = c->cible;
        if (const auto* c = std::get_if<Verser>(&e.op)) cible = c->cible;
        if (const auto* c = std::get_if<Ecrire>(&e.op)) cible = c->cible;
        if (const auto* c = std::get_if<Renommer>(&e.op)) cible = c->de;
        if (const auto* c = std::get_if<Supprimer>(&e.op)) cible = c->cible;
        if (cible) r.push_back(OperationIgnoree{e.element, *cible, ig->motif});
    }
    return r;
}

socle::Resultat<void, ErreurFusion> ecrire_plan(const Plan& plan, ports::DepotPlans& plans) {
    const auto octets = encoder_plan(plan);
    if (!octets || !plans.ecrire(plan.id, *octets))
        return socle::echec(ErreurFusion{erreur::PlanNonEcrit{}});
    return {};
}

socle::Resultat<void, arret::Verrou> verrouiller_racines(const Plan& plan,
                                                         ports::ServicesTravail& services) {
    for (std::size_t i = 0; i < plan.racines.size(); ++i) {
        if (!services.verrouiller(plan.racines[i], plan.genre)) continue;
        // The refused root was registered too: release it with the others, so that a refusal
        // leaves nothing locked.
        for (std::size_t j = 0; j <= i; ++j) services.deverrouiller(plan.racines[j]);
        return socle::echec(arret::Verrou{plan.racines[i]});
    }
    return {};
}

namespace {

// An entry that changes the real folders: the deposits recorded before it are what it may
// destroy, so they must be durable and in the stored plan first.
bool change_le_reel(const OpPlan& e) {
    return est(e, Ecrire{}) || est(e, Renommer{}) || est(e, Supprimer{}) || est(e, Nettoyer{});
}

// The paths an entry reads or changes.
std::vector<Cible> chemins_de(const Op& op) {
    if (const auto* c = std::get_if<CreerDossier>(&op)) return {c->cible};
    if (const auto* v = std::get_if<Verser>(&op)) return {v->cible};
    if (const auto* w = std::get_if<Ecrire>(&op)) return {w->cible};
    if (const auto* r = std::get_if<Renommer>(&op)) return {r->de, r->vers};
    if (const auto* s = std::get_if<Supprimer>(&op)) return {s->cible};
    return {};
}

// The entries carried out since the plan was last stored. They are recorded together: their
// deposits made durable, the real folders they changed flushed, then the plan written with
// only their bytes encoded again. Until then a crash leaves them to do again, and each
// operation's own check of what is already done makes that harmless, provided no later entry
// of the same batch changed what that check looks at: an entry on a path that the batch
// already touched, at it, above it or below it, waits for the batch to be recorded. The
// batch's writes may wait in the applier to be put in place together; they always are before
// the batch is recorded.
class Lot {
  public:
    Lot(Plan& plan, ports::Ports& ports) : plan_(plan), p_(ports) {}

    // The plan's own fields changed: they are recorded with the batch.
    void annoncee() { vide_ = false; }
    void changee(std::size_t i) {
        enc_.changee(i);
        vide_ = false;
        const auto& e = plan_.operations[i];
        if (est(e, Verser{})) versements_ = true;
        if (est(e, Verser{}) || e.versement_apres) deposes_ = true;
        for (auto& c : chemins_de(e.op)) touches_.insert(std::move(c));
    }
    // Whether entry e must wait for the batch to be recorded.
    [[nodiscard]] bool avant(const OpPlan& e) const {
        if (vide_) return false;
        if (est(e, Nettoyer{}) || est(e, Conclure{})) return true;
        if (versements_ && change_le_reel(e)) return true;
        const auto chemins = chemins_de(e.op);
        return std::any_of(chemins.begin(), chemins.end(),
                           [&](const Cible& c) { return croise(c); });
    }

    // The store is asked only for a batch that deposited: a batch that lost a deposit keeps
    // failing there until another one begins, which must not hold up the runs that follow.
    socle::Resultat<void, ErreurFusion> rendre_durable() {
        if (deposes_ && !p_.versions.rendre_durables())
            return socle::echec(ErreurFusion{erreur::CarnetIndisponible{}});
        ESSAYER_AVEC(interruption, p_.applicateur.rendre_durable());
        return {};
    }
    socle::Resultat<void, ErreurFusion> noter() {
        if (vide_) return {};
        ESSAYER(rendre_durable());
        const auto octets = enc_.encoder(plan_);
        if (!octets || !p_.plans.ecrire(plan_.id, *octets))
            return socle::echec(ErreurFusion{erreur::PlanNonEcrit{}});
        vide_ = true;
        versements_ = false;
        deposes_ = false;
        touches_.clear();
        return {};
    }

  private:
    // The path itself, a folder above it or a path below it was touched.
    [[nodiscard]] bool croise(const Cible& c) const {
        if (touches_.contains(c)) return true;
        for (auto p = c.chemin.rfind('/'); p != std::string::npos && p > 0;
             p = c.chemin.rfind('/', p - 1))
            if (touches_.contains(Cible{c.racine, c.chemin.substr(0, p)})) return true;
        const Cible dessous{c.racine, c.chemin + "/"};
        const auto it = touches_.lower_bound(dessous);
        return it != touches_.end() && it->racine == c.racine &&
               it->chemin.starts_with(dessous.chemin);
    }

    Plan& plan_;
    ports::Ports& p_;
    EncodeurPlan enc_;
    bool vide_ = true;
    bool versements_ = false;
    bool deposes_ = false;
    std::set<Cible> touches_;
};

}  // namespace

namespace {
// A rollback stopped after entry `i` (by that entry's error when `echoue`): what it brought
// back is the person's again, so its sweep and its conclusion still run, journalling those
// files and freeing the folders. Nothing when they cannot: the plan then stays stored with its
// folders locked, and is carried on later.
std::optional<Bilan> conclure_apres_echec(Plan& plan, std::size_t i, const ErreurFusion& erreur,
                                          bool echoue, Execution& x, Lot& lot,
                                          ports::Ports& ports) {
    EchecEntree echec{std::nullopt, erreur.texte(), 0, erreur};
    if (echoue) {
        // A failure after the change itself (at a flush) leaves it in place: it is done.
        if (x.en_place(i))
            plan.operations[i].etat = Faite{};
        else
            echec.cible = cible_de(plan.operations[i].op);
    }
    for (std::size_t j = i + 1; j < plan.operations.size(); ++j)
        if (est_fichier(plan.operations[j]) &&
            std::holds_alternative<AFaire>(plan.operations[j].etat))
            ++echec.non_tentes;
    for (std::size_t j = i + 1; j < plan.operations.size(); ++j) {
        auto& e = plan.operations[j];
        const bool fin = est(e, Conclure{});
        if (!std::holds_alternative<AFaire>(e.etat) || !(fin || est(e, Nettoyer{}))) continue;
        x.courante(j);
        auto issue = x.traiter(j);
        const auto* etat = std::get_if<EtatOp>(&issue);
        if (!etat) return std::nullopt;
        e.etat = *etat;
        if (fin) {
            ports.plans.effacer(plan.id);
            return Bilan{plan.id, operations_ignorees(plan.operations), arret::Fini{}, x.traites(),
                         std::move(echec)};
        }
        lot.changee(j);
        const auto ignore = lot.noter();
        (void)ignore;  // the plan is erased once concluded; only the conclusion must succeed
    }
    return std::nullopt;
}

// Puts the batch's waiting writes in place and takes their outcomes into the plan; the first
// that stops the run, with its entry. The others are taken all the same: a write that went in
// after it is on the disk, and the record tells what is there.
std::optional<std::pair<std::size_t, IssueEtape>> installer(Plan& plan, Execution& x, Lot& lot) {
    std::optional<std::pair<std::size_t, IssueEtape>> arret;
    for (auto& [i, issue] : x.installer_attente()) {
        if (const auto* etat = std::get_if<EtatOp>(&issue)) {
            plan.operations[i].etat = *etat;
            lot.changee(i);
        } else if (!arret) {
            arret.emplace(i, std::move(issue));
        }
    }
    return arret;
}

using IssueCourse = socle::Resultat<Bilan, ErreurFusion>;

// One run over a plan's entries in list order: each entry waits for the batch before it to be
// recorded where it must, is left out when what it relies on was, or is carried out.
class Course {
  public:
    Course(Plan& plan, ports::Ports& ports)
        : plan_(plan),
          p_(ports),
          rangement_(ports.services),
          x_(plan, ports),
          lot_(plan, ports),
          arrivees_(arrivees_de(plan)) {
        p_.applicateur.grouper_vidages();
    }

    IssueCourse courir() {
        for (std::size_t i = 0; i < plan_.operations.size() && !conclu_; ++i)
            if (std::holds_alternative<AFaire>(plan_.operations[i].etat))
                if (auto fin = entree(i)) return std::move(*fin);
        if (auto fin = installer_attente()) return std::move(*fin);
        ESSAYER(lot_.noter());
        return bilan(arret::Fini{});
    }

  private:
    using Suite = std::optional<IssueCourse>;  // none while the run goes on

    Suite entree(std::size_t i) {
        // The writes of a rollback line are in place, or refused, before the rest of the line
        // is weighed against them.
        if (plan_.genre == GenrePlan::Retour && plan_.operations[i].element &&
            !est(plan_.operations[i], Ecrire{}))
            if (auto fin = installer_attente()) return fin;
        if (manque_ce_qu_elle_attend(i)) {
            laisser(i);
            return std::nullopt;
        }
        if (auto fin = noter_avant(i)) return fin;
        x_.courante(i);
        return prendre(i, x_.traiter(i));
    }

    // The deposit the entry relies on was left out, or something it waits on was.
    [[nodiscard]] bool manque_ce_qu_elle_attend(std::size_t i) const {
        const auto verse = verse_de(plan_.operations[i].op);
        return (verse && *verse < plan_.operations.size() &&
                std::holds_alternative<Ignoree>(plan_.operations[*verse].etat)) ||
               attend_un_manque(plan_, arrivees_, i);
    }
    void laisser(std::size_t i) {
        plan_.operations[i].etat = Ignoree{MotifConflit::Dependance};
        x_.pas_fait(i);
        lot_.changee(i);
        for (const auto j : x_.rendre_la_place(i)) lot_.changee(j);
    }

    // The journal's record of the run, at `Conclure`, tells only of what is on the disk. A
    // batch that cannot be recorded stops the run after the entry before this one, if any.
    // Folders are listed in the stored plan before they are made. Only writes wait together:
    // any other entry comes after the waiting ones are in place, and so does the record of
    // their batch.
    Suite noter_avant(std::size_t i) {
        const auto& e = plan_.operations[i];
        const bool annonce = est(e, CreerDossier{}) && x_.annoncer(i);
        if (annonce) lot_.annoncee();
        const bool noter = annonce || lot_.avant(e);
        if (noter || !est(e, Ecrire{}))
            if (auto fin = installer_attente()) return fin;
        if (!noter) return std::nullopt;
        auto note = lot_.noter();
        if (note) return std::nullopt;
        if (i == 0) return IssueCourse(socle::echec(std::move(note.error())));
        return arreter(i - 1, std::move(note.error()), false);
    }

    Suite prendre(std::size_t i, IssueEtape issue) {
        if (std::holds_alternative<EnAttente>(issue)) {
            lot_.changee(i);
            if (x_.attente_pleine()) return installer_attente();
            return std::nullopt;
        }
        if (const auto* etat = std::get_if<EtatOp>(&issue)) {
            prendre_etat(i, *etat);
            return std::nullopt;
        }
        // The writes before it are carried out first, as they would have been alone.
        if (auto fin = installer_attente()) return fin;
        return arreter_a(i, std::move(issue));
    }
    void prendre_etat(std::size_t i, const EtatOp& etat) {
        plan_.operations[i].etat = etat;
        if (std::holds_alternative<Faite>(etat)) x_.deposer_apres(i);
        if (std::holds_alternative<Conclure>(plan_.operations[i].op)) {
            p_.plans.effacer(plan_.id);
            conclu_ = true;
            return;
        }
        lot_.changee(i);
        if (std::holds_alternative<Ignoree>(etat)) {
            for (const auto j : x_.reprendre_ligne(i, arrivees_)) lot_.changee(j);
            for (const auto j : x_.rendre_la_place(i)) lot_.changee(j);
        }
    }

    // Puts the waiting writes in place; the end of the run when one of them stops it.
    Suite installer_attente() {
        auto a = installer(plan_, x_, lot_);
        if (!a) return std::nullopt;
        return arreter_a(a->first, std::move(a->second));
    }

    Bilan bilan(Arret a) const {
        return Bilan{plan_.id, operations_ignorees(plan_.operations), std::move(a), x_.traites()};
    }
    // A stop of a rollback is concluded where it can be; any other stop keeps the plan stored.
    IssueCourse arreter(std::size_t i, ErreurFusion erreur, bool echoue) {
        if (plan_.genre == GenrePlan::Retour)
            if (auto conclu = conclure_apres_echec(plan_, i, erreur, echoue, x_, lot_, p_))
                return std::move(*conclu);
        return socle::echec(std::move(erreur));
    }
    // Entry i stopped the run: the batch is recorded with it, then the run ends.
    IssueCourse arreter_a(std::size_t i, IssueEtape issue) {
        lot_.changee(i);
        if (std::holds_alternative<SessionFermee>(issue)) {
            ESSAYER(lot_.noter());
            return bilan(arret::Session{});
        }
        const auto ignore = lot_.noter();
        (void)ignore;  // the entry's own error is the one to report
        return arreter(i, std::get<ErreurFusion>(std::move(issue)), true);
    }

    Plan& plan_;
    ports::Ports& p_;
    Rangement rangement_;
    Execution x_;
    Lot lot_;
    const Arrivees arrivees_;
    bool conclu_ = false;
};

}  // namespace

socle::Resultat<Bilan, ErreurFusion> executer_operations(Plan& plan, ports::Ports& ports) {
    return Course(plan, ports).courir();
}

namespace {

// The plan as it would be stored at its largest: every deposit made with the longest
// reference, every entry concluded; with the journal record of its run and every path it names.
struct PireCas {
    Plan plan;
    ports::evenement::FinDePlan fin;
    std::vector<Cible> cibles;
};

// Grows entry `e` of the worst case, and records what the journal would say of it.
void gonfler(PireCas& p, OpPlan& e) {
    const Versement plus_grand{RefVersion{std::string(reference_max, 'v')}, Condense{},
                               std::numeric_limits<std::uint64_t>::max(),
                               std::numeric_limits<std::uint32_t>::max()};
    if (std::holds_alternative<AFaire>(e.etat)) e.etat = Ignoree{MotifConflit::MagasinPlein};
    ports::FichierTraite f{.cible = {},
                           .version_avant = plus_grand.reference.texte,
                           .version_apres = plus_grand.reference.texte,
                           .chemin_avant = std::nullopt,
                           .condense_apres = Condense{},
                           .supprime = false,
                           .sans_versement = true,
                           .type_entree = e.type_entree,
                           .mode_avant = std::numeric_limits<std::uint32_t>::max()};
    if (auto* v = std::get_if<Verser>(&e.op)) {
        v->versement = plus_grand;
        v->sans_versement = true;
        p.cibles.push_back(v->cible);
    } else if (auto* c = std::get_if<CreerDossier>(&e.op)) {
        p.plan.dossiers_crees.push_back(c->cible);
        p.fin.dossiers_crees.push_back(c->cible);
        p.cibles.push_back(c->cible);
        // An undo also records each folder it makes again, with no version.
        if (p.plan.genre == GenrePlan::Retour) {
            ports::FichierTraite d;
            d.cible = c->cible;
            d.type_entree = TypeEntree::Repertoire;
            p.fin.fichiers.push_back(std::move(d));
        }
    } else if (auto* w = std::get_if<Ecrire>(&e.op)) {
        e.versement_apres = plus_grand;
        f.cible = w->cible;
        f.chemin_avant = w->chemin_avant;
        p.fin.fichiers.push_back(f);
        p.cibles.push_back(w->cible);
    } else if (auto* r = std::get_if<Renommer>(&e.op)) {
        e.versement_apres = plus_grand;
        f.cible = r->vers;
        f.chemin_avant = r->de.chemin;
        p.fin.fichiers.push_back(f);
        p.cibles.push_back(r->de);
        p.cibles.push_back(r->vers);
    } else if (auto* s = std::get_if<Supprimer>(&e.op)) {
        f.cible = s->cible;
        p.fin.fichiers.push_back(f);
        p.cibles.push_back(s->cible);
    }
}

PireCas pire_cas(const Plan& plan) {
    PireCas p{plan, {plan.travail, plan.id, {}, {}, true}, {}};
    for (auto& e : p.plan.operations) gonfler(p, e);
    return p;
}

ErreurFusion trop_grand(std::string texte) {
    return ErreurFusion{erreur::PlanTropGrand{std::move(texte)}};
}
ErreurFusion plan_trop_grand(const cbor::ErreurCbor& e) {
    return trop_grand(e.texte());
}
ErreurFusion entree_trop_grande(const cbor::ErreurCbor& e) {
    return trop_grand("entrée du carnet " + e.texte());
}

}  // namespace

socle::Resultat<void, ErreurFusion> verifier_plan(const Plan& plan) {
    const auto pire = pire_cas(plan);
    for (const auto& c : pire.cibles)
        if (!tesku_objets::chemin::valider_chemin(c.chemin))
            return socle::echec(trop_grand("chemin refusé : " + c.chemin));
    ESSAYER_AVEC(plan_trop_grand, encoder_plan(pire.plan));
    ESSAYER_AVEC(entree_trop_grande, cbor::encoder(pire.fin, cbor::dialecte_plan));
    return {};
}

socle::Resultat<Bilan, ErreurFusion> executer(Plan& plan, ports::Ports& ports) {
    ESSAYER(verifier_plan(plan));
    if (plan.genre == GenrePlan::Fusion)
        ESSAYER(retour::verifier_retour_de(plan, ports.lecteur, ports.carnet));
    ESSAYER(ecrire_plan(plan, ports.plans));
    if (auto verrou = verrouiller_racines(plan, ports.services); !verrou)
        return Bilan{plan.id, {}, verrou.error()};
    return executer_operations(plan, ports);
}

socle::Resultat<Plan, ErreurFusion> lire_plan(std::span<const std::uint8_t> octets) {
    auto p = decoder_plan(octets);
    if (!p) return socle::echec(ErreurFusion{erreur::PlanIllisible{}});
    return std::move(*p);
}

std::vector<socle::Resultat<Bilan, ErreurFusion>> reprendre(
    const std::optional<std::string>& personne, ports::Ports& ports) {
    std::vector<socle::Resultat<Bilan, ErreurFusion>> r;
    for (const auto& octets : ports.plans.lire_tous()) {
        auto lu = lire_plan(octets);
        if (!lu) {
            r.push_back(socle::echec(lu.error()));
            continue;
        }
        Plan plan = std::move(*lu);
        if (personne && *personne != plan.personne) continue;
        plan.repris = true;
        const bool commence =
            std::any_of(plan.operations.begin(), plan.operations.end(),
                        [](const OpPlan& e) { return !std::holds_alternative<AFaire>(e.etat); });
        if (plan.genre == GenrePlan::Fusion || commence) {
            // A plan already stored is carried on as it stands: the size check is for new plans.
            auto ecrit = ecrire_plan(plan, ports.plans);
            if (!ecrit) {
                r.push_back(socle::echec(ecrit.error()));
                continue;
            }
            if (auto verrou = verrouiller_racines(plan, ports.services); !verrou) {
                r.push_back(Bilan{plan.id, {}, verrou.error()});
                continue;
            }
            r.push_back(executer_operations(plan, ports));
            continue;
        }
        if (auto verrou = verrouiller_racines(plan, ports.services); !verrou) {
            r.push_back(Bilan{plan.id, {}, verrou.error()});
            continue;
        }
        bool faux = false;
        for (const auto& e : plan.operations)
            if (const auto* v = std::get_if<Verser>(&e.op)) {
                const auto c = ports.lecteur.condense(v->cible);
                const std::optional<Condense> vu = c ? *c : std::nullopt;
                if (vu != v->base.condense) {
                    faux = true;
                    break;
                }
            }
        if (faux) {
            for (const auto& racine : plan.racines) ports.services.deverrouiller(racine);
            ports.plans.effacer(plan.id);
            const auto ignore = ports.carnet.ecrire(
                ports::EvenementCarnet{ports::evenement::Erreur{plan.travail, "QZ-R07"}});
            (void)ignore;  // the plan is dropped whether or not the journal took the note
            r.push_back(socle::echec(ErreurFusion{erreur::PlanDevenuFaux{}}));
            continue;
        }
        if (auto ecrit = ecrire_plan(plan, ports.plans); !ecrit) {
            r.push_back(socle::echec(ecrit.error()));
            continue;
        }
        r.push_back(executer_operations(plan, ports));
    }
    return r;
}

}  // namespace tesku_revue::fusion
