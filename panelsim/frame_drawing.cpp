#include "panelsim/frame_drawing.h"

#include <unistd.h>

namespace {

// 256-colour palette entries: a dim grey for dark, so that the panel's edges stay visible.
constexpr int PALETTE[4] = {236, 196, 46, 226};
constexpr char CHARACTERS[4] = {'.', 'r', 'g', 'y'};
constexpr char UPPER_HALF_BLOCK[] = "\xe2\x96\x80";
constexpr char CLEAR_TO_LINE_END[] = "\x1b[K";
constexpr char RESET_COLOURS[] = "\x1b[0m";

void draw_text_rows(std::FILE* stream, FrameView frame) {
    char line[FRAME_WIDTH + 1];
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        for (int x = 0; x < FRAME_WIDTH; ++x) line[x] = pixel_character(frame_pixel(frame, x, y));
        line[FRAME_WIDTH] = '\n';
        std::fwrite(line, 1, sizeof line, stream);
    }
}

// One terminal line shows two pixel rows: the upper one as the block, the lower one as
// the cell's background. Colours are only written where they change.
void draw_colour_rows(std::FILE* stream, FrameView frame) {
    for (int y = 0; y < FRAME_HEIGHT; y += 2) {
        int upper_before = -1, lower_before = -1;
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            int upper = frame_pixel(frame, x, y), lower = frame_pixel(frame, x, y + 1);
            if (upper != upper_before || lower != lower_before) {
                std::fprintf(stream, "\x1b[38;5;%d;48;5;%dm", PALETTE[upper], PALETTE[lower]);
                upper_before = upper;
                lower_before = lower;
            }
            std::fputs(UPPER_HALF_BLOCK, stream);
        }
        std::fprintf(stream, "%s\n", RESET_COLOURS);
    }
}

}  // namespace

DrawStyle style_for(DrawChoice choice) {
    if (choice == DRAW_NOTHING) return STYLE_NONE;
    if (choice == DRAW_TEXT) return STYLE_TEXT;
    return isatty(STDOUT_FILENO) ? STYLE_COLOUR : STYLE_TEXT;
}

char pixel_character(PixelCode code) { return CHARACTERS[code & 3]; }

void draw_frame(Canvas& canvas, FrameView frame, const char* title, const char* status) {
    std::FILE* stream = canvas.stream;
    if (canvas.style == STYLE_NONE) return;
    if (canvas.style == STYLE_TEXT) {
        std::fprintf(stream, "%s\n", title);
        draw_text_rows(stream, frame);
        return;
    }
    if (canvas.lines_on_screen > 0) std::fprintf(stream, "\x1b[%dA\r", canvas.lines_on_screen);
    std::fprintf(stream, "%s%s\n", title, CLEAR_TO_LINE_END);
    draw_colour_rows(stream, frame);
    canvas.lines_on_screen = 1 + FRAME_HEIGHT / 2;
    if (status != nullptr) {
        std::fprintf(stream, "%s%s\n", status, CLEAR_TO_LINE_END);
        ++canvas.lines_on_screen;
    }
}
