// The scrolling frame source against the scroll step it stands for: the window that moves over
// the image gives, frame for frame, what rotating every row and composing gives (to the
// left, and for right-to-left text to the right).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "libpanel/link/compose.h"
#include "libpanel/link/frame_source.h"
#include "tests/link/packed_pixels.h"
#include "tests/support/case_name.h"

namespace {

// The frame as composition was first written: the background's bytes, then byte k of each
// of the first 32 rows (k below 20 and below the row's length) through its dark mask.
DisplayFrame reference_frame(const PackedImage& image, const PackedImage* background) {
    DisplayFrame frame{};
    if (background != nullptr) std::memcpy(frame.data(), background->pixels, FRAME_BYTES);
    const std::size_t stride = row_bytes(image);
    for (int r = 0; r < std::min(image.height, FRAME_HEIGHT); ++r) {
        for (std::size_t k = 0; k < std::min<std::size_t>(stride, FRAME_ROW_BYTES); ++k) {
            const std::uint8_t f = image.pixels[r * stride + k];
            const std::uint8_t m = background != nullptr ? transparency_mask(f) : 0;
            std::uint8_t& g = frame[static_cast<std::size_t>(r * FRAME_ROW_BYTES) + k];
            g = static_cast<std::uint8_t>((g & m) | (f & ~m));
        }
    }
    return frame;
}

PixelCode busy_code(int x, int y) {
    return static_cast<PixelCode>((static_cast<long>(x) * x / 7 + y * 3 + x / 5) % 4);
}
PixelCode back_code(int x, int y) { return static_cast<PixelCode>((x / 8 + y / 4) % 2 ? PIXEL_GREEN : PIXEL_RED); }

// Moves every row by whole bytes: four scroll steps per byte, for the widths where
// thousands of single steps would take too long.
void rotate_bytes(PackedImage& image, std::size_t bytes) {
    const std::size_t stride = row_bytes(image);
    for (int r = 0; r < image.height; ++r) {
        std::uint8_t* row = image.pixels + r * stride;
        std::rotate(row, row + bytes % stride, row + stride);
    }
}

struct WindowCase {
    int width;
    int height;
    bool background;
};

void PrintTo(const WindowCase& c, std::ostream* stream) {
    *stream << c.width << "x" << c.height << (c.background ? " over a background" : " alone");
}

class ScrolledFrames : public ::testing::TestWithParam<WindowCase> {};

// Steps 0 to (a little past) the width against scroll_left; for the wide images the
// reference skips the middle by whole bytes and checks the steps around the wrap.
TEST_P(ScrolledFrames, EqualTheRotatedImageFrameForFrame) {
    const WindowCase c = GetParam();
    TestImage shown(c.width, c.height), rotated(c.width, c.height), background(FRAME_WIDTH, FRAME_HEIGHT);
    shown.paint(busy_code);
    rotated.paint(busy_code);
    background.paint(back_code);
    const PackedImage* back = c.background ? &background.image : nullptr;
    FrameSource source = scrolled_frames(shown.image, back);
    const std::vector<std::uint8_t> loaded = shown.bytes;

    constexpr int NEAR_STEPS = 200;
    const bool skips = c.width > 4 * NEAR_STEPS;
    const int last_step = c.width + NEAR_STEPS / 2;
    for (int step = 0; step <= last_step; ++step) {
        const bool checked = !skips || step < NEAR_STEPS || step >= c.width - NEAR_STEPS;
        if (skips && step == c.width - NEAR_STEPS) rotate_bytes(rotated.image, (c.width - 2 * NEAR_STEPS) / 4);
        DisplayFrame frame;
        frame.fill(0x5A);
        long hold_ms = -1;
        ASSERT_EQ(make_next_frame(source, frame, hold_ms), FRAME_MADE);
        EXPECT_EQ(hold_ms, 0);
        if (checked) {
            ASSERT_EQ(frame, reference_frame(rotated.image, back)) << "step " << step;
            scroll_left(rotated.image);
        }
    }
    EXPECT_EQ(shown.bytes, loaded) << "the image itself does not move";
}

INSTANTIATE_TEST_SUITE_P(Widths, ScrolledFrames,
                         ::testing::Values(WindowCase{80, 32, false}, WindowCase{80, 32, true},
                                           WindowCase{84, 32, false}, WindowCase{160, 32, true},
                                           WindowCase{4000, 32, false}, WindowCase{4000, 32, true},
                                           WindowCase{32000, 32, false}, WindowCase{32000, 32, true},
                                           WindowCase{65536, 32, false}, WindowCase{65536, 32, true},
                                           WindowCase{65536, 40, true}, WindowCase{4000, 1, true},
                                           WindowCase{160, 5, false}, WindowCase{76, 32, false},
                                           WindowCase{76, 32, true}, WindowCase{40, 16, true},
                                           WindowCase{8, 3, false}, WindowCase{4, 32, true}),
                         PrintedName());

// Scrolled the other way, for a text that reads right to left: the first frame shows the
// image's right end, and each next one what rotating every row one pixel to the right gives.
TEST(ScrolledRightwardFrames, EqualTheImageRotatedRightFrameForFrame) {
    for (const WindowCase c : {WindowCase{80, 32, false}, WindowCase{84, 32, true}, WindowCase{160, 32, false},
                               WindowCase{160, 32, true}, WindowCase{76, 32, false}, WindowCase{8, 3, true},
                               WindowCase{4, 32, false}}) {
        SCOPED_TRACE(testing::PrintToString(c));
        TestImage shown(c.width, c.height), rotated(c.width, c.height), background(FRAME_WIDTH, FRAME_HEIGHT);
        shown.paint(busy_code);
        rotated.paint(busy_code);
        background.paint(back_code);
        const PackedImage* back = c.background ? &background.image : nullptr;
        FrameSource source = scrolled_rightward_frames(shown.image, back);
        // The window's left edge starts 80 columns before the image's right edge.
        for (int k = 0; k < std::max(0, c.width - FRAME_WIDTH); ++k) scroll_left(rotated.image);
        for (int step = 0; step <= c.width + 3; ++step) {
            DisplayFrame frame;
            long hold_ms = -1;
            ASSERT_EQ(make_next_frame(source, frame, hold_ms), FRAME_MADE);
            EXPECT_EQ(hold_ms, 0);
            ASSERT_EQ(frame, reference_frame(rotated.image, back)) << "step " << step;
            for (int k = 0; k < c.width - 1; ++k) scroll_left(rotated.image);   // one to the right
        }
    }
}

TEST(ScrolledFramesOfNothing, ImageWithoutColumnsOrRowsShowsTheBackground) {
    TestImage background(FRAME_WIDTH, FRAME_HEIGHT);
    background.paint(back_code);
    std::uint8_t untouched = 0x5A;
    for (PackedImage empty : {PackedImage{0, 32, &untouched}, PackedImage{80, 0, &untouched}}) {
        FrameSource alone = scrolled_frames(empty, nullptr);
        FrameSource over = scrolled_frames(empty, &background.image);
        for (int step = 0; step < 3; ++step) {
            DisplayFrame frame;
            long hold_ms = 0;
            ASSERT_EQ(make_next_frame(alone, frame, hold_ms), FRAME_MADE);
            EXPECT_EQ(frame, DisplayFrame{});
            ASSERT_EQ(make_next_frame(over, frame, hold_ms), FRAME_MADE);
            EXPECT_EQ(0, std::memcmp(frame.data(), background.bytes.data(), FRAME_BYTES));
        }
    }
    EXPECT_EQ(untouched, 0x5A);
}

// An image that declares 65535 rows of 65536 pixels (a GiB) of which only the top 32 rows
// are readable: the window never touches the rows below, and shows what a 32-row image does.
TEST(ScrolledFramesOfATallImage, ReadOnlyTheTop32Rows) {
    constexpr int WIDTH = 65536, HEIGHT = 65535;
    const std::size_t stride = WIDTH / PIXELS_PER_BYTE;
    const std::size_t size = stride * HEIGHT;
    void* mapped = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    ASSERT_EQ(mprotect(mapped, stride * FRAME_HEIGHT, PROT_READ | PROT_WRITE), 0);
    auto* pixels = static_cast<std::uint8_t*>(mapped);
    TestImage short_one(WIDTH, FRAME_HEIGHT);
    short_one.paint(busy_code);
    std::memcpy(pixels, short_one.bytes.data(), stride * FRAME_HEIGHT);
    PackedImage tall = {WIDTH, HEIGHT, pixels};

    FrameSource from_tall = scrolled_frames(tall, nullptr);
    FrameSource from_short = scrolled_frames(short_one.image, nullptr);
    for (int step = 0; step < WIDTH + 3; ++step) {
        DisplayFrame a, b;
        long hold_ms = 0;
        make_next_frame(from_tall, a, hold_ms);
        make_next_frame(from_short, b, hold_ms);
        if (step % 997 == 0 || step >= WIDTH - 2) {
            ASSERT_EQ(a, b) << "step " << step;
        }
    }
    munmap(mapped, size);
}

TEST(StillFrames, OneFrameOfTheTopLeftThenDone) {
    TestImage wide(160, 40), background(FRAME_WIDTH, FRAME_HEIGHT);
    wide.paint(busy_code);
    background.paint(back_code);
    FrameSource source = still_frames(wide.image, &background.image);
    DisplayFrame frame, untouched;
    long hold_ms = -1;
    ASSERT_EQ(make_next_frame(source, frame, hold_ms), FRAME_MADE);
    EXPECT_EQ(hold_ms, 0);
    EXPECT_EQ(frame, reference_frame(wide.image, &background.image));
    untouched = frame;
    EXPECT_EQ(make_next_frame(source, frame, hold_ms), FRAMES_DONE);
    EXPECT_EQ(frame, untouched);
}

}  // namespace
