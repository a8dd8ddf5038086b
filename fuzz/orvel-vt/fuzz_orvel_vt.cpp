// Feeds arbitrary bytes to a terminal model, interleaved with resizes, view scrolling and
// selections, and checks the grid's invariants after every step.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "invariants.hpp"
#include "orvel_vt/etat.hpp"
#include "socle/utf8.hpp"

namespace {

using namespace orvel_vt;
using invariants::exiger;
using invariants::verifier;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    etat::Terminal t(24, 80, 200);
    std::size_t i = 0;
    // Each step: one command byte, then its arguments; a run of output is up to 255 bytes.
    while (i < taille) {
        const std::uint8_t commande = donnees[i++];
        const std::size_t reste = taille - i;
        switch (commande % 8) {
            case 0: {  // resize
                if (reste < 2) return 0;
                t.redimensionner(static_cast<std::uint16_t>(donnees[i] % 60),
                                 static_cast<std::uint16_t>(donnees[i + 1] % 140));
                i += 2;
                break;
            }
            case 1: {  // selection
                if (reste < 5) return 0;
                const std::string s =
                    t.texte_selection(donnees[i] % 64, donnees[i + 1], donnees[i + 2] % 64,
                                      donnees[i + 3], donnees[i + 4] & 1);
                exiger(socle::est_utf8(s));
                i += 5;
                break;
            }
            case 2: {  // view
                if (reste < 1) return 0;
                t.defiler_vue(static_cast<std::int8_t>(donnees[i++]));
                (void)t.prendre_lignes_sales();
                for (std::size_t r = 0; r < t.etat.lignes; ++r) (void)t.etat.grapheme(r, r % 7);
                break;
            }
            default: {  // output
                if (reste < 1) return 0;
                const std::size_t voulu = donnees[i++];
                const std::size_t n = std::min(voulu, taille - i);
                t.avancer(std::span<const std::uint8_t>(donnees + i, n));
                i += n;
                if (t.etat.reponses.size() > 4096) t.etat.reponses.clear();
                if (t.etat.evenements.size() > 64) t.etat.evenements.clear();
                break;
            }
        }
        verifier(t);
    }
    return 0;
}
