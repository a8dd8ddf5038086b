/*
 * Keeps the choices made while reviewing a set of change cards. The constructor separates the
 * cards that take a decision from the others and gives each of the former a starting choice;
 * fixer() and tout_basculer() then move those choices, and decisions() and compter_fichiers() read
 * them back. A choice is an index into the card's own list, and when the review is not complete
 * the two moving methods leave everything as it is.
 */
#include "orvel_tesku/revue.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace orvel_tesku::revue {

namespace {

using ListeChoix = std::vector<std::pair<Choix, std::string>>;

bool est_defaisant(Choix choix) {
    return !est_gardant(choix);
}

// Returns a position rather than the choice itself, since entries store indices; nothing is
// returned when no choice matches.
template <typename Predicat>
std::optional<std::uint64_t> premier(const ListeChoix& choix, Predicat predicat) {
    const auto it = std::find_if(choix.begin(), choix.end(),
                                 [&](const auto& paire) { return predicat(paire.first); });
    if (it == choix.end()) return std::nullopt;
    return static_cast<std::uint64_t>(it - choix.begin());
}

// PrendreAssistant wins wherever it stands: for Garder, PrendreAssistant the target is 1, not 0.
// Without it, the first keeping choice is taken.
std::optional<std::uint64_t> cible_gardante(const ListeChoix& choix) {
    if (auto assistant = premier(choix, [](Choix c) { return c == Choix::PrendreAssistant; }))
        return assistant;
    return premier(choix, est_gardant);
}

std::optional<std::uint64_t> cible_defaisante(const ListeChoix& choix) {
    return premier(choix, est_defaisant);
}

// A decision already made is restored if the card still offers it. Otherwise a complete review
// starts on keeping and an incomplete one on undoing. The fallback 0 is a valid index because
// prend_decision() rejects cards without choices.
std::uint64_t choix_initial(const VueCarte& carte, bool complet) {
    if (carte.decision)
        if (auto decide = premier(carte.choix, [&](Choix c) { return c == *carte.decision; }))
            return *decide;
    const auto cible = complet ? cible_gardante(carte.choix) : cible_defaisante(carte.choix);
    return cible.value_or(0);
}

bool prend_decision(const VueCarte& carte) {
    return (carte.decision.has_value() || carte.en_attente) && !carte.dans_la_fenetre &&
           !carte.choix.empty();
}

// Moves the entry to `cible` when there is one; true when its choice changed.
bool deplacer(EntreeRevue& entree, std::optional<std::uint64_t> cible) {
    if (!cible || *cible == entree.choisi) return false;
    entree.choisi = *cible;
    return true;
}

}  // namespace

bool est_gardant(Choix choix) {
    return choix == Choix::Garder || choix == Choix::PrendreAssistant ||
           choix == Choix::GarderLesDeux;
}

ModeleRevue::ModeleRevue(VueRevue revue)
    : travail(std::move(revue.travail)), complet(revue.complet), depassement(revue.depassement) {
    for (auto& carte : revue.cartes) {
        if (!prend_decision(carte)) {
            autres.push_back(std::move(carte));
            continue;
        }
        EntreeRevue entree;
        // Must run before the card is moved into the entry on the next line, as it reads the
        // card's choices.
        entree.choisi = choix_initial(carte, complet);
        entree.carte = std::move(carte);
        entrees.push_back(std::move(entree));
    }
}

// Out-of-range indices and cards with a single choice are skipped, and a repeated index does
// nothing the second time. The result is true only if at least one choice really moved.
bool ModeleRevue::fixer(const std::vector<std::uint64_t>& indices, bool garder) {
    if (!complet || indices.empty()) return false;
    bool change = false;
    for (const auto i : indices) {
        if (i >= entrees.size() || entrees[i].carte.choix.size() < 2) continue;
        auto& entree = entrees[i];
        const auto& choix = entree.carte.choix;
        change |= deplacer(entree, garder ? cible_gardante(choix) : cible_defaisante(choix));
    }
    return change;
}

// If even one entry is kept, all are undone; otherwise all are kept. With one kept out of three,
// the first call undoes that one and the second keeps all three. Unlike fixer(), it returns true
// once there is something to choose, whether or not a choice moved.
bool ModeleRevue::tout_basculer() {
    const auto a_choisir = [](const EntreeRevue& e) { return e.carte.choix.size() > 1; };
    if (!complet || std::none_of(entrees.begin(), entrees.end(), a_choisir)) return false;
    // Decided before the loop, which changes the very choices examined here.
    const bool un_garde = std::any_of(entrees.begin(), entrees.end(), [&](const EntreeRevue& e) {
        return a_choisir(e) && e.choisi < e.carte.choix.size() &&
               est_gardant(e.carte.choix[e.choisi].first);
    });
    for (auto& entree : entrees)
        if (a_choisir(entree))
            (void)deplacer(entree, un_garde ? cible_defaisante(entree.carte.choix)
                                            : cible_gardante(entree.carte.choix));
    return true;
}

// Entries with a single choice are included, although the moving methods skip them.
std::vector<std::pair<std::string, Choix>> ModeleRevue::decisions() const {
    std::vector<std::pair<std::string, Choix>> sortie;
    for (const auto& entree : entrees)
        if (entree.choisi < entree.carte.choix.size())
            sortie.emplace_back(entree.carte.id, entree.carte.choix[entree.choisi].first);
    return sortie;
}

// The pointer refers into `carte` and is valid only as long as its list of renames is unchanged;
// null means the path was not renamed.
const std::string* renomme_en(const VueCarte& carte, std::string_view avant) {
    for (const auto& [ancien, nouveau] : carte.renommages)
        if (ancien == avant) return &nouveau;
    return nullptr;
}

const std::string* renomme_depuis(const VueCarte& carte, std::string_view apres) {
    for (const auto& [ancien, nouveau] : carte.renommages)
        if (nouveau == apres) return &ancien;
    return nullptr;
}

CompteFichiers ModeleRevue::compter_fichiers() const {
    // Remembers the last entry naming each path, so a file touched by several entries is counted
    // once, for the last. The views point into `entrees`, which this method does not modify.
    std::unordered_map<std::string_view, std::size_t> dernier;
    // A path that holds another changed path is a folder: the files below it are counted,
    // the folder itself is not a file. So is the former place of a moved file: a folder whose
    // files moved away (a renamed folder) is not one more file.
    std::unordered_set<std::string_view> dossiers;
    // "a/b/c.txt" records "a" and "a/b", but not the path itself.
    const auto parents = [&](std::string_view c) {
        for (auto barre = c.find('/'); barre != std::string_view::npos;
             barre = c.find('/', barre + 1))
            dossiers.insert(c.substr(0, barre));
    };
    // This pass has to finish before counting starts: a later entry can reveal that an earlier
    // path is a folder, or take over a file.
    for (std::size_t i = 0; i < entrees.size(); ++i) {
        for (const std::string_view c : entrees[i].carte.chemins) {
            dernier[c] = i;
            parents(c);
        }
        for (const auto& [ancien, nouveau] : entrees[i].carte.renommages) parents(ancien);
    }
    CompteFichiers n;
    for (std::size_t i = 0; i < entrees.size(); ++i) {
        const auto& e = entrees[i];
        if (e.carte.choix.size() < 2) continue;
        std::uint64_t propres = 0;
        bool que_des_dossiers = !e.carte.chemins.empty();
        for (const std::string_view c : e.carte.chemins) {
            const bool dossier = dossiers.count(c) != 0;
            que_des_dossiers = que_des_dossiers && dossier;
            if (!dossier && dernier[c] == i) ++propres;
        }
        // An entry naming "a" and "a/x" counts 1, as "a" is a folder. One whose files all belong
        // to later entries still counts 1, as does one without paths; one naming only folders
        // counts 0.
        const std::uint64_t fichiers = que_des_dossiers ? 0 : std::max<std::uint64_t>(propres, 1);
        n.decidables += fichiers;
        if (e.choisi < e.carte.choix.size() && est_gardant(e.carte.choix[e.choisi].first))
            n.gardes += fichiers;
    }
    return n;
}

}  // namespace orvel_tesku::revue
