// The review of one finished job: its cards, built once from the job's changes, held requests
// and copy reports, and the person's decisions on them. Every decision reaches the journal
// before the card shows it. Runs on the caller's thread; the ports are borrowed per call.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_objets/changement.hpp"
#include "tesku_objets/ids.hpp"
#include "tesku_objets/listes.hpp"
#include "tesku_revue/carte.hpp"
#include "tesku_revue/catalogue.hpp"
#include "tesku_revue/classement.hpp"
#include "tesku_revue/fusion/plan.hpp"
#include "tesku_revue/net.hpp"
#include "tesku_revue/ports.hpp"

namespace tesku_revue::revue {

using classement::ChangementClasse;
using tesku_objets::ids::IdCarte;

// What the review reads of the service's job record.
struct TravailRevue {
    std::string id;
    std::string personne;
    std::vector<std::string> doubles;  // the job's copies
};

// Something the job did outside its files, as the service recorded it.
struct TraceActivite {
    std::optional<std::uint64_t> debut;
    std::optional<std::uint64_t> fin;
    std::string nom;
    std::optional<std::string> texte;
    std::optional<std::string> chemin;  // relative to a copy root, possibly ending in "/"
    std::optional<std::string> action;  // the held request it belongs to
    std::optional<tesku_objets::ClasseAction> classe;
};

// What the review reads of one request held by the outbound gate.
struct RetenueRevue {
    std::string id;
    std::string travail;
    tesku_objets::EtatAction etat = tesku_objets::EtatAction::Retenue;
    tesku_objets::ClasseAction classe{};
    std::optional<std::string> nom_trace;
    // Tried in this order to describe the request on its card.
    std::optional<std::string> site;
    std::optional<std::string> destinataire;
    std::optional<std::string> detail;
};

// Everything the service hands over about a finished job; consumed by `Revue::ouvrir`.
struct EntreeRevue {
    TravailRevue travail;
    std::vector<net::RapportDouble> rapports;
    std::vector<tesku_objets::Changement> changements;
    std::vector<TraceActivite> traces;
    std::vector<RetenueRevue> retenues;
};

struct Decidee {
    bool hate = false;       // the person decides red cards too fast
    bool tout_vert = false;  // the review may be applied now
};

// What a merge made of one change entry; later merges pass over every entry not `Ouverte`.
enum class Ecart : std::uint8_t { Ouverte = 0, Faite = 1, Refusee = 2 };

struct Revue {
    std::string travail;
    std::string titulaire;
    std::vector<Carte> cartes;
    std::vector<ChangementClasse> entrees;
    // One mark per entry, all `Ouverte` at opening.
    std::vector<Ecart> ecartees;
    std::vector<std::string> persistance;
    std::vector<std::pair<std::string, std::vector<std::string>>> exemples;
    std::vector<std::uint64_t> decisions_hatives;
    std::map<std::string, std::string> racines;
    std::map<std::string, std::uint64_t> en_ligne_par_racine;
    std::array<std::uint64_t, 11> comptes_avis{};
    std::uint64_t place_requise = 0;
    std::uint64_t place_libre = 0;
    std::uint64_t compteur_cartes = 0;
    std::uint32_t hatives = 0;
    bool complet = false;
    bool depassement = false;
    // The journal's acknowledgement of a discard of the whole job (only an incomplete review
    // records one); such a review closes as discarded.
    std::optional<std::string> jete_en_entier;

    // Builds the review of a finished job and writes its summary to the journal. The only
    // error is `SansAccuse`, when the journal did not take an entry.
    [[nodiscard]] static socle::Resultat<Revue, ErreurRevue> ouvrir(
        EntreeRevue entree, const classement::ContexteRevue& contexte,
        classement::Lecteurs lecteurs, const Donnees& donnees, ports::Versions& versions,
        ports::Carnet& carnet);

    // Records one decision. `duree_ms` is how long the person looked before deciding.
    [[nodiscard]] socle::Resultat<Decidee, ErreurRevue> decider(const IdCarte& carte, Choix choix,
                                                                std::uint64_t duree_ms,
                                                                std::uint64_t instant_ms,
                                                                ports::Carnet& carnet,
                                                                ports::ServicesTravail& services);
    // Keeps every ordinary green card still open; the cards it decided, in card order.
    [[nodiscard]] socle::Resultat<std::vector<IdCarte>, ErreurRevue> garder_le_reste(
        ports::Carnet& carnet);
    // Discards everything that can be discarded.
    [[nodiscard]] socle::Resultat<void, ErreurRevue> tout_jeter(ports::Carnet& carnet,
                                                                ports::ServicesTravail& services);

    [[nodiscard]] bool tout_vert() const;
    // The kept cards that need the person's explicit confirmation before a merge.
    [[nodiscard]] std::vector<IdCarte> confirmation_requise() const;
    [[nodiscard]] fusion::Issue etat_final() const;

    // The identifier of the next card: the counter grows by one.
    [[nodiscard]] IdCarte id_suivant();

    // Hidden red cards come into view as the shown ones are decided or closed, so that every
    // red card is seen before the review can end; called after each decision, and by the
    // service when it closes cards.
    void demasquer();
};

}  // namespace tesku_revue::revue

namespace tesku_revue::cartes {
// Fills a card's subject lines, counts, folder text, file kind and consequence keys from its
// changes (the first `nombre` of `entrees` are valid); `racines` names each copy's real folder.
void remplir_sujets(revue::Carte& carte, const std::vector<classement::ChangementClasse>& entrees,
                    std::size_t nombre, const std::map<std::string, std::string>& racines);
}  // namespace tesku_revue::cartes
