#include "paneld/canvas.h"

#include <algorithm>
#include <cstring>

#include "libpanel/link/compose.h"

void copy_top_left(const PackedImage& picture, const Canvas& canvas, std::uint8_t* out) {
    const std::size_t out_row = wall_row_bytes(canvas);
    const std::size_t copied_row = std::min(out_row, row_bytes(picture));
    const int rows = std::min(wall_height(canvas), picture.height);
    std::memset(out, 0, wall_bytes(canvas));
    for (int y = 0; y < rows; ++y) {
        std::memcpy(out + static_cast<std::size_t>(y) * out_row,
                    picture.pixels + static_cast<std::size_t>(y) * row_bytes(picture), copied_row);
    }
}

void cut_scroll_window(const PackedImage& picture, std::int32_t offset, const Canvas& canvas, std::uint8_t* out) {
    cut_window(picture, offset, wall_canvas(canvas), CanvasSpan(out, wall_bytes(canvas)));
}
