// The service's replies: 19 variants, adjacently tagged {"reponse": name, "corps": body}.
// The service writes the tag first, and the client then reads the body straight from the
// frame; a body that comes first is held and read under the buffered rules once the tag is
// known. Twelve bodies are maps of the variant's own fields; seven carry a view record or a
// list of them, written bare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tesku_service/api/requete.hpp"
#include "tesku_service/api/vues.hpp"

namespace tesku_service::api {

namespace reponses {

// Gives a reply its tag and its equality. nom_type follows the C++ name through #Type, whereas
// nom_variante is the literal given, so renaming a struct leaves the wire tag alone. The `champs`
// table stays outside the macro: a new member must be added there by hand to be carried, while
// operator== compares it either way.
#define TESKU_REPONSE(Type, nom)                          \
    static constexpr std::string_view nom_variante = nom; \
    static constexpr std::string_view nom_type = #Type;   \
    friend bool operator==(const Type&, const Type&) = default

// The member comes first because the initialiser of a static member sees only names declared above
// it. `nom` serves twice, as the tag and as the field name in `champs`; `enveloppe` marks the body
// as that single value, with no map around it. T is one macro argument, so a type with a comma
// between its template parameters would be split in two.
#define TESKU_REPONSE_VUE(Type, nom, T, membre)                                 \
    T membre;                                                                   \
    static constexpr std::string_view nom_variante = nom;                       \
    static constexpr bool enveloppe = true;                                     \
    static constexpr auto champs = std::tuple{cbor::champ(nom, &Type::membre)}; \
    friend bool operator==(const Type&, const Type&) = default

struct Version {
    PaireVersion interface {};
    std::string paquet;
    bool developpement = false;
    TESKU_REPONSE(Version, "version");
    static constexpr auto champs = std::tuple{
        cbor::champ("interface", &Version::interface), cbor::champ("paquet", &Version::paquet),
        cbor::champ("developpement", &Version::developpement)};
};
struct Fait {
    std::string message;
    TESKU_REPONSE(Fait, "fait");
    static constexpr auto champs = std::tuple{cbor::champ("message", &Fait::message)};
};
struct PresenceRequise {
    // Its nonce is fixed at 32 bytes by Defi; the request PresenceRepondre carries a nonce as a
    // vector of free length.
    Defi defi;
    std::string pourquoi;
    TESKU_REPONSE(PresenceRequise, "presence_requise");
    static constexpr auto champs = std::tuple{cbor::champ("defi", &PresenceRequise::defi),
                                              cbor::champ("pourquoi", &PresenceRequise::pourquoi)};
};
struct Preuve {
    Octets reference;
    TESKU_REPONSE(Preuve, "preuve");
    static constexpr auto champs = std::tuple{cbor::champ("reference", &Preuve::reference)};
};
struct PresenceEtat {
    bool cle_enregistree = false;
    TESKU_REPONSE(PresenceEtat, "presence_etat");
    static constexpr auto champs =
        std::tuple{cbor::champ("cle_enregistree", &PresenceEtat::cle_enregistree)};
};
struct TravailOuvert {
    std::string travail;
    // The underscore exists only in C++, where `double` is a keyword; the key on the wire is
    // "double".
    std::string double_;
    TESKU_REPONSE(TravailOuvert, "travail_ouvert");
    static constexpr auto champs = std::tuple{cbor::champ("travail", &TravailOuvert::travail),
                                              cbor::champ("double", &TravailOuvert::double_)};
};
struct FinTravail {
    std::string travail;
    std::uint32_t rouges = 0;
    std::uint32_t oranges = 0;
    std::uint32_t vertes = 0;
    // Sent as a value of its own: nothing in this record ties it to the three counts, so whoever
    // fills the reply sets all four.
    bool tout_vert = false;
    TESKU_REPONSE(FinTravail, "fin_travail");
    static constexpr auto champs = std::tuple{
        cbor::champ("travail", &FinTravail::travail), cbor::champ("rouges", &FinTravail::rouges),
        cbor::champ("oranges", &FinTravail::oranges), cbor::champ("vertes", &FinTravail::vertes),
        cbor::champ("tout_vert", &FinTravail::tout_vert)};
};
// The body is the list itself: with no job it reads {"reponse": "travaux", "corps": []}.
struct Travaux {
    TESKU_REPONSE_VUE(Travaux, "travaux", std::vector<VueTravail>, vues);
};
struct Revue {
    TESKU_REPONSE_VUE(Revue, "revue", VueRevue, vue);
};
struct Detail {
    TESKU_REPONSE_VUE(Detail, "detail", VueDetail, vue);
};
struct Decision {
    bool tout_vert = false;
    bool fatigue = false;
    std::uint32_t en_attente = 0;
    TESKU_REPONSE(Decision, "decision");
    static constexpr auto champs = std::tuple{cbor::champ("tout_vert", &Decision::tout_vert),
                                              cbor::champ("fatigue", &Decision::fatigue),
                                              cbor::champ("en_attente", &Decision::en_attente)};
};
struct Applique {
    bool clos = false;
    std::string message;
    // An empty list is still written, since this field does not ask for omis_si_vide as
    // VueCarte::renommages does.
    std::vector<std::string> incidents;
    TESKU_REPONSE(Applique, "applique");
    static constexpr auto champs =
        std::tuple{cbor::champ("clos", &Applique::clos), cbor::champ("message", &Applique::message),
                   cbor::champ("incidents", &Applique::incidents)};
};
struct Carnet {
    TESKU_REPONSE_VUE(Carnet, "carnet", std::vector<VueEntree>, entrees);
};
struct Integrite {
    bool bon_etat = false;
    std::string message;
    TESKU_REPONSE(Integrite, "integrite");
    static constexpr auto champs = std::tuple{cbor::champ("bon_etat", &Integrite::bon_etat),
                                              cbor::champ("message", &Integrite::message)};
};
struct PlanRetour {
    TESKU_REPONSE_VUE(PlanRetour, "plan_retour", VuePlan, vue);
};
struct EtatTravail {
    TESKU_REPONSE_VUE(EtatTravail, "etat_travail", VueEtatTravail, vue);
};
struct Retenues {
    TESKU_REPONSE_VUE(Retenues, "retenues", std::vector<VueAction>, actions);
};
struct Verdict {
    bool retenu = false;
    // Written as null when there is no action, which stays distinct from an empty text.
    std::optional<std::string> action;
    std::string message;
    TESKU_REPONSE(Verdict, "verdict");
    static constexpr auto champs =
        std::tuple{cbor::champ("retenu", &Verdict::retenu), cbor::champ("action", &Verdict::action),
                   cbor::champ("message", &Verdict::message)};
};
struct Erreur {
    // A plain string, so the type does not limit the codes.
    std::string code;
    std::string message;
    TESKU_REPONSE(Erreur, "erreur");
    static constexpr auto champs =
        std::tuple{cbor::champ("code", &Erreur::code), cbor::champ("message", &Erreur::message)};
};

#undef TESKU_REPONSE
#undef TESKU_REPONSE_VUE

using Variantes = std::variant<Version, Fait, PresenceRequise, Preuve, PresenceEtat, TravailOuvert,
                               FinTravail, Travaux, Revue, Detail, Decision, Applique, Carnet,
                               Integrite, PlanRetour, EtatTravail, Retenues, Verdict, Erreur>;

}  // namespace reponses

// A type of its own over the variant, which holds the tagging constants beside it. The inherited
// constructors let an alternative convert to a Reponse, as erreur() relies on when it returns. A
// default-built one holds Version, the first alternative, with both numbers at 0. A new reply
// needs its struct, its entry in Variantes and, to be written Reponse::Name, an alias here.
struct Reponse : reponses::Variantes {
    using variant::variant;
    using Version = reponses::Version;
    using Fait = reponses::Fait;
    using PresenceRequise = reponses::PresenceRequise;
    using Preuve = reponses::Preuve;
    using PresenceEtat = reponses::PresenceEtat;
    using TravailOuvert = reponses::TravailOuvert;
    using FinTravail = reponses::FinTravail;
    using Travaux = reponses::Travaux;
    using Revue = reponses::Revue;
    using Detail = reponses::Detail;
    using Decision = reponses::Decision;
    using Applique = reponses::Applique;
    using Carnet = reponses::Carnet;
    using Integrite = reponses::Integrite;
    using PlanRetour = reponses::PlanRetour;
    using EtatTravail = reponses::EtatTravail;
    using Retenues = reponses::Retenues;
    using Verdict = reponses::Verdict;
    using Erreur = reponses::Erreur;

    // Tag and body go under two keys: Fait with the message "ok" gives {"reponse": "fait",
    // "corps": {"message": "ok"}}.
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Adjacent;
    static constexpr std::string_view cle_etiquette = "reponse";
    static constexpr std::string_view cle_contenu = "corps";
    static constexpr std::string_view nom_union = "Reponse";

    // The error reply; a message already built is moved in, not copied.
    [[nodiscard]] static Reponse erreur(std::string_view code, std::string message) {
        // The code is copied because a string_view does not own its characters; the reply can then
        // outlive the caller's buffer.
        return Erreur{std::string(code), std::move(message)};
    }

    // Compares the variant base: two replies are equal when they hold the same alternative with
    // equal fields.
    friend bool operator==(const Reponse&, const Reponse&) = default;
};

}  // namespace tesku_service::api
