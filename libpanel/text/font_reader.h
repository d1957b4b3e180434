// Fonts through FreeType: BDF, PCF (also gzip-compressed), TrueType and OpenType faces,
// opened from a file or from bytes in memory. What cannot be opened comes back with the
// reason, for the caller's own message.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>

// Why a font did not open.
struct FontProblem {
    bool from_system;     // the file cannot be opened or is a directory: the system's reason
    const char* reason;   // else FreeType's: the content is no font that it reads
};

// A short English text for a FreeType error code, such as "unknown file format".
const char* font_error_text(FT_Error error);

// Face `index` of the font file at path, or nullptr with *problem set.
FT_Face open_font_file(FT_Library library, const char* path, long index, FontProblem* problem);

// Face 0 of the font held in bytes, which must outlive the face; nullptr with *problem set.
FT_Face open_font_bytes(FT_Library library, const unsigned char* bytes, std::size_t size, FontProblem* problem);

// Codes are looked up in the font's Unicode map, which FreeType chooses when there is one;
// else in the font's own encoding (a BDF or PCF font of KOI8-R, ISO 8859-2, ...).
void select_font_encoding(FT_Face face);
