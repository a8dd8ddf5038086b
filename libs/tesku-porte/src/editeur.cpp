/*
 * Recognises requests tied to a publisher: declared relay fields, the renewal endpoint and the
 * identifiers a job presents. DeclarationEditeur only compares a request with its configured
 * lists. SuiviEditeur holds state that changes over time: a bounded list of renewal digests and a
 * map from identifier digests to the time of last use.
 */
#include "tesku_porte/editeur.hpp"

#include <string>

#include "tesku_porte/chaines.hpp"

namespace tesku_porte::editeur {

std::size_t HachageCondense::operator()(const Condense& c) const noexcept {
    const auto& o = c.octets();
    return static_cast<std::size_t>(
        chaines::hacher(std::string_view(reinterpret_cast<const char*>(o.data()), o.size())));
}

// True when a non-empty field bears a relay name, or when a "type" field starts with a relay type.
// Both name tables are indexed by the field's key number.
bool DeclarationEditeur::declare_un_relais(const analyse::Champs& champs) const {
    // Names are judged once each, however many fields share them.
    const auto relais = champs.noms_tels_que([&](std::string_view nom) {
        for (const std::string& r : champs_relais)
            if (chaines::egal_ascii_sans_casse(nom, r)) return true;
        return false;
    });
    const auto type = champs.noms_tels_que(
        [](std::string_view nom) { return chaines::egal_ascii_sans_casse(nom, "type"); });
    for (const analyse::Champ& c : champs) {
        if (!c.vide && relais[c.cle]) return true;
        if (type[c.cle]) {
            for (const std::string& t : types_relais)
                if (!t.empty() && chaines::commence_par_ascii_sans_casse(c.valeur, t)) return true;
        }
    }
    return false;
}

// "Bearer abc" and "abc" both give "abc". The size test protects v[6], and a lone "bearer" is
// returned unchanged.
std::string DeclarationEditeur::identifiant_presente(std::string_view valeur) {
    std::string_view v = chaines::rogner_ascii(valeur);
    if (v.size() >= 7 && chaines::commence_par_ascii_sans_casse(v, "bearer") && v[6] == ' ')
        v = chaines::rogner_ascii(v.substr(7));
    return std::string(v);
}

bool DeclarationEditeur::est_point_renouvellement(std::string_view hote,
                                                  std::string_view chemin) const {
    // The host ignores case but the path must match exactly; with no endpoint configured nothing
    // matches.
    return point_renouvellement &&
           chaines::egal_ascii_sans_casse(hote, point_renouvellement->hote) &&
           chemin == point_renouvellement->chemin;
}

// The oldest digests leave first, making room before the new one is added.
void SuiviEditeur::noter_renouvellement(const Condense& empreinte) {
    while (renouvellements_.size() >= renouvellements_gardes) renouvellements_.pop_front();
    renouvellements_.push_back(empreinte);
}

bool SuiviEditeur::valide(std::string_view identifiant, std::uint64_t maintenant) {
    // Expired entries are swept on every call, even for an empty identifier, so the lookup below
    // can only find live ones. A clock that went back gives age 0 and expires nothing.
    std::erase_if(identifiants_, [&](const auto& entree) {
        const std::uint64_t age = maintenant > entree.second ? maintenant - entree.second : 0;
        return age >= duree_identifiant_ms;
    });
    if (identifiant.empty()) return false;
    const auto trouve = identifiants_.find(Condense::de_octets(identifiant));
    if (trouve == identifiants_.end()) return false;
    // A successful check restarts the lifetime, which therefore runs from the last use.
    trouve->second = maintenant;
    return true;
}

}  // namespace tesku_porte::editeur
