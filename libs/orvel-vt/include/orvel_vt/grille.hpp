// Cells, lines and screens of the terminal model. A screen's lines form a ring so that
// scrolling the whole screen moves no cells; each line knows how far it was written (cells past
// that are default blanks), may carry a deferred clear, and may say that it holds only plain
// ASCII in one style (its fill cell), which lets the history store it as bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "socle/utf8.hpp"

namespace orvel_vt::grille {

// The character of a fill cell or history template that stands for "no fill".
inline constexpr char32_t sans_caractere = 0x110000;

// A colour: kind 0 default, 1 palette index (a), 2 direct RGB (a, b, c). Bytes a kind does not
// use carry no meaning and are ignored by comparison.
struct alignas(4) Couleur {
    std::uint8_t genre = 0;
    std::uint8_t a = 0, b = 0, c = 0;

    static constexpr Couleur indexee(std::uint8_t i) { return {1, i, 0, 0}; }
    static constexpr Couleur directe(std::uint8_t r, std::uint8_t g, std::uint8_t bl) {
        return {2, r, g, bl};
    }
    friend constexpr bool operator==(Couleur x, Couleur y) {
        if (x.genre != y.genre) return false;
        if (x.genre == 0) return true;
        if (x.genre == 1) return x.a == y.a;
        return x.a == y.a && x.b == y.b && x.c == y.c;
    }
};

namespace drapeau {
inline constexpr std::uint16_t gras = 0x0001;
inline constexpr std::uint16_t pale = 0x0002;
inline constexpr std::uint16_t italique = 0x0004;
inline constexpr std::uint16_t souligne = 0x0008;
inline constexpr std::uint16_t clignote = 0x0010;
inline constexpr std::uint16_t inverse = 0x0020;
inline constexpr std::uint16_t cache = 0x0040;
inline constexpr std::uint16_t barre = 0x0080;
inline constexpr std::uint16_t souligne_double = 0x0100;
inline constexpr std::uint16_t souligne_ondule = 0x0200;
inline constexpr std::uint16_t suite = 0x0400;   // right cell of a wide character
inline constexpr std::uint16_t large = 0x0800;   // left cell of a wide character
inline constexpr std::uint16_t grappe = 0x1000;  // a multi-codepoint cluster starts here
inline constexpr std::uint16_t lien = 0x2000;    // the line's extras hold a hyperlink here
inline constexpr std::uint16_t inutilise = 0x4000;
inline constexpr std::uint16_t protege = 0x8000;
// Bits that describe a cell's place in its line rather than its style.
inline constexpr std::uint16_t structure = suite | large | grappe | lien;
}  // namespace drapeau

struct Cellule {
    char32_t caractere = U' ';
    Couleur avant;
    Couleur fond;
    std::uint16_t drapeaux = 0;

    [[nodiscard]] constexpr bool est_blanc_defaut() const {
        return caractere == U' ' && avant.genre == 0 && fond.genre == 0 && drapeaux == 0;
    }
    // A blank on any background, as erasing and a wide character's filler leave it.
    [[nodiscard]] constexpr bool est_blanc_sur_fond() const {
        return caractere == U' ' && avant.genre == 0 && drapeaux == 0;
    }
    // Same colours and flags (the character aside).
    [[nodiscard]] constexpr bool meme_style(const Cellule& o) const {
        // The same bytes are the common case, and three comparisons.
        if (std::bit_cast<std::uint32_t>(avant) == std::bit_cast<std::uint32_t>(o.avant) &&
            std::bit_cast<std::uint32_t>(fond) == std::bit_cast<std::uint32_t>(o.fond) &&
            drapeaux == o.drapeaux)
            return true;
        return avant == o.avant && fond == o.fond && drapeaux == o.drapeaux;
    }
    friend constexpr bool operator==(const Cellule& x, const Cellule& y) {
        return x.caractere == y.caractere && x.meme_style(y);
    }
};

inline constexpr Cellule blanc_defaut{};

// A default-styled cell holding `c`.
[[nodiscard]] constexpr Cellule cellule_de(char32_t c) {
    return Cellule{c, {}, {}, 0};
}

// A blank with the given background: what erasing, inserting and scrolling write.
[[nodiscard]] constexpr Cellule blanc_fond(Couleur fond) {
    return Cellule{U' ', {}, fond, 0};
}

// Writes n default blanks, copied from a constant array in pieces of at most 256 cells.
void ecrire_blancs(Cellule* d, std::size_t n);
// Writes n copies of x: default blanks from the constant array, others as two 8-byte words a
// cell, where a member-wise fill moves the colours byte by byte.
void remplir_cellules(Cellule* d, std::size_t n, const Cellule& x);

// Copies the bytes of a line's text: a call to memcpy costs more than these short copies.
inline void copier_octets(std::uint8_t* d, const std::uint8_t* src, std::size_t n) {
    // Below sixteen, two overlapping words cover the bytes: the first and the last eight (or
    // four) of them.
    if (n < 16) {
        if (n >= 8) {
            std::uint64_t a, b;
            std::memcpy(&a, src, 8);
            std::memcpy(&b, src + n - 8, 8);
            std::memcpy(d, &a, 8);
            std::memcpy(d + n - 8, &b, 8);
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, src, 4);
            std::memcpy(&b, src + n - 4, 4);
            std::memcpy(d, &a, 4);
            std::memcpy(d + n - 4, &b, 4);
        } else {
            for (std::size_t j = 0; j < n; ++j) d[j] = src[j];
        }
        return;
    }
    // Sixteen at a time, the last sixteen again over what is written already.
    std::uint64_t x[2];
    for (std::size_t j = 0; j + 16 < n; j += 16) {
        std::memcpy(x, src + j, 16);
        std::memcpy(d + j, x, 16);
    }
    std::memcpy(x, src + n - 16, 16);
    std::memcpy(d + n - 16, x, 16);
}

using Lien = std::shared_ptr<const std::string>;

// The UTF-8 text of a multi-codepoint cluster, held inline so that building one and growing it
// allocate nothing, with the columns it takes once its printer has worked them out.
class Grappe {
  public:
    static constexpr std::size_t capacite = 64;
    static constexpr std::uint8_t largeur_inconnue = 0xFF;

    // The bytes past the size are never read, so a new cluster does not clear them.
    Grappe() {}  // NOLINT(modernize-use-equals-default): = default would zero them in Grappe{}
    // Text past the capacity is cut at the last whole code point that fits.
    explicit Grappe(std::string_view texte);

    [[nodiscard]] std::size_t size() const { return taille_; }
    [[nodiscard]] bool empty() const { return taille_ == 0; }
    [[nodiscard]] const char* data() const { return reinterpret_cast<const char*>(octets_); }
    [[nodiscard]] std::string_view vue() const { return {data(), taille_}; }
    operator std::string_view() const { return vue(); }
    // Appends one code point; false, leaving the text as it was, when it does not fit.
    bool ajouter(char32_t c) {
        const std::size_t n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (taille_ + n > capacite) return false;
        socle::encoder_utf8(c, reinterpret_cast<char*>(octets_ + taille_));
        taille_ = static_cast<std::uint8_t>(taille_ + n);
        return true;
    }
    // Appends one code point whose UTF-8 length `n` the caller has worked out and made room
    // for (the size plus `n` is at most the capacity).
    void ajouter_tenant(char32_t c, std::size_t n) {
        std::uint8_t* o = octets_ + taille_;
        switch (n) {
            case 1:
                o[0] = static_cast<std::uint8_t>(c);
                break;
            case 2:
                o[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
                o[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
                break;
            case 3:
                o[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
                o[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
                o[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
                break;
            default:
                o[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
                o[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
                o[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
                o[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
                break;
        }
        taille_ = static_cast<std::uint8_t>(taille_ + n);
    }
    // The first code point (the text is never empty once a printer built it).
    [[nodiscard]] char32_t premier() const {
        const auto b = [this](std::size_t i) { return static_cast<char32_t>(octets_[i]); };
        if (taille_ == 0) return 0;
        const char32_t b0 = b(0);
        if (b0 < 0x80) return b0;
        if (b0 < 0xE0) return ((b0 & 0x1F) << 6) | (b(1) & 0x3F);
        if (b0 < 0xF0) return ((b0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        return ((b0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
    [[nodiscard]] bool finit_par_zwj() const {
        return taille_ >= 3 && octets_[taille_ - 3] == 0xE2 && octets_[taille_ - 2] == 0x80 &&
               octets_[taille_ - 1] == 0x8D;
    }
    friend bool operator==(const Grappe& a, std::string_view b) { return a.vue() == b; }

    std::uint8_t largeur = largeur_inconnue;

  private:
    std::uint8_t taille_ = 0;
    // Unsigned so that copying a cluster may copy the bytes it never wrote.
    unsigned char octets_[capacite];
};

struct Extras {
    std::vector<std::pair<std::uint16_t, Grappe>> grappes;
    std::vector<std::pair<std::uint16_t, Lien>> liens;

    [[nodiscard]] bool vide() const { return grappes.empty() && liens.empty(); }
    [[nodiscard]] const Grappe* grappe(std::size_t colonne) const;
    [[nodiscard]] Grappe* grappe(std::size_t colonne) {
        return const_cast<Grappe*>(std::as_const(*this).grappe(colonne));
    }
    void retirer_plage(std::size_t debut, std::size_t fin);
    // Entries in [debut, fin) move by `decalage`; those landing outside [bas, haut) go.
    void decaler(std::size_t debut, std::size_t fin, long decalage, std::size_t bas,
                 std::size_t haut);
};

struct Ligne {
    std::vector<Cellule> cellules;
    Cellule remplissage = blanc_defaut;  // see the invariants in the .cpp
    Cellule remplissage_sauve =
        cellule_de(sans_caractere);  // fill cell at the start of a pending clear
    std::unique_ptr<Extras> extras;
    std::uint16_t etendue = 0;     // cells at or past it are default blanks (unless clear pending)
    std::uint8_t enroulee = 0;     // printing continued on the next line by automatic wrap
    std::uint8_t bouche_trou = 0;  // last usable cell is a filler left by a wide character
    std::uint8_t effacement_attente = 0;  // counts as blank; its first cells are stale
    // While set, octets[i] is the character of cell i for every i below the extent, so that a
    // plain line enters the history by a copy of its bytes. Plain printing keeps it; every
    // other change of cells drops it.
    std::uint8_t texte_valide = 0;
    std::vector<std::uint8_t> octets;

    Ligne() = default;
    explicit Ligne(std::size_t colonnes) : cellules(colonnes) {}
    Ligne(Ligne&&) noexcept = default;
    Ligne& operator=(Ligne&&) noexcept = default;

    [[nodiscard]] std::size_t taille() const { return cellules.size(); }
    void materialiser();
    // Completes a pending clear and forgets the fill: every change of cells starts so.
    void preparer() {
        if (effacement_attente) materialiser();
        remplissage.caractere = sans_caractere;
        texte_valide = 0;
    }
    void etendre_a(std::size_t n) {
        if (n > cellules.size()) n = cellules.size();
        if (etendue < n) etendue = static_cast<std::uint16_t>(n);
    }
    void vider_cellule(std::size_t k);
    void reparer_paires(std::size_t i0, std::size_t i1);
    // Before cells in [debut, fin) are overwritten: breaks the wide pairs that straddle its
    // ends and drops the clusters and links inside it.
    void preparer_plage(std::size_t debut, std::size_t fin) {
        // Most calls cover one or two cells that hold none of these.
        if (debut < fin && fin <= cellules.size() && (!extras || fin - debut <= 2) &&
            !((cellules[debut].drapeaux | cellules[fin - 1].drapeaux) &
              (extras ? drapeau::structure : drapeau::suite | drapeau::large)))
            return;
        preparer_plage_bords(debut, fin);
    }
    void preparer_plage_bords(std::size_t debut, std::size_t fin);
    void effacer_plage(std::size_t debut, std::size_t fin, const Cellule& x, bool selectif);
    void inserer_blancs(std::size_t a, std::size_t n, std::size_t limite, const Cellule& x);
    void supprimer_cellules(std::size_t a, std::size_t n, std::size_t limite, const Cellule& x);
    void copier_segment(const Ligne& source, std::size_t a, std::size_t b);
    Grappe& poser_grapheme(std::size_t k, const Grappe& texte);
    // A cluster at k holding `texte` (empty by default); `libre` says that no entry is there
    // yet (its cell has no flag).
    Grappe& nouvelle_grappe(std::size_t k, bool libre, const Grappe& texte = Grappe{});
    // An empty cluster at k, built in place, for a line that has extras and no cluster at k.
    Grappe& grappe_vide(std::size_t k) {
        texte_valide = 0;
        auto& v = extras->grappes;
        if (v.capacity() == 0) v.reserve(8);  // lines with one cluster have more
        return v
            .emplace_back(std::piecewise_construct,
                          std::forward_as_tuple(static_cast<std::uint16_t>(k)),
                          std::forward_as_tuple())
            .second;
    }
    Grappe& poser_grapheme(std::size_t k, std::string_view texte) {
        return poser_grapheme(k, Grappe(texte));
    }
    void poser_lien(std::size_t k, Lien cible);
    // Clears the whole line now: with a coloured blank every cell takes it, otherwise the
    // written cells become default blanks.
    void effacer_entiere(const Cellule& b);
    [[nodiscard]] const Grappe* grappe(std::size_t k) const {
        return extras ? extras->grappe(k) : nullptr;
    }
    [[nodiscard]] Grappe* grappe(std::size_t k) { return extras ? extras->grappe(k) : nullptr; }
};

// Mid-operation ranges are clamped to the line: callers may pass ends past it.
struct Curseur {
    std::optional<std::uint8_t> decalage_unique;  // single shift: 2 or 3
    Cellule stylo;
    std::size_t ligne = 0;
    std::size_t colonne = 0;
    std::uint8_t gl = 0;
    std::uint8_t jeux[4] = {0, 0, 0, 0};  // 0 ASCII, 1 DEC special graphics, 2 United Kingdom
    bool retour_attente = false;          // pending wrap
    bool origine = false;
};

class Grille {
  public:
    Grille() = default;
    Grille(std::size_t lignes, std::size_t colonnes);

    Curseur curseur;
    Curseur sauve;
    std::vector<Ligne> lignes;
    std::vector<std::uint8_t> clavier;  // keyboard-flags stack, at most 16
    std::size_t haut = 0;               // ring top: index of screen row 0

    [[nodiscard]] std::size_t nombre() const { return lignes.size(); }
    [[nodiscard]] Ligne& ligne(std::size_t r) { return lignes[indice(r)]; }
    [[nodiscard]] const Ligne& ligne(std::size_t r) const { return lignes[indice(r)]; }
    [[nodiscard]] std::size_t indice(std::size_t r) const {
        std::size_t i = haut + r;
        return i >= lignes.size() ? i - lignes.size() : i;
    }
    void tourner_lignes(std::size_t a, std::size_t b, std::size_t n, bool vers_haut);
    void remplir_ligne(std::size_t r, const Cellule& x);
    // Puts the ring back so that screen row 0 is lines[0].
    void redresser();
};

}  // namespace orvel_vt::grille
