#include "paneld/canvas.h"

#include <algorithm>
#include <cstring>

#include "libpanel/link/compose.h"

void cut_board_frame(const Canvas& canvas, const std::uint8_t* pixels, int board, FrameSpan frame) {
    const std::size_t across = static_cast<std::size_t>(board % canvas.boards_across);
    const std::size_t down = static_cast<std::size_t>(board / canvas.boards_across);
    const std::size_t row_bytes = canvas_row_bytes(canvas);
    for (std::size_t y = 0; y < FRAME_HEIGHT; ++y) {
        const std::uint8_t* from = pixels + (down * FRAME_HEIGHT + y) * row_bytes + across * FRAME_ROW_BYTES;
        std::memcpy(frame.data() + y * FRAME_ROW_BYTES, from, FRAME_ROW_BYTES);
    }
}

void copy_top_left(const PackedImage& picture, const Canvas& canvas, std::uint8_t* out) {
    const std::size_t out_row = canvas_row_bytes(canvas);
    const std::size_t copied_row = std::min(out_row, row_bytes(picture));
    const int rows = std::min(canvas_height(canvas), picture.height);
    std::memset(out, 0, canvas_bytes(canvas));
    for (int y = 0; y < rows; ++y) {
        std::memcpy(out + static_cast<std::size_t>(y) * out_row,
                    picture.pixels + static_cast<std::size_t>(y) * row_bytes(picture), copied_row);
    }
}

void cut_scroll_window(const PackedImage& picture, std::int32_t offset, const Canvas& canvas, std::uint8_t* out) {
    if (canvas_boards(canvas) == 1) {
        // One board: the link's own window cut, whose cost does not grow with the picture.
        cut_window(picture, offset, FrameSpan(out, FRAME_BYTES));
        return;
    }
    const std::size_t rows = static_cast<std::size_t>(std::min(canvas_height(canvas), picture.height));
    std::memset(out, 0, canvas_bytes(canvas));
    if (picture.width <= 0) return;
    const std::size_t picture_width = static_cast<std::size_t>(picture.width);
    // As the one board's cut: a picture narrower than the canvas is not repeated.
    const std::size_t width = std::min(static_cast<std::size_t>(canvas_width(canvas)), picture_width);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t* from = picture.pixels + y * row_bytes(picture);
        std::uint8_t* to = out + y * canvas_row_bytes(canvas);
        std::size_t column = static_cast<std::size_t>(offset);
        for (std::size_t x = 0; x < width; ++x) {
            set_packed_pixel(to, x, packed_pixel(from, column));
            column = column + 1 == picture_width ? 0 : column + 1;
        }
    }
}
