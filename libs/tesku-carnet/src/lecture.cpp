// Reading a person's journal back, verifying its chain and repairing a torn newest segment.
#include <algorithm>
#include <cerrno>
#include <sstream>

#include "socle/sature.hpp"
#include "tesku_carnet/carnet.hpp"

namespace tesku_carnet::carnet {

namespace {

using Cas = ErreurCarnet::Cas;

bool egaux(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The incident entry of a start-up repair.
bool incident_reparation(const std::vector<cles::PersonneCles>& personnes,
                         std::string_view personne, const Entree& e) {
    if (e.genre != Genre::Erreur || e.travail) return false;
    const auto corps = decoder_corps(personnes, personne, e);
    const auto* i = corps ? std::get_if<resume::IncidentCarnet>(&corps->resume) : nullptr;
    return i && i->composant == texte(Composant::Carnet) && i->code == code_reparation;
}

// The kept cuts and losses of a person's folder whose incident entries are still due, in order.
std::vector<fs::path> a_signaler(const fs::path& dossier) {
    std::vector<fs::path> dus;
    std::error_code ec;
    for (fs::directory_iterator it(dossier, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().ends_with(suffixe_a_signaler)) dus.push_back(it->path());
    std::sort(dus.begin(), dus.end());
    return dus;
}

// Whether e may follow the entry numbered n of digest c: the next number, or, for the incident
// of a repair that found acknowledged entries missing, a later one.
bool suit(const std::vector<cles::PersonneCles>& personnes, std::string_view personne,
          const Entree& e, std::uint64_t n, const Condense& c) {
    if (e.precedente != c) return false;
    return e.n == socle::ajouter_sature(n, 1) ||
           (e.n > n && incident_reparation(personnes, personne, e));
}

}  // namespace

ResultatCarnet<SegmentLu> Carnet::lire_segment(std::string_view personne, std::uint64_t jour,
                                               const fs::path& chemin) const {
    auto contenu = lire_fichier(chemin);
    if (!contenu) return socle::echec(ErreurCarnet::disque(contenu.error()));
    const auto* p = cles_.table().personne(personne);
    const auto* epoque = p ? p->epoque(jour) : nullptr;
    const auto aad = aad_segment(cles::nom_personne(cles_.table(), personne), jour);
    return lire_trames(*contenu, epoque ? &epoque->cle : nullptr, aad);
}

ResultatCarnet<std::vector<EntreeSegment>> Carnet::lire_personne(std::string_view personne) const {
    std::vector<EntreeSegment> entrees;
    for (const auto& [jour, chemin] : segments_personne(dossier_personne(personne))) {
        const SegmentLu lu = ESSAYER(lire_segment(personne, jour, chemin));
        for (const auto& trame : lu.trames) {
            EntreeSegment item{jour, std::nullopt};
            if (trame.clair)
                if (auto e = decoder_entree(*trame.clair))
                    item.contenu.emplace(std::move(*e), Condense::de_octets(*trame.clair));
            entrees.push_back(std::move(item));
        }
        if (lu.fin_abimee) entrees.push_back({jour, std::nullopt});
    }
    return entrees;
}

ResultatCarnet<std::vector<EntreeLue>> Carnet::lire(std::string_view personne,
                                                    const FiltreLecture& filtre) const {
    std::vector<EntreeLue> lues;
    if (!cles_.table().personne(personne)) return lues;
    for (auto& item : ESSAYER(lire_personne(personne))) {
        if (!item.contenu) continue;
        const Entree& e = item.contenu->first;
        if (filtre.jour && *filtre.jour != item.jour) continue;
        if (filtre.travail && (!e.travail || *e.travail != *filtre.travail)) continue;
        if (filtre.genre && *filtre.genre != e.genre) continue;
        lues.push_back({e.n, e.genre, e.travail, e.instant, e.auteur,
                        decoder_corps(cles_.table().personnes, personne, e)});
    }
    return lues;
}

ResultatCarnet<std::size_t> Carnet::reparer(std::string_view personne) {
    ESSAYER(reprendre_coupe_notee(personne));
    const auto segments = segments_personne(dossier_personne(personne));
    TeteCarnet tete;
    if (!segments.empty()) {
        const auto& [jour, chemin] = segments.back();
        tete.jour = jour;
        const SegmentLu lu = ESSAYER(lire_segment(personne, jour, chemin));
        const auto* p = cles_.table().personne(personne);
        const auto* epoque = p ? p->epoque(jour) : nullptr;
        std::optional<std::uint64_t> coupe;
        bool trame_abimee = false;
        if (epoque && !lu.trames.empty()) {
            const auto& derniere = lu.trames.back();
            if (!derniere.clair || !decoder_entree(*derniere.clair)) {
                coupe = derniere.debut;
                trame_abimee = true;
            }
        }
        if (!coupe && lu.fin_abimee) coupe = lu.fin_valide;
        if (coupe) {
            auto contenu = lire_fichier(chemin);
            if (!contenu) return socle::echec(ErreurCarnet::disque(contenu.error()));
            // A whole frame that does not open, or an authentic one within what goes, may have
            // been acknowledged: that is an incident. A torn tail alone is an append that was
            // never acknowledged.
            bool incident = trame_abimee;
            if (epoque && !incident) {
                const auto aad = aad_segment(cles::nom_personne(cles_.table(), personne), jour);
                incident =
                    tient_une_trame(*contenu, static_cast<std::size_t>(*coupe), epoque->cle, aad);
            }
            ESSAYER(couper_segment(chemin, *contenu, *coupe, incident));
        }
        if (epoque) ESSAYER(couper_hors_chaine(personne, jour, chemin));
        bool trouve = false;
        for (auto s = segments.rbegin(); s != segments.rend() && !trouve; ++s) {
            const SegmentLu relu = ESSAYER(lire_segment(personne, s->first, s->second));
            for (auto t = relu.trames.rbegin(); t != relu.trames.rend(); ++t) {
                if (!t->clair) continue;
                if (auto e = decoder_entree(*t->clair)) {
                    tete.prochain = socle::ajouter_sature(e->n, 1);
                    tete.precedente = Condense::de_octets(*t->clair);
                    trouve = true;
                    break;
                }
            }
        }
    }
    ESSAYER(constater_pertes(personne, tete));
    plans_.oublier_acceptes();
    tetes_[std::string(personne)] = tete;
    return signaler_reparations(personne);
}

ResultatCarnet<void> Carnet::couper_hors_chaine(std::string_view personne, std::uint64_t jour,
                                                const fs::path& chemin) {
    const SegmentLu lu = ESSAYER(lire_segment(personne, jour, chemin));
    std::optional<std::pair<std::uint64_t, Condense>> avant;
    for (const auto& trame : lu.trames) {
        const auto e = trame.clair ? decoder_entree(*trame.clair) : std::nullopt;
        if (!e) return {};  // a frame that does not open is the tail repair's to cut
        if (avant && !suit(cles_.table().personnes, personne, *e, avant->first, avant->second)) {
            auto contenu = lire_fichier(chemin);
            if (!contenu) return socle::echec(ErreurCarnet::disque(contenu.error()));
            return couper_segment(chemin, *contenu, trame.debut, true);
        }
        avant.emplace(e->n, Condense::de_octets(*trame.clair));
    }
    return {};
}

ResultatCarnet<void> Carnet::constater_pertes(std::string_view personne, TeteCarnet& tete) {
    const fs::path dossier = dossier_personne(personne);
    auto note = lire_fichier(dossier / nom_dernier_acquis);
    if (!note) {
        if (note.error().code == ENOENT) return {};
        return socle::echec(ErreurCarnet::disque(note.error()));
    }
    std::istringstream lecture(std::string(note->begin(), note->end()));
    std::uint64_t n = 0;
    std::string texte_condense;
    lecture >> n >> texte_condense;
    const auto condense = Condense::analyser(texte_condense);
    if (!lecture || !condense) return {};  // an unreadable record tells nothing
    const std::uint64_t suivant = socle::ajouter_sature(n, 1);
    if (tete.prochain > suivant || (tete.prochain == suivant && tete.precedente == *condense))
        return {};
    // A number once acknowledged is never handed out again, whatever the disk holds now.
    tete.prochain = std::max(tete.prochain, suivant);
    if (!a_signaler(dossier).empty()) return {};  // a cut still to report took them
    const fs::path perte = dossier / (std::string(prefixe_perte) + std::to_string(n) +
                                      std::string(suffixe_a_signaler));
    if (auto r = ecrire_atomique(*fichiers_, perte, {}, 0600); !r)
        return socle::echec(ErreurCarnet::disque(r.error()));
    return {};
}

// Cuts a segment back to `coupe`, after keeping what goes beside it, under a name that the
// segment listing passes over: no repair erases bytes that may hold acknowledged entries.
ResultatCarnet<void> Carnet::couper_segment(const fs::path& chemin,
                                            std::span<const std::uint8_t> contenu,
                                            std::uint64_t coupe, bool a_signaler) {
    const auto partie = contenu.subspan(static_cast<std::size_t>(coupe));
    for (unsigned k = 0;; ++k) {
        fs::path garde = chemin;
        garde += ".coupe-" + std::to_string(coupe) + (k == 0 ? "" : "-" + std::to_string(k));
        fs::path signale = garde;
        signale += suffixe_a_signaler;
        // The same bytes kept by a start that stopped before its cut are not kept twice.
        bool pris = false;
        bool deja = false;
        for (const fs::path& nom : {garde, signale}) {
            auto lu = lire_fichier(nom);
            if (!lu && lu.error().code == ENOENT) continue;
            pris = true;
            deja = deja || (lu && egaux(*lu, partie));
        }
        if (deja) break;
        if (pris) continue;
        if (auto r = ecrire_atomique(*fichiers_, a_signaler ? signale : garde, partie, 0600); !r)
            return socle::echec(ErreurCarnet::disque(r.error()));
        break;
    }
    auto fichier = fichiers_->ouvrir(chemin, plateforme::Creation::Ajouter, 0666);
    if (!fichier) return socle::echec(ErreurCarnet::disque(fichier.error()));
    if (auto r = fichiers_->tronquer(*fichier, coupe); !r)
        return socle::echec(ErreurCarnet::disque(r.error()));
    if (auto r = fichiers_->vider(*fichier); !r)
        return socle::echec(ErreurCarnet::disque(r.error()));
    return {};
}

// The cut that a failed append of an earlier process noted: made when the segment still ends
// with exactly that frame. Any other note is stale (the cut was made, and maybe more entries
// appended since) and is dropped.
ResultatCarnet<void> Carnet::reprendre_coupe_notee(std::string_view personne) {
    const fs::path dossier = dossier_personne(personne);
    const fs::path chemin_note = dossier / nom_coupe_en_attente;
    auto note = lire_fichier(chemin_note);
    if (!note) {
        if (note.error().code == ENOENT) return {};
        return socle::echec(ErreurCarnet::disque(note.error()));
    }
    std::istringstream lecture(std::string(note->begin(), note->end()));
    std::string nom;
    std::string texte_condense;
    std::uint64_t longueur = 0;
    std::uint64_t taille = 0;
    lecture >> nom >> longueur >> taille >> texte_condense;
    const auto condense = Condense::analyser(texte_condense);
    if (lecture && condense) {
        for (const auto& [jour, chemin] : segments_personne(dossier)) {
            if (chemin.filename() != nom) continue;
            auto contenu = lire_fichier(chemin);
            if (!contenu) return socle::echec(ErreurCarnet::disque(contenu.error()));
            if (longueur <= contenu->size() && contenu->size() - longueur == taille &&
                Condense::de_octets(
                    std::span(*contenu).subspan(static_cast<std::size_t>(longueur))) == *condense)
                ESSAYER(couper_segment(chemin, *contenu, longueur, false));
        }
    }
    if (auto r = supprimer_fichier(*fichiers_, chemin_note); r)
        (void)fichiers_->vider_dossier(dossier);  // a note that comes back is stale, and dropped
    return {};
}

// Records one incident entry for each cut still to be reported, the oldest first, then gives
// its kept bytes their final name. An entry that cannot be appended leaves the rest for the
// next start. The number of cuts to report, recorded now or not.
std::size_t Carnet::signaler_reparations(std::string_view personne) {
    const fs::path dossier = dossier_personne(personne);
    const std::vector<fs::path> dus = a_signaler(dossier);
    for (const auto& chemin : dus) {
        auto n = ajouter_entree(personne, std::nullopt, Auteur::Service,
                                resume::IncidentCarnet{std::string(texte(Composant::Carnet)),
                                                       std::string(code_reparation)});
        if (!n) break;
        fs::path garde = chemin;
        garde.replace_extension();
        if (fichiers_->renommer(chemin, garde, false)) (void)fichiers_->vider_dossier(dossier);
    }
    return dus.size();
}

ResultatCarnet<Verification> Carnet::verifier(std::string_view personne) const {
    const auto publique = ESSAYER_AVEC(ErreurCarnet::du_coffre, cles_.coffre().cle_publique());
    if (!crypto::cle_publique_valide(publique))
        return socle::echec(ErreurCarnet::interne("clé publique"));
    const auto items = ESSAYER(lire_personne(personne));

    struct Sceau {
        std::uint64_t n;
        Condense condense;
    };
    std::vector<Sceau> sceaux;
    for (const auto& item : items) {
        if (!item.contenu || item.contenu->first.genre != Genre::Sceau) continue;
        const Entree& e = item.contenu->first;
        if (!signature_valide(publique, e)) continue;
        auto corps = decoder_corps(cles_.table().personnes, personne, e);
        if (!corps) continue;
        if (const auto* s = std::get_if<resume::SceauCarnet>(&corps->resume))
            sceaux.push_back({s->n, s->condense});
    }

    Verification v;
    auto echec = [&](std::uint64_t n, std::uint64_t jour) {
        v.echec = Echec{n, jour};
        return v;
    };
    // The incident entry of a repair that found acknowledged entries missing follows the last
    // entry left, numbered after the last one acknowledged.
    const auto incident = [&](const Entree& e) {
        return incident_reparation(cles_.table().personnes, personne, e);
    };
    std::uint64_t attendu = 0;
    Condense precedente;
    bool premier = true;
    for (const auto& item : items) {
        if (!item.contenu) return echec(attendu, item.jour);
        const Entree& e = item.contenu->first;
        const Condense& condense = item.contenu->second;
        const bool saut = e.n > attendu && e.precedente == precedente && incident(e);
        if (premier) {
            const bool origine = (e.n == 0 || saut) && e.precedente == Condense{};
            const bool scelle = std::any_of(sceaux.begin(), sceaux.end(), [&](const Sceau& s) {
                return s.n != UINT64_MAX && s.n + 1 == e.n && s.condense == e.precedente;
            });
            if (!origine && !scelle) return echec(e.n, item.jour);
        } else if ((e.n != attendu && !saut) || e.precedente != precedente) {
            return echec(attendu, item.jour);
        }
        if (tesku_objets::temps::jour_de(e.instant) != item.jour || !signature_valide(publique, e))
            return echec(e.n, item.jour);
        if (incident(e)) v.reparations.push_back({e.n, e.instant});
        precedente = condense;
        attendu = socle::ajouter_sature(e.n, 1);
        premier = false;
    }
    return v;
}

}  // namespace tesku_carnet::carnet
