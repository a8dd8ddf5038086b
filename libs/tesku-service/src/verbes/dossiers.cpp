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

socle::Resultat<std::string, api::Reponse> verifier_dossier(std::string_view dossier) {
    const std::string texte(dossier);
    auto introuvable = [] {
        return api::Reponse::erreur("dossier_absent",
                                    textes::dossiers(textes::TexteDossiers::Introuvable));
    };
    if (texte.find('\0') != std::string::npos) return socle::echec(introuvable());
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

bool est_sous(std::string_view a, std::string_view b) {
    if (b == "/") return !a.empty() && a[0] == '/';
    return a == b || tesku_objets::chemin::sous_dossier(a, b);
}

api::Reponse Service::repondre(api::Requete::ReglagesAjouterDossier r) {
    auto verifie = verifier_dossier(r.dossier);
    if (!verifie) return std::move(verifie.error());
    const std::string chemin = std::move(*verifie);
    const std::string donnees = dossier_.string();
    if (est_sous(chemin, donnees) || est_sous(donnees, chemin))
        return api::Reponse::erreur("dossier_refuse",
                                    textes::dossiers(textes::TexteDossiers::DonneesDeGruvelin));
    auto actuels = reglages_.lire(personne_);
    if (!actuels)
        return api::Reponse::erreur("reglages",
                                    textes::dossiers(textes::TexteDossiers::ReglagesIntrouvables));
    const auto& couverts = actuels->dossiers_couverts;
    if (std::find(couverts.begin(), couverts.end(), chemin) != couverts.end())
        return api::Reponse::Fait{textes::dossiers(textes::TexteDossiers::DejaCouvert)};

    tesku_objets::Reglages nouveaux = *actuels;
    nouveaux.dossiers_couverts.push_back(chemin);
    const std::string valeur =
        reglages::valeur_defi_reduction(reglages::changements(*actuels, nouveaux));
    if (!r.preuve || r.preuve->size() != 32)
        return demander_presence(*presence_, personne_, tube_,
                                 tesku_objets::VerbeDefi::ReductionProtection, valeur, maintenant(),
                                 textes::dossiers(textes::TexteDossiers::PourCouvrir, {chemin}));

    presence::Octets32 preuve{};
    std::copy(r.preuve->begin(), r.preuve->end(), preuve.begin());
    const EtatService avant = etat_;
    bool etat_non_ecrit = false;
    // The state file is written first: a folder that the next start would not cover again is
    // not reported as covered.
    auto journaliser = [&] {
        etat_.dossiers_couverts.push_back(chemin);
        if (!enregistrer_etat()) {
            etat_ = avant;
            etat_non_ecrit = true;
            return false;
        }
        tesku_carnet::resume::ReglageCarnet entree{
            "dossiers_couverts",
            tesku_carnet::resume::ValeurEntier{static_cast<std::int64_t>(couverts.size())},
            tesku_carnet::resume::ValeurEntier{static_cast<std::int64_t>(couverts.size() + 1)}};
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
    };
    auto ecrit = reglages_.ecrire(personne_, nouveaux,
                                  reglages::Autorisation{*presence_, tube_, preuve, maintenant()},
                                  journaliser);
    if (!ecrit) {
        if (etat_non_ecrit)
            return api::Reponse::erreur("interne",
                                        textes::dossiers(textes::TexteDossiers::EtatNonEcrit));
        const auto& e = ecrit.error();
        std::string_view code = std::visit(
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
        const std::string texte = e.texte();
        return api::Reponse::erreur(code,
                                    textes::dossiers(textes::TexteDossiers::NonAjoute, {texte}));
    }
    {
        std::lock_guard garde(couverts_->verrou);
        couverts_->dossiers.insert(chemin);
    }
    return api::Reponse::Fait{textes::dossiers(textes::TexteDossiers::Couvert)};
}

}  // namespace tesku_service::service
