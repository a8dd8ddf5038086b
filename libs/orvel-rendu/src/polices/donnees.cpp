// The main font: accepting a file's faces, and finding the family through fontconfig.
#include <fontconfig/fontconfig.h>

#include <fstream>
#include <iterator>
#include <map>

#include "orvel_rendu/polices.hpp"
#include "polices/freetype.hpp"
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

namespace orvel_rendu::polices {

namespace {

// A face that opened successfully. index is its place in the file's header, and charger_famille
// compares it with the index fontconfig gives.
struct FaceExaminee {
    std::uint32_t index;
    bool gras;
    bool italique;
    MesuresFace mesures;
};

// Big-endian, as font files store their numbers. The caller must have checked that four bytes
// exist at pos.
std::uint32_t lire_u32(std::span<const std::uint8_t> o, std::size_t pos) {
    return std::uint32_t{o[pos]} << 24 | std::uint32_t{o[pos + 1]} << 16 |
           std::uint32_t{o[pos + 2]} << 8 | o[pos + 3];
}

bool etiquette_face(std::span<const std::uint8_t> o, std::size_t pos) {
    // Subtracting after the first test avoids the wrap that pos + 4 could suffer near the top of
    // the range. With 100 bytes, position 98 leaves 2 and is refused.
    if (pos > o.size() || o.size() - pos < 4) return false;
    const std::uint32_t t = lire_u32(o, pos);
    return t == 0x00010000u || t == 0x4F54544Fu /* OTTO */ || t == 0x74727565u /* true */;
}

// Offsets of the faces the header announces, or nothing for a file that is no font.
std::optional<std::vector<std::uint64_t>> positions_faces(std::span<const std::uint8_t> o) {
    if (etiquette_face(o, 0)) return std::vector<std::uint64_t>{0};
    // In a collection the face count sits at byte 8 and the 4-byte offsets start at byte 12, hence
    // the minimum of 12.
    if (o.size() < 12 || lire_u32(o, 0) != 0x74746366u /* ttcf */) return std::nullopt;
    const std::uint32_t n = lire_u32(o, 8);
    std::vector<std::uint64_t> positions;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Computed in 64 bits, since the count comes from the file and 4 * i could exceed 32. The
        // loop is bounded by the file's length too: in 20 bytes, entries 12 and 16 fit and the one
        // at 20 stops it.
        const std::uint64_t entree = 12 + 4 * std::uint64_t{i};
        if (entree + 4 > o.size()) break;  // the table itself runs past the file
        positions.push_back(lire_u32(o, entree));
    }
    return positions;
}

// Values are in font units, not pixels; unites_par_em gives the scale. Fields whose source is
// absent keep the defaults of MesuresFace.
MesuresFace mesurer(FT_Face f) {
    MesuresFace m;
    m.unites_par_em = f->units_per_EM;
    m.ascendante = f->ascender;
    // FreeType counts the descender as negative below the baseline; here it is stored as a
    // positive depth. With ascender 1900, descender -500 and height 2450, interligne is 2450 -
    // 2400 = 50.
    m.descendante = -static_cast<double>(f->descender);
    m.interligne = f->height - (m.ascendante + m.descendante);
    m.soulignement = f->underline_position;
    m.epaisseur_trait = f->underline_thickness;
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2))) {
        m.biffure = os2->yStrikeoutPosition;
        // sxHeight exists from version 2 of the OS/2 table on; FreeType uses version 0xFFFF to
        // mark a missing table.
        if (os2->version >= 2 && os2->version != 0xFFFF) m.hauteur_x = os2->sxHeight;
    }
    FT_Fixed avance = 0;
    // FT_LOAD_NO_SCALE returns the advance in font units, so no size has to be set on the face
    // first.
    if (FT_Get_Advance(f, ft::glyphe_de(f, U'M'), FT_LOAD_NO_SCALE, &avance) == 0) {
        m.avance_m = static_cast<double>(avance);
    }
    return m;
}

// The faces of a file in order, up to the first one that is not a valid font.
std::vector<FaceExaminee> examiner(std::span<const std::uint8_t> o) {
    std::vector<FaceExaminee> faces;
    const auto positions = positions_faces(o);
    if (!positions) return faces;
    // Declared before the faces, so each face is released before the library it belongs to.
    ft::Bibliotheque b = ft::creer_bibliotheque();
    if (!b) return faces;
    for (std::size_t i = 0; i < positions->size(); ++i) {
        // An offset may point anywhere, even past the end, so the tag is checked before FreeType
        // opens the face. i serves both as the place in the offset table and as FreeType's face
        // index.
        if (!etiquette_face(o, (*positions)[i])) break;
        ft::Face f = ft::ouvrir_memoire(b.get(), o.data(), o.size(), static_cast<long>(i));
        if (!f) break;
        // The style flags give only a first guess; a non-zero OS/2 weight class replaces it, and
        // bold starts at 600. A face flagged bold with class 500 thus counts as regular, whereas
        // italic holds if either source says so.
        std::uint32_t poids = (f->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
        bool italique = (f->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f.get(), FT_SFNT_OS2))) {
            if (os2->usWeightClass != 0) poids = os2->usWeightClass;
            italique = italique || (os2->fsSelection & (1u | 1u << 9)) != 0;  // italic, oblique
        }
        faces.push_back({static_cast<std::uint32_t>(i), poids >= 600, italique, mesurer(f.get())});
    }
    return faces;
}

// An empty file gives an empty vector rather than nothing; examiner then finds no face in it.
std::optional<std::vector<std::uint8_t>> lire_fichier(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    if (!f) return std::nullopt;
    std::vector<std::uint8_t> octets((std::istreambuf_iterator<char>(f)),
                                     std::istreambuf_iterator<char>());
    if (f.bad()) return std::nullopt;
    return octets;
}

struct LibererMotif {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Motif = std::unique_ptr<FcPattern, LibererMotif>;

struct LibererConfiguration {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
using Configuration = std::unique_ptr<FcConfig, LibererConfiguration>;

struct FichierTrouve {
    std::string chemin;
    std::uint32_t index;
};

// A pattern can carry several family names, so all are compared, ignoring case. The loop ends when
// fontconfig has no value at index i; nom points into the pattern and must not be freed.
bool a_la_famille(FcPattern* p, const char* famille) {
    FcChar8* nom = nullptr;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &nom) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(nom, reinterpret_cast<const FcChar8*>(famille)) == 0) return true;
    }
    return false;
}

// Modifies demande in place. fontconfig expects both substitutions, in this order, before a match.
Motif meilleur(FcConfig* config, FcPattern* demande) {
    FcConfigSubstitute(config, demande, FcMatchPattern);
    FcDefaultSubstitute(demande);
    FcResult r = FcResultNoMatch;
    return Motif(FcFontMatch(config, demande, &r));
}

// The file of a family's face closest to a weight and slant; nothing when the database offers
// only another family.
std::optional<FichierTrouve> trouver(FcConfig* config, const char* famille, int poids,
                                     int inclinaison) {
    Motif demande(FcPatternCreate());
    if (!demande) return std::nullopt;
    FcPatternAddString(demande.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(famille));
    FcPatternAddInteger(demande.get(), FC_WEIGHT, poids);
    FcPatternAddInteger(demande.get(), FC_SLANT, inclinaison);
    Motif m = meilleur(config, demande.get());
    // FcFontMatch returns the nearest font even when the family is not installed, so the name has
    // to be checked afterwards.
    if (!m || !a_la_famille(m.get(), famille)) return std::nullopt;
    FcChar8* fichier = nullptr;
    int index = 0;
    if (FcPatternGetString(m.get(), FC_FILE, 0, &fichier) != FcResultMatch) return std::nullopt;
    (void)FcPatternGetInteger(m.get(), FC_INDEX, 0, &index);  // absent: a single-face file
    // fontconfig can put a variable font's named instance in the upper 16 bits; the mask keeps the
    // face number, so 0x00020001 gives 1. The path is copied because fichier dies with m.
    return FichierTrouve{reinterpret_cast<const char*>(fichier),
                         static_cast<std::uint32_t>(index & 0xFFFF)};
}

struct LibererEnsemble {
    void operator()(FcFontSet* e) const { FcFontSetDestroy(e); }
};

// Whether a face of the database is monospaced: by the database's own judgement, or by the
// font's fixed-pitch flag (the database refuses the label to fonts with a few zero-width marks).
bool est_monospace(FT_Library b, FcPattern* face) {
    int espacement = FC_PROPORTIONAL;
    // The database is asked first, so the font file is opened only when it does not answer "mono".
    if (FcPatternGetInteger(face, FC_SPACING, 0, &espacement) == FcResultMatch &&
        espacement == FC_MONO) {
        return true;
    }
    FcChar8* fichier = nullptr;
    int index = 0;
    if (FcPatternGetString(face, FC_FILE, 0, &fichier) != FcResultMatch) return false;
    (void)FcPatternGetInteger(face, FC_INDEX, 0, &index);
    ft::Face f = ft::ouvrir_fichier(b, reinterpret_cast<const char*>(fichier), index);
    return f && FT_IS_FIXED_WIDTH(f.get());
}

// The family of the closest faces to "monospace" that is really monospaced. The faces are read
// as the database holds them: a matched pattern would carry the requested spacing over to a
// proportional face.
std::optional<std::string> famille_monospace(FcConfig* config) {
    // Limits how many font files est_monospace may open when no early candidate fits.
    constexpr int examinees_max = 16;
    Motif demande(FcNameParse(reinterpret_cast<const FcChar8*>("monospace")));
    ft::Bibliotheque b = ft::creer_bibliotheque();
    if (!demande || !b) return std::nullopt;
    FcPatternAddInteger(demande.get(), FC_SPACING, FC_MONO);
    FcConfigSubstitute(config, demande.get(), FcMatchPattern);
    FcDefaultSubstitute(demande.get());
    FcResult r = FcResultNoMatch;
    // FcFalse turns trimming off; otherwise fontconfig would drop fonts that add no new
    // characters, among them possible monospaced candidates.
    std::unique_ptr<FcFontSet, LibererEnsemble> tries(
        FcFontSort(config, demande.get(), FcFalse, nullptr, &r));
    if (!tries) return std::nullopt;
    for (int i = 0; i < tries->nfont && i < examinees_max; ++i) {
        FcChar8* famille = nullptr;
        if (est_monospace(b.get(), tries->fonts[i]) &&
            FcPatternGetString(tries->fonts[i], FC_FAMILY, 0, &famille) == FcResultMatch) {
            // Copied out because famille belongs to a pattern that tries frees on return.
            return std::string(reinterpret_cast<const char*>(famille));
        }
    }
    return std::nullopt;
}

// Builds a configuration apart from the process's current one. FcTrue makes a missing file an
// error, and FcConfigBuildFonts must have scanned the font directories before any matching.
std::optional<Configuration> ouvrir_configuration(const std::filesystem::path& fichier) {
    Configuration c(FcConfigCreate());
    if (!c ||
        !FcConfigParseAndLoad(c.get(), reinterpret_cast<const FcChar8*>(fichier.c_str()), FcTrue)) {
        return std::nullopt;
    }
    if (!FcConfigBuildFonts(c.get())) return std::nullopt;
    return c;
}

}  // namespace

// Fills the style slots from faces offered in order: a slot keeps the first face that fits it.
class Assembleur {
  public:
    void offrir(const std::shared_ptr<const std::vector<std::uint8_t>>& donnees,
                const FaceExaminee& face) {
        // Kept whatever its style, so that terminer has something for the regular slot when no
        // regular face is offered.
        if (!premiere_) premiere_ = Offerte{{donnees, face.index}, face.mesures};
        // Bit 0 is bold and bit 1 italic: 0 regular, 1 bold, 2 italic, 3 bold italic.
        auto& slot = slots_[(face.gras ? 1 : 0) | (face.italique ? 2 : 0)];
        if (!slot) slot = Offerte{{donnees, face.index}, face.mesures};
    }

    std::optional<DonneesPolice> terminer() {
        if (!premiere_) return std::nullopt;
        // The order matters, as each fallback relies on slots filled above it. With only regular
        // and bold offered, italic becomes regular and bold italic becomes bold; with only one
        // face, all four slots hold it.
        if (!slots_[0]) slots_[0] = premiere_;
        if (!slots_[1]) slots_[1] = slots_[0];
        if (!slots_[2]) slots_[2] = slots_[0];
        if (!slots_[3]) slots_[3] = slots_[1];
        DonneesPolice d;
        for (std::size_t i = 0; i < 4; ++i) d.faces_[i] = slots_[i]->face;
        // One set of measures serves all four styles, taken from the regular slot.
        d.mesures_ = slots_[0]->mesures;
        return d;
    }

  private:
    struct Offerte {
        FaceFichier face;
        MesuresFace mesures;
    };
    std::optional<Offerte> premiere_;
    std::array<std::optional<Offerte>, 4> slots_;
};

// Each chosen face shares ownership of the bytes, so they live as long as any face that uses them.
// Returns nothing if the data holds no valid face.
std::optional<DonneesPolice> DonneesPolice::depuis(std::vector<std::uint8_t> octets) {
    auto donnees = std::make_shared<const std::vector<std::uint8_t>>(std::move(octets));
    Assembleur a;
    for (const FaceExaminee& f : examiner(*donnees)) a.offrir(donnees, f);
    return a.terminer();
}

namespace {

// The four styles of a family, each from the file the database gives for it.
std::optional<DonneesPolice> charger_famille(FcConfig* config, const char* famille) {
    // Regular comes first so that, when it is found, it is also the first face offered.
    static constexpr std::pair<int, int> styles[4] = {{FC_WEIGHT_REGULAR, FC_SLANT_ROMAN},
                                                      {FC_WEIGHT_BOLD, FC_SLANT_ROMAN},
                                                      {FC_WEIGHT_REGULAR, FC_SLANT_ITALIC},
                                                      {FC_WEIGHT_BOLD, FC_SLANT_ITALIC}};
    // Keyed by path, so a collection serving several styles is read once and its bytes are shared.
    // A failed file stays in the map with no faces and is not tried again.
    std::map<std::string,
             std::pair<std::shared_ptr<const std::vector<std::uint8_t>>, std::vector<FaceExaminee>>>
        lus;
    Assembleur a;
    for (const auto& [poids, inclinaison] : styles) {
        const std::optional<FichierTrouve> trouve = trouver(config, famille, poids, inclinaison);
        if (!trouve) continue;
        auto [entree, nouveau] = lus.try_emplace(trouve->chemin);
        if (nouveau) {
            // A file that cannot be read or holds no valid face is passed over.
            if (auto octets = lire_fichier(trouve->chemin)) {
                entree->second.first =
                    std::make_shared<const std::vector<std::uint8_t>>(std::move(*octets));
                entree->second.second = examiner(*entree->second.first);
            }
        }
        // The slot follows the face's own style, not the style asked for. If the family has no
        // bold, fontconfig may return the regular file again; the regular slot is already taken,
        // and terminer fills the bold one.
        for (const FaceExaminee& f : entree->second.second) {
            if (f.index == trouve->index) a.offrir(entree->second.first, f);
        }
    }
    return a.terminer();
}

}  // namespace

socle::Resultat<DonneesPolice, ErreurPolice> DonneesPolice::charger(
    const std::optional<std::filesystem::path>& configuration) {
    // Declared outside the branch because config points into it until the end of the function. The
    // returned faces hold their file's bytes, so they do not depend on it.
    std::optional<Configuration> propre;
    // fontconfig reads a null configuration as the current one, which is why FcInit is needed only
    // when no path is given.
    FcConfig* config = nullptr;  // the process's current configuration
    if (configuration) {
        propre = ouvrir_configuration(*configuration);
        if (!propre) {
            return socle::echec(
                ErreurPolice{"configuration de polices illisible : " + configuration->string()});
        }
        config = propre->get();
    } else if (!FcInit()) {
        return socle::echec(ErreurPolice{"base de polices du système indisponible"});
    }
    // If no face of this family loads, the database's own monospaced choice is tried next; the
    // error comes only when that fails too.
    if (auto d = charger_famille(config, "DejaVu Sans Mono")) return std::move(*d);
    if (auto famille = famille_monospace(config)) {
        if (auto d = charger_famille(config, famille->c_str())) return std::move(*d);
    }
    return socle::echec(ErreurPolice{"aucune police à chasse fixe trouvée"});
}

}  // namespace orvel_rendu::polices
