// Reading a person's journal back, verifying its chain and repairing a torn newest segment.
#include "octets.hpp"
#include "socle/sature.hpp"
#include "tesku_carnet/carnet.hpp"

namespace tesku_carnet::carnet {

namespace {

using Cas = ErreurCarnet::Cas;

// The frame at `pos`, when the bytes there are one: its payload's length.
std::optional<std::uint32_t> cadre_en(std::span<const std::uint8_t> contenu, std::size_t pos) {
    if (contenu.size() - pos < 5 || contenu[pos] != 0x01) return std::nullopt;
    const std::uint32_t l = octets::lire_petit_boutiste(contenu.data() + pos + 1);
    if (l > longueur_cadre_max || l > contenu.size() - pos - 5) return std::nullopt;
    return l;
}

}  // namespace

SegmentLu lire_trames(std::span<const std::uint8_t> contenu, const crypto::Cle* cle,
                      std::span<const std::uint8_t> aad) {
    SegmentLu lu;
    std::size_t pos = 0;
    while (pos < contenu.size()) {
        const auto l = cadre_en(contenu, pos);
        if (!l) {
            lu.fin_abimee = true;
            lu.fin_valide = pos;
            return lu;
        }
        TrameLue trame;
        trame.debut = pos;
        if (cle && *l >= crypto::surcout_scelle)
            trame.clair = crypto::ouvrir(*cle, aad, contenu.subspan(pos + 5, *l));
        lu.trames.push_back(std::move(trame));
        pos += 5 + *l;
    }
    lu.fin_valide = contenu.size();
    return lu;
}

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

ResultatCarnet<void> Carnet::reparer(std::string_view personne) {
    const auto segments = segments_personne(dossier_personne(personne));
    TeteCarnet tete;
    if (!segments.empty()) {
        const auto& [jour, chemin] = segments.back();
        tete.jour = jour;
        const SegmentLu lu = ESSAYER(lire_segment(personne, jour, chemin));
        const auto* p = cles_.table().personne(personne);
        const auto* epoque = p ? p->epoque(jour) : nullptr;
        std::optional<std::uint64_t> coupe;
        if (epoque && !lu.trames.empty()) {
            const auto& derniere = lu.trames.back();
            if (!derniere.clair || !decoder_entree(*derniere.clair)) coupe = derniere.debut;
        }
        if (!coupe && lu.fin_abimee) coupe = lu.fin_valide;
        // Bytes beyond the cut that still hold an authentic frame are kept beside the segment,
        // under a name that listings pass over, before the cut: a damaged byte in the middle
        // of the day must not erase the acknowledged entries that follow it.
        if (coupe) {
            auto contenu = lire_fichier(chemin);
            if (!contenu) return socle::echec(ErreurCarnet::disque(contenu.error()));
            if (epoque) {
                const auto aad = aad_segment(cles::nom_personne(cles_.table(), personne), jour);
                bool authentique = false;
                for (std::size_t pos = *coupe + 1; !authentique && pos < contenu->size(); ++pos) {
                    const auto l = cadre_en(*contenu, pos);
                    authentique =
                        l && *l >= crypto::surcout_scelle &&
                        crypto::ouvrir(epoque->cle, aad, std::span(*contenu).subspan(pos + 5, *l))
                            .has_value();
                }
                if (authentique) {
                    fs::path garde = chemin;
                    garde += ".coupe-" + std::to_string(*coupe);
                    if (auto r = ecrire_atomique(
                            *fichiers_, garde,
                            std::span(*contenu).subspan(static_cast<std::size_t>(*coupe)), 0600);
                        !r)
                        return socle::echec(ErreurCarnet::disque(r.error()));
                }
            }
            auto fichier = fichiers_->ouvrir(chemin, plateforme::Creation::Ajouter, 0666);
            if (!fichier) return socle::echec(ErreurCarnet::disque(fichier.error()));
            if (auto r = fichiers_->tronquer(*fichier, *coupe); !r)
                return socle::echec(ErreurCarnet::disque(r.error()));
            if (auto r = fichiers_->vider(*fichier); !r)
                return socle::echec(ErreurCarnet::disque(r.error()));
        }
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
    acceptes_.reset();
    tetes_[std::string(personne)] = tete;
    return {};
}

ResultatCarnet<Verification> Carnet::verifier(std::string_view personne) const {
    auto publique = cles_.coffre().cle_publique();
    if (!publique) return socle::echec(ErreurCarnet::de(Cas::Coffre, publique.error().texte()));
    if (!crypto::cle_publique_valide(*publique))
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
        if (!signature_valide(*publique, e)) continue;
        auto corps = decoder_corps(cles_.table().personnes, personne, e);
        if (!corps) continue;
        if (const auto* s = std::get_if<resume::SceauCarnet>(&corps->resume))
            sceaux.push_back({s->n, s->condense});
    }

    std::uint64_t attendu = 0;
    Condense precedente;
    bool premier = true;
    for (const auto& item : items) {
        if (!item.contenu) return Verification{Echec{attendu, item.jour}};
        const Entree& e = item.contenu->first;
        const Condense& condense = item.contenu->second;
        if (premier) {
            const bool origine = e.n == 0 && e.precedente == Condense{};
            const bool scelle = std::any_of(sceaux.begin(), sceaux.end(), [&](const Sceau& s) {
                return s.n != UINT64_MAX && s.n + 1 == e.n && s.condense == e.precedente;
            });
            if (!origine && !scelle) return Verification{Echec{e.n, item.jour}};
        } else if (e.n != attendu || e.precedente != precedente) {
            return Verification{Echec{attendu, item.jour}};
        }
        if (tesku_objets::temps::jour_de(e.instant) != item.jour || !signature_valide(*publique, e))
            return Verification{Echec{e.n, item.jour}};
        precedente = condense;
        attendu = socle::ajouter_sature(e.n, 1);
        premier = false;
    }
    return Verification{};
}

}  // namespace tesku_carnet::carnet
