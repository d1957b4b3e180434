// panelpush -t on a wall of boards over real UDP: the text centred on the whole canvas, and
// with -s entering at the right edge of the rightmost board, crossing every board column
// by column and leaving at the left edge of the leftmost. Checked on the canvas the boards'
// frames make together, whatever size and font the renderer chooses.
#include <signal.h>

#include "tests/panelsim/wall_fixture.h"

namespace {

// The canvas that the boards' frames of one step make together, a pixel code a cell.
using Canvas = std::vector<std::vector<PixelCode>>;

// The ink of a canvas: its lit columns and rows, first and last; empty when all is dark.
struct Ink {
    int left = -1, right = -1, top = -1, bottom = -1;
    bool any() const { return left >= 0; }
};

Ink ink_of(const Canvas& canvas) {
    Ink ink;
    for (int y = 0; y < static_cast<int>(canvas.size()); ++y) {
        for (int x = 0; x < static_cast<int>(canvas[0].size()); ++x) {
            if (canvas[y][x] == PIXEL_DARK) continue;
            const bool first = !ink.any();
            if (first || x < ink.left) ink.left = x;
            if (first || y < ink.top) ink.top = y;
            ink.right = std::max(ink.right, x);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

class WallText : public WallLink {
protected:
    // The canvas that the boards' saved frames number make together.
    Canvas step(const Shape& shape, int number) const {
        const std::vector<PixelCode> row(static_cast<std::size_t>(shape.width()));
        Canvas canvas(static_cast<std::size_t>(shape.height()), row);
        for (int b = 0; b < shape.boards(); ++b) {
            const std::string frame = saved(b, number);
            if (frame.size() != FRAME_BYTES) continue;
            const int left = b % shape.columns * FRAME_WIDTH, top = b / shape.columns * FRAME_HEIGHT;
            for (int y = 0; y < FRAME_HEIGHT; ++y) {
                for (int x = 0; x < FRAME_WIDTH; ++x) canvas[top + y][left + x] = code_of_frame(frame, x, y);
            }
        }
        return canvas;
    }
};

// Without -s the text stands in the middle of the wall, both ways, as far from its middle
// as on one board.
TEST_F(WallText, StandsInTheMiddleOfTheWall) {
    // How far off the middle the ink is on one board: the renderer's own placement.
    make_wall(1);
    std::vector<BackgroundProgram> one = start_boards({"--frames=1"});
    ASSERT_EQ(run_panelpush({"-t", "HI", board_list()}).status, 0);
    stop_boards(one);
    const Ink alone = ink_of(step({1, 1}, 1));
    ASSERT_TRUE(alone.any());
    const int rows_off = std::abs(alone.top - (FRAME_HEIGHT - 1 - alone.bottom));
    for (const Shape& shape : {Shape{2, 1}, Shape{2, 2}}) {
        SCOPED_TRACE(shape.option());
        make_wall(shape.boards());
        std::vector<BackgroundProgram> boards = start_boards({"--frames=1"});
        const ProgramResult pushed = run_panelpush({"-g", shape.option(), "-t", "HI", board_list()});
        stop_boards(boards);
        EXPECT_EQ(pushed.status, 0) << pushed.err;
        EXPECT_EQ(pushed.out, SENDING);
        const Ink ink = ink_of(step(shape, 1));
        ASSERT_TRUE(ink.any());
        EXPECT_LE(std::abs(ink.left - (shape.width() - 1 - ink.right)), 4) << ink.left << " to " << ink.right;
        EXPECT_LE(std::abs(ink.top - (shape.height() - 1 - ink.bottom)), rows_off + 2)
            << ink.top << " to " << ink.bottom;
    }
}

// With -s the first frame is dark on every board; each step moves the whole canvas one
// column to the left; the text comes in at the right edge of the rightmost board and the
// leftmost stays dark until it has crossed the other.
TEST_F(WallText, ScrollsInAtTheRightOfTheWallAcrossEveryBoard) {
    const Shape shape = {2, 1};
    make_wall(shape.boards());
    const int count = shape.width() + 40;
    std::vector<BackgroundProgram> boards = start_boards({"--log", "--frames=" + std::to_string(count)});
    BackgroundProgram pusher = start_panelpush({"-s", "-t", "Hello, wall", board_list()});
    EXPECT_TRUE(wait_for_all(boards, "stop reason=frames\n", 4 * WAIT_MS));
    stop_boards(boards);
    const ProgramResult pushed = stop_program(pusher, SIGINT);
    EXPECT_EQ(pushed.status, 0) << pushed.err;
    Canvas before = step(shape, 1);
    EXPECT_FALSE(ink_of(before).any()) << "the first frame is dark";
    int entered = 0;   // the first step with ink
    for (int number = 2; number <= count; ++number) {
        SCOPED_TRACE("frame " + std::to_string(number));
        const Canvas now = step(shape, number);
        for (int y = 0; y < shape.height(); ++y) {
            for (int x = 0; x + 1 < shape.width(); ++x) ASSERT_EQ(now[y][x], before[y][x + 1]) << x << ", " << y;
        }
        const Ink ink = ink_of(now);
        if (ink.any() && entered == 0) {
            entered = number;
            EXPECT_EQ(ink.right, shape.width() - 1) << "enters at the right edge of the rightmost board";
        }
        if (entered > 0 && number < entered + FRAME_WIDTH) {
            EXPECT_GE(ink.left, FRAME_WIDTH) << "the leftmost is dark";
        }
        before = now;
    }
    EXPECT_GT(entered, 0);
    EXPECT_LT(entered, count - FRAME_WIDTH) << "the text reaches the leftmost board";
}

}  // namespace
