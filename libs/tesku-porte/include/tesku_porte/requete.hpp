// One outgoing send of a job as the gate sees it: an HTTP request, or a mail send when it
// carries an envelope, with the fingerprints that identify a request and a run of requests.
// Nothing here sends anything; no operation fails, and "not found" is an absent result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tesku_objets/condense.hpp"

namespace tesku_porte::requete {

using tesku_objets::condense::Condense;

struct EnveloppeCourriel {
    std::string expediteur;
    std::vector<std::string> destinataires;  // in order
    friend bool operator==(const EnveloppeCourriel&, const EnveloppeCourriel&) = default;
};

// One header pair; several pairs may share a name. The value is bytes.
struct EnTete {
    std::string nom;
    std::string valeur;
    friend bool operator==(const EnTete&, const EnTete&) = default;
};

struct Requete {
    std::string methode;
    std::string hote;
    std::uint16_t port = 0;
    std::string chemin;  // with its query
    std::vector<EnTete> en_tetes;
    std::string corps;  // the bytes the gate examines
    // The size that counts in the total size, the fingerprint and the volume rule; set by the
    // builder, and not always the length of `corps`.
    std::uint64_t taille_corps = 0;
    std::optional<EnveloppeCourriel> courriel;
    std::optional<std::string> page;  // host of the page the request is made for

    friend bool operator==(const Requete&, const Requete&) = default;

    // The method upper-cased (ASCII), the host as given, "/" for an empty path.
    [[nodiscard]] static Requete http(std::string_view methode, std::string_view hote,
                                      std::uint16_t port, std::string_view chemin);

    [[nodiscard]] std::string url() const;
    // Header names are compared ASCII case-insensitively; only the first pair counts.
    [[nodiscard]] std::optional<std::string_view> en_tete(std::string_view nom) const;
    // The value as UTF-8 (invalid sequences replaced), Unicode white space trimmed.
    [[nodiscard]] std::optional<std::string> en_tete_texte(std::string_view nom) const;
    // The host without a port ("tracker.example" of "tracker.example:443"): what the gate judges.
    [[nodiscard]] std::string_view hote_seul() const;
    [[nodiscard]] std::string_view chemin_seul() const;
    [[nodiscard]] std::string_view chaine_requete() const;
    // The host of the page, without a port.
    [[nodiscard]] std::optional<std::string> page_declaree() const;
    // 12 + method + path + body size + each header's name, value and 4; saturating.
    [[nodiscard]] std::uint64_t taille_totale() const;
    [[nodiscard]] bool demande_websocket() const;
    [[nodiscard]] Condense empreinte() const;
};

// The host of a URL, lower-cased (ASCII), without user part or port.
[[nodiscard]] std::optional<std::string> hote_d_url(std::string_view url);

// A host as a sender may write it, without a user part or a port: trimmed, cut after the last
// "@", then before the first ":" unless it is an IPv6 address (kept in its brackets, whatever
// follows the "]"). A client handed such an authority connects to that host.
[[nodiscard]] std::string_view hote_sans_port(std::string_view hote);

// The fingerprint of a run of request fingerprints, in the order given.
[[nodiscard]] Condense empreinte_de_suite(std::span<const Condense> empreintes);

}  // namespace tesku_porte::requete
