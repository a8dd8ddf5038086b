#include "orvel_app/demarrage.hpp"

#include <cstdlib>

#include "socle/unicode.hpp"
#include "socle/utf8.hpp"

namespace orvel_app {

std::uint16_t lire_u16_texte(std::optional<std::string_view> valeur, std::uint16_t defaut) {
    if (!valeur || !socle::est_utf8(*valeur)) return defaut;
    std::u32string points;
    for (std::size_t i = 0; i < valeur->size();) {
        const auto d = socle::decoder_utf8(*valeur, i);
        points.push_back(d.point);
        i += d.longueur;
    }
    std::size_t a = 0, b = points.size();
    while (a < b && socle::unicode::est_espace_blanc(points[a])) ++a;
    while (b > a && socle::unicode::est_espace_blanc(points[b - 1])) --b;
    if (a < b && points[a] == U'+') ++a;
    if (a == b) return defaut;
    std::uint32_t v = 0;
    for (std::size_t i = a; i < b; ++i) {
        if (points[i] < U'0' || points[i] > U'9') return defaut;
        v = v * 10 + (points[i] - U'0');
        if (v > 65535) return defaut;
    }
    return v == 0 ? defaut : static_cast<std::uint16_t>(v);
}

std::uint16_t lire_u16(const char* nom, std::uint16_t defaut) {
    const char* v = std::getenv(nom);
    return lire_u16_texte(v ? std::optional<std::string_view>(v) : std::nullopt, defaut);
}

bool mode_test() {
    const char* v = std::getenv("ORVEL_TEST");
    return v && std::string_view(v) != "0";
}

std::optional<std::size_t> position_e(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (arguments[i] == "-e") return i;
    return std::nullopt;
}

std::optional<std::vector<std::string>> commande_apres_e(const std::vector<std::string>& arguments,
                                                         std::optional<std::size_t> index) {
    if (!index || *index + 1 >= arguments.size()) return std::nullopt;
    return std::vector<std::string>(arguments.begin() + static_cast<std::ptrdiff_t>(*index + 1),
                                    arguments.end());
}

}  // namespace orvel_app
