// Packing decoded rows into pixel codes: rows of indices below 4, which pack a word of
// eight at a time, rows that leave that path at some index above 3, and every width up
// to a few words, under a colour table whose codes are not in index order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libpanel/loaders/gif/gif_reader.h"
#include "tests/gif/gif_builder.h"
#include "tests/gif/gif_pictures.h"
#include "tests/support/run_program.h"

using namespace gif_pictures;

namespace {

// Index i shows codes[i]: each code under two indices, one below 4 and one above. The two
// tables take turns, so that each load packs with colour codes other than the last one's.
struct Palette {
    std::vector<Rgb> colors;
    int codes[8];
};
const Palette PALETTES[2] = {
    {{{0, 255, 0}, {0, 0, 0}, {255, 255, 0}, {255, 0, 0}, {255, 0, 0}, {255, 255, 0}, {0, 0, 0}, {0, 255, 0}},
     {PIXEL_GREEN, PIXEL_DARK, PIXEL_RED_GREEN, PIXEL_RED, PIXEL_RED, PIXEL_RED_GREEN, PIXEL_DARK, PIXEL_GREEN}},
    {{{255, 0, 0}, {0, 255, 0}, {0, 0, 0}, {255, 255, 0}, {0, 0, 0}, {0, 255, 0}, {255, 255, 0}, {255, 0, 0}},
     {PIXEL_RED, PIXEL_GREEN, PIXEL_DARK, PIXEL_RED_GREEN, PIXEL_DARK, PIXEL_GREEN, PIXEL_RED_GREEN, PIXEL_RED}},
};

// Row y of a picture of the given width: indices below 4, and from row 1 on one index
// above 3 at column y - 1 (rows past the width have none).
std::vector<int> picture_rows(int width, int height) {
    TestRandom random(static_cast<std::uint64_t>(width));
    std::vector<int> indices;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) indices.push_back(y > 0 && x == y - 1 ? 4 + random.below(4) : random.below(4));
    return indices;
}

TEST(GifPacking, EveryWidthAndWhereTheRowLeavesFourColours) {
    TempDir dir;
    const std::string name = dir.file("in.gif");
    for (int width = 1; width <= 41; ++width) {
        const int height = width + 2;
        const Palette& palette = PALETTES[width % 2];
        const std::vector<int> indices = picture_rows(width, height);
        write_file(name, gif_header(width, height, palette.colors) + image_descriptor(width, height) +
                             encoded_data(indices, 3) + ";");
        testing::internal::CaptureStdout();
        PackedImage* image = load_gif_image(name.c_str());
        testing::internal::GetCapturedStdout();
        ASSERT_NE(image, nullptr) << "width " << width;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                const int expected = x < width ? palette.codes[indices[static_cast<std::size_t>(y * width + x)]] : PIXEL_DARK;
                ASSERT_EQ(code_at(*image, x, y), expected) << "width " << width << ", pixel " << x << ", " << y;
            }
        }
        release_image(image);
    }
}

}  // namespace
