// The bridge between the launcher and the terminal that started its shell: one framed request
// and one framed answer per connection on a private Unix socket, checked against the
// terminal's token. The launcher asks for a folder to be covered and announces a job's start
// and end; the terminal's panel decides the answers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "orvel_tesku/canal.hpp"
#include "plateforme/erreur.hpp"
#include "socle/descripteur.hpp"
#include "socle/resultat.hpp"
#include "tesku_objets/cbor/champs.hpp"
#include "tesku_objets/cbor/erreur.hpp"
#include "tesku_objets/cbor/lecteur.hpp"

namespace orvel_tesku::pont {

namespace cbor = tesku_objets::cbor;

struct Couvrir {
    std::string dossier;
    std::string assistant;
    static constexpr std::string_view nom_variante = "couvrir";
    static constexpr auto champs = std::tuple{cbor::champ("dossier", &Couvrir::dossier),
                                              cbor::champ("assistant", &Couvrir::assistant)};
    friend bool operator==(const Couvrir&, const Couvrir&) = default;
};
struct TravailOuvert {
    std::string travail;
    std::string assistant;
    std::string dossier;
    std::string double_;
    static constexpr std::string_view nom_variante = "travail_ouvert";
    static constexpr auto champs = std::tuple{cbor::champ("travail", &TravailOuvert::travail),
                                              cbor::champ("assistant", &TravailOuvert::assistant),
                                              cbor::champ("dossier", &TravailOuvert::dossier),
                                              cbor::champ("double", &TravailOuvert::double_)};
    friend bool operator==(const TravailOuvert&, const TravailOuvert&) = default;
};
struct TravailFini {
    std::string travail;
    // Why the program could not be started, when it could not: the job then changed nothing
    // because nothing ran, which no review can tell. Written only when there is one, and
    // optional at the end of the array form, so that the message reads as it always did.
    std::optional<std::string> non_lance = std::nullopt;
    static constexpr std::string_view nom_variante = "travail_fini";
    static constexpr auto champs = std::tuple{
        cbor::champ("travail", &TravailFini::travail),
        cbor::Champ<TravailFini, std::optional<std::string>>{
            "non_lance", &TravailFini::non_lance, {.defaut = true, .omis_si_vide = true}}};
    friend bool operator==(const TravailFini&, const TravailFini&) = default;
};

// A request, tagged under "genre" (anywhere in its map, or first in its array form). The
// tag is found in one pass, its other entries held, so that fields may also be named by
// their position.
struct DemandePont : std::variant<Couvrir, TravailOuvert, TravailFini> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Interne;
    static constexpr bool etiquette_directe = true;
    static constexpr std::string_view cle_etiquette = "genre";
    static constexpr std::string_view attendu_cle = "a type tag `genre` or any other value";
    static constexpr std::string_view nom_union = "DemandePont";
    static constexpr std::string_view description = "internally tagged enum DemandePont";
};

struct Accord {
    static constexpr std::string_view nom_variante = "accord";
    static constexpr bool unite = true;
    friend bool operator==(const Accord&, const Accord&) = default;
};
struct Refus {
    std::string message;
    static constexpr std::string_view nom_variante = "refus";
    static constexpr auto champs = std::tuple{cbor::champ("message", &Refus::message)};
    friend bool operator==(const Refus&, const Refus&) = default;
};
// An answer, read in the same shapes as a request.
struct ReponsePont : std::variant<Accord, Refus> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Interne;
    static constexpr bool etiquette_directe = true;
    static constexpr std::string_view cle_etiquette = "genre";
    static constexpr std::string_view attendu_cle = "a type tag `genre` or any other value";
    static constexpr std::string_view nom_union = "ReponsePont";
    static constexpr std::string_view description = "internally tagged enum ReponsePont";
};

struct EnveloppePont {
    std::string jeton;
    std::optional<std::uint64_t> session;
    DemandePont demande;
    static constexpr auto champs = std::tuple{cbor::champ("jeton", &EnveloppePont::jeton),
                                              cbor::champ("session", &EnveloppePont::session),
                                              cbor::champ("demande", &EnveloppePont::demande)};
};

// What a connection hands to the panel: the request and the one answer it waits for.
struct DemandeRecue {
    std::optional<std::uint64_t> session;
    DemandePont demande;
    canal::Emetteur<ReponsePont> reponse;
    // The process that sent the request (a process descriptor), when it could be named; the
    // panel watches a job's launcher through it.
    socle::Descripteur annonceur = {};
};

[[nodiscard]] socle::Resultat<std::vector<std::uint8_t>, cbor::ErreurCbor> encoder_enveloppe(
    const EnveloppePont& e);
[[nodiscard]] cbor::ResultatLecture<EnveloppePont> decoder_enveloppe(
    std::span<const std::uint8_t> corps);
[[nodiscard]] socle::Resultat<std::vector<std::uint8_t>, cbor::ErreurCbor> encoder_reponse(
    const ReponsePont& r);
[[nodiscard]] cbor::ResultatLecture<ReponsePont> decoder_reponse(
    std::span<const std::uint8_t> corps);

// 32 lower-case hexadecimal digits from the system's random source.
[[nodiscard]] std::string jeton_neuf();

// Listens at `chemin` (bound, made 0600, then listening) and serves each connection on a
// thread of its own, handing valid requests with the right token to `envoi`.
[[nodiscard]] socle::Resultat<void, plateforme::ErreurSysteme> ecouter(
    const std::filesystem::path& chemin, std::string jeton, canal::Emetteur<DemandeRecue> envoi);

// One request to the terminal at `chemin`: the answer, or a text saying what failed. Nothing is
// sent unless the socket's owner is the launcher's own user.
[[nodiscard]] socle::Resultat<ReponsePont, std::string> demander(
    const std::filesystem::path& chemin, const std::string& jeton,
    std::optional<std::uint64_t> session, const DemandePont& demande);

// The launcher's bridge: `demander` with its environment's path, token and session, every
// failure becoming a refusal.
class RappelPont {
  public:
    RappelPont(std::filesystem::path chemin, std::string jeton,
               std::optional<std::uint64_t> session)
        : chemin_(std::move(chemin)), jeton_(std::move(jeton)), session_(session) {}
    [[nodiscard]] ReponsePont operator()(const DemandePont& demande) const;

  private:
    std::filesystem::path chemin_;
    std::string jeton_;
    std::optional<std::uint64_t> session_;
};

}  // namespace orvel_tesku::pont
