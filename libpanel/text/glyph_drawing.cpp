#include "libpanel/text/glyph_drawing.h"

#include <algorithm>
#include <array>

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

// Eight one-bit pixels spread to two bits each, the leftmost in bits 15-14: both bits set
// for each lit pixel. Multiplied by a colour's code over 3, it lights them in that colour.
constexpr std::array<std::uint16_t, 256> spread_bits() {
    std::array<std::uint16_t, 256> spread = {};
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((byte & (0x80u >> bit)) != 0) spread[byte] = static_cast<std::uint16_t>(spread[byte] | 3u << (14 - 2 * bit));
        }
    }
    return spread;
}
constexpr std::array<std::uint16_t, 256> SPREAD_BITS = spread_bits();

// Lights eight pixels of a one-bit byte in colour from column x of a packed row: the 16
// bits of the spread byte land across the two or three bytes from x / 4.
void draw_mono_byte(std::uint8_t* destination, std::size_t x, unsigned byte, PixelCode colour) {
    const unsigned shift = 8 - 2 * static_cast<unsigned>(x % PIXELS_PER_BYTE);
    const std::uint32_t mask = static_cast<std::uint32_t>(SPREAD_BITS[byte]) << shift;
    const std::uint32_t lit = mask / 3 * colour;
    std::uint8_t* at = destination + x / PIXELS_PER_BYTE;
    for (int k = 0; k < 3; ++k) {
        const unsigned part = 16 - 8 * static_cast<unsigned>(k);
        const auto byte_mask = static_cast<std::uint8_t>(mask >> part);
        if (byte_mask != 0) at[k] = static_cast<std::uint8_t>((at[k] & ~byte_mask) | (lit >> part));
    }
}

// The columns first to end of a one-bit row: whole bytes eight pixels at once, the bits at
// the clipped ends one by one.
void draw_mono_row(std::uint8_t* destination, const unsigned char* bits, std::int64_t first, std::int64_t end,
                   std::int64_t left, PixelCode colour) {
    for (std::int64_t column = first; column < end;) {
        const unsigned byte = bits[column / 8];
        if (column % 8 == 0 && column + 8 <= end) {
            if (byte != 0) draw_mono_byte(destination, static_cast<std::size_t>(left + column), byte, colour);
            column += 8;
            continue;
        }
        if ((byte & (0x80u >> (column % 8))) != 0) set_packed_pixel(destination, static_cast<std::size_t>(left + column), colour);
        ++column;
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
        std::uint8_t* destination = picture.pixels + static_cast<std::size_t>(top + row) * row_bytes(picture);
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            draw_mono_row(destination, bits, first_column, end_column, left, colour);
            continue;
        }
        for (std::int64_t column = first_column; column < end_column; ++column) {
            if (is_lit(bitmap, bits, static_cast<unsigned>(column))) {
                set_packed_pixel(destination, static_cast<std::size_t>(left + column), colour);
            }
        }
    }
}

BitmapInk ink_of_bitmap(const FT_Bitmap& bitmap) {
    BitmapInk ink = {bitmap.width, 0, bitmap.rows, 0};
    if (bitmap.buffer == nullptr) return {0, 0, 0, 0};
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* bits = row_of(bitmap, row);
        for (unsigned column = 0; column < bitmap.width; ++column) {
            if (!is_lit(bitmap, bits, column)) continue;
            ink = {std::min(ink.left, column), std::max(ink.right, column + 1), std::min(ink.top, row), row + 1};
        }
    }
    return ink.right > ink.left ? ink : BitmapInk{0, 0, 0, 0};
}
