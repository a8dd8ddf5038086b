// The SHA-256 digest shared by every stored and exchanged record, with its one text form,
// "sha256:" followed by 64 lower-case hexadecimal digits, and its CBOR form (that text).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "socle/resultat.hpp"
#include "tesku_objets/cbor/lectures.hpp"

namespace tesku_objets::condense {

enum class ErreurCondense : std::uint8_t {
    PrefixeAbsent,  // "préfixe `sha256:` absent"
    HexInvalide,    // "hexadécimal invalide ou longueur différente de 32 octets"
};
[[nodiscard]] std::string_view texte(ErreurCondense e);

class Condense {
  public:
    Condense() = default;
    explicit Condense(const std::array<std::uint8_t, 32>& octets) : octets_(octets) {}

    // The SHA-256 of the bytes.
    [[nodiscard]] static Condense de_octets(std::span<const std::uint8_t> octets);
    [[nodiscard]] static Condense de_octets(std::string_view octets);
    // The SHA-256 of everything an open descriptor yields from its current offset, read in
    // blocks of 256 KiB; the error is the errno of the failed read. The holes of a regular file
    // are hashed as the zeros they read as, without being read.
    [[nodiscard]] static socle::Resultat<Condense, int> de_lecteur(int fd);
    // Reads the text form; upper-case digits are accepted, nothing is trimmed.
    [[nodiscard]] static socle::Resultat<Condense, ErreurCondense> analyser(std::string_view texte);

    [[nodiscard]] const std::array<std::uint8_t, 32>& octets() const { return octets_; }
    // "sha256:" and 64 lower-case digits, 71 characters.
    [[nodiscard]] std::string texte() const;

    friend bool operator==(const Condense&, const Condense&) = default;
    friend auto operator<=>(const Condense&, const Condense&) = default;

  private:
    std::array<std::uint8_t, 32> octets_{};
};

// SHA-256 over data given in pieces, for files read in blocks.
class Hacheur {
  public:
    Hacheur();
    ~Hacheur();
    Hacheur(Hacheur&&) noexcept;
    Hacheur& operator=(Hacheur&&) noexcept;

    void ajouter(std::span<const std::uint8_t> octets);
    void ajouter(std::string_view octets);
    // The digest of everything added; the hasher then starts again from nothing.
    [[nodiscard]] Condense terminer();

  private:
    struct Etat;
    std::unique_ptr<Etat> etat_;
};

}  // namespace tesku_objets::condense

template <>
struct tesku_objets::cbor::Codec<tesku_objets::condense::Condense> {
    static void ecrire(Ecrivain& e, const Dialecte&, const condense::Condense& c) {
        e.texte(c.texte());
    }
    static ResultatLecture<void> lire(Lecteur& l, condense::Condense& c);
};
