// The capture mode: run the terminal unattended, type scripted input into the shell and the
// protection panel, wait for a given state, then write a PNG of the window and end. This is
// its decision logic and the reading of its settings from the environment; writing the PNG
// and sending keys are the caller's.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "orvel_app/cadence.hpp"
#include "orvel_app/enregistrements.hpp"

namespace orvel_app {

// When the capture is ready, besides shell content being shown.
enum class QuandCapture : std::uint8_t {
    ContenuShell = 0,  // as soon as the shell shows something
    Travail = 1,       // a job's copy is followed and the status bar shows it
    Ecran = 2,         // the full-screen panel is open
};

struct ReglagesCapture {
    std::optional<std::filesystem::path> capture;  // none: no capture
    Duree delai = std::chrono::milliseconds(500);
    QuandCapture quand = QuandCapture::ContenuShell;
    std::optional<std::string> saisie;  // typed once into the shell
    std::optional<std::deque<EtapeSaisiePanneau>> saisie_panneau;
    bool compter_trames = false;  // print the number of frames presented when the window closes
};

// Reads one environment variable's bytes; none when it is unset.
using LireEnvironnement = std::function<std::optional<std::string>(std::string_view nom)>;

// The capture settings, read from ORVEL_CAPTURE, ORVEL_CAPTURE_DELAI, ORVEL_CAPTURE_QUAND,
// ORVEL_CAPTURE_SAISIE, ORVEL_CAPTURE_TESKU_SAISIE and ORVEL_COMPTE_TRAMES. Never fails:
// unusable values take their defaults.
[[nodiscard]] ReglagesCapture lire_reglages_capture(const LireEnvironnement& env);

// Milliseconds as an unsigned decimal with an optional leading "+"; 500 ms otherwise.
[[nodiscard]] Duree lire_delai_capture(std::string_view texte);
[[nodiscard]] QuandCapture lire_quand_capture(std::string_view texte);
// "\r", "\n" and "\e" written as backslash sequences become CR, LF and ESC, in that order.
[[nodiscard]] std::string decoder_saisie(std::string_view texte);
// Scripted panel input, one step per character (UTF-8 text).
[[nodiscard]] std::deque<EtapeSaisiePanneau> convertir_saisie_panneau(std::string_view texte);

// The capture state of one window.
class Capture {
  public:
    explicit Capture(ReglagesCapture reglages);

    // The scripted shell input, taken once at the first frame that shows shell content.
    [[nodiscard]] std::optional<std::string> saisie_a_taper(bool contenu_shell);

    // After a frame: wait (a deadline for the window's pacing), write the PNG now, or nothing
    // when no capture is configured.
    struct Attendre {
        Instant echeance;
    };
    struct Capturer {
        std::filesystem::path chemin;
    };
    using Decision = std::variant<std::monostate, Attendre, Capturer>;
    [[nodiscard]] Decision apres_trame(Instant maintenant, bool contenu_shell,
                                       const ImagePanneau& image, std::uint16_t lignes_barre);

    // The next scripted panel step to send after the window's image was replaced, if one may
    // go now. One step goes per new panel image. The caller sends it when the protection link
    // is on (commands with the largest command number) and drops it otherwise.
    [[nodiscard]] std::optional<EtapeSaisiePanneau> etape_panneau(const ImagePanneau& image);

    [[nodiscard]] const ReglagesCapture& reglages() const { return reglages_; }

  private:
    [[nodiscard]] bool prete(bool contenu_shell, const ImagePanneau& image,
                             std::uint16_t lignes_barre) const;

    ReglagesCapture reglages_;
    std::uint64_t generation_envoyee_ = 0;
    std::optional<Instant> debut_capture_;
};

// The command number of scripted commands (the largest u64), told apart from real ones.
inline constexpr std::uint64_t commande_scriptee = UINT64_MAX;

// The lines the capture mode writes on the error stream.
[[nodiscard]] std::string ligne_capture_impossible(std::string_view erreur);
[[nodiscard]] std::string ligne_trames_presentees(std::uint64_t n);

}  // namespace orvel_app
