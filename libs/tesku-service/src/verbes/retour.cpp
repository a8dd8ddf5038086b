// Undoing a finished job from a signed rollback plan, and bringing back accepted versions of
// chosen files beside the person's own. Nothing is ever overwritten by a restore.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "../service/interne.hpp"
#include "../service/services_travail.hpp"
#include "fmt/format.h"
#include "tesku_revue/retour.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/ports/references.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_service/textes.hpp"

namespace tesku_service::service {

namespace r = tesku_carnet::retour;
using tesku_objets::CasRetour;
using tesku_objets::NatureChangement;
using textes::TexteRetour;

namespace {

std::string dire(TexteRetour t, std::initializer_list<std::string_view> valeurs = {}) {
    return textes::retour(t, valeurs);
}

api::Reponse erreur_retour(std::string_view code, TexteRetour t,
                           std::initializer_list<std::string_view> valeurs = {}) {
    return api::Reponse::erreur(code, dire(t, valeurs));
}

std::string_view code_cas(CasRetour c) {
    constexpr std::array<std::string_view, 9> codes{"R1", "R2", "R2U", "R3", "R4",
                                                    "R5", "R6", "R7",  "R8"};
    return codes[static_cast<std::size_t>(c)];
}

std::string nom_choix(const r::ChoixRetour& c) {
    return std::visit([](const auto& v) { return std::string(v.nom_variante); },
                      static_cast<const r::ChoixRetour::variant&>(c));
}

template <class T>
bool est(const std::optional<r::ChoixRetour>& c) {
    return c && std::holds_alternative<T>(*c);
}

std::string cite(const std::string& chemin) {
    return dire(TexteRetour::Cite, {chemin});
}

std::string fichiers(std::uint64_t n) {
    return dire(TexteRetour::Fichiers, {std::to_string(n), textes::nombre_en(n, "file", "files")});
}
std::string elements(std::uint64_t n) {
    return dire(TexteRetour::Elements, {std::to_string(n), textes::nombre_en(n, "item", "items")});
}

// "“a”, “b” and 3 more": at most five names, each quoted in the language in force.
std::string liste_chemins(const std::vector<std::string>& items) {
    std::string s;
    for (std::size_t i = 0; i < items.size() && i < 5; ++i) s += (i ? ", " : "") + items[i];
    if (items.size() > 5) s += dire(TexteRetour::Autres, {std::to_string(items.size() - 5)});
    return s;
}

// The choice the line will be carried out with: the person's, else the plan's proposal.
std::optional<r::ChoixRetour> choix_retenu(const r::LignePlanCarnet& l) {
    return l.choix ? l.choix : l.proposition;
}

// A line whose choice leaves the real folder as it is, in words, and whether a file of the
// person's stays there as they have it now (none does when a file the job made is kept and is
// already gone).
struct Laisse {
    TexteRetour texte;
    bool fichier_reste;
};

// What the line leaves, as chosen or proposed: kept since it changed, left deleted, the job's
// file kept, or a file not put back. None when the line changes the folder or cannot come back.
std::optional<Laisse> laisse_par_choix(const r::LignePlanCarnet& l) {
    const std::optional<r::ChoixRetour> choix = choix_retenu(l);
    if (!choix || l.non_rendable) return std::nullopt;
    const bool absent = std::holds_alternative<r::EtatAbsent>(l.actuel);
    const bool r2 = l.cas == CasRetour::R2 || l.cas == CasRetour::R2U;
    using enum TexteRetour;
    if (l.cas == CasRetour::R3 && est<r::GarderCree>(choix))
        return Laisse{absent ? RienAFaire : CreeGarde, !absent};
    if (est<r::GarderActuelle>(choix) && r2)
        return Laisse{absent ? SupprimeDepuisLaisse : ModifieDepuisGarde, true};
    if (est<r::NePasRemettre>(choix) && (l.cas == CasRetour::R5 || l.cas == CasRetour::R8))
        return Laisse{LaisseTelQuel, true};
    return std::nullopt;
}

// What a plan's line will do, in words, and whether it changes the real folder.
std::pair<std::string, bool> texte_ligne(const r::LignePlanCarnet& l, bool tenue) {
    const std::optional<r::ChoixRetour> choix = choix_retenu(l);
    const bool absent = std::holds_alternative<r::EtatAbsent>(l.actuel);
    const bool r2 = l.cas == CasRetour::R2 || l.cas == CasRetour::R2U;
    using enum TexteRetour;
    if (l.non_rendable)
        return {dire(NePeutPasRevenir, {textes::raison_retrait(l.non_rendable->first)}), false};
    if (tenue) return {dire(NePeutPasRevenir, {dire(FichierGardeALaPlace)}), false};
    if (const auto laisse = laisse_par_choix(l)) return {dire(laisse->texte), false};
    if (!choix && l.cas == CasRetour::R2U) return {dire(ChoixNecessaire), false};
    if (!choix) return {std::string(textes::cas_retour(l.cas)), true};
    if (est<r::RendreAvant>(choix) && r2 && absent && !l.version_avant)
        return {dire(RienAFaire), false};
    if (est<r::RendreAvant>(choix) && r2)
        return {dire(absent ? SupprimeDepuisRevient : ModifieDepuisRemplace), true};
    return {std::string(textes::cas_retour(l.cas)), true};
}

api::LigneVuePlan ligne_vue(const r::LignePlanCarnet& l, bool tenue, bool liberee) {
    api::LigneVuePlan ligne;
    ligne.chemin = l.chemin;
    ligne.cas = std::string(code_cas(l.cas));
    for (const auto& c : l.choix_offerts) ligne.choix.push_back(nom_choix(c));
    if (const auto choix = choix_retenu(l)) ligne.retenu = nom_choix(*choix);
    std::tie(ligne.texte, ligne.change) = texte_ligne(l, tenue);
    // Its name is free once the file this undo takes away is gone: it comes back as itself.
    if (liberee && !tenue) ligne.texte = std::string(textes::cas_retour(CasRetour::R4));
    return ligne;
}

api::VuePlan vue_plan_retour(const r::PlanRetourCarnet& plan) {
    api::VuePlan v;
    v.plan = plan.id.texte();
    v.travail = plan.travail;
    for (const auto& a : plan.non_defaisables)
        v.non_defaisables.push_back(
            fmt::format("{} ({})", textes::classe(a.classe), a.site.value_or("")));
    const auto tenues = r::places_tenues(plan);
    const auto liberees = r::places_liberees(plan);
    for (std::size_t i = 0; i < plan.lignes.size(); ++i) {
        const auto& l = plan.lignes[i];
        api::LigneVuePlan ligne = ligne_vue(l, tenues[i], liberees[i]);
        if (l.cas == CasRetour::R6 || l.cas == CasRetour::R7 || tenues[i])
            ++v.ne_peut_pas_revenir;
        else if (l.cas == CasRetour::R2 || l.cas == CasRetour::R2U)
            ++(ligne.change ? v.revient : v.modifie_depuis);
        else if (ligne.change)
            ++v.revient;
        v.lignes.push_back(std::move(ligne));
    }
    return v;
}

// For each path, the number of the entry that last merged it, and of the last undo that named
// it (under its name, its former name, or the name it was put back under), of any kind and as a
// file. An undo does not record the folders it makes, so a folder line goes with any undo of its
// path; a file line only with one that brought back a file there.
struct HistoireDuTravail {
    using Numeros = std::map<std::string, std::uint64_t, std::less<>>;
    Numeros fusionne;
    Numeros dossier_fusionne;
    Numeros defait;
    Numeros defait_fichier;
    Numeros defait_dossier;
    std::uint64_t dernier_retour = 0;

    void fusion(const tesku_carnet::resume::FusionCarnet& f, std::uint64_t n) {
        for (const auto& fichier : f.fichiers) fusionne[fichier.chemin] = n;
        for (const auto& d : f.dossiers_crees) dossier_fusionne[d] = n;
    }

    void retour(const tesku_carnet::resume::DefaireCarnet& d, std::uint64_t n) {
        dernier_retour = n;
        for (const auto& fd : d.fichiers) {
            const bool fichier = fd.fichier.type_entree != tesku_objets::TypeEntree::Repertoire;
            for (const auto* c : {&fd.fichier.chemin,
                                  fd.fichier.chemin_avant ? &*fd.fichier.chemin_avant : nullptr}) {
                if (!c) continue;
                defait[*c] = n;
                (fichier ? defait_fichier : defait_dossier)[*c] = n;
            }
        }
    }

    // Whether an undo named `trace` in `defaits` after the last merge of `chemin` in `fusions`.
    static bool defait_depuis(const Numeros& defaits, const std::string& trace,
                              const Numeros& fusions, const std::string& chemin) {
        const auto u = defaits.find(trace);
        if (u == defaits.end()) return false;
        const auto f = fusions.find(chemin);
        return f == fusions.end() || u->second > f->second;
    }
};

tesku_carnet::ResultatCarnet<HistoireDuTravail> lire_histoire(tesku_carnet::carnet::Carnet& carnet,
                                                              const r::PlanRetourCarnet& plan) {
    tesku_carnet::carnet::FiltreLecture filtre;
    filtre.travail = plan.travail;
    HistoireDuTravail h;
    for (const auto& e : ESSAYER(carnet.lire(plan.personne, filtre))) {
        if (!e.corps) continue;
        if (const auto* f = std::get_if<tesku_carnet::resume::FusionCarnet>(&e.corps->resume))
            h.fusion(*f, e.n);
        else if (const auto* d = std::get_if<tesku_carnet::resume::DefaireCarnet>(&e.corps->resume))
            h.retour(*d, e.n);
    }
    return h;
}

// Whether an undo since the path's last merge already brought the line back, under any of the
// names it may have come back under, or left nothing of it to undo.
bool ligne_defaite(const HistoireDuTravail& h, const r::LignePlanCarnet& l) {
    const bool fichier = l.type_entree != tesku_objets::TypeEntree::Repertoire;
    const auto defait_sous = [&](const std::string& trace) {
        return HistoireDuTravail::defait_depuis(fichier ? h.defait_fichier : h.defait, trace,
                                                h.fusionne, l.chemin);
    };
    const auto f = h.fusionne.find(l.chemin);
    const bool retour_depuis = f == h.fusionne.end() || h.dernier_retour > f->second;
    return defait_sous(l.chemin) ||
           // A moved file brought back to its old path.
           (l.chemin_avant && defait_sous(*l.chemin_avant)) ||
           (l.cas == CasRetour::R5 && defait_sous(r::nom_retour(l.chemin))) ||
           (l.cas == CasRetour::R8 && l.chemin_avant &&
            defait_sous(r::nom_retour(*l.chemin_avant))) ||
           // A file the job made where the undo made the folder again, which it had replaced:
           // the path is as it was before the job.
           (fichier &&
            HistoireDuTravail::defait_depuis(h.defait_dossier, l.chemin, h.fusionne, l.chemin)) ||
           // A file the job made that is gone, which the last undo found gone too: there is
           // nothing of it left to undo.
           (fichier && l.cas == CasRetour::R3 && std::holds_alternative<r::EtatAbsent>(l.actuel) &&
            retour_depuis);
}

// Takes out of a fresh plan the paths that an undo of the job already brought back: undoing
// them again would put the job's own versions back while saying that the files go back to how
// they were before it. A path stays in the plan when a merge touched it after its last undo.
// The plan is signed again when a line goes.
tesku_carnet::ResultatCarnet<void> retirer_chemins_defaits(tesku_carnet::carnet::Carnet& carnet,
                                                           r::PlanRetourCarnet& plan) {
    const HistoireDuTravail h = ESSAYER(lire_histoire(carnet, plan));
    const std::size_t avant = plan.lignes.size();
    std::erase_if(plan.lignes, [&](const r::LignePlanCarnet& l) { return ligne_defaite(h, l); });
    // A folder a merge made that an undo since took away is no longer the job's to remove:
    // what stands at its path now is the person's, or what that undo put back.
    const std::size_t dossiers = plan.dossiers_a_retirer_si_vides.size();
    std::erase_if(plan.dossiers_a_retirer_si_vides, [&](const std::string& d) {
        return HistoireDuTravail::defait_depuis(h.defait, d, h.dossier_fusionne, d);
    });
    if (plan.lignes.size() == avant && plan.dossiers_a_retirer_si_vides.size() == dossiers)
        return {};
    return r::signer_plan(carnet.cles().coffre(), plan);
}

// The offered choice of that name on a line of the path (a folder's and a file's can share
// it); none when no line of the path offers it.
std::optional<r::ChoixRetour> choix_offert(const r::PlanRetourCarnet& plan,
                                           const std::string& chemin, const std::string& nom) {
    for (const auto& l : plan.lignes) {
        if (l.chemin != chemin) continue;
        for (const auto& c : l.choix_offerts)
            if (nom_choix(c) == nom) return c;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Service::racine_du_travail(std::string_view travail) const {
    for (auto it = etat_.racines.rbegin(); it != etat_.racines.rend(); ++it)
        if (it->first == travail) return it->second;
    return std::nullopt;
}

api::Reponse Service::repondre(const api::Requete::RetourPlan& req) {
    const auto racine = racine_du_travail(req.travail);
    if (!racine) return erreur_retour("inconnu", TexteRetour::TravailInconnu, {req.travail});
    reel::LecteurDossiersCouverts lecteur(couverts_);
    reel::EtatDuDossierReel etat(*racine, lecteur);
    tesku_carnet::ResultatCarnet<r::PlanRetourCarnet> plan;
    {
        std::lock_guard garde(carnet_->verrou);
        plan = carnet_->carnet.plans().plan_retour(personne_, req.travail, etat,
                                                   donnees_revue_->catalogue.uniques);
        if (plan) {
            if (auto retrait = retirer_chemins_defaits(carnet_->carnet, *plan); !retrait)
                plan = socle::echec(std::move(retrait.error()));
        }
    }
    if (!plan)
        return erreur_retour("QZ-C07", TexteRetour::PlanImpossible,
                             {textes::raison_carnet(plan.error())});
    api::VuePlan vue = vue_plan_retour(*plan);
    plans_retour_.insert_or_assign(plan->id.texte(), std::move(*plan));
    return api::Reponse::PlanRetour{std::move(vue)};
}

bool Service::retour_possible(const std::string& travail) {
    const auto racine = racine_du_travail(travail);
    if (!racine) return false;
    reel::LecteurDossiersCouverts lecteur(couverts_);
    reel::EtatDuDossierReel etat(*racine, lecteur);
    std::lock_guard garde(carnet_->verrou);
    auto plan = carnet_->carnet.plans().plan_retour(personne_, travail, etat,
                                                    donnees_revue_->catalogue.uniques);
    if (!plan || !retirer_chemins_defaits(carnet_->carnet, *plan)) return false;
    const api::VuePlan vue = vue_plan_retour(*plan);
    return vue.revient > 0 || vue.modifie_depuis > 0;
}

namespace {
api::Reponse plan_inconnu() {
    return erreur_retour("plan_inconnu", TexteRetour::PlanInconnu);
}
}  // namespace

api::Reponse Service::repondre(const api::Requete::RetourChoisir& req) {
    const auto it = plans_retour_.find(req.plan);
    if (it == plans_retour_.end()) return plan_inconnu();
    const r::PlanRetourCarnet copie = it->second;
    std::vector<std::pair<std::string, r::ChoixRetour>> choix;
    for (const auto& [chemin, nom] : req.choix) {
        auto offert = choix_offert(copie, chemin, nom);
        if (!offert) return erreur_retour("choix_invalide", TexteRetour::ChoixNonOffert);
        choix.emplace_back(chemin, std::move(*offert));
    }
    tesku_carnet::ResultatCarnet<r::PlanRetourCarnet> valide;
    {
        std::lock_guard garde(carnet_->verrou);
        valide = carnet_->carnet.plans().valider_plan(copie, choix);
    }
    if (!valide)
        return erreur_retour("QZ-C07", TexteRetour::ChoixImpossible,
                             {textes::raison_carnet(valide.error())});
    api::VuePlan vue = vue_plan_retour(*valide);
    plans_retour_.insert_or_assign(req.plan, std::move(*valide));
    return api::Reponse::PlanRetour{std::move(vue)};
}

namespace {

// The entries an undo carried out, by path and kind: a folder and a file of one path are two
// lines of the plan, and neither counts for the other.
class TraitesParChemin {
  public:
    explicit TraitesParChemin(const std::vector<tesku_revue::ports::FichierTraite>& traites) {
        for (const auto& t : traites)
            par_chemin_.try_emplace(cle(t.cible.chemin, t.type_entree), &t);
    }
    // The entry that brought the line back: at the path it comes back to, its own one unless
    // the job moved it.
    [[nodiscard]] const tesku_revue::ports::FichierTraite* de(
        const tesku_revue::retour::FichierRetour& f) const {
        const auto it =
            par_chemin_.find(cle(f.chemin_avant.value_or(f.cible.chemin), f.type_entree));
        return it == par_chemin_.end() ? nullptr : it->second;
    }

  private:
    static std::string cle(const std::string& chemin, tesku_revue::fusion::TypeEntree type) {
        std::string c = chemin;
        c += '\0';
        c += static_cast<char>(type);
        return c;
    }
    std::unordered_map<std::string, const tesku_revue::ports::FichierTraite*> par_chemin_;
};

// Whether the undo was to carry out this line: the person's choice, or the plan's proposal.
bool retenue(const tesku_revue::retour::FichierRetour& f) {
    if (!f.rendable) return false;
    if (f.modifie_depuis) return f.choix == tesku_revue::retour::ChoixFichier::Rendre;
    return f.choix != tesku_revue::retour::ChoixFichier::Laisser;
}

// A folder holds no version, and the run does not record the folders it makes: a folder line
// came back when the undo was to carry it out and the folder now stands, or is gone, as the
// line asked.
bool dossier_revenu(const r::LignePlanCarnet& l, const tesku_revue::retour::FichierRetour& f,
                    const reel::EtatDuDossierReel& etat) {
    if (!retenue(f)) return false;
    if (l.cas == CasRetour::R3)
        return std::holds_alternative<r::EtatAbsent>(etat.etat(f.cible.chemin));
    const auto e = etat.etat(f.chemin_avant.value_or(f.cible.chemin));
    const auto* present = std::get_if<r::EtatPresent>(&e);
    return present && present->condense == tesku_objets::condense::Condense{};
}

// The folders holding a line that this undo leaves where it is, by the person's choice.
std::unordered_set<std::string> dossiers_gardes(const r::PlanRetourCarnet& plan,
                                                const tesku_revue::retour::PlanRetour& converti) {
    std::unordered_set<std::string> d;
    for (std::size_t i = 0; i < plan.lignes.size() && i < converti.fichiers.size(); ++i) {
        if (!converti.fichiers[i].rendable || retenue(converti.fichiers[i])) continue;
        const std::string& chemin = plan.lignes[i].chemin;
        for (auto p = chemin.rfind('/'); p != std::string::npos && p > 0;
             p = chemin.rfind('/', p - 1))
            if (!d.insert(chemin.substr(0, p)).second) break;
    }
    return d;
}

// What the run did with the plan's lines.
struct CompteRetour {
    // What the undo changed in the person's folders, as its journal entry lists it: each file
    // written back or taken away, each folder made again or taken away.
    std::uint64_t changements = 0;
    std::uint64_t sans_retour = 0;         // came back with no way to undo this undo
    std::vector<std::string> ailleurs;     // put back under another name
    std::vector<std::string> impossibles;  // could not go back at all
};

// What the run changed, as its journal entry lists it, and line by line of the plan: the files
// put back under another name or without a version kept, and those that could not go back at
// all.
CompteRetour compter_lignes(const r::PlanRetourCarnet& plan,
                            const tesku_revue::retour::PlanRetour& converti,
                            const tesku_revue::fusion::Bilan& bilan,
                            const reel::EtatDuDossierReel& etat) {
    const TraitesParChemin traites(bilan.traites);
    const auto tenues = r::places_tenues(plan);
    CompteRetour c;
    for (std::size_t i = 0; i < plan.lignes.size() && i < converti.fichiers.size(); ++i) {
        const auto& l = plan.lignes[i];
        if (tenues[i]) {
            c.impossibles.push_back(
                fmt::format("{} ({})", cite(l.chemin), dire(TexteRetour::FichierGardeALaPlace)));
            continue;
        }
        if (l.cas == CasRetour::R6 || l.cas == CasRetour::R7) {
            c.impossibles.push_back(fmt::format("{} ({})", cite(l.chemin),
                                                l.non_rendable
                                                    ? textes::raison_retrait(l.non_rendable->first)
                                                    : textes::cas_retour(l.cas)));
            continue;
        }
        const auto& f = converti.fichiers[i];
        const auto* t = traites.de(f);
        if (l.type_entree == tesku_revue::fusion::TypeEntree::Repertoire
                ? !dossier_revenu(l, f, etat)
                : !t)
            continue;
        if (t && t->sans_versement) ++c.sans_retour;
        const std::optional<r::ChoixRetour> choix = choix_retenu(l);
        // Where the line came back: a moved file at the path it goes back to.
        const std::string& ou =
            l.cas == CasRetour::R8 && f.chemin_avant ? *f.chemin_avant : f.cible.chemin;
        if (est<r::RemettreSous>(choix) && ou != l.chemin)
            c.ailleurs.push_back(dire(TexteRetour::RevenuSous, {cite(l.chemin), cite(ou)}));
    }
    c.changements = bilan.traites.size();
    return c;
}

// The entries the run left as they were, each with why.
std::vector<std::string> laisses(const r::PlanRetourCarnet& plan,
                                 const tesku_revue::retour::PlanRetour& converti,
                                 const tesku_revue::fusion::Bilan& bilan,
                                 const reel::EtatDuDossierReel& etat) {
    std::vector<std::string> l;
    const auto gardes = dossiers_gardes(plan, converti);
    for (const auto& o : bilan.non_appliques) {
        const auto e = etat.etat(o.cible.chemin);
        const auto* present = std::get_if<r::EtatPresent>(&e);
        // What blocks the path then is no change of the person's but the folder holding what
        // they chose to keep.
        const bool garde = o.motif == tesku_revue::fusion::MotifConflit::Conflit &&
                           gardes.contains(o.cible.chemin) && present &&
                           present->condense == tesku_objets::condense::Condense{};
        l.push_back(fmt::format(
            "{} ({})", cite(o.cible.chemin),
            garde ? dire(TexteRetour::DossierGarde)
                  : std::string(textes::motif_retour(static_cast<std::size_t>(o.motif)))));
    }
    return l;
}

// The opening of the reply: how much of the job came back, and whether this undo can itself
// be undone.
std::string ouverture(const std::string& travail, const CompteRetour& c, bool partiel) {
    if (c.changements == 0) return dire(TexteRetour::RienNEstRevenu, {travail});
    std::string m = dire(partiel ? TexteRetour::DefaitEnPartie : TexteRetour::Defait,
                         {travail, elements(c.changements)});
    if (!c.ailleurs.empty()) m += dire(TexteRetour::ACoteDuFichier, {liste_chemins(c.ailleurs)});
    m += c.sans_retour == 0 ? dire(TexteRetour::RetourDefaisable)
                            : dire(TexteRetour::RetourSansRetour, {fichiers(c.sans_retour)});
    return m;
}

// Where the run stopped, what it did not try, and how to undo the rest.
std::string arret(const std::string& travail, const tesku_revue::fusion::EchecEntree& e) {
    const std::string raison = e.erreur ? textes::raison_fusion(*e.erreur) : e.texte;
    std::string m = e.cible ? dire(TexteRetour::NAPasPuRevenir, {cite(e.cible->chemin), raison})
                            : dire(TexteRetour::RetourArrete, {raison});
    if (e.non_tentes > 0) m += dire(TexteRetour::NonTentes, {fichiers(e.non_tentes)});
    return m + dire(TexteRetour::DefaireLeReste, {travail});
}

// What the run really did: what came back, what it left and why, what could not go back at
// all, and the file it stopped on.
std::string message_retour(const r::PlanRetourCarnet& plan,
                           const tesku_revue::retour::PlanRetour& converti,
                           const tesku_revue::fusion::Bilan& bilan,
                           const reel::EtatDuDossierReel& etat) {
    if (plan.lignes.empty() && plan.dossiers_a_retirer_si_vides.empty())
        return dire(TexteRetour::RienADefaire, {plan.travail});
    const CompteRetour c = compter_lignes(plan, converti, bilan, etat);
    const std::vector<std::string> l = laisses(plan, converti, bilan, etat);
    // What the plan's own lines leave as the person has it, each with why: the undo is then
    // only in part, and says which files stay.
    std::vector<std::string> tels_quels;
    const auto tenues = r::places_tenues(plan);
    for (std::size_t i = 0; i < plan.lignes.size(); ++i) {
        const auto laisse = tenues[i] ? std::nullopt : laisse_par_choix(plan.lignes[i]);
        if (laisse && laisse->fichier_reste)
            tels_quels.push_back(
                fmt::format("{} ({})", cite(plan.lignes[i].chemin), dire(laisse->texte)));
    }
    // A stop between entries once every file was done changes nothing of the outcome.
    const auto& echec = bilan.echec;
    const bool arrete = echec && (echec->cible || echec->non_tentes > 0);
    std::string m = ouverture(plan.travail, c, arrete || !l.empty() || !tels_quels.empty());
    if (!tels_quels.empty())
        m += dire(TexteRetour::RestentTelsQuels,
                  {fichiers(tels_quels.size()), liste_chemins(tels_quels)});
    if (!l.empty())
        m += dire(TexteRetour::NOntPasPuRevenir, {fichiers(l.size()), liste_chemins(l)});
    if (!c.impossibles.empty())
        m += dire(TexteRetour::NePeuventPasRevenir,
                  {fichiers(c.impossibles.size()), liste_chemins(c.impossibles)});
    if (arrete) m += arret(plan.travail, *echec);
    return m;
}

// A run that began and could not even be concluded stays stored, its folder locked: the next
// start of the service carries it on and writes it in the logbook.
api::Reponse retour_inacheve(adaptateurs::DepotPlansScelles& depot, const std::string& travail,
                             const std::string& e) {
    const auto stockes = depot.lire_tous();
    const bool stocke = std::any_of(stockes.begin(), stockes.end(), [&](const auto& octets) {
        const auto p = tesku_revue::fusion::lire_plan(octets);
        return p && p->genre == tesku_revue::fusion::GenrePlan::Retour && p->travail == travail;
    });
    return erreur_retour("QZ-R07",
                         stocke ? TexteRetour::ArreteAvantCarnet : TexteRetour::NAPasAbouti, {e});
}

}  // namespace

namespace {
// Fails, saying why, when the plan no longer fits the real folder.
[[nodiscard]] tesku_carnet::ResultatCarnet<void> plan_encore_juste(
    CarnetPartage& carnet, const r::PlanRetourCarnet& plan, const std::string& racine,
    reel::LecteurDossiersCouverts& lecteur) {
    reel::EtatDuDossierReel etat(racine, lecteur);
    std::lock_guard garde(carnet.verrou);
    return carnet.carnet.plans().controler_plan(plan, etat);
}
}  // namespace

api::Reponse Service::repondre(const api::Requete::RetourExecuter& req) {
    const auto it = plans_retour_.find(req.plan);
    if (it == plans_retour_.end()) return plan_inconnu();
    const r::PlanRetourCarnet plan = it->second;
    const auto racine = racine_du_travail(plan.travail);
    if (!racine) return erreur_retour("inconnu", TexteRetour::TravailInconnuSansNom);
    if (auto reponse =
            exiger_presence(tesku_objets::VerbeDefi::RetourExecuter, req.plan, req.preuve,
                            dire(TexteRetour::PresenceDefaire, {plan.travail})))
        return std::move(*reponse);
    reel::LecteurDossiersCouverts lecteur(couverts_);
    if (auto juste = plan_encore_juste(*carnet_, plan, *racine, lecteur); !juste) {
        plans_retour_.erase(req.plan);
        return erreur_retour("QZ-R07", TexteRetour::PlanPlusJuste, {juste.error().texte()});
    }
    const tesku_revue::retour::PlanRetour converti =
        adaptateurs::plan_pour_executeur(plan, *racine);
    adaptateurs::VerificateurPlanScelle verificateur(converti.contenu_signe(), converti.signature);
    auto depot = ouvrir_depot_plans();
    if (!depot) return erreur_retour("QZ-R06", TexteRetour::CarnetIndisponible);
    reel::ApplicateurReel applicateur = construire_applicateur(plan);
    adaptateurs::MagasinDeVersions versions = construire_versions();
    adaptateurs::CarnetDeRevue carnet(personne_, std::nullopt, plan, carnet_, {});
    ServicesDuTravail services(*this, plan.travail);
    tesku_revue::ports::Ports ports{lecteur, applicateur, versions, carnet, services, *depot};
    auto bilan = tesku_revue::retour::executer_plan(converti, verificateur, maintenant(), ports);
    plans_retour_.erase(req.plan);
    if (!bilan) return retour_inacheve(*depot, plan.travail, textes::raison_retour(bilan.error()));
    if (std::holds_alternative<tesku_revue::fusion::arret::Verrou>(bilan->arret)) {
        abandonner_plan_refuse(*depot, *bilan, plan.travail);
        return erreur_retour("dossier_occupe", TexteRetour::DossierOccupe, {plan.travail});
    }
    if (!std::holds_alternative<tesku_revue::fusion::arret::Fini>(bilan->arret))
        return api::Reponse::Fait{dire(TexteRetour::SessionFermee)};
    return api::Reponse::Fait{
        message_retour(plan, converti, *bilan, reel::EtatDuDossierReel(*racine, lecteur))};
}

}  // namespace tesku_service::service

// --- State after acceptance, and restore

namespace tesku_service::service {

namespace {

struct LigneVue {
    r::FichierAccepte accepte;
    api::LigneEtat ligne;
};

std::string nom_libre(const std::string& chemin, reel::LecteurDossiersCouverts& lecteur,
                      const std::string& racine, std::vector<std::string>& proposes) {
    const auto barre = chemin.rfind('/');
    const std::string prefixe = barre == std::string::npos ? "" : chemin.substr(0, barre + 1);
    const std::string nom = barre == std::string::npos ? chemin : chemin.substr(barre + 1);
    const auto point = nom.rfind('.');
    const bool ext = point != std::string::npos && point != 0;
    const std::string tige = ext ? nom.substr(0, point) : nom;
    const std::string extension = ext ? nom.substr(point) : "";
    const std::string mot = dire(TexteRetour::Restaure);
    std::string candidat;
    for (int n = 1; n <= 999; ++n) {
        const std::string suffixe =
            n == 1 ? fmt::format("({})", mot) : fmt::format("({} {})", mot, n);
        candidat = std::string(prefixe).append(tige).append(" ").append(suffixe).append(extension);
        if (std::find(proposes.begin(), proposes.end(), candidat) != proposes.end()) continue;
        auto existe = lecteur.existe({racine, candidat});
        if (!existe || *existe) continue;
        break;
    }
    proposes.push_back(candidat);
    return candidat;
}

std::string nature_de(NatureChangement n) {
    switch (n) {
        case NatureChangement::Creation:
            return "cree";
        case NatureChangement::Suppression:
            return "supprime";
        case NatureChangement::Renommage:
            return "renomme";
        default:
            return "modifie";
    }
}

// An accepted file's state now, by its code and its words, and whether its accepted version
// can come back.
void poser_etat(api::LigneEtat& l, const r::FichierAccepte& a) {
    const auto& f = a.fichier;
    std::optional<tesku_objets::condense::Condense> accepte = f.condense_apres;
    if (!accepte && f.version_apres) accepte = f.version_apres->condense;
    const auto* present = std::get_if<r::EtatPresent>(&a.actuel);
    const bool supprime = f.nature == NatureChangement::Suppression;
    const auto poser = [&](std::string code, TexteRetour t, bool restaurable) {
        l.etat = std::move(code);
        l.restaurable = restaurable;
        l.texte = dire(t);
        if (!restaurable && (l.etat == "modifie_depuis" || l.etat == "supprime_depuis"))
            l.texte += dire(f.version_apres ? TexteRetour::AccepteePlusGardee
                                            : TexteRetour::AccepteeNonGardee);
    };
    using enum TexteRetour;
    if (std::holds_alternative<r::EtatInaccessible>(a.actuel))
        poser("inaccessible", EtatInaccessible, false);
    else if (present && supprime)
        poser("recree_depuis", RecreeDepuis, false);
    else if (present && (!accepte || present->condense == *accepte))
        poser("comme_accepte", CommeAccepte, false);
    else if (present)
        poser("modifie_depuis", ModifieDepuisAccepte, a.version_apres_disponible);
    else if (supprime)
        poser("toujours_supprime", ToujoursSupprime, false);
    else
        poser("supprime_depuis", SupprimeDepuisAccepte, a.version_apres_disponible);
}

// The folder a deleted folder became, when the job moved what it held there: each file the job
// moved out of it keeps its place below one same new folder.
std::optional<std::string> dossier_renomme(const r::FichierAccepte& dossier,
                                           const std::vector<r::FichierAccepte>& acceptes) {
    const auto& d = dossier.fichier;
    if (d.nature != NatureChangement::Suppression ||
        d.type_entree != tesku_objets::TypeEntree::Repertoire)
        return std::nullopt;
    const std::string sous = d.chemin + "/";
    std::optional<std::string> nouveau;
    for (const auto& a : acceptes) {
        const auto& f = a.fichier;
        if (f.nature != NatureChangement::Renommage || !f.chemin_avant ||
            !f.chemin_avant->starts_with(sous))
            continue;
        const std::string reste = "/" + f.chemin_avant->substr(sous.size());
        if (!f.chemin.ends_with(reste) || f.chemin.size() == reste.size()) return std::nullopt;
        std::string vers = f.chemin.substr(0, f.chemin.size() - reste.size());
        if (nouveau && *nouveau != vers) return std::nullopt;
        nouveau = std::move(vers);
    }
    return nouveau;
}

// Why a path of the person's folder cannot be read: a link stands on the way (the reader never
// follows one), or the folder itself cannot be reached.
void dire_inaccessible(api::LigneEtat& l, const std::string& racine,
                       const reel::LecteurDossiersCouverts& lecteur) {
    const auto r = lecteur.resoudre({racine, l.chemin});
    if (!r && r.error().code == tesku_revue::ports::CodeApplication::PointRefuse)
        l.texte = dire(TexteRetour::LienALaPlace);
}

socle::Resultat<std::pair<std::string, std::vector<LigneVue>>, api::Reponse> vue_etat(
    const std::optional<std::string>& racine, std::shared_ptr<CarnetPartage>& carnet,
    std::shared_ptr<DossiersCouverts>& couverts, const std::string& personne,
    const std::string& travail) {
    if (!racine)
        return socle::echec(erreur_retour("inconnu", TexteRetour::TravailInconnu, {travail}));
    reel::LecteurDossiersCouverts lecteur(couverts);
    reel::EtatDuDossierReel etat(*racine, lecteur);
    tesku_carnet::ResultatCarnet<std::vector<r::FichierAccepte>> acceptes;
    {
        std::lock_guard garde(carnet->verrou);
        acceptes = carnet->carnet.plans().etat_accepte(personne, travail, etat);
    }
    if (!acceptes)
        return socle::echec(erreur_retour("QZ-C07", TexteRetour::EtatIlisible,
                                          {travail, textes::raison_carnet(acceptes.error())}));
    std::vector<LigneVue> vue;
    std::vector<std::string> proposes;
    std::vector<std::optional<std::string>> renommes;
    for (const auto& a : *acceptes) renommes.push_back(dossier_renomme(a, *acceptes));
    for (std::size_t i = 0; i < acceptes->size(); ++i) {
        auto& a = (*acceptes)[i];
        api::LigneEtat l;
        l.chemin = a.fichier.chemin;
        l.nature = nature_de(a.fichier.nature);
        poser_etat(l, a);
        if (l.etat == "inaccessible") dire_inaccessible(l, *racine, lecteur);
        if (l.etat == "toujours_supprime" && renommes[i]) {
            l.nature = nature_de(NatureChangement::Renommage);
            l.texte = dire(TexteRetour::RenommeParLeTravail, {cite(*renommes[i])});
        }
        if (l.etat == "modifie_depuis" && l.restaurable)
            l.restaurer_sous = nom_libre(a.fichier.chemin, lecteur, *racine, proposes);
        vue.push_back({std::move(a), std::move(l)});
    }
    return std::pair{*racine, std::move(vue)};
}

using IndexVue = std::unordered_map<std::string, const LigneVue*>;

// The view's lines by path; the first line of a path wins.
IndexVue indexer(const std::vector<LigneVue>& vue) {
    IndexVue index;
    for (const auto& l : vue) index.try_emplace(l.ligne.chemin, &l);
    return index;
}

const LigneVue* ligne_de(const IndexVue& index, const std::string& chemin) {
    const auto it = index.find(chemin);
    return it == index.end() ? nullptr : it->second;
}

// The paths asked for, each once, in the order asked.
std::vector<std::string> chemins_choisis(const std::vector<std::string>& demandes) {
    std::vector<std::string> choisis;
    std::unordered_set<std::string> vus;
    for (const auto& c : demandes)
        if (vus.insert(c).second) choisis.push_back(c);
    return choisis;
}

// What the presence dialog names: every path for the proof, at most five in its words.
std::pair<std::string, std::string> objet_presence(const std::vector<std::string>& choisis,
                                                   const std::string& travail) {
    std::string valeur;
    std::vector<std::string> cites;
    for (std::size_t i = 0; i < choisis.size(); ++i) {
        valeur += (i ? "\n" : "") + choisis[i];
        cites.push_back(cite(choisis[i]));
    }
    return {fmt::format("retour.restaurer:{}:{}", travail, valeur),
            dire(TexteRetour::PresenceRestaurer, {liste_chemins(cites), travail})};
}

// A chosen file and the path its accepted version comes back to.
struct Cible {
    const LigneVue* ligne;
    std::string vers;
};

// The chosen files as the second look at the folder sees them, provided none changed since the
// first; otherwise the refusal that names the first that did.
socle::Resultat<std::vector<Cible>, api::Reponse> cibles_inchangees(
    const std::vector<LigneVue>& premiere, const std::vector<LigneVue>& seconde,
    const std::vector<std::string>& choisis) {
    const IndexVue avant = indexer(premiere);
    const IndexVue apres = indexer(seconde);
    std::vector<Cible> cibles;
    for (const auto& c : choisis) {
        const LigneVue* a = ligne_de(avant, c);
        const LigneVue* b = ligne_de(apres, c);
        if (!a || !b || !(a->accepte.actuel == b->accepte.actuel) ||
            a->ligne.restaurer_sous != b->ligne.restaurer_sous || !b->ligne.restaurable)
            return socle::echec(erreur_retour("QZ-R07", TexteRetour::ChangePendantLaDemande, {c}));
        cibles.push_back({b, b->ligne.restaurer_sous.value_or(c)});
    }
    return cibles;
}

// Brings accepted versions back one target at a time, the folders they need first, and keeps
// what the journal entry must say of them.
class Restauration {
  public:
    Restauration(reel::ApplicateurReel& applicateur, reel::LecteurDossiersCouverts& lecteur,
                 CarnetPartage& carnet, std::string racine, std::string personne,
                 std::string travail)
        : applicateur_(applicateur),
          lecteur_(lecteur),
          carnet_(carnet),
          racine_(std::move(racine)),
          personne_(std::move(personne)),
          travail_(std::move(travail)),
          plan_("restaurer-" + travail_),
          autorisation_("restaurer:" + travail_) {}

    // False, with the failure kept, when the target could not come back; nothing after it is
    // tried then.
    bool restaurer(const Cible& c) {
        const auto& f = c.ligne->accepte.fichier;
        if (!f.version_apres) return true;
        auto fait =
            creer_dossiers(c.vers).and_then([&] { return ecrire(c.vers, *f.version_apres); });
        if (!fait) {
            echec = std::pair{f.chemin, fait.error().texte()};
            return false;
        }
        journal_.push_back(entree(f, c.vers));
        revenus.emplace_back(f.chemin, c.vers);
        return true;
    }

    // The restore's journal entry; true when there was none to write.
    bool journaliser() {
        if (journal_.empty()) return true;
        tesku_carnet::resume::FusionCarnet entree{std::move(journal_), dossiers_crees_, false,
                                                  true};
        std::lock_guard garde(carnet_.verrou);
        return carnet_.carnet
            .ecrire_entree(personne_, tesku_carnet::carnet::Composant::Revue, travail_,
                           tesku_objets::Auteur::Personne,
                           tesku_carnet::resume::Resume{std::move(entree)})
            .has_value();
    }

    std::vector<std::pair<std::string, std::string>> revenus;  // accepted path, where it is now
    std::optional<std::pair<std::string, std::string>> echec;  // path, why

  private:
    socle::Resultat<void, reel::ErreurApplication> appliquer(
        tesku_revue::ports::OperationReelle operation) {
        return applicateur_.appliquer_fichier(
            {personne_, plan_, autorisation_, std::move(operation)});
    }

    // Makes the missing folders above `vers`, outermost first.
    [[nodiscard]] socle::Resultat<void, reel::ErreurApplication> creer_dossiers(
        const std::string& vers) {
        std::vector<std::string> manquants;
        for (auto p = vers.rfind('/'); p != std::string::npos && p > 0;
             p = vers.rfind('/', p - 1)) {
            const std::string d = vers.substr(0, p);
            auto existe = lecteur_.existe({racine_, d});
            if (!existe || *existe) break;
            manquants.push_back(d);
        }
        for (auto it = manquants.rbegin(); it != manquants.rend(); ++it) {
            ESSAYER(
                appliquer(tesku_revue::ports::operations_reelles::CreerDossier{{racine_, *it}}));
            dossiers_crees_.push_back(*it);
        }
        return {};
    }

    [[nodiscard]] socle::Resultat<void, reel::ErreurApplication> ecrire(
        const std::string& vers, const tesku_carnet::RefVersion& v) {
        return appliquer(tesku_revue::ports::operations_reelles::Ecrire{
            {racine_, vers},
            tesku_revue::fusion::SourceMagasin{
                tesku_revue::fusion::RefVersion{adaptateurs::encoder_ref(v)}, std::nullopt},
            {},
            v.condense,
            v.taille,
            false});
    }

    // A version back in its own place is a change whose earlier version can be undone, where
    // that version is still kept; any other is a new file.
    tesku_carnet::resume::FichierFusion entree(const tesku_carnet::resume::FichierFusion& f,
                                               const std::string& vers) {
        tesku_carnet::resume::FichierFusion j;
        j.chemin = vers;
        j.type_entree = f.type_entree;
        j.version_apres = f.version_apres;
        j.condense_apres = f.version_apres->condense;
        j.nature = NatureChangement::Creation;
        const bool modifie =
            f.nature == NatureChangement::Modification || f.nature == NatureChangement::Attributs;
        if (vers == f.chemin && modifie && f.version_avant) {
            std::lock_guard garde(carnet_.verrou);
            if (std::holds_alternative<tesku_carnet::magasin::Presente>(
                    carnet_.carnet.magasin().etat_cles_travail(personne_, travail_,
                                                               *f.version_avant))) {
                j.nature = f.nature;
                j.version_avant = f.version_avant;
            }
        }
        return j;
    }

    reel::ApplicateurReel& applicateur_;
    reel::LecteurDossiersCouverts& lecteur_;
    CarnetPartage& carnet_;
    std::string racine_, personne_, travail_, plan_, autorisation_;
    std::vector<tesku_carnet::resume::FichierFusion> journal_;
    std::vector<std::string> dossiers_crees_;
};

// What the restore did: each file back and where, the one it stopped on, and a journal that
// could not record it.
std::string resume_restauration(const Restauration& r, bool journal_ecrit) {
    std::string m;
    if (r.revenus.empty()) {
        m = dire(TexteRetour::RienRestaure);
    } else {
        std::string items;
        for (std::size_t i = 0; i < r.revenus.size(); ++i) {
            const auto& [chemin, vers] = r.revenus[i];
            items +=
                (i ? ", " : "") + (chemin == vers ? dire(TexteRetour::RevenuASaPlace, {chemin})
                                                  : dire(TexteRetour::RevenuACote, {chemin, vers}));
        }
        m = dire(TexteRetour::VersionRemise, {items});
    }
    if (r.echec) m += dire(TexteRetour::RestaurationRatee, {r.echec->first, r.echec->second});
    if (!r.revenus.empty() && !journal_ecrit) m += dire(TexteRetour::CarnetNonEcrit);
    return m;
}

}  // namespace

api::Reponse Service::repondre(const api::Requete::RetourEtat& req) {
    auto vue = vue_etat(racine_du_travail(req.travail), carnet_, couverts_, personne_, req.travail);
    if (!vue) return std::move(vue.error());
    api::VueEtatTravail v{req.travail, {}};
    for (auto& l : vue->second) v.fichiers.push_back(std::move(l.ligne));
    return api::Reponse::EtatTravail{std::move(v)};
}

// Two looks at the folder frame the presence dialog: what the person confirms must still hold
// once the folder is locked.
api::Reponse Service::repondre(const api::Requete::RetourRestaurer& req) {
    if (req.chemins.empty()) return erreur_retour("rien_a_restaurer", TexteRetour::RienDemande);
    const auto racine_connue = racine_du_travail(req.travail);
    auto premiere = vue_etat(racine_connue, carnet_, couverts_, personne_, req.travail);
    if (!premiere) return std::move(premiere.error());
    const std::string racine = premiere->first;
    const std::vector<std::string> choisis = chemins_choisis(req.chemins);
    const IndexVue index = indexer(premiere->second);
    for (const auto& c : choisis)
        if (const LigneVue* l = ligne_de(index, c); !l || !l->ligne.restaurable)
            return erreur_retour("non_restaurable", TexteRetour::NonRestaurable, {c});
    const auto [objet, texte] = objet_presence(choisis, req.travail);
    if (auto reponse =
            exiger_presence(tesku_objets::VerbeDefi::RetourExecuter, objet, req.preuve, texte))
        return std::move(*reponse);
    auto verrou = garder_dossier(racine, tesku_revue::fusion::GenrePlan::Retour, req.travail);
    if (!verrou) return erreur_retour("dossier_occupe", TexteRetour::DossierOccupeRestaurer);
    auto seconde = vue_etat(racine_connue, carnet_, couverts_, personne_, req.travail);
    if (!seconde) return std::move(seconde.error());
    auto cibles = cibles_inchangees(premiere->second, seconde->second, choisis);
    if (!cibles) return std::move(cibles.error());
    reel::ApplicateurReel applicateur = construire_applicateur(std::nullopt);
    applicateur.accepter_pour(req.travail);
    reel::LecteurDossiersCouverts lecteur(couverts_);
    Restauration restauration(applicateur, lecteur, *carnet_, racine, personne_, req.travail);
    for (const auto& c : *cibles)
        if (!restauration.restaurer(c)) break;
    const bool journal_ecrit = restauration.journaliser();
    verrou.reset();  // the folder is free again before the summary is written
    return api::Reponse::Fait{resume_restauration(restauration, journal_ecrit)};
}

}  // namespace tesku_service::service
