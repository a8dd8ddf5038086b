// Fonts shared by the tests: the system's main font, loaded once, and the installed fallback
// files by path.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "orvel_rendu/polices.hpp"

namespace essai {

inline const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";

inline std::vector<std::uint8_t> lire(const std::filesystem::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline const orvel_rendu::polices::DonneesPolice& police_principale() {
    static const auto d = orvel_rendu::polices::DonneesPolice::charger();
    if (!d) throw std::runtime_error(d.error().texte());
    return *d;
}

// The fallback files of the system, in their order.
inline std::vector<std::filesystem::path> fichiers_secours() {
    return {dejavu + "DejaVuSans.ttf", "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
            "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
            "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"};
}

inline std::span<const std::uint8_t> octets(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace essai
