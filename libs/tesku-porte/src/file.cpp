/*
 * Holds outgoing actions until a person decides, and keeps a record of each after it closes.
 * actions_ stores every record, par_id_ maps an id to its index and ouvertes_ lists the indices
 * still open, so an index must stay valid for the life of the queue. retenir sorts a draft into a
 * duplicate, a new version, a further request of a series, a refusal for size or a new action.
 * octets_retenus_ is the running total checked against the global cap, and each path that holds or
 * releases content adjusts it. Challenges are bound to the digest current when they were issued,
 * so changing an action's content discards them.
 */
#include "tesku_porte/file.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "socle/sature.hpp"

namespace tesku_porte::file {

namespace {

using socle::ajouter_sature;
using socle::soustraire_sature;

// Stays at the maximum instead of wrapping to 0.
std::uint32_t plus_un(std::uint32_t n) {
    return n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1;
}

// The digest is passed apart because callers differ: a refusal gives that of its single request, a
// new action gives its series digest.
carnet::ecriture::Retenue enregistrement(const ActionRetenue& a, const Condense& empreinte) {
    return carnet::ecriture::Retenue{a.taille, a.destinataire, a.site,     a.montant, a.id,
                                     a.regle,  empreinte,      a.expire_a, a.classe};
}

void ecrire(carnet::Carnet& c, const IdTravail& travail, carnet::EcriturePorte e) {
    // The queue's change stands whatever the journal says; its error text is dropped.
    (void)c.ecrire(travail, std::move(e));
}

}  // namespace

std::string_view texte(EtatAction e) {
    // Indexed by the enum's numeric value, so the order here must follow the enum.
    static constexpr std::array<std::string_view, 5> t{"Retenue", "Relachee", "Refusee", "Expiree",
                                                       "Perdue"};
    return t[static_cast<std::size_t>(e)];
}

std::string_view texte(NiveauPresence n) {
    static constexpr std::array<std::string_view, 3> t{"Aucune", "Geste", "Hello"};
    return t[static_cast<std::size_t>(n)];
}

std::string texte(const ErreurDecision& e) {
    // Indexed by the variant's position. The two empty entries keep the later messages aligned,
    // and the two alternatives that carry data are formatted before the lookup.
    static constexpr std::array<std::string_view, 15> t{
        "Action retenue inconnue",
        "",
        "Action expirée",
        "défi inconnu ou déjà utilisé",
        "défi périmé",
        "empreinte du verdict différente de celle de l'Action",
        "un achat n'est jamais relâché (F-D08)",
        "décision non servie au démonstrateur",
        "durée de décision non admise pour cette classe",
        "",
        "ce décideur ne peut que refuser",
        "décision non écrite au carnet : rien n'est parti",
        "origine non proposée (adresse IP, port non standard ou trop longue)",
        "autorisation de 30 jours non proposée pour un site à dépôt public",
        "ce verbe n'est pas servi par la porte"};
    if (const auto* c = std::get_if<erreur::ActionClose>(&e))
        return fmt::format("Action déjà close ({})", texte(c->etat));
    if (const auto* p = std::get_if<erreur::PresenceInsuffisante>(&e))
        return fmt::format("présence insuffisante : {} exigé, {} obtenu", texte(p->exige),
                           texte(p->obtenu));
    return std::string(t[e.index()]);
}

// For these classes a later draft with the same grouping key replaces the held one.
bool classe_a_versions(ClasseAction c) noexcept {
    return c == ClasseAction::Courriel || c == ClasseAction::Publication;
}

// For these classes, requests of one job with the same detail gather under a single action and a
// single decision.
bool classe_en_serie(ClasseAction c) noexcept {
    return c == ClasseAction::SiteInconnu || c == ClasseAction::SuppressionEnLigne ||
           c == ClasseAction::ReglageCompte;
}

// The counter moves before it is read, so a counter at 0 gives "ar-1".
IdActionRetenue FileRetenues::nouvel_id() {
    if (compteur_ != std::numeric_limits<std::uint64_t>::max()) ++compteur_;
    return IdActionRetenue("ar-" + std::to_string(compteur_));
}

// Gives the first open action that passes the test, or null. The pointer leads into actions_, so
// it must not be kept across an append; retenir uses it only on paths that add no record.
ActionRetenue* FileRetenues::ouverte_ou(auto test) {
    for (const std::size_t i : ouvertes_)
        if (test(actions_[i])) return &actions_[i];
    return nullptr;
}

// Drops the excerpt, the requests and the challenges but keeps the record and its digests. State,
// byte count and total are left to the caller. It erases from ouvertes_, so it must not be called
// while iterating over that set.
void FileRetenues::fermer(std::size_t indice) {
    ActionRetenue& a = actions_[indice];
    a.extrait.reset();
    a.requetes.clear();
    a.requetes.shrink_to_fit();
    a.defis.clear();
    ouvertes_.erase(indice);
}

const ActionRetenue* FileRetenues::trouver(const IdActionRetenue& id) const {
    const auto t = par_id_.find(id.texte());
    return t == par_id_.end() ? nullptr : &actions_[t->second];
}

// The order of the tests matters: repeats are answered before any size is counted, and the caps
// are tested before anything held is changed. A draft over a cap therefore leaves an earlier
// version as it was.
ResultatRetenue FileRetenues::retenir(BrouillonRetenue b, std::uint64_t maintenant,
                                      carnet::Carnet& carnet) {
    const Condense e = b.requete.requete.empreinte();
    // The annex counts with the body, both for the caps and for the total.
    const std::uint64_t taille = ajouter_sature(b.requete.requete.taille_corps,
                                                b.requete.annexe ? b.requete.annexe->taille : 0);

    // Only the outer optional is tested here: a request released without a status code still
    // counts as sent.
    if (const auto code = deja_relachee(b.travail, e)) return resultat::DejaEnvoyee{*code};

    // The same request is already held for this job, alone or inside a series, so its id is
    // returned and nothing is added.
    if (const ActionRetenue* meme = ouverte_ou([&](const ActionRetenue& a) {
            return a.travail == b.travail &&
                   std::find(a.empreintes.begin(), a.empreintes.end(), e) != a.empreintes.end();
        }))
        return resultat::Existante{meme->id};

    ActionRetenue* precedente = nullptr;
    if (classe_a_versions(b.classe))
        precedente = ouverte_ou([&](const ActionRetenue& a) {
            return a.travail == b.travail && a.classe == b.classe &&
                   a.cle_regroupement == b.cle_regroupement;
        });
    // A replacement frees the bytes of the version it takes over. With 100 held, 30 of them for
    // the old version, and a new one of 50, the total tested is 120, not 150.
    const std::uint64_t ancien = precedente ? precedente->octets : 0;

    const std::uint64_t total = ajouter_sature(soustraire_sature(octets_retenus_, ancien), taille);
    const std::uint64_t expire_a = ajouter_sature(maintenant, p_.duree_action);
    if (taille > p_.plafond_action || total > p_.plafond_total)
        return refuser_trop_gros(std::move(b), e, maintenant, expire_a, carnet);
    if (precedente != nullptr) return remplacer(*precedente, std::move(b), e, taille, total);
    if (classe_en_serie(b.classe)) {
        // Only an equal detail joins a series; another one opens its own action.
        if (ActionRetenue* serie = ouverte_ou([&](const ActionRetenue& a) {
                return a.travail == b.travail && a.classe == b.classe && a.detail == b.detail;
            }))
            return grouper(*serie, std::move(b), e, taille);
    }
    return ouvrir_nouvelle(std::move(b), e, taille, maintenant, expire_a, carnet);
}

// Over a cap: journalled at once as refused by the system, never held.
ResultatRetenue FileRetenues::refuser_trop_gros(BrouillonRetenue b, const Condense& e,
                                                std::uint64_t maintenant, std::uint64_t expire_a,
                                                carnet::Carnet& carnet) {
    ActionRetenue a;
    a.taille = b.taille;
    a.destinataire = std::move(b.destinataire);
    a.site = std::move(b.site);
    a.montant = std::move(b.montant);
    // The id is taken even though nothing is held, so that the refusal can be named in the journal
    // and found by trouver. The record never enters ouvertes_ and adds nothing to octets_retenus_.
    a.id = nouvel_id();
    a.travail = b.travail;
    a.regle = std::move(b.regle);
    a.detail = std::move(b.detail);
    a.empreinte_serie = e;
    a.expire_a = expire_a;
    a.decision = DecisionAction{decision::NePasEnvoyer{}};
    a.complet = b.complet;
    a.etat = EtatAction::Refusee;
    a.decideur = Decideur::Systeme;
    a.classe = b.classe;
    a.personne = std::move(b.personne);
    a.empreintes = {e};
    a.cree_a = maintenant;
    ecrire(carnet, a.travail, enregistrement(a, e));
    ecrire(carnet, a.travail,
           carnet::ecriture::Decision{a.id, decision::NePasEnvoyer{}, NiveauPresence::Aucune,
                                      Decideur::Systeme});
    // Copied out because the record is moved into actions_ below. The size before the append is
    // the index the record will have.
    const IdActionRetenue id = a.id;
    par_id_.emplace(id.texte(), actions_.size());
    actions_.push_back(std::move(a));
    return resultat::TropGros{id};
}

// A new version of a held action: it replaces the requests and the challenges given so far.
ResultatRetenue FileRetenues::remplacer(ActionRetenue& a, BrouillonRetenue b, const Condense& e,
                                        std::uint64_t taille, std::uint64_t total) {
    // The id, creation time and expiry stay those of the first version: replacing does not extend
    // the time left to decide.
    a.taille = b.taille;
    a.destinataire = std::move(b.destinataire);
    a.site = std::move(b.site);
    a.montant = std::move(b.montant);
    a.extrait = std::move(b.extrait);
    a.complet = b.complet;
    a.requetes.clear();
    a.requetes.push_back(std::move(b.requete));
    a.empreintes = {e};
    a.empreinte_serie = e;
    a.octets = taille;
    // The total already leaves out the old version, as computed by retenir, so it is assigned and
    // not added.
    octets_retenus_ = total;
    a.versions = plus_un(a.versions);
    // Earlier challenges carry the digest of the replaced content and would no longer match what
    // is shown.
    a.defis.clear();
    return resultat::Remplacee{a.id};
}

// One more request of a held series, up to the batch cap.
ResultatRetenue FileRetenues::grouper(ActionRetenue& a, BrouillonRetenue b, const Condense& e,
                                      std::uint64_t taille) {
    // A full batch refuses the request and only counts the refusal; the requests already held stay
    // as they are.
    if (a.nombre >= p_.plafond_lot) {
        a.refus_lot_plein = plus_un(a.refus_lot_plein);
        return resultat::LotPlein{a.id};
    }
    const std::string& site = b.requete.site_requete;
    // autres_sites lists each site once and leaves out the one already given by detail.
    if (!(a.detail && *a.detail == site) &&
        std::find(a.autres_sites.begin(), a.autres_sites.end(), site) == a.autres_sites.end())
        a.autres_sites.push_back(site);
    octets_retenus_ = ajouter_sature(octets_retenus_, taille);
    a.octets = ajouter_sature(a.octets, taille);
    a.requetes.push_back(std::move(b.requete));
    a.empreintes.push_back(e);
    a.nombre = plus_un(a.nombre);
    // Recomputed over all digests in order of arrival, so that one decision covers exactly this
    // list of requests.
    a.empreinte_serie = requete::empreinte_de_suite(a.empreintes);
    // One incomplete request makes the whole series incomplete.
    a.complet = a.complet && b.complet;
    // A missing size counts as 0, so the sum may be lower than the real size.
    a.taille = ajouter_sature(a.taille.value_or(0), b.taille.value_or(0));
    if (a.extrait && b.extrait) *a.extrait += "\n---\n" + *b.extrait;
    // The series digest has just changed, which makes earlier challenges stale.
    a.defis.clear();
    return resultat::Groupee{a.id};
}

ResultatRetenue FileRetenues::ouvrir_nouvelle(BrouillonRetenue b, const Condense& e,
                                              std::uint64_t taille, std::uint64_t maintenant,
                                              std::uint64_t expire_a, carnet::Carnet& carnet) {
    ActionRetenue a;
    a.id = nouvel_id();
    const bool serie = classe_en_serie(b.classe);
    // A series starts with the digest of a list of one, the same form that grouper computes as the
    // list grows.
    a.empreinte_serie = serie ? requete::empreinte_de_suite(std::span<const Condense>(&e, 1)) : e;
    a.taille = b.taille;
    a.destinataire = std::move(b.destinataire);
    a.site = std::move(b.site);
    a.montant = std::move(b.montant);
    a.travail = b.travail;
    a.regle = std::move(b.regle);
    a.extrait = std::move(b.extrait);
    a.detail = std::move(b.detail);
    a.cle_regroupement = std::move(b.cle_regroupement);
    a.complet = b.complet;
    a.classe = b.classe;
    a.personne = std::move(b.personne);
    // fin_travail relies on this flag to find the actions that are lost when their job ends.
    a.envoi_courriel = b.requete.requete.courriel.has_value();
    if (a.detail && *a.detail != b.requete.site_requete)
        a.autres_sites.push_back(b.requete.site_requete);
    a.requetes.push_back(std::move(b.requete));
    a.empreintes = {e};
    // Versions are counted from 1 for versioned classes and requests from 1 for series; 0 means
    // the count does not apply.
    a.versions = classe_a_versions(a.classe) ? 1 : 0;
    a.nombre = serie ? 1 : 0;
    a.cree_a = maintenant;
    a.expire_a = expire_a;
    a.octets = taille;
    octets_retenus_ = ajouter_sature(octets_retenus_, taille);
    // Journalled before the move below empties the record's strings.
    ecrire(carnet, a.travail, enregistrement(a, a.empreinte_serie));
    const IdActionRetenue id = a.id;
    par_id_.emplace(id.texte(), actions_.size());
    ouvertes_.insert(actions_.size());
    actions_.push_back(std::move(a));
    return resultat::Nouvelle{id};
}

// The outer optional tells whether this job already released the request; the inner one holds the
// status code, if one was stored. An empty inner value must not be read as "not sent".
std::optional<std::optional<std::uint16_t>> FileRetenues::deja_relachee(
    const IdTravail& travail, const Condense& empreinte) const {
    const auto t = envoyees_.find(travail.texte());
    if (t == envoyees_.end()) return std::nullopt;
    const auto e = t->second.find(empreinte);
    if (e == t->second.end()) return std::nullopt;
    return e->second;
}

VueRetenue FileRetenues::vue(const ActionRetenue& a) {
    VueRetenue v;
    // Copies only the summary part of the record, so the requests and challenges do not go out
    // with the view.
    static_cast<ApercuRetenue&>(v) = a;
    // Left unset when there is no other site; a count too large for 32 bits is capped at the
    // maximum.
    if (!a.autres_sites.empty())
        v.autres_sites = static_cast<std::uint32_t>(std::min<std::size_t>(
            a.autres_sites.size(), std::numeric_limits<std::uint32_t>::max()));
    return v;
}

// Only open actions are listed, and only those of this person. A null job means all of the
// person's jobs.
std::vector<VueRetenue> FileRetenues::liste(std::string_view personne,
                                            const IdTravail* travail) const {
    std::vector<VueRetenue> r;
    for (const std::size_t i : ouvertes_) {
        const ActionRetenue& a = actions_[i];
        if (a.personne == personne && (travail == nullptr || a.travail == *travail))
            r.push_back(vue(a));
    }
    return r;
}

socle::Resultat<DefiAction, ErreurDecision> FileRetenues::ouvrir_defi(const IdActionRetenue& id,
                                                                      std::uint64_t maintenant) {
    const auto t = par_id_.find(id.texte());
    if (t == par_id_.end()) return socle::echec(ErreurDecision{erreur::ActionInconnue{}});
    ActionRetenue& a = actions_[t->second];
    if (a.etat != EtatAction::Retenue)
        return socle::echec(ErreurDecision{erreur::ActionClose{a.etat}});
    DefiAction d;
    if (sodium_init() < 0) std::abort();  // no random source: no challenge can be trusted
    randombytes_buf(d.nonce.data(), d.nonce.size());
    // Expired challenges are cleared as new ones are issued. An age equal to the limit is still
    // kept, and a clock that went back gives age 0.
    std::erase_if(a.defis, [&](const DefiAction& ancien) {
        return soustraire_sature(maintenant, ancien.emis) > p_.duree_defi;
    });
    d.action = a.id;
    // Ties the challenge to the content held now; remplacer and grouper clear it when that content
    // changes.
    d.empreinte = a.empreinte_serie;
    d.emis = maintenant;
    a.defis.push_back(d);
    return d;
}

// An unknown id is ignored. The state is not tested here, so the caller has to pass an action that
// is still held.
void FileRetenues::marquer_refusee(const IdActionRetenue& id, carnet::Carnet& carnet) {
    const auto t = par_id_.find(id.texte());
    if (t == par_id_.end()) return;
    ActionRetenue& a = actions_[t->second];
    a.decision = DecisionAction{decision::NePasEnvoyer{}};
    a.preuve_presence = NiveauPresence::Aucune;
    a.etat = EtatAction::Refusee;
    a.decideur = Decideur::Personne;
    fermer(t->second);
    // fermer does not touch the byte counts. The action's bytes leave the total here and are then
    // zeroed, so that they cannot be subtracted twice.
    octets_retenus_ = soustraire_sature(octets_retenus_, a.octets);
    a.octets = 0;
    ecrire(carnet, a.travail,
           carnet::ecriture::Decision{a.id, decision::NePasEnvoyer{}, NiveauPresence::Aucune,
                                      Decideur::Personne});
}

// Ends the held e-mail actions of a job as lost and returns their ids; its other held actions stay
// open.
std::vector<IdActionRetenue> FileRetenues::fin_travail(const IdTravail& travail,
                                                       carnet::Carnet& carnet) {
    // Indices are collected first because fermer removes entries from ouvertes_, the set being
    // walked.
    std::vector<std::size_t> perdues;
    for (const std::size_t i : ouvertes_)
        if (actions_[i].travail == travail && actions_[i].envoi_courriel) perdues.push_back(i);
    std::uint64_t somme = 0;
    std::vector<IdActionRetenue> ids;
    for (const std::size_t i : perdues) {
        ActionRetenue& a = actions_[i];
        a.etat = EtatAction::Perdue;
        fermer(i);
        somme = ajouter_sature(somme, a.octets);
        a.octets = 0;
        ids.push_back(a.id);
    }
    octets_retenus_ = soustraire_sature(octets_retenus_, somme);
    // The journal is written once the states and the total are settled.
    for (const IdActionRetenue& id : ids) ecrire(carnet, travail, carnet::ecriture::Perte{id});
    return ids;
}

}  // namespace tesku_porte::file
