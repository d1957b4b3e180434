#include "libpanel/text/text_faces.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int TAB_SPACES = 8;

int pixels_up(FT_Pos value) { return static_cast<int>((value + 63) / 64); }

bool is_bitmap_face(FT_Face face) { return !FT_IS_SCALABLE(face) && face->num_fixed_sizes > 0; }

// A bitmap size's pixel size: the one the font declares (PIXEL_SIZE), or else, where
// FreeType works it out from a point size and a resolution, the line height, which is what
// an X bitmap font's size counts.
double strike_pixels(FT_Face face, int strike) {
    const FT_Bitmap_Size& size = face->available_sizes[strike];
    return size.y_ppem % 64 == 0 ? size.y_ppem / 64.0 : size.height;
}

// Of a bitmap face's sizes, the one nearest pixels.
int nearest_strike(FT_Face face, double pixels) {
    int chosen = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
        if (std::fabs(strike_pixels(face, i) - pixels) < std::fabs(strike_pixels(face, chosen) - pixels)) chosen = i;
    }
    return chosen;
}

bool set_face_size(FT_Face face, double pixels) {
    if (is_bitmap_face(face)) return FT_Select_Size(face, nearest_strike(face, pixels)) == 0;
    const double whole = std::round(pixels);
    if (whole == pixels) return FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(whole)) == 0;
    return FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(pixels * 64)), 72, 72) == 0;
}

// Eight spaces of the face at its size; without a space, half the line's height each.
FT_Pos tab_width_of(FT_Face face, int line_height) {
    FT_Pos width = 0;
    const FT_UInt space = FT_Get_Char_Index(face, ' ');
    if (space != 0 && FT_Load_Glyph(face, space, GLYPH_LOAD_FLAGS & ~FT_LOAD_RENDER) == 0) {
        width = TAB_SPACES * face->glyph->advance.x;
    }
    return width > 0 ? width : TAB_SPACES * 64 * std::max(1, line_height / 2);
}

// Copies the glyph FreeType drew into the face's slot.
void keep_glyph(FT_GlyphSlot slot, DrawnGlyph& glyph) {
    const FT_Bitmap& bitmap = slot->bitmap;
    const std::size_t row = static_cast<std::size_t>(bitmap.pitch >= 0 ? bitmap.pitch : -bitmap.pitch);
    glyph.pixels.assign(bitmap.buffer, bitmap.buffer == nullptr ? bitmap.buffer : bitmap.buffer + row * bitmap.rows);
    glyph.bitmap = bitmap;
    glyph.bitmap.buffer = glyph.pixels.empty() ? nullptr : glyph.pixels.data();
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.advance = slot->advance.x;
    glyph.ink = ink_of_bitmap(glyph.bitmap);
}

}  // namespace

bool add_text_face(TextFaces& faces, FT_Face face) {
    if (faces.faces.size() >= MAX_TEXT_FACES) {
        FT_Done_Face(face);
        return false;
    }
    faces.faces.push_back({face, create_shaper(face)});
    return true;
}

void close_text_faces(TextFaces& faces) {
    for (TextFace& face : faces.faces) {
        destroy_shaper(face.shaper);
        FT_Done_Face(face.face);
    }
    faces.faces.clear();
    faces.glyphs.clear();
    faces.cached_bytes = 0;
}

bool face_has_glyph(FT_Face face, char32_t code) { return FT_Get_Char_Index(face, code) != 0; }

std::vector<TextSize> text_sizes(FT_Face face, double asked_size, int largest) {
    std::vector<TextSize> sizes;
    if (is_bitmap_face(face)) {
        if (asked_size > 0) {
            const int strike = nearest_strike(face, asked_size);
            return {{strike_pixels(face, strike), strike}};
        }
        for (int i = 0; i < face->num_fixed_sizes; ++i) sizes.push_back({strike_pixels(face, i), i});
        std::stable_sort(sizes.begin(), sizes.end(), [face](const TextSize& a, const TextSize& b) {
            return face->available_sizes[a.strike].height > face->available_sizes[b.strike].height;
        });
        return sizes;
    }
    if (asked_size > 0) return {{asked_size, -1}};
    for (int pixels = largest; pixels >= 1; --pixels) sizes.push_back({static_cast<double>(pixels), -1});
    return sizes;
}

bool set_text_size(TextFaces& faces, const TextSize& size) {
    faces.glyphs.clear();
    faces.cached_bytes = 0;
    faces.size = size;
    FT_Face first = faces.faces[0].face;
    const bool set = size.strike >= 0 ? FT_Select_Size(first, size.strike) == 0 : set_face_size(first, size.pixels);
    if (!set) return false;
    // A stand-in that cannot take the size keeps the one it had.
    for (std::size_t i = 1; i < faces.faces.size(); ++i) set_face_size(faces.faces[i].face, size.pixels);
    for (const TextFace& face : faces.faces) resize_shaper(face.shaper);
    const FT_Size_Metrics& metrics = first->size->metrics;
    faces.line_height = std::max(0, pixels_up(metrics.ascender)) + std::max(0, pixels_up(-metrics.descender));
    faces.tab_width = tab_width_of(first, faces.line_height);
    return true;
}

const DrawnGlyph* drawn_glyph(TextFaces& faces, std::size_t face, FT_UInt index, DrawnGlyph& scratch, FT_Error& error) {
    const std::uint64_t key = static_cast<std::uint64_t>(face) << 32 | index;
    const auto kept = faces.glyphs.find(key);
    if (kept != faces.glyphs.end()) return &kept->second;
    FT_Face ft_face = faces.faces[face].face;
    error = FT_Load_Glyph(ft_face, index, GLYPH_LOAD_FLAGS);
    if (error != 0) return nullptr;
    keep_glyph(ft_face->glyph, scratch);
    if (faces.cached_bytes + scratch.pixels.size() > GLYPH_CACHE_BYTES) return &scratch;
    faces.cached_bytes += scratch.pixels.size();
    return &faces.glyphs.emplace(key, std::move(scratch)).first->second;
}
