#include "libpanel/text/glyph_drawing.h"

#include <algorithm>

namespace {

// The start of a bitmap's row, for either direction of its rows.
const unsigned char* row_of(const FT_Bitmap& bitmap, unsigned row) {
    const long pitch = bitmap.pitch;
    const long index = pitch >= 0 ? static_cast<long>(row) : static_cast<long>(bitmap.rows - 1 - row);
    return bitmap.buffer + index * (pitch >= 0 ? pitch : -pitch);
}

bool is_lit(const FT_Bitmap& bitmap, const unsigned char* row, unsigned column) {
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO: return (row[column / 8] & (0x80u >> (column % 8))) != 0;
    case FT_PIXEL_MODE_GRAY: return 2u * row[column] >= std::max(1u, bitmap.num_grays - 1u);
    case FT_PIXEL_MODE_BGRA: return row[4 * column + 3] >= 128;
    default: return false;   // renders as one of the above when asked for monochrome
    }
}

}  // namespace

void draw_glyph(PackedImage& picture, const FT_Bitmap& bitmap, std::int64_t left, std::int64_t top, PixelCode colour) {
    if (bitmap.buffer == nullptr) return;
    // Only the rows and columns inside the picture are visited, whatever the glyph's size.
    const std::int64_t first_row = std::max<std::int64_t>(0, -top);
    const std::int64_t end_row = std::min<std::int64_t>(bitmap.rows, picture.height - top);
    const std::int64_t first_column = std::max<std::int64_t>(0, -left);
    const std::int64_t end_column = std::min<std::int64_t>(bitmap.width, picture.width - left);
    for (std::int64_t row = first_row; row < end_row; ++row) {
        const unsigned char* bits = row_of(bitmap, static_cast<unsigned>(row));
        for (std::int64_t column = first_column; column < end_column; ++column) {
            if (!is_lit(bitmap, bits, static_cast<unsigned>(column))) continue;
            set_pixel(picture, static_cast<std::size_t>(left + column), static_cast<std::size_t>(top + row), colour);
        }
    }
}
