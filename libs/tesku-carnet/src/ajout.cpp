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
ErreurCarnet refusee_cbor(const cbor::ErreurCbor& e) {
    return refusee(e.texte());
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

socle::Resultat<void, std::string> Carnet::versions_versees(std::string_view personne,
                                                            std::string_view travail,
                                                            const resume::Resume& r) const {
    std::vector<const resume::FichierFusion*> fichiers;
    if (const auto* f = std::get_if<resume::FusionCarnet>(&r))
        for (const auto& x : f->fichiers) fichiers.push_back(&x);
    if (const auto* d = std::get_if<resume::DefaireCarnet>(&r))
        for (const auto& x : d->fichiers) fichiers.push_back(&x.fichier);
    const auto& table = cles_.table();
    const auto refus = [](const char* texte) { return socle::echec(std::string(texte)); };
    for (const auto* f : fichiers) {
        if (f->version_avant) {
            if (!magasin::versee_pour(table, *f->version_avant, personne, travail))
                return refus("version d'avant absente du magasin pour ce travail");
        } else if (f->nature != NatureChangement::Creation && !f->sans_retour &&
                   f->nature != NatureChangement::Renommage &&
                   f->type_entree != TypeEntree::Repertoire) {
            // A moved file keeps its content and a folder has none: neither has a version
            // to deposit before the real files change.
            return refus("version d'avant non versée au magasin (G5)");
        }
        if (f->version_apres && !magasin::versee_pour(table, *f->version_apres, personne, travail))
            return refus("version acceptée absente du magasin pour ce travail");
    }
    return {};
}

socle::Resultat<void, std::string> Carnet::admissible(std::string_view personne,
                                                      const std::optional<std::string>& travail,
                                                      const resume::Resume& r) const {
    ESSAYER(r.valider());
    const Genre g = r.genre();
    if (g == Genre::Oubli || g == Genre::Purge || g == Genre::Sceau)
        return socle::echec(std::string("genre réservé à F07"));
    if (g != Genre::Fusion && g != Genre::Defaire) return {};
    if (!travail) return socle::echec(std::string("FUSION et DEFAIRE exigent un travail"));
    return versions_versees(personne, *travail, r);
}

ResultatCarnet<std::uint64_t> Carnet::ecrire_entree(std::string_view personne, Composant composant,
                                                    std::optional<std::string> travail,
                                                    Auteur auteur, resume::Resume r) {
    if (auto admis = admissible(personne, travail, r); !admis) {
        ESSAYER(ajouter_entree(personne, std::nullopt, Auteur::Service,
                               resume::IncidentCarnet{std::string(texte(composant)), "QZ-C10"}));
        return socle::echec(refusee(std::move(admis).error()));
    }
    return ajouter_entree(personne, std::move(travail), auteur, std::move(r));
}

ResultatCarnet<std::uint64_t> Carnet::ajouter_entree(std::string_view personne,
                                                     std::optional<std::string> travail,
                                                     Auteur auteur, resume::Resume r) {
    const Datation date = dater(personne);
    const ClesEntree cles = ESSAYER(cles_entree(personne, travail, date.jour));
    const std::uint64_t n = date.tete.prochain;
    const auto octets =
        ESSAYER(sceller_entree(date, std::move(travail), auteur, std::move(r), cles.corps));
    const std::string nom = cles::nom_personne(cles_.table(), personne);
    auto cadre = cadre_segment(cles.jour, nom, date.jour, octets);
    if (!cadre) return socle::echec(ErreurCarnet::interne("chiffrement de l'entrée"));
    ESSAYER(ajouter_cadre(personne, racine_ / "carnet" / nom / nom_segment(date.jour), *cadre));

    plans_.oublier_acceptes();
    auto& tete = tetes_[std::string(personne)];
    tete = TeteCarnet{socle::ajouter_sature(n, 1), Condense::de_octets(octets), date.jour};
    noter_acquis(racine_ / "carnet" / nom, n, tete.precedente);
    return n;
}

// A clock that steps back past midnight must not put entry n + 1 into an older segment than
// entry n: the entry is dated from the start of the person's newest day.
Carnet::Datation Carnet::dater(std::string_view personne) const {
    Datation d;
    d.t = horloge_->maintenant();
    d.jour = tesku_objets::temps::jour_de(d.t);
    if (const auto it = tetes_.find(personne); it != tetes_.end()) d.tete = it->second;
    if (d.jour < d.tete.jour) {
        d.jour = d.tete.jour;
        d.t = socle::multiplier_sature(d.jour, ms_par_jour);
    }
    return d;
}

// The day's key and the job's (the person's own for an entry of no job), made and written
// to the durable table first when the person, the day or the job is new.
ResultatCarnet<Carnet::ClesEntree> Carnet::cles_entree(std::string_view personne,
                                                       const std::optional<std::string>& travail,
                                                       std::uint64_t jour) {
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
    const cles::CleEpoque* epoque = pc.epoque(jour);
    if (!epoque) return socle::echec(ErreurCarnet::interne("clé d'époque"));
    return ClesEntree{ct ? ct->cle : pc.k_p, epoque->cle};
}

// The entry numbered after the head and chained to it, its body sealed under `cle_corps`,
// signed by the vault, encoded for its frame.
ResultatCarnet<std::vector<std::uint8_t>> Carnet::sceller_entree(const Datation& date,
                                                                 std::optional<std::string> travail,
                                                                 Auteur auteur, resume::Resume r,
                                                                 const crypto::Cle& cle_corps) {
    const std::uint64_t n = date.tete.prochain;
    const Genre genre = r.genre();
    std::vector<RefVersion> refs = r.refs_versions();
    Corps corps{2, std::move(r), std::move(refs)};
    auto clair = ESSAYER_AVEC(refusee_cbor, cbor::encoder(corps, cbor::dialecte_journal));
    auto corps_scelle = crypto::sceller(cle_corps, donnees_associees_corps(n), clair);
    crypto::effacer(clair);
    if (!corps_scelle) return socle::echec(ErreurCarnet::interne("chiffrement du corps"));

    Entree e{n,      date.tete.precedente,     genre, std::move(travail), date.t,
             auteur, std::move(*corps_scelle), {}};
    const Condense c = ESSAYER(condense_entree(e));
    const auto signature = ESSAYER_AVEC(ErreurCarnet::du_coffre, cles_.coffre().signer(c.octets()));
    e.signature.assign(signature.begin(), signature.end());
    return ESSAYER_AVEC(refusee_cbor, encoder_entree(e));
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
