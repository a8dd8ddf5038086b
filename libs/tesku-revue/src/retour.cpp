#include "tesku_revue/retour.hpp"

#include <algorithm>

namespace tesku_revue::retour {

namespace {

using namespace std::string_view_literals;
namespace f = tesku_revue::fusion;

// The signed content's record forms: every field written, in this order.
struct FichierSigne {
    Cible cible;
    std::optional<std::string> chemin_avant;
    std::optional<Condense> condense_actuel;
    std::optional<std::string> version_avant;
    std::uint64_t taille_avant = 0;
    std::optional<Condense> condense_avant;
    f::TypeEntree type_entree = f::TypeEntree::Fichier;
    bool rendable = false;
    bool unique = false;
    bool modifie_depuis = false;
    std::optional<ChoixFichier> choix;
    static constexpr auto champs =
        std::tuple{f::cbor::champ("cible", &FichierSigne::cible),
                   f::cbor::champ("chemin_avant", &FichierSigne::chemin_avant),
                   f::cbor::champ("condense_actuel", &FichierSigne::condense_actuel),
                   f::cbor::champ("version_avant", &FichierSigne::version_avant),
                   f::cbor::champ("taille_avant", &FichierSigne::taille_avant),
                   f::cbor::champ("condense_avant", &FichierSigne::condense_avant),
                   f::cbor::champ("type_entree", &FichierSigne::type_entree),
                   f::cbor::champ("rendable", &FichierSigne::rendable),
                   f::cbor::champ("unique", &FichierSigne::unique),
                   f::cbor::champ("modifie_depuis", &FichierSigne::modifie_depuis),
                   f::cbor::champ("choix", &FichierSigne::choix)};
};
struct ContenuSigne {
    std::string id;
    std::string travail;
    std::string personne;
    std::uint64_t expire = 0;
    std::vector<FichierSigne> fichiers;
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

// Builds the entries in the executor's order: folders, deposits, writes, renames (deepest
// first), deletions, then cleaning and closing.
class Constructeur {
  public:
    Constructeur(const PlanRetour& p, ports::LecteurReel& lecteur)
        : p_(p), lecteur_(lecteur), a_("retour:" + p.id) {}

    f::Plan construire() {
        for (const auto& fr : p_.fichiers)
            if (selectionne(fr)) fichier(fr);
        std::stable_sort(renommages_.begin(), renommages_.end(), [](auto& a, auto& b) {
            const auto& x = std::get<f::Renommer>(a.op).de.chemin;
            const auto& y = std::get<f::Renommer>(b.op).de.chemin;
            return std::count(x.begin(), x.end(), '/') > std::count(y.begin(), y.end(), '/');
        });
        f::Plan plan;
        plan.id = "retour-" + p_.id;
        plan.genre = f::GenrePlan::Retour;
        plan.travail = p_.travail;
        plan.personne = p_.personne;
        for (const auto& fr : p_.fichiers)
            if (selectionne(fr) && std::find(plan.racines.begin(), plan.racines.end(),
                                             fr.cible.racine) == plan.racines.end())
                plan.racines.push_back(fr.cible.racine);
        // Positions: deposits are renumbered as they land after the folder creations.
        const std::uint64_t decalage = dossiers_.size();
        const auto decaler = [&](f::OpPlan e) {
            if (auto* s = std::get_if<f::Supprimer>(&e.op)) s->verse += decalage;
            if (auto* w = std::get_if<f::Ecrire>(&e.op); w && w->verse) *w->verse += decalage;
            return e;
        };
        for (auto& e : dossiers_) plan.operations.push_back(e);
        for (auto& e : versers_) plan.operations.push_back(e);
        for (auto& e : ecritures_) plan.operations.push_back(decaler(e));
        for (auto& e : renommages_) plan.operations.push_back(e);
        for (auto& e : suppressions_) plan.operations.push_back(decaler(e));
        plan.operations.push_back(entree(f::Nettoyer{}, f::TypeEntree::Repertoire));
        plan.operations.push_back(entree(f::Conclure{}, f::TypeEntree::Repertoire));
        return plan;
    }

  private:
    f::OpPlan entree(f::Op op, f::TypeEntree t) {
        return f::OpPlan{std::move(op), f::AFaire{}, a_, std::nullopt, t, std::nullopt};
    }
    std::uint64_t verser(const Cible& c, const f::EtatBase& b, f::TypeEntree t) {
        versers_.push_back(entree(f::Verser{c, b, false, std::nullopt, false}, t));
        return versers_.size() - 1;
    }
    void noter_dossiers(const Cible& v) {
        for (auto p = v.chemin.find('/'); p != std::string::npos; p = v.chemin.find('/', p + 1)) {
            const Cible d{v.racine, v.chemin.substr(0, p)};
            if (std::find(notes_.begin(), notes_.end(), d) != notes_.end()) continue;
            const auto existe = lecteur_.existe(d);
            if (existe && *existe) continue;
            notes_.push_back(d);
            dossiers_.push_back(entree(f::CreerDossier{d}, f::TypeEntree::Repertoire));
        }
    }
    void ecrire(const FichierRetour& fr, const Cible& v, bool remplacer, const f::EtatBase& base,
                std::optional<std::uint64_t> verse) {
        auto e = entree(f::Ecrire{v,
                                  f::SourceMagasin{f::RefVersion{*fr.version_avant}},
                                  fr.taille_avant,
                                  fr.condense_avant.value_or(Condense{}),
                                  remplacer,
                                  base,
                                  verse,
                                  {},
                                  std::nullopt},
                        fr.type_entree);
        // A version whose digest is unknown is never written back.
        if (!fr.condense_avant) e.etat = f::Ignoree{f::MotifConflit::Altere};
        ecritures_.push_back(std::move(e));
    }
    void fichier(const FichierRetour& fr) {
        const Cible& c = fr.cible;
        const Cible v{c.racine, fr.chemin_avant.value_or(c.chemin)};
        const f::EtatBase e{fr.condense_actuel.has_value(), std::nullopt, fr.condense_actuel};
        if (!fr.version_avant) {
            if (!fr.condense_actuel) return;
            const auto i = verser(c, e, fr.type_entree);
            suppressions_.push_back(entree(f::Supprimer{c, i}, fr.type_entree));
            return;
        }
        if (!fr.condense_actuel) {
            noter_dossiers(v);
            ecrire(fr, v, false, f::EtatBase{}, std::nullopt);
        } else if (v == c) {
            ecrire(fr, c, true, e, verser(c, e, fr.type_entree));
        } else if (fr.condense_avant && fr.condense_avant == fr.condense_actuel) {
            noter_dossiers(v);
            renommages_.push_back(entree(f::Renommer{c, v, e, std::nullopt}, fr.type_entree));
        } else {
            const auto i = verser(c, e, fr.type_entree);
            suppressions_.push_back(entree(f::Supprimer{c, i}, fr.type_entree));
            noter_dossiers(v);
            ecrire(fr, v, false, f::EtatBase{}, std::nullopt);
        }
    }

    const PlanRetour& p_;
    ports::LecteurReel& lecteur_;
    std::string a_;
    std::vector<Cible> notes_;
    std::vector<f::OpPlan> dossiers_, versers_, ecritures_, renommages_, suppressions_;
};

}  // namespace

}  // namespace tesku_revue::retour

TESKU_CBOR_INSTANCIER(tesku_revue::retour::ContenuSigne);

namespace tesku_revue::retour {

std::vector<std::uint8_t> PlanRetour::contenu_signe() const {
    ContenuSigne c{id, travail, personne, expire, {}};
    for (const auto& fr : fichiers)
        c.fichiers.push_back(FichierSigne{fr.cible, fr.chemin_avant, fr.condense_actuel,
                                          fr.version_avant, fr.taille_avant, fr.condense_avant,
                                          fr.type_entree, fr.rendable, fr.unique, fr.modifie_depuis,
                                          fr.choix});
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
    if (auto refuse = f::verrouiller_racines(p, ports.services))
        return f::Bilan{p.id, {}, f::arret::Verrou{*refuse}};
    erreur::DevenuFaux faux;
    for (const auto& fr : plan.fichiers) {
        if (!selectionne(fr)) continue;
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
