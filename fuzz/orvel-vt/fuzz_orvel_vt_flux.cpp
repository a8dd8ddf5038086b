// Feeds a terminal model long output the way the session's feeder does: up to 1 MiB, in chunks
// of the sizes a read hands over, each fed in slices of at most 32 KiB, and checks the grid's
// invariants as it goes. A small input stands for a long stream: its body is repeated
// up to the length its header asks for, so that a seed of one letter and its marks becomes the
// long runs of marks that no small input meets.
//
// Input: one byte of slicing (low two bits: 0 the feeder's slices, 1 random reads then the
// feeder's slices, 2 random small pieces, 3 one byte at a time for the first 4 KiB, then the
// feeder's slices; the other bits seed the random sizes), two bytes of length in units of 16
// bytes (big-endian), then the body.
#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "invariants.hpp"
#include "orvel_vt/etat.hpp"

namespace {

using namespace orvel_vt;

constexpr std::size_t taille_max = 1 << 20;
constexpr std::size_t tranche_nourrisseur = 32768;
constexpr std::size_t tampon_lecteur = 131072;

// The grid is checked about once per 32 KiB fed, however small the pieces: checking it costs
// far more than a small piece, and the sanitizers watch every access in between.
struct Nourrice {
    etat::Terminal t{24, 80, 200};
    std::size_t depuis_verification = 0;

    void nourrir(std::span<const std::uint8_t> octets, std::size_t tranche) {
        for (std::size_t i = 0; i < octets.size(); i += tranche) {
            const std::size_t k = std::min(tranche, octets.size() - i);
            t.avancer(octets.subspan(i, k));
            if (t.etat.reponses.size() > 65536) t.etat.reponses.clear();
            if (t.etat.evenements.size() > 64) t.etat.evenements.clear();
            depuis_verification += k;
            if (depuis_verification >= tranche_nourrisseur) {
                invariants::verifier(t);
                depuis_verification = 0;
            }
        }
    }
};

std::vector<std::uint8_t> flux(const std::uint8_t* corps, std::size_t n, std::size_t voulu) {
    std::vector<std::uint8_t> f(corps, corps + n);
    if (n == 0 || voulu <= n) return f;
    f.resize(voulu);
    for (std::size_t i = n; i < voulu; ++i) f[i] = f[i - n];
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    if (taille < 3) return 0;
    const std::uint8_t mode = donnees[0] & 3;
    std::mt19937 g(donnees[0] >> 2);
    const std::size_t voulu =
        std::min(taille_max, (static_cast<std::size_t>(donnees[1] << 8 | donnees[2]) + 1) * 16);
    const std::vector<std::uint8_t> f = flux(donnees + 3, std::min(taille - 3, taille_max), voulu);
    const std::span<const std::uint8_t> s(f);
    Nourrice n;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t morceau;
        std::size_t tranche = tranche_nourrisseur;
        switch (mode) {
            case 0:
                morceau = s.size() - i;
                break;
            case 1:
                morceau = 1 + g() % tampon_lecteur;
                break;
            case 2:
                morceau = tranche = 1 + g() % 64;
                break;
            default:
                morceau = s.size() - i;
                if (i < 4096) morceau = tranche = 1;
                break;
        }
        morceau = std::min(morceau, s.size() - i);
        n.nourrir(s.subspan(i, morceau), tranche);
        i += morceau;
    }
    invariants::verifier(n.t);
    return 0;
}
