// The escape-sequence parser: a byte-at-a-time state machine in the VT500 manner, with three
// fast paths in the ground state (printable ASCII found eight bytes at a time, whole UTF-8
// characters decoded in place, complete "ESC [ params final" sequences parsed inline). Its
// state survives between calls, so anything cut by the end of one input continues with the
// next, and the fast paths fall back to the state machine whenever their input is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvel_vt::analyseur {

struct Parametres {
    std::uint16_t valeurs[32] = {};
    std::size_t nombre = 0;
    std::uint32_t sous_masque = 0;  // bit i: value i was introduced by ':'
    bool debordement = false;

    [[nodiscard]] bool sous(std::size_t i) const { return i < 32 && ((sous_masque >> i) & 1u); }
    // The value at i, or `defaut` when absent.
    [[nodiscard]] std::uint16_t a(std::size_t i, std::uint16_t defaut = 0) const {
        return i < nombre ? valeurs[i] : defaut;
    }
    void vider() {
        nombre = 0;
        sous_masque = 0;
        debordement = false;
    }
    void chiffre(std::uint8_t d) {
        if (debordement) return;
        if (nombre == 0) {
            nombre = 1;
            valeurs[0] = 0;
        }
        std::uint32_t v = valeurs[nombre - 1] * 10u;
        if (v > 65535) v = 65535;
        v += d;
        if (v > 65535) v = 65535;
        valeurs[nombre - 1] = static_cast<std::uint16_t>(v);
    }
    void separateur(bool deux_points) {
        if (debordement) return;
        if (nombre == 32) {
            debordement = true;
            return;
        }
        if (nombre == 0) {
            valeurs[0] = 0;
            nombre = 1;
        }
        valeurs[nombre] = 0;
        if (deux_points) sous_masque |= 1u << nombre;
        ++nombre;
    }
};

// What the recognised functions act on.
class Executant {
  public:
    virtual ~Executant() = default;
    virtual void executer(std::uint8_t octet) = 0;
    virtual void esc(std::span<const std::uint8_t> intermediaires, std::uint8_t fin) = 0;
    virtual void csi(const Parametres& p, std::uint8_t marqueur,
                     std::span<const std::uint8_t> intermediaires, std::uint8_t fin) = 0;
    virtual void osc(std::span<const std::uint8_t> texte, bool cloche) = 0;
    // A DCS header ended: `demande` is true for a DECRQSS request, whose body is collected.
    virtual void dcs_crochet(bool demande) = 0;
    virtual void dcs_octet(std::uint8_t octet) = 0;
    virtual void dcs_fin() = 0;
    virtual void imprimer(char32_t c) = 0;
    // A run of decoded characters from U+00A0 up, with short runs of printable ASCII between
    // them, printed as one call to imprimer each.
    virtual void imprimer_points(const char32_t* points, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) imprimer(points[i]);
    }
    // A run of bytes 0x20..0x7E.
    virtual void imprimer_ascii(const std::uint8_t* octets, std::size_t n) = 0;
};

enum class EtatAnalyse : std::uint8_t {
    Sol,
    Echappement,
    EchappementIntermediaire,
    CsiEntree,
    CsiParametre,
    CsiIntermediaire,
    CsiIgnore,
    DcsEntree,
    DcsParametre,
    DcsIntermediaire,
    DcsPassage,
    DcsIgnore,
    OscChaine,
    SosPmApc,
};

class Analyseur {
  public:
    void avancer(Executant& e, std::span<const std::uint8_t> octets);

    [[nodiscard]] EtatAnalyse etat() const { return etat_; }
    [[nodiscard]] std::size_t capacite_chaine() const { return chaine_.capacity(); }

  private:
    void octet_general(Executant& e, std::uint8_t b);
    void octet_sol(Executant& e, std::uint8_t b);
    void vers_echappement();
    void entrer_sequence();
    void intermediaire(std::uint8_t b);
    void finir_osc(Executant& e, bool cloche);
    std::size_t csi_rapide(Executant& e, const std::uint8_t* p, std::size_t reste);
    // Decodes the characters from p[i] on into runs for imprimer_points, moving i past them; a
    // byte that starts no character goes to the byte-wise path.
    void imprimer_decodes(Executant& e, const std::uint8_t* p, std::size_t n, std::size_t& i);

    EtatAnalyse etat_ = EtatAnalyse::Sol;
    Parametres params_;
    std::uint8_t inter_[2] = {};
    std::uint8_t nb_inter_ = 0;
    bool inter_debordement_ = false;
    std::uint8_t marqueur_ = 0;
    std::vector<std::uint8_t> chaine_;
    bool chaine_debordement_ = false;
    // UTF-8 character in progress.
    std::uint32_t point_ = 0;
    std::uint8_t attendus_ = 0;
    std::uint8_t bas_ = 0x80, haut_ = 0xBF;
};

}  // namespace orvel_vt::analyseur
