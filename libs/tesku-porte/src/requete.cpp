#include "tesku_porte/requete.hpp"

#include <array>

#include "socle/sature.hpp"
#include "socle/utf8.hpp"
#include "tesku_porte/chaines.hpp"
#include "tesku_porte/domaine.hpp"

namespace tesku_porte::requete {

namespace {

using namespace std::string_view_literals;
using chaines::egal_ascii_sans_casse;

// Domain separation: one text per use, so that no other digest of the system can be taken
// for a request's or a series' fingerprint.
constexpr std::string_view domaine_requete = "gruvelin/porte/requete/1"sv;
constexpr std::string_view domaine_suite = "gruvelin/suite/v01"sv;
static_assert(domaine_requete.size() == 24 && domaine_suite.size() == 18);

void compter(tesku_objets::condense::Hacheur& h, std::uint64_t n) {
    std::array<std::uint8_t, 8> o{};
    for (int i = 7; i >= 0; --i) {
        o[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n & 0xff);
        n >>= 8;
    }
    h.ajouter(o);
}

void encadrer(tesku_objets::condense::Hacheur& h, std::string_view octets) {
    compter(h, octets.size());
    h.ajouter(octets);
}

}  // namespace

Requete Requete::http(std::string_view methode, std::string_view hote, std::uint16_t port,
                      std::string_view chemin) {
    Requete r;
    r.methode = chaines::majuscules_ascii(methode);
    r.hote = std::string(hote);
    r.port = port;
    r.chemin = chemin.empty() ? std::string("/") : std::string(chemin);
    return r;
}

std::string Requete::url() const {
    std::string u = courriel ? "smtp" : (port == 80 ? "http" : "https");
    u += "://";
    u += chaines::minuscules_ascii(hote);
    u += ':';
    u += std::to_string(port);
    u += chemin;
    return u;
}

std::optional<std::string_view> Requete::en_tete(std::string_view nom) const {
    for (const EnTete& e : en_tetes)
        if (egal_ascii_sans_casse(e.nom, nom)) return std::string_view(e.valeur);
    return std::nullopt;
}

std::optional<std::string> Requete::en_tete_texte(std::string_view nom) const {
    const auto v = en_tete(nom);
    if (!v) return std::nullopt;
    const std::string decode = socle::utf8_avec_remplacement(*v);
    return std::string(chaines::rogner(decode));
}

std::string_view Requete::hote_seul() const {
    return hote_sans_port(hote);
}

std::string_view Requete::chemin_seul() const {
    const std::string_view c = chemin;
    return c.substr(0, c.find('?'));
}

std::string_view Requete::chaine_requete() const {
    const std::string_view c = chemin;
    const auto p = c.find('?');
    return p == std::string_view::npos ? std::string_view{} : c.substr(p + 1);
}

std::optional<std::string> Requete::page_declaree() const {
    if (page) return std::string(hote_sans_port(*page));
    const auto site = en_tete_texte("sec-fetch-site");
    if (!site ||
        !(egal_ascii_sans_casse(*site, "same-site") || egal_ascii_sans_casse(*site, "cross-site")))
        return std::nullopt;
    if (const auto origine = en_tete("origin"); origine && *origine != "null")
        return hote_d_url(*origine);
    if (const auto referent = en_tete("referer")) return hote_d_url(*referent);
    return std::nullopt;
}

std::uint64_t Requete::taille_totale() const {
    using socle::ajouter_sature;
    std::uint64_t t = 12;
    t = ajouter_sature(t, methode.size());
    t = ajouter_sature(t, chemin.size());
    t = ajouter_sature(t, taille_corps);
    for (const EnTete& e : en_tetes)
        t = ajouter_sature(t, ajouter_sature(ajouter_sature(e.nom.size(), e.valeur.size()), 4));
    return t;
}

bool Requete::demande_websocket() const {
    const auto v = en_tete_texte("upgrade");
    return v && egal_ascii_sans_casse(*v, "websocket");
}

Condense Requete::empreinte() const {
    tesku_objets::condense::Hacheur h;
    encadrer(h, domaine_requete);
    encadrer(h, chaines::majuscules_ascii(methode));
    encadrer(h, url());
    if (courriel) {
        encadrer(h, courriel->expediteur);
        compter(h, courriel->destinataires.size());
        for (const std::string& d : courriel->destinataires) encadrer(h, d);
    }
    compter(h, en_tetes.size());
    for (const EnTete& e : en_tetes) {
        encadrer(h, chaines::minuscules_ascii(chaines::rogner(e.nom)));
        encadrer(h, chaines::rogner_ascii(e.valeur));
    }
    compter(h, taille_corps);
    encadrer(h, corps);
    return h.terminer();
}

std::optional<std::string> hote_d_url(std::string_view url) {
    const auto schema = url.find("://");
    if (schema == std::string_view::npos) return std::nullopt;
    std::string_view autorite = url.substr(schema + 3);
    autorite = autorite.substr(0, autorite.find_first_of("/?#"));
    if (const auto at = autorite.rfind('@'); at != std::string_view::npos)
        autorite = autorite.substr(at + 1);
    std::string_view hote;
    if (!autorite.empty() && autorite.front() == '[') {
        const auto fin = autorite.find(']');
        if (fin == std::string_view::npos) return std::nullopt;
        hote = autorite.substr(1, fin - 1);
    } else {
        hote = autorite.substr(0, autorite.find(':'));
    }
    if (hote.empty()) return std::nullopt;
    return chaines::minuscules_ascii(hote);
}

std::string_view hote_sans_port(std::string_view hote) {
    std::string_view h = chaines::rogner(hote);
    if (const auto at = h.rfind('@'); at != std::string_view::npos) h = h.substr(at + 1);
    if (!h.empty() && h.front() == '[') {
        const auto fin = h.find(']');
        return fin == std::string_view::npos ? h : h.substr(0, fin + 1);
    }
    // A bare IPv6 address has colons of its own and cannot carry a port.
    if (domaine::est_ipv6(h)) return h;
    return h.substr(0, h.find(':'));
}

Condense empreinte_de_suite(std::span<const Condense> empreintes) {
    tesku_objets::condense::Hacheur h;
    encadrer(h, domaine_suite);
    compter(h, empreintes.size());
    for (const Condense& e : empreintes) h.ajouter(e.octets());
    return h.terminer();
}

}  // namespace tesku_porte::requete
