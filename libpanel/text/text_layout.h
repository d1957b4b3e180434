// Laying out lines of text in a face at the size that fits the board's 32 rows.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

// A glyph as FreeType drew it, kept so that each glyph of a text is drawn once although the
// text is walked twice (measured, then drawn): loading a glyph costs far more than copying
// it, most of all from a compressed PCF font, which FreeType reads by inflating it again.
struct DrawnGlyph {
    FT_Bitmap bitmap;                  // buffer points into pixels
    int left;                          // columns from the origin to the bitmap's left edge
    int top;                           // rows from the baseline up to the bitmap's top row
    FT_Pos advance;                    // 1/64 pixels
    std::vector<unsigned char> pixels;
};

// At most this many bytes of bitmaps are kept; glyphs beyond are drawn again each time.
constexpr std::size_t GLYPH_CACHE_BYTES = 2u << 20;

// A face at its chosen size, with the line metrics in whole pixels.
struct TextFont {
    FT_Face face;
    int ascent;        // rows from the top of a line to its baseline
    int line_height;   // the font's ascent plus descent: every line takes this many rows
    FT_Pos tab_width;  // a tab stop every so many 1/64 pixels: eight spaces of the font
    std::unordered_map<FT_UInt, DrawnGlyph> glyphs;   // by glyph index
    std::size_t cached_bytes;                         // of the glyphs' pixels, at most GLYPH_CACHE_BYTES
};

// The characters the font lacks, the first few of them, for the warning.
constexpr int MISSING_LISTED = 8;
struct MissingGlyphs {
    char32_t codes[MISSING_LISTED];
    int listed;    // 0 to MISSING_LISTED
    bool more;     // more characters were missing than listed
};

// Sets the face's size: a bitmap font at its own size (of several, the one nearest the size
// asked, or the largest whose lines fit), a scalable one at the pixel size asked or else the
// largest pixel size at which line_count lines fit 32 rows. False when line_count lines do
// not fit, with font's metrics at the size that was tried last.
bool size_text_font(FT_Face face, double asked_size, int line_count, TextFont& font);

// What FreeType said when a glyph could not be loaded or drawn; 0 while all went well.
struct LineWalk {
    FT_Error error;
    char32_t code;    // the character of the failed glyph
};

// Called for every glyph of a line with the column of its origin counted from the line's start.
using GlyphVisitor = void (*)(void* context, const DrawnGlyph& glyph, std::int64_t origin);

// The horizontal extent of a line: its glyphs' ink and the pen's travel.
struct LineExtent {
    std::int64_t left;    // at most 0: ink left of the line's start
    std::int64_t right;   // at least 0: the pen's end or the last ink, whichever is further
};

// Goes through the glyphs of line (well-formed UTF-8, no newline): each character's glyph,
// the font's missing-glyph box for a character it lacks (noted in missing when given), a tab
// to the next tab stop, no glyph for other control characters, the font's kerning between
// neighbours. Gives the line's extent.
LineExtent walk_line(TextFont& font, std::string_view line, GlyphVisitor visit, void* context,
                     MissingGlyphs* missing, LineWalk& walk);
