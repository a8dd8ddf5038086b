// The protection panel of the terminal: what every window's status bar and the full-screen
// panel show, the job followed live, the loaded review with the person's decisions, the action
// waiting for a presence proof, and the undo window of the last accepted work. One panel per
// terminal process, owned by its protection thread: every call below runs on that thread, and
// the panel holds no lock. It draws nothing itself: it takes keys, bridge requests and ticks,
// talks to the service through its connection, and gives texts back (the bar lines and the
// full screen) that the windows paint into their overlays. Every name that comes from outside
// (files, folders, assistants, service messages) is made safe before it reaches those texts.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "orvel_tesku/arbre.hpp"
#include "orvel_tesku/canal.hpp"
#include "orvel_tesku/connexion.hpp"
#include "orvel_tesku/panneau/barre.hpp"
#include "orvel_tesku/pont.hpp"
#include "orvel_tesku/revue.hpp"
#include "orvel_tesku/suivi.hpp"
#include "socle/descripteur.hpp"
#include "tesku_objets/temps.hpp"
#include "tesku_service/api/reponse.hpp"
#include "tesku_service/api/requete.hpp"
#include "tesku_service/api/vues.hpp"

namespace orvel_tesku::panneau {

// The kinds of a key or click for the open panel, numbered as the windows send them.
enum class GenreTouche : std::uint8_t {
    Haut = 0,
    Bas = 1,
    Gauche = 2,
    Droite = 3,
    PageHaut = 4,
    PageBas = 5,
    Basculer = 6,
    Ouvrir = 7,
    Fermer = 8,
    Lettre = 9,
    Clic = 10,
    Molette = 11,
};

// One key or click for the open panel, passed by value in 8 bytes.
struct Touche {
    GenreTouche genre = GenreTouche::Haut;
    bool vers_le_bas = false;     // Molette only: one step towards the bottom
    std::uint16_t ligne = 0;      // Clic only: the screen line clicked, 0 first
    std::uint32_t caractere = 0;  // Lettre: the character; Clic: the column (below 65,536)

    [[nodiscard]] std::uint16_t colonne() const { return static_cast<std::uint16_t>(caractere); }

    static Touche de(GenreTouche g) { return Touche{g, false, 0, 0}; }
    static Touche lettre(char32_t c) {
        return Touche{GenreTouche::Lettre, false, 0, static_cast<std::uint32_t>(c)};
    }
    static Touche clic(std::uint16_t ligne, std::uint16_t colonne) {
        return Touche{GenreTouche::Clic, false, ligne, colonne};
    }
    static Touche molette(bool vers_le_bas) {
        return Touche{GenreTouche::Molette, vers_le_bas, 0, 0};
    }
    friend bool operator==(const Touche&, const Touche&) = default;
};
static_assert(sizeof(Touche) == 8);

// Which screen is open.
struct Ferme {
    friend bool operator==(const Ferme&, const Ferme&) = default;
};
struct Liste {
    friend bool operator==(const Liste&, const Liste&) = default;
};
// The read-only view of one changed file: its lines ready for display, and the first shown.
struct Detail {
    std::string titre;
    std::vector<std::string> lignes;
    std::uint64_t defilement = 0;
};
using Mode = std::variant<Ferme, Liste, Detail>;

// What the action executor does with a successful reply, by where the action came from.
namespace suites {
// A bridge request ("couvrir"): answered exactly once, through this sender.
struct Pont {
    canal::Emetteur<pont::ReponsePont> reponse;
};
// ⌘A, ⌘Z on a review, or a review applied as soon as it is loaded.
struct Application {
    std::string travail;
    std::string resultat;
    bool rien_garde = false;
};
// ⌘Z after an acceptance; `laisses` tells what the plan leaves as it is, and why, and
// `chemins_laisses` are those paths.
struct Retour {
    std::string travail;
    std::string resultat;
    std::string laisses = {};
    std::vector<std::string> chemins_laisses = {};
};
// "r" on a file of the last accepted work.
struct Restauration {};
}  // namespace suites
using Suite = std::variant<suites::Pont, suites::Application, suites::Retour, suites::Restauration>;

// The action waiting for presence. Without a challenge the panel confirms presence locally
// before it sends the request at all.
struct ActionEnAttente {
    std::string raison;  // the Touch ID prompt
    Suite suite;
    tesku_service::api::Requete requete;  // as first sent, without proof
    std::optional<tesku_service::api::Defi> defi;
};

// What the panel learnt of a job from the bridge: the assistant's name as received, the real
// folder, and the local start time ("9:05" / "9 h 05") when it could be read.
struct InfosTravail {
    std::string assistant;
    std::string dossier;
    std::optional<std::string> depart;
    // Why its program could not be started, as its launcher said at its end.
    std::optional<std::string> non_lance = std::nullopt;
};

// The status bar's notice and the instant (ms) from which the tick removes it.
struct Bandeau {
    std::string texte;
    std::uint64_t expire = 0;
    // The job whose result the notice tells, if it tells one: it gives way to another job's
    // start or review, which it would otherwise stand beside as if it were theirs.
    std::optional<std::string> travail = std::nullopt;
};

// One body line of the list screen, and the row of `rangees` it shows, if any.
struct LigneEcran {
    std::string texte;
    std::optional<std::uint64_t> rangee;
};
struct EcranListe {
    std::vector<LigneEcran> lignes;
    std::vector<std::string> indications;
    std::uint64_t premiere = 0;
    // How many list rows were formatted: only those shown are.
    std::uint64_t formatees = 0;
};

// The rows' sources for the folder tree: (path or title, index), and the job's real folder.
struct EntreesArbre {
    std::vector<std::pair<std::string, std::uint64_t>> entrees;
    std::optional<std::string> racine;
};

// A monotonic clock in milliseconds: notices and the undo window do not move with the date.
class HorlogeMonotone final : public tesku_objets::temps::Horloge {
  public:
    [[nodiscard]] std::uint64_t maintenant() const override;
};

// The cancellation text of a pending action, by its kind.
[[nodiscard]] std::string message_annulation(const Suite& suite);
// The outcome label of every decidable entry ("notes.txt added"), in order.
[[nodiscard]] std::vector<std::string> issues_acceptation(
    const std::vector<revue::EntreeRevue>& entrees);
// (path, "garder_actuelle") for each plan line without a retained choice that offers it.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> choix_garder_actuelle(
    const tesku_service::api::VuePlan& plan);
// The start time from the output of `date "+%H %M"`: "9:05" / "9 h 05"; none when unreadable.
[[nodiscard]] std::optional<std::string> heure_depart(std::string_view sortie_date);

class Panneau {
  public:
    // `horloge` gives the instants of notices and of the undo window; a monotonic clock when
    // none is given.
    Panneau(connexion::Tesku connexion, std::string marqueur,
            std::shared_ptr<const tesku_objets::temps::Horloge> horloge = nullptr);

    // --- What the protection thread calls -------------------------------------------------

    // The one-second tick: expires the notice, measures the followed copy, and ends the jobs
    // whose launcher is gone.
    void rafraichir();
    // One key or click; true when the panel changed and must be drawn again. No key is taken
    // while the panel is closed or an action waits for presence.
    bool touche(Touche t);
    // ⌘J: opens or closes the full-screen panel.
    void ouvrir();
    // ⌘A and ⌘Z; true when an action was started.
    bool accepter();
    bool defaire();
    // Runs the pending presence step (blocks for the prompt); call while `attente()` holds,
    // after publishing the image that shows the prompt.
    void poursuivre();
    // A bridge request; each gets exactly one answer on its sender, now or once its action
    // ends. A request that names its sending process lets the panel end the job if that
    // process dies without saying so.
    void recevoir(pont::DemandeRecue demande);
    void recevoir(pont::DemandePont demande, canal::Emetteur<pont::ReponsePont> reponse,
                  socle::Descripteur annonceur = {});

    // The active bar lines (none: show `barre_repos`), the idle line, and the full screen
    // (empty while the panel is closed) for a window of the given size.
    [[nodiscard]] std::optional<std::vector<std::string>> barre(std::uint64_t largeur) const;
    [[nodiscard]] std::vector<std::string> barre_repos(std::uint64_t largeur) const;
    [[nodiscard]] std::string dessiner_ecran(std::uint64_t colonnes, std::uint64_t lignes);

    // The image's flags.
    [[nodiscard]] bool ecran_ouvert() const { return !std::holds_alternative<Ferme>(mode); }
    [[nodiscard]] bool revue_chargee() const { return revue.has_value(); }
    [[nodiscard]] bool suivi_actif() const { return travail_suivi.has_value(); }
    [[nodiscard]] bool attente() const { return en_attente.has_value(); }
    // 0 closed, 10 list, 20 detail; plus 1 while an action waits for presence.
    [[nodiscard]] std::uint8_t etat() const;

    // --- Notices --------------------------------------------------------------------------

    // A result: in the open panel and in the bar for 8 s.
    void avis(const std::string& texte);
    // A warning: in the open panel, else in the bar for 60 s, without command-line advice.
    void alerte(const std::string& texte);

    // --- Actions against the service ------------------------------------------------------

    void executer(tesku_service::api::Requete requete, Suite suite, std::string raison);
    void repondre_pont(Suite suite, const std::string& texte);
    void appliquer(std::string resultat, bool rien_garde);
    [[nodiscard]] std::string choix_acceptation() const;
    bool restaurer_rangee();

    // --- Loading from the service ---------------------------------------------------------

    void charger_revue(const std::string& travail);
    void charger_etat();
    void ouvrir_detail();

    // --- List keys and rows ---------------------------------------------------------------

    void placer_curseur(std::uint64_t index);
    bool basculer_choix();
    bool deplier(std::uint64_t index, bool ouvert);
    void recalculer_rangees();
    [[nodiscard]] EntreesArbre entrees_arbre() const;
    // The real folder of the job whose rows are shown, when it is known.
    [[nodiscard]] std::optional<std::string> racine_arbre() const;

    // --- Screen pieces --------------------------------------------------------------------

    [[nodiscard]] EcranListe ecran_liste(std::uint64_t colonnes, std::uint64_t hauteur) const;
    // The description after a row of entry `index`; `chemin` is the row's own file, whose
    // change is described from the loaded detail (a card's total is never shown on a row).
    [[nodiscard]] std::string suffixe_rangee(std::uint64_t index, std::string_view chemin) const;
    // The loaded detail of a file of entry `index`, when the panel holds it.
    [[nodiscard]] const tesku_service::api::VueFichierDetail* fichier_detail(
        std::uint64_t index, std::string_view chemin) const;
    // The list screen's title and subtitle (none for the empty state).
    [[nodiscard]] std::pair<std::string, std::optional<std::string>> titres_liste() const;
    [[nodiscard]] std::string titre_dernier(const std::string& travail) const;
    [[nodiscard]] std::string lieu_travail(const std::string& travail) const;
    // The assistant's safe name and the folder's short name for a job, or their defaults.
    [[nodiscard]] std::string assistant_de(const std::string& travail) const;
    [[nodiscard]] std::string dossier_de(const std::string& travail) const;
    [[nodiscard]] std::uint64_t maintenant() const { return horloge_->maintenant(); }

    // --- State (read by the drawing; written only through the operations above) -----------

    connexion::Tesku connexion;
    std::string marqueur;
    // Whether the terminal's shells run typed assistants through the launcher; set once by
    // the terminal when it makes the panel.
    Integration integration = Integration::Presente;
    Mode mode = Ferme{};
    std::vector<arbre::Rangee> rangees;
    std::uint64_t curseur = 0;
    std::string cle_curseur;
    // One entry per line of the last drawn screen: the row it shows, if any.
    std::vector<std::optional<std::uint64_t>> lignes_ecran;
    std::uint64_t defilement_liste = 0;
    bool dossier_entier = true;
    std::map<std::string, bool> plis;
    std::map<std::string, std::optional<arbre::Listage>> listes;
    std::optional<std::string> travail_suivi;
    std::optional<suivi::Suivi> suivi;
    std::optional<suivi::Mesure> mesure;
    std::optional<revue::ModeleRevue> revue;
    std::map<std::string, tesku_service::api::VueDetail> details;
    std::map<std::string, InfosTravail> travaux;
    std::optional<ActionEnAttente> en_attente;
    std::optional<DernierAccepte> dernier_accepte;
    std::optional<tesku_service::api::VueEtatTravail> etat_travail;
    std::uint64_t rangee_etat = 0;
    std::optional<Bandeau> bandeau;
    std::optional<std::string> message;
    // Finished jobs whose review waits for the loaded one to close, oldest first.
    std::deque<std::string> revues_attendues;
    // The launcher process of each running job (a process descriptor), watched by the tick.
    std::map<std::string, socle::Descripteur> annonceurs;

  private:
    void couvrir(pont::Couvrir demande, canal::Emetteur<pont::ReponsePont> reponse);
    void travail_ouvert(pont::TravailOuvert demande, socle::Descripteur annonceur);
    void travail_fini(const std::string& travail);
    // Drops a notice that tells another job's result.
    void oublier_resultat_autre(const std::string& travail);
    void revue_suivante();
    void appliquer_revue(std::string resultat, bool rien_garde, bool tout_jeter_avant,
                         bool garder_permis);
    void retour_dernier();
    // The last accepted job's rollback plan, with "keep the current version" chosen for each
    // file that offers it; nothing once a failure has been told.
    std::optional<tesku_service::api::VuePlan> plan_retour_choisi(const std::string& travail);
    // Tells that the plan changes nothing, pointing to ⌘J when an accepted version can still be
    // restored; otherwise the job is no longer the one ⌘Z unwinds.
    void rien_a_defaire(const std::string& travail, const tesku_service::api::VuePlan& plan);
    // One request to the service: the reply, or nothing once a lost link or an error reply
    // has been told to the person.
    std::optional<tesku_service::api::Reponse> appeler_ou_alerter(
        const tesku_service::api::Requete& requete);
    // The same, for a request that has one expected kind of reply: any other reply is told as
    // `inattendue`.
    template <typename R>
    std::optional<R> appeler_pour(const tesku_service::api::Requete& requete,
                                  const std::string& inattendue) {
        auto r = appeler_ou_alerter(requete);
        if (!r) return std::nullopt;
        if (auto* v = std::get_if<R>(&*r)) return std::move(*v);
        alerte(inattendue);
        return std::nullopt;
    }
    // Whether the service's journal holds files of the job that a merge already carried.
    [[nodiscard]] bool deja_applique(const std::string& travail);
    void fin_application(const suites::Application& suite,
                         const tesku_service::api::Reponse& reponse);
    void fin_retour(const suites::Retour& suite, const tesku_service::api::Reponse& reponse);
    void fin_restauration(const tesku_service::api::Reponse& reponse);
    void surveiller_annonceurs();
    void vider_liste();
    [[nodiscard]] std::string ligne_rangee(std::uint64_t index, std::uint64_t colonnes) const;
    [[nodiscard]] std::optional<arbre::Listage> lister_avec_cache(const std::string& racine,
                                                                  const std::string& relatif);

    std::shared_ptr<const tesku_objets::temps::Horloge> horloge_;
};

}  // namespace orvel_tesku::panneau
