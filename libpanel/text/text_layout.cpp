#include "libpanel/text/text_layout.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "libpanel/text/text_shaping.h"
#include "libpanel/text/utf8_text.h"

namespace {

// The pen stays within this many 1/64 pixels of the line's start, whatever the advances of
// a font: far beyond the widest picture, and far from overflowing.
constexpr std::int64_t PEN_LIMIT = std::int64_t{1} << 40;

std::int64_t bounded(std::int64_t pen) { return std::clamp(pen, -PEN_LIMIT, PEN_LIMIT); }

// The pixel of a position in 1/64 pixels, halves rounded up.
std::int64_t pixel_of(std::int64_t position) { return (position + 32) >> 6; }

std::int64_t next_tab_stop(std::int64_t pen, FT_Pos tab_width) {
    const std::int64_t stops = pen >= 0 ? pen / tab_width + 1 : -((-pen) / tab_width);
    return bounded(stops * tab_width);
}

// A run of a face without a shaper: each character's glyph (mirrored in a run shown right
// to left, whose characters come last first), the advances FreeType gives at the size, and
// the font's kerning between neighbours added to the left one's advance.
bool lay_out_plainly(TextFaces& faces, const PlannedLine& line, const TextRun& run, std::vector<ShapedGlyph>& glyphs,
                     LineWalk& walk) {
    glyphs.clear();
    FT_Face face = faces.faces[run.face].face;
    DrawnGlyph scratch = {};
    for (std::uint32_t k = 0; k < run.length; ++k) {
        const std::uint32_t at = run.right_to_left ? run.start + run.length - 1 - k : run.start + k;
        char32_t code = line.codes[at];
        if (is_default_ignorable(code)) continue;
        if (run.right_to_left) code = mirrored_character(code);
        const FT_UInt index = FT_Get_Char_Index(face, code);
        const DrawnGlyph* glyph = drawn_glyph(faces, run.face, index, scratch, walk.error);
        if (glyph == nullptr) {
            walk.code = line.codes[at];
            return false;
        }
        if (!glyphs.empty() && glyphs.back().index != 0 && index != 0 && FT_HAS_KERNING(face)) {
            FT_Vector kerning = {0, 0};
            if (FT_Get_Kerning(face, glyphs.back().index, index, FT_KERNING_DEFAULT, &kerning) == 0) {
                glyphs.back().x_advance += static_cast<std::int32_t>(kerning.x);
            }
        }
        glyphs.push_back({index, static_cast<std::int32_t>(glyph->advance), 0, 0, at});
    }
    return true;
}

// Adds the lit pixels of a glyph whose bitmap's top left corner is at left, top.
void add_ink(LineExtent& extent, std::int64_t left, std::int64_t top, const BitmapInk& ink) {
    if (ink.right == ink.left) return;
    const std::int64_t ink_left = left + ink.left, ink_right = left + ink.right;
    const std::int64_t ink_top = top + ink.top, ink_bottom = top + ink.bottom;
    if (!extent.inked) {
        extent = {true, ink_left, ink_right, ink_top, ink_bottom, extent.glyphs};
        return;
    }
    extent.left = std::min(extent.left, ink_left);
    extent.right = std::max(extent.right, ink_right);
    extent.top = std::min(extent.top, ink_top);
    extent.bottom = std::max(extent.bottom, ink_bottom);
}

}  // namespace

LineExtent lay_out_line(TextFaces& faces, const PlannedLine& line, GlyphVisitor visit, void* context, LineWalk& walk,
                        LineGlyphs* shown) {
    LineExtent extent = {false, 0, 0, 0, 0, 0};
    std::unordered_set<std::uint64_t> distinct;
    std::int64_t pen = 0;   // 1/64 pixels from the line's start
    std::vector<ShapedGlyph> glyphs;
    DrawnGlyph scratch = {};   // a glyph that the cache has no room for
    for (const TextRun& run : line.runs) {
        if (run.tabs) {
            for (std::uint32_t k = 0; k < run.length; ++k) pen = next_tab_stop(pen, faces.tab_width);
            continue;
        }
        TextShaper* shaper = faces.faces[run.face].shaper;
        if (shaper != nullptr) {
            shape_run(*shaper, line.codes, {run.start, run.length, run.right_to_left, run.script}, glyphs);
        } else if (!lay_out_plainly(faces, line, run, glyphs, walk)) {
            return extent;
        }
        for (const ShapedGlyph& shaped : glyphs) {
            const DrawnGlyph* glyph = drawn_glyph(faces, run.face, shaped.index, scratch, walk.error);
            if (glyph == nullptr) {
                walk.code = line.codes[std::min<std::size_t>(shaped.cluster, line.codes.size() - 1)];
                return extent;
            }
            const std::int64_t left = pixel_of(pen + shaped.x_offset) + glyph->left;
            const std::int64_t top = -(pixel_of(shaped.y_offset) + glyph->top);
            add_ink(extent, left, top, glyph->ink);
            if (visit != nullptr) visit(context, *glyph, left, top);
            if (shown != nullptr) {
                distinct.insert(static_cast<std::uint64_t>(run.face) << 32 | shaped.index);
                shown->raised = shown->raised || shaped.y_offset != 0;
            }
            pen = bounded(pen + shaped.x_advance);
        }
        extent.glyphs += glyphs.size();
    }
    if (shown != nullptr) shown->keys.assign(distinct.begin(), distinct.end());
    return extent;
}

LineExtent rows_of_glyphs(TextFaces& faces, const LineGlyphs& glyphs, LineWalk& walk) {
    LineExtent extent = {false, 0, 0, 0, 0, 0};
    DrawnGlyph scratch = {};
    for (std::uint64_t key : glyphs.keys) {
        const DrawnGlyph* glyph = drawn_glyph(faces, key >> 32, static_cast<FT_UInt>(key & 0xffffffffu), scratch, walk.error);
        if (glyph == nullptr) return extent;
        add_ink(extent, 0, -glyph->top, glyph->ink);
    }
    return extent;
}
