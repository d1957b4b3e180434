// Stand-ins for the characters a font lacks: for each, the first installed font that
// fontconfig sorts for the font asked for that has it (a CJK font, a symbol font, ...).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "libpanel/text/text_faces.h"

// What the stand-ins should be like: the fontconfig name asked for, or the font file
// opened (its family, weight, slant and width).
struct FallbackBasis {
    const char* pattern;   // a fontconfig name; nullptr for a file
    FT_Face face;          // the file's face, faces[0]
    const char* file;
    int index;
};

// Opens the stand-ins for lacking (characters faces[0] has no glyph for, each once) and adds
// them to faces; face_of then gives each character's face. A character that no installed
// font has, or that needs a face beyond MAX_TEXT_FACES, is left out. Colour fonts, whose
// pictures are far taller than the board, are passed over. fontconfig is shut down before
// this returns.
void add_stand_ins(FT_Library library, const FallbackBasis& basis, const std::vector<char32_t>& lacking,
                   TextFaces& faces, std::unordered_map<char32_t, std::uint16_t>& face_of);
