// Laying out a planned line at the size its faces are set to: each run shaped (HarfBuzz)
// or laid out plainly (a glyph for each character, the font's kerning pairs), one after
// another from the left, and the ink the glyphs cover.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libpanel/text/line_plan.h"
#include "libpanel/text/text_faces.h"

// What FreeType said when a glyph could not be loaded or drawn; 0 while all went well.
struct LineWalk {
    FT_Error error;
    char32_t code;    // the character of the failed glyph
};

// Called for every glyph of a line with the place of its bitmap: the column of its left
// edge from the line's start and the row of its top from the baseline (negative above).
using GlyphVisitor = void (*)(void* context, const DrawnGlyph& glyph, std::int64_t left, std::int64_t top);

// The ink of a line: the pixels its glyphs light.
struct LineExtent {
    bool inked;            // some glyph lights a pixel; the box below is empty otherwise
    std::int64_t left;     // columns from the line's start: the ink is [left, right)
    std::int64_t right;
    std::int64_t top;      // rows from the baseline, down: the ink is [top, bottom)
    std::int64_t bottom;
    std::size_t glyphs;    // laid out, for estimates of the line at other sizes
};

// The glyphs a line shows, each once, whatever their places: shaping chooses the same
// glyphs at every size, and a glyph's rows do not depend on its column.
struct LineGlyphs {
    std::vector<std::uint64_t> keys;   // face << 32 | glyph index
    bool raised;                       // some glyph is moved up or down (a mark), by an amount that scales
};

// Goes through the glyphs of line in the order shown: the runs of a face with a shaper
// shaped, others a glyph for each character (mirrored when shown right to left) with the
// font's kerning between neighbours, a tab to the next tab stop. Gives the line's ink, and
// when glyphs is given, the glyphs it shows.
LineExtent lay_out_line(TextFaces& faces, const PlannedLine& line, GlyphVisitor visit, void* context, LineWalk& walk,
                        LineGlyphs* glyphs = nullptr);

// The rows of ink of a line whose glyphs are neither raised nor lowered, at the faces'
// size, from its glyphs alone: only top, bottom and inked are set.
LineExtent rows_of_glyphs(TextFaces& faces, const LineGlyphs& glyphs, LineWalk& walk);
