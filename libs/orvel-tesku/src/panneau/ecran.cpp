// The full-screen frame: title bar, body (the list screen or the detail view), footer and
// bottom bar, with the map of which list row each screen line shows; and the list rows, built
// from the folder tree over the review's cards, the live measurement or the accepted work.
#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "interne.hpp"
#include "orvel_tesku/assainir.hpp"
#include "orvel_tesku/panneau/mots.hpp"
#include "orvel_tesku/panneau/panneau.hpp"

namespace orvel_tesku::panneau {

using interne::t;

namespace {

constexpr std::uint64_t colonnes_min = 30;
constexpr std::uint64_t lignes_min = 8;
constexpr std::string_view debut_ecran = "\x1b[0m\x1b[H\x1b[2J\x1b[?25l";

// A line never runs past the last column: the terminal would leave the line's last character
// there, in place of the ellipsis that says it was cut.
void placer(std::string& ecran, std::uint64_t rangee, std::string_view texte,
            std::uint64_t colonnes) {
    ecran += fmt::format("\x1b[{};1H", rangee);
    ecran += couper_visible(texte, colonnes);
}

}  // namespace

std::string Panneau::lieu_travail(const std::string& travail) const {
    auto lieu = dossier_de(travail);
    const auto it = travaux.find(travail);
    if (it != travaux.end() && it->second.depart) lieu += " · " + *it->second.depart;
    return lieu;
}

std::string Panneau::titre_dernier(const std::string& travail) const {
    return assistant_de(travail) + " · " + lieu_travail(travail);
}

std::optional<std::string> Panneau::racine_arbre() const {
    const std::string* travail = revue           ? &revue->travail
                                 : travail_suivi ? &*travail_suivi
                                 : etat_travail  ? &etat_travail->travail
                                                 : nullptr;
    if (!travail) return std::nullopt;
    const auto it = travaux.find(*travail);
    if (it == travaux.end() || it->second.dossier.empty()) return std::nullopt;
    return it->second.dossier;
}

EntreesArbre Panneau::entrees_arbre() const {
    EntreesArbre a;
    a.racine = racine_arbre();
    if (revue) {
        // A path named by two cards shows the later one; each card left without a row of its
        // own gets one under its title, so that no card is decided unseen.
        std::unordered_map<std::string_view, std::uint64_t> dernier;
        for (std::uint64_t i = 0; i < revue->entrees.size(); ++i)
            for (const auto& c : revue->entrees[i].carte.chemins) dernier[c] = i;
        std::unordered_set<std::string> titres;
        for (std::uint64_t i = 0; i < revue->entrees.size(); ++i) {
            const auto& carte = revue->entrees[i].carte;
            const bool a_une_rangee = std::any_of(carte.chemins.begin(), carte.chemins.end(),
                                                  [&](const auto& c) { return dernier[c] == i; });
            if (!a_une_rangee) {
                auto cle = carte.titre;
                for (std::uint64_t n = 2; dernier.count(cle) != 0 || titres.count(cle) != 0; ++n)
                    cle = fmt::format("{} ({})", carte.titre, n);
                titres.insert(cle);
                a.entrees.emplace_back(std::move(cle), i);
            }
            for (const auto& c : carte.chemins)
                if (dernier[c] == i) a.entrees.emplace_back(c, i);
        }
        // A moved file's former name is a row of its card too, so that it is not shown as
        // untouched while accepting the card takes it away; a path a card names wins.
        std::unordered_set<std::string_view> anciens;
        for (std::uint64_t i = 0; i < revue->entrees.size(); ++i)
            for (const auto& [avant, apres] : revue->entrees[i].carte.renommages)
                if (dernier.count(avant) == 0 && anciens.insert(avant).second)
                    a.entrees.emplace_back(avant, i);
    } else if (travail_suivi) {
        if (mesure)
            for (std::uint64_t i = 0; i < mesure->fichiers.size(); ++i)
                a.entrees.emplace_back(mesure->fichiers[i], i);
    } else if (etat_travail) {
        for (std::uint64_t i = 0; i < etat_travail->fichiers.size(); ++i)
            a.entrees.emplace_back(etat_travail->fichiers[i].chemin, i);
    }
    return a;
}

std::optional<arbre::Listage> Panneau::lister_avec_cache(const std::string& racine,
                                                         const std::string& relatif) {
    auto it = listes.find(relatif);
    if (it == listes.end())
        it = listes.emplace(relatif, arbre::lister_dossier(racine, relatif)).first;
    return it->second;
}

void Panneau::recalculer_rangees() {
    const EntreesArbre sources = entrees_arbre();
    const std::optional<std::string>& racine = sources.racine;
    const bool entier = racine.has_value() && dossier_entier;
    arbre::Lister lister = [&](const std::string& relatif) -> std::optional<arbre::Listage> {
        if (!racine) return std::nullopt;
        return lister_avec_cache(*racine, relatif);
    };
    rangees = arbre::rangees(sources.entrees, entier, plis, lister);
    if (rangees.empty()) return;
    std::optional<std::uint64_t> choisie;
    if (!cle_curseur.empty()) {
        for (std::uint64_t i = 0; i < rangees.size() && !choisie; ++i)
            if (rangees[i].cle == cle_curseur) choisie = i;
        if (!choisie) choisie = std::min<std::uint64_t>(curseur, rangees.size() - 1);
    } else {
        for (std::uint64_t i = 0; i < rangees.size() && !choisie; ++i)
            if (rangees[i].index) choisie = i;
        if (!choisie) choisie = 0;
    }
    placer_curseur(*choisie);
}

namespace {

// What one screen shows, before it is laid out on the rows.
struct Cadre {
    std::string titre;
    std::optional<std::string> sous_titre;
    std::vector<LigneEcran> corps;
    std::vector<std::string> pied;
};

// The detail view at its scroll, kept within its lines; the last shown line says how many
// more follow.
Cadre cadre_detail(Detail& d, std::uint64_t h, std::string_view marqueur) {
    Cadre cadre;
    const auto v = h - 7;
    const auto n = d.lignes.size();
    const auto s = std::min<std::uint64_t>(d.defilement, n > v ? n - v : 0);
    const bool reste = s + v < n;
    const auto montrees = reste ? v - 1 : std::min<std::uint64_t>(v, n - s);
    for (std::uint64_t i = 0; i < montrees; ++i)
        cadre.corps.push_back({d.lignes[s + i], std::nullopt});
    if (reste) {
        const auto r = n - s - (v - 1);
        const auto mots = interne::francais() ? (r <= 1 ? "ligne de plus" : "lignes de plus")
                                              : (r == 1 ? "more line" : "more lines");
        cadre.corps.push_back({fmt::format("\x1b[2m   ⋯ {} {} ↓\x1b[0m", r, mots), std::nullopt});
    }
    d.defilement = s;
    cadre.titre =
        fmt::format(fmt::runtime(t("{} Gruvelin · détail · {}", "{} Gruvelin · changes · {}")),
                    marqueur, d.titre);
    std::string indications;
    if (n > v) indications = t("↑↓\u00a0: défiler · ", "↑↓: scroll · ");
    indications += t("Échap\u00a0: retour à la liste", "Esc: back to the list");
    cadre.pied.push_back(fmt::format("\x1b[2m{}\x1b[0m", indications));
    cadre.sous_titre =
        t("Lecture seule : rien n'est décidé ici.", "Read only: nothing is decided here.");
    return cadre;
}

// The action waiting for presence, shown whole up to three lines: its end may name what the
// action leaves as it is.
std::vector<std::string> lignes_confirmation(std::string_view raison, std::uint64_t c) {
    constexpr std::size_t lignes_attente = 3;
    Enveloppe e{.lignes = {}, .largeur = c > 1 ? c - 1 : 1};
    envelopper(e,
               // Ended by a reset of its own: the orange of its start is not carried on.
               fmt::format(fmt::runtime(t("{}■ Confirmez dans la fenêtre\x1b[0m pour {}\x1b[0m",
                                          "{}■ Confirm in the dialog\x1b[0m to {}\x1b[0m")),
                           style::orange, assainir(raison)),
               "  ");
    if (e.lignes.size() > lignes_attente) {
        e.lignes.resize(lignes_attente);
        e.lignes.back() = couper_visible(e.lignes.back() + "…", e.largeur);
    }
    return std::move(e.lignes);
}

// Lays the frame on a `c` × `h` screen: title bar, body, footer, bottom bar. `lignes_ecran`
// gets the list row each screen line shows.
std::string composer(const Cadre& cadre, std::string_view marqueur, std::uint64_t c,
                     std::uint64_t h, std::vector<std::optional<std::uint64_t>>& lignes_ecran) {
    const auto f = cadre.pied.size();
    const auto b = h >= f + 2 ? h - (f + 2) : 0;
    std::string ecran(debut_ecran);
    ecran += fmt::format("{} {}\x1b[K\x1b[0m", style::barre_titre, couper(cadre.titre, c - 2));
    lignes_ecran.assign(h, std::nullopt);
    for (std::uint64_t i = 0; i < cadre.corps.size() && 3 + i <= b; ++i) {
        placer(ecran, 3 + i, cadre.corps[i].texte, c);
        lignes_ecran[2 + i] = cadre.corps[i].rangee;
    }
    const auto premiere_pied = h > f + 1 ? h - f - 1 : 1;
    for (std::uint64_t i = 0; i < f; ++i) placer(ecran, premiere_pied + i, cadre.pied[i], c);
    // The bar's own erase to the end of the row would take a character in the last column.
    const auto bas =
        fmt::format(" {} Gruvelin{}", marqueur, cadre.sous_titre ? " · " + *cadre.sous_titre : "");
    placer(ecran, h, fmt::format("{}{}\x1b[K\x1b[0m", style::barre_bas, couper(bas, c - 1)), c);
    return ecran;
}

}  // namespace

std::string Panneau::dessiner_ecran(std::uint64_t colonnes, std::uint64_t lignes) {
    if (std::holds_alternative<Ferme>(mode)) return {};
    const auto c = std::max(colonnes, colonnes_min);
    const auto h = std::max(lignes, lignes_min);
    const auto m = assainir(marqueur);
    Cadre cadre;
    if (auto* d = std::get_if<Detail>(&mode)) {
        cadre = cadre_detail(*d, h, m);
    } else {
        recalculer_rangees();
        std::tie(cadre.titre, cadre.sous_titre) = titres_liste();
        auto liste = ecran_liste(c, h);
        cadre.corps = std::move(liste.lignes);
        cadre.pied = std::move(liste.indications);
        defilement_liste = liste.premiere;
    }
    if (message)
        cadre.pied.insert(cadre.pied.begin(),
                          fmt::format("{}⚠ {}\x1b[0m", style::rouge, assainir(*message)));
    if (en_attente) {
        const auto attente = lignes_confirmation(en_attente->raison, c);
        cadre.pied.insert(cadre.pied.begin(), attente.begin(), attente.end());
    }
    return composer(cadre, m, c, h, lignes_ecran);
}

}  // namespace orvel_tesku::panneau
