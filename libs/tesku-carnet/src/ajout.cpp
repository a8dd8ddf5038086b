// Appending entries: checks, keys, numbering, chaining, sealing, signing, framing.
#include "socle/sature.hpp"
#include "tesku_carnet/carnet.hpp"
#include "tesku_objets/cbor/codec.hpp"

namespace tesku_carnet::carnet {

namespace {

using Cas = ErreurCarnet::Cas;
constexpr std::uint64_t ms_par_jour = 86'400'000;

ErreurCarnet refusee(std::string texte) {
    return ErreurCarnet::de(Cas::EntreeRefusee, std::move(texte));
}

}  // namespace

Carnet::Carnet(fs::path racine, cles::GestionCles cles,
               std::shared_ptr<const tesku_objets::temps::Horloge> horloge,
               std::unique_ptr<magasin::Volume> volume, plateforme::Fichiers& fichiers)
    : racine_(std::move(racine)),
      cles_(std::move(cles)),
      horloge_(std::move(horloge)),
      fichiers_(&fichiers),
      magasin_(racine_, cles_, horloge_, std::move(volume), fichiers, *this),
      plans_(*this) {}

fs::path Carnet::dossier_personne(std::string_view personne) const {
    return racine_ / "carnet" / cles::nom_personne(cles_.table(), personne);
}

std::optional<std::string> Carnet::refus_fichiers(std::string_view personne,
                                                  std::string_view travail,
                                                  const resume::Resume& r) const {
    std::vector<const resume::FichierFusion*> fichiers;
    if (const auto* f = std::get_if<resume::FusionCarnet>(&r))
        for (const auto& x : f->fichiers) fichiers.push_back(&x);
    if (const auto* d = std::get_if<resume::DefaireCarnet>(&r))
        for (const auto& x : d->fichiers) fichiers.push_back(&x.fichier);
    const auto& table = cles_.table();
    for (const auto* f : fichiers) {
        if (f->version_avant) {
            if (!magasin::versee_pour(table, *f->version_avant, personne, travail))
                return "version d'avant absente du magasin pour ce travail";
        } else if (f->nature != NatureChangement::Creation && !f->sans_retour &&
                   f->nature != NatureChangement::Renommage &&
                   f->type_entree != TypeEntree::Repertoire) {
            // A moved file keeps its content and a folder has none: neither has a version
            // to deposit before the real files change.
            return "version d'avant non versée au magasin (G5)";
        }
        if (f->version_apres && !magasin::versee_pour(table, *f->version_apres, personne, travail))
            return "version acceptée absente du magasin pour ce travail";
    }
    return std::nullopt;
}

ResultatCarnet<std::uint64_t> Carnet::ecrire_entree(std::string_view personne, Composant composant,
                                                    std::optional<std::string> travail,
                                                    Auteur auteur, resume::Resume r) {
    std::optional<std::string> refus = r.valider();
    const Genre g = r.genre();
    if (!refus && (g == Genre::Oubli || g == Genre::Purge || g == Genre::Sceau))
        refus = "genre réservé à F07";
    if (!refus && (g == Genre::Fusion || g == Genre::Defaire)) {
        if (!travail)
            refus = "FUSION et DEFAIRE exigent un travail";
        else
            refus = refus_fichiers(personne, *travail, r);
    }
    if (refus) {
        ESSAYER(ajouter_entree(personne, std::nullopt, Auteur::Service,
                               resume::IncidentCarnet{std::string(texte(composant)), "QZ-C10"}));
        return socle::echec(refusee(std::move(*refus)));
    }
    return ajouter_entree(personne, std::move(travail), auteur, std::move(r));
}

ResultatCarnet<std::uint64_t> Carnet::ajouter_entree(std::string_view personne,
                                                     std::optional<std::string> travail,
                                                     Auteur auteur, resume::Resume r) {
    std::uint64_t t = horloge_->maintenant();
    std::uint64_t jour = tesku_objets::temps::jour_de(t);
    const auto tete_it = tetes_.find(personne);
    const TeteCarnet tete = tete_it == tetes_.end() ? TeteCarnet{} : tete_it->second;
    // A clock that steps back past midnight must not put entry n + 1 into an older segment
    // than entry n: the entry is dated from the start of the person's newest day.
    if (jour < tete.jour) {
        jour = tete.jour;
        t = socle::multiplier_sature(jour, ms_par_jour);
    }

    auto& table = cles_.table();
    bool change = cles::assurer_personne(table.personnes, personne);
    cles::PersonneCles& p = *table.personne(personne);
    if (travail && p.est_oublie(*travail)) return socle::echec(ErreurCarnet::de(Cas::Oublie));
    if (!p.epoque(jour)) {
        p.epoques.push_back({jour, crypto::Cle::aleatoire()});
        change = true;
    }
    if (travail) {
        if (auto* ct = p.cle_travail(*travail)) {
            if (ct->dernier_jour < jour) {
                ct->dernier_jour = jour;
                change = true;
            }
        } else {
            p.travaux.push_back({*travail, crypto::Cle::aleatoire(), jour, jour, false});
            change = true;
        }
    }
    if (change) cles_.marquer_modifiee();
    ESSAYER(cles_.assurer_ecrite());

    const cles::PersonneCles& pc = *table.personne(personne);
    const cles::CleTravail* ct = travail ? pc.cle_travail(*travail) : nullptr;
    if (travail && !ct) return socle::echec(ErreurCarnet::interne("clé de travail"));
    const crypto::Cle cle_entree = ct ? ct->cle : pc.k_p;
    const cles::CleEpoque* epoque = pc.epoque(jour);
    if (!epoque) return socle::echec(ErreurCarnet::interne("clé d'époque"));
    const crypto::Cle cle_jour = epoque->cle;

    const std::uint64_t n = tete.prochain;
    const Genre genre = r.genre();
    std::vector<RefVersion> refs = r.refs_versions();
    Corps corps{2, std::move(r), std::move(refs)};
    auto clair = cbor::encoder(corps, cbor::dialecte_journal);
    if (!clair) return socle::echec(refusee(clair.error().texte()));
    auto corps_scelle = crypto::sceller(cle_entree, donnees_associees_corps(n), *clair);
    crypto::effacer(*clair);
    if (!corps_scelle) return socle::echec(ErreurCarnet::interne("chiffrement du corps"));

    Entree e{n, tete.precedente, genre, travail, t, auteur, std::move(*corps_scelle), {}};
    const Condense c = ESSAYER(condense_entree(e));
    auto signature = cles_.coffre().signer(c.octets());
    if (!signature) return socle::echec(ErreurCarnet::de(Cas::Coffre, signature.error().texte()));
    e.signature.assign(signature->begin(), signature->end());
    auto octets = encoder_entree(e);
    if (!octets) return socle::echec(refusee(octets.error().texte()));

    const std::string nom = cles::nom_personne(table, personne);
    auto cadre = cadre_segment(cle_jour, nom, jour, *octets);
    if (!cadre) return socle::echec(ErreurCarnet::interne("chiffrement de l'entrée"));
    ESSAYER(ajouter_cadre(personne, racine_ / "carnet" / nom / nom_segment(jour), *cadre));

    plans_.oublier_acceptes();
    tetes_[std::string(personne)] =
        TeteCarnet{socle::ajouter_sature(n, 1), Condense::de_octets(*octets), jour};
    noter_acquis(racine_ / "carnet" / nom, n, tetes_[std::string(personne)].precedente);
    return n;
}

// Not flushed: the frame it names is durable already, and a record that a crash leaves older
// or unreadable only makes a later start report less, never a loss that did not happen.
void Carnet::noter_acquis(const fs::path& dossier, std::uint64_t n, const Condense& condense) {
    const std::string ligne = std::to_string(n) + " " + condense.texte() + "\n";
    auto f = fichiers_->ouvrir(dossier / nom_dernier_acquis, plateforme::Creation::Remplacer, 0600);
    if (!f) return;  // the entry stands; only its record is missing
    (void)fichiers_->ecrire(
        *f, std::span(reinterpret_cast<const std::uint8_t*>(ligne.data()), ligne.size()));
}

// Appends one frame with one flush (and the folder's for a new file). Whatever a failed
// append leaves is cut off at once, so that later acknowledged frames never follow garbage
// that the next repair would cut together with them; when even that cut fails, nothing more
// is appended for the person, whatever the day, until it has been made, and a note tells the
// next start to make it.
ResultatCarnet<void> Carnet::ajouter_cadre(std::string_view personne, const fs::path& chemin,
                                           std::span<const std::uint8_t> cadre) {
    ESSAYER(couper_en_attente(personne));
    auto r = ajouter_au_fichier(*fichiers_, chemin, cadre);
    if (r) return {};
    if (const auto a_couper = r.error().a_couper) {
        coupes_en_attente_[std::string(personne)] = {chemin, *a_couper};
        const std::string note = chemin.filename().string() + " " + std::to_string(*a_couper) +
                                 " " + std::to_string(cadre.size()) + " " +
                                 Condense::de_octets(cadre).texte() + "\n";
        // Best effort: the disk has just failed twice; this process refuses appends anyway.
        (void)ecrire_atomique(
            *fichiers_, chemin.parent_path() / nom_coupe_en_attente,
            std::span(reinterpret_cast<const std::uint8_t*>(note.data()), note.size()), 0600);
    }
    return socle::echec(ErreurCarnet::disque(r.error().erreur));
}

ResultatCarnet<void> Carnet::couper_en_attente(std::string_view personne) {
    const auto attente = coupes_en_attente_.find(personne);
    if (attente == coupes_en_attente_.end()) return {};
    const auto& [chemin, longueur] = attente->second;
    auto& f = *fichiers_;
    auto fichier = f.ouvrir(chemin, plateforme::Creation::Ajouter, 0666);
    if (!fichier) return socle::echec(ErreurCarnet::disque(fichier.error()));
    if (auto r = f.tronquer(*fichier, longueur); !r)
        return socle::echec(ErreurCarnet::disque(r.error()));
    if (auto r = f.vider(*fichier); !r) return socle::echec(ErreurCarnet::disque(r.error()));
    // A note left behind names bytes that are gone: the next start sees it and drops it.
    (void)supprimer_fichier(f, chemin.parent_path() / nom_coupe_en_attente);
    coupes_en_attente_.erase(attente);
    return {};
}

ResultatCarnet<CleDeDouble> Carnet::cle_de_double(std::string_view id) {
    auto& doubles = cles_.table().doubles;
    auto it = std::find_if(doubles.begin(), doubles.end(),
                           [&](const cles::CleDouble& d) { return d.double_ == id; });
    if (it == doubles.end()) {
        doubles.push_back({std::string(id), crypto::Cle::aleatoire()});
        cles_.marquer_modifiee();
        it = std::prev(doubles.end());
    }
    CleDeDouble cle{it->double_, it->cle};
    ESSAYER(cles_.assurer_ecrite());
    return cle;
}

}  // namespace tesku_carnet::carnet
