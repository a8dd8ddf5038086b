// The one CBOR writer: shortest heads, definite lengths, no tags, no floats, so that the same
// record always gives the same bytes (digests and signatures are made over them). It refuses
// text that is not UTF-8: one raw file name would otherwise make the whole record unreadable.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_objets/cbor/erreur.hpp"
#include "tesku_objets/cbor/format.hpp"

namespace tesku_objets::cbor {

class Ecrivain {
  public:
    explicit Ecrivain(std::vector<std::uint8_t>& sortie) : sortie_(sortie) {}

    void non_signe(std::uint64_t n) { tete(Majeur::NonSigne, n); }
    void signe(std::int64_t n);
    void booleen(bool b) {
        sortie_.push_back(octet_initial(Majeur::Simple, b ? simple::vrai : simple::faux));
    }
    void nul() { sortie_.push_back(octet_initial(Majeur::Simple, simple::nul)); }
    void texte(std::string_view t);
    void chaine_octets(std::span<const std::uint8_t> octets);
    // Bytes as an array of integers 0-255, the form of the service socket.
    void tableau_octets(std::span<const std::uint8_t> octets);
    void tete_tableau(std::uint64_t n) { tete(Majeur::Tableau, n); }
    void tete_map(std::uint64_t n) { tete(Majeur::Map, n); }
    // Bytes that already hold complete CBOR items.
    void brut(std::span<const std::uint8_t> octets) {
        sortie_.insert(sortie_.end(), octets.begin(), octets.end());
    }

    [[nodiscard]] std::size_t taille() const { return sortie_.size(); }
    // The first failure met while writing, if any.
    [[nodiscard]] const std::optional<std::string>& echec() const { return echec_; }

  private:
    void tete(Majeur majeur, std::uint64_t argument);

    std::vector<std::uint8_t>& sortie_;
    std::optional<std::string> echec_;
};

// The finished encoding, or the writer's failure, or the cap (when given) exceeded.
[[nodiscard]] socle::Resultat<std::vector<std::uint8_t>, ErreurCbor> terminer(
    std::vector<std::uint8_t> octets, const Ecrivain& e, std::optional<std::size_t> limite);

}  // namespace tesku_objets::cbor
