// The faces a text is drawn in: the font asked for and the fonts that stand in for the
// characters it lacks, all set to one pixel size, with every glyph drawn once per size.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "libpanel/text/glyph_drawing.h"
#include "libpanel/text/text_shaping.h"

// Glyphs are drawn in one bit per pixel, their outlines fitted to the pixels by FreeType's
// auto-hinter: of the font's own hinting, the auto-hinter and none, it keeps the most even
// stems and the fewest one-pixel spurs from 8 to 32 pixels (docs/hinting.png). A font's
// own bitmaps are drawn as they are.
constexpr FT_Int32 GLYPH_LOAD_FLAGS = FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_FORCE_AUTOHINT;

// A glyph as FreeType drew it, kept so that each glyph of a text is drawn once although the
// text is walked more than once (measured, then drawn): loading a glyph costs far more than
// copying it, most of all from a compressed PCF font, which FreeType reads by inflating it again.
struct DrawnGlyph {
    FT_Bitmap bitmap;                  // buffer points into pixels
    int left;                          // columns from the origin to the bitmap's left edge
    int top;                           // rows from the baseline up to the bitmap's top row
    FT_Pos advance;                    // 1/64 pixels, as hinted
    BitmapInk ink;                     // the lit pixels within the bitmap
    std::vector<unsigned char> pixels;
};

// At most this many bytes of bitmaps are kept; glyphs beyond are drawn again each time.
constexpr std::size_t GLYPH_CACHE_BYTES = 2u << 20;
// The font asked for and at most this many fewer stand-ins.
constexpr std::size_t MAX_TEXT_FACES = 32;

struct TextFace {
    FT_Face face;
    TextShaper* shaper;   // nullptr: laid out plainly (a bitmap face, or no shaping in this build)
};

// A size to draw at: a pixel size for scalable faces, or one of a bitmap face's own sizes.
struct TextSize {
    double pixels;   // 1/64 pixels precise; a bitmap face's strike gives its own
    int strike;      // the bitmap face's size in available_sizes; -1 for a scalable face
};

struct TextFaces {
    std::vector<TextFace> faces;   // [0] is the font asked for; at most MAX_TEXT_FACES
    TextSize size;                 // what they are set to
    int line_height;               // of faces[0] at that size, its ascent plus descent, in rows
    FT_Pos tab_width;              // a tab stop every so many 1/64 pixels: eight spaces of faces[0]
    std::unordered_map<std::uint64_t, DrawnGlyph> glyphs;   // by face and glyph index
    std::size_t cached_bytes;      // of the glyphs' pixels, at most GLYPH_CACHE_BYTES
};

// Adds an open face, which the faces then own. False (the face closed) when there are
// MAX_TEXT_FACES already.
bool add_text_face(TextFaces& faces, FT_Face face);

// Closes every face.
void close_text_faces(TextFaces& faces);

// True when the face has a glyph of its own for code.
bool face_has_glyph(FT_Face face, char32_t code);

// The sizes to try, best first: for a scalable face the asked size, or else every whole
// pixel size from largest down to 1; for a bitmap face its size nearest the asked one, or
// else all its sizes from the tallest down.
std::vector<TextSize> text_sizes(FT_Face face, double asked_size, int largest);

// Sets every face to size (a stand-in at the same pixel size, or its own size nearest it)
// and forgets the glyphs drawn before. False when faces[0] cannot take it.
bool set_text_size(TextFaces& faces, const TextSize& size);

// The glyph of face's index at the current size, drawn now or kept from before; nullptr
// with error set. scratch holds a glyph that the cache has no room for.
const DrawnGlyph* drawn_glyph(TextFaces& faces, std::size_t face, FT_UInt index, DrawnGlyph& scratch, FT_Error& error);
