// Preparing what the person will see of a held send, and turning the queue's outcome into
// the verdict and its event.
#include <algorithm>

#include "tesku_porte/porte.hpp"

namespace tesku_porte::porte {

namespace {

// Both flags keep the hold from being marked complete: coupe when the limit cut the text, binaire
// when the body is not shown as text.
struct Extrait {
    std::string texte;
    bool coupe = false;
    bool binaire = false;
};

// Stops as soon as the limit is passed: a body of many fields costs no more than the excerpt.
Extrait extrait_de(const JeuRegles& regles, const Requete& r, const AnalyseRequete& a) {
    Extrait x;
    std::size_t reste = regles.longueur_extrait;
    const auto ajouter = [&](std::string_view octets) {
        // Once a piece does not fit, coupe stays set and later pieces are dropped, so a short
        // field cannot appear after a gap.
        if (!x.coupe && !chaines::ajouter_utf8_borne(x.texte, octets, reste)) x.coupe = true;
    };
    switch (a.corps.format) {
        case analyse::FormatCorps::Formulaire:
        case analyse::FormatCorps::Json:
        case analyse::FormatCorps::Multipart: {
            const auto secrets = a.champs.noms_tels_que([&](std::string_view nom) {
                const std::string_view n = chaines::rogner(nom);
                return std::any_of(
                    regles.champs_secrets.begin(), regles.champs_secrets.end(),
                    [&](const std::string& s) { return chaines::egal_ascii_sans_casse(n, s); });
            });
            // The body's fields are the first champs_du_corps entries of champs; entries after
            // them are not shown. A field note with value abc gives the line "note : abc".
            for (std::size_t i = 0; i < a.champs_du_corps && !x.coupe; ++i) {
                const analyse::Champ& c = a.champs[i];
                if (c.vide || secrets[c.cle]) continue;
                ajouter(a.champs.nom(c));
                ajouter(" : ");
                ajouter(c.valeur);
                ajouter("\n");
            }
            break;
        }
        case analyse::FormatCorps::Texte:
            ajouter(r.corps);
            break;
        case analyse::FormatCorps::Vide:
            break;
        case analyse::FormatCorps::Binaire:
            x.binaire = true;
            break;
    }
    return x;
}

// The recipients of a mail as shown, and the key that groups holds: the sorted recipients
// without case for a mail, the host otherwise.
void destinataires(file::BrouillonRetenue& b, const Requete& requete,
                   const AnalyseRequete& analyse) {
    // Without recipients, destinataire is left unset and sends are grouped by host.
    if (!requete.courriel || requete.courriel->destinataires.empty()) {
        b.cle_regroupement = analyse.domaine_hote;
        return;
    }
    const auto& d = requete.courriel->destinataires;
    std::string affiche;
    for (std::size_t i = 0; i < d.size(); ++i) affiche += (i ? ", " : "") + d[i];
    b.destinataire = std::move(affiche);
    std::vector<std::string> cles;
    cles.reserve(d.size());
    // Lower-casing comes before sorting, since capitals sort ahead of small letters and would give
    // two orders for the same people. Recipients "B" and "a" are shown as "B, a" but keyed "a,b",
    // the same key as "A" and "b". Duplicates are kept, so "a" twice gives "a,a".
    for (const std::string& x : d) cles.push_back(chaines::minuscules_ascii(x));
    std::sort(cles.begin(), cles.end());
    std::string cle;
    for (std::size_t i = 0; i < cles.size(); ++i) cle += (i ? "," : "") + cles[i];
    b.cle_regroupement = std::move(cle);
}

// What the person will see of the send; it is complete only when nothing of it is left out.
file::BrouillonRetenue brouillon(const JeuRegles& regles, const ContexteTravail& contexte,
                                 const Requete& requete, std::optional<std::string> detail,
                                 ClasseAction classe, std::string regle,
                                 const AnalyseRequete& analyse) {
    Extrait x = extrait_de(regles, requete, analyse);
    file::BrouillonRetenue b;
    // The size of the whole body, which can exceed both the excerpt and the bytes held in
    // requete.corps.
    b.taille = requete.taille_corps;
    b.site = analyse.domaine_hote;
    b.travail = contexte.travail;
    b.personne = contexte.personne;
    b.regle = std::move(regle);
    b.requete = file::RequeteRetenue{requete, analyse.domaine_hote, std::nullopt};
    // The excerpt covers the body alone, so a query string, attached files or unusual headers
    // count against completeness. So does a body held in part: 4096 bytes in corps for a
    // taille_corps of 10000 gives false.
    b.complet = !x.binaire && !x.coupe && analyse.corps.fichiers.empty() &&
                !analyse.corps.incomplet && requete.chaine_requete().empty() &&
                !analyse.en_tetes_inhabituels && requete.corps.size() == requete.taille_corps;
    b.extrait = std::move(x.texte);
    // The detail is dropped for other classes, even when a caller gives one.
    if (classe == ClasseAction::SiteInconnu) b.detail = std::move(detail);
    b.classe = classe;
    destinataires(b, requete, analyse);
    return b;
}

}  // namespace

Verdict Porte::retenir_ou_refuser(const ContexteTravail& contexte, const Requete& requete,
                                  std::optional<std::string> detail, ClasseAction classe,
                                  std::string regle, const AnalyseRequete& analyse,
                                  carnet::Carnet& carnet) {
    // regle is copied, not moved, because the verdict built by retenue still needs it.
    file::BrouillonRetenue b =
        brouillon(regles_, contexte, requete, std::move(detail), classe, regle, analyse);
    // Taken before b is moved into the queue; the events below need it afterwards.
    const std::optional<std::string> site = b.site;
    const file::ResultatRetenue r = file_.retenir(std::move(b), horloge_->maintenant(), carnet);
    // The number tells the queue's outcomes apart: 0 for Nouvelle, 1 for Existante, 2 for
    // Remplacee, 3 for Groupee.
    const auto retenue = [&](const IdActionRetenue& id, std::uint8_t maniere) {
        return Verdict{verdict::Retenue{id, regle, maniere, classe}};
    };
    // A send the queue cannot take stays refused: a full batch, a send already released, or
    // one too large to hold.
    return std::visit(
        [&]<class R>(const R& v) -> Verdict {
            // Among the sends that end up held, only a new hold is recorded as an event; the other
            // three outcomes return their id without one.
            if constexpr (std::is_same_v<R, file::resultat::Nouvelle>) {
                mettre_evenement(contexte.travail, 2, "porte.retenue", site, v.id.texte());
                return retenue(v.id, 0);
            } else if constexpr (std::is_same_v<R, file::resultat::Existante>) {
                return retenue(v.id, 1);
            } else if constexpr (std::is_same_v<R, file::resultat::Remplacee>) {
                return retenue(v.id, 2);
            } else if constexpr (std::is_same_v<R, file::resultat::Groupee>) {
                return retenue(v.id, 3);
            } else if constexpr (std::is_same_v<R, file::resultat::LotPlein>) {
                return verdict::Refusee{MotifRefus{motif::LotPlein{v.id}}};
            } else if constexpr (std::is_same_v<R, file::resultat::DejaEnvoyee>) {
                return verdict::Refusee{MotifRefus{motif::DejaEnvoyee{v.code_retour}}};
            } else {
                // This last branch takes whatever outcome is not named above, so an alternative
                // added to ResultatRetenue needs its own branch or it would be reported as too
                // large.
                mettre_evenement(contexte.travail, 2, "porte.refusee_trop_gros", site,
                                 v.id.texte());
                return verdict::Refusee{MotifRefus{motif::TropGros{v.id}}};
            }
        },
        r);
}

}  // namespace tesku_porte::porte
