#include "panelpush/loaders/board_colors.h"

namespace {

// Raw RGB files: a component at or below RAW_DARK_MAX is dark, at or above RAW_LIT_MIN lit.
constexpr int RAW_DARK_MAX = 10;
constexpr int RAW_LIT_MIN = 245;

// GIF colour tables: a component at or below GIF_LOW_MAX is off, at or above GIF_FULL_MIN on.
constexpr int GIF_LOW_MAX = 9;
constexpr int GIF_FULL_MIN = 246;

}  // namespace

RawComponent classify_raw_component(int value) {
    if (value <= RAW_DARK_MAX) return RAW_DARK;
    if (value >= RAW_LIT_MIN) return RAW_LIT;
    return RAW_ERROR;
}

int classify_gif_color(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    auto low = [](int value) { return value <= GIF_LOW_MAX; };
    auto full = [](int value) { return value >= GIF_FULL_MIN; };
    if (!low(blue) || !(low(red) || full(red)) || !(low(green) || full(green))) return GIF_COLOR_OUT_OF_RANGE;
    return (full(red) ? PIXEL_RED : PIXEL_DARK) | (full(green) ? PIXEL_GREEN : PIXEL_DARK);
}
