// The one bounded CBOR cursor. It reads heads and payloads from bytes in memory, never reads
// past them, never reserves memory for a length that the remaining input cannot hold, and
// counts nesting against its limit, also inside values that it skips.
//
// Two reading modes share it. Direct reading takes values straight from the input. Buffered
// reading first "holds" an item (a validating skip that refuses tags, unknown simple values
// and out-of-range integers, and returns the item's bytes), then reads those bytes again
// under the buffered rules, which accept other forms and word their errors differently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "socle/resultat.hpp"
#include "tesku_objets/cbor/erreur.hpp"
#include "tesku_objets/cbor/format.hpp"

namespace tesku_objets::cbor {

template <class T>
using ResultatLecture = socle::Resultat<T, ErreurDecodage>;

enum class Mode : std::uint8_t { Direct, Tampon };

// How one family of records is written and read (journal, plans, service socket).
struct Dialecte {
    bool octets_en_chaine;            // byte fields written as byte strings, else as integer arrays
    bool cles_inconnues_refusees;     // direct reading: an unknown key fails (records may override)
    std::string_view attendu_octets;  // direct reading: what a byte field expects, for errors
    bool octets_bornes;               // an array given for a byte field holds at most 1 MiB items
    bool nom_en_chaine_octets;        // a value-list name may come as a byte string
    bool nom_en_map;                  // direct reading: a name may come as a one-entry map
    bool etiquettes_sautees;          // direct reading: tags in front of an item are skipped
    // The stricter direct rules of a peer that reads in one pass; all off by default.
    bool tableaux_tamponnes_seulement = false;  // a record's array form only in buffered reading
    bool corps_variante_brut = false;  // direct: a union's record body is a map, tags refused
    bool noms_bornes = false;          // direct: a name is definite, fits the scratch area and
                                       // takes one nesting level while it is read
    bool chaines_en_elements = false;  // direct: a byte string stands for a list, pair or fixed
                                       // array of its bytes, each read under buffered wording
};

inline constexpr Dialecte dialecte_journal{
    .octets_en_chaine = true,
    .cles_inconnues_refusees = true,
    .attendu_octets = "byte buffer",
    .octets_bornes = true,
    .nom_en_chaine_octets = true,
    .nom_en_map = false,
    .etiquettes_sautees = true,
};
inline constexpr Dialecte dialecte_plan{
    .octets_en_chaine = true,
    .cles_inconnues_refusees = false,
    .attendu_octets = "array",
    .octets_bornes = false,
    .nom_en_chaine_octets = true,
    .nom_en_map = false,
    .etiquettes_sautees = true,
    .noms_bornes = true,
};
inline constexpr Dialecte dialecte_socket{
    .octets_en_chaine = false,
    .cles_inconnues_refusees = false,
    .attendu_octets = "array",
    .octets_bornes = false,
    .nom_en_chaine_octets = false,
    .nom_en_map = true,
    .etiquettes_sautees = true,
    .noms_bornes = true,
};

inline constexpr unsigned imbrication_max = 64;
// Keys and names read in direct reading must fit in this many bytes.
inline constexpr std::size_t taille_cle_max = 4096;

struct Tete {
    Majeur majeur = Majeur::NonSigne;
    std::uint8_t info = 0;       // additional information 0-31
    std::uint64_t argument = 0;  // value, length, or the raw bits of a float or simple value
    std::size_t position = 0;    // offset of the initial byte in the whole message

    [[nodiscard]] bool indefini() const { return info == info::indefinie; }
    // A text or byte string: both may name a key or a value.
    [[nodiscard]] bool est_chaine() const {
        return majeur == Majeur::Octets || majeur == Majeur::Texte;
    }
    [[nodiscard]] bool est_nul() const {
        return majeur == Majeur::Simple && (info == simple::nul || info == simple::indefini);
    }
    [[nodiscard]] bool est_arret() const {
        return majeur == Majeur::Simple && info == info::indefinie;
    }
    // A float head: major type 7 with an argument of two, four or eight bytes.
    [[nodiscard]] bool est_flottant() const {
        return majeur == Majeur::Simple && info >= info::deux_octets && !indefini();
    }
    // A simple value other than false, true, null and undefined.
    [[nodiscard]] bool est_simple_inconnu() const {
        return majeur == Majeur::Simple && info < info::deux_octets &&
               (argument < simple::faux || argument > simple::indefini);
    }
};

class Lecteur {
  public:
    Lecteur(std::span<const std::uint8_t> entree, const Dialecte& dialecte, Mode mode,
            unsigned profondeur = 0, std::size_t base = 0)
        : entree_(entree),
          dialecte_(&dialecte),
          mode_(mode),
          profondeur_(profondeur),
          base_(base) {}

    [[nodiscard]] Mode mode() const { return mode_; }
    [[nodiscard]] const Dialecte& dialecte() const { return *dialecte_; }
    [[nodiscard]] std::size_t position() const { return base_ + pos_; }
    [[nodiscard]] std::size_t consomme() const { return pos_; }
    // The bytes read since `consomme()` was `debut`.
    [[nodiscard]] std::span<const std::uint8_t> depuis(std::size_t debut) const {
        return entree_.subspan(debut, pos_ - debut);
    }

    // The next head, without consuming it.
    [[nodiscard]] ResultatLecture<Tete> voir() const;
    [[nodiscard]] ResultatLecture<Tete> lire_tete();
    // In direct reading of a dialect that allows them, skips the tags in front of the next item.
    [[nodiscard]] ResultatLecture<void> passer_etiquettes();

    // Nesting: every map and array entered takes one level.
    [[nodiscard]] ResultatLecture<void> entrer();
    void sortir() { --profondeur_; }
    [[nodiscard]] unsigned profondeur() const { return profondeur_; }

    // For an indefinite container whose head was read: true (and consumed) at its break.
    [[nodiscard]] ResultatLecture<bool> arret();

    // The payload of a text (validated as UTF-8, chunk by chunk) or byte string whose head
    // was read, definite or in chunks, appended to `sortie`.
    [[nodiscard]] ResultatLecture<void> charge(const Tete& t, std::string& sortie);
    // The payload of a definite text or byte string whose head was read, in place.
    [[nodiscard]] ResultatLecture<std::string_view> charge_en_place(const Tete& t);

    // Reads one whole item and drops it. Tags are skipped, unknown simple values and misplaced
    // breaks refused, texts checked, nesting counted.
    [[nodiscard]] ResultatLecture<void> sauter();
    // Reads one whole item under the buffered rules and returns its bytes.
    [[nodiscard]] ResultatLecture<std::span<const std::uint8_t>> tenir();
    // A reader over an item held by this one, at the same depth, in the given mode.
    [[nodiscard]] Lecteur sous_lecteur(std::span<const std::uint8_t> tenu, Mode mode) const;

    // What an item is called in error texts, in this reader's mode; `t` is its head, already
    // read (for a text in buffered reading, its payload follows at the current position).
    [[nodiscard]] std::string decrire(const Tete& t) const;
    // Reads the next head (after the tags the dialect skips) and describes the item.
    [[nodiscard]] std::string decrire_suivant();
    // Describes the next item, consuming nothing, as a reader that takes an item of any kind
    // words it: texts with their content, bytes as "byte array", null as "Option value", a
    // tag as "enum" (a big number as its value).
    [[nodiscard]] std::string decrire_entier() const;

  private:
    enum class Regles : std::uint8_t { Sauter, Tenir };
    [[nodiscard]] ResultatLecture<void> parcourir(Regles regles);
    [[nodiscard]] ResultatLecture<std::uint64_t> argument(std::uint8_t info,
                                                          std::size_t& pos) const;

    std::span<const std::uint8_t> entree_;
    const Dialecte* dialecte_;
    Mode mode_;
    unsigned profondeur_;
    std::size_t base_;
    std::size_t pos_ = 0;
};

// The value of a float head (16, 32 or 64 bits) as a double.
[[nodiscard]] double valeur_flottante(const Tete& t);
// A float as error texts write it: "1.0", "2.5", "NaN", "inf", "-inf".
[[nodiscard]] std::string texte_flottant(double x);

}  // namespace tesku_objets::cbor
