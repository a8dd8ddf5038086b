// The records that the service's replies carry, the value lists they name and the dialect of
// the service socket. Each record declares its fields once, in wire order; the codec derives
// the writer (every field present, absent values as null, bytes as integer arrays) and both
// readers from that table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tesku_objets/cbor/lectures.hpp"
#include "tesku_objets/listes.hpp"

namespace tesku_service::api {

namespace cbor = tesku_objets::cbor;

using tesku_objets::Choix;
using tesku_objets::ClasseAction;
using tesku_objets::Couleur;
using tesku_objets::EtatAction;
using tesku_objets::EtatTravail;
using tesku_objets::TypeCle;
using tesku_objets::VerbeDefi;

// Readers accept more than the plain form the writers produce; in direct reading they are
// stricter than the shared socket dialect: no array form, bare bodies, bounded names, byte
// strings read element by element.
inline constexpr cbor::Dialecte dialecte_api{
    .octets_en_chaine = false,
    .cles_inconnues_refusees = false,
    .attendu_octets = "array",
    .octets_bornes = false,
    .nom_en_chaine_octets = false,
    .nom_en_map = true,
    .etiquettes_sautees = true,
    .tableaux_tamponnes_seulement = true,
    .corps_variante_brut = true,
    .noms_bornes = true,
    .chaines_en_elements = true,
};

// A presence challenge as it crosses the socket; the signed message is built from these six
// values by both ends.
struct Defi {
    std::array<std::uint8_t, 32> nonce{};
    std::string personne;
    std::string tube;
    VerbeDefi verbe = VerbeDefi::DecisionAction;
    std::string valeur;
    std::uint64_t emis = 0;

    friend bool operator==(const Defi&, const Defi&) = default;
    static constexpr std::string_view description = "struct Defi";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs =
        std::tuple{cbor::champ("nonce", &Defi::nonce),   cbor::champ("personne", &Defi::personne),
                   cbor::champ("tube", &Defi::tube),     cbor::champ("verbe", &Defi::verbe),
                   cbor::champ("valeur", &Defi::valeur), cbor::champ("emis", &Defi::emis)};
};

struct VueTravail {
    std::string id;
    EtatTravail etat = EtatTravail::Prepare;
    std::string assistant;
    std::optional<std::string> dossier;
    std::uint64_t debut_ms = 0;

    friend bool operator==(const VueTravail&, const VueTravail&) = default;
    static constexpr std::string_view description = "struct VueTravail";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs =
        std::tuple{cbor::champ("id", &VueTravail::id), cbor::champ("etat", &VueTravail::etat),
                   cbor::champ("assistant", &VueTravail::assistant),
                   cbor::champ("dossier", &VueTravail::dossier),
                   cbor::champ("debut_ms", &VueTravail::debut_ms)};
};

struct VueCarte {
    std::string id;
    Couleur couleur = Couleur::Vert;
    std::optional<std::string> regle;
    std::string titre;
    std::vector<std::string> lignes;
    std::vector<std::pair<Choix, std::string>> choix;
    std::optional<std::string> conseil;
    std::optional<std::string> citation;
    std::vector<std::string> consequences;
    std::optional<Choix> decision;
    bool en_attente = false;
    bool dans_la_fenetre = false;
    std::vector<std::string> chemins;
    // (former path, path) of each file of the card that was moved or renamed. Written after
    // the thirteen fields peers already know, who skip it, and only when there is one, so
    // that a card without a move keeps its bytes; a missing one reads as none.
    std::vector<std::pair<std::string, std::string>> renommages;

    friend bool operator==(const VueCarte&, const VueCarte&) = default;
    static constexpr std::string_view description = "struct VueCarte";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs = std::tuple{
        cbor::champ("id", &VueCarte::id),
        cbor::champ("couleur", &VueCarte::couleur),
        cbor::champ("regle", &VueCarte::regle),
        cbor::champ("titre", &VueCarte::titre),
        cbor::champ("lignes", &VueCarte::lignes),
        cbor::champ("choix", &VueCarte::choix),
        cbor::champ("conseil", &VueCarte::conseil),
        cbor::champ("citation", &VueCarte::citation),
        cbor::champ("consequences", &VueCarte::consequences),
        cbor::champ("decision", &VueCarte::decision),
        cbor::champ("en_attente", &VueCarte::en_attente),
        cbor::champ("dans_la_fenetre", &VueCarte::dans_la_fenetre),
        cbor::champ("chemins", &VueCarte::chemins),
        cbor::Champ<VueCarte, std::vector<std::pair<std::string, std::string>>>{
            "renommages", &VueCarte::renommages, {.defaut = true, .omis_si_vide = true}}};
};

struct VueRevue {
    std::string travail;
    EtatTravail etat = EtatTravail::EnRevue;
    bool complet = false;
    bool tout_vert = false;
    bool depassement = false;
    std::vector<VueCarte> cartes;

    friend bool operator==(const VueRevue&, const VueRevue&) = default;
    static constexpr std::string_view description = "struct VueRevue";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs = std::tuple{cbor::champ("travail", &VueRevue::travail),
                                              cbor::champ("etat", &VueRevue::etat),
                                              cbor::champ("complet", &VueRevue::complet),
                                              cbor::champ("tout_vert", &VueRevue::tout_vert),
                                              cbor::champ("depassement", &VueRevue::depassement),
                                              cbor::champ("cartes", &VueRevue::cartes)};
};

struct VueFichierDetail {
    std::string chemin;
    std::optional<std::vector<std::uint8_t>> reel;
    std::optional<std::uint64_t> taille_reel;
    std::optional<std::vector<std::uint8_t>> double_;
    std::optional<std::uint64_t> taille_double;
    // Where the job changed the file's permission bits: those from before, then the job's.
    // Written after the five fields peers already know, and only when there are some, so
    // that a detail without such a change keeps its bytes; a missing one reads as none.
    std::vector<std::uint32_t> permissions;

    friend bool operator==(const VueFichierDetail&, const VueFichierDetail&) = default;
    static constexpr std::string_view description = "struct VueFichierDetail";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs = std::tuple{
        cbor::champ("chemin", &VueFichierDetail::chemin),
        cbor::champ("reel", &VueFichierDetail::reel),
        cbor::champ("taille_reel", &VueFichierDetail::taille_reel),
        cbor::champ("double", &VueFichierDetail::double_),
        cbor::champ("taille_double", &VueFichierDetail::taille_double),
        cbor::Champ<VueFichierDetail, std::vector<std::uint32_t>>{
            "permissions", &VueFichierDetail::permissions, {.defaut = true, .omis_si_vide = true}}};
};

struct VueDetail {
    std::string travail;
    std::string carte;
    std::vector<VueFichierDetail> fichiers;

    friend bool operator==(const VueDetail&, const VueDetail&) = default;
    static constexpr std::string_view description = "struct VueDetail";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs = std::tuple{cbor::champ("travail", &VueDetail::travail),
                                              cbor::champ("carte", &VueDetail::carte),
                                              cbor::champ("fichiers", &VueDetail::fichiers)};
};

struct VueEntree {
    std::uint64_t n = 0;
    std::string genre;
    std::optional<std::string> travail;
    std::uint64_t instant_ms = 0;
    std::string resume;

    friend bool operator==(const VueEntree&, const VueEntree&) = default;
    static constexpr std::string_view description = "struct VueEntree";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs =
        std::tuple{cbor::champ("n", &VueEntree::n), cbor::champ("genre", &VueEntree::genre),
                   cbor::champ("travail", &VueEntree::travail),
                   cbor::champ("instant_ms", &VueEntree::instant_ms),
                   cbor::champ("resume", &VueEntree::resume)};
};

// One line of a rollback plan; readers take a missing `choix`, `retenu` or `change` (also at
// the end of the array form) as none.
struct LigneVuePlan {
    std::string chemin;
    std::string cas;
    std::string texte;
    std::vector<std::string> choix;
    std::optional<std::string> retenu;
    bool change = false;

    friend bool operator==(const LigneVuePlan&, const LigneVuePlan&) = default;
    static constexpr std::string_view description = "struct LigneVuePlan";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs = std::tuple{cbor::champ("chemin", &LigneVuePlan::chemin),
                                              cbor::champ("cas", &LigneVuePlan::cas),
                                              cbor::champ("texte", &LigneVuePlan::texte),
                                              cbor::champ_defaut("choix", &LigneVuePlan::choix),
                                              cbor::champ_defaut("retenu", &LigneVuePlan::retenu),
                                              cbor::champ_defaut("change", &LigneVuePlan::change)};
};

struct VuePlan {
    std::string plan;
    std::string travail;
    std::vector<LigneVuePlan> lignes;
    std::uint64_t revient = 0;
    std::uint64_t modifie_depuis = 0;
    std::uint64_t ne_peut_pas_revenir = 0;
    std::vector<std::string> non_defaisables;

    friend bool operator==(const VuePlan&, const VuePlan&) = default;
    static constexpr std::string_view description = "struct VuePlan";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs =
        std::tuple{cbor::champ("plan", &VuePlan::plan),
                   cbor::champ("travail", &VuePlan::travail),
                   cbor::champ("lignes", &VuePlan::lignes),
                   cbor::champ("revient", &VuePlan::revient),
                   cbor::champ("modifie_depuis", &VuePlan::modifie_depuis),
                   cbor::champ("ne_peut_pas_revenir", &VuePlan::ne_peut_pas_revenir),
                   cbor::champ("non_defaisables", &VuePlan::non_defaisables)};
};

struct LigneEtat {
    std::string chemin;
    std::string nature;
    std::string etat;
    bool restaurable = false;
    std::optional<std::string> restaurer_sous;
    std::string texte;

    friend bool operator==(const LigneEtat&, const LigneEtat&) = default;
    static constexpr std::string_view description = "struct LigneEtat";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs =
        std::tuple{cbor::champ("chemin", &LigneEtat::chemin),
                   cbor::champ("nature", &LigneEtat::nature),
                   cbor::champ("etat", &LigneEtat::etat),
                   cbor::champ("restaurable", &LigneEtat::restaurable),
                   cbor::champ("restaurer_sous", &LigneEtat::restaurer_sous),
                   cbor::champ("texte", &LigneEtat::texte)};
};

struct VueEtatTravail {
    std::string travail;
    std::vector<LigneEtat> fichiers;

    friend bool operator==(const VueEtatTravail&, const VueEtatTravail&) = default;
    static constexpr std::string_view description = "struct VueEtatTravail";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs = std::tuple{cbor::champ("travail", &VueEtatTravail::travail),
                                              cbor::champ("fichiers", &VueEtatTravail::fichiers)};
};

struct VueAction {
    std::string id;
    std::string travail;
    ClasseAction classe = ClasseAction::Courriel;
    EtatAction etat = EtatAction::Retenue;
    std::optional<std::string> site;
    std::optional<std::string> destinataire;
    std::optional<std::uint64_t> taille;
    std::optional<std::uint32_t> autres_sites;

    friend bool operator==(const VueAction&, const VueAction&) = default;
    static constexpr std::string_view description = "struct VueAction";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs =
        std::tuple{cbor::champ("id", &VueAction::id),
                   cbor::champ("travail", &VueAction::travail),
                   cbor::champ("classe", &VueAction::classe),
                   cbor::champ("etat", &VueAction::etat),
                   cbor::champ("site", &VueAction::site),
                   cbor::champ("destinataire", &VueAction::destinataire),
                   cbor::champ("taille", &VueAction::taille),
                   cbor::champ("autres_sites", &VueAction::autres_sites)};
};

// The name of a list value given as text or bytes, or the unknown-name error listing them all.
template <class E>
cbor::ResultatLecture<E> nom_liste(std::string_view nom) {
    static constexpr auto noms = noms_cbor(E{});
    return static_cast<E>(
        ESSAYER(cbor::detail::resoudre_nom({std::string(nom), {}, true, {}}, noms)));
}

}  // namespace tesku_service::api
