/*
 * Holds the fixed tables that give rules, message templates and file types their names, colours
 * and ranks, and reads names and types out of paths. Enum values index the name and rule tables
 * directly, without a bounds check, so the order of the rows is part of the contract with the
 * enums. The file type is found from the cut file name, so the path helpers decide which extension
 * it sees.
 */
#include "tesku_revue/regles.hpp"

#include <algorithm>

#include "texte.hpp"

namespace tesku_revue::catalogue {

// Row order must follow the enum: a template inserted in the middle of one and not of the other
// shifts every later name.
std::string_view nom(Gabarit g) {
    static constexpr std::array<std::string_view, nombre_gabarits> noms{
        "G-SUP", "G-DEP", "G-REN", "G-MOD", "G-VID", "G-UNI", "G-CRE", "G-IMP",
        "G-CFX", "G-PER", "G-CFG", "G-HOR", "G-GIT", "G-CON", "G-MAG", "G-ACT",
        "G-PAR", "G-PRD", "G-VUE", "G-ETA", "G-OUV", "G-R11", "G-NOM"};
    return noms[static_cast<std::size_t>(g)];
}

}  // namespace tesku_revue::catalogue

namespace tesku_revue::regles {

namespace {

struct Regle {
    std::string_view nom;
    Couleur couleur;
    std::uint8_t rang;
};
constexpr auto R = Couleur::Rouge;
constexpr auto O = Couleur::Orange;
constexpr auto V = Couleur::Vert;
// Indexed by the value of CodeRegle. The red rules have distinct ranks from 0 to 7, the orange and
// green coded rules share 8, and the last row alone has 9.
constexpr std::array<Regle, nombre_codes> table{{
    {"C-01", R, 1}, {"C-02", R, 3}, {"C-03", R, 0}, {"C-04", R, 5}, {"C-05", R, 6}, {"C-06", R, 7},
    {"C-07", O, 8}, {"C-08", O, 8}, {"C-09", O, 8}, {"C-10", O, 8}, {"C-11", O, 8}, {"C-12", V, 8},
    {"C-13", V, 8}, {"C-14", V, 8}, {"C-15", R, 4}, {"C-16", O, 8}, {"C-17", O, 8}, {"C-18", O, 8},
    {"C-19", O, 8}, {"C-20", O, 8}, {"C-21", R, 2}, {"C-22", O, 8}, {"C-23", V, 8}, {"", O, 9},
}};

struct Famille {
    TypeFichier type;
    // The list does not own its elements; they last here because the lists are braced directly
    // inside a static table.
    std::initializer_list<std::string_view> extensions;
};

}  // namespace

std::string_view nom(CodeRegle c) {
    return table[static_cast<std::size_t>(c)].nom;
}
Couleur couleur(CodeRegle c) {
    return table[static_cast<std::size_t>(c)].couleur;
}
std::uint8_t rang(CodeRegle c) {
    return table[static_cast<std::size_t>(c)].rang;
}

// A coded rule gives its name and a suffix, such as "C-03 v2", and the template is then ignored.
// Only for Message does the template choose the text, with "QZ-R00" for those not singled out.
std::string regle_texte(CodeRegle c, catalogue::Gabarit g) {
    using catalogue::Gabarit;
    if (c != CodeRegle::Message) return std::string(nom(c)) + " v2";
    switch (g) {
        case Gabarit::Mag:
            return "QZ-R05";
        case Gabarit::Ouv:
            return "QZ-R03";
        case Gabarit::R11:
            return "QZ-R11";
        default:
            return "QZ-R00";
    }
}

std::string_view nom(TypeFichier t) {
    static constexpr std::array<std::string_view, 6> noms{"photo", "document", "musique",
                                                          "video", "archive",  "autre"};
    return noms[static_cast<std::size_t>(t)];
}

using texte::sans_points_finaux;

// Keeps whatever follows a colon, unlike nom_de_fichier. The result is a view into the path, so
// the path must outlive it.
std::string_view nom_complet(std::string_view chemin) {
    const auto sep = chemin.find_last_of("/\\");
    return sans_points_finaux(sep == std::string_view::npos ? chemin : chemin.substr(sep + 1));
}

std::string_view nom_de_fichier(std::string_view chemin) {
    const auto sep = chemin.find_last_of("/\\");
    std::string_view n = sep == std::string_view::npos ? chemin : chemin.substr(sep + 1);
    // Cuts at the first colon of the last component: "dir\photo.jpg:x" gives "photo.jpg".
    if (const auto deux_points = n.find(':'); deux_points != std::string_view::npos)
        n = n.substr(0, deux_points);
    return sans_points_finaux(n);
}

TypeFichier type_depuis_chemin(std::string_view chemin) {
    static const Famille familles[] = {
        {TypeFichier::Photo,
         {"jpg", "png", "gif", "bmp", "tif", "raw", "cr2", "cr3", "nef", "arw", "dng", "orf", "rw2",
          "jpeg", "heic", "heif", "webp", "tiff"}},
        {TypeFichier::Document,
         {"md", "pdf", "doc", "odt", "rtf", "txt", "xls", "ods", "csv", "ppt", "odp", "key", "docx",
          "xlsx", "pptx", "epub", "pages", "numbers"}},
        {TypeFichier::Musique, {"mp3", "wav", "m4a", "aac", "ogg", "wma", "flac", "opus", "aiff"}},
        {TypeFichier::Video, {"mp4", "mov", "avi", "mkv", "wmv", "m4v", "mpg", "webm", "mpeg"}},
        {TypeFichier::Archive, {"7z", "gz", "xz", "zip", "rar", "tar", "tgz", "bz2", "cab", "iso"}},
    };
    const auto n = nom_de_fichier(chemin);
    const auto point = n.rfind('.');
    // No dot, or nothing after the last one, means no extension to look up; this also covers an
    // empty name.
    if (point == std::string_view::npos || point + 1 == n.size()) return TypeFichier::Autre;
    // The lists are in lower case, so "JPG" must be folded to match. Only the last extension
    // counts: "a.tar.gz" is looked up as "gz" and gives Archive.
    const auto bas = texte::minuscules(n.substr(point + 1));
    for (const auto& f : familles)
        if (std::find(f.extensions.begin(), f.extensions.end(), bas) != f.extensions.end())
            return f.type;
    return TypeFichier::Autre;
}

}  // namespace tesku_revue::regles
