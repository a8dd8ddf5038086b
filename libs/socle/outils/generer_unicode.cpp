// Build-time generator of the character tables of socle/unicode.hpp, read from the Unicode
// Character Database files. Usage: generer_unicode DOSSIER_UCD SORTIE.cpp
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t nombre_points = 0x110000;

const char* const noms_categories[] = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
                                       "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc",
                                       "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};
constexpr std::uint16_t cat_cn = 29;

int indice_categorie(const std::string& nom) {
    for (int i = 0; i < 30; ++i)
        if (nom == noms_categories[i]) return i;
    std::cerr << "unknown category " << nom << "\n";
    std::exit(1);
}

std::string nettoyer(std::string s) {
    auto diese = s.find('#');
    if (diese != std::string::npos) s.resize(diese);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
    return s;
}

std::vector<std::string> champs(const std::string& ligne) {
    std::vector<std::string> c;
    std::stringstream ss(ligne);
    std::string morceau;
    while (std::getline(ss, morceau, ';')) c.push_back(nettoyer(morceau));
    return c;
}

// Calls f(first, last, value) for each "XXXX[..YYYY] ; value" line of a property file.
template <class F>
void lire_plages(const std::string& chemin, F f) {
    std::ifstream in(chemin);
    if (!in) {
        std::cerr << "cannot read " << chemin << "\n";
        std::exit(1);
    }
    std::string ligne;
    while (std::getline(in, ligne)) {
        ligne = nettoyer(ligne);
        if (ligne.empty()) continue;
        auto c = champs(ligne);
        if (c.size() < 2) continue;
        std::uint32_t debut = 0, fin = 0;
        auto points = c[0].find("..");
        debut = static_cast<std::uint32_t>(std::stoul(c[0].substr(0, points), nullptr, 16));
        fin = points == std::string::npos
                  ? debut
                  : static_cast<std::uint32_t>(std::stoul(c[0].substr(points + 2), nullptr, 16));
        f(debut, fin, c[1]);
    }
}

// What the tables are made of, one entry per code point.
struct Proprietes {
    std::vector<std::uint16_t> cat = std::vector<std::uint16_t>(nombre_points, cat_cn);
    std::vector<std::uint8_t> espace = std::vector<std::uint8_t>(nombre_points);
    std::vector<std::uint8_t> large = std::vector<std::uint8_t>(nombre_points);
    std::vector<std::uint8_t> emoji = std::vector<std::uint8_t>(nombre_points);
    std::vector<std::uint8_t> picto = std::vector<std::uint8_t>(nombre_points);
    std::vector<std::uint8_t> extension = std::vector<std::uint8_t>(nombre_points);
    // The code points whose case differs: lower and upper case.
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> casse;
};

// Categories and simple case mappings from UnicodeData.txt, whose ranges are written as a
// "First" and a "Last" line.
void lire_donnees(const std::string& ucd, Proprietes& pr) {
    std::ifstream in(ucd + "/UnicodeData.txt");
    if (!in) {
        std::cerr << "cannot read UnicodeData.txt\n";
        std::exit(1);
    }
    std::string ligne;
    std::uint32_t debut_plage = 0;
    while (std::getline(in, ligne)) {
        auto c = champs(ligne);
        if (c.size() < 14) continue;
        auto point = static_cast<std::uint32_t>(std::stoul(c[0], nullptr, 16));
        int k = indice_categorie(c[2]);
        if (c[1].find(", First>") != std::string::npos) {
            debut_plage = point;
            continue;
        }
        std::uint32_t debut = c[1].find(", Last>") != std::string::npos ? debut_plage : point;
        for (std::uint32_t p = debut; p <= point; ++p) pr.cat[p] = static_cast<std::uint16_t>(k);
        std::uint32_t majuscule = c[12].empty() ? point : std::stoul(c[12], nullptr, 16);
        std::uint32_t minuscule = c[13].empty() ? point : std::stoul(c[13], nullptr, 16);
        if (majuscule != point || minuscule != point) pr.casse[point] = {minuscule, majuscule};
    }
}

// The binary properties, each from the file that lists it.
void lire_drapeaux(const std::string& ucd, Proprietes& pr) {
    lire_plages(ucd + "/PropList.txt", [&](std::uint32_t a, std::uint32_t b, const std::string& v) {
        if (v == "White_Space")
            for (auto p = a; p <= b; ++p) pr.espace[p] = 1;
    });
    lire_plages(ucd + "/DerivedCoreProperties.txt",
                [&](std::uint32_t a, std::uint32_t b, const std::string& v) {
                    if (v == "Grapheme_Extend")
                        for (auto p = a; p <= b; ++p) pr.extension[p] = 1;
                });
    lire_plages(ucd + "/EastAsianWidth.txt",
                [&](std::uint32_t a, std::uint32_t b, const std::string& v) {
                    if (v == "W" || v == "F")
                        for (auto p = a; p <= b; ++p) pr.large[p] = 1;
                });
    lire_plages(ucd + "/emoji/emoji-data.txt",
                [&](std::uint32_t a, std::uint32_t b, const std::string& v) {
                    for (auto p = a; p <= b; ++p) {
                        if (v == "Emoji_Presentation") pr.emoji[p] = 1;
                        if (v == "Extended_Pictographic") pr.picto[p] = 1;
                    }
                });
}

// One 16-bit entry per code point: category (5 bits), width (2), then four flags.
std::vector<std::uint16_t> entrees_de(const Proprietes& pr) {
    std::vector<std::uint16_t> entrees(nombre_points);
    for (std::uint32_t p = 0; p < nombre_points; ++p) {
        const char* k = noms_categories[pr.cat[p]];
        int largeur = 1;
        const bool conjoint = (p >= 0x1160 && p <= 0x11FF) || (p >= 0xD7B0 && p <= 0xD7FF);
        if (k[0] == 'C' && k[1] != 'o' && k[1] != 'n') largeur = 0;  // Cc, Cf, Cs
        if (std::string(k) == "Mn" || std::string(k) == "Me" || conjoint) largeur = 0;
        if (p >= 0x200B && p <= 0x200F) largeur = 0;
        if (p == 0x00AD) largeur = 1;  // the soft hyphen is shown where a line breaks
        if (pr.large[p] || pr.emoji[p]) largeur = 2;
        if (pr.cat[p] == cat_cn && !pr.large[p]) largeur = 1;
        entrees[p] =
            static_cast<std::uint16_t>(pr.cat[p] | largeur << 5 | pr.espace[p] << 7 |
                                       pr.emoji[p] << 8 | pr.picto[p] << 9 | pr.extension[p] << 10);
    }
    return entrees;
}

// The entries in two stages: blocks of 256, each distinct block once, and for each block of
// code points the index of its block.
struct Etages {
    std::vector<std::uint16_t> etage1;
    std::vector<std::vector<std::uint16_t>> blocs;
};

Etages etager(const std::vector<std::uint16_t>& entrees) {
    Etages e;
    std::map<std::vector<std::uint16_t>, std::uint16_t> connus;
    for (std::uint32_t debut = 0; debut < nombre_points; debut += 256) {
        std::vector<std::uint16_t> bloc(entrees.begin() + debut, entrees.begin() + debut + 256);
        auto [it, nouveau] = connus.try_emplace(bloc, static_cast<std::uint16_t>(e.blocs.size()));
        if (nouveau) e.blocs.push_back(bloc);
        e.etage1.push_back(it->second);
    }
    return e;
}

void ecrire_tables(const std::string& chemin, const Etages& e, const Proprietes& pr) {
    std::ofstream out(chemin);
    out << "// Generated by generer_unicode from the Unicode Character Database. Do not edit.\n"
           "#include <cstdint>\n\nnamespace socle::unicode::tables {\n\n";
    out << "extern const std::uint16_t etage1[" << e.etage1.size() << "] = {";
    for (std::size_t i = 0; i < e.etage1.size(); ++i)
        out << (i % 16 ? " " : "\n") << e.etage1[i] << ",";
    out << "};\n\nextern const std::uint16_t etage2[" << e.blocs.size() * 256 << "] = {";
    std::size_t n = 0;
    for (auto& bloc : e.blocs)
        for (auto v : bloc) out << (n++ % 16 ? " " : "\n") << v << ",";
    out << "};\n\nextern const std::uint32_t casse[][3] = {";
    for (auto& [p, mm] : pr.casse)
        out << "\n{" << p << ", " << mm.first << ", " << mm.second << "},";
    out << "};\nextern const std::uint32_t nombre_casse = " << pr.casse.size() << ";\n\n}\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: generer_unicode UCD SORTIE\n";
        return 2;
    }
    Proprietes pr;
    lire_donnees(argv[1], pr);
    lire_drapeaux(argv[1], pr);
    ecrire_tables(argv[2], etager(entrees_de(pr)), pr);
    return 0;
}
