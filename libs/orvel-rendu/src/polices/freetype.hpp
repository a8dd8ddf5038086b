// Owned handles of the font libraries, and the character-map rule every lookup shares.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <memory>

namespace orvel_rendu::polices::ft {

struct LibererBibliotheque {
    void operator()(FT_Library b) const { FT_Done_FreeType(b); }
};
struct LibererFace {
    void operator()(FT_Face f) const { FT_Done_Face(f); }
};
struct LibererTampon {
    void operator()(hb_buffer_t* t) const { hb_buffer_destroy(t); }
};

using Bibliotheque = std::unique_ptr<FT_LibraryRec_, LibererBibliotheque>;
using Face = std::unique_ptr<FT_FaceRec_, LibererFace>;
using Tampon = std::unique_ptr<hb_buffer_t, LibererTampon>;

// A new library, or null when it cannot be made (out of memory).
Bibliotheque creer_bibliotheque();

// Opens a face of bytes held elsewhere (they must outlive it), or of a file; null on failure.
Face ouvrir_memoire(FT_Library b, const unsigned char* octets, std::size_t taille, long index);
Face ouvrir_fichier(FT_Library b, const char* chemin, long index);

// The glyph of a code point, 0 when the face has none. A symbol-encoded font maps the code
// points below 256 at U+F000 + c.
FT_UInt glyphe_de(FT_Face face, char32_t point);

}  // namespace orvel_rendu::polices::ft
