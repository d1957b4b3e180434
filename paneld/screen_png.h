// The screen as a PNG picture in the board's colours: dark black, red, green, and red with
// green as yellow, one picture pixel a board pixel. The one place that makes it.
#pragma once

#include <cstdint>
#include <string>

// The PNG of a packed picture (width a multiple of 4, rows of width / 4 bytes); "" when
// this build makes no PNG pictures or the encoder fails.
std::string screen_png(const std::uint8_t* pixels, int width, int height);
