// The outbound request gate: it examines a proposed send of a job against its rule set and
// passes, holds or refuses it, keeping per job the context, the volume and its cap, bytes
// per site, the global budget and the freeze. It starts no thread, takes no lock (its
// owner serialises every call), reads time only from the clock it was given and reaches the
// journal only through the port lent to each call that writes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_objets/ids.hpp"
#include "tesku_objets/temps.hpp"
#include "tesku_porte/analyse.hpp"
#include "tesku_porte/carnet.hpp"
#include "tesku_porte/chaines.hpp"
#include "tesku_porte/editeur.hpp"
#include "tesku_porte/file.hpp"
#include "tesku_porte/regles.hpp"
#include "tesku_porte/requete.hpp"
#include "tesku_porte/verdict.hpp"

namespace tesku_porte::porte {

using editeur::DeclarationEditeur;
using editeur::SuiviEditeur;
using regles::JeuRegles;
using regles::Regle;
using requete::Requete;

enum class ModePorte : std::uint8_t { Libre, Connexion, Preparation };

struct ContexteTravail {
    IdTravail travail;
    std::string personne;
    std::string assistant;  // scopes site authorisations and publisher follow-ups
    std::vector<std::string> registres;
    std::optional<DeclarationEditeur> declaration;
    ModePorte mode = ModePorte::Libre;
};

template <class V>
using CarteTexte = std::unordered_map<std::string, V, chaines::HachageTexte, std::equal_to<>>;
using EnsembleTexte = std::unordered_set<std::string, chaines::HachageTexte, std::equal_to<>>;

struct EtatTravailPorte {
    ContexteTravail contexte;
    bool actif = true;
    bool gele = false;  // never cleared
    std::uint64_t volume = 0;
    std::uint64_t plafond = 0;
    bool alerte_volume = false;
    std::uint8_t budgets = 1;
    std::uint64_t octets_budget = 0;
    std::set<std::string> sites_budget;
    std::optional<std::string> origine;
    CarteTexte<std::uint64_t> octets_par_site;
    std::map<std::string, std::uint64_t> octets_envois;
    std::map<std::string, std::uint64_t> octets_autorises;
    EnsembleTexte sites_connus;
    CarteTexte<EnsembleTexte> cookies_connus;
    std::map<std::string, std::uint64_t> tiers_refuses;
    std::uint64_t octets_editeur = 0;
    std::uint64_t octets_registres = 0;
};

struct SiteAutorise {
    std::string personne;
    std::string assistant;
    std::string site;
    std::uint64_t expire = 0;  // holds while the clock is below it
    friend bool operator==(const SiteAutorise&, const SiteAutorise&) = default;
};

struct DefiVerbe {
    std::string sujet;  // "<job>:<value>"
    std::string verbe;
    std::array<std::uint8_t, 16> nonce{};
    std::uint64_t emis = 0;

    // Domain text, zero, verb, zero, subject, zero, nonce.
    [[nodiscard]] std::string octets_a_signer() const;
};

enum class ErreurPlafond : std::uint8_t { TravailInconnu, AucunSecondBudget, PreuveRefusee };
[[nodiscard]] std::string_view texte(ErreurPlafond e);

// The check of signed gate verbs, supplied by the owner of the gate.
class VerificateurVerbe {
  public:
    virtual ~VerificateurVerbe() = default;
    [[nodiscard]] virtual bool verifier(std::string_view octets,
                                        std::string_view signature) const = 0;
};

// The request read once for the site checks. The body's fields come first in `champs`
// (`champs_du_corps` of them), then the query's.
struct AnalyseRequete {
    std::string domaine_hote;
    std::string domaine_page;
    std::string domaine_rattachement;
    analyse::AnalyseCorps corps;  // its fields are moved into `champs`
    analyse::Champs champs;
    std::size_t champs_du_corps = 0;
    std::string texte_chemin;
    // The first 4 MiB of the body, read as the path is (percent-decoded, then UTF-8).
    std::string texte_corps;
    std::uint64_t taille_estimee = 0;
    bool lecture_simple = false;
    bool en_tetes_inhabituels = false;
    bool lit = false;  // a read, for the site the send is charged to

    // The texts searched for personal data: path, body, then each non-empty field value.
    template <class F>
    bool un_texte(F f) const {
        if (f(std::string_view(texte_chemin))) return true;
        if (!corps_vide && f(std::string_view(texte_corps))) return true;
        for (const analyse::Champ& c : champs)
            if (!c.vide && f(std::string_view(c.valeur))) return true;
        return false;
    }
    bool corps_vide = true;
};

inline constexpr std::size_t texte_corps_maximal = 4'194'304;

[[nodiscard]] AnalyseRequete analyser_requete(const JeuRegles& regles, const Requete& requete,
                                              const EtatTravailPorte& etat);
[[nodiscard]] bool regle_applicable(const Regle& regle, const JeuRegles& regles,
                                    const Requete& requete, const AnalyseRequete& analyse);
[[nodiscard]] std::optional<Regle> choisir_regle(const JeuRegles& regles, const Requete& requete,
                                                 const AnalyseRequete& analyse);
[[nodiscard]] bool valide_pour_suivi(SuiviEditeur& suivi, std::uint64_t maintenant,
                                     std::string_view valeur);

using Horloge = std::shared_ptr<const tesku_objets::temps::Horloge>;

class Porte {
  public:
    [[nodiscard]] static socle::Resultat<Porte, regles::ErreurRegles> nouvelle(JeuRegles regles,
                                                                               Horloge horloge);

    // Pass, hold or refuse one send of a job; never fails.
    [[nodiscard]] Verdict examiner(const IdTravail& travail, const Requete& requete,
                                   carnet::Carnet& carnet);

    void ouvrir_travail(ContexteTravail contexte);
    std::vector<IdActionRetenue> travail_fini(const IdTravail& travail, carnet::Carnet& carnet);
    [[nodiscard]] std::optional<std::pair<std::uint64_t, std::uint64_t>> volumes(
        std::string_view personne, const IdTravail& travail) const;
    [[nodiscard]] std::vector<SiteAutorise> sites_autorises(
        std::string_view personne, const std::optional<std::string>& assistant) const;
    bool retirer_site(std::string_view personne, std::string_view assistant, std::string_view site);
    [[nodiscard]] socle::Resultat<void, file::ErreurDecision> ouvrir_decision(
        std::string_view personne, const IdActionRetenue& id);
    [[nodiscard]] socle::Resultat<void, file::ErreurDecision> refuser(std::string_view personne,
                                                                      const IdActionRetenue& id,
                                                                      carnet::Carnet& carnet);
    [[nodiscard]] socle::Resultat<void, ErreurPlafond> relever_plafond(
        std::string_view personne, const IdTravail& travail, std::uint64_t valeur,
        const std::array<std::uint8_t, 16>& nonce, std::string_view signature,
        const VerificateurVerbe& verificateur);

    // Stages of the examination.
    [[nodiscard]] Verdict compter_volume(const IdTravail& travail, const Requete& requete,
                                         std::string_view site);
    [[nodiscard]] Verdict regles_site_inconnu(const IdTravail& travail,
                                              const ContexteTravail& contexte,
                                              const Requete& requete, const AnalyseRequete& analyse,
                                              std::uint64_t maintenant, carnet::Carnet& carnet);
    [[nodiscard]] Verdict retenir_ou_refuser(const ContexteTravail& contexte,
                                             const Requete& requete,
                                             std::optional<std::string> detail, ClasseAction classe,
                                             std::string regle, const AnalyseRequete& analyse,
                                             carnet::Carnet& carnet);
    void mettre_evenement(const IdTravail& travail, std::uint8_t niveau, std::string nom,
                          std::optional<std::string> site, std::optional<std::string> detail);
    // The follow-up of an assistant, created empty the first time.
    SuiviEditeur& suivi(const std::string& assistant);

    [[nodiscard]] const JeuRegles& regles() const { return regles_; }
    [[nodiscard]] file::FileRetenues& file() { return file_; }
    [[nodiscard]] const file::FileRetenues& file() const { return file_; }
    // Events wait here until the owner takes them.
    [[nodiscard]] std::vector<EvenementPorte>& evenements() { return evenements_; }
    [[nodiscard]] const std::vector<AvisPorte>& avis() const { return avis_; }
    [[nodiscard]] const std::vector<file::DefiAction>& defis_decision() const {
        return defis_decision_;
    }
    // Authorisations and verb challenges are granted by the owner of the gate.
    [[nodiscard]] std::vector<SiteAutorise>& autorisations() { return sites_autorises_; }
    [[nodiscard]] std::vector<DefiVerbe>& defis_verbe() { return defis_verbe_; }
    [[nodiscard]] EtatTravailPorte* etat(const IdTravail& travail);
    [[nodiscard]] const EtatTravailPorte* etat(const IdTravail& travail) const;

  private:
    Porte(JeuRegles regles, Horloge horloge);
    [[nodiscard]] std::string reference(std::size_t condition, std::string_view usuel) const;
    // The stages of the examination, in the order it runs them; nothing when the stage
    // leaves the send to the next.
    [[nodiscard]] std::optional<Verdict> admission(const IdTravail& travail,
                                                   const Requete& requete) const;
    [[nodiscard]] std::optional<Verdict> selon_mode(const ContexteTravail& contexte,
                                                    const Requete& requete,
                                                    const AnalyseRequete& analyse);
    [[nodiscard]] std::optional<Verdict> traceur(const IdTravail& travail,
                                                 const AnalyseRequete& analyse);
    [[nodiscard]] std::optional<Verdict> site_registre(const ContexteTravail& contexte,
                                                       const Requete& requete,
                                                       const AnalyseRequete& analyse,
                                                       carnet::Carnet& carnet);
    // The generic rule a held send to an unknown site names: its condition and usual id.
    struct RegleGenerique {
        std::size_t condition;
        std::string_view usuel;
    };
    [[nodiscard]] std::optional<RegleGenerique> regle_a_retenir(
        const IdTravail& travail, const EtatTravailPorte& e, const AnalyseRequete& analyse) const;
    [[nodiscard]] bool budget_global_epuise(const IdTravail& travail, EtatTravailPorte& e,
                                            const AnalyseRequete& analyse, carnet::Carnet& carnet);
    void compter_envoi(EtatTravailPorte& e, const AnalyseRequete& analyse, bool autorise);
    [[nodiscard]] Verdict site_editeur(const ContexteTravail& contexte, const Requete& requete,
                                       const AnalyseRequete& analyse, std::uint64_t maintenant,
                                       carnet::Carnet& carnet);

    JeuRegles regles_;
    std::vector<SiteAutorise> sites_autorises_;
    file::FileRetenues file_;
    std::vector<EvenementPorte> evenements_;
    std::vector<AvisPorte> avis_;
    std::vector<file::DefiAction> defis_decision_;
    std::vector<DefiVerbe> defis_verbe_;
    Horloge horloge_;
    CarteTexte<EtatTravailPorte> travaux_;
    CarteTexte<SuiviEditeur> suivis_;
    std::uint64_t compteur_evenements_ = 0;
};

}  // namespace tesku_porte::porte
