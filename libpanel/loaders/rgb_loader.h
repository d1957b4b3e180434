// Raw RGB images: exactly 80 x 32 pixels of red, green and blue bytes, no header.
#pragma once

#include <cstdio>

#include "libpanel/image/image.h"

constexpr long RGB_FILE_BYTES = 3L * FRAME_WIDTH * FRAME_HEIGHT;   // 7680

// Colour components the board cannot show, counted over every raw load of the run.
struct RgbPixelErrors {
    int red;
    int green;
    int blue;
};
extern RgbPixelErrors rgb_pixel_errors;

// Loads a raw RGB file as an 80 x 32 image, then prints the pixel error report.
// Gives nullptr after perror("open(infile)") or the size message.
PackedImage* load_rgb_image(const char* name);

// With a stream: reads one pixel (red, green, blue) and gives its code, counting the
// components the board cannot show; end of file reads as a dark component.
// With nullptr: prints the pixel error report and gives 0.
PixelCode classify_rgb_pixel(std::FILE* stream);
