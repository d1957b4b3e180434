// The board's colour model: how every loader turns the colours of its input into pixel
// codes. The board lights a red and a green element and has no blue one. Each kind of
// input keeps the thresholds it was made with: a raw RGB file and a GIF colour table have
// narrow bands at both ends (what lies between is an error or out of range), a picture
// (PNG, JPEG, ...) is cut in the middle of the range, or dithered.
#pragma once

#include <cstdint>

#include "panelpush/image.h"

// A raw RGB component: at most 10 dark, at least 245 lit, anything between an error.
// A value below 0 (the end of the file) is dark.
enum RawComponent { RAW_DARK, RAW_LIT, RAW_ERROR };
RawComponent classify_raw_component(int value);

// classify_gif_color's answer for an entry the board cannot show.
constexpr int GIF_COLOR_OUT_OF_RANGE = -1;

// The code of a GIF colour table entry: each component at most 9 is off, at least 246 on;
// anything else is GIF_COLOR_OUT_OF_RANGE.
int classify_gif_color(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
