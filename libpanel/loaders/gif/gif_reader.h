// The GIF reader: the first image of a GIF87a or GIF89a file as pixel codes.
#pragma once

#include <cstdint>

#include "libpanel/image/image.h"

constexpr int GIF_MAX_COLORS = 256;

// Pixel code of every GIF colour index, kept across the loads of one run: each load
// rewrites the entries its colour table has and leaves the others as they were.
extern PixelCode gif_color_codes[GIF_MAX_COLORS];

struct InputName;

// Loads the first image of the named GIF file, printing progress on standard output and
// failures on standard error (the height warning when the image is not rows high: 32 for
// one board, the canvas's height for a wall of them). Gives nullptr on failure. The caller
// owns the image.
PackedImage* load_gif_image(const char* name, int rows = FRAME_HEIGHT);
// The same for a file whose messages name it otherwise (standard input).
PackedImage* load_gif_image(const InputName& input, int rows = FRAME_HEIGHT);

// The reader's byte source: the next byte of the open file, or -1 at its end.
int read_gif_byte();
// The same bytes as a block source, which the reader decodes through: the next count
// bytes of the open file into `into` and 0, or -1 when the file ends before them.
int read_gif_block(std::uint8_t* into, int count);

// The reader's line sink: packs one row into the image being filled; gives 0.
int pack_gif_line(const std::uint8_t* row, int count);
