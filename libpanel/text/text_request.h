// What the options -t, -f and -c ask of the text renderer.
#pragma once

#include "libpanel/image/image.h"

struct TextRequest {
    const char* text = nullptr;      // -t: the text, or "-" for standard input; nullptr without -t
    const char* font = nullptr;      // -f: a font file or fontconfig name; nullptr for the default
    PixelCode colour = PIXEL_RED;    // -c
};
