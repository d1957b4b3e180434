// The canvas of a wall of boards: the window of a scrolled picture as wide and high as the
// canvas, against the rule pixel by pixel, and each board's cut of it; the shapes -g takes.
#include <gtest/gtest.h>

#include <vector>

#include "libpanel/link/compose.h"
#include "libpanel/link/frame_source.h"
#include "libpanel/link/wall.h"
#include "tests/link/packed_pixels.h"

namespace {

PixelCode busy_code(int x, int y) {
    return static_cast<PixelCode>((static_cast<long>(x) * x / 7 + y * 3 + x / 5) % 4);
}
PixelCode back_code(int x, int y) { return static_cast<PixelCode>((x / 8 + y / 4) % 2 ? PIXEL_GREEN : PIXEL_RED); }

// The rule of a window: canvas column x shows image column (offset + x) modulo the width
// where x is below the width and the row below the height, over the background where dark.
PixelCode window_rule(TestImage& image, int offset, int x, int y, TestImage* background) {
    PixelCode code = PIXEL_DARK;
    if (x < image.image.width && y < image.image.height) code = image.pixel((offset + x) % image.image.width, y);
    if (code == PIXEL_DARK && background != nullptr) code = background->pixel(x, y);
    return code;
}

struct CanvasCase {
    int width, height;   // the picture's
    WallShape shape;
};

class WallCanvas : public ::testing::TestWithParam<CanvasCase> {};

// Every scrolled frame of a picture wider, narrower or as wide as the canvas, and lower or
// higher, at offsets across byte edges and the picture's right edge; each board's cut is
// the canvas's pixels at its place.
TEST_P(WallCanvas, WindowsAndCutsFollowTheRule) {
    const CanvasCase c = GetParam();
    const CanvasSize canvas = wall_canvas(c.shape);
    TestImage image(c.width, c.height);
    image.paint(busy_code);
    TestImage background(canvas.width, canvas.height);
    background.paint(back_code);
    for (bool laid_over : {false, true}) {
        SCOPED_TRACE(laid_over ? "over a background" : "alone");
        FrameSource source = scrolled_frames(image.image, laid_over ? &background.image : nullptr, canvas);
        std::vector<std::uint8_t> frame(canvas_bytes(canvas) + 1, 0xA5);   // one byte past the canvas
        const std::vector<int> offsets = {0, 1, 2, 3, 4, 5, 7, c.width - 3, c.width - 1};
        int made = 0;
        for (int offset : offsets) {
            if (offset < made || offset >= c.width) continue;
            long hold_ms = -1;
            while (made <= offset) {
                ASSERT_EQ(make_next_frame(source, CanvasSpan(frame.data(), canvas_bytes(canvas)), hold_ms), FRAME_MADE);
                ++made;
            }
            ASSERT_EQ(frame.back(), 0xA5) << "written past the canvas";
            for (int y = 0; y < canvas.height; ++y) {
                for (int x = 0; x < canvas.width; ++x) {
                    ASSERT_EQ(pixel_of(frame.data() + y * canvas.width / 4, x),
                              window_rule(image, offset, x, y, laid_over ? &background : nullptr))
                        << "offset " << offset << " at " << x << ", " << y;
                }
            }
            for (int board = 0; board < wall_board_count(c.shape); ++board) {
                DisplayFrame cut;
                cut_board_frame(CanvasView(frame.data(), canvas_bytes(canvas)), c.shape, board, cut);
                const int left = board % c.shape.columns * FRAME_WIDTH, top = board / c.shape.columns * FRAME_HEIGHT;
                for (int y = 0; y < FRAME_HEIGHT; ++y) {
                    for (int x = 0; x < FRAME_WIDTH; ++x) {
                        const std::uint8_t* row = frame.data() + (top + y) * canvas.width / 4;
                        ASSERT_EQ(frame_pixel_at(cut, x, y), pixel_of(row, left + x))
                            << "board " << board << " at " << x << ", " << y;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, WallCanvas,
                         ::testing::Values(CanvasCase{160, 32, {2, 1}}, CanvasCase{164, 32, {2, 1}},
                                           CanvasCase{1000, 32, {2, 1}}, CanvasCase{84, 32, {2, 1}},
                                           CanvasCase{4, 32, {2, 1}}, CanvasCase{500, 64, {3, 2}},
                                           CanvasCase{240, 40, {3, 2}}, CanvasCase{96, 100, {1, 3}}));

// A cut asked of a board outside the wall, or of a canvas of another size, is dark.
TEST(WallCuts, OutsideTheWallIsDark) {
    std::vector<std::uint8_t> canvas(2 * FRAME_BYTES, 0xFF);
    DisplayFrame cut;
    cut.fill(0x55);
    cut_board_frame(canvas, {2, 1}, 2, cut);
    EXPECT_EQ(cut, DisplayFrame{});
    cut.fill(0x55);
    cut_board_frame(CanvasView(canvas.data(), FRAME_BYTES), {2, 1}, 0, cut);
    EXPECT_EQ(cut, DisplayFrame{});
}

TEST(WallShapes, TheOptionTakesColumnsByRowsUpToSixtyFourBoards) {
    const struct {
        const char* text;
        bool valid;
        WallShape shape;
    } cases[] = {
        {"2x1", true, {2, 1}},   {"2X2", true, {2, 2}},  {"1x1", true, {1, 1}},   {"64x1", true, {64, 1}},
        {"1x64", true, {1, 64}}, {"8x8", true, {8, 8}},  {"02x1", true, {2, 1}},  {"8x9", false, {}},
        {"65x1", false, {}},     {"0x1", false, {}},     {"1x0", false, {}},      {"x2", false, {}},
        {"2x", false, {}},       {"2", false, {}},       {"2x1 ", false, {}},     {"2x1x1", false, {}},
        {"-2x1", false, {}},     {"2*1", false, {}},     {"", false, {}},         {"99999999999x1", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WallShape shape = {7, 7};
        EXPECT_EQ(parse_wall_shape(c.text, shape), c.valid);
        if (c.valid) {
            EXPECT_EQ(shape.columns, c.shape.columns);
            EXPECT_EQ(shape.rows, c.shape.rows);
        } else {
            EXPECT_EQ(shape.columns, 7) << "left as it was";
        }
    }
}

}  // namespace
