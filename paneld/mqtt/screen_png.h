// The board's frame as a PNG in the board's colours, for the screen topic: 80 x 32 pixels of
// a four-colour palette (dark, red, green, red and green as yellow), two bits a pixel, which is
// the frame's own packing row by row.
#pragma once

#include <string>

#include "libpanel/image/image.h"

std::string frame_png(FrameView frame);
