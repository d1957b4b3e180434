// lzw_decode and the reader's row order against giflib: the same GIF files must give the
// same picture of indices.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "libpanel/loaders/gif/gif_blocks.h"
#include "tests/gif/gif_builder.h"
#include "tests/gif/lzw_harness.h"
#include "tests/support/run_program.h"

#ifndef PANEL_HAVE_GIFLIB

TEST(GiflibDiff, NeedsGiflib) { GTEST_SKIP() << "giflib is missing: apt-get install libgif-dev"; }

#else

#include <gif_lib.h>

namespace {

struct MemoryFile {
    const std::string* bytes;
    std::size_t position;
};

int read_memory(GifFileType* gif, GifByteType* into, int count) {
    auto* file = static_cast<MemoryFile*>(gif->UserData);
    const std::size_t left = file->bytes->size() - file->position;
    const std::size_t taken = std::min(left, static_cast<std::size_t>(count));
    std::copy_n(file->bytes->data() + file->position, taken, into);
    file->position += taken;
    return static_cast<int>(taken);
}

int write_memory(GifFileType* gif, const GifByteType* bytes, int count) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    return count;
}

// giflib's raster of the first image, in picture order (DGifSlurp puts the rows of an
// interlaced image back in place).
std::vector<int> giflib_indices(const std::string& gif_bytes, std::string& failure) {
    MemoryFile file = {&gif_bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&file, read_memory, &error);
    if (gif == nullptr) {
        failure = GifErrorString(error);
        return {};
    }
    std::vector<int> indices;
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        failure = GifErrorString(gif->Error);
    } else {
        const SavedImage& image = gif->SavedImages[0];
        const std::size_t size = static_cast<std::size_t>(image.ImageDesc.Width) * static_cast<std::size_t>(image.ImageDesc.Height);
        indices.assign(image.RasterBits, image.RasterBits + size);
    }
    DGifCloseFile(gif, &error);
    return indices;
}

// What lzw_decode makes of the first image's data, each row put where gif_picture_row
// says, as the reader puts it.
std::vector<int> our_indices(const std::string& gif_bytes, int& result) {
    const ImageLocation location = locate_first_image(gif_bytes);
    if (!location.found) {
        result = -100;
        return {};
    }
    DecodeRun run = run_decode(gif_bytes.substr(location.data_offset), location.width);
    result = run.result;
    // Which delivered row each picture row is; rows past the height are dropped, as the
    // reader drops them.
    std::vector<std::size_t> delivered_at(static_cast<std::size_t>(location.height), run.rows.size());
    for (std::size_t delivered = 0; delivered < run.rows.size(); ++delivered) {
        const int row = gif_picture_row(static_cast<int>(delivered), location.height, location.interlaced);
        if (row >= 0) delivered_at[static_cast<std::size_t>(row)] = delivered;
    }
    std::vector<int> picture;
    for (std::size_t delivered : delivered_at) {
        if (delivered == run.rows.size()) continue;   // a row no delivered row went to
        picture.insert(picture.end(), run.rows[delivered].begin(), run.rows[delivered].end());
    }
    return picture;
}

void expect_same_rows(const std::string& gif_bytes, const std::string& what) {
    std::string failure;
    const std::vector<int> theirs = giflib_indices(gif_bytes, failure);
    ASSERT_TRUE(failure.empty()) << what << ": giflib: " << failure;
    int result = 0;
    const std::vector<int> ours = our_indices(gif_bytes, result);
    EXPECT_EQ(result, LZW_OK) << what;
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    EXPECT_TRUE(ours == theirs) << what << ": first difference at index "
                                << (std::mismatch(ours.begin(), ours.end(), theirs.begin()).first - ours.begin());
}

std::vector<Rgb> random_palette(TestRandom& random, int colors) {
    std::vector<Rgb> palette;
    for (int i = 0; i < colors; ++i) {
        palette.push_back({static_cast<std::uint8_t>(random.below(256)), static_cast<std::uint8_t>(random.below(256)),
                           static_cast<std::uint8_t>(random.below(256))});
    }
    return palette;
}

// A GIF that giflib's encoder writes of the given picture. giflib writes rows in the order
// it is given them, so an interlaced image gets them in the order of the passes.
std::string giflib_encoded(int width, int height, int bits_per_pixel, bool interlaced, const std::vector<int>& indices,
                           TestRandom& random) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write_memory, &error);
    if (gif == nullptr) return out;
    const int colors = 1 << bits_per_pixel;
    std::vector<GifColorType> entries;
    for (const Rgb& rgb : random_palette(random, colors)) entries.push_back({rgb.red, rgb.green, rgb.blue});
    ColorMapObject* map = GifMakeMapObject(colors, entries.data());
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    bool ok = EGifPutScreenDesc(gif, width, height, bits_per_pixel, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr) == GIF_OK;
    std::vector<int> order;
    for (int row = 0; row < height; ++row) order.push_back(row);
    if (interlaced) order = interlaced_row_order(height);
    for (int row : order) {
        if (!ok) break;
        for (int x = 0; x < width; ++x) {
            line[static_cast<std::size_t>(x)] =
                static_cast<GifPixelType>(indices[static_cast<std::size_t>(row * width + x)]);
        }
        ok = EGifPutLine(gif, line.data(), width) == GIF_OK;
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return ok ? out : std::string();
}

TEST(GiflibDiff, EveryFixture) {
    const std::filesystem::path folder = std::filesystem::path(SOURCE_DIR) / "tests/gif/fixtures";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".gif") continue;
        ++files;
        expect_same_rows(read_file(entry.path().string()), entry.path().filename().string());
    }
    EXPECT_GT(files, 0) << "no fixtures in " << folder;
}

// Random sizes, colour counts, interlace flags and sub-block sizes, from both encoders;
// some streams long enough to fill the code table, with and without a clear code then.
TEST(GiflibDiff, GeneratedImages) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        TestRandom random(seed);
        const int width = 1 + random.below(seed % 10 == 0 ? 1200 : 200);
        const int height = 1 + random.below(64);
        const int bits = 1 + random.below(8);
        const int colors = 1 + random.below(1 << bits);
        const bool interlaced = random.below(2) == 1;
        const std::vector<int> indices =
            picture_indices(random, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colors);
        const std::string what = "seed " + std::to_string(seed) + ", " + std::to_string(width) + " x " +
                                 std::to_string(height) + ", " + std::to_string(colors) + " colours";

        const std::string theirs = giflib_encoded(width, height, bits, interlaced, indices, random);
        ASSERT_FALSE(theirs.empty()) << what;
        expect_same_rows(theirs, what + ", giflib's encoder");

        const int code_size = std::max(2, bits);
        LzwEncodeOptions options;
        options.leading_clear = random.below(4) != 0;
        options.clear_when_full = random.below(2) == 1;
        const std::size_t block_size = 1 + static_cast<std::size_t>(random.below(255));
        const std::string ours =
            gif_header(width, height, random_palette(random, 1 << bits)) +
            image_descriptor(width, height, {}, interlaced) +
            image_data(code_size, pack_codes(lzw_encode(indices, code_size, options), code_size), block_size) + ";";
        expect_same_rows(ours, what + ", the test encoder");
    }
}

// Interlaced images of every height from 1 to 40 (below 8 and not multiples of 8 too),
// at widths that make rows of odd lengths, from giflib's encoder.
TEST(GiflibDiff, InterlacedHeightsOneToForty) {
    for (int height = 1; height <= 40; ++height) {
        for (int width : {1, 7, 80}) {
            TestRandom random(static_cast<std::uint64_t>(height * 100 + width));
            // Every row differs from the others, so that a row out of place shows.
            std::vector<int> indices;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) indices.push_back((y * 7 + x / 3) % 64);
            }
            const std::string gif = giflib_encoded(width, height, 6, true, indices, random);
            ASSERT_FALSE(gif.empty());
            expect_same_rows(gif, std::to_string(width) + " x " + std::to_string(height) + ", interlaced");
            std::string failure;
            EXPECT_EQ(giflib_indices(gif, failure), indices) << "giflib's own raster, " << height << " rows";
        }
    }
}

// Streams past 4096 codes: the test encoder clears then, or goes on at 12 bits.
TEST(GiflibDiff, FullCodeTable) {
    for (int code_size : {2, 5, 8}) {
        for (bool clear_when_full : {true, false}) {
            TestRandom random(static_cast<std::uint64_t>(code_size));
            const int width = 500;
            const int height = 400;
            const std::vector<int> indices = picture_indices(random, width * height, 1 << code_size);
            const std::vector<int> codes = lzw_encode(indices, code_size, {true, clear_when_full});
            ASSERT_GT(codes.size(), 4096u + 1000u) << "the stream must outgrow the table";
            const std::string gif = gif_header(width, height, random_palette(random, 1 << code_size)) +
                                    image_descriptor(width, height) +
                                    image_data(code_size, pack_codes(codes, code_size)) + ";";
            expect_same_rows(gif, "code size " + std::to_string(code_size) +
                                      (clear_when_full ? ", clear when full" : ", no clear when full"));
        }
    }
}

}  // namespace

#endif
