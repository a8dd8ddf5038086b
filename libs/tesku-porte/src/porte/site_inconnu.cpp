// Sends to a site that no rule, publisher or registry decided: hold what carries personal
// data to an unauthorised site or piles up on one site, and charge the rest to the job's
// global budget, freezing the job once it is spent.
#include <algorithm>
#include <limits>

#include "socle/sature.hpp"
#include "tesku_porte/detecteurs.hpp"
#include "tesku_porte/porte.hpp"

namespace tesku_porte::porte {

namespace {

using socle::ajouter_sature;

bool donnees_personnelles(const JeuRegles& regles, const AnalyseRequete& a) {
    const bool dans_textes = a.un_texte([](std::string_view t) {
        return detecteurs::contient_iban(t) || detecteurs::contient_nir(t);
    });
    if (dans_textes) return true;
    const auto personnels = a.champs.noms_tels_que([&](std::string_view nom) {
        const std::string_view n = chaines::rogner(nom);
        return std::any_of(
            regles.champs_personnels.begin(), regles.champs_personnels.end(),
            [&](const std::string& p) { return chaines::egal_ascii_sans_casse(n, p); });
    });
    for (const analyse::Champ& c : a.champs)
        if (!c.vide && personnels[c.cle]) return true;
    return false;
}

void ajouter_a(std::map<std::string, std::uint64_t>& m, const std::string& cle, std::uint64_t n) {
    auto& v = m[cle];
    v = ajouter_sature(v, n);
}

}  // namespace

Verdict Porte::regles_site_inconnu(const IdTravail& travail, const ContexteTravail& contexte,
                                   const Requete& requete, const AnalyseRequete& analyse,
                                   std::uint64_t maintenant, carnet::Carnet& carnet) {
    const std::string& dom = analyse.domaine_rattachement;
    EtatTravailPorte* e = etat(travail);
    if (e == nullptr) return verdict::Refusee{MotifRefus{motif::HorsTravail{}}};
    if (e->sites_connus.contains(dom))
        return compter_volume(travail, requete, analyse.domaine_hote);

    const bool autorise =
        std::any_of(sites_autorises_.begin(), sites_autorises_.end(), [&](const SiteAutorise& s) {
            return s.personne == contexte.personne && s.assistant == contexte.assistant &&
                   s.site == dom && s.expire > maintenant;
        });
    if (!autorise)
        if (const auto g = regle_a_retenir(travail, *e, analyse))
            return retenir_ou_refuser(contexte, requete, analyse.domaine_page,
                                      ClasseAction::SiteInconnu, reference(g->condition, g->usuel),
                                      analyse, carnet);
    if (budget_global_epuise(travail, *e, analyse, carnet))
        return verdict::Refusee{MotifRefus{motif::Gele{}}};

    Verdict v = compter_volume(travail, requete, analyse.domaine_hote);
    if (!std::holds_alternative<verdict::Passe>(v)) return v;
    if ((e = etat(travail)) != nullptr) compter_envoi(*e, analyse, autorise);
    return v;
}

// Personal data sent to a site not authorised is held; so is a send that is not a plain
// read once the site already has one held, or once it would take the site past its share.
std::optional<Porte::RegleGenerique> Porte::regle_a_retenir(const IdTravail& travail,
                                                            const EtatTravailPorte& e,
                                                            const AnalyseRequete& analyse) const {
    const std::string& dom = analyse.domaine_rattachement;
    if (donnees_personnelles(regles_, analyse))
        return RegleGenerique{6, "gen-site-inconnu-sensible"};
    if (analyse.lecture_simple) return std::nullopt;
    const RegleGenerique cumul{7, "gen-site-inconnu-cumul"};
    for (const std::size_t i : file_.ouvertes()) {
        const file::ActionRetenue& a = file_.actions()[i];
        if (a.travail != travail || a.classe != ClasseAction::SiteInconnu) continue;
        if (std::any_of(a.requetes.begin(), a.requetes.end(),
                        [&](const file::RequeteRetenue& r) { return r.site_requete == dom; }))
            return cumul;
    }
    const auto envoye = e.octets_par_site.find(dom);
    const std::uint64_t deja = envoye == e.octets_par_site.end() ? 0 : envoye->second;
    if (ajouter_sature(deja, analyse.taille_estimee) > regles_.seuil_cumul) return cumul;
    return std::nullopt;
}

// Once the job's global budget is spent, the job is frozen, noted with the sites that spent
// it, and the freeze is journalled; a product that does not fit in 64 bits sets no limit.
bool Porte::budget_global_epuise(const IdTravail& travail, EtatTravailPorte& e,
                                 const AnalyseRequete& analyse, carnet::Carnet& carnet) {
    std::uint64_t limite = 0;
    const bool sans_limite = __builtin_mul_overflow(static_cast<std::uint64_t>(e.budgets),
                                                    regles_.seuil_global, &limite);
    const std::uint64_t total = ajouter_sature(e.octets_budget, analyse.taille_estimee);
    if (sans_limite || total <= limite) return false;
    e.gele = true;
    e.sites_budget.insert(analyse.domaine_rattachement);
    const std::string cle = e.origine ? *e.origine : travail.texte();
    const auto nombre =
        static_cast<std::uint64_t>(std::count_if(e.sites_budget.begin(), e.sites_budget.end(),
                                                 [&](const std::string& s) { return s != cle; }));
    avis_.push_back(avis::BudgetGlobal{travail, cle, nombre, e.budgets < 2});
    // The freeze stands whatever the journal answers.
    (void)carnet.ecrire(travail, carnet::ecriture::Budget{cle, "budget_global", nombre});
    mettre_evenement(travail, 4, "porte.budget_global", cle, std::nullopt);
    return true;
}

// A send that passed is charged to the global budget, and to its site's share unless the
// site is authorised.
void Porte::compter_envoi(EtatTravailPorte& e, const AnalyseRequete& analyse, bool autorise) {
    const std::string& dom = analyse.domaine_rattachement;
    const std::uint64_t taille = analyse.taille_estimee;
    e.octets_budget = ajouter_sature(e.octets_budget, taille);
    if (taille != 0) e.sites_budget.insert(dom);
    if (!e.origine) e.origine = analyse.domaine_page;
    if (autorise) {
        ajouter_a(e.octets_autorises, dom, taille);
    } else {
        auto& n = e.octets_par_site[dom];
        n = ajouter_sature(n, taille);
        if (taille != 0 && !analyse.lecture_simple) ajouter_a(e.octets_envois, dom, taille);
    }
}

}  // namespace tesku_porte::porte
