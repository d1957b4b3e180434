// The shared picture encoders on their own: images of any size, a wall of boards too, made
// in memory and read by Pillow as any PNG or GIF; and what they refuse, in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "libpanel/image/image.h"
#include "libpanel/pictures_out/gif_picture.h"
#include "libpanel/pictures_out/png_picture.h"
#include "libpanel/report/report.h"
#include "tests/support/run_program.h"

namespace {

const std::string READ_PICTURE = std::string(SOURCE_DIR) + "/tests/core/read_picture.py";

// A wall of boards, 160 x 64, every code somewhere, no two rows alike.
PackedImage* wall_image() {
    PackedImage* image = create_image(160, 64);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) set_pixel(*image, x, y, static_cast<PixelCode>((x * 7 + y * 3 + x * y) % 4));
    }
    return image;
}

std::string hex_of(const PackedImage& image) {
    static const char HEX[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < row_bytes(image) * static_cast<std::size_t>(image.height); ++i) {
        hex += HEX[image.pixels[i] >> 4];
        hex += HEX[image.pixels[i] & 15];
    }
    return hex;
}

// What read_picture.py says of the bytes, written to a file.
std::string read_by_pillow(const std::string& bytes, const std::string& name) {
    TempDir dir;
    write_file(dir.file(name), bytes);
    ProgramOptions options;
    options.own_network = false;
    ProgramResult read = run_program({"/usr/bin/python3", READ_PICTURE, dir.file(name)}, options);
    EXPECT_EQ(read.status, 0) << read.out << read.err;
    return read.out;
}

}  // namespace

TEST(PictureEncoding, AWallOfBoardsReadsBackAsItIs) {
    if (!python_has_pillow()) GTEST_SKIP() << "Pillow is missing: apt-get install python3-pil";
    PackedImage* image = wall_image();
    const std::string frame_line = "frame 0 " + hex_of(*image) + "\n";
    std::string png;
    ASSERT_TRUE(encode_png(*image, png));
    EXPECT_EQ(read_by_pillow(png, "wall.png"),
              "picture PNG P 160 64\npalette 0,0,0,255,0,0,0,255,0,255,255,0\n" + frame_line);
    std::string gif;
    ASSERT_TRUE(encode_gif(*image, gif));
    EXPECT_EQ(read_by_pillow(gif, "wall.gif"),
              "picture GIF P 160 64\npalette 0,0,0,255,0,0,0,255,0,255,255,0\nloop none\n" + frame_line);
    release_image(image);
}

// A GIF made frame by frame: the delays rounded to hundredths, one above GIF's most shown
// again for the rest, repeats merged, and the plays as the loop count.
TEST(PictureEncoding, GifFramesKeepTheirDelays) {
    if (!python_has_pillow()) GTEST_SKIP() << "Pillow is missing: apt-get install python3-pil";
    PackedImage* image = wall_image();
    std::vector<std::uint8_t> dark(row_bytes(*image) * 64, 0);
    GifPicture gif = {};
    ASSERT_TRUE(begin_gif(gif, 160, 64));
    EXPECT_TRUE(add_gif_frame(gif, image->pixels, 24));    // 2 hundredths
    EXPECT_TRUE(add_gif_frame(gif, dark.data(), 300));
    EXPECT_TRUE(add_gif_frame(gif, dark.data(), 5));       // merged: 305 ms, 31 hundredths
    EXPECT_TRUE(add_gif_frame(gif, image->pixels, 700000));   // 70000 hundredths: twice
    ASSERT_TRUE(end_gif(gif, 3));
    std::istringstream lines(read_by_pillow(gif.bytes, "frames.gif"));
    std::vector<std::string> said;
    // Each frame's line without its pixels.
    for (std::string line; std::getline(lines, line);) {
        said.push_back(line.rfind("frame ", 0) == 0 ? line.substr(0, line.find(' ', 6)) : line);
    }
    EXPECT_EQ(said, (std::vector<std::string>{"picture GIF P 160 64", "palette 0,0,0,255,0,0,0,255,0,255,255,0", "loop 2",
                                              "frame 20", "frame 310", "frame 655350", "frame 44650"}));
    abandon_gif(gif);
    release_image(image);
}

TEST(PictureEncoding, WhatCannotBeMadeIsOneLine) {
    PackedImage* empty = create_image(0, 32);
    PackedImage* wide = create_image(65536, 1);
    ReportCapture capture;
    capture_reports(&capture);
    std::string bytes = "old";
    EXPECT_FALSE(encode_png(*empty, bytes));
    EXPECT_EQ(bytes, "");
    EXPECT_FALSE(encode_gif(*wide, bytes));
    GifPicture gif = {};
    EXPECT_FALSE(begin_gif(gif, 82, 32));   // not a whole number of bytes a row
    capture_reports(nullptr);
    EXPECT_EQ(capture.errors,
              "Cannot make the PNG picture: it would be 0 x 32 pixels.\n"
              "Cannot make the GIF picture: it would be 65536 x 1 pixels.\n"
              "Cannot make the GIF picture: it would be 82 x 32 pixels.\n");
    release_image(empty);
    release_image(wide);
}

// libpng's own refusal (a row wider than it takes) comes back as one line, and nothing
// half-made is left.
TEST(PictureEncoding, LibpngsErrorIsOneLine) {
    PackedImage* widest = create_image(1 << 21, 1);
    ReportCapture capture;
    capture_reports(&capture);
    std::string png = "old";
    EXPECT_FALSE(encode_png(*widest, png));
    capture_reports(nullptr);
    EXPECT_EQ(png, "");
    EXPECT_EQ(capture.errors.rfind("Cannot make the PNG picture: ", 0), 0u) << capture.errors;
    EXPECT_EQ(std::count(capture.errors.begin(), capture.errors.end(), '\n'), 1) << capture.errors;
    release_image(widest);
}
