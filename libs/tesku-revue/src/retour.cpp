#include "tesku_revue/retour.hpp"

#include <algorithm>
#include <limits>

#include "fusion/assemblage.hpp"
#include "tesku_objets/cbor/codec.hpp"

namespace tesku_revue::retour {

namespace {

using namespace std::string_view_literals;
namespace f = tesku_revue::fusion;
namespace a = tesku_revue::fusion::assemblage;

// The signed content: the plan without its signature and its folders.
struct ContenuSigne {
    std::string id;
    std::string travail;
    std::string personne;
    std::uint64_t expire = 0;
    std::vector<FichierRetour> fichiers;
    static constexpr auto champs = std::tuple{f::cbor::champ("id", &ContenuSigne::id),
                                              f::cbor::champ("travail", &ContenuSigne::travail),
                                              f::cbor::champ("personne", &ContenuSigne::personne),
                                              f::cbor::champ("expire", &ContenuSigne::expire),
                                              f::cbor::champ("fichiers", &ContenuSigne::fichiers)};
};

bool selectionne(const FichierRetour& fr) {
    if (!fr.rendable) return false;
    if (fr.modifie_depuis) return fr.choix == ChoixFichier::Rendre;
    return fr.choix != ChoixFichier::Laisser;
}

// A moved file that comes back by a move: its bytes are the ones it left with, and the journal
// kept no mode of it (a record of an older build). Otherwise the version is written anew at its
// old path with the mode from before, whatever the person did to the file since.
bool revient_par_renommage(const FichierRetour& fr) {
    return fr.condense_avant && fr.condense_avant == fr.condense_actuel && !fr.mode_avant;
}

// The paths this plan empties before it gives anything back: the files it removes, and the
// folders the merge made.
a::EnsembleCibles liberes_par(const PlanRetour& p) {
    a::EnsembleCibles l;
    for (const auto& fr : p.fichiers)
        if (selectionne(fr) && fr.condense_actuel &&
            (!fr.version_avant || (fr.chemin_avant && !revient_par_renommage(fr))))
            l.insert(fr.cible);
    for (const auto& d : p.dossiers_crees) l.insert(d);
    return l;
}

// Builds the rollback plan with the steps merge plans use, so that both order their entries
// the same way: what blocks a path goes before what takes it.
class Constructeur {
  public:
    Constructeur(const PlanRetour& p, ports::LecteurReel& lecteur)
        : p_(p), e_(lecteur), x_{"retour:" + p.id, std::nullopt, f::TypeEntree::Fichier} {}

    f::Plan construire() {
        // What this plan removes is absent for what it then gives back at its place.
        e_.liberes = liberes_par(p_);
        for (std::size_t k = 0; k < p_.fichiers.size(); ++k)
            if (selectionne(p_.fichiers[k])) fichier(p_.fichiers[k], k);
        // The folders the merge made go when they are empty again, deepest first.
        for (const auto& d : p_.dossiers_crees) a::ajouter_retrait(e_, d, x_);
        return a::assembler_plan(e_, "retour-" + p_.id, f::GenrePlan::Retour, p_.travail,
                                 p_.personne, x_.autorisation, std::nullopt);
    }

  private:
    void ecrire(const FichierRetour& fr, const Cible& v, bool remplacer, const f::EtatBase& base,
                std::optional<std::uint64_t> verse, const a::Contexte& x) {
        a::ajouter_ecrire(e_, v, f::SourceMagasin{f::RefVersion{*fr.version_avant}, fr.mode_avant},
                          fr.taille_avant, fr.condense_avant, remplacer, base, verse, {}, x);
    }
    void fichier(const FichierRetour& fr, std::size_t ligne) {
        // What stands there unchanged since the merge is the job's own version: with no room
        // left to keep it, it still goes, and only this undo's own undo loses it. A version
        // the person made since is never replaced unkept.
        const bool sans_retour_permis = !fr.modifie_depuis;
        a::Contexte x = x_;
        x.type_entree = fr.type_entree;
        // The entries of one line come back together or not at all.
        x.element = ligne;
        const Cible& c = fr.cible;
        const Cible v{c.racine, fr.chemin_avant.value_or(c.chemin)};
        const f::EtatBase e{fr.condense_actuel.has_value(), std::nullopt, fr.condense_actuel};
        if (fr.type_entree == f::TypeEntree::Repertoire) {
            dossier(fr, c, v, x);
            return;
        }
        if (!fr.version_avant) {
            if (!fr.condense_actuel) return;
            a::ajouter_supprimer(e_, c, a::ajouter_verser(e_, c, e, sans_retour_permis, x), x);
            return;
        }
        if (!fr.condense_actuel) {
            a::noter_dossiers(e_, v);
            ecrire(fr, v, false, f::EtatBase{}, std::nullopt, x);
        } else if (v == c) {
            ecrire(fr, c, true, e, a::ajouter_verser(e_, c, e, sans_retour_permis, x), x);
        } else if (revient_par_renommage(fr)) {
            a::noter_dossiers(e_, v);
            a::ajouter_renommer(e_, c, v, e, std::nullopt, x);
        } else {
            a::ajouter_supprimer(e_, c, a::ajouter_verser(e_, c, e, sans_retour_permis, x), x);
            a::noter_dossiers(e_, v);
            ecrire(fr, v, false, f::EtatBase{}, std::nullopt, x);
        }
    }
    // A folder holds no version: a moved one moves back, a removed one is made again.
    void dossier(const FichierRetour& fr, const Cible& c, const Cible& v, const a::Contexte& x) {
        if (fr.version_avant || fr.condense_actuel) return;
        if (v != c) {
            a::noter_dossiers(e_, v);
            a::ajouter_renommer(e_, c, v, f::EtatBase{true, std::nullopt, std::nullopt},
                                std::nullopt, x);
            return;
        }
        a::creer_dossier(e_, c, x);
    }

    const PlanRetour& p_;
    a::EtatPlanification e_;
    a::Contexte x_;
};

}  // namespace

}  // namespace tesku_revue::retour

TESKU_CBOR_INSTANCIER(tesku_revue::retour::ContenuSigne);

namespace tesku_revue::retour {

std::vector<std::uint8_t> PlanRetour::contenu_signe() const {
    const ContenuSigne c{id, travail, personne, expire, fichiers};
    auto o = f::cbor::encoder(c, f::cbor::dialecte_plan);
    return o ? std::move(*o) : std::vector<std::uint8_t>{};
}

std::string ErreurRetour::texte() const {
    switch (index()) {
        case 0:
            return "plan non signé ou altéré (QZ-R07)";
        case 1:
            return "plan expiré (QZ-R07)";
        case 2:
            return "choix explicite requis pour des fichiers uniques modifiés depuis (QZ-R07)";
        case 3:
            return "plan devenu faux, recalcul demandé (QZ-R07)";
        default:
            return std::get<fusion::ErreurFusion>(*this).texte();
    }
}

namespace {

// The undo a merge plan implies at its largest, and what the journal would record of it: every
// entry the merge may carry out comes back, under a version reference of the greatest length.
struct PireRetour {
    explicit PireRetour(const f::Plan& fusion)
        : plan{.id = std::string(32, 'f'),  // an undo's plan is named by 32 hexadecimal digits
               .travail = fusion.travail,
               .personne = fusion.personne,
               .expire = std::numeric_limits<std::uint64_t>::max(),
               .fichiers = {},
               .signature = std::vector<std::uint8_t>(64, 0),
               .dossiers_crees = fusion.dossiers_crees},
          fin{fusion.travail, fusion.id, {}, fusion.dossiers_crees, true} {
        for (const auto& e : fusion.operations) entree(e);
    }

    PlanRetour plan;
    ports::evenement::FinDePlan fin;

  private:
    void entree(const f::OpPlan& e) {
        if (const auto* w = std::get_if<f::Ecrire>(&e.op)) {
            ligne(w->cible, w->chemin_avant, true, w->base.existe || w->chemin_avant,
                  e.type_entree);
        } else if (const auto* r = std::get_if<f::Renommer>(&e.op)) {
            ligne(r->vers, r->de.chemin, true, true, e.type_entree);
        } else if (const auto* s = std::get_if<f::Supprimer>(&e.op)) {
            ligne(s->cible, std::nullopt, false, true, e.type_entree);
        } else if (const auto* d = std::get_if<f::CreerDossier>(&e.op)) {
            plan.dossiers_crees.push_back(d->cible);
            fin.dossiers_crees.push_back(d->cible);
        }
    }

    // One line to give back, and the file the journal records for it.
    void ligne(const Cible& c, const std::optional<std::string>& avant, bool present,
               bool versionne, f::TypeEntree type) {
        plan.fichiers.push_back(FichierRetour{
            .cible = c,
            .chemin_avant = avant,
            .condense_actuel = present ? std::optional<Condense>(Condense{}) : std::nullopt,
            .version_avant = versionne ? std::optional<std::string>(ref_) : std::nullopt,
            .taille_avant = std::numeric_limits<std::uint64_t>::max(),
            .condense_avant = std::nullopt,
            .type_entree = type,
            .rendable = true,
            .unique = true,
            .modifie_depuis = true,
            .choix = ChoixFichier::Rendre,
            .mode_avant = std::numeric_limits<std::uint32_t>::max()});
        fin.fichiers.push_back(
            ports::FichierTraite{.cible = c,
                                 .version_avant = ref_,
                                 .version_apres = ref_,
                                 .chemin_avant = avant,
                                 .condense_apres = Condense{},
                                 .supprime = false,
                                 .sans_versement = false,
                                 .type_entree = type,
                                 .mode_avant = std::numeric_limits<std::uint32_t>::max()});
    }

    std::string ref_ = std::string(f::reference_max, 'v');
};

// By the time of the undo, the person may have taken away any folder above what it gives back:
// it then makes each one again. Each folder once, in order.
std::vector<Cible> dossiers_a_refaire(const PlanRetour& pire) {
    a::EnsembleCibles dossiers;
    for (const auto& fr : pire.fichiers)
        for (const auto* chemin :
             {&fr.cible.chemin, fr.chemin_avant ? &*fr.chemin_avant : nullptr}) {
            if (!chemin) continue;
            for (auto p = chemin->rfind('/'); p != std::string::npos && p > 0;
                 p = chemin->rfind('/', p - 1))
                if (!dossiers.insert(Cible{fr.cible.racine, chemin->substr(0, p)}).second) break;
        }
    std::vector<Cible> refaits(dossiers.begin(), dossiers.end());
    std::sort(refaits.begin(), refaits.end());
    return refaits;
}

f::ErreurFusion retour_trop_grand(std::string pourquoi) {
    return f::ErreurFusion{f::erreur::PlanTropGrand{"son retour : " + std::move(pourquoi)}};
}

// The undo's own plan, the folders it makes again included, must pass the checks of any plan.
socle::Resultat<void, fusion::ErreurFusion> plan_du_retour_valide(const PireRetour& pire,
                                                                  const std::vector<Cible>& refaits,
                                                                  ports::LecteurReel& lecteur) {
    f::Plan p = Constructeur(pire.plan, lecteur).construire();
    for (const auto& d : refaits)
        p.operations.push_back(f::OpPlan{f::CreerDossier{d}, f::AFaire{}, "retour:" + pire.plan.id,
                                         std::nullopt, f::TypeEntree::Repertoire, std::nullopt});
    if (auto v = f::verifier_plan(p); !v) {
        if (const auto* t = std::get_if<f::erreur::PlanTropGrand>(&v.error()))
            return socle::echec(retour_trop_grand(t->texte));
        return socle::echec(v.error());
    }
    return {};
}

}  // namespace

socle::Resultat<void, fusion::ErreurFusion> verifier_retour_de(const f::Plan& fusion,
                                                               ports::LecteurReel& lecteur,
                                                               ports::Carnet& carnet) {
    PireRetour pire(fusion);
    const std::vector<Cible> refaits = dossiers_a_refaire(pire.plan);
    pire.fin.dossiers_crees.insert(pire.fin.dossiers_crees.end(), refaits.begin(), refaits.end());
    ESSAYER_AVEC(retour_trop_grand, carnet.retour_tient(pire.fin));
    if (pire.plan.contenu_signe().empty())
        return socle::echec(f::ErreurFusion{
            f::erreur::PlanTropGrand{"son retour ne tiendrait pas dans un plan signé de 1 Mo"}});
    return plan_du_retour_valide(pire, refaits, lecteur);
}

socle::Resultat<fusion::Bilan, ErreurRetour> executer_plan(const PlanRetour& plan,
                                                           VerificateurPlan& verificateur,
                                                           std::uint64_t maintenant,
                                                           ports::Ports& ports) {
    const auto refus = [&](ErreurRetour e) {
        const auto ignore = ports.carnet.ecrire(
            ports::EvenementCarnet{ports::evenement::Erreur{plan.travail, "QZ-R07"}});
        (void)ignore;  // the refusal stands whether or not the journal took it
        return socle::echec(std::move(e));
    };
    if (plan.signature.empty() || !verificateur.verifier(plan.contenu_signe(), plan.signature))
        return refus(erreur::NonSigne{});
    if (maintenant >= plan.expire) return refus(erreur::Expire{});
    erreur::ChoixRequis choix;
    for (const auto& fr : plan.fichiers)
        if (fr.unique && fr.modifie_depuis && !fr.choix) choix.cibles.push_back(fr.cible);
    if (!choix.cibles.empty()) return refus(std::move(choix));

    f::Plan p = Constructeur(plan, ports.lecteur).construire();
    if (auto v = f::verifier_plan(p); !v) return socle::echec(ErreurRetour{v.error()});
    if (auto e = f::ecrire_plan(p, ports.plans); !e) return socle::echec(ErreurRetour{e.error()});
    if (auto verrou = f::verrouiller_racines(p, ports.services); !verrou)
        return f::Bilan{p.id, {}, verrou.error()};
    erreur::DevenuFaux faux;
    const auto liberes = liberes_par(plan);
    for (const auto& fr : plan.fichiers) {
        // A path that another line of this plan empties first is checked through that line.
        if (!selectionne(fr) || (!fr.condense_actuel && liberes.contains(fr.cible))) continue;
        const auto c = ports.lecteur.condense(fr.cible);
        const bool change =
            fr.condense_actuel ? (!c || !*c || **c != *fr.condense_actuel) : (c && c->has_value());
        if (change) faux.cibles.push_back(fr.cible);
    }
    if (!faux.cibles.empty()) {
        for (const auto& r : p.racines) ports.services.deverrouiller(r);
        ports.plans.effacer(p.id);
        return refus(std::move(faux));
    }
    auto b = f::executer_operations(p, ports);
    if (!b) return socle::echec(ErreurRetour{b.error()});
    return std::move(*b);
}

}  // namespace tesku_revue::retour
