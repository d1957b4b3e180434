// What paneld shows on: the canvas of its boards, one board or a wall of them side by side
// and in rows (libpanel/link/wall.h). Content is made for the whole canvas; the loop's step
// sends each board its cut of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libpanel/image/image.h"
#include "libpanel/link/wall.h"

using Canvas = WallShape;

constexpr Canvas SINGLE_BOARD = ONE_BOARD;

inline int wall_width(const Canvas& canvas) { return wall_canvas(canvas).width; }
inline int wall_height(const Canvas& canvas) { return wall_canvas(canvas).height; }
inline int wall_boards(const Canvas& canvas) { return wall_board_count(canvas); }
inline std::size_t wall_row_bytes(const Canvas& canvas) { return canvas_row_bytes(wall_canvas(canvas)); }
// The bytes of one canvas picture: rows of wall_row_bytes, packed like a frame.
inline std::size_t wall_bytes(const Canvas& canvas) { return canvas_bytes(wall_canvas(canvas)); }

// Fills out (wall_bytes) with the top-left of picture: what it has of each row, dark where it
// has no pixels.
void copy_top_left(const PackedImage& picture, const Canvas& canvas, std::uint8_t* out);

// Fills out (wall_bytes) with the canvas-wide window whose left edge lies at column offset
// of picture, the picture repeating to the right of its right edge, as a scroll shows it
// (libpanel/link/compose.h cut_window). offset is below the picture's width (0 for one
// without columns).
void cut_scroll_window(const PackedImage& picture, std::int32_t offset, const Canvas& canvas, std::uint8_t* out);
