// The board's colour model: how every loader turns the colours of its input into pixel
// codes. The board lights a red and a green element and has no blue one. Each kind of
// input keeps the thresholds it was made with: a raw RGB file and a GIF colour table have
// narrow bands at both ends (what lies between is an error or out of range), a picture
// (PNG, JPEG, ...) is cut in the middle of the range, or dithered.
#pragma once

#include <cstdint>

#include "libpanel/image/image.h"

// A raw RGB component: at most 10 dark, at least 245 lit, anything between an error.
// A value below 0 (the end of the file) is dark.
enum RawComponent { RAW_DARK, RAW_LIT, RAW_ERROR };
RawComponent classify_raw_component(int value);

// classify_gif_color's answer for an entry the board cannot show.
constexpr int GIF_COLOR_OUT_OF_RANGE = -1;

// The code of a GIF colour table entry: each component at most 9 is off, at least 246 on;
// anything else is GIF_COLOR_OUT_OF_RANGE.
int classify_gif_color(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Decoded picture pixels: red, green, blue and alpha bytes, width x height pixels row by
// row with no gap between the rows.
struct PicturePixels {
    const std::uint8_t* rgba;
    int width;
    int height;
};

// A picture's red or green component lights its element from PICTURE_LIT_MIN on; a pixel
// whose alpha is below PICTURE_OPAQUE_MIN is dark (a background shows through it).
constexpr int PICTURE_LIT_MIN = 128;
constexpr int PICTURE_OPAQUE_MIN = 128;

struct PictureLayout;

// Sets every pixel of image, which is layout.image_width x layout.image_height, from
// pixels, which are layout.decoded_width x layout.decoded_height: where the layout puts
// no picture the image is dark; elsewhere each component is lit from PICTURE_LIT_MIN on,
// or with dither, Floyd-Steinberg error diffusion on the red and on the green components
// of the opaque pixels decides. Gives false, after "out of memory", when the diffusion's
// rows cannot be had.
bool paint_picture(const PictureLayout& layout, const PicturePixels& pixels, bool dither, PackedImage& image);
