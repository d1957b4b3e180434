// Raw RGB images: exactly 80 x 32 pixels of red, green and blue bytes, no header; for a wall
// of boards, exactly the pixels of its canvas.
#pragma once

#include <cstdio>

#include "libpanel/image/image.h"


// Colour components the board cannot show, counted over every raw load of the run.
struct RgbPixelErrors {
    int red;
    int green;
    int blue;
};
extern RgbPixelErrors rgb_pixel_errors;

// Loads a raw RGB file of the canvas's size as an image of that size, then prints the
// pixel error report. Gives nullptr after perror("open(infile)") or the size message
// ("unexpected image size N, expected 3*80*32", the canvas's width and height for 80 and 32).
PackedImage* load_rgb_image(const char* name, CanvasSize canvas = BOARD_CANVAS);

// With a stream: reads one pixel (red, green, blue) and gives its code, counting the
// components the board cannot show; end of file reads as a dark component.
// With nullptr: prints the pixel error report and gives 0.
PixelCode classify_rgb_pixel(std::FILE* stream);
