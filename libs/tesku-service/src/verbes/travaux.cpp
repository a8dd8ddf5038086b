// Opening a job on a copy of a covered folder, and listing the jobs. Every change of a job's
// state is written to the journal before the record changes; nothing is ever written in the
// person's folder.
#include <algorithm>
#include <initializer_list>

#include "socle/utf8.hpp"
#include "tesku_service/service/dossiers.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_service/textes.hpp"

namespace tesku_service::service {

namespace machine = tesku_travaux::machine;
namespace resume = tesku_carnet::resume;
using tesku_objets::EtatTravail;

namespace {

using textes::TexteTravaux;

// Pairs a fixed code with a sentence that textes::travaux builds from the text's key and its
// values. The values are views, so a temporary string passed in the braces lives just until the
// caller's full statement ends.
api::Reponse refus(std::string_view code, TexteTravaux t,
                   std::initializer_list<std::string_view> valeurs = {}) {
    return api::Reponse::erreur(code, textes::travaux(t, valeurs));
}

// Gives a copy error its code. A Refus is looked up by the numeric value of its kind, so the table
// must follow the order of that enumeration: kind 4 gives QZ-B10, kind 5 gives QZ-B12.
std::string_view code_double(const tesku_double::erreurs::ErreurDouble& e) {
    if (auto* r = std::get_if<tesku_double::erreurs::Refus>(&e)) {
        constexpr std::array<std::string_view, 7> codes{"QZ-B01", "QZ-B02", "QZ-B03", "QZ-B04",
                                                        "QZ-B10", "QZ-B12", "QZ-B13"};
        const auto i = static_cast<std::size_t>(r->genre);
        // A kind past the end of the table, 7 or more, falls back to the general code instead of
        // reading outside the array.
        return i < codes.size() ? codes[i] : "QZ-B04";
    }
    if (std::holds_alternative<tesku_double::erreurs::CheminRefuse>(e)) return "QZ-B10";
    return "QZ-B04";
}

// The reason given to a failed opening for a broker error, by the error's kind.
std::uint8_t raison_echec(const tesku_travaux::courtier::ErreurCourtier& e) {
    // Indexed by the position of the error's alternative, so the order of the alternatives
    // matters: index 2 gives reason 3, index 3 gives reason 2. An alternative added, removed or
    // moved needs the same change here.
    constexpr std::array<std::uint8_t, 9> raisons{1, 1, 3, 2, 4, 4, 1, 1, 1};
    return raisons[e.index()];
}

}  // namespace

// Returns false in two cases, when the machine has no such transition from the present state and
// when the journal entry cannot be written. In both the record keeps its old state and reason, so
// a caller may go on reading it.
bool Service::transition_travail(FicheTravail& fiche, machine::Evenement evenement) {
    auto t = machine::transition(machine::NatureTravail::Tache, fiche.etat, evenement);
    if (!t) return false;
    // The reason's name is found by using the enumerator's value as an index in its table of
    // names. The same cleaned string goes to the journal and to the record, which keeps the two in
    // agreement.
    const std::string motif = adaptateurs::identifiant_sur(
        machine::noms_cbor(t->motif)[static_cast<std::size_t>(t->motif)]);
    // Closing has an entry form of its own, which carries neither the former state nor the reason;
    // the other transitions write both states and the reason. The record still receives the reason
    // when it closes.
    const resume::Resume entree =
        t->apres == EtatTravail::Clos
            ? resume::Resume{resume::ClosCarnet{t->apres, 0, 0}}
            : resume::Resume{resume::TransitionCarnet{t->avant, t->apres, motif,
                                                      tesku_objets::ModeBureau::SansEcran}};
    {
        // The lock covers the write alone and is released before the record is touched.
        std::lock_guard garde(carnet_->verrou);
        if (!carnet_->carnet
                 .ecrire_entree(personne_, tesku_carnet::carnet::Composant::Travaux, fiche.id,
                                tesku_objets::Auteur::Service, entree)
                 .has_value())
            return false;
    }
    fiche.etat = t->apres;
    fiche.motif = motif;
    return true;
}

// Each step returns its own refusal and stops the opening. Up to preparer_profil nothing is
// recorded; from noter_ouverture on the job has a journal entry and a record, so the later steps
// must also report their failure as a transition. publier_travail comes last because it has no way
// to fail or to undo.
api::Reponse Service::repondre(const api::Requete::TravauxOuvrir& r) {
    auto verifie = verifier_dossier(r.dossier);
    if (!verifie) return std::move(verifie.error());
    // From here on the path returned by the check is used, not the one in the request, so that
    // every comparison and record speaks of the same string.
    const std::string dossier = std::move(*verifie);
    // The local variable hides the function refus within this statement alone; the next statement
    // calls the function again.
    if (auto refus = refus_d_ouverture(dossier)) return std::move(*refus);
    // The account's start-up items are brought back to its reference before it runs again.
    if (auto pret = preparer_profil(compte_); !pret)
        return refus("refuse", TexteTravaux::NonOuvert, {textes::raison_courtier(pret.error())});
    auto fiche = noter_ouverture(r.assistant, dossier);
    if (!fiche) return std::move(fiche.error());
    FicheTravail& f = **fiche;
    auto copie = preparer_double(f, dossier);
    if (!copie) return std::move(copie.error());
    if (auto echec = lancer_travail(f, dossier, *copie)) return std::move(*echec);
    publier_travail(f, dossier, *copie);
    // The reply must be valid UTF-8 while a path may hold other bytes, so those are replaced. The
    // text returned can then differ from the real path.
    return api::Reponse::TravailOuvert{f.id, socle::utf8_avec_remplacement(copie->racine.string())};
}

// The tests run in a fixed order and the first refusal is the one given; an empty result means
// that the folder may be opened. Nothing is changed here, so a refused request leaves no trace in
// the service's state.
std::optional<api::Reponse> Service::refus_d_ouverture(const std::string& dossier) const {
    const std::string donnees = dossier_.string();
    // Tested in both directions: the folder may lie inside the service's data, or may contain it,
    // in which case a copy of the folder would take the data along.
    if (est_sous(dossier, donnees) || est_sous(donnees, dossier))
        return refus("dossier_refuse", TexteTravaux::DonneesDuService);
    if (auto refus = refus_d_admission()) return refus;
    if (auto refus = refus_hors_couverture(dossier)) return refus;
    // A lock blocks what is below it and what is above it: with /a/b locked, both /a/b/c and /a
    // are put off, while /a/c is not. The owner of the lock is not looked at.
    for (const auto& [verrou, v] : verrous_)
        if (est_sous(dossier, verrou) || est_sous(verrou, dossier))
            return refus("differe", TexteTravaux::DossierOccupe);
    return refus_travaux_ouverts(dossier);
}

// A person whose interface has not been heard from lately cannot open a job.
std::optional<api::Reponse> Service::refus_d_admission() const {
    // An unknown person is refused, a connected one is admitted whatever the age of the last sign
    // of life. Otherwise the age decides: last heard at 100000, a request at 159999 passes (59999)
    // and one at 160000 is refused. If the clock has gone back the age counts as 0, since the
    // unsigned subtraction would otherwise wrap to a huge number.
    const auto activite = activite_.find(personne_);
    const std::uint64_t t = maintenant();
    if (activite == activite_.end() ||
        (!activite->second.connecte &&
         (t > activite->second.instant ? t - activite->second.instant : 0) > 59'999))
        return refus("refuse", TexteTravaux::NonOuvert,
                     {textes::raison(textes::Raison::InterfaceAbsente)});
    return std::nullopt;
}

// Covering is compared byte for byte by whole components: on a file system where case
// matters, covering "proj" says nothing of "Proj".
std::optional<api::Reponse> Service::refus_hors_couverture(const std::string& dossier) const {
    // Settings that cannot be read count as covering nothing, so the request is refused.
    const auto reglages = reglages_.lire(personne_);
    const bool couvert =
        reglages &&
        std::any_of(reglages->dossiers_couverts.begin(), reglages->dossiers_couverts.end(),
                    [&](const std::string& c) { return est_sous(dossier, c); });
    if (couvert) return std::nullopt;
    return refus("hors_dossiers", TexteTravaux::HorsCouverture);
}

// A folder with a job of the person still open on it, above or below, waits for that job to
// end and its review; and a person has at most two jobs open, only one of them prepared or
// running. Each refusal names what the person waits for: a job still at work, or reviews.
std::optional<api::Reponse> Service::refus_travaux_ouverts(const std::string& dossier) const {
    // An overlap is answered as soon as it is met, whereas the limits on number wait for the end
    // of the loop; a job on the same folder is therefore named in preference to one elsewhere.
    // With no overlap, one job in review lets a second open, two in review refuse it, and a single
    // prepared or running one is enough to refuse.
    std::size_t ouverts = 0;
    const FicheTravail* occupant = nullptr;
    for (const auto& [id, f] : travaux_) {
        if (f.personne != personne_ || !est_ouvert(f)) continue;
        for (const auto& g : f.dossiers) {
            // Two folders are free of each other when neither is under the other.
            if (!est_sous(g, dossier) && !est_sous(dossier, g)) continue;
            if (est_en_marche(f))
                return refus("travail_en_cours", TexteTravaux::TravailEnCoursIci, {id});
            return refus("revue_en_attente", TexteTravaux::RevueEnAttente, {id});
        }
        ++ouverts;
        if (f.etat == EtatTravail::Prepare || f.etat == EtatTravail::EnCours) occupant = &f;
    }
    // The folder named is the first one of the job, or an empty text if it has none, since front()
    // on an empty list is undefined.
    if (occupant)
        return refus("trop_de_travaux", TexteTravaux::TravailEnCoursAilleurs,
                     {occupant->id, occupant->dossiers.empty() ? "" : occupant->dossiers.front()});
    if (ouverts < 2) return std::nullopt;
    return refus("trop_de_travaux", TexteTravaux::TropDeTravaux);
}

// Gives the job its number, writes the opening in the journal, then stores the record. The caller
// receives a pointer to the stored record and works on it through the following steps.
socle::Resultat<FicheTravail*, api::Reponse> Service::noter_ouverture(const std::string& assistant,
                                                                      const std::string& dossier) {
    // The counter stops at its highest value instead of wrapping to 0. It moves before the journal
    // is written, so a refused write uses up a number: if t4 fails, the next job is t5.
    if (compteur_travaux_ != UINT64_MAX) ++compteur_travaux_;
    // Filled by position, so the order of the fields in FicheTravail counts. The record starts in
    // Prepare, the state from which the later transitions set out.
    FicheTravail fiche{"t" + std::to_string(compteur_travaux_),
                       personne_,
                       adaptateurs::identifiant_sur(assistant),
                       {dossier},
                       maintenant(),
                       EtatTravail::Prepare,
                       "ouvert",
                       std::nullopt};
    resume::OuvertureCarnet o;
    o.assistant = fiche.assistant;
    o.adaptateur_version = "dev";
    o.surfaces = {resume::Surface::Fichiers};
    o.nombre_doubles = 1;
    o.bureau = tesku_objets::ModeBureau::SansEcran;
    {
        // Written before the record enters travaux_: when the journal refuses, the local record is
        // dropped and the list of jobs never shows it.
        std::lock_guard garde(carnet_->verrou);
        if (!carnet_->carnet
                 .ecrire_entree(personne_, tesku_carnet::carnet::Composant::Travaux, fiche.id,
                                tesku_objets::Auteur::Service, resume::Resume{std::move(o)})
                 .has_value())
            return socle::echec(refus("refuse", TexteTravaux::NonOuvert,
                                      {textes::raison(textes::Raison::CarnetIndisponible)}));
    }
    // The key is copied before the record is moved, and the address returned is that of the
    // element in the container, not of the local.
    const std::string id = fiche.id;
    return &(travaux_[id] = std::move(fiche));
}

socle::Resultat<tesku_double::DoubleOuvert, api::Reponse> Service::preparer_double(
    FicheTravail& f, const std::string& dossier) {
    const std::string nom =
        socle::utf8_avec_remplacement(std::filesystem::path(dossier).filename().string());
    // The lambda is called at once so that the lock ends with it. The transition below takes the
    // journal's lock, and the two are thus never held together.
    auto copie = [&] {
        std::lock_guard garde(doubles_->verrou);
        return doubles_->fournisseur->ouvrir(
            tesku_double::DescriptionTravail{tesku_objets::ids::IdTravail(f.id), f.personne,
                                             f.assistant},
            dossier, nom);
    }();
    if (copie) return std::move(*copie);
    (void)transition_travail(f, machine::Evenement::echec_ouverture(0));  // stays prepare
    // Kept in a named string because the refusal receives only a view of it.
    const std::string e = textes::raison_double(copie.error());
    return socle::echec(refus(code_double(copie.error()), TexteTravaux::DoubleNonPrepare, {e}));
}

// Common end of an opening that fails after the copy was made. The transition is the caller's
// business and comes first; a copy that cannot be discarded does not change the reply.
api::Reponse Service::abandonner_ouverture(const tesku_objets::ids::IdDouble& copie,
                                           std::string_view code, std::string_view texte) {
    {
        std::lock_guard garde(doubles_->verrou);
        (void)doubles_->fournisseur->jeter(copie);  // the copy is of no further use
    }
    return refus(code, TexteTravaux::NonDemarre, {texte});
}

// An empty result means that the job was launched and its record moved on. On a failure the saved
// root is withdrawn, the transition attempted and the copy discarded, in that order.
std::optional<api::Reponse> Service::lancer_travail(FicheTravail& f, const std::string& dossier,
                                                    const tesku_double::DoubleOuvert& copie) {
    // The root is saved before the job runs: a job whose undo the next start would not know
    // is not started.
    const EtatService avant = etat_;
    etat_.racines.emplace_back(f.id, dossier);
    if (!enregistrer_etat()) {
        // The save failed, so restoring the state in memory is enough here; the launch failures
        // below must also save again, because their root had been written.
        etat_ = avant;
        (void)transition_travail(f, machine::Evenement::echec_ouverture(1));
        return abandonner_ouverture(copie.id, "interne",
                                    textes::raison(textes::Raison::EtatNonEcrit));
    }
    // Puts back the whole state taken before the root was added. This holds only as long as
    // nothing else in etat_ changes between the copy and the call.
    const auto oublier_racine = [&] {
        etat_ = avant;
        (void)enregistrer_etat();  // best effort: the job never ran
    };
    if (auto e = lancer_sous_courtier(f)) {
        oublier_racine();
        // The outcome of this write decides the rest. If the failure is in the journal, the
        // account is switched off and the broker's reason is given; if not, the reply speaks of
        // the journal instead and the account is left as it is.
        const bool clos =
            transition_travail(f, machine::Evenement::echec_ouverture(raison_echec(*e)));
        if (clos) (void)courtier_.activer_compte(f.personne, 1, false);
        return clos ? abandonner_ouverture(copie.id, "QZ-T10", textes::raison_courtier(*e))
                    : abandonner_ouverture(copie.id, "carnet_indisponible",
                                           textes::raison(textes::Raison::CarnetIndisponible));
    }
    if (transition_travail(f, machine::Evenement::lancer())) return std::nullopt;
    oublier_racine();
    return abandonner_ouverture(copie.id, "carnet_indisponible",
                                textes::raison(textes::Raison::CarnetIndisponible));
}

// The assistant's account is switched on and its start-up items noted before it runs.
std::optional<tesku_travaux::courtier::ErreurCourtier> Service::lancer_sous_courtier(
    const FicheTravail& f) {
    // The three broker calls depend on this order, and the first error ends the sequence. An empty
    // result means success, the reverse of the results tested here.
    if (auto a = courtier_.activer_compte(f.personne, 1, true); !a) return a.error();
    auto inventaire =
        courtier_.inventorier_persistance(f.personne, 1, tesku_travaux::courtier::Inventorier{});
    // Only the success of the inventory counts at this point; its content is not read.
    if (!inventaire) return inventaire.error();
    tesku_travaux::courtier::DemandeLancement lancement;
    lancement.travail = tesku_objets::ids::IdTravail(f.id);
    lancement.personne = f.personne;
    lancement.drapeaux = 1;
    if (auto l = courtier_.lancer_sous_jeton(lancement); !l) return l.error();
    return std::nullopt;
}

// Makes a launched job known to the rest of the service: the record learns its copy, the gate gets
// a context for it, the folder joins the covered set and en_cours_ links the job to both.
void Service::publier_travail(FicheTravail& f, const std::string& dossier,
                              const tesku_double::DoubleOuvert& copie) {
    f.double_ = copie.id.texte();
    porte_->ouvrir_travail(
        tesku_porte::porte::ContexteTravail{tesku_objets::ids::IdTravail(f.id),
                                            f.personne,
                                            f.assistant,
                                            {},
                                            std::nullopt,
                                            tesku_porte::porte::ModePorte::Libre});
    {
        std::lock_guard garde(couverts_->verrou);
        couverts_->dossiers.insert(dossier);
    }
    en_cours_[f.id] = {copie.id.texte(), dossier};
}

// Lists the person's jobs in whatever state, closed ones included. The folder comes from the saved
// roots and not from the record, so a job whose root was withdrawn after a failed launch is listed
// without a folder.
api::Reponse Service::repondre(const api::Requete::TravauxLister&) {
    std::vector<api::VueTravail> vues;
    for (const auto& [id, f] : travaux_) {
        if (f.personne != personne_) continue;
        std::optional<std::string> dossier;
        // Searched from the end because roots are appended: if an id occurs twice, the latest root
        // is the one shown.
        for (auto it = etat_.racines.rbegin(); it != etat_.racines.rend(); ++it) {
            if (it->first == id) {
                dossier = it->second;
                break;
            }
        }
        vues.push_back(api::VueTravail{id, f.etat, f.assistant, std::move(dossier), f.debut});
    }
    // Oldest first; the stable sort leaves jobs with the same start in the order of travaux_, so
    // equal times do not shuffle between calls.
    std::stable_sort(vues.begin(), vues.end(),
                     [](const auto& a, const auto& b) { return a.debut_ms < b.debut_ms; });
    return api::Reponse::Travaux{std::move(vues)};
}

}  // namespace tesku_service::service
