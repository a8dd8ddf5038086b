// A person's desk for the whole-system tests: a virtual display, the real terminal running the
// person's zsh in a git repository, a fake assistant named `claude` on the PATH that the test
// releases step by step, and the means to look at what the window shows and to answer the
// confirmation dialog.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gruv_test/dossier.hpp"
#include "gruv_test/xvfb.hpp"

namespace systeme {

namespace fs = std::filesystem;

std::string lire(const fs::path& p);
void ecrire(const fs::path& p, const std::string& contenu);

// Polls a condition for at most `secondes`.
bool attendre(const std::function<bool()>& condition, int secondes = 30);

// Every regular file below `dossier` (outside .git) with its bytes.
std::map<std::string, std::string> instantane(const fs::path& dossier);

// One rectangle of a window as the display holds it, in RGB triples; empty when unreadable.
struct Pixels {
    int largeur = 0, hauteur = 0;
    std::vector<std::array<std::uint8_t, 3>> rgb;
    // How many pixels lie within `tolerance` of the colour on each channel.
    [[nodiscard]] std::size_t combien(int r, int g, int b, int tolerance = 30) const;
    bool operator==(const Pixels&) const = default;
};

// Reads back the text a window shows: each cell of the grid is matched against the terminal
// font's glyphs (regular and bold) at the window's starting size, whatever its colours. A cell
// like no known glyph reads as "\u25a1"; rows lose their trailing blanks.
class Lecteur {
  public:
    // Nothing when the font cannot be found.
    [[nodiscard]] static std::optional<Lecteur> charger();
    [[nodiscard]] std::vector<std::string> lire(const Pixels& ecran, int marge, int lignes,
                                                int colonnes) const;
    [[nodiscard]] int largeur() const { return largeur_; }
    [[nodiscard]] int hauteur() const { return hauteur_; }

  private:
    struct Modele {
        std::string texte;
        std::vector<bool> encre;
    };
    [[nodiscard]] std::string cellule(const Pixels& ecran, int x0, int y0) const;
    std::vector<Modele> modeles_;
    int largeur_ = 0, hauteur_ = 0;
};

// The terminal program as a child, killed with the object if it still runs; what it writes
// goes to `journal` when one is given.
class Terminal {
  public:
    Terminal(const std::string& affichage, const std::map<std::string, std::string>& env,
             const fs::path& dossier, const fs::path& journal = {});
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    // Reaps it once it has ended.
    bool termine() const;
    [[nodiscard]] int statut() const { return statut_; }
    // How it ended and what it wrote, for a failure's message.
    [[nodiscard]] std::string compte_rendu() const;

  private:
    fs::path journal_;
    pid_t pid_ = -1;
    mutable bool fini_ = false;
    mutable int statut_ = 0;
};

class Poste {
  public:
    static constexpr int lignes = 24, colonnes = 100;

    Poste();
    ~Poste();

    gruv_test::Xvfb x;
    gruv_test::DossierTemporaire d;
    fs::path projet, donnees, controle, temporaire;

    // Environment of the terminal; tests may add to it before `demarrer`.
    std::map<std::string, std::string> env;
    std::optional<Terminal> terminal;

    // Starts the terminal and waits until its zsh has the integration in place; a terminal that
    // ends meanwhile fails the test at once, with its status and what it wrote.
    bool demarrer();
    // Waits for `condition`, at most `secondes`; false at once, the test failed with the
    // terminal's account, when the terminal has ended.
    bool attendre_vivant(const std::function<bool()>& condition, int secondes = 30) const;
    // Types a command line into the focused window (the line is ended by Return).
    bool taper(const std::string& ligne) const;
    // Types a command and waits for `fichier` in the control folder to appear, typing it again
    // while the window does not take keys yet.
    bool commande_jusqua(const std::string& ligne, const std::string& fichier) const;
    // Presses keys (xdotool names) on the terminal's window.
    bool touches(const std::string& noms) const;

    // The window that keys, captures and photos go to: `cible` when set, else the first visible
    // one named Gruvelin; 0 when none.
    unsigned long cible = 0;
    [[nodiscard]] unsigned long fenetre() const;
    [[nodiscard]] std::vector<unsigned long> fenetres() const;
    [[nodiscard]] Pixels capturer(unsigned long fenetre, int x, int y, int largeur,
                                  int hauteur) const;
    // The two bottom rows, where the status bar is drawn.
    [[nodiscard]] Pixels barre() const;
    [[nodiscard]] Pixels ecran() const;
    // The rows of text the window shows (all of them), read through `Lecteur`.
    [[nodiscard]] std::vector<std::string> texte() const;
    // The panel's title row is drawn in orange, over the shell's dark background.
    [[nodiscard]] bool panneau_ouvert() const;
    // Writes a PNG of the window (for a person reading a failure).
    void photo(const std::string& nom) const;

    // The confirmation dialog: whether one is shown, and answering it with a key.
    [[nodiscard]] bool dialogue() const;
    bool repondre_dialogue(const std::string& touche) const;
    // Presses `noms` until the dialog shows up: keys pressed while the panel ignores them, for a
    // moment after it changes, are lost.
    bool presser_jusquau_dialogue(const std::string& noms) const;
    // Presses `noms` until `condition` holds, confirming every dialog that shows up meanwhile.
    bool presser_en_confirmant(const std::string& noms,
                               const std::function<bool()>& condition) const;
    // Waits for `condition`, answering every dialog that shows up with `touche` meanwhile.
    bool attendre_en_repondant(const std::function<bool()>& condition,
                               const std::string& touche = "alt+o", int secondes = 40) const;

    // Writes the stand-in assistant `claude`: it runs the shell commands `premier` in its
    // folder and signals "etape1", waits for "suite", runs `second` and signals "etape2", then
    // waits for "fin" before it ends.
    void scripter_assistant(const std::string& premier, const std::string& second) const;
    // The stand-in assistant's job: typed as `claude` with the launcher's messages sent to the
    // control file "lanceur", consent given; true once its first change is made.
    [[nodiscard]] bool lancer_assistant() const;
    // Releases the assistant's last two steps and waits for the launcher's closing `phrase`.
    [[nodiscard]] bool finir_assistant(const std::string& phrase) const;
    [[nodiscard]] std::string messages() const { return lire(controle_de("lanceur")); }
    // The folder once all of the assistant's work is accepted.
    [[nodiscard]] static std::map<std::string, std::string> tout_accepte(
        std::map<std::string, std::string> avant);

    // Asks the running service whether the journal is in good order (the person confirms in
    // the dialog); its message, or the failure.
    [[nodiscard]] std::pair<bool, std::string> verifier_carnet() const;

    [[nodiscard]] fs::path controle_de(const std::string& nom) const { return controle / nom; }
    [[nodiscard]] bool present(const std::string& nom) const { return fs::exists(controle / nom); }
};

}  // namespace systeme
