// The protection link: what the terminal prepares once at start-up so that its shells reach
// the protection layer (the service's folder and socket, the bridge socket and its token, the
// zsh integration, the environment of every shell), the channel into the protection thread
// and the panel image it publishes. Also the events that other threads post to the event loop
// and the messages the event loop sends to the protection thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "orvel_app/enregistrements.hpp"
#include "orvel_tesku/canal.hpp"
#include "orvel_tesku/pont.hpp"

namespace orvel_app {

namespace canal = orvel_tesku::canal;

// Events posted to the event loop from any thread.
namespace evenement {
struct Sortie {
    std::uint64_t fenetre;  // the session number of the shell that wrote
};
struct Fin {
    std::uint64_t fenetre;
};
struct Demande {
    orvel_tesku::pont::DemandeRecue recue;
};
struct Panneau {};  // a new panel image was published
// Why the clipboard gave no text to paste.
enum class EchecCollage : std::uint8_t {
    Vide,         // nobody holds the clipboard: nothing to paste, nothing to say
    SansTexte,    // its owner has no text to give
    SansReponse,  // its owner stopped answering
    SansEcran,    // the display cannot be reached
};
struct Collage {
    std::uint64_t fenetre;  // the session number of the window where the paste was asked
    std::variant<std::string, EchecCollage> texte;
};
}  // namespace evenement
using EvenementAppli = std::variant<evenement::Sortie, evenement::Fin, evenement::Demande,
                                    evenement::Panneau, evenement::Collage>;

// Posts an event to the event loop and wakes it. Once the loop has ended the event is given
// back, so that a request in it can still be answered; none means it was posted.
using Proxy = std::function<std::optional<EvenementAppli>(EvenementAppli)>;

// Messages to the protection thread.
namespace message {
struct Touche {
    TouchePanneau touche;
};
struct Demande {
    orvel_tesku::pont::DemandeRecue recue;
};
struct Taille {
    std::uint16_t lignes;
    std::uint16_t colonnes;
};
struct Ouvrir {
    std::uint64_t commande;
};
struct Defaire {
    std::uint64_t commande;
};
struct Accepter {
    std::uint64_t commande;
};
}  // namespace message
using MessagePanneau = std::variant<message::Touche, message::Demande, message::Taille,
                                    message::Ouvrir, message::Defaire, message::Accepter>;

// The panel image, replaced whole by the protection thread and copied by the event loop, each
// holding the lock only for that.
struct ImagePartagee {
    std::mutex verrou;
    ImagePanneau image;

    [[nodiscard]] ImagePanneau copie() {
        std::lock_guard g(verrou);
        return image;
    }
    void remplacer(ImagePanneau nouvelle) {
        std::lock_guard g(verrou);
        image = std::move(nouvelle);
    }
};

using Paires = std::vector<std::pair<std::string, std::string>>;

// Set by the clean-up of the link's files; the bridge is bound under the same lock, so that
// it is never bound after its file was removed.
struct FermetureLien {
    std::mutex verrou;
    bool fermee = false;
};

// The link when it is on. Off is final for the process: no window has the protection.
struct LienActif {
    canal::Emetteur<MessagePanneau> panneau;
    Paires env;                                // without ORVEL_SESSION
    std::filesystem::path pont;                // the bridge socket
    std::optional<std::filesystem::path> zsh;  // the integration folder, when it was written
    std::shared_ptr<ImagePartagee> image;
    std::shared_ptr<FermetureLien> fermeture;
};
using LienProtection = std::optional<LienActif>;

// Reads one environment variable's bytes; none when it is unset.
using Environnement = std::function<std::optional<std::string>(std::string_view nom)>;
[[nodiscard]] Environnement environnement_processus();

// Where the link's files go, from the environment alone; none when the link is off
// (ORVEL_SANS_TESKU set, whatever its value; or test mode without ORVEL_TESKU_DONNEES).
struct Emplacements {
    std::filesystem::path donnees;
    std::filesystem::path socket;
    std::filesystem::path pont;
};
[[nodiscard]] std::optional<Emplacements> emplacements_lien(const Environnement& env, bool test,
                                                            std::uint64_t pid,
                                                            const std::filesystem::path& temp);

// "orvel-{pid}.sock" in `temp`, or in /tmp when that path would not fit a socket address.
[[nodiscard]] std::filesystem::path chemin_pont(const std::filesystem::path& temp,
                                                std::uint64_t pid);

// The last component of SHELL is exactly "zsh".
[[nodiscard]] bool shell_est_zsh(const std::optional<std::string>& shell);

// The user's temporary folder (TMPDIR, else /tmp).
[[nodiscard]] std::filesystem::path dossier_temporaire();

// The link's pairs followed by ORVEL_SESSION.
[[nodiscard]] Paires environnement_session(const Paires& lien, std::uint64_t numero);

// What the protection thread is given (moved into it).
struct EntreeProtection {
    canal::Recepteur<MessagePanneau> messages;
    Proxy proxy;
    std::filesystem::path donnees;
    std::filesystem::path socket;
    std::filesystem::path pont;
    std::string jeton;
    std::shared_ptr<ImagePartagee> image;
    std::shared_ptr<FermetureLien> fermeture;
    // Whether the shells run the assistants through the launcher; the idle bar says so.
    bool shell_protege = false;
};
using CorpsProtection = std::function<void(EntreeProtection)>;

// Prepares the link and starts the protection thread "orvel-tesku" (detached) with `corps`.
// Nothing here creates the bridge socket or contacts the service: start-up never waits for it.
[[nodiscard]] LienProtection preparer_lien(bool sans_commande, bool test, Proxy proxy,
                                           CorpsProtection corps);

// Removes the bridge socket file and the integration folder; every error is ignored.
void nettoyer_lien(const LienActif& lien);

}  // namespace orvel_app
