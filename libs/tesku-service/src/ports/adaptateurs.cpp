#include "tesku_service/ports/adaptateurs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "socle/hexa.hpp"
#include "tesku_carnet/crypto.hpp"
#include "tesku_carnet/durable.hpp"
#include "tesku_objets/condense.hpp"
#include "tesku_service/ports/references.hpp"

namespace tesku_service::adaptateurs {

namespace fs = std::filesystem;
namespace resume = tesku_carnet::resume;
namespace ev = tesku_revue::ports::evenement;
using tesku_objets::NatureChangement;

// --- Plan store

std::optional<DepotPlansF07> DepotPlansF07::ouvrir(service::CarnetPartage& carnet,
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
    return DepotPlansF07(dossier, std::move(*cle), fichiers);
}

std::string DepotPlansF07::nom_fichier(std::string_view id) {
    return socle::vers_hexa(tesku_objets::condense::Condense::de_octets(id).octets());
}

bool DepotPlansF07::ecrire(const std::string& id, const std::vector<std::uint8_t>& octets) {
    auto scelle = cle_.chiffrer(octets);
    if (!scelle) return false;
    // The folder is flushed too: a plan whose name a power cut could take back would let real
    // files change with no plan to carry them on.
    return plateforme::ecrire_durablement(*fichiers_, dossier_ / nom_fichier(id), *scelle, 0600)
        .has_value();
}

void DepotPlansF07::effacer(const std::string& id) {
    if (fichiers_->supprimer(dossier_ / nom_fichier(id))) {
        // A finished plan that came back after a power cut would be carried on a second time.
        const auto ignore = fichiers_->vider_dossier(dossier_);
        (void)ignore;  // it is then carried on again, which finds every step done
    }
}

std::vector<std::vector<std::uint8_t>> DepotPlansF07::lire_tous() {
    std::vector<std::vector<std::uint8_t>> plans;
    std::error_code ec;
    fs::directory_iterator it(dossier_, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string nom = it->path().filename().string();
        if (nom.find('.', 1) != std::string::npos || nom.starts_with(".")) continue;
        auto contenu = tesku_carnet::carnet::lire_fichier(it->path());
        if (!contenu || contenu->size() < tesku_carnet::crypto::surcout_scelle) continue;
        auto clair = tesku_carnet::crypto::ouvrir(
            cle_.cle,
            std::span(reinterpret_cast<const std::uint8_t*>(cle_.double_.data()),
                      cle_.double_.size()),
            *contenu);
        if (clair) plans.push_back(std::move(*clair));
    }
    return plans;
}

// --- Review journal

std::optional<resume::FichierFusion> decoder_refs_f06(const tesku_revue::ports::FichierTraite& f) {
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

std::optional<std::string> CarnetF06::ecrire(const tesku_revue::ports::EvenementCarnet& e) {
    std::string travail;
    std::optional<resume::Resume> r = std::visit(
        [&](const auto& v) -> std::optional<resume::Resume> {
            using V = std::decay_t<decltype(v)>;
            travail = v.travail;
            if constexpr (std::is_same_v<V, ev::Cartes>) {
                resume::CartesCarnet c;
                c.par_couleur = {{resume::CouleurCarnet::Rouge, v.rouge},
                                 {resume::CouleurCarnet::Orange, v.orange},
                                 {resume::CouleurCarnet::Vert, v.vert}};
                std::map<std::string, std::uint64_t> par_regle;
                for (const auto& [id, carte] : cartes_)
                    if (carte.regle) ++par_regle[*carte.regle];
                for (const auto& [regle, n] : par_regle) c.par_regle.push_back({regle, n});
                if (double_) {
                    resume::Compteurs k;
                    const auto& a = v.avis;
                    k = {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]};
                    c.bilans.push_back({*double_, k});
                }
                return resume::Resume{std::move(c)};
            } else if constexpr (std::is_same_v<V, ev::Decision>) {
                resume::DecisionCarnet d;
                d.carte = v.carte ? *v.carte : v.travail + "#tout";
                d.regle = "aucune";
                d.intitule.gabarit = "G-TOUT";
                if (v.carte)
                    if (auto it = cartes_.find(*v.carte); it != cartes_.end()) {
                        d.regle = it->second.regle.value_or("aucune");
                        d.intitule.gabarit = it->second.intitule;
                        d.chemins = it->second.chemins;
                    }
                d.choix = v.choix;
                d.sans_retour = v.sans_retour;
                return resume::Resume{std::move(d)};
            } else if constexpr (std::is_same_v<V, ev::Fusion>) {
                resume::FusionCarnet f;
                for (const auto& fichier : v.fichiers) {
                    auto j = decoder_refs_f06(fichier);
                    if (!j) return std::nullopt;
                    f.fichiers.push_back(std::move(*j));
                }
                for (const auto& d : v.dossiers_crees) f.dossiers_crees.push_back(d.chemin);
                f.repris = v.repris;
                return resume::Resume{std::move(f)};
            } else if constexpr (std::is_same_v<V, ev::Retour>) {
                resume::DefaireCarnet d;
                d.travail_defait = v.travail;
                for (const auto& fichier : v.fichiers) {
                    auto j = decoder_refs_f06(fichier);
                    if (!j) return std::nullopt;
                    tesku_objets::CasRetour cas = tesku_objets::CasRetour::R1;
                    if (retour_)
                        for (const auto& l : retour_->lignes)
                            if (l.chemin == j->chemin ||
                                (l.chemin_avant && *l.chemin_avant == j->chemin)) {
                                cas = l.cas;
                                break;
                            }
                    d.fichiers.push_back({std::move(*j), cas});
                }
                if (retour_)
                    for (const auto& l : retour_->lignes)
                        if (l.non_rendable)
                            d.non_rendables.push_back({l.chemin, l.non_rendable->first});
                return resume::Resume{std::move(d)};
            } else {
                return resume::Resume{resume::IncidentCarnet{"F06", v.code}};
            }
        },
        e);
    if (!r) return std::nullopt;
    std::lock_guard garde(carnet_->verrou);
    auto n = carnet_->carnet.ecrire_entree(personne_, tesku_carnet::carnet::Composant::F06, travail,
                                           tesku_objets::Auteur::Personne, *r);
    if (!n) return std::nullopt;
    return "carnet:" + std::to_string(*n);
}

// --- Version store

socle::Resultat<tesku_revue::ports::Versement, tesku_revue::ports::ErreurVersement>
VersionsF07::verser(const std::string& travail, const tesku_revue::ports::Cible& cible) {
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
    auto ref =
        carnet_->carnet.verser(personne_, travail, tesku_carnet::carnet::source_descripteur(fd),
                               tesku_carnet::carnet::Durabilite::Groupe);
    if (!ref)
        return socle::echec(ref.error().cas == tesku_carnet::ErreurCarnet::Cas::MagasinPlein
                                ? ErreurVersement::Plein
                                : ErreurVersement::Indisponible);
    return tesku_revue::ports::Versement{tesku_revue::fusion::RefVersion{encoder_ref(*ref)},
                                         ref->condense, ref->taille};
}

bool VersionsF07::connait(const tesku_revue::ports::Versement& v) {
    const auto ref = decoder_ref(v.reference.texte);
    return ref && reel::versement_connu(*carnet_, personne_, *ref);
}

bool VersionsF07::rendre_durables() {
    std::lock_guard garde(carnet_->verrou);
    return carnet_->carnet.rendre_versements_durables().has_value();
}

std::uint64_t VersionsF07::place_libre() {
    std::lock_guard garde(carnet_->verrou);
    return carnet_->carnet.etat_disque(personne_).place_libre;
}

// --- Rollback plan conversion

tesku_revue::retour::PlanRetour plan_f07_vers_f06(
    const tesku_carnet::retour::PlanRetourCarnet& plan, const std::string& racine) {
    namespace r = tesku_carnet::retour;
    using tesku_objets::CasRetour;
    tesku_revue::retour::PlanRetour p;
    p.id = plan.id.texte();
    p.travail = plan.travail;
    p.personne = plan.personne;
    p.expire = plan.expire_a;
    p.signature = plan.signature.octets;
    for (const auto& l : plan.lignes) {
        const std::optional<r::ChoixRetour> choix = l.choix ? l.choix : l.proposition;
        tesku_revue::retour::FichierRetour f;
        f.cible = {racine, l.chemin};
        f.chemin_avant = l.chemin_avant;
        f.type_entree = l.type_entree;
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
        // Put back under another name: the version is written at the offered path, where
        // nothing stands, and what holds the old name is left alone.
        if (const auto* sous = choix ? std::get_if<r::RemettreSous>(&*choix) : nullptr) {
            f.cible.chemin = sous->chemin;
            f.chemin_avant.reset();
            f.condense_actuel.reset();
            f.modifie_depuis = false;
            f.rendable = l.version_avant.has_value();
            f.choix = tesku_revue::retour::ChoixFichier::Rendre;
            p.fichiers.push_back(std::move(f));
            continue;
        }
        if (l.cas == CasRetour::R6 || l.cas == CasRetour::R7)
            f.rendable = false;
        else if (l.cas == CasRetour::R8)
            f.rendable = l.version_avant.has_value();
        else
            f.rendable = true;
        const bool rendre = choix && (std::holds_alternative<r::RendreAvant>(*choix) ||
                                      std::holds_alternative<r::Retirer>(*choix) ||
                                      std::holds_alternative<r::Remettre>(*choix));
        f.choix = rendre ? tesku_revue::retour::ChoixFichier::Rendre
                         : tesku_revue::retour::ChoixFichier::Laisser;
        p.fichiers.push_back(std::move(f));
    }
    // The folders the merges made go again once the undo has emptied them.
    for (const auto& d : plan.dossiers_a_retirer_si_vides) p.dossiers_crees.push_back({racine, d});
    return p;
}

}  // namespace tesku_service::adaptateurs
