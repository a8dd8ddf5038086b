// Start-up: the data folder is locked first, so that a second service on the same folder
// fails before it removes or rewrites anything of the first one's.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "interne.hpp"
#include "tesku_carnet/cles.hpp"
#include "tesku_carnet/coffre.hpp"
#include "tesku_service/ports/volume.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_service/textes.hpp"

namespace tesku_service::service {

namespace fs = std::filesystem;
using tesku_carnet::carnet::Carnet;

std::string ErreurService::texte() const {
    switch (cas) {
        case Cas::Dossier:
            return "dossier de données : " + detail;
        case Cas::Carnet:
            return "carnet : " + detail;
        case Cas::Demarrage:
            return "démarrage : " + detail;
    }
    return detail;
}

namespace {

ErreurService erreur_dossier(std::string detail) {
    return {ErreurService::Cas::Dossier, std::move(detail)};
}
ErreurService erreur_carnet(std::string detail) {
    return {ErreurService::Cas::Carnet, std::move(detail)};
}
// An error of the journal, its keys or its vault, as the start-up reports it.
template <class E>
ErreurService au_carnet(const E& e) {
    return erreur_carnet(e.texte());
}
ErreurService au_demarrage(const tesku_travaux::courtier::ErreurCourtier& e) {
    return {ErreurService::Cas::Demarrage, std::string(textes::raison_courtier(e))};
}

socle::Resultat<void, std::string> mettre_mode_prive(const fs::path& chemin) {
    while (::chmod(chemin.c_str(), 0700) != 0) {
        if (errno != EINTR) return socle::echec(chemin.string() + " : " + std::strerror(errno));
    }
    return {};
}

// The exclusive lock on the data folder, taken without waiting.
socle::Resultat<socle::Descripteur, ErreurService> verrouiller_dossier(const fs::path& dossier) {
    socle::Descripteur d(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d.valide())
        return socle::echec(erreur_dossier(dossier.string() + " : " + std::strerror(errno)));
    while (::flock(d.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK)
            return socle::echec(
                erreur_dossier("un autre service utilise déjà ce dossier ; rien n'a été changé"));
        return socle::echec(erreur_dossier(dossier.string() + " : " + std::strerror(errno)));
    }
    return d;
}

std::string personne_de(const fs::path& dossier) {
    struct stat st {};
    if (::stat(dossier.c_str(), &st) != 0) return "uid-inconnu";
    return "uid-" + std::to_string(st.st_uid);
}

void rendre_modifiable(const fs::path& chemin) {
    std::error_code ec;
    const auto statut = fs::symlink_status(chemin, ec);
    if (ec || statut.type() != fs::file_type::directory) return;
    // Only directories need to be writable for their entries to be removed.
    (void)::chmod(chemin.c_str(), 0700);
    fs::directory_iterator it(chemin, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) rendre_modifiable(it->path());
}

// Copies and watch journals of an earlier process are of no use once it has gone.
void nettoyer_doubles_restants(const fs::path& racine) {
    for (const char* nom : {"doubles", "journaux"}) {
        const fs::path chemin = racine / nom;
        std::error_code ec;
        (void)fs::symlink_status(chemin, ec);
        if (ec) continue;
        rendre_modifiable(chemin);
        fs::remove_all(chemin, ec);  // what cannot be removed stays; the start goes on
    }
}

// The largest job number the key table knows, so that no new job reuses the id (and the
// keys and undo) of a job whose state file was lost.
std::uint64_t plus_grand_travail(const tesku_carnet::cles::TableCles& table) {
    std::uint64_t plus_grand = 0;
    auto voir = [&](std::string_view id) {
        if (id.size() < 2 || id[0] != 't') return;
        std::uint64_t n = 0;
        const auto [fin, ec] = std::from_chars(id.data() + 1, id.data() + id.size(), n);
        if (ec == std::errc{} && fin == id.data() + id.size()) plus_grand = std::max(plus_grand, n);
    };
    for (const auto& p : table.personnes) {
        for (const auto& t : p.travaux) voir(t.travail);
        for (const auto& t : p.oublies) voir(t.travail);
    }
    return plus_grand;
}

tesku_objets::Reglages reglages_de_depart(const std::string& personne, const EtatService& etat) {
    tesku_objets::Reglages r;
    r.personne = personne;
    r.version = 1;
    r.dossiers_couverts = etat.dossiers_couverts;
    r.mode = tesku_objets::ModeProtection::Toujours;
    r.retention_jours = 30;
    r.crochet_entrees = true;
    r.langue = tesku_objets::Langue::Systeme;
    return r;
}

}  // namespace

std::string texte_donnees(const tesku_revue::ErreurDonnees& e) {
    return std::visit(
        [](const auto& v) {
            using E = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<E, tesku_revue::Illisible>)
                return "données illisibles : " + v.texte;
            else if constexpr (std::is_same_v<E, tesku_revue::Absente>)
                return "donnée absente : " + v.texte;
            else
                return "règle P14 non tenue : " + v.texte;
        },
        e);
}

socle::Resultat<void, std::string> creer_prive(const fs::path& chemin) {
    std::error_code ec;
    fs::create_directories(chemin, ec);
    if (ec) return socle::echec(chemin.string() + " : " + ec.message());
    return mettre_mode_prive(chemin);
}

socle::Resultat<void, ErreurService> Service::preparer_dossier(const fs::path& dossier) {
    std::error_code ec;
    fs::create_directories(dossier, ec);
    if (ec) return socle::echec(erreur_dossier(dossier.string() + " : " + ec.message()));
    dossier_ = fs::canonical(dossier, ec);
    if (ec) return socle::echec(erreur_dossier(dossier.string() + " : " + ec.message()));
    verrou_dossier_ = ESSAYER(verrouiller_dossier(dossier_));
    ESSAYER_AVEC(erreur_dossier, mettre_mode_prive(dossier_));
    personne_ = personne_de(dossier_);
    return {};
}

socle::Resultat<std::uint64_t, ErreurService> Service::ouvrir_carnet() {
    plateforme::Fichiers& fichiers = *fichiers_;
    for (const char* nom : {"coffre", "carnet", "doubles"})
        ESSAYER_AVEC(erreur_dossier, creer_prive(dossier_ / nom));

    auto coffre =
        ESSAYER_AVEC(au_carnet, tesku_carnet::coffre::CoffreFichierNonProtege::ouvrir_ou_creer(
                                    dossier_ / "coffre" / "coffre-dev", fichiers));
    auto cles =
        ESSAYER_AVEC(au_carnet, tesku_carnet::cles::GestionCles::ouvrir(
                                    dossier_ / "carnet" / "cles", std::move(coffre), fichiers));
    const std::uint64_t travail_connu = plus_grand_travail(cles.table());

    const fs::path racine_carnet = dossier_ / "carnet";
    carnet_ = std::shared_ptr<CarnetPartage>(new CarnetPartage{
        {},
        Carnet(racine_carnet, std::move(cles), horloge_,
               std::make_unique<ports::VolumeDuMagasin>(racine_carnet), fichiers)});
    return travail_connu;
}

socle::Resultat<std::uint64_t, ErreurService> Service::remettre_carnet_en_etat() {
    std::lock_guard garde(carnet_->verrou);
    Carnet& c = carnet_->carnet;
    ESSAYER_AVEC(au_carnet, c.magasin().nettoyer_magasin());
    std::vector<std::string> personnes;
    for (const auto& p : c.cles().table().personnes) personnes.push_back(p.personne);
    for (const auto& p : personnes) reparations_carnet_ += ESSAYER_AVEC(au_carnet, c.reparer(p));
    // The most the version store could ever keep; a file larger than that is not carried
    // back (nor read by the freeze), since it could never be undone. A volume that cannot
    // be measured sets no bound.
    const std::uint64_t plafond = c.magasin().etat_disque(personne_).plafond;
    const std::uint64_t taille_max_fichier =
        plafond == 0 ? std::numeric_limits<std::uint64_t>::max() : plafond;
    plafond_lecture_ = taille_max_fichier;
    cle_etat_ = ESSAYER_AVEC(au_carnet, c.cle_de_double(nom_cle_etat));
    return taille_max_fichier;
}

void Service::preparer_doubles(std::uint64_t taille_max_fichier) {
    nettoyer_doubles_restants(dossier_ / "doubles");
    doubles_ = std::make_shared<DoublesPartages>();
    tesku_double::copie::Configuration config_doubles{
        dossier_ / "doubles", &place_, &horloge_doubles_, fichiers_, 0, taille_max_fichier};
    config_doubles.budget_fin = taille_max_fichier;
    for (const char* nom : {"HOME", "USERPROFILE"})
        if (const char* maison = std::getenv(nom); maison && *maison && !config_doubles.maison)
            config_doubles.maison = maison;
    doubles_->fournisseur =
        std::make_unique<tesku_double::copie::FournisseurCopie>(std::move(config_doubles));
    doubles_->reprises = dossier_ / "reprises";
}

// The person's assistant account, its network filters and the block on virtual machines.
socle::Resultat<void, ErreurService> Service::preparer_compte() {
    compte_ = ESSAYER_AVEC(au_demarrage,
                           courtier_.creer_compte(personne_, 1, "Assistant (Gruvelin)", 0, 0));
    ESSAYER_AVEC(au_demarrage, courtier_.poser_filtres(0, 1, 0, compte_));
    ESSAYER_AVEC(au_demarrage, courtier_.bloquer_vm(personne_, 1, 0, 1, 0));
    reference_profil_ = tesku_travaux::profil::ReferenceProfil::depuis(ESSAYER_AVEC(
        au_demarrage,
        courtier_.inventorier_persistance(personne_, 1, tesku_travaux::courtier::Inventorier{})));
    return {};
}

socle::Resultat<void, ErreurService> Service::charger_porte() {
    auto porte = tesku_porte::porte::Porte::nouvelle(
        tesku_porte::regles::JeuRegles::demonstrateur(), horloge_);
    if (!porte) {
        const std::string detail = std::visit(
            [](const auto& e) -> std::string {
                using E = std::decay_t<decltype(e)>;
                namespace er = tesku_porte::regles::erreur;
                if constexpr (std::is_same_v<E, er::SignatureInvalide>)
                    return "signature des règles invalide (QZ-P09)";
                else if constexpr (std::is_same_v<E, er::Illisibles>)
                    return "règles illisibles (QZ-P09) : " + e.texte;
                else
                    return "règles incohérentes (QZ-P09) : " + e.texte;
            },
            porte.error());
        return socle::echec(ErreurService{ErreurService::Cas::Demarrage, detail});
    }
    porte_.emplace(std::move(*porte));
    return {};
}

void Service::reprendre_couverts_et_retenues() {
    couverts_ = std::make_shared<DossiersCouverts>();
    {
        std::lock_guard garde(couverts_->verrou);
        for (const auto& d : etat_.dossiers_couverts) couverts_->dossiers.insert(d);
        for (const auto& [travail, d] : etat_.racines) couverts_->dossiers.insert(d);
    }
    tube_ = "tesku-api-" + personne_;
    carnet_porte_.emplace(adaptateurs::CarnetDePorte::nouveau(carnet_, personne_));
    porte_->file().reprendre_numeros(etat_.reserve_retenues);
    // A reserve that cannot be written leaves the entry to be journalled all the same: the
    // record of what was held matters more than its number.
    carnet_porte_->avant_chaque_retenue([this] { (void)reserver_retenues(); });
}

socle::Resultat<std::unique_ptr<Service>, ErreurService> Service::ouvrir(
    const fs::path& dossier, std::shared_ptr<const tesku_objets::temps::Horloge> horloge,
    plateforme::Fichiers& fichiers) {
    std::unique_ptr<Service> s(new Service());
    s->fichiers_ = &fichiers;
    ESSAYER(s->preparer_dossier(dossier));
    s->horloge_ = horloge ? std::move(horloge)
                          : std::make_shared<const tesku_objets::temps::HorlogeSysteme>();

    const std::uint64_t travail_connu = ESSAYER(s->ouvrir_carnet());
    // Plans left by an earlier process are read before anything is cleaned up: their jobs'
    // versions and their copies are needed to finish them.
    s->proteger_plans_stockes();
    const std::uint64_t taille_max_fichier = ESSAYER(s->remettre_carnet_en_etat());

    s->etat_ = lire_etat(s->dossier_, *s->cle_etat_);
    retirer_restes_etat(fichiers, s->dossier_);
    s->preparer_doubles(taille_max_fichier);
    auto donnees = tesku_revue::Donnees::embarquees();
    if (!donnees)
        return socle::echec(
            ErreurService{ErreurService::Cas::Demarrage, texte_donnees(donnees.error())});
    s->donnees_revue_.emplace(std::move(*donnees));

    s->presence_.emplace(
        tesku_travaux::presence::ServicePresence::nouveau(s->verificateur_, s->alea_));
    s->compteur_travaux_ = std::max(s->etat_.compteur_travaux, travail_connu);
    ESSAYER(s->preparer_compte());
    s->reglages_ =
        tesku_travaux::reglages::MagasinReglages::creer(reglages_de_depart(s->personne_, s->etat_));
    if (s->etat_.cle_presence) {
        // A saved key that no longer forms a key is left in the state and not installed.
        if (auto cle = tesku_travaux::presence::ClePublique::nouvelle(s->etat_.type_cle_presence,
                                                                      *s->etat_.cle_presence))
            s->presence_->remplacer_cle(s->personne_, std::move(*cle));
    }

    ESSAYER(s->charger_porte());
    s->reprendre_couverts_et_retenues();
    s->reprendre_plans();
    return s;
}

}  // namespace tesku_service::service
