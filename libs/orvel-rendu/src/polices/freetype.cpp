/*
 * Turns raw FreeType handles into owning ones and passes each opened face through the same
 * character-map step, on which the symbol fallback of the glyph lookup depends.
 */
#include "polices/freetype.hpp"

namespace orvel_rendu::polices::ft {

namespace {

// Faces without a Unicode map may still carry a symbol map; FreeType selects neither for them.
Face preparer(FT_Face f) {
    // The result is ignored: a face with no symbol map either stays open, and its lookups give 0.
    if (f != nullptr && f->charmap == nullptr) (void)FT_Select_Charmap(f, FT_ENCODING_MS_SYMBOL);
    return Face(f);
}

}  // namespace

Bibliotheque creer_bibliotheque() {
    FT_Library b = nullptr;
    if (FT_Init_FreeType(&b) != 0) return nullptr;
    return Bibliotheque(b);
}

Face ouvrir_memoire(FT_Library b, const unsigned char* octets, std::size_t taille, long index) {
    FT_Face f = nullptr;
    if (FT_New_Memory_Face(b, octets, static_cast<FT_Long>(taille), index, &f) != 0) return nullptr;
    return preparer(f);
}

Face ouvrir_fichier(FT_Library b, const char* chemin, long index) {
    FT_Face f = nullptr;
    if (FT_New_Face(b, chemin, index, &f) != 0) return nullptr;
    return preparer(f);
}

FT_UInt glyphe_de(FT_Face face, char32_t point) {
    FT_UInt g = FT_Get_Char_Index(face, point);
    if (g == 0 && point < 256 && face->charmap != nullptr &&
        face->charmap->encoding == FT_ENCODING_MS_SYMBOL) {
        // Reached after the plain lookup fails, so a direct mapping wins; 'A', 0x41, is retried as
        // 0xF041.
        g = FT_Get_Char_Index(face, point + 0xF000);
    }
    return g;
}

}  // namespace orvel_rendu::polices::ft
