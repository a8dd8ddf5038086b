// Reading from the service without changing anything: a finished job's review with each
// card's detail, the detail view of the current card, and the per-file state of the last
// accepted work.
#include <fmt/format.h>

#include <algorithm>

#include "interne.hpp"
#include "orvel_tesku/assainir.hpp"
#include "orvel_tesku/difference.hpp"
#include "orvel_tesku/panneau/detail.hpp"
#include "orvel_tesku/panneau/mots.hpp"
#include "orvel_tesku/panneau/panneau.hpp"

namespace orvel_tesku::panneau {

namespace api = tesku_service::api;
using api::Reponse;
using api::Requete;
using interne::t;

namespace {

// The service sends at most this many files in one detail.
constexpr std::size_t fichiers_par_detail = 5;

// True when the bytes held are not the whole file: a size of 9000 with 4096 bytes, or with none.
// Without a size there is nothing to compare, and the answer is false.
bool coupe(const std::optional<std::vector<std::uint8_t>>& extrait,
           const std::optional<std::uint64_t>& taille) {
    return taille && (!extrait || extrait->size() != *taille);
}

// Keeps "no file" (nullopt) distinct from "empty file" (a view of length zero). The view copies
// nothing, so the bytes must outlive it.
std::optional<std::string_view> vue(const std::optional<std::vector<std::uint8_t>>& o) {
    if (!o) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(o->data()), o->size());
}

}  // namespace

// A size is present only for a side where the file exists, so the two sizes alone tell the nature:
// both mean modified, only the real one deleted, only the copy's created.
std::uint8_t interne::nature_fichier(const api::VueFichierDetail& f) {
    if (f.taille_reel && f.taille_double) return static_cast<std::uint8_t>(revue::Nature::Modifie);
    if (f.taille_reel) return static_cast<std::uint8_t>(revue::Nature::Supprime);
    if (f.taille_double) return static_cast<std::uint8_t>(revue::Nature::Cree);
    return static_cast<std::uint8_t>(revue::Nature::Inconnue);
}

difference::Ecart interne::ecart_fichier(const api::VueFichierDetail& f) {
    // Comparing a partial excerpt would count the missing rest as a change, so the full sizes
    // stand in: 12000 in the copy and 9000 in the real folder give {12000, 9000}. An absent side
    // counts as 0.
    if (coupe(f.reel, f.taille_reel) || coupe(f.double_, f.taille_double))
        return {f.taille_double.value_or(0), f.taille_reel.value_or(0)};
    return difference::ecart(vue(f.reel), vue(f.double_));
}

namespace {

// The first file decides for the whole card; a detail without files stays unknown.
std::uint8_t nature_de(const api::VueDetail& d) {
    if (d.fichiers.empty()) return static_cast<std::uint8_t>(revue::Nature::Inconnue);
    return interne::nature_fichier(d.fichiers.front());
}

difference::Ecart ecart_de(const api::VueDetail& d) {
    difference::Ecart total;
    for (const auto& f : d.fichiers) {
        const auto e = interne::ecart_fichier(f);
        total.ajoutes += e.ajoutes;
        total.retires += e.retires;
    }
    return total;
}

}  // namespace

// The pointer leads into details and is good only until that changes: charger_revue clears it and
// ouvrir_detail may append files. Null means no review, an index out of range, no detail held for
// the card, or a path not among the files held.
const api::VueFichierDetail* Panneau::fichier_detail(std::uint64_t index,
                                                     std::string_view chemin) const {
    if (!revue || index >= revue->entrees.size()) return nullptr;
    const auto it = details.find(revue->entrees[index].carte.id);
    if (it == details.end()) return nullptr;
    const auto& fichiers = it->second.fichiers;
    const auto f = std::find_if(fichiers.begin(), fichiers.end(),
                                [&](const auto& x) { return x.chemin == chemin; });
    return f == fichiers.end() ? nullptr : &*f;
}

void Panneau::charger_revue(const std::string& travail) {
    message.reset();
    auto vr =
        appeler_pour<Reponse::Revue>(Requete::RevueCartes{travail}, interne::reponse_inattendue());
    // On failure the previous review and its details stay in place, as they are replaced only
    // further down.
    if (!vr) return;
    revue::ModeleRevue m(std::move(vr->vue));
    details.clear();
    for (auto& entree : m.entrees) {
        auto d = connexion.appeler(Requete::RevueDetail{travail, entree.carte.id, std::nullopt});
        // A card whose detail cannot be read stays in the review, without its nature and size
        // change, rather than making the whole load fail.
        if (!d) continue;
        auto* vd = std::get_if<Reponse::Detail>(&*d);
        if (!vd) continue;
        entree.nature = nature_de(vd->vue);
        // The sum is kept only when the detail covers the whole card: with 8 paths and 5 files
        // received, the size change stays unknown. It has to be computed before the view is moved
        // into details.
        if (vd->vue.fichiers.size() >= entree.carte.chemins.size())
            entree.ecart = ecart_de(vd->vue);
        details[entree.carte.id] = std::move(vd->vue);
    }
    vider_liste();
    // Nothing is left to choose when there are no autres and no card offers two choices or more.
    // This is worked out before m is moved away.
    const bool rien_a_decider =
        m.autres.empty() && std::none_of(m.entrees.begin(), m.entrees.end(),
                                         [](const auto& e) { return e.carte.choix.size() >= 2; });
    revue = std::move(m);
    // Runs last, once revue holds the new model.
    if (rien_a_decider) appliquer(choix_acceptation(), false);
}

void Panneau::charger_etat() {
    if (!dernier_accepte) {
        etat_travail.reset();
    } else {
        auto r = connexion.appeler(Requete::RetourEtat{dernier_accepte->travail});
        auto* e = r ? std::get_if<Reponse::EtatTravail>(&*r) : nullptr;
        // A failed call or another kind of reply clears the state, so what was read earlier is not
        // shown as current.
        if (e)
            etat_travail = std::move(e->vue);
        else
            etat_travail.reset();
    }
    const auto n = etat_travail ? etat_travail->fichiers.size() : 0;
    // Keeps the selected row inside the new list: row 7 with 3 files becomes 2. The empty list is
    // handled apart because n - 1 would wrap around.
    rangee_etat = n == 0 ? 0 : std::min<std::uint64_t>(rangee_etat, n - 1);
}

namespace {

// The file of the selected row, when that row is a file of the current card.
std::optional<std::string> fichier_selectionne(const std::vector<arbre::Rangee>& rangees,
                                               std::uint64_t curseur, std::uint64_t courante,
                                               const revue::EntreeRevue& entree) {
    if (curseur >= rangees.size()) return std::nullopt;
    const auto& r = rangees[curseur];
    // Folder rows and rows of another card select no file, and the detail then opens on the card
    // as a whole.
    if (r.dossier || r.index != courante) return std::nullopt;
    const auto& chemins = entree.carte.chemins;
    if (std::find(chemins.begin(), chemins.end(), r.cle) != chemins.end()) return r.cle;
    // A row whose key is not among the card's paths may be a renamed file; its new name is then
    // the path to look for.
    if (const auto* nouveau = revue::renomme_en(entree.carte, r.cle)) return *nouveau;
    return std::nullopt;
}

// With no file selected, whatever detail is held will do.
bool tient(const api::VueDetail& detail, const std::optional<std::string>& chemin) {
    return !chemin || std::any_of(detail.fichiers.begin(), detail.fichiers.end(),
                                  [&](const auto& f) { return f.chemin == *chemin; });
}

// The files read now join those already held, so that their rows show them too.
void joindre(api::VueDetail& tenu, api::VueDetail&& lu) {
    // A path already held is skipped, so the contents read first are kept and no file appears
    // twice.
    for (auto& f : lu.fichiers)
        if (std::none_of(tenu.fichiers.begin(), tenu.fichiers.end(),
                         [&](const auto& g) { return g.chemin == f.chemin; }))
            tenu.fichiers.push_back(std::move(f));
}

// The selected file first; the view holds at most the five files a detail carries.
api::VueDetail detail_montre(api::VueDetail detail, const std::optional<std::string>& chemin) {
    if (chemin) {
        const auto f = std::find_if(detail.fichiers.begin(), detail.fichiers.end(),
                                    [&](const auto& g) { return g.chemin == *chemin; });
        // Moves the file to the front and keeps the order of the others: a, b, c with c selected
        // becomes c, a, b. This must come before the shortening below, or a selected sixth file
        // would be lost.
        if (f != detail.fichiers.end()) std::rotate(detail.fichiers.begin(), f, f + 1);
    }
    if (detail.fichiers.size() > fichiers_par_detail) detail.fichiers.resize(fichiers_par_detail);
    return detail;
}

std::string ligne_reste(std::uint64_t reste) {
    return fmt::format(
        "\x1b[2m{}\x1b[0m",
        fmt::format(fmt::runtime(reste == 1 ? t("⋯ {} autre fichier de cette carte n'est pas "
                                                "montré ici : choisissez-le dans la liste.",
                                                "⋯ {} more file of this card is not shown "
                                                "here: select it in the list.")
                                            : t("⋯ {} autres fichiers de cette carte ne sont "
                                                "pas montrés ici : choisissez-les dans la "
                                                "liste.",
                                                "⋯ {} more files of this card are not shown "
                                                "here: select them in the list.")),
                    reste));
}

}  // namespace

void Panneau::ouvrir_detail() {
    if (!revue || revue->courante >= revue->entrees.size()) return;
    const auto& entree = revue->entrees[revue->courante];
    const auto chemin = fichier_selectionne(rangees, curseur, revue->courante, entree);
    auto it = details.find(entree.carte.id);
    // The service is asked only when no detail is held for the card or when the one held lacks the
    // selected file, so reopening a known file costs no call.
    if (it == details.end() || !tient(it->second, chemin)) {
        auto r = connexion.appeler(Requete::RevueDetail{revue->travail, entree.carte.id, chemin});
        if (!r) {
            message = sans_commande(r.error());
            return;
        }
        if (const auto* e = std::get_if<Reponse::Erreur>(&*r)) {
            message = sans_commande(e->message);
            return;
        }
        auto* vd = std::get_if<Reponse::Detail>(&*r);
        if (!vd) return;
        // The iterator still tells the two cases apart: a first detail is stored whole, a later
        // one only adds its files.
        if (it == details.end())
            it = details.emplace(entree.carte.id, std::move(vd->vue)).first;
        else
            joindre(it->second, std::move(vd->vue));
    }
    // Works on a copy, so that reordering and shortening for display leave the files held in
    // details complete.
    const api::VueDetail detail = detail_montre(it->second, chemin);
    // The selected file, if any, is now in front, so the title names it; the card's own title
    // serves when there are no files.
    auto titre = detail.fichiers.empty() ? assainir(entree.carte.titre)
                                         : assainir(detail.fichiers.front().chemin);
    auto lignes = lignes_detail(detail, assistant_de(revue->travail));
    const auto montres = detail.fichiers.size();
    // A card of 8 paths with 5 files shown gets a line for the other 3. With no file shown the
    // line is left out.
    if (const auto total = entree.carte.chemins.size(); total > montres && montres > 0)
        lignes.push_back(ligne_reste(total - montres));
    // Set last, so each early return above leaves the current view as it was.
    mode = Detail{std::move(titre), std::move(lignes), 0};
}

}  // namespace orvel_tesku::panneau
