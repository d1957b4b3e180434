// What the board shows as a PNG in the board's colours, for the screen topic: one picture
// pixel a board pixel, through the shared encoder of packed pictures.
#pragma once

#include <string>

#include "paneld/mqtt/mqtt_outbox.h"

// The PNG of the screen; "" when none can be made.
std::string screen_png(const ScreenPicture& screen);
