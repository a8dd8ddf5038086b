// Covering a folder lowers the protection: the person's presence is proven before anything
// changes, and the change is saved, written to the journal and put in the settings together.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "../service/interne.hpp"
#include "socle/utf8.hpp"
#include "tesku_objets/chemin.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/service/dossiers.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_service/textes.hpp"

namespace tesku_service::service {

namespace reglages = tesku_travaux::reglages;
namespace presence = tesku_travaux::presence;

// Turns the requested folder into its real absolute path, with symbolic links and ".." resolved.
// Later checks compare paths as text, so they depend on this form: two spellings of one folder
// must not look like two folders.
socle::Resultat<std::string, api::Reponse> verifier_dossier(std::string_view dossier) {
    const std::string texte(dossier);
    auto introuvable = [] {
        return api::Reponse::erreur("dossier_absent",
                                    textes::dossiers(textes::TexteDossiers::Introuvable));
    };
    // A C string ends at its first null byte, so without this test a longer text would be resolved
    // as the shorter path before that byte.
    if (texte.find('\0') != std::string::npos) return socle::echec(introuvable());
    // Given a null buffer, realpath allocates the result with malloc, hence the deleter is free.
    std::unique_ptr<char, decltype(&std::free)> reel(::realpath(texte.c_str(), nullptr),
                                                     &std::free);
    if (!reel) return socle::echec(introuvable());
    struct stat st {};
    if (::stat(reel.get(), &st) != 0 || !S_ISDIR(st.st_mode))
        return socle::echec(api::Reponse::erreur(
            "dossier_absent", textes::dossiers(textes::TexteDossiers::PasUnDossier)));
    std::string chemin(reel.get());
    // A path changed by replacement characters would name another folder than the real one.
    if (!socle::est_utf8(chemin))
        return socle::echec(api::Reponse::erreur("dossier_refuse",
                                                 textes::dossiers(textes::TexteDossiers::PasUtf8)));
    return chemin;
}

// True when a is b itself or lies below it. The root is handled apart: any absolute path is under
// "/", while an empty or relative one is not.
bool est_sous(std::string_view a, std::string_view b) {
    if (b == "/") return !a.empty() && a[0] == '/';
    return a == b || tesku_objets::chemin::sous_dossier(a, b);
}

namespace {

// A folder that holds the service's data, or lies inside it, is never covered: a job's copy of
// it would hold the journal and the stored versions.
bool touche_les_donnees(std::string_view chemin, std::string_view donnees) {
    // Both directions count: with the data in /d/s, covering /d would take it in and covering
    // /d/s/v would reach into it.
    return est_sous(chemin, donnees) || est_sous(donnees, chemin);
}

// Gives the client a stable code for each settings error. The final branch catches every
// alternative not named above it, so a new one would be reported as carnet_indisponible until it
// gets its own branch.
std::string_view code_reglages(const reglages::ErreurReglages& e) {
    return std::visit(
        [](const auto& v) -> std::string_view {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, reglages::VersionPerimee>)
                return "version_perimee";
            else if constexpr (std::is_same_v<V, reglages::Presence>)
                return code_presence(v.erreur);
            else if constexpr (std::is_same_v<V, reglages::ReglagesInconnus>)
                return "reglages_inconnus";
            else if constexpr (std::is_same_v<V, reglages::HorsBornes>)
                return "valeur_invalide";
            else if constexpr (std::is_same_v<V, reglages::AutrePersonne>)
                return "acces_refuse";
            else
                return "carnet_indisponible";
        },
        static_cast<const reglages::ErreurReglages::variant&>(e));
}

}  // namespace

// Runs as the callback of the settings write and returns true only once both the state file and
// the journal hold the change. On false, etat_ is back to its earlier value in memory;
// etat_non_ecrit is raised only when the state file was the step that failed.
bool Service::inscrire_couverture(const std::string& chemin, std::size_t deja,
                                  bool& etat_non_ecrit) {
    const EtatService avant = etat_;
    // The state file is written first: a folder that the next start would not cover again is
    // not reported as covered.
    etat_.dossiers_couverts.push_back(chemin);
    if (!enregistrer_etat()) {
        etat_ = avant;
        etat_non_ecrit = true;
        return false;
    }
    // The journal records the number of covered folders before and after, not the path: with two
    // already covered, the entry goes from 2 to 3.
    tesku_carnet::resume::ReglageCarnet entree{
        "dossiers_couverts", tesku_carnet::resume::ValeurEntier{static_cast<std::int64_t>(deja)},
        tesku_carnet::resume::ValeurEntier{static_cast<std::int64_t>(deja + 1)}};
    // Held until the function returns, so the rollback below also runs under the journal's lock.
    std::lock_guard garde(carnet_->verrou);
    if (carnet_->carnet
            .ecrire_entree(personne_, tesku_carnet::carnet::Composant::Travaux, std::nullopt,
                           tesku_objets::Auteur::Personne,
                           tesku_carnet::resume::Resume{std::move(entree)})
            .has_value())
        return true;
    etat_ = avant;
    // Best effort: the next start must not cover what the journal does not record.
    (void)enregistrer_etat();
    return false;
}

// Serves both halves of the exchange: a call without a usable proof gets a presence request back,
// and a second call with the proof makes the change. The folder and the settings are checked
// afresh each time, before presence is asked for, so nobody is prompted for a folder that would be
// refused.
api::Reponse Service::repondre(api::Requete::ReglagesAjouterDossier r) {
    auto verifie = verifier_dossier(r.dossier);
    if (!verifie) return std::move(verifie.error());
    const std::string chemin = std::move(*verifie);
    if (touche_les_donnees(chemin, dossier_.string()))
        return api::Reponse::erreur("dossier_refuse",
                                    textes::dossiers(textes::TexteDossiers::DonneesDeGruvelin));
    auto actuels = reglages_.lire(personne_);
    if (!actuels)
        return api::Reponse::erreur("reglages",
                                    textes::dossiers(textes::TexteDossiers::ReglagesIntrouvables));
    const auto& couverts = actuels->dossiers_couverts;
    // Adding a folder twice is a success that changes nothing, so it needs no proof and writes no
    // journal entry.
    if (std::find(couverts.begin(), couverts.end(), chemin) != couverts.end())
        return api::Reponse::Fait{textes::dossiers(textes::TexteDossiers::DejaCouvert)};

    // The new folder goes into a copy. The reference couverts still points into the old settings,
    // so its size below remains the count before the addition.
    tesku_objets::Reglages nouveaux = *actuels;
    nouveaux.dossiers_couverts.push_back(chemin);
    // A proof of any other length is treated as absent. This also bounds the copy into the
    // fixed-size array below, which does no length check itself.
    if (!r.preuve || r.preuve->size() != 32)
        return demander_presence(
            *presence_, personne_, tube_, tesku_objets::VerbeDefi::ReductionProtection,
            reglages::valeur_defi_reduction(reglages::changements(*actuels, nouveaux)),
            maintenant(), textes::dossiers(textes::TexteDossiers::PourCouvrir, {chemin}));

    presence::Octets32 preuve{};
    std::copy(r.preuve->begin(), r.preuve->end(), preuve.begin());
    bool etat_non_ecrit = false;
    // The count is captured by value, the flag by reference, so that a failure inside the callback
    // can be told apart here afterwards.
    auto ecrit = reglages_.ecrire(
        personne_, nouveaux, reglages::Autorisation{*presence_, tube_, preuve, maintenant()},
        [&, deja = couverts.size()] { return inscrire_couverture(chemin, deja, etat_non_ecrit); });
    if (!ecrit) {
        // Looked at before the settings error, so that a failed state write is answered with its
        // own code and text rather than the general ones.
        if (etat_non_ecrit)
            return api::Reponse::erreur("interne",
                                        textes::dossiers(textes::TexteDossiers::EtatNonEcrit));
        return api::Reponse::erreur(code_reglages(ecrit.error()),
                                    textes::dossiers(textes::TexteDossiers::NonAjoute,
                                                     {textes::raison_reglages(ecrit.error())}));
    }
    {
        // The shared set of covered folders is updated last, once the write has succeeded, so a
        // refused or rolled-back change never shows up in it.
        std::lock_guard garde(couverts_->verrou);
        couverts_->dossiers.insert(chemin);
    }
    return api::Reponse::Fait{textes::dossiers(textes::TexteDossiers::Couvert)};
}

}  // namespace tesku_service::service
