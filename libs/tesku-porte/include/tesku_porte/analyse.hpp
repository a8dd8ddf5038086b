// Reading a request body (and a path's query) into named fields for the gate: form, JSON and
// multipart readers that never fail the examination, each bounded in depth and counts so
// that a hostile body costs time and memory linear in its size. Names are kept once: every
// element of a JSON array refers to its array's key instead of carrying a copy of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "socle/resultat.hpp"

namespace tesku_porte::analyse {

enum class FormatCorps : std::uint8_t { Vide, Formulaire, Json, Multipart, Texte, Binaire };

inline constexpr std::size_t limite_valeurs_json = 20'000;
inline constexpr std::size_t profondeur_json = 64;  // levels of nesting below the top value
inline constexpr std::size_t limite_champs_formulaire = 20'000;
inline constexpr std::size_t limite_parties = 2'000;
inline constexpr std::size_t limite_champs_multipart = 20'000;
inline constexpr std::size_t fenetre_binaire = 8'192;
inline constexpr std::size_t longueur_parametre = 200;

// One named value; `cle` indexes the names of the list that holds it. `vide` marks a value
// that carries nothing (JSON: empty string, null, empty container; form and multipart: a
// value made only of white space).
struct Champ {
    std::uint32_t cle = 0;
    std::string valeur;
    bool vide = false;
    friend bool operator==(const Champ&, const Champ&) = default;
};

// Fields in body order, and the table of their names.
class Champs {
  public:
    [[nodiscard]] std::uint32_t nouvelle_cle(std::string nom);
    void ajouter(std::uint32_t cle, std::string valeur, bool vide);
    void ajouter(std::string nom, std::string valeur, bool vide);
    // Appends the fields of another list after these, with their names.
    void etendre(const Champs& autres);

    [[nodiscard]] std::size_t size() const { return champs_.size(); }
    [[nodiscard]] bool empty() const { return champs_.empty(); }
    [[nodiscard]] const Champ& operator[](std::size_t i) const { return champs_[i]; }
    [[nodiscard]] std::vector<Champ>::const_iterator begin() const { return champs_.begin(); }
    [[nodiscard]] std::vector<Champ>::const_iterator end() const { return champs_.end(); }
    [[nodiscard]] std::string_view nom(const Champ& c) const { return noms_[c.cle]; }
    [[nodiscard]] std::string_view nom(std::size_t i) const { return noms_[champs_[i].cle]; }
    [[nodiscard]] const std::vector<std::string>& noms() const { return noms_; }
    [[nodiscard]] Champ& modifier(std::size_t i) { return champs_[i]; }

    // Which names satisfy the test, judged once per stored name.
    template <class Test>
    [[nodiscard]] std::vector<bool> noms_tels_que(Test test) const {
        std::vector<bool> r(noms_.size());
        for (std::size_t i = 0; i < noms_.size(); ++i) r[i] = test(std::string_view(noms_[i]));
        return r;
    }

  private:
    std::vector<std::string> noms_;
    std::vector<Champ> champs_;
};

struct FichierJoint {
    std::string nom;  // the part's field name, empty when none is given
    std::string nom_fichier;
    std::uint64_t taille = 0;
    bool binaire = false;
    friend bool operator==(const FichierJoint&, const FichierJoint&) = default;
};

struct AnalyseCorps {
    FormatCorps format = FormatCorps::Vide;
    Champs champs;
    std::vector<FichierJoint> fichiers;
    bool incomplet = false;  // a declared format could not be read, or a limit cut it short
};

struct ErreurJson {
    enum class Genre : std::uint8_t { Syntaxe, TropProfond, TropDeValeurs };
    Genre genre;
    std::size_t position;  // where reading stopped
    friend bool operator==(const ErreurJson&, const ErreurJson&) = default;
};

enum class ErreurMultipart : std::uint8_t { Structure, Limite };

struct Multipart {
    Champs champs;
    std::vector<FichierJoint> fichiers;
};

[[nodiscard]] AnalyseCorps analyser_corps(const std::optional<std::string>& type_contenu,
                                          std::string_view corps);

// Fields split at "&"; `second` is true when a 20,001st field was left unread.
[[nodiscard]] std::pair<Champs, bool> analyser_formulaire(std::string_view texte);

// Every value gives a field named by its member name or, inside an array, by its array's key;
// a top-level container gives no field of its own.
[[nodiscard]] socle::Resultat<Champs, ErreurJson> analyser_json(std::string_view corps);

[[nodiscard]] socle::Resultat<Multipart, ErreurMultipart> analyser_multipart(
    std::string_view frontiere, std::string_view corps);

[[nodiscard]] std::string decoder_pourcent(std::string_view texte, bool plus_en_espace);

// One parameter of a header value ("x; name=value"), 1 to 200 bytes once unquoted.
[[nodiscard]] std::optional<std::string> parametre(std::string_view valeur_en_tete,
                                                   std::string_view nom);

// The text-or-binary judgement on the first 8,192 bytes.
[[nodiscard]] bool semble_binaire(std::string_view octets);

}  // namespace tesku_porte::analyse
