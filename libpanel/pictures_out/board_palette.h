// The board's four colours as a picture shows them, indexed by pixel code: what panelpush's
// PNG and GIF outputs are drawn in, and what its loaders read back to the same codes.
#pragma once

#include <cstdint>

#include "libpanel/image/image.h"

struct PaletteColour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

constexpr int BOARD_PALETTE_SIZE = 4;
// Dark #000000, red #ff0000, green #00ff00, and both together, yellow #ffff00.
constexpr PaletteColour BOARD_PALETTE[BOARD_PALETTE_SIZE] = {
    {0x00, 0x00, 0x00}, {0xff, 0x00, 0x00}, {0x00, 0xff, 0x00}, {0xff, 0xff, 0x00}};
static_assert(PIXEL_DARK == 0 && PIXEL_RED == 1 && PIXEL_GREEN == 2 && PIXEL_RED_GREEN == 3);
