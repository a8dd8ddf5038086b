#include "tesku_service/ports/adaptateurs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <map>

#include "socle/hexa.hpp"
#include "socle/surcharge.hpp"
#include "tesku_carnet/crypto.hpp"
#include "tesku_carnet/durable.hpp"
#include "tesku_objets/cbor/codec.hpp"
#include "tesku_objets/condense.hpp"
#include "tesku_revue/fusion/executeur.hpp"
#include "tesku_service/ports/references.hpp"
#include "tesku_service/ports/texte_erreur.hpp"

namespace tesku_service::adaptateurs {

namespace fs = std::filesystem;
namespace resume = tesku_carnet::resume;
namespace ev = tesku_revue::ports::evenement;
using tesku_objets::NatureChangement;

// --- Plan store

std::optional<DepotPlansScelles> DepotPlansScelles::ouvrir(service::CarnetPartage& carnet,
                                                           const fs::path& donnees,
                                                           plateforme::Fichiers& fichiers) {
    std::optional<tesku_carnet::carnet::CleDeDouble> cle;
    {
        std::lock_guard garde(carnet.verrou);
        auto c = carnet.carnet.cle_de_double(nom_cle_plans);
        if (!c) return std::nullopt;
        cle = std::move(*c);
    }
    const fs::path dossier = donnees / "plans";
    if (!plateforme::creer_dossiers(fichiers, dossier, 0700)) return std::nullopt;
    while (::chmod(dossier.c_str(), 0700) != 0)
        if (errno != EINTR) return std::nullopt;
    return DepotPlansScelles(dossier, std::move(*cle), fichiers);
}

std::string DepotPlansScelles::nom_fichier(std::string_view id) {
    return socle::vers_hexa(tesku_objets::condense::Condense::de_octets(id).octets());
}

namespace {

constexpr std::string_view suffixe_racines = ".racines";

std::string ligne_racine(const std::optional<IdentiteRacine>& r) {
    if (!r) return "-\n";
    std::string l = std::to_string(r->appareil) + " " + std::to_string(r->inode);
    if (r->naissance)
        l += " " + std::to_string(r->naissance->secondes) + " " +
             std::to_string(r->naissance->nanosecondes);
    return l + "\n";
}

std::optional<IdentiteRacine> lire_ligne_racine(std::string_view l, bool& lisible) {
    if (l == "-") return std::nullopt;
    std::vector<std::int64_t> n;
    while (!l.empty()) {
        const std::size_t fin = std::min(l.find(' '), l.size());
        std::int64_t v = 0;
        const auto [p, ec] = std::from_chars(l.data(), l.data() + fin, v);
        if (ec != std::errc{} || p != l.data() + fin) break;
        n.push_back(v);
        l.remove_prefix(std::min(fin + 1, l.size()));
    }
    if (!l.empty() || (n.size() != 2 && n.size() != 4)) {
        lisible = false;
        return std::nullopt;
    }
    IdentiteRacine r{static_cast<std::uint64_t>(n[0]), static_cast<std::uint64_t>(n[1]), {}};
    if (n.size() == 4) r.naissance = plateforme::Instant{n[2], n[3]};
    return r;
}

}  // namespace

std::optional<IdentiteRacine> identite_racine(const std::string& racine) {
    if (racine.empty() || racine.find('\0') != std::string::npos) return std::nullopt;
    // Opened as the person named it, as every later resolution below it opens it.
    socle::Descripteur d(::open(racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d.valide()) return std::nullopt;
    auto etat = plateforme::etat_descripteur(d.get());
    if (!etat || !etat->est_dossier()) return std::nullopt;
    return IdentiteRacine{etat->appareil, etat->inode, etat->naissance};
}

bool DepotPlansScelles::noter_racines(const std::string& id,
                                      const std::vector<std::uint8_t>& octets) {
    if (notes_.contains(id)) return true;
    const fs::path chemin = dossier_ / (nom_fichier(id) + std::string(suffixe_racines));
    std::error_code ec;
    // What the folders were when the plan was first stored stays: a later write of the same
    // plan must not take in a folder that replaced one of them meanwhile.
    if (!fs::exists(fs::symlink_status(chemin, ec))) {
        auto plan = tesku_revue::fusion::lire_plan(octets);
        // Bytes that are no plan name no folder: nothing can ever carry them on.
        if (!plan) return true;
        std::string texte;
        for (const auto& r : plan->racines) texte += ligne_racine(identite_racine(r));
        auto scelle = cle_.chiffrer(
            std::span(reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size()));
        if (!scelle || !plateforme::ecrire_durablement(*fichiers_, chemin, *scelle, 0600))
            return false;
    }
    notes_.insert(id);
    return true;
}

bool DepotPlansScelles::ecrire(const std::string& id, const std::vector<std::uint8_t>& octets) {
    if (!noter_racines(id, octets)) return false;
    auto scelle = cle_.chiffrer(octets);
    if (!scelle) return false;
    // The folder is flushed too: a plan whose name a power cut could take back would let real
    // files change with no plan to carry them on.
    return plateforme::ecrire_durablement(*fichiers_, dossier_ / nom_fichier(id), *scelle, 0600)
        .has_value();
}

void DepotPlansScelles::effacer(const std::string& id) {
    if (fichiers_->supprimer(dossier_ / nom_fichier(id))) {
        // A finished plan that came back after a power cut would be carried on a second time.
        const auto ignore = fichiers_->vider_dossier(dossier_);
        (void)ignore;  // it is then carried on again, which finds every step done
        const auto reste = fichiers_->supprimer(dossier_ / (nom_fichier(id) + ".racines"));
        (void)reste;  // a record without its plan is removed at the next start
        notes_.erase(id);
    }
}

std::optional<std::vector<std::uint8_t>> DepotPlansScelles::lire_scelle(
    const fs::path& chemin) const {
    auto contenu = tesku_carnet::carnet::lire_fichier(chemin);
    if (!contenu || contenu->size() < tesku_carnet::crypto::surcout_scelle) return std::nullopt;
    auto clair = tesku_carnet::crypto::ouvrir(
        cle_.cle,
        std::span(reinterpret_cast<const std::uint8_t*>(cle_.double_.data()), cle_.double_.size()),
        *contenu);
    if (!clair) return std::nullopt;
    return std::move(*clair);
}

std::vector<std::vector<std::uint8_t>> DepotPlansScelles::lire_tous() {
    std::vector<std::vector<std::uint8_t>> plans;
    std::error_code ec;
    fs::directory_iterator it(dossier_, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string nom = it->path().filename().string();
        if (nom.find('.', 1) != std::string::npos || nom.starts_with(".")) continue;
        if (auto clair = lire_scelle(it->path())) plans.push_back(std::move(*clair));
    }
    return plans;
}

std::optional<std::vector<std::optional<IdentiteRacine>>> DepotPlansScelles::racines_notees(
    const std::string& id) {
    const auto clair = lire_scelle(dossier_ / (nom_fichier(id) + std::string(suffixe_racines)));
    if (!clair) return std::nullopt;
    std::vector<std::optional<IdentiteRacine>> racines;
    std::string_view texte(reinterpret_cast<const char*>(clair->data()), clair->size());
    bool lisible = true;
    while (!texte.empty()) {
        const std::size_t fin = texte.find('\n');
        if (fin == std::string_view::npos) return std::nullopt;
        racines.push_back(lire_ligne_racine(texte.substr(0, fin), lisible));
        if (!lisible) return std::nullopt;
        texte.remove_prefix(fin + 1);
    }
    return racines;
}

// --- Review journal

std::optional<resume::FichierFusion> fichier_au_carnet(const tesku_revue::ports::FichierTraite& f) {
    resume::FichierFusion r;
    if (f.version_avant) {
        r.version_avant = decoder_ref(*f.version_avant);
        if (!r.version_avant) return std::nullopt;
    }
    if (f.version_apres) {
        r.version_apres = decoder_ref(*f.version_apres);
        if (!r.version_apres) return std::nullopt;
    }
    r.chemin = f.cible.chemin;
    r.chemin_avant = f.chemin_avant;
    r.type_entree = f.type_entree;
    r.condense_apres = f.condense_apres;
    r.sans_retour = f.sans_versement;
    r.mode_avant = f.mode_avant;
    // A file replaced without a deposit was still the person's: undoing a "creation" would
    // delete it.
    if (f.supprime)
        r.nature = NatureChangement::Suppression;
    else if (f.chemin_avant)
        r.nature = NatureChangement::Renommage;
    else if (r.version_avant || f.sans_versement)
        r.nature = NatureChangement::Modification;
    else
        r.nature = NatureChangement::Creation;
    return r;
}

namespace {

// What each review event's entry says. The summaries of plans are none when a version
// reference of theirs is unreadable.
resume::CartesCarnet cartes_au_carnet(const ev::Cartes& v, const CartesConnues& cartes,
                                      const std::optional<std::string>& double_) {
    resume::CartesCarnet c;
    c.par_couleur = {{resume::CouleurCarnet::Rouge, v.rouge},
                     {resume::CouleurCarnet::Orange, v.orange},
                     {resume::CouleurCarnet::Vert, v.vert}};
    std::map<std::string, std::uint64_t> par_regle;
    for (const auto& [id, carte] : cartes)
        if (carte.regle) ++par_regle[*carte.regle];
    for (const auto& [regle, n] : par_regle) c.par_regle.push_back({regle, n});
    if (double_) {
        const auto& a = v.avis;
        const resume::Compteurs k{a[0], a[1], a[2], a[3], a[4], a[5],
                                  a[6], a[7], a[8], a[9], a[10]};
        c.bilans.push_back({*double_, k});
    }
    return c;
}

resume::DecisionCarnet decision_au_carnet(const ev::Decision& v, const CartesConnues& cartes) {
    resume::DecisionCarnet d;
    d.carte = v.carte ? *v.carte : v.travail + "#tout";
    d.regle = "aucune";
    d.intitule.gabarit = "G-TOUT";
    if (v.carte)
        if (auto it = cartes.find(*v.carte); it != cartes.end()) {
            d.regle = it->second.regle.value_or("aucune");
            d.intitule.gabarit = it->second.intitule;
            d.chemins = it->second.chemins;
        }
    d.choix = v.choix;
    d.sans_retour = v.sans_retour;
    return d;
}

std::optional<resume::FusionCarnet> fusion_au_carnet(const ev::Fusion& v) {
    resume::FusionCarnet f;
    for (const auto& fichier : v.fichiers) {
        auto j = fichier_au_carnet(fichier);
        if (!j) return std::nullopt;
        f.fichiers.push_back(std::move(*j));
    }
    for (const auto& d : v.dossiers_crees) f.dossiers_crees.push_back(d.chemin);
    f.repris = v.repris;
    return f;
}

// The case of the undo's line for a path it wrote, under its name or its former one.
tesku_objets::CasRetour cas_de(const std::optional<tesku_carnet::retour::PlanRetourCarnet>& retour,
                               const std::string& chemin) {
    if (retour)
        for (const auto& l : retour->lignes)
            if (l.chemin == chemin || (l.chemin_avant && *l.chemin_avant == chemin)) return l.cas;
    return tesku_objets::CasRetour::R1;
}

std::optional<resume::DefaireCarnet> retour_au_carnet(
    const ev::Retour& v, const std::optional<tesku_carnet::retour::PlanRetourCarnet>& retour) {
    resume::DefaireCarnet d;
    d.travail_defait = v.travail;
    for (const auto& fichier : v.fichiers) {
        auto j = fichier_au_carnet(fichier);
        if (!j) return std::nullopt;
        const auto cas = cas_de(retour, j->chemin);
        d.fichiers.push_back({std::move(*j), cas});
    }
    if (retour)
        for (const auto& l : retour->lignes)
            if (l.non_rendable) d.non_rendables.push_back({l.chemin, l.non_rendable->first});
    return d;
}

template <class T>
std::optional<resume::Resume> en_resume(std::optional<T> t) {
    if (!t) return std::nullopt;
    return resume::Resume{std::move(*t)};
}

}  // namespace

socle::Resultat<std::string, std::string> CarnetDeRevue::ecrire(
    const tesku_revue::ports::EvenementCarnet& e) {
    const std::string& travail =
        std::visit([](const auto& v) -> const std::string& { return v.travail; }, e);
    const std::optional<resume::Resume> r =
        std::visit(socle::Surcharge{
                       [&](const ev::Cartes& v) {
                           return en_resume(std::optional(cartes_au_carnet(v, cartes_, double_)));
                       },
                       [&](const ev::Decision& v) {
                           return en_resume(std::optional(decision_au_carnet(v, cartes_)));
                       },
                       [&](const ev::Fusion& v) { return en_resume(fusion_au_carnet(v)); },
                       [&](const ev::Retour& v) { return en_resume(retour_au_carnet(v, retour_)); },
                       [&](const ev::Erreur& v) {
                           return en_resume(std::optional(resume::IncidentCarnet{"F06", v.code}));
                       }},
                   e);
    if (!r) return socle::echec(std::string("la référence d'une version est illisible"));
    std::lock_guard garde(carnet_->verrou);
    const auto n = ESSAYER_AVEC(
        en_texte, carnet_->carnet.ecrire_entree(personne_, tesku_carnet::carnet::Composant::Revue,
                                                travail, tesku_objets::Auteur::Personne, *r));
    return "carnet:" + std::to_string(n);
}

namespace {

namespace r = tesku_carnet::retour;
using tesku_objets::CasRetour;
using tesku_objets::RaisonRetrait;
using Condense = tesku_objets::condense::Condense;
constexpr auto tout = std::numeric_limits<std::uint64_t>::max();
const tesku_carnet::RefVersion ref_au_plus_long{{}, {}, tout};

// The longer of a file's two names, under which its undo line puts it back.
const std::string& nom_le_plus_long(const tesku_revue::ports::FichierTraite& f) {
    return f.chemin_avant && f.chemin_avant->size() > f.cible.chemin.size() ? *f.chemin_avant
                                                                            : f.cible.chemin;
}

// The undo line of one file a merge records, with every optional part at its longest.
r::LignePlanCarnet ligne_au_plus_long(const tesku_revue::ports::FichierTraite& f) {
    const r::EtatChemin present{r::EtatPresent{Condense{}}};
    const r::RemettreSous sous{r::nom_retour(nom_le_plus_long(f))};
    r::LignePlanCarnet l;
    l.chemin = f.cible.chemin;
    l.chemin_avant = f.chemin_avant;
    l.type_entree = f.type_entree;
    l.cas = CasRetour::R2U;
    l.actuel = present;
    if (f.chemin_avant) l.actuel_avant = present;
    l.version_avant = ref_au_plus_long;
    l.condense_apres = Condense{};
    l.proposition = sous;
    l.choix_offerts = {sous, r::NePasRemettre{}};
    l.choix = sous;
    // A later job that also changed the path: its id is the job counter's text at its longest.
    l.modifie_par = "t" + std::to_string(tout);
    l.non_rendable = std::pair{RaisonRetrait::DossierInaccessible, tout};
    l.mode_avant = std::numeric_limits<std::uint32_t>::max();
    return l;
}

// What the undo records of that line: one file under its longest name, two for a moved file
// (its removal and the version written back).
void noter_au_plus_long(resume::DefaireCarnet& defaire,
                        const tesku_revue::ports::FichierTraite& f) {
    const std::string sous = r::nom_retour(nom_le_plus_long(f));
    resume::FichierFusion j;
    j.chemin = sous;
    j.chemin_avant = f.chemin_avant ? std::optional(nom_le_plus_long(f)) : std::nullopt;
    j.type_entree = f.type_entree;
    j.nature = NatureChangement::Renommage;
    j.version_avant = ref_au_plus_long;
    j.condense_apres = Condense{};
    j.mode_avant = std::numeric_limits<std::uint32_t>::max();
    if (f.chemin_avant) defaire.fichiers.push_back({j, CasRetour::R2U});
    defaire.fichiers.push_back({std::move(j), CasRetour::R2U});
    defaire.non_rendables.push_back({sous, RaisonRetrait::DossierInaccessible});
}

// Each folder the undo takes away or makes again is also recorded as a change of its own.
void noter_dossier(r::PlanRetourCarnet& plan, resume::DefaireCarnet& defaire,
                   const std::string& chemin) {
    plan.dossiers_a_retirer_si_vides.push_back(chemin);
    defaire.dossiers_retires.push_back(chemin);
    resume::FichierFusion j;
    j.chemin = chemin;
    j.type_entree = tesku_objets::TypeEntree::Repertoire;
    j.nature = NatureChangement::Suppression;
    defaire.fichiers.push_back({std::move(j), CasRetour::R2U});
}

std::string refus_du_plan(const tesku_carnet::ErreurCarnet& e) {
    return "son plan de retour au carnet : " + e.texte();
}

}  // namespace

// The undo of a merge at its largest: each file the merge records gives one line of the rollback
// plan with every optional part at its longest; the undo deposits no version of what it writes.
// `dossiers_crees` holds every folder it may take away or make again.
socle::Resultat<void, std::string> CarnetDeRevue::retour_tient(const ev::FinDePlan& pire) {
    r::PlanRetourCarnet plan;
    plan.id = tesku_objets::ids::IdPlanRetour(std::string(32, '0'));
    plan.personne = personne_;
    plan.travail = pire.travail;
    plan.cree_a = tout;
    plan.expire_a = tout;
    resume::DefaireCarnet defaire;
    defaire.travail_defait = pire.travail;
    for (const auto& f : pire.fichiers) {
        plan.lignes.push_back(ligne_au_plus_long(f));
        noter_au_plus_long(defaire, f);
    }
    for (const auto& d : pire.dossiers_crees) noter_dossier(plan, defaire, d.chemin);
    (void)ESSAYER_AVEC(refus_du_plan, r::condense_plan(plan));
    // The entry also holds its envelope and seal around the summary.
    constexpr std::size_t enveloppe = 4096;
    auto corps = tesku_objets::cbor::encoder(resume::Resume{std::move(defaire)},
                                             tesku_objets::cbor::dialecte_journal);
    if (!corps || corps->size() + enveloppe > tesku_objets::cbor::plafond)
        return socle::echec(std::string("l'entrée de son retour au carnet dépasserait 1 Mo"));
    return {};
}

// --- Version store

socle::Resultat<tesku_revue::ports::Versement, tesku_revue::ports::ErreurVersement>
MagasinDeVersions::verser(const std::string& travail, const tesku_revue::ports::Cible& cible) {
    using tesku_revue::ports::ErreurVersement;
    auto r = lecteur_.resoudre(cible);
    if (!r || !r->dossier || r->nom.empty()) return socle::echec(ErreurVersement::Inaccessible);
    int fd = -1;
    do {
        fd = ::openat(r->dossier->get(), r->nom.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return socle::echec(ErreurVersement::Inaccessible);
    socle::Descripteur d(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return socle::echec(ErreurVersement::Inaccessible);
    std::lock_guard garde(carnet_->verrou);
    // A file larger than the store could ever keep is refused before a byte of it is read:
    // reading it whole would hold the service for as long, only to refuse it.
    const std::uint64_t plafond = carnet_->carnet.magasin().etat_disque(personne_).plafond;
    if (plafond != 0 && static_cast<std::uint64_t>(st.st_size) > plafond)
        return socle::echec(ErreurVersement::Plein);
    auto ref = carnet_->carnet.magasin().verser(personne_, travail,
                                                tesku_carnet::carnet::source_descripteur(fd),
                                                tesku_carnet::magasin::Durabilite::Groupe);
    if (!ref)
        return socle::echec(ref.error().cas == tesku_carnet::ErreurCarnet::Cas::MagasinPlein
                                ? ErreurVersement::Plein
                                : ErreurVersement::Indisponible);
    return tesku_revue::ports::Versement{tesku_revue::fusion::RefVersion{encoder_ref(*ref)},
                                         ref->condense, ref->taille,
                                         static_cast<std::uint32_t>(st.st_mode & 0777)};
}

bool MagasinDeVersions::connait(const tesku_revue::ports::Versement& v) {
    const auto ref = decoder_ref(v.reference.texte);
    return ref && reel::versement_connu(*carnet_, personne_, *ref);
}

bool MagasinDeVersions::rendre_durables() {
    std::lock_guard garde(carnet_->verrou);
    return carnet_->carnet.magasin().rendre_versements_durables().has_value();
}

std::uint64_t MagasinDeVersions::place_libre() {
    std::lock_guard garde(carnet_->verrou);
    return carnet_->carnet.magasin().place_pour_verser();
}

std::vector<std::string> MagasinDeVersions::travaux_sans_retour(std::uint64_t besoin) {
    std::lock_guard garde(carnet_->verrou);
    return carnet_->carnet.magasin().travaux_a_purger(personne_, besoin);
}

// --- Rollback plan conversion

namespace {

using tesku_revue::retour::ChoixFichier;
using tesku_revue::retour::FichierRetour;

// What every line gives the executor whatever it chose: its place, its version before and
// what stands at its path now.
FichierRetour fichier_de_ligne(const r::LignePlanCarnet& l, const std::string& racine) {
    FichierRetour f;
    f.cible = {racine, l.chemin};
    f.chemin_avant = l.chemin_avant;
    f.type_entree = l.type_entree;
    f.mode_avant = l.mode_avant;
    if (l.version_avant) {
        f.version_avant = encoder_ref(*l.version_avant);
        f.taille_avant = l.version_avant->taille;
        f.condense_avant = l.version_avant->condense;
    }
    // A line to put back (R4) has nothing of its own at its path: what stands there is a
    // folder of the job that the same undo removes first.
    if (const auto* present = std::get_if<r::EtatPresent>(&l.actuel);
        present && l.cas != CasRetour::R4)
        f.condense_actuel = present->condense;
    f.unique = l.cas == CasRetour::R2U;
    f.modifie_depuis = l.cas == CasRetour::R2 || l.cas == CasRetour::R2U;
    return f;
}

// A folder whose name the same undo frees, by taking the job's file away, is made again at
// its own path once the file is gone.
void refaire_le_dossier(FichierRetour& f, bool tenue) {
    f.condense_actuel.reset();
    f.rendable = !tenue;
    f.choix = ChoixFichier::Rendre;
}

// Put back under another name: the version is written at the offered path, where nothing
// stands, and what holds the old name is left alone.
void remettre_sous(FichierRetour& f, const r::LignePlanCarnet& l, const r::RemettreSous& sous,
                   bool tenue) {
    if (l.cas == CasRetour::R8 && f.chemin_avant && f.condense_actuel) {
        // A moved file goes back under that name as it would under its own: it leaves the path
        // the job moved it to.
        f.chemin_avant = sous.chemin;
    } else {
        f.cible.chemin = sous.chemin;
        f.chemin_avant.reset();
        f.condense_actuel.reset();
    }
    f.modifie_depuis = false;
    f.rendable = l.version_avant.has_value() && !tenue;
    f.choix = ChoixFichier::Rendre;
}

// Any other choice brings the line back to its own place, or leaves it.
void rendre_ou_laisser(FichierRetour& f, const r::LignePlanCarnet& l,
                       const std::optional<r::ChoixRetour>& choix, bool tenue) {
    // What the person keeps holds the place a line would come back to.
    if (l.cas == CasRetour::R6 || l.cas == CasRetour::R7 || tenue)
        f.rendable = false;
    else if (l.cas == CasRetour::R8)
        f.rendable = l.version_avant.has_value();
    else
        f.rendable = true;
    const bool rendre = choix && (std::holds_alternative<r::RendreAvant>(*choix) ||
                                  std::holds_alternative<r::Retirer>(*choix) ||
                                  std::holds_alternative<r::Remettre>(*choix));
    f.choix = rendre ? ChoixFichier::Rendre : ChoixFichier::Laisser;
}

}  // namespace

tesku_revue::retour::PlanRetour plan_pour_executeur(const r::PlanRetourCarnet& plan,
                                                    const std::string& racine) {
    tesku_revue::retour::PlanRetour p;
    p.id = plan.id.texte();
    p.travail = plan.travail;
    p.personne = plan.personne;
    p.expire = plan.expire_a;
    p.signature = plan.signature.octets;
    const auto tenues = r::places_tenues(plan);
    const auto liberees = r::places_liberees(plan);
    for (std::size_t i = 0; i < plan.lignes.size(); ++i) {
        const auto& l = plan.lignes[i];
        const std::optional<r::ChoixRetour> choix = l.choix ? l.choix : l.proposition;
        const auto* sous = choix ? std::get_if<r::RemettreSous>(&*choix) : nullptr;
        auto f = fichier_de_ligne(l, racine);
        if (liberees[i])
            refaire_le_dossier(f, tenues[i]);
        else if (sous)
            remettre_sous(f, l, *sous, tenues[i]);
        else
            rendre_ou_laisser(f, l, choix, tenues[i]);
        p.fichiers.push_back(std::move(f));
    }
    // The folders the merges made go again once the undo has emptied them.
    for (const auto& d : plan.dossiers_a_retirer_si_vides) p.dossiers_crees.push_back({racine, d});
    return p;
}

}  // namespace tesku_service::adaptateurs
