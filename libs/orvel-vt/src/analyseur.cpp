#include "orvel_vt/analyseur.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvel_vt::analyseur {

namespace {

constexpr std::size_t pas_rapide = std::numeric_limits<std::size_t>::max();
constexpr std::size_t limite_osc = 4096;
constexpr std::size_t limite_presse_papiers = 1048592;
constexpr std::size_t reduction_osc = 65537;
// Printable ASCII bytes from which a run between decoded characters goes to the ASCII path.
constexpr std::size_t ascii_dans_points = 8;

// 0 exactly when all eight bytes lie in 0x20..0x7E; otherwise the lowest set bit marks the
// first byte outside (carries and borrows only travel upwards from an outside byte).
inline std::uint64_t hors_ascii(std::uint64_t x) {
    return ((x - 0x2020202020202020ull) | (x + 0x0101010101010101ull) | x) & 0x8080808080808080ull;
}

std::size_t course_ascii(const std::uint8_t* p, std::size_t n) {
    std::size_t j = 0;
#if defined(__SSE2__)
    // Sixteen at a time: below 0x20 as signed bytes takes in everything from 0x80 up, and 0x7F
    // is the one byte left above 0x7E.
    const __m128i espace = _mm_set1_epi8(0x20), effacement = _mm_set1_epi8(0x7F);
    while (j + 16 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
        const int m = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmplt_epi8(x, espace), _mm_cmpeq_epi8(x, effacement)));
        if (m != 0) return j + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
        j += 16;
    }
#endif
    while (j + 8 <= n) {
        std::uint64_t x;
        std::memcpy(&x, p + j, 8);
        if (const std::uint64_t m = hors_ascii(x))
            return j + (static_cast<std::size_t>(__builtin_ctzll(m)) >> 3);
        j += 8;
    }
    if (j < n) {
        std::uint64_t x = 0;
        std::memcpy(&x, p + j, n - j);
        return j + (static_cast<std::size_t>(__builtin_ctzll(hors_ascii(x))) >> 3);
    }
    return j;
}

struct Tete {
    std::uint8_t attendus, bas, haut;
    std::uint32_t point;
};

// The start of a UTF-8 character, or attendus 0 for a byte that starts none.
constexpr Tete calculer_tete(std::uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF, b & 0x1Fu};
    if (b == 0xE0) return {2, 0xA0, 0xBF, 0};
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {2, 0x80, 0xBF, b & 0x0Fu};
    if (b == 0xED) return {2, 0x80, 0x9F, 0x0D};
    if (b == 0xF0) return {3, 0x90, 0xBF, 0};
    if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF, b & 0x03u};
    if (b == 0xF4) return {3, 0x80, 0x8F, 4};
    return {0, 0, 0, 0};
}

constexpr auto tetes = [] {
    std::array<Tete, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = calculer_tete(static_cast<std::uint8_t>(b));
    return t;
}();

inline const Tete& tete_utf8(std::uint8_t b) {
    return tetes[b];
}

inline bool est_marqueur(std::uint8_t b) {
    return b >= 0x3C && b <= 0x3F;
}

}  // namespace

void Analyseur::vers_echappement() {
    etat_ = EtatAnalyse::Echappement;
    nb_inter_ = 0;
    inter_debordement_ = false;
}

void Analyseur::entrer_sequence() {
    params_.vider();
    nb_inter_ = 0;
    inter_debordement_ = false;
    marqueur_ = 0;
}

void Analyseur::intermediaire(std::uint8_t b) {
    if (nb_inter_ < 2)
        inter_[nb_inter_++] = b;
    else
        inter_debordement_ = true;
}

void Analyseur::finir_osc(Executant& e, bool cloche) {
    if (!chaine_debordement_) e.osc(chaine_, cloche);
    chaine_.clear();
    if (chaine_.capacity() >= reduction_osc) {
        std::vector<std::uint8_t>().swap(chaine_);
        chaine_.reserve(limite_osc);
    }
    chaine_debordement_ = false;
}

// One loop on purpose, as the state machine's switch is: the word-wide checks, the short ASCII
// runs and the byte-wise checks share the run buffer and the read position.
[[gnu::always_inline]] inline void Analyseur::imprimer_decodes(Executant& e, const std::uint8_t* p,
                                                               std::size_t n, std::size_t& indice) {
    // Whole characters are decoded in place and handed over in runs. The index lives in a
    // register, and goes back to the caller at the end.
    std::size_t i = indice;
    char32_t points[128];
    std::size_t nombre = 0;
    // Room is made before each store, whatever filled the buffer (a character or a short
    // ASCII run may leave it exactly full).
    const auto faire_place = [&](std::size_t k) {
        if (nombre + k > std::size(points)) {
            e.imprimer_points(points, nombre);
            nombre = 0;
        }
    };
    const auto garder = [&](std::uint32_t point) {
        faire_place(1);
        points[nombre++] = static_cast<char32_t>(point);
    };
    while (i < n) {
        if constexpr (std::endian::native == std::endian::little) {
            // A well-formed character of two, three or four bytes, read as one word: its
            // lead and continuation bits are checked at once, and the code point's range
            // stands for the second byte's (overlong forms, surrogates, past U+10FFFF).
            // Anything else takes the byte-wise checks below.
            if (i + 4 <= n) {
                std::uint32_t x;
                std::memcpy(&x, p + i, 4);
                if ((x & 0xC0C0F0u) == 0x8080E0u) {
                    const std::uint32_t point =
                        ((x & 0x0Fu) << 12) | ((x >> 2) & 0xFC0u) | ((x >> 16) & 0x3Fu);
                    if (point >= 0x800 && (point >> 11) != 0x1B) {
                        garder(point);
                        i += 3;
                        continue;
                    }
                } else if ((x & 0xC0C0C0F8u) == 0x808080F0u) {
                    const std::uint32_t point = ((x & 0x07u) << 18) | ((x << 4) & 0x3F000u) |
                                                ((x >> 10) & 0xFC0u) | ((x >> 24) & 0x3Fu);
                    if (point - 0x10000 <= 0xFFFFF) {
                        garder(point);
                        i += 4;
                        continue;
                    }
                } else if ((x & 0xC0E0u) == 0x80C0u) {
                    const std::uint32_t point = ((x & 0x1Fu) << 6) | ((x >> 8) & 0x3Fu);
                    if (point >= 0x80) {
                        if (point >= 0xA0) garder(point);
                        i += 2;
                        continue;
                    }
                }
            }
        }
        // A few printable ASCII bytes after a character join the run, so that mixed text
        // and the marks that follow an ASCII letter in it reach the printer in one call; a
        // longer run is left to the ASCII path.
        if (const std::uint8_t a = p[i]; a >= 0x20 && a <= 0x7E) {
            std::size_t k;
            if (i + 8 <= n) {
                // The run's length within the next eight bytes, all eight read at once.
                static_assert(ascii_dans_points == 8);
                std::uint64_t x;
                std::memcpy(&x, p + i, 8);
                const std::uint64_t m = hors_ascii(x);
                if (m == 0) break;
                k = static_cast<std::size_t>(__builtin_ctzll(m)) >> 3;
            } else {
                k = 1;
                while (k < ascii_dans_points && i + k < n && p[i + k] >= 0x20 && p[i + k] <= 0x7E)
                    ++k;
                if (k == ascii_dans_points) break;
            }
            faire_place(k);
            for (std::size_t j = 0; j < k; ++j) points[nombre++] = p[i + j];
            i += k;
            continue;
        }
        const Tete& t = tete_utf8(p[i]);
        if (t.attendus == 0 || i + t.attendus >= n) break;
        const std::uint8_t c1 = p[i + 1];
        if (c1 < t.bas || c1 > t.haut) break;
        std::uint32_t point = t.point * 64 + (c1 & 0x3Fu);
        if (t.attendus >= 2) {
            const std::uint8_t c2 = p[i + 2];
            if (c2 < 0x80 || c2 > 0xBF) break;
            point = point * 64 + (c2 & 0x3Fu);
            if (t.attendus == 3) {
                const std::uint8_t c3 = p[i + 3];
                if (c3 < 0x80 || c3 > 0xBF) break;
                point = point * 64 + (c3 & 0x3Fu);
            }
        }
        if (point >= 0xA0) garder(point);
        i += 1u + t.attendus;
    }
    if (nombre != 0) e.imprimer_points(points, nombre);
    if (i == indice) octet_sol(e, p[i++]);  // a byte that starts no character
    indice = i;
}

void Analyseur::avancer(Executant& e, std::span<const std::uint8_t> octets) {
    const std::uint8_t* p = octets.data();
    const std::size_t n = octets.size();
    std::size_t i = 0;
    while (i < n) {
        if (etat_ != EtatAnalyse::Sol) {
            octet_general(e, p[i++]);
            continue;
        }
        if (attendus_ != 0) {
            octet_sol(e, p[i++]);
            continue;
        }
        const std::uint8_t b = p[i];
        if (b >= 0x20 && b <= 0x7E) {
            const std::size_t k = course_ascii(p + i, n - i);
            e.imprimer_ascii(p + i, k);
            i += k;
        } else if (b == 0x1B) {
            if (i + 1 < n && p[i + 1] == '[') {
                const std::size_t k = csi_rapide(e, p + i + 2, n - i - 2);
                if (k != pas_rapide) {
                    i += 2 + k;
                    continue;
                }
            }
            vers_echappement();
            ++i;
        } else if (b < 0x20) {
            e.executer(b);
            ++i;
        } else {
            imprimer_decodes(e, p, n, i);
        }
    }
}

// One loop on purpose, as the state machine's switch is: the value being read and the parameter
// index stay in registers from the first byte to the final one.
std::size_t Analyseur::csi_rapide(Executant& e, const std::uint8_t* p, std::size_t reste) {
    // Nothing here outlives an unfinished sequence: the state machine reads it again from its
    // start and clears what it needs, so the parameters are only stored when the final comes.
    if (reste == 0) return pas_rapide;
    const std::uint8_t* q = p;
    const std::uint8_t* const fin_entree = p + reste;
    std::uint8_t marqueur = 0;
    if (q < fin_entree && est_marqueur(*q)) {
        marqueur = *q++;
        if (q == fin_entree) return pas_rapide;
    }
    // The value being read stays in a register and is stored at its separator; saturating at
    // each digit gives the same value as the state machine's two-step saturation.
    std::uint16_t* valeurs = params_.valeurs;
    std::size_t courant = 0;  // index of the value being read
    std::uint32_t sous_masque = 0;
    bool commence = false;  // a digit or separator was seen
    bool debordement = false;
    while (true) {
        std::uint32_t v = 0;
        std::uint32_t d = static_cast<std::uint32_t>(*q) - '0';
        if (d <= 9) {
            commence = true;
            if (fin_entree - q > 4) {
                // Four digits cannot pass 65535, and the byte after them lies in the input.
                v = d;
                std::size_t k = 1;
#pragma GCC unroll 3
                for (; k < 4; ++k) {
                    const std::uint32_t dk = static_cast<std::uint32_t>(q[k]) - '0';
                    if (dk > 9) break;
                    v = v * 10 + dk;
                }
                q += k;
                d = static_cast<std::uint32_t>(*q) - '0';
            }
            while (d <= 9) {
                v = v * 10 + d;
                v = v > 65535 ? 65535 : v;
                if (++q == fin_entree) return pas_rapide;
                d = static_cast<std::uint32_t>(*q) - '0';
            }
        }
        const std::uint8_t b = *q++;
        if (b == ';' || b == ':') {
            commence = true;
            if (q == fin_entree) return pas_rapide;
            if (debordement) continue;
            valeurs[courant] = static_cast<std::uint16_t>(v);
            if (courant == 31) {
                debordement = true;
                continue;
            }
            ++courant;
            if (b == ':') sous_masque |= 1u << courant;
            continue;
        }
        if (b < 0x40 || b > 0x7E) return pas_rapide;
        Parametres& pa = params_;
        if (!commence) {
            pa.nombre = 0;
        } else {
            if (!debordement) valeurs[courant] = static_cast<std::uint16_t>(v);
            pa.nombre = courant + 1;
        }
        pa.sous_masque = sous_masque;
        pa.debordement = debordement;
        marqueur_ = marqueur;
        e.csi(pa, marqueur, {}, b);
        return static_cast<std::size_t>(q - p);
    }
}

void Analyseur::octet_sol(Executant& e, std::uint8_t b) {
    if (attendus_ != 0) {
        if (b >= bas_ && b <= haut_) {
            point_ = point_ * 64 + (b & 0x3Fu);
            bas_ = 0x80;
            haut_ = 0xBF;
            if (--attendus_ == 0 && point_ >= 0xA0) e.imprimer(static_cast<char32_t>(point_));
            return;
        }
        attendus_ = 0;
        bas_ = 0x80;
        haut_ = 0xBF;
        e.imprimer(U'\uFFFD');
    }
    if (b >= 0x20 && b <= 0x7E) {
        e.imprimer_ascii(&b, 1);
    } else if (b == 0x1B) {
        vers_echappement();
    } else if (b == 0x7F) {
    } else if (b < 0x20) {
        e.executer(b);
    } else if (const Tete& t = tete_utf8(b); t.attendus != 0) {
        attendus_ = t.attendus;
        bas_ = t.bas;
        haut_ = t.haut;
        point_ = t.point;
    } else {
        e.imprimer(U'\uFFFD');
    }
}

// One switch over the states, each case holding that state's transitions for any byte: so the
// machine reads whole in one place, as its table would, and each byte costs one jump.
void Analyseur::octet_general(Executant& e, std::uint8_t b) {
    using enum EtatAnalyse;
    if (b == 0x18 || b == 0x1A) {
        if (etat_ == DcsPassage) e.dcs_fin();
        chaine_.clear();
        chaine_debordement_ = false;
        etat_ = Sol;
        return;
    }
    if (b == 0x1B) {
        if (etat_ == DcsPassage) e.dcs_fin();
        if (etat_ == OscChaine) finir_osc(e, false);
        vers_echappement();
        return;
    }
    const std::span<const std::uint8_t> inter(inter_, nb_inter_);
    switch (etat_) {
        case Echappement:
            if (b < 0x20) {
                e.executer(b);
            } else if (b <= 0x2F) {
                intermediaire(b);
                etat_ = EchappementIntermediaire;
            } else if (b == '[') {
                entrer_sequence();
                etat_ = CsiEntree;
            } else if (b == ']') {
                chaine_.clear();
                chaine_debordement_ = false;
                etat_ = OscChaine;
            } else if (b == 'P') {
                entrer_sequence();
                etat_ = DcsEntree;
            } else if (b == 'X' || b == '^' || b == '_') {
                etat_ = SosPmApc;
            } else if (b <= 0x7E) {
                etat_ = Sol;
                e.esc({}, b);
            } else if (b >= 0x80) {
                etat_ = Sol;
                octet_sol(e, b);
            }
            return;
        case EchappementIntermediaire:
            if (b < 0x20) {
                e.executer(b);
            } else if (b <= 0x2F) {
                intermediaire(b);
            } else if (b <= 0x7E) {
                etat_ = Sol;
                if (!inter_debordement_) e.esc(inter, b);
            } else if (b >= 0x80) {
                etat_ = Sol;
                octet_sol(e, b);
            }
            return;
        case CsiEntree:
        case CsiParametre:
            if (b < 0x20) {
                e.executer(b);
            } else if (b >= '0' && b <= '9') {
                params_.chiffre(static_cast<std::uint8_t>(b - '0'));
                etat_ = CsiParametre;
            } else if (b == ':' || b == ';') {
                params_.separateur(b == ':');
                etat_ = CsiParametre;
            } else if (est_marqueur(b)) {
                if (etat_ == CsiEntree) {
                    marqueur_ = b;
                    etat_ = CsiParametre;
                } else {
                    etat_ = CsiIgnore;
                }
            } else if (b <= 0x2F) {
                intermediaire(b);
                etat_ = CsiIntermediaire;
            } else if (b <= 0x7E) {
                etat_ = Sol;
                if (!inter_debordement_) e.csi(params_, marqueur_, inter, b);
            } else if (b >= 0x80) {
                etat_ = CsiIgnore;
            }
            return;
        case CsiIntermediaire:
            if (b < 0x20) {
                e.executer(b);
            } else if (b <= 0x2F) {
                intermediaire(b);
            } else if (b <= 0x3F || b >= 0x80) {
                etat_ = CsiIgnore;
            } else if (b <= 0x7E) {
                etat_ = Sol;
                if (!inter_debordement_) e.csi(params_, marqueur_, inter, b);
            }
            return;
        case CsiIgnore:
            if (b < 0x20)
                e.executer(b);
            else if (b >= 0x40 && b <= 0x7E)
                etat_ = Sol;
            return;
        case DcsEntree:
        case DcsParametre:
        case DcsIntermediaire:
            if (b < 0x20 || b == 0x7F) return;
            if (b <= 0x2F) {
                intermediaire(b);
                etat_ = DcsIntermediaire;
            } else if (b <= 0x3F) {
                if (etat_ == DcsIntermediaire) {
                    etat_ = DcsIgnore;
                } else if (b <= '9') {
                    params_.chiffre(static_cast<std::uint8_t>(b - '0'));
                    etat_ = DcsParametre;
                } else if (b == ':' || b == ';') {
                    params_.separateur(b == ':');
                    etat_ = DcsParametre;
                } else if (etat_ == DcsEntree) {
                    marqueur_ = b;
                    etat_ = DcsParametre;
                } else {
                    etat_ = DcsIgnore;
                }
            } else if (b <= 0x7E) {
                if (inter_debordement_) {
                    etat_ = DcsIgnore;
                } else {
                    e.dcs_crochet(nb_inter_ == 1 && inter_[0] == '$' && marqueur_ == 0 && b == 'q');
                    etat_ = DcsPassage;
                }
            }
            return;
        case DcsPassage:
            if (b != 0x7F) e.dcs_octet(b);
            return;
        case OscChaine:
            if (b == 0x07) {
                finir_osc(e, true);
                etat_ = Sol;
            } else if (b >= 0x20) {
                const std::size_t k = chaine_.size();
                if (k >= 3) {
                    const bool presse = chaine_[0] == '5' && chaine_[1] == '2' && chaine_[2] == ';';
                    if (k >= (presse ? limite_presse_papiers : limite_osc)) {
                        chaine_debordement_ = true;
                        return;
                    }
                }
                chaine_.push_back(b);
            }
            return;
        case DcsIgnore:
        case SosPmApc:
        case Sol:
            return;
    }
}

}  // namespace orvel_vt::analyseur
