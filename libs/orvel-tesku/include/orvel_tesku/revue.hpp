// The terminal's side of a finished job's review: the cards as the service sent them and the
// person's current choice on every card that takes a decision. Pure data: it sends nothing
// and draws nothing. Choices can change only while the review is complete.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvel_tesku/difference.hpp"
#include "tesku_service/api/vues.hpp"

namespace orvel_tesku::revue {

using tesku_service::api::Choix;
using tesku_service::api::VueCarte;
using tesku_service::api::VueRevue;

// Kind of change of a card's first file.
enum class Nature : std::uint8_t { Cree = 0, Modifie = 1, Supprime = 2, Inconnue = 3 };

struct EntreeRevue {
    // Bytes of added and removed lines over the card's files; absent until its detail is read,
    // and absent when the detail leaves some of the card's files out: a sum over part of them
    // would pass for the card's size.
    std::optional<difference::Ecart> ecart;
    VueCarte carte;
    // Index in `carte.choix` of the selected choice; always a valid index.
    std::uint64_t choisi = 0;
    std::uint8_t nature = static_cast<std::uint8_t>(Nature::Inconnue);
};

// The choices that let the assistant's change, or both versions, reach the real folder.
[[nodiscard]] bool est_gardant(Choix choix);

// The path a file of the card was moved to, when `avant` is the former path of one, and the
// former path of the file moved to `apres`; else none.
[[nodiscard]] const std::string* renomme_en(const VueCarte& carte, std::string_view avant);
[[nodiscard]] const std::string* renomme_depuis(const VueCarte& carte, std::string_view apres);

// Files under the cards that take a decision, and how many of them are kept.
struct CompteFichiers {
    std::uint64_t decidables = 0;
    std::uint64_t gardes = 0;
};

class ModeleRevue {
  public:
    explicit ModeleRevue(VueRevue revue);

    // Sets the entries at `indices` to a keeping (garder) or an unwinding choice; true when
    // any choice changed. Does nothing on an incomplete review.
    bool fixer(const std::vector<std::uint64_t>& indices, bool garder);
    // Everything kept becomes unwound, or everything becomes kept when nothing was.
    bool tout_basculer();
    // (card id, selected choice) of every entry, in order: what is sent on acceptance.
    [[nodiscard]] std::vector<std::pair<std::string, Choix>> decisions() const;
    // Counts files, not cards: each path once, under the last card that names it (the one
    // its row shows), a card left with no path of its own once, and a card of folders that
    // hold other changed paths (a new folder and its files) not at all.
    [[nodiscard]] CompteFichiers compter_fichiers() const;

    std::string travail;
    // Cards that take a decision, in the service's order.
    std::vector<EntreeRevue> entrees;
    // Every other card: shown, never decided here.
    std::vector<VueCarte> autres;
    std::uint64_t courante = 0;
    bool complet = false;
    // Some red cards were set aside by the service and are not among the cards listed.
    bool depassement = false;
};

}  // namespace orvel_tesku::revue
