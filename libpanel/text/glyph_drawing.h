// Glyph bitmaps drawn into a picture in one colour.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

#include "libpanel/image/image.h"

// Lights the glyph's set pixels in colour, its origin at column origin_x and on the baseline
// row; what falls outside the picture is left out. One-bit bitmaps count their set bits,
// grey and colour ones (a font's embedded bitmaps) the pixels at least half covered.
void draw_glyph(PackedImage& picture, const FT_Bitmap& bitmap, std::int64_t left, std::int64_t top, PixelCode colour);

// The pixels of a bitmap that draw_glyph lights, as a box in the bitmap's columns and rows.
struct BitmapInk {
    unsigned left, right;   // [left, right); empty when nothing is lit
    unsigned top, bottom;   // [top, bottom)
};
BitmapInk ink_of_bitmap(const FT_Bitmap& bitmap);
