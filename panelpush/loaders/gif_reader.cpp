#include "panelpush/loaders/gif_reader.h"

PixelCode gif_color_codes[GIF_MAX_COLORS] = {};

// Placeholder until the reader lands.
PackedImage* load_gif_image(const char*) { return nullptr; }
int read_gif_byte() { return -1; }
int pack_gif_line(const std::uint8_t*, int) { return 0; }
int classify_gif_color(std::uint8_t, std::uint8_t, std::uint8_t) { return GIF_COLOR_OUT_OF_RANGE; }
