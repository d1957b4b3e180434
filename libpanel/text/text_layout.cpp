#include "libpanel/text/text_layout.h"

#include <algorithm>
#include <cmath>

#include "libpanel/image/image.h"
#include "libpanel/text/utf8_text.h"

namespace {

// Scalable fonts are tried from this pixel size down; fonts whose line is smaller than
// their em may fit 32 rows above a size of 32.
constexpr int LARGEST_TRIED_SIZE = 2 * FRAME_HEIGHT;
constexpr int TAB_SPACES = 8;
// The pen stays within this many 1/64 pixels of the line's start, whatever the advances of
// a font: far beyond the widest picture, and far from overflowing.
constexpr std::int64_t PEN_LIMIT = std::int64_t{1} << 40;
// Monochrome glyphs: the outlines hinted for and drawn with one bit per pixel.
constexpr FT_Int32 LOAD_FLAGS = FT_LOAD_RENDER | FT_LOAD_TARGET_MONO;

int pixels_up(FT_Pos value) { return static_cast<int>((value + 63) / 64); }

// The line metrics at the size the face is set to.
void take_metrics(FT_Face face, TextFont& font) {
    const FT_Size_Metrics& metrics = face->size->metrics;
    font.ascent = std::max(0, pixels_up(metrics.ascender));
    font.line_height = font.ascent + std::max(0, pixels_up(-metrics.descender));
}

// Eight spaces of the font at the size it is set to; without a space, half the line's height each.
FT_Pos tab_width_of(FT_Face face, int line_height) {
    FT_Pos width = 0;
    FT_UInt space = FT_Get_Char_Index(face, ' ');
    if (space != 0 && FT_Load_Glyph(face, space, FT_LOAD_TARGET_MONO) == 0) width = TAB_SPACES * face->glyph->advance.x;
    return width > 0 ? width : TAB_SPACES * 64 * std::max(1, line_height / 2);
}

bool lines_fit(const TextFont& font, int line_count) {
    return static_cast<std::int64_t>(font.line_height) * line_count <= FRAME_HEIGHT;
}

// Of a bitmap font's sizes: the one nearest the asked size, or else the largest whose lines
// fit (the smallest when none does).
int choose_bitmap_size(FT_Face face, double asked_size, int line_count) {
    int chosen = 0;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        const FT_Bitmap_Size& size = face->available_sizes[i];
        const FT_Bitmap_Size& best = face->available_sizes[chosen];
        if (asked_size > 0) {
            if (std::fabs(size.y_ppem / 64.0 - asked_size) < std::fabs(best.y_ppem / 64.0 - asked_size)) chosen = i;
        } else {
            const bool fits = static_cast<std::int64_t>(size.height) * line_count <= FRAME_HEIGHT;
            const bool best_fits = static_cast<std::int64_t>(best.height) * line_count <= FRAME_HEIGHT;
            if (fits ? !best_fits || size.height > best.height : !best_fits && size.height < best.height) chosen = i;
        }
    }
    return chosen;
}

bool is_control(char32_t code) { return code < 0x20 || (code >= 0x7f && code < 0xa0); }

std::int64_t bounded(std::int64_t pen) { return std::clamp(pen, -PEN_LIMIT, PEN_LIMIT); }

std::int64_t pixel_of(std::int64_t pen) { return (pen + 32) >> 6; }

void note_missing(MissingGlyphs* missing, char32_t code) {
    if (missing == nullptr) return;
    for (int i = 0; i < missing->listed; ++i) {
        if (missing->codes[i] == code) return;
    }
    if (missing->listed < MISSING_LISTED) {
        missing->codes[missing->listed++] = code;
    } else {
        missing->more = true;
    }
}

// Copies the glyph FreeType drew into face->glyph.
void keep_glyph(FT_GlyphSlot slot, DrawnGlyph& glyph) {
    const FT_Bitmap& bitmap = slot->bitmap;
    const std::size_t row = static_cast<std::size_t>(bitmap.pitch >= 0 ? bitmap.pitch : -bitmap.pitch);
    glyph.pixels.assign(bitmap.buffer, bitmap.buffer == nullptr ? bitmap.buffer : bitmap.buffer + row * bitmap.rows);
    glyph.bitmap = bitmap;
    glyph.bitmap.buffer = glyph.pixels.empty() ? nullptr : glyph.pixels.data();
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.advance = slot->advance.x;
}

// The glyph of index, drawn now or kept from before; nullptr with walk's error set.
const DrawnGlyph* drawn_glyph(TextFont& font, FT_UInt index, DrawnGlyph& scratch, LineWalk& walk) {
    const auto kept = font.glyphs.find(index);
    if (kept != font.glyphs.end()) return &kept->second;
    walk.error = FT_Load_Glyph(font.face, index, LOAD_FLAGS);
    if (walk.error != 0) return nullptr;
    keep_glyph(font.face->glyph, scratch);
    if (font.cached_bytes + scratch.pixels.size() > GLYPH_CACHE_BYTES) return &scratch;
    font.cached_bytes += scratch.pixels.size();
    return &font.glyphs.emplace(index, std::move(scratch)).first->second;
}

// Sets the face's size as size_text_font says and takes the line metrics at it.
bool set_text_size(FT_Face face, double asked_size, int line_count, TextFont& font) {
    if (!FT_IS_SCALABLE(face) && face->num_fixed_sizes > 0) {
        if (FT_Select_Size(face, choose_bitmap_size(face, asked_size, line_count)) != 0) return false;
        take_metrics(face, font);
        return lines_fit(font, line_count);
    }
    if (asked_size > 0) {
        if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(asked_size * 64)), 72, 72) != 0) return false;
        take_metrics(face, font);
        return lines_fit(font, line_count);
    }
    for (int size = LARGEST_TRIED_SIZE; size >= 1; --size) {
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) continue;
        take_metrics(face, font);
        if (lines_fit(font, line_count)) return true;
    }
    return false;
}

}  // namespace

bool size_text_font(FT_Face face, double asked_size, int line_count, TextFont& font) {
    font.face = face;
    font.glyphs.clear();
    font.cached_bytes = 0;
    if (!set_text_size(face, asked_size, line_count, font)) return false;
    // The space is loaded once, at the size chosen, not at every size tried.
    font.tab_width = tab_width_of(face, font.line_height);
    return true;
}

LineExtent walk_line(TextFont& font, std::string_view line, GlyphVisitor visit, void* context,
                     MissingGlyphs* missing, LineWalk& walk) {
    FT_Face face = font.face;
    DrawnGlyph scratch = {};   // a glyph that the cache has no room for
    LineExtent extent = {0, 0};
    std::int64_t pen = 0;     // 1/64 pixels from the line's start
    FT_UInt previous = 0;     // the glyph before, for kerning; 0 after a tab or control
    for (std::size_t at = 0; at < line.size() && walk.error == 0;) {
        const char32_t code = next_character(line, &at);
        if (code == '\t') {
            pen = bounded((pen / font.tab_width + 1) * font.tab_width);
            previous = 0;
            continue;
        }
        if (is_control(code)) {
            previous = 0;
            continue;
        }
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (index == 0) note_missing(missing, code);
        if (previous != 0 && index != 0 && FT_HAS_KERNING(face)) {
            FT_Vector kerning = {0, 0};
            if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning) == 0) pen = bounded(pen + kerning.x);
        }
        const DrawnGlyph* glyph = drawn_glyph(font, index, scratch, walk);
        if (glyph == nullptr) {
            walk.code = code;
            break;
        }
        const std::int64_t origin = pixel_of(pen);
        const std::int64_t ink_left = origin + glyph->left;
        if (glyph->bitmap.width > 0 && glyph->bitmap.rows > 0) {
            extent.left = std::min(extent.left, ink_left);
            extent.right = std::max(extent.right, ink_left + glyph->bitmap.width);
        }
        if (visit != nullptr) visit(context, *glyph, origin);
        pen = bounded(pen + glyph->advance);
        extent.right = std::max(extent.right, pixel_of(pen));
        previous = index;
    }
    return extent;
}
