#include "libpanel/link/wall.h"

#include <algorithm>
#include <cstring>

namespace {

// A whole number from 1 to MAX_BOARDS in decimal digits, from text up to its first
// character that is no digit; where that is, in end. False when there is none, or it is
// out of range.
bool read_count(const char* text, const char*& end, int& count) {
    count = 0;
    end = text;
    while (*end >= '0' && *end <= '9') {
        count = count * 10 + (*end - '0');
        if (count > MAX_BOARDS) return false;
        ++end;
    }
    return end != text && count >= 1;
}

}  // namespace

bool parse_wall_shape(const char* text, WallShape& shape) {
    const char* end = nullptr;
    WallShape read = {0, 0};
    if (!read_count(text, end, read.columns) || (*end != 'x' && *end != 'X')) return false;
    if (!read_count(end + 1, end, read.rows) || *end != '\0') return false;
    if (wall_board_count(read) > MAX_BOARDS) return false;
    shape = read;
    return true;
}

void cut_board_frame(CanvasView canvas, WallShape shape, int board, FrameSpan frame) {
    std::fill(frame.begin(), frame.end(), std::uint8_t{0});
    const CanvasSize size = wall_canvas(shape);
    if (board < 0 || board >= wall_board_count(shape) || canvas.size() != canvas_bytes(size)) return;
    const std::size_t stride = canvas_row_bytes(size);
    const std::size_t left = static_cast<std::size_t>(board % shape.columns) * FRAME_ROW_BYTES;
    const std::size_t top = static_cast<std::size_t>(board / shape.columns) * FRAME_HEIGHT;
    for (std::size_t r = 0; r < FRAME_HEIGHT; ++r) {
        std::memcpy(frame.data() + r * FRAME_ROW_BYTES, canvas.data() + (top + r) * stride + left, FRAME_ROW_BYTES);
    }
}

void start_wall_step(BoardLink& link, WallShape shape, CanvasView canvas) {
    for (int i = 0; i < link.board_count; ++i) cut_board_frame(canvas, shape, i, link.messages[i].frame);
    start_step(link);
}
