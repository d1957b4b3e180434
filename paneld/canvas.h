// What paneld shows on: a canvas of boards side by side and in rows, each board 80 x 32.
// Content is made for the whole canvas; the loop cuts one frame for each board from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libpanel/image/image.h"

struct Canvas {
    int boards_across;   // at least 1
    int boards_down;     // at least 1
};

constexpr Canvas SINGLE_BOARD = {1, 1};

inline int canvas_width(const Canvas& canvas) { return canvas.boards_across * FRAME_WIDTH; }
inline int canvas_height(const Canvas& canvas) { return canvas.boards_down * FRAME_HEIGHT; }
inline int canvas_boards(const Canvas& canvas) { return canvas.boards_across * canvas.boards_down; }
inline std::size_t canvas_row_bytes(const Canvas& canvas) {
    return static_cast<std::size_t>(canvas_width(canvas)) / PIXELS_PER_BYTE;
}
// The bytes of one canvas picture: rows of canvas_row_bytes, packed like a frame.
inline std::size_t canvas_bytes(const Canvas& canvas) {
    return canvas_row_bytes(canvas) * static_cast<std::size_t>(canvas_height(canvas));
}

// Fills frame with board's part of the canvas picture pixels (canvas_bytes): the boards are
// numbered row by row, the top row first, left to right. board is below canvas_boards.
void cut_board_frame(const Canvas& canvas, const std::uint8_t* pixels, int board, FrameSpan frame);

// Fills out (canvas_bytes) with the top-left of picture: what it has of each row, dark where it
// has no pixels.
void copy_top_left(const PackedImage& picture, const Canvas& canvas, std::uint8_t* out);

// Fills out (canvas_bytes) with the canvas-wide window whose left edge lies at column offset
// of picture, the picture repeating to the right of its right edge, as a scroll shows it:
// column x shows picture column (offset + x) modulo its width, for x below that width; the
// columns and rows beyond the picture's width and height are dark. offset is below the picture's width (0 for one without columns).
void cut_scroll_window(const PackedImage& picture, std::int32_t offset, const Canvas& canvas, std::uint8_t* out);
