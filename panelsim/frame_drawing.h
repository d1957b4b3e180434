// Pictures of a frame in the terminal: coloured half blocks, or plain characters.
#pragma once

#include <cstdio>

#include "libpanel/image/image.h"
#include "panelsim/sim_options.h"

enum DrawStyle { STYLE_NONE, STYLE_TEXT, STYLE_COLOUR };

// Where the last colour picture stands, so that the next one can overwrite it.
struct Canvas {
    std::FILE* stream;
    DrawStyle style;
    int lines_on_screen;   // lines of the last colour picture, 0 before the first
};

// The style a choice of the command line gives: colour on a terminal, unless told otherwise.
DrawStyle style_for(DrawChoice choice);

// The character of a pixel code in the text picture: . r g y.
char pixel_character(PixelCode code);

// Draws the frame under a title line. A colour picture replaces the one drawn before it
// on the canvas; the status line, if any, stands beneath it. A text picture is 32 lines
// of 80 characters after the title and is simply appended.
void draw_frame(Canvas& canvas, FrameView frame, const char* title, const char* status);
