// Runs the three detectors once over ordinary text of the size given (bytes), for counting
// their instructions with callgrind (--toggle-collect on the detectors' namespace).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tesku_porte/detecteurs.hpp"

int main(int argc, char** argv) {
    const std::size_t taille = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1 << 20;
    static const std::string phrase =
        "Le rapport trimestriel montre une hausse de 12 % des ventes en Europe; the team met on "
        "3 March at 10:30 to review 2 open points, call +33 1 23 45 67 89 if needed. Merci ! ";
    std::string t;
    while (t.size() < taille) t += phrase;
    t.resize(taille);
    const bool trouve = tesku_porte::detecteurs::contient_iban(t) ||
                        tesku_porte::detecteurs::contient_nir(t) ||
                        tesku_porte::detecteurs::contient_numero_carte(t);
    std::printf("%zu octets, trouvé : %d\n", t.size(), trouve ? 1 : 0);
    return 0;
}
