// The terminal model of one shell session: the parser and the terminal state it drives (two
// screens, history, modes, palette), with the replies for the shell, the events for the window
// and the dirty rows for the renderer waiting until their consumer takes them. The model does
// no input or output, never blocks and has no threads: every call is made under the session's
// lock, and the front end reads and takes members directly under that same lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvel_vt/analyseur.hpp"
#include "orvel_vt/couleur.hpp"
#include "orvel_vt/grille.hpp"
#include "orvel_vt/historique.hpp"
#include "socle/unicode.hpp"

namespace orvel_vt::etat {

namespace evenement {
struct Titre {
    std::string texte;
};
struct Cloche {};
struct PressePapiers {
    std::string texte;
};
struct Notification {
    std::string titre;
    std::string corps;
};
struct MarqueInvite {
    char lettre;
};
struct DossierCourant {
    std::string chemin;
};
}  // namespace evenement

using EvenementTerminal =
    std::variant<evenement::Titre, evenement::Cloche, evenement::PressePapiers,
                 evenement::Notification, evenement::MarqueInvite, evenement::DossierCourant>;

struct Modes {
    bool retour_auto = true;           // DEC 7
    bool insertion = false;            // ANSI 4
    bool nouvelle_ligne = false;       // ANSI 20
    bool curseur_application = false;  // DEC 1
    bool defilement_doux = false;      // DEC 4
    bool repetition = true;            // DEC 8
    bool pave_application = false;     // DEC 66, ESC = / ESC >
    bool collage_encadre = false;      // DEC 2004
    bool souris_x10 = false;           // DEC 9
    bool souris_sgr = false;           // DEC 1006
    bool souris_utf8 = false;          // DEC 1005
    bool souris_urxvt = false;         // DEC 1015
    bool focus = false;                // DEC 1004
    bool marges_laterales = false;     // DEC 69
    bool video_inverse = false;        // DEC 5
    bool curseur_visible = true;       // DEC 25
    bool curseur_clignote = false;     // DEC 12
    bool sortie_synchronisee = false;  // DEC 2026
    bool bascule_132 = false;          // DEC 40
    bool colonnes_132 = false;         // DEC 3
    bool retour_inverse = false;       // DEC 45
    bool defilement_alterne = true;    // DEC 1007
    std::uint8_t forme_curseur = 0;    // 0 block, 1 underline, 2 bar
    std::uint8_t souris = 0;           // 0 off, 1 normal, 2 button-event, 3 any-event
};

// What a program may change in the terminal and leave changed once it has ended: what keys, the
// mouse, focus and pastes send to the next program, how text is drawn (pen, character sets,
// palette, link), which screen shows, and the title; and what a later program takes back
// without having set it: the tab stops, each screen's saved cursor (with its pen and character
// sets) and keyboard-flags stack, the saved modes and the title stack.
struct Reglages {
    Modes modes;
    bool alterne = false;
    grille::Cellule stylo;
    std::optional<std::uint8_t> decalage_unique;
    std::uint8_t gl = 0;
    std::array<std::uint8_t, 4> jeux{};
    bool origine = false;
    // Indexed by screen: the main one first, then the alternate one.
    std::array<grille::Curseur, 2> sauves;
    std::array<std::vector<std::uint8_t>, 2> claviers;
    std::vector<std::uint8_t> tabulations;
    std::vector<std::pair<std::uint16_t, bool>> modes_sauves;
    couleur::Palette palette;
    grille::Lien lien;
    std::string titre;
    std::vector<std::string> pile_titres;
};

inline constexpr std::size_t limite_reponses = 1048576;
inline constexpr std::size_t limite_evenements = 4096;

class Etat final : public analyseur::Executant {
  public:
    Etat(std::size_t lignes, std::size_t colonnes, std::size_t historique);

    // Screens and history.
    grille::Grille actif;
    grille::Grille inactif;
    bool alterne = false;
    historique::Historique historique;

    // Size, margins (inclusive) and tab stops.
    std::size_t lignes;
    std::size_t colonnes;
    std::size_t marge_haut = 0, marge_bas = 0, marge_gauche = 0, marge_droite = 0;
    std::vector<std::uint8_t> tabulations;

    std::string titre;
    std::vector<std::string> pile_titres;
    std::vector<std::pair<std::uint16_t, bool>> modes_sauves;

    std::string reponses;
    std::vector<EvenementTerminal> evenements;
    std::vector<std::uint8_t> sales;
    bool tout_sale = true;

    // View: history lines shown above the screen while scrolled back.
    std::vector<std::vector<grille::Cellule>> vue;
    std::size_t decalage_vue = 0;
    bool a_remplir = false;
    // Lines ever pushed into the history, those the history has dropped since included: with
    // it a line keeps one number while output scrolls it and the view moves (screen row r is
    // line lignes_historisees + r). Kept across a reset.
    std::uint64_t lignes_historisees = 0;
    // Counts what leaves no text where it stood: erasing the whole screen or the history, a
    // switch of screens, a reset. Kept across a reset.
    std::uint64_t effacements = 0;

    std::optional<std::vector<std::uint8_t>> charge_dcs;
    grille::Cellule stylo_modele;
    std::array<grille::Cellule, 256> modele{};
    std::size_t remplissage_modele = 256;
    grille::Lien lien;
    std::optional<char32_t> dernier;

    Modes modes;
    couleur::Palette palette;
    couleur::Palette palette_reset;

    [[nodiscard]] grille::Curseur& curseur() { return actif.curseur; }
    [[nodiscard]] const grille::Curseur& curseur() const { return actif.curseur; }
    // Screen row r of the active screen; `lignes` always equals its number of lines.
    [[nodiscard]] grille::Ligne& ligne(std::size_t r) {
        const std::size_t i = actif.haut + r;
        return actif.lignes[i >= lignes ? i - lignes : i];
    }
    [[nodiscard]] const grille::Ligne& ligne(std::size_t r) const {
        const std::size_t i = actif.haut + r;
        return actif.lignes[i >= lignes ? i - lignes : i];
    }

    // Executant.
    void executer(std::uint8_t octet) override;
    void esc(std::span<const std::uint8_t> intermediaires, std::uint8_t fin) override;
    void csi(const analyseur::Parametres& p, std::uint8_t marqueur,
             std::span<const std::uint8_t> intermediaires, std::uint8_t fin) override;
    void osc(std::span<const std::uint8_t> texte, bool cloche) override;
    void dcs_crochet(bool demande) override;
    void dcs_octet(std::uint8_t octet) override;
    void dcs_fin() override;
    void imprimer(char32_t c) override;
    void imprimer_points(const char32_t* points, std::size_t n) override;
    void imprimer_ascii(const std::uint8_t* octets, std::size_t n) override;

    // Printing and scrolling.
    void enrouler();
    void index();
    void index_inverse();
    void defiler_haut(std::size_t haut, std::size_t bas, std::size_t n, bool vers_historique);
    void defiler_bas(std::size_t haut, std::size_t bas, std::size_t n);

    // Screens.
    void entrer_alterne(bool effacer);
    void quitter_alterne(bool effacer);
    void finir_effacements();

    // Controls shared by several sequences.
    void sauver_curseur();
    void restaurer_curseur();
    void decaler_colonnes(std::size_t n, bool inserer, std::size_t colonne);
    void reinitialiser();
    void reinitialiser_tabulations();
    // Takes stops kept for a screen whose width may have changed since.
    void remettre_tabulations(const std::vector<std::uint8_t>& t);
    void effacer_segment(std::size_t ligne, std::size_t de, std::size_t a, bool selectif);
    void effacer_ecran(std::uint16_t mode, bool selectif);
    void effacer_ligne(std::uint16_t mode, bool selectif);
    void appliquer_sgr(const analyseur::Parametres& p, grille::Cellule& stylo);
    void changer_mode(std::uint16_t mode, bool valeur);
    [[nodiscard]] std::uint8_t valeur_mode(std::uint16_t mode) const;

    void repondre(std::string_view octets);
    [[nodiscard]] Reglages reglages() const;
    // Puts back settings taken earlier, where the cursor now is; the scrolling margins become
    // the whole screen again, and tab stops of columns added since are the default ones.
    void remettre(const Reglages& r);
    void pousser_evenement(EvenementTerminal e);

    // Resize, view, selection and dirty rows.
    void redimensionner(std::size_t lignes, std::size_t colonnes);
    void defiler_vue(std::int32_t delta);
    void remplir_vue();
    [[nodiscard]] std::string texte_selection(std::size_t l1, std::size_t c1, std::size_t l2,
                                              std::size_t c2, bool rectangulaire) const;
    [[nodiscard]] std::vector<std::uint16_t> prendre_lignes_sales();
    [[nodiscard]] std::optional<std::string_view> grapheme(std::size_t l, std::size_t c) const;

    void marquer(std::size_t r) { sales[r] = 1; }
    [[nodiscard]] grille::Cellule blanc() const { return grille::blanc_fond(curseur().stylo.fond); }
    // The last column printing may reach, and where carriage return goes.
    [[nodiscard]] std::size_t limite() const {
        return curseur().colonne <= marge_droite ? marge_droite : colonnes - 1;
    }
    [[nodiscard]] std::size_t bord_gauche() const {
        return curseur().colonne >= marge_gauche ? marge_gauche : 0;
    }

  private:
    friend struct ActionsCsi;
    void pousser_ligne_historique(grille::Ligne& l);
    void defiler_entre_marges(std::size_t haut, std::size_t bas, std::size_t k,
                              const grille::Cellule& b);
    void defiler_region(std::size_t haut, std::size_t bas, std::size_t k, const grille::Cellule& b);
    void tabulation();
    void retour_chariot();
    void retour_arriere();
    void csi_simple(const analyseur::Parametres& p, std::uint8_t fin);
    void csi_intermediaire(const analyseur::Parametres& p, std::uint8_t inter, std::uint8_t fin);
    void csi_marque(const analyseur::Parametres& p, std::uint8_t marqueur, std::uint8_t fin);
    void curseur_arriere(std::size_t n);
    void aller_absolu(std::optional<std::size_t> ligne, std::optional<std::size_t> colonne);
    void repeter(std::size_t n);
    // How many of n repeats of car leave the screen and the cursor as all n would: past a few
    // screenfuls, whole lines of repeats only scroll identical lines through the region, and
    // those are dropped (the history then holds a line or two of them, not all).
    [[nodiscard]] std::size_t repetitions_utiles(char32_t car, std::size_t n) const;
    void reinitialisation_douce();
    void rapport_dsr(std::uint16_t ps, bool prive);
    void operation_fenetre(const analyseur::Parametres& p);
    void drapeaux_clavier(const analyseur::Parametres& p, std::uint8_t marqueur);
    void joindre(std::size_t k, char32_t c, grille::Grappe* texte);
    // Whether `cp`, of width `w`, joins the text of the cell before the cursor (and was
    // attached to it), or is a zero-width character with nothing to join (and was dropped).
    [[nodiscard]] bool joint_au_precedent(char32_t cp, int w);
    // Whether a wide character has room at the cursor, wrapping first when it does not and
    // auto-wrap allows it; `L` is updated to the new line's limit.
    [[nodiscard]] bool place_pour_large(std::size_t& L);
    // Writes `cellule` at the cursor, with its continuation cell when it is wide (`wc` 2).
    void poser_cellule(grille::Ligne& l, std::size_t col, grille::Cellule cellule, std::size_t wc);
    void redimensionner_principal(std::size_t r, std::size_t c);
    void redimensionner_alterne(grille::Grille& g, std::size_t r, std::size_t c);
    void osc_palette(std::string_view arg, std::string_view fin);
    void osc_dynamique(int numero, std::string_view arg, std::string_view fin);
    void osc_remise(std::string_view arg);
};

class Terminal {
  public:
    Terminal(std::uint16_t lignes, std::uint16_t colonnes, std::size_t historique);

    void avancer(std::span<const std::uint8_t> octets);
    void avancer(std::string_view texte) {
        avancer(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(texte.data()),
                                              texte.size()));
    }
    [[nodiscard]] std::optional<std::string_view> grapheme(std::uint16_t ligne,
                                                           std::uint16_t colonne) const {
        return etat.grapheme(ligne, colonne);
    }
    void redimensionner(std::uint16_t lignes, std::uint16_t colonnes) {
        etat.redimensionner(lignes, colonnes);
    }
    void defiler_vue(std::int32_t delta) { etat.defiler_vue(delta); }
    void remplir_vue() { etat.remplir_vue(); }
    [[nodiscard]] std::string texte_selection(std::uint16_t l1, std::uint16_t c1, std::uint16_t l2,
                                              std::uint16_t c2, bool rectangulaire) const {
        return etat.texte_selection(l1, c1, l2, c2, rectangulaire);
    }
    [[nodiscard]] std::vector<std::uint16_t> prendre_lignes_sales() {
        return etat.prendre_lignes_sales();
    }

    Etat etat;
    analyseur::Analyseur analyseur;
};

// Columns taken by a whole cluster under the sequence rules (variation selectors, emoji ZWJ
// sequences, regional-indicator pairs, keycaps).
[[nodiscard]] int largeur_texte(std::string_view texte);
// The columns of a cluster that took w columns, whose first code point is `premier`, once `c`
// joins it.
[[nodiscard]] int largeur_apres(int w, char32_t premier, char32_t c);
// Columns of one code point: 0, 1 or 2. The blocks that text and emoji sequences use most,
// each of one width throughout, are answered here without the table lookup.
[[nodiscard]] inline int largeur(char32_t c) {
    const auto dans = [c](char32_t a, char32_t b) { return c - a <= b - a; };
    if (c < 0x7F) {
        if (c >= 0x20) return 1;
    } else if (c < 0x3250) {
        // joiner, combining marks, keycap
        if (c == 0x200D || dans(0x0300, 0x036F) || c == 0x20E3) return 0;
        if (dans(0x2500, 0x25FC)) return 1;  // box drawing, blocks, shapes
    } else if (c < 0xD7A4) {
        // CJK ideographs and symbols, Hangul syllables
        if (dans(0x3250, 0x4DBF) || dans(0x4E00, 0xA48C) || c >= 0xAC00) return 2;
    } else if (c == 0xFE0F) {  // emoji presentation selector
        return 0;
    } else if (dans(0x1F1E6, 0x1F9FF)) {
        // regional indicators, and the emoji blocks that people, hands, skin tones, faces,
        // objects and transport take
        if (dans(0x1F3F8, 0x1F43E) || dans(0x1F442, 0x1F4FC) || dans(0x1F4FF, 0x1F53D) ||
            dans(0x1F947, 0x1F9FF) || dans(0x1F1E6, 0x1F202) || dans(0x1F300, 0x1F320) ||
            dans(0x1F5FB, 0x1F64F) || dans(0x1F680, 0x1F6C5))
            return 2;
    }
    const int w = socle::unicode::largeur(c);
    return w > 2 ? 2 : w;
}

}  // namespace orvel_vt::etat
