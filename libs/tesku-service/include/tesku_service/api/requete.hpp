// The service's requests: 24 verbs, internally tagged by "verbe", inside the envelope
// {"schema": 1, "requete": ...}. The reader takes the verb straight from the input, holds the
// other entries and reads the verb's fields from them, so keys may come in any order, by name
// or position, and a request may also come as an array [verb, fields...].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tesku_service/api/vues.hpp"

namespace tesku_service::api {

using Octets = std::vector<std::uint8_t>;
using PaireVersion = std::pair<std::uint16_t, std::uint16_t>;
using PaireTextes = std::pair<std::string, std::string>;

namespace requetes {

// Gives a verb with fields its tag, its equality and, by forme_tableau, the array form. There, as
// with keys given by position, a field is known by its rank in `champs`, so reordering the table
// or inserting in its middle changes what a peer's positions mean. TravauxFin, for instance, may
// come as ["travaux_fin", "t1", 0], with `travail` first and `code_sortie` second.
#define TESKU_VERBE(Type, nom)                            \
    static constexpr std::string_view nom_variante = nom; \
    static constexpr std::string_view nom_type = #Type;   \
    static constexpr bool forme_tableau = true;           \
    friend bool operator==(const Type&, const Type&) = default

// For verbs that carry nothing but their tag: `unite` takes the place of a `champs` table, and the
// array form is not declared.
#define TESKU_VERBE_SANS_CHAMP(Type, nom)                 \
    static constexpr std::string_view nom_variante = nom; \
    static constexpr bool unite = true;                   \
    friend bool operator==(const Type&, const Type&) = default

struct MoteurVersion {
    // std::pair orders by the first number, then the second, so 1, 9 comes before 2, 0. Nothing in
    // the type requires min to be at most max.
    PaireVersion min{};
    PaireVersion max{};
    TESKU_VERBE(MoteurVersion, "moteur_version");
    static constexpr auto champs = std::tuple{cbor::champ("min", &MoteurVersion::min),
                                              cbor::champ("max", &MoteurVersion::max)};
};
// The same name and tag exist among the replies; the namespaces requetes and reponses keep the
// types apart, and the keys "verbe" and "reponse" the tags.
struct PresenceEtat {
    TESKU_VERBE_SANS_CHAMP(PresenceEtat, "presence_etat");
};
struct PresenceEnregistrerCle {
    Octets cle_publique;
    // Declared with champ_defaut, which lets a request omit this key; cle_publique is declared
    // with plain champ.
    TypeCle type_cle = TypeCle::Ed25519;
    TESKU_VERBE(PresenceEnregistrerCle, "presence_enregistrer_cle");
    static constexpr auto champs =
        std::tuple{cbor::champ("cle_publique", &PresenceEnregistrerCle::cle_publique),
                   cbor::champ_defaut("type_cle", &PresenceEnregistrerCle::type_cle)};
};
struct PresenceRepondre {
    // A vector, so the type does not fix the length, whereas Defi::nonce holds exactly 32 bytes.
    Octets nonce;
    // No signature is written as null and an empty one as an empty array, so the two stay distinct
    // across the socket.
    std::optional<Octets> signature;
    TESKU_VERBE(PresenceRepondre, "presence_repondre");
    static constexpr auto champs =
        std::tuple{cbor::champ("nonce", &PresenceRepondre::nonce),
                   cbor::champ("signature", &PresenceRepondre::signature)};
};
struct ReglagesAjouterDossier {
    std::string dossier;
    // Optional in each of the seven verbs that have it, so a request can be built without a proof
    // and then copied with one by Requete::avec_preuve.
    std::optional<Octets> preuve;
    TESKU_VERBE(ReglagesAjouterDossier, "reglages_ajouter_dossier");
    static constexpr auto champs =
        std::tuple{cbor::champ("dossier", &ReglagesAjouterDossier::dossier),
                   cbor::champ("preuve", &ReglagesAjouterDossier::preuve)};
};
struct TravauxOuvrir {
    std::string dossier;
    std::string assistant;
    TESKU_VERBE(TravauxOuvrir, "travaux_ouvrir");
    static constexpr auto champs = std::tuple{cbor::champ("dossier", &TravauxOuvrir::dossier),
                                              cbor::champ("assistant", &TravauxOuvrir::assistant)};
};
struct TravauxFin {
    std::string travail;
    // An exit code of 0 and no exit code are different values: the first is written as 0, the
    // second as null. The type is signed, so negative codes fit.
    std::optional<std::int32_t> code_sortie;
    TESKU_VERBE(TravauxFin, "travaux_fin");
    static constexpr auto champs = std::tuple{cbor::champ("travail", &TravauxFin::travail),
                                              cbor::champ("code_sortie", &TravauxFin::code_sortie)};
};
struct TravauxLister {
    TESKU_VERBE_SANS_CHAMP(TravauxLister, "travaux_lister");
};
struct RevueCartes {
    std::optional<std::string> travail;
    TESKU_VERBE(RevueCartes, "revue_cartes");
    static constexpr auto champs = std::tuple{cbor::champ("travail", &RevueCartes::travail)};
};
struct RevueDecider {
    std::string travail;
    std::string carte;
    // Garder is where a record built in code starts. The field uses champ, not champ_defaut, so it
    // is not marked as one that a request may omit.
    Choix choix = Choix::Garder;
    TESKU_VERBE(RevueDecider, "revue_decider");
    static constexpr auto champs = std::tuple{cbor::champ("travail", &RevueDecider::travail),
                                              cbor::champ("carte", &RevueDecider::carte),
                                              cbor::champ("choix", &RevueDecider::choix)};
};
struct RevueGarderLeReste {
    std::string travail;
    TESKU_VERBE(RevueGarderLeReste, "revue_garder_le_reste");
    static constexpr auto champs = std::tuple{cbor::champ("travail", &RevueGarderLeReste::travail)};
};
struct RevueToutJeter {
    std::string travail;
    TESKU_VERBE(RevueToutJeter, "revue_tout_jeter");
    static constexpr auto champs = std::tuple{cbor::champ("travail", &RevueToutJeter::travail)};
};
struct RevueDetail {
    std::string travail;
    std::string carte;
    // A path of the card to put first, so that any file of a large card can be looked at.
    std::optional<std::string> chemin;
    TESKU_VERBE(RevueDetail, "revue_detail");
    static constexpr auto champs = std::tuple{cbor::champ("travail", &RevueDetail::travail),
                                              cbor::champ("carte", &RevueDetail::carte),
                                              cbor::champ("chemin", &RevueDetail::chemin)};
};
struct RevueAppliquer {
    std::string travail;
    std::optional<Octets> preuve;
    TESKU_VERBE(RevueAppliquer, "revue_appliquer");
    static constexpr auto champs = std::tuple{cbor::champ("travail", &RevueAppliquer::travail),
                                              cbor::champ("preuve", &RevueAppliquer::preuve)};
};
struct CarnetLire {
    std::optional<std::string> travail;
    std::optional<Octets> preuve;
    TESKU_VERBE(CarnetLire, "carnet_lire");
    static constexpr auto champs = std::tuple{cbor::champ("travail", &CarnetLire::travail),
                                              cbor::champ("preuve", &CarnetLire::preuve)};
};
struct CarnetVerifier {
    std::optional<Octets> preuve;
    TESKU_VERBE(CarnetVerifier, "carnet_verifier");
    static constexpr auto champs = std::tuple{cbor::champ("preuve", &CarnetVerifier::preuve)};
};
// Keyed by the job, while RetourChoisir and RetourExecuter are keyed by the plan; VuePlan, the
// body of the PlanRetour reply, carries both texts.
struct RetourPlan {
    std::string travail;
    std::optional<Octets> preuve;
    TESKU_VERBE(RetourPlan, "retour_plan");
    static constexpr auto champs = std::tuple{cbor::champ("travail", &RetourPlan::travail),
                                              cbor::champ("preuve", &RetourPlan::preuve)};
};
struct RetourChoisir {
    std::string plan;
    // A list of pairs and not a map, so the order is kept and two pairs with the same first text
    // can both be held.
    std::vector<PaireTextes> choix;
    TESKU_VERBE(RetourChoisir, "retour_choisir");
    static constexpr auto champs = std::tuple{cbor::champ("plan", &RetourChoisir::plan),
                                              cbor::champ("choix", &RetourChoisir::choix)};
};
struct RetourEtat {
    std::string travail;
    TESKU_VERBE(RetourEtat, "retour_etat");
    static constexpr auto champs = std::tuple{cbor::champ("travail", &RetourEtat::travail)};
};
struct RetourRestaurer {
    std::string travail;
    std::vector<std::string> chemins;
    std::optional<Octets> preuve;
    TESKU_VERBE(RetourRestaurer, "retour_restaurer");
    static constexpr auto champs = std::tuple{cbor::champ("travail", &RetourRestaurer::travail),
                                              cbor::champ("chemins", &RetourRestaurer::chemins),
                                              cbor::champ("preuve", &RetourRestaurer::preuve)};
};
struct RetourExecuter {
    std::string plan;
    std::optional<Octets> preuve;
    TESKU_VERBE(RetourExecuter, "retour_executer");
    static constexpr auto champs = std::tuple{cbor::champ("plan", &RetourExecuter::plan),
                                              cbor::champ("preuve", &RetourExecuter::preuve)};
};
struct PorteRetenues {
    std::optional<std::string> travail;
    TESKU_VERBE(PorteRetenues, "porte_retenues");
    static constexpr auto champs = std::tuple{cbor::champ("travail", &PorteRetenues::travail)};
};
struct PorteRefuser {
    std::string action;
    TESKU_VERBE(PorteRefuser, "porte_refuser");
    static constexpr auto champs = std::tuple{cbor::champ("action", &PorteRefuser::action)};
};
struct PorteEnvoiEssai {
    std::string travail;
    std::string methode;
    std::string hote;
    std::string chemin;
    // A list, since HTTP lets a header name occur more than once and a map with unique keys would
    // lose the repeats.
    std::vector<PaireTextes> en_tetes;
    // Written as an array of integers: in CBOR a value from 0 to 23 takes one byte and one from 24
    // to 255 takes two. A body of 600,000 bytes all above 23 thus takes about 1.2 million, over
    // the 1 Mo cap, though the raw bytes would fit.
    Octets corps;
    TESKU_VERBE(PorteEnvoiEssai, "porte_envoi_essai");
    static constexpr auto champs = std::tuple{cbor::champ("travail", &PorteEnvoiEssai::travail),
                                              cbor::champ("methode", &PorteEnvoiEssai::methode),
                                              cbor::champ("hote", &PorteEnvoiEssai::hote),
                                              cbor::champ("chemin", &PorteEnvoiEssai::chemin),
                                              cbor::champ("en_tetes", &PorteEnvoiEssai::en_tetes),
                                              cbor::champ("corps", &PorteEnvoiEssai::corps)};
};

#undef TESKU_VERBE
#undef TESKU_VERBE_SANS_CHAMP

using Variantes =
    std::variant<MoteurVersion, PresenceEtat, PresenceEnregistrerCle, PresenceRepondre,
                 ReglagesAjouterDossier, TravauxOuvrir, TravauxFin, TravauxLister, RevueCartes,
                 RevueDecider, RevueGarderLeReste, RevueToutJeter, RevueDetail, RevueAppliquer,
                 CarnetLire, CarnetVerifier, RetourPlan, RetourChoisir, RetourEtat, RetourRestaurer,
                 RetourExecuter, PorteRetenues, PorteRefuser, PorteEnvoiEssai>;

}  // namespace requetes

// A default-built request holds MoteurVersion, the first alternative, with its four numbers at 0.
// The order in Variantes decides this default and index(), not the wire, where the verb goes by
// name. A new verb needs its struct, its entry in Variantes and, to be written Requete::Name, an
// alias here.
struct Requete : requetes::Variantes {
    using variant::variant;
    using MoteurVersion = requetes::MoteurVersion;
    using PresenceEtat = requetes::PresenceEtat;
    using PresenceEnregistrerCle = requetes::PresenceEnregistrerCle;
    using PresenceRepondre = requetes::PresenceRepondre;
    using ReglagesAjouterDossier = requetes::ReglagesAjouterDossier;
    using TravauxOuvrir = requetes::TravauxOuvrir;
    using TravauxFin = requetes::TravauxFin;
    using TravauxLister = requetes::TravauxLister;
    using RevueCartes = requetes::RevueCartes;
    using RevueDecider = requetes::RevueDecider;
    using RevueGarderLeReste = requetes::RevueGarderLeReste;
    using RevueToutJeter = requetes::RevueToutJeter;
    using RevueDetail = requetes::RevueDetail;
    using RevueAppliquer = requetes::RevueAppliquer;
    using CarnetLire = requetes::CarnetLire;
    using CarnetVerifier = requetes::CarnetVerifier;
    using RetourPlan = requetes::RetourPlan;
    using RetourChoisir = requetes::RetourChoisir;
    using RetourEtat = requetes::RetourEtat;
    using RetourRestaurer = requetes::RetourRestaurer;
    using RetourExecuter = requetes::RetourExecuter;
    using PorteRetenues = requetes::PorteRetenues;
    using PorteRefuser = requetes::PorteRefuser;
    using PorteEnvoiEssai = requetes::PorteEnvoiEssai;

    // The verb sits in the same map as the fields: TravauxFin with job "t1" and code 0 gives
    // {"verbe": "travaux_fin", "travail": "t1", "code_sortie": 0}, and TravauxLister just
    // {"verbe": "travaux_lister"}. A verb's field therefore cannot use the key "verbe".
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Interne;
    static constexpr bool etiquette_directe = true;
    static constexpr std::string_view cle_etiquette = "verbe";
    // The key is repeated by hand in this text, and the union's name in `description`, so a change
    // to cle_etiquette or nom_union has to be made there too.
    static constexpr std::string_view attendu_cle = "a type tag `verbe` or any other value";
    static constexpr std::string_view nom_union = "Requete";
    static constexpr std::string_view description = "internally tagged enum Requete";

    // A copy carrying `preuve` for the verbs that take a proof (replacing any it had); other
    // verbs are copied unchanged and the proof is dropped.
    [[nodiscard]] Requete avec_preuve(Octets preuve) const;

    // Equality covers the proof: a request and its avec_preuve copy differ once a proof was added
    // or changed.
    friend bool operator==(const Requete&, const Requete&) = default;
};

// The only schema this service speaks.
inline constexpr std::uint16_t schema_courant = 1;

// encoder_requete takes a bare Requete and writes it in this envelope; decoder_requete hands the
// envelope back, so its caller sees the schema number that the peer sent.
struct EnveloppeRequete {
    // Starts at the current schema, so only `requete` has to be set when building one. The field
    // can hold up to 65535 and the record has no check of its own, so a decoded envelope is not
    // thereby known to be schema 1.
    std::uint16_t schema = schema_courant;
    Requete requete;

    friend bool operator==(const EnveloppeRequete&, const EnveloppeRequete&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("schema", &EnveloppeRequete::schema),
                                              cbor::champ("requete", &EnveloppeRequete::requete)};
};

}  // namespace tesku_service::api
