// The panel's state: creation, the one-second tick, the two notices and the bar lines.
#include <chrono>

#include "interne.hpp"
#include "orvel_tesku/assainir.hpp"
#include "orvel_tesku/panneau/mots.hpp"
#include "orvel_tesku/panneau/panneau.hpp"

namespace orvel_tesku::panneau {

using interne::t;

// Milliseconds on the steady clock, which has no fixed epoch and does not follow changes of the
// wall clock: only differences and deadlines such as `expire` make sense with it.
std::uint64_t HorlogeMonotone::maintenant() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// A null `horloge` falls back to `HorlogeMonotone`; passing a clock lets the caller decide the
// time that notices are measured against.
Panneau::Panneau(connexion::Tesku c, std::string m,
                 std::shared_ptr<const tesku_objets::temps::Horloge> horloge)
    : connexion(std::move(c)),
      marqueur(std::move(m)),
      horloge_(horloge ? std::move(horloge) : std::make_shared<HorlogeMonotone>()) {
    // What the service found at its start is said once, as the panel starts.
    std::string avis_demarrage;
    for (const auto& a : connexion.avis_demarrage())
        avis_demarrage += (avis_demarrage.empty() ? "" : " ") + a;
    if (!avis_demarrage.empty()) alerte(avis_demarrage);
}

// The tens give the screen and the unit adds a pending request: 0 closed, 10 list, 20 otherwise,
// so a list with a request waiting gives 11.
std::uint8_t Panneau::etat() const {
    std::uint8_t e = std::holds_alternative<Ferme>(mode)   ? 0
                     : std::holds_alternative<Liste>(mode) ? 10
                                                           : 20;
    return static_cast<std::uint8_t>(e + (attente() ? 1 : 0));
}

void Panneau::rafraichir() {
    // `<=` drops the notice at its very deadline: one set at 1000 with 8'000 to live goes on the
    // first tick at 9000 or later.
    if (bandeau && bandeau->expire <= maintenant()) bandeau.reset();
    surveiller_annonceurs();
    // Without a tracker the previous `mesure` is kept, not cleared.
    if (travail_suivi && suivi) mesure = suivi->mesurer();
}

// Sets the banner even when a screen is open, unlike `alerte`, so the text is still in the bar if
// the screen closes within 8 seconds.
void Panneau::avis(const std::string& texte) {
    if (ecran_ouvert()) message = texte;
    bandeau = Bandeau{texte, maintenant() + interne::duree_avis};
}

void Panneau::alerte(const std::string& texte) {
    auto u = sans_commande(texte);
    // With a screen open the warning goes to `message` alone; a banner set earlier stays as it is.
    if (ecran_ouvert()) {
        message = std::move(u);
        return;
    }
    bandeau = Bandeau{"⚠ " + u, maintenant() + interne::duree_alerte};
}

std::string Panneau::assistant_de(const std::string& travail) const {
    const auto it = travaux.find(travail);
    if (it == travaux.end() || it->second.assistant.empty())
        return std::string(t("l'assistant", "the assistant"));
    return assainir(it->second.assistant);
}

std::string Panneau::dossier_de(const std::string& travail) const {
    const auto it = travaux.find(travail);
    if (it == travaux.end() || it->second.dossier.empty())
        return std::string(t("votre dossier", "your folder"));
    return nom_court(it->second.dossier);
}

namespace {

// An unknown job or an empty field leaves the defaults of `NomsTravail`, and names are passed on
// raw, where `assistant_de` and `dossier_de` return display text.
NomsTravail noms(const std::map<std::string, InfosTravail>& travaux, const std::string& travail) {
    NomsTravail n;
    const auto it = travaux.find(travail);
    if (it == travaux.end()) return n;
    if (!it->second.assistant.empty()) n.assistant = it->second.assistant;
    if (!it->second.dossier.empty()) n.dossier = it->second.dossier;
    return n;
}

}  // namespace

std::optional<std::vector<std::string>> Panneau::barre(std::uint64_t largeur) const {
    EtatBarre e;
    e.marqueur = marqueur;
    if (en_attente) e.raison_presence = en_attente->raison;
    if (bandeau) e.bandeau = bandeau->texte;
    if (travail_suivi) e.travail_suivi = noms(travaux, *travail_suivi);
    e.mesure = mesure;
    if (revue) {
        // Points into this panel's own `revue`, so `e` must not outlive the call or a change of
        // the review.
        e.revue = &*revue;
        e.noms_revue = noms(travaux, revue->travail);
    }
    e.dernier_accepte = dernier_accepte;
    e.maintenant = maintenant();
    // The qualifier is needed: inside the class, plain `barre` finds the member and hides the free
    // function.
    return panneau::barre(e, largeur);
}

std::vector<std::string> Panneau::barre_repos(std::uint64_t largeur) const {
    return panneau::barre_repos(marqueur, largeur, integration);
}

// Cursor, folds and scroll offset all refer to the rows of one list, so they are reset together.
void Panneau::vider_liste() {
    plis.clear();
    cle_curseur.clear();
    curseur = 0;
    listes.clear();
    defilement_liste = 0;
}

}  // namespace orvel_tesku::panneau
