#include "tesku_porte/detecteurs.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "tesku_porte/chaines.hpp"

namespace tesku_porte::detecteurs {

namespace {

// Character classes by byte; a NIR starts only at 1, 2, 3, 4, 7 or 8.
enum : std::uint8_t { chiffre = 1, lettre = 2, debut_nir = 4 };
constexpr std::array<std::uint8_t, 256> classes = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = chiffre;
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = lettre;
    for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = lettre;
    for (const char c : {'1', '2', '3', '4', '7', '8'})
        t[static_cast<unsigned char>(c)] |= debut_nir;
    return t;
}();

constexpr std::uint8_t classe(char c) {
    return classes[static_cast<unsigned char>(c)];
}
constexpr bool est_chiffre(char c) {
    return (classe(c) & chiffre) != 0;
}
constexpr bool est_lettre(char c) {
    return classe(c) == lettre;
}

// Whether the eight bytes at `i` hold an ASCII digit (a byte strictly between '/' and ':').
bool bloc_a_chiffre(std::string_view t, std::size_t i) {
    constexpr std::uint64_t un = ~std::uint64_t{0} / 255;
    std::uint64_t x = 0;
    std::memcpy(&x, t.data() + i, 8);
    const std::uint64_t y = x & (un * 127);
    return (((un * (127 + ':')) - y) & ~x & (y + un * (127 - '/')) & (un * 128)) != 0;
}

// The first position at or after `i` whose class has one of the bits, which mark digits only,
// or the text's size. Candidates are rare in ordinary text: eight bytes without a digit are
// passed over at once, and this is where the detectors spend their time.
std::size_t prochain(std::string_view t, std::size_t i, std::uint8_t bits) {
    const std::size_t n = t.size();
    while (true) {
        while (i + 8 <= n && !bloc_a_chiffre(t, i)) i += 8;
        const std::size_t fin = std::min(n, i + 8);
        for (; i < fin; ++i)
            if ((classe(t[i]) & bits) != 0) return i;
        if (i >= n) return n;
    }
}
constexpr bool est_alnum(char c) {
    return classe(c) != 0;
}
using chaines::majuscule_ascii;

// The country table of IBAN lengths, by the code's two letters.
struct Pays {
    char code[3];
    std::uint8_t longueur;
};
constexpr std::array<Pays, 37> pays_iban{{
    {"AD", 24}, {"AT", 20}, {"BE", 16}, {"BG", 22}, {"CH", 21}, {"CY", 28}, {"CZ", 24}, {"DE", 22},
    {"DK", 18}, {"EE", 20}, {"ES", 24}, {"FI", 18}, {"FR", 27}, {"GB", 22}, {"GI", 23}, {"GR", 27},
    {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IS", 26}, {"IT", 27}, {"LI", 21}, {"LT", 20}, {"LU", 20},
    {"LV", 21}, {"MC", 27}, {"MT", 31}, {"NL", 18}, {"NO", 15}, {"PL", 28}, {"PT", 25}, {"RO", 24},
    {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"VA", 22},
}};

// The place of a code of two upper-case letters in the table below.
constexpr std::size_t indice_pays(char a, char b) {
    return static_cast<std::size_t>(a - 'A') * 26 + static_cast<std::size_t>(b - 'A');
}

constexpr std::array<std::uint8_t, 26 * 26> longueurs_iban = [] {
    std::array<std::uint8_t, 26 * 26> t{};
    for (const Pays& p : pays_iban) t[indice_pays(p.code[0], p.code[1])] = p.longueur;
    return t;
}();

// Where a candidate may start: the first character, or one after a non-alphanumeric.
bool debut_de_mot(std::string_view t, std::size_t i) {
    return i == 0 || !est_alnum(t[i - 1]);
}

// Collects up to `voulus` characters from `i`, skipping single spaces between taken ones;
// `prendre` says whether a character is taken at a position (and may change it). Returns
// the number taken and sets `fin` to the index after the last one taken.
template <class Prendre>
std::size_t collecter(std::string_view t, std::size_t i, std::size_t voulus, char* tampon,
                      std::size_t& fin, Prendre prendre) {
    std::size_t pris = 0;
    while (i < t.size() && pris < voulus) {
        char c = t[i];
        if (c == ' ' && pris > 0) {
            // one space between two taken characters
            if (i + 1 >= t.size()) break;
            c = t[i + 1];
            if (!prendre(pris, c)) break;
            ++i;
        } else if (!prendre(pris, c)) {
            break;
        }
        tampon[pris++] = c;
        ++i;
        fin = i;
    }
    return pris;
}

}  // namespace

bool nir_valide(std::string_view t) noexcept {
    if (t.size() != 15) return false;
    for (char c : t)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (!est_chiffre(t[3]) || !est_chiffre(t[4])) return false;
    const int mois = (t[3] - '0') * 10 + (t[4] - '0');
    if (!((mois >= 1 && mois <= 12) || (mois >= 20 && mois <= 42) || mois >= 50)) return false;
    std::array<char, 13> chiffres{};
    for (std::size_t k = 0; k < 13; ++k) chiffres[k] = t[k];
    if (t[5] == '2' && t[6] == 'A') {
        chiffres[5] = '1';
        chiffres[6] = '9';
    } else if (t[5] == '2' && t[6] == 'B') {
        chiffres[5] = '1';
        chiffres[6] = '8';
    }
    std::uint64_t n = 0;
    for (char c : chiffres) {
        if (!est_chiffre(c)) return false;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!est_chiffre(t[13]) || !est_chiffre(t[14])) return false;
    const int cle = (t[13] - '0') * 10 + (t[14] - '0');
    if (cle < 1 || cle > 97) return false;
    return static_cast<std::uint64_t>(cle) == 97 - n % 97;
}

bool iban_valide(std::string_view t) noexcept {
    if (t.size() < 15 || t.size() > 34) return false;
    for (char c : t)
        if (!est_alnum(c)) return false;
    unsigned r = 0;
    for (std::size_t k = 0; k < t.size(); ++k) {
        const char c = t[(k + 4) % t.size()];
        if (est_chiffre(c))
            r = (10 * r + static_cast<unsigned>(c - '0')) % 97;
        else
            r = (100 * r + static_cast<unsigned>(majuscule_ascii(c) - 'A' + 10)) % 97;
    }
    return r == 1;
}

bool contient_nir(std::string_view t) noexcept {
    for (std::size_t i = prochain(t, 0, debut_nir); i < t.size();
         i = prochain(t, i + 1, debut_nir)) {
        if (!debut_de_mot(t, i)) continue;
        char tampon[15];
        std::size_t fin = i;
        const std::size_t pris =
            collecter(t, i, 15, tampon, fin, [](std::size_t position, char& x) {
                if (est_chiffre(x)) return true;
                if (position == 6 && (x == 'A' || x == 'B' || x == 'a' || x == 'b')) {
                    x = majuscule_ascii(x);
                    return true;
                }
                return false;
            });
        if (pris != 15 || (fin < t.size() && est_alnum(t[fin]))) continue;
        if (nir_valide(std::string_view(tampon, 15))) return true;
    }
    return false;
}

bool contient_iban(std::string_view t) noexcept {
    // A candidate is two letters then two digits: look for the digits, then back.
    for (std::size_t j = prochain(t, 2, chiffre); j + 1 < t.size();
         j = prochain(t, j + 1, chiffre)) {
        const std::size_t i = j - 2;
        if (!est_chiffre(t[j + 1]) || !est_lettre(t[j - 1]) || !est_lettre(t[i]) ||
            !debut_de_mot(t, i))
            continue;
        const std::size_t l =
            longueurs_iban[indice_pays(majuscule_ascii(t[i]), majuscule_ascii(t[i + 1]))];
        if (l == 0) continue;
        char tampon[34];
        std::size_t fin = i;
        const std::size_t pris = collecter(t, i, l, tampon, fin, [](std::size_t, char& x) {
            if (!est_alnum(x)) return false;
            x = majuscule_ascii(x);
            return true;
        });
        if (pris != l || (fin < t.size() && est_alnum(t[fin]))) continue;
        if (iban_valide(std::string_view(tampon, l))) return true;
    }
    return false;
}

namespace {

bool luhn(const char* chiffres, std::size_t n) {
    unsigned somme = 0;
    bool doubler = false;
    bool que_des_zeros = true;
    for (std::size_t k = n; k-- > 0;) {
        unsigned d = static_cast<unsigned>(chiffres[k] - '0');
        que_des_zeros = que_des_zeros && d == 0;
        if (doubler) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        somme += d;
        doubler = !doubler;
    }
    return !que_des_zeros && somme % 10 == 0;
}

}  // namespace

bool contient_numero_carte(std::string_view t) noexcept {
    const std::size_t n = t.size();
    std::size_t i = 0;
    while ((i = prochain(t, i, chiffre)) < n) {
        // A run that starts right after a letter or digit never counts.
        if (i > 0 && est_alnum(t[i - 1])) {
            ++i;
            continue;
        }
        char chiffres[19];
        std::size_t compte = 0;  // saturates past 19: such a run never counts
        bool separateur = false;
        std::size_t j = i;
        for (; j < n; ++j) {
            const char c = t[j];
            if (est_chiffre(c)) {
                if (compte < 19) chiffres[compte] = c;
                if (compte <= 19) ++compte;
                separateur = false;
            } else if ((c == ' ' || c == '-') && !separateur) {
                separateur = true;
            } else {
                break;
            }
        }
        const bool sur_lettre = j < n && est_lettre(t[j]);
        if (compte >= 13 && compte <= 19 && (!sur_lettre || separateur) && luhn(chiffres, compte))
            return true;
        i = j;
    }
    return false;
}

}  // namespace tesku_porte::detecteurs
