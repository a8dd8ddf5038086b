// The protection thread: it serves the bridge (through a relay thread that hands requests to
// the event loop), connects to the protection service or starts it inside this process, owns
// the panel, and serves the channel of messages from the event loop with a one-second tick
// that messages never move. After each step it draws the panel and publishes the image, only
// when it changed, then wakes the event loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvel_app/lien.hpp"
#include "orvel_tesku/canal.hpp"
#include "orvel_tesku/connexion.hpp"
#include "socle/resultat.hpp"

namespace orvel_app {

// Which screen of the panel is open.
enum class ModePanneau : std::uint8_t { Ferme, Liste, Detail };

// What the protection thread asks of the panel. The panel itself lives in the protection
// library; a stand-in serves the tests of this thread's logic.
class PanneauProtection {
  public:
    virtual ~PanneauProtection() = default;
    virtual void rafraichir() = 0;
    // False when the panel did not take the key.
    virtual bool touche(const TouchePanneau& t) = 0;
    // Answers the request on its reply channel, now or after the person decided.
    virtual void recevoir(orvel_tesku::pont::DemandeRecue recue) = 0;
    virtual void ouvrir() = 0;
    virtual bool defaire() = 0;
    virtual bool accepter() = 0;
    // Runs the presence step of the action that waits for it (it may block on a prompt).
    virtual void poursuivre() = 0;

    [[nodiscard]] virtual std::optional<std::vector<std::string>> barre(std::uint16_t colonnes) = 0;
    [[nodiscard]] virtual std::vector<std::string> barre_repos(std::uint16_t colonnes) = 0;
    [[nodiscard]] virtual std::string dessiner_ecran(std::uint16_t colonnes,
                                                     std::uint16_t lignes) = 0;
    [[nodiscard]] virtual ModePanneau mode() const = 0;
    [[nodiscard]] virtual bool revue() const = 0;
    [[nodiscard]] virtual bool suivi() const = 0;
    [[nodiscard]] virtual bool attente() const = 0;
};

// Makes the panel over its service connection and marker text, knowing whether the shells
// run typed assistants through the launcher.
using FabriquePanneau = std::function<std::unique_ptr<PanneauProtection>(
    orvel_tesku::connexion::Tesku connexion, std::string marqueur, bool shell_protege)>;

// The panel's drawing and publication: the image last published, and where it goes.
class Publication {
  public:
    Publication(std::shared_ptr<ImagePartagee> image, Proxy proxy)
        : partagee_(std::move(image)), proxy_(std::move(proxy)) {}

    // Draws the panel for that grid; publishes and wakes the event loop only when something
    // other than the generation differs from the last published image. True when published.
    bool dessiner(PanneauProtection& p, std::uint16_t lignes, std::uint16_t colonnes,
                  std::uint64_t refus, std::uint64_t derniere_commande);

    [[nodiscard]] const ImagePanneau& derniere() const { return derniere_; }

  private:
    std::shared_ptr<ImagePartagee> partagee_;
    Proxy proxy_;
    ImagePanneau derniere_;
};

// The serving loop over a made panel: a tick every `tic` whatever the traffic, each message
// handled in order, the panel drawn after each step, and while an action waits for presence
// its step run and the panel drawn again. Returns when every sender is gone.
void servir_panneau(canal::Recepteur<MessagePanneau>& messages, PanneauProtection& panneau,
                    Publication& publication,
                    std::chrono::steady_clock::duration tic = std::chrono::seconds(1));

// Without a service: every bridge request is refused with `texte`, every other message
// dropped, until every sender is gone.
void refuser_tout(canal::Recepteur<MessagePanneau>& messages, const std::string& texte);

// The marker of "orvel-repere" in the data folder: its trimmed, safe text when that has 1 to
// 8 characters; otherwise U+1F994, which is then written back (a failed write is ignored).
[[nodiscard]] std::string lire_repere(const std::filesystem::path& donnees);

// The protection library's panel behind the interface above.
[[nodiscard]] std::unique_ptr<PanneauProtection> panneau_tesku(
    orvel_tesku::connexion::Tesku connexion, std::string marqueur, bool shell_protege);

// The body of the protection thread, given how to make the panel.
void fil_protection(EntreeProtection entree, const FabriquePanneau& fabrique);

// The body of the relay thread: each bridge request goes to the event loop; one the loop can
// no longer take is refused with "Gruvelin se ferme.".
void fil_relais(orvel_tesku::canal::Recepteur<orvel_tesku::pont::DemandeRecue> demandes,
                const Proxy& proxy);

}  // namespace orvel_app
