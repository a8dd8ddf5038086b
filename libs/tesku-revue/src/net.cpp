#include "tesku_revue/net.hpp"

#include <algorithm>
#include <unordered_map>

namespace tesku_revue::net {

bool controler_completude(const std::string& travail, const std::vector<std::string>& attendus,
                          const std::vector<RapportDouble>& rapports,
                          const std::vector<Changement>& changements) {
    std::unordered_map<std::string, std::vector<std::uint64_t>> numeros;
    for (const auto& c : changements) {
        if (c.travail.texte() != travail) return false;
        if (c.persistance) continue;
        if (!c.double_) return false;
        numeros[c.double_->texte()].push_back(c.numero);
    }
    std::unordered_map<std::string, const RapportDouble*> par_double;
    for (const auto& r : rapports) par_double.emplace(r.double_, &r);
    for (const auto& a : attendus)
        if (!par_double.count(a)) return false;
    for (const auto& [d, _] : numeros)
        if (!par_double.count(d)) return false;
    for (const auto& r : rapports) {
        if (!r.gele || r.travail != travail) return false;
        auto it = numeros.find(r.double_);
        std::vector<std::uint64_t> n =
            it == numeros.end() ? std::vector<std::uint64_t>{} : it->second;
        std::sort(n.begin(), n.end());
        for (std::size_t i = 0; i < n.size(); ++i)
            if (n[i] != i + 1) return false;
        if (r.nombre != n.size() || r.dernier != n.size()) return false;
    }
    return true;
}

namespace {

ChangementNet nouvelle(const Changement& c, GenreNet g) {
    ChangementNet e;
    e.identite = c.identite;
    e.chemins_affiches = {c.chemin_affiche};
    e.chemin = c.chemin;
    e.attributs = c.attributs;
    if (c.double_) e.double_ = c.double_->texte();
    e.chemin_avant = c.chemin_avant;
    e.note = c.note;
    e.taille_avant = c.taille_avant;
    e.taille_apres = c.taille_apres;
    e.modifie = c.modifie;
    e.persistance = c.persistance;
    e.condense_avant = c.condense_avant;
    e.sans_base = c.sans_base;
    e.condense_apres = c.condense_apres;
    e.origine = c.origine;
    e.genre_entree = c.genre_entree;
    e.genre = g;
    e.permissions_avant = c.permissions_avant;
    e.permissions_apres = c.permissions_apres;
    return e;
}

void plier(ChangementNet& e, const Changement& c) {
    e.chemins_affiches.push_back(c.chemin_affiche);
    e.modifie = c.modifie;
    e.sans_base = e.sans_base || c.sans_base;
    e.origine = std::max(e.origine, c.origine);
    if (c.note) e.note = c.note;
    if (c.permissions_apres) {
        if (!e.permissions_avant) e.permissions_avant = c.permissions_avant;
        e.permissions_apres = c.permissions_apres;
    }
    e.genre_entree = c.genre_entree;
    for (const auto& a : c.attributs) {
        auto it = std::find_if(e.attributs.begin(), e.attributs.end(),
                               [&](const AttributSecondaire& x) { return x.nom == a.nom; });
        if (it != e.attributs.end())
            it->condense = a.condense;
        else
            e.attributs.push_back(a);
    }
}

// (copy, path); an absent copy is a value of its own.
std::string cle(const std::optional<std::string>& d, const std::string& chemin) {
    std::string k = d ? "1" + *d : "0";
    k.push_back('\0');
    k += chemin;
    return k;
}

}  // namespace

std::uint8_t effet_permissions(const ChangementNet& e) {
    if (!e.permissions_avant || !e.permissions_apres) return 0;
    const std::uint32_t avant = *e.permissions_avant & 0777;
    const std::uint32_t apres = *e.permissions_apres & 0777;
    if (avant == apres) return 0;
    std::uint8_t r = 0;
    if ((avant & 0111) == 0 && (apres & 0111) != 0) r |= effet::executable;
    if ((avant & 0111) != 0 && (apres & 0111) == 0) r |= effet::non_executable;
    // The group's and others' read and write bits: what another account may now do.
    if ((apres & ~avant & 0044) != 0) r |= effet::ouvert_lecture;
    if ((apres & ~avant & 0022) != 0) r |= effet::ouvert_ecriture;
    if ((avant & 0077) != 0 && (apres & 0077) == 0) r |= effet::prive;
    return r != 0 ? r : effet::autre;
}

std::vector<ChangementNet> effet_net(const std::vector<Changement>& changements) {
    std::vector<ChangementNet> persistants;
    std::vector<const Changement*> autres;
    persistants.reserve(changements.size());
    autres.reserve(changements.size());
    for (const auto& c : changements) {
        if (!c.persistance) {
            autres.push_back(&c);
            continue;
        }
        using tesku_objets::NatureChangement;
        const auto g = c.nature == NatureChangement::Creation      ? GenreNet::Cree
                       : c.nature == NatureChangement::Suppression ? GenreNet::Supprime
                                                                   : GenreNet::Modifie;
        persistants.push_back(nouvelle(c, g));
    }
    std::stable_sort(autres.begin(), autres.end(), [](const Changement* a, const Changement* b) {
        const auto da = a->double_ ? std::optional(a->double_->texte()) : std::nullopt;
        const auto db = b->double_ ? std::optional(b->double_->texte()) : std::nullopt;
        if (da != db) return !da || (db && *da < *db);
        return a->numero < b->numero;
    });

    std::vector<ChangementNet> entrees;
    std::vector<bool> retiree;
    std::unordered_map<std::string, std::size_t> table;
    entrees.reserve(autres.size());
    table.reserve(autres.size());
    const auto ajouter = [&](const Changement& c, GenreNet g) {
        entrees.push_back(nouvelle(c, g));
        retiree.push_back(false);
        return entrees.size() - 1;
    };
    const auto trouver = [&](const std::string& k) -> std::optional<std::size_t> {
        const auto it = table.find(k);
        if (it == table.end()) return std::nullopt;
        return it->second;
    };
    using tesku_objets::NatureChangement;
    for (const Changement* pc : autres) {
        const Changement& c = *pc;
        const std::optional<std::string> d =
            c.double_ ? std::optional(c.double_->texte()) : std::nullopt;
        const auto k = cle(d, c.chemin);
        const auto e = trouver(k);
        // A deleted entry of another kind is never folded with what takes its path: the folder
        // (or file) must go before the file (or folder) can be written.
        const bool autre_genre = e && entrees[*e].genre == GenreNet::Supprime &&
                                 entrees[*e].genre_entree != c.genre_entree;
        switch (c.nature) {
            case NatureChangement::Creation:
                if (e && !autre_genre) {
                    auto& x = entrees[*e];
                    plier(x, c);
                    x.taille_apres = c.taille_apres;
                    x.condense_apres = c.condense_apres;
                    if (x.genre == GenreNet::Supprime) x.genre = GenreNet::Modifie;
                } else {
                    table[k] = ajouter(c, GenreNet::Cree);
                }
                break;
            case NatureChangement::Modification:
                if (e && !autre_genre) {
                    auto& x = entrees[*e];
                    plier(x, c);
                    x.taille_apres = c.taille_apres;
                    x.condense_apres = c.condense_apres;
                    switch (x.genre) {
                        case GenreNet::Supprime:
                            x.genre = GenreNet::Modifie;
                            x.sans_base = true;
                            break;
                        case GenreNet::Deplace:
                        case GenreNet::DeplaceModifie:
                            x.genre = GenreNet::DeplaceModifie;
                            break;
                        case GenreNet::Attributs:
                            x.genre = GenreNet::Modifie;
                            break;
                        default:
                            break;
                    }
                } else if (autre_genre) {
                    table[k] = ajouter(c, GenreNet::Cree);
                } else {
                    table[k] = ajouter(c, GenreNet::Modifie);
                }
                break;
            case NatureChangement::Suppression: {
                if (e && entrees[*e].genre == GenreNet::Cree) {
                    retiree[*e] = true;
                    table.erase(k);
                    break;
                }
                table.erase(k);
                std::string p = c.chemin;
                if (e) {
                    auto& x = entrees[*e];
                    plier(x, c);
                    if ((x.genre == GenreNet::Deplace || x.genre == GenreNet::DeplaceModifie) &&
                        x.chemin_avant) {
                        p = *x.chemin_avant;
                        x.chemin_avant.reset();
                    }
                    x.genre = GenreNet::Supprime;
                    x.chemin = p;
                    x.taille_apres = 0;
                    x.condense_apres.reset();
                    table[cle(d, p)] = *e;
                } else {
                    table[k] = ajouter(c, GenreNet::Supprime);
                }
                break;
            }
            case NatureChangement::Renommage: {
                if (!c.chemin_avant) {
                    const auto i = ajouter(c, GenreNet::Deplace);
                    entrees[i].sans_base = true;
                    table[k] = i;
                    break;
                }
                const bool deja = e.has_value();
                const auto s = cle(d, *c.chemin_avant);
                std::size_t i;
                if (const auto src = trouver(s)) {
                    table.erase(s);
                    i = *src;
                } else {
                    table.erase(s);
                    i = ajouter(c, GenreNet::Deplace);
                }
                auto& x = entrees[i];
                if (x.chemins_affiches.back() != c.chemin_affiche) plier(x, c);
                if (x.genre == GenreNet::Modifie || x.genre == GenreNet::DeplaceModifie)
                    x.genre = GenreNet::DeplaceModifie;
                else if (x.genre != GenreNet::Cree)
                    x.genre = GenreNet::Deplace;
                if ((x.genre == GenreNet::Deplace || x.genre == GenreNet::DeplaceModifie) &&
                    !x.chemin_avant)
                    x.chemin_avant = c.chemin_avant;
                x.chemin = c.chemin;
                if (deja) x.sans_base = true;
                table[k] = i;
                break;
            }
            case NatureChangement::Attributs:
                if (e)
                    plier(entrees[*e], c);
                else
                    table[k] = ajouter(c, GenreNet::Attributs);
                break;
        }
    }
    for (std::size_t i = 0; i < entrees.size(); ++i)
        if (!retiree[i]) persistants.push_back(std::move(entrees[i]));
    return persistants;
}

}  // namespace tesku_revue::net
