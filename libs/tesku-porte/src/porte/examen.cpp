// The examination of one send: admission, analysis, the job's mode, then the site checks,
// which end in a refusal, a hold, the volume check or the unknown-site rules.
#include <algorithm>
#include <limits>

#include "socle/sature.hpp"
#include "tesku_porte/domaine.hpp"
#include "tesku_porte/porte.hpp"

namespace tesku_porte::porte {

namespace {

using socle::ajouter_sature;

template <class V>
Verdict refus(V motif) {
    return verdict::Refusee{MotifRefus{std::move(motif)}};
}

// True when the host falls under at least one listed domain, as domaine::sous_domaine_de judges
// it. An empty list matches nothing, so a job without registries never counts a host as one.
bool dans_un(std::string_view hote, const std::vector<std::string>& domaines) {
    return std::any_of(domaines.begin(), domaines.end(),
                       [&](const std::string& d) { return domaine::sous_domaine_de(hote, d); });
}

}  // namespace

// file_ is built from limits read out of regles_, after the argument has been moved there, so
// regles_ must be declared before file_ in the class: members are initialised in declaration
// order, not in the order written here.
Porte::Porte(JeuRegles regles, Horloge horloge)
    : regles_(std::move(regles)),
      file_(file::Plafonds{regles_.plafond_octets_1, regles_.plafond_octets_2, regles_.age_maximal,
                           regles_.validite_defi, regles_.nombre_maximal}),
      horloge_(std::move(horloge)) {}

socle::Resultat<Porte, regles::ErreurRegles> Porte::nouvelle(JeuRegles regles, Horloge horloge) {
    ESSAYER(regles::verifier(regles));
    return Porte(std::move(regles), std::move(horloge));
}

// Null for a job absent from travaux_. A finished job is still found, with actif false, so finding
// a state does not mean the job may send.
EtatTravailPorte* Porte::etat(const IdTravail& travail) {
    const auto t = travaux_.find(travail.texte());
    return t == travaux_.end() ? nullptr : &t->second;
}

const EtatTravailPorte* Porte::etat(const IdTravail& travail) const {
    const auto t = travaux_.find(travail.texte());
    return t == travaux_.end() ? nullptr : &t->second;
}

// Creates the record at the assistant's first use and returns the same one afterwards, so the jobs
// of one assistant share it.
SuiviEditeur& Porte::suivi(const std::string& assistant) {
    return suivis_.try_emplace(assistant).first->second;
}

// Names the rule shown for a hold: the first configured rule whose condition variant has this
// index, else the usual id. With version 3 and no rule at index 9, reference(9,
// "gen-site-inconnu-registre") gives "gen-site-inconnu-registre@v3".
std::string Porte::reference(std::size_t condition, std::string_view usuel) const {
    std::string id(usuel);
    for (const Regle& r : regles_.regles) {
        if (r.condition.index() == condition) {
            id = r.id;
            break;
        }
    }
    return id + "@v" + std::to_string(regles_.version);
}

void Porte::mettre_evenement(const IdTravail& travail, std::uint8_t niveau, std::string nom,
                             std::optional<std::string> site, std::optional<std::string> detail) {
    // The counter stops at its maximum rather than wrapping to 0 and starting the ids over. From
    // 4, the next event is "ev-porte-5".
    if (compteur_evenements_ != std::numeric_limits<std::uint64_t>::max()) ++compteur_evenements_;
    EvenementPorte e;
    e.id = "ev-porte-" + std::to_string(compteur_evenements_);
    e.travail = travail;
    e.nom = std::move(nom);
    e.site = std::move(site);
    e.detail = std::move(detail);
    e.instant = horloge_->maintenant();
    e.niveau = niveau;
    evenements_.push_back(std::move(e));
}

Verdict Porte::compter_volume(const IdTravail& travail, const Requete& requete,
                              std::string_view site) {
    EtatTravailPorte* e = etat(travail);
    if (e == nullptr) return refus(motif::HorsTravail{});
    // The sum is tested before it is stored, so a refused send adds nothing to the volume. With
    // 900 used of 1000, a send of 200 is refused and the volume stays 900; a send of 100 then
    // passes, since reaching the cap exactly is allowed.
    const std::uint64_t m = ajouter_sature(e->volume, requete.taille_totale());
    if (m > e->plafond) {
        // One notice per job and site, however many sends are refused; relever_plafond removes the
        // job's notices, after which a new one can be added.
        const bool deja = std::any_of(avis_.begin(), avis_.end(), [&](const AvisPorte& a) {
            const auto* p = std::get_if<avis::PlafondAtteint>(&a);
            return p != nullptr && p->travail == travail && p->site == site;
        });
        if (!deja) avis_.push_back(avis::PlafondAtteint{travail, std::string(site)});
        return refus(motif::Plafond{});
    }
    e->volume = m;
    // The flag makes this notice appear once per job state, although later passing sends are above
    // the threshold too.
    if (m >= regles_.seuil_alerte_volume && !e->alerte_volume) {
        e->alerte_volume = true;
        avis_.push_back(avis::VolumeAtteint{travail, m});
    }
    return verdict::Passe{};
}

// The order of the stages is the gate's rule order: what a job may not send at all, its
// mode, tracking services, a publisher's relay, the rules, the publisher, the registries,
// then the unknown-site rules. A stage that decides ends the examination.
Verdict Porte::examiner(const IdTravail& travail, const Requete& requete, carnet::Carnet& carnet) {
    const std::uint64_t maintenant = horloge_->maintenant();
    if (auto v = admission(travail, requete)) return std::move(*v);
    // Not null: admission has already refused any job that etat cannot find.
    const EtatTravailPorte& e = *etat(travail);
    // A copy, which the declaration pointer below points into, so it must live until the end of
    // the examination.
    const ContexteTravail contexte = e.contexte;
    const AnalyseRequete analyse = analyser_requete(regles_, requete, e);
    if (auto v = selon_mode(contexte, requete, analyse)) return std::move(*v);
    if (auto v = traceur(travail, analyse)) return std::move(*v);

    // Set only when the host lies under one of the publisher's sites; for any other host the
    // publisher stages are skipped.
    const DeclarationEditeur* declaration =
        contexte.declaration && dans_un(requete.hote_seul(), contexte.declaration->sites)
            ? &*contexte.declaration
            : nullptr;
    if (declaration != nullptr && declaration->declare_un_relais(analyse.champs)) {
        mettre_evenement(travail, 2, "porte.relais_editeur_refuse", analyse.domaine_hote,
                         std::nullopt);
        return refus(motif::RelaisEditeur{});
    }
    // Comes before the publisher and registry stages, so a matching rule sends to the queue even a
    // request that either of them would have passed.
    if (const auto regle = choisir_regle(regles_, requete, analyse))
        return retenir_ou_refuser(contexte, requete, std::nullopt, regle->classe,
                                  regle->id + "@v" + std::to_string(regles_.version), analyse,
                                  carnet);
    if (declaration != nullptr) return site_editeur(contexte, requete, analyse, maintenant, carnet);
    if (auto v = site_registre(contexte, requete, analyse, carnet)) return std::move(*v);
    return regles_site_inconnu(travail, contexte, requete, analyse, maintenant, carnet);
}

// What no job may send, whatever its rules: outside an open job, from a frozen one, a
// websocket, a tunnel to a port that is not standard, or a send already released.
std::optional<Verdict> Porte::admission(const IdTravail& travail, const Requete& requete) const {
    const EtatTravailPorte* e = etat(travail);
    if (e == nullptr || !e->actif) return refus(motif::HorsTravail{});
    if (e->gele) return refus(motif::Gele{});
    if (requete.demande_websocket()) return refus(motif::NonServi{});
    if (requete.methode == "CONNECT" &&
        std::find(regles_.ports_standard.begin(), regles_.ports_standard.end(), requete.port) ==
            regles_.ports_standard.end())
        return refus(motif::NonServi{});
    // Looked up by job and request fingerprint; the return code the queue kept goes back with the
    // refusal, so a repeat is answered rather than sent again.
    if (const auto code = file_.deja_relachee(travail, requete.empreinte()))
        return refus(motif::DejaEnvoyee{*code});
    return std::nullopt;
}

// A job signing in reaches only its publisher's sites; a job preparing only reads from its
// registries, and that read is only counted.
std::optional<Verdict> Porte::selon_mode(const ContexteTravail& contexte, const Requete& requete,
                                         const AnalyseRequete& analyse) {
    // A host under the declared sites is not passed here; the empty result lets the later stages
    // examine the send.
    if (contexte.mode == ModePorte::Connexion) {
        if (!contexte.declaration || !dans_un(requete.hote_seul(), contexte.declaration->sites))
            return refus(motif::ConnexionSeulement{});
    } else if (contexte.mode == ModePorte::Preparation) {
        // This mode decides every send here, so the stages after it never see one from a preparing
        // job.
        if (requete.methode == "GET" && requete.taille_corps == 0 &&
            dans_un(requete.hote_seul(), contexte.registres))
            return compter_volume(contexte.travail, requete, analyse.domaine_hote);
        return refus(motif::PreparationSeulement{});
    }
    return std::nullopt;
}

// A tracking service is refused, counted per site and reported.
std::optional<Verdict> Porte::traceur(const IdTravail& travail, const AnalyseRequete& analyse) {
    if (!dans_un(analyse.domaine_hote, regles_.traceurs)) return std::nullopt;
    if (EtatTravailPorte* m = etat(travail)) {
        auto& n = m->tiers_refuses[analyse.domaine_hote];
        n = ajouter_sature(n, 1);
    }
    mettre_evenement(travail, 2, "porte.tiers_refuse", analyse.domaine_hote, std::nullopt);
    return refus(motif::TiersRefuse{});
}

// A registry passes a short read without a body, counted; a change sent to it is held as a
// send to an unknown site. Anything else goes on to the unknown-site rules.
std::optional<Verdict> Porte::site_registre(const ContexteTravail& contexte, const Requete& requete,
                                            const AnalyseRequete& analyse, carnet::Carnet& carnet) {
    if (!dans_un(requete.hote_seul(), contexte.registres)) return std::nullopt;
    const std::string& m = requete.methode;
    if (m == "GET") {
        // Sizes equal to the limits still pass. A GET that is too long or has a body is not
        // refused here: the empty result leads examiner to regles_site_inconnu.
        if (requete.taille_corps != 0 ||
            requete.chemin_seul().size() > regles_.longueur_chemin_registre ||
            requete.chaine_requete().size() > regles_.longueur_requete_registre)
            return std::nullopt;
        if (EtatTravailPorte* t = etat(contexte.travail))
            t->octets_registres = ajouter_sature(t->octets_registres, analyse.taille_estimee);
        return compter_volume(contexte.travail, requete, analyse.domaine_hote);
    }
    if (m == "PUT" || m == "POST" || m == "PATCH" || m == "DELETE")
        return retenir_ou_refuser(contexte, requete, analyse.domaine_hote,
                                  ClasseAction::SiteInconnu,
                                  reference(9, "gen-site-inconnu-registre"), analyse, carnet);
    return std::nullopt;
}

Verdict Porte::site_editeur(const ContexteTravail& contexte, const Requete& requete,
                            const AnalyseRequete& analyse, std::uint64_t maintenant,
                            carnet::Carnet& carnet) {
    // Needs a declaration to be present; examiner calls this stage only after checking that.
    const DeclarationEditeur& d = *contexte.declaration;
    SuiviEditeur& s = suivi(contexte.assistant);
    bool passe = analyse.lecture_simple;
    if (d.est_point_renouvellement(requete.hote_seul(), requete.chemin_seul())) {
        std::string_view identifiant;
        const auto nommes = analyse.champs.noms_tels_que([&](std::string_view nom) {
            return chaines::egal_ascii_sans_casse(nom, d.parametre_identifiant);
        });
        for (const analyse::Champ& c : analyse.champs) {
            if (nommes[c.cle]) {
                identifiant = c.valeur;
                break;
            }
        }
        if (s.valide(identifiant, maintenant)) {
            // The fingerprint is recorded only when the identifier is valid at this instant;
            // otherwise a request that is not a plain read is held below.
            s.noter_renouvellement(requete.empreinte());
            passe = true;
        }
    } else if (const auto valeur = requete.en_tete(d.en_tete_identifiant)) {
        // The call stands first so that it runs even when a plain read already passes; with the
        // operands swapped, || would skip it.
        passe = valide_pour_suivi(s, maintenant, *valeur) || passe;
    }
    if (!passe)
        return retenir_ou_refuser(contexte, requete, analyse.domaine_hote,
                                  ClasseAction::SiteInconnu,
                                  reference(8, "gen-site-inconnu-editeur"), analyse, carnet);
    if (EtatTravailPorte* t = etat(contexte.travail))
        t->octets_editeur = ajouter_sature(t->octets_editeur, requete.taille_totale());
    return compter_volume(contexte.travail, requete, analyse.domaine_hote);
}

}  // namespace tesku_porte::porte
