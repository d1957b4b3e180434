// A wall of boards: columns x rows boards side by side showing one canvas of 80 columns x
// 32 rows pixels, the boards listed row by row, top row first. One board is a wall of 1 x 1.
// A step of the wall is one canvas: each board is sent its own 80 x 32 cut of it, and the
// step ends when every board has acknowledged its cut (board_link.h).
#pragma once

#include <cstddef>

#include "libpanel/image/image.h"
#include "libpanel/link/board_link.h"

struct WallShape {
    int columns;   // boards across, at least 1
    int rows;      // boards down, at least 1; columns * rows <= MAX_BOARDS
};
constexpr WallShape ONE_BOARD = {1, 1};

// The largest canvas a link can show: a frame for each of MAX_BOARDS boards.
constexpr std::size_t MAX_CANVAS_BYTES = static_cast<std::size_t>(MAX_BOARDS) * FRAME_BYTES;

inline int wall_board_count(WallShape shape) { return shape.columns * shape.rows; }

inline CanvasSize wall_canvas(WallShape shape) {
    return {shape.columns * FRAME_WIDTH, shape.rows * FRAME_HEIGHT};
}

// The shape of a list of count boards without a shape given: all side by side.
inline WallShape wall_in_a_row(int count) { return {count, 1}; }

// Reads COLUMNSxROWS (the x in either case), two whole numbers in decimal digits, each at
// least 1, at most MAX_BOARDS boards in all. False for anything else.
bool parse_wall_shape(const char* text, WallShape& shape);

// Fills frame with the board's 80 x 32 part of the canvas: board b of the list (from 0)
// shows canvas columns 80 (b mod columns) on, rows 32 (b / columns) on. canvas holds
// canvas_bytes(wall_canvas(shape)); a board outside the wall, or a canvas of another
// length, leaves frame dark.
void cut_board_frame(CanvasView canvas, WallShape shape, int board, FrameSpan frame);

// Cuts the canvas into the frame of every board of the link (whose boards are the wall's,
// in the list's order) and starts the step: every board is sent its frame at once.
void start_wall_step(BoardLink& link, WallShape shape, CanvasView canvas);
