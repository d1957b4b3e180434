// The raw RGB loader, its colour classification and the loader selection by file name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "libpanel/image/image.h"
#include "libpanel/loaders/load_image.h"
#include "libpanel/loaders/rgb_loader.h"
#include "tests/core/frame_samples.h"
#include "tests/support/case_name.h"
#include "tests/support/run_program.h"

using namespace frame_samples;

namespace {

// The counters belong to the whole process, so each case looks at how much they grew.
struct ErrorCounts {
    int red;
    int green;
    int blue;
    bool operator==(const ErrorCounts&) const = default;
};

ErrorCounts current_errors() { return {rgb_pixel_errors.red, rgb_pixel_errors.green, rgb_pixel_errors.blue}; }

ErrorCounts growth_since(const ErrorCounts& before) {
    ErrorCounts now = current_errors();
    return {now.red - before.red, now.green - before.green, now.blue - before.blue};
}

std::ostream& operator<<(std::ostream& stream, const ErrorCounts& counts) {
    return stream << "{red " << counts.red << ", green " << counts.green << ", blue " << counts.blue << "}";
}

// A stream holding exactly the given bytes, read from the start.
std::FILE* stream_of(const std::string& bytes) {
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr) return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

Frame pixels_of(const PackedImage& image) {
    return Frame(image.pixels, image.pixels + row_bytes(image) * static_cast<std::size_t>(image.height));
}

}  // namespace

struct PixelCase {
    std::string bytes;   // what the stream holds; fewer than three bytes end in end of file
    PixelCode code;
    ErrorCounts errors;
};

// "bytes ff ff 00", or "no bytes" for a stream at its end.
void PrintTo(const PixelCase& c, std::ostream* os) {
    if (c.bytes.empty()) {
        *os << "no bytes";
        return;
    }
    *os << "bytes";
    char hex[4];
    for (char byte : c.bytes) {
        std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned>(static_cast<unsigned char>(byte)));
        *os << hex;
    }
}

class ClassifyRgbPixel : public testing::TestWithParam<PixelCase> {};

TEST_P(ClassifyRgbPixel, GivesTheCodeAndCountsWhatTheBoardCannotShow) {
    const PixelCase& pixel = GetParam();
    std::FILE* stream = stream_of(pixel.bytes);
    ASSERT_NE(stream, nullptr);
    const ErrorCounts before = current_errors();
    EXPECT_EQ(classify_rgb_pixel(stream), pixel.code);
    EXPECT_EQ(growth_since(before), pixel.errors);
    std::fclose(stream);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ClassifyRgbPixel,
    testing::Values(PixelCase{std::string("\xff\xff\x00", 3), 3, {0, 0, 0}},
                    PixelCase{std::string("\xf5\x00\x00", 3), 1, {0, 0, 0}},
                    PixelCase{std::string("\x00\xf5\x0a", 3), 2, {0, 0, 0}},
                    PixelCase{std::string("\xf4\x00\x00", 3), 0, {1, 0, 0}},
                    PixelCase{std::string("\x0a\x0a\x0a", 3), 0, {0, 0, 0}},
                    PixelCase{std::string("\x00\x00\x0b", 3), 0, {0, 0, 1}},
                    PixelCase{std::string("\xff\xff\xff", 3), 3, {0, 0, 1}},
                    PixelCase{std::string("\x0b\x0b\x0b", 3), 0, {1, 1, 1}},
                    // End of file reads as a dark component, without an error.
                    PixelCase{"", 0, {0, 0, 0}},
                    PixelCase{std::string("\xff", 1), 1, {0, 0, 0}},
                    PixelCase{std::string("\x80\xff", 2), 2, {1, 0, 0}}),
    PrintedName());

TEST(ClassifyRgbPixel, WithoutAStreamReportsTheTotalsAndLeavesThem) {
    const ErrorCounts before = current_errors();
    testing::internal::CaptureStdout();
    EXPECT_EQ(classify_rgb_pixel(nullptr), 0);
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(report, "Pixel errors: red " + std::to_string(before.red) + ", green " +
                          std::to_string(before.green) + ", blue " + std::to_string(before.blue) + "\n");
    EXPECT_EQ(current_errors(), before);
}

struct PackingCase {
    const char* what;
    std::vector<PixelAt> lit;
    int byte_index;
    std::uint8_t byte;   // every other byte of the frame is 0
};

void PrintTo(const PackingCase& c, std::ostream* os) { *os << c.what; }

class RawPacking : public testing::TestWithParam<PackingCase> {};

TEST_P(RawPacking, FourPixelsToAByteLeftmostInTheTopBits) {
    const PackingCase& packing = GetParam();
    TempDir dir;
    const std::string name = dir.file("picture.rgb");
    write_file(name, raw_picture(packing.lit));
    testing::internal::CaptureStdout();
    PackedImage* image = load_rgb_image(name.c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_NE(image, nullptr) << packing.what;
    EXPECT_EQ(image->width, 80);
    EXPECT_EQ(image->height, 32);
    Frame expected(FRAME_SIZE, 0);
    expected[packing.byte_index] = packing.byte;
    EXPECT_EQ(pixels_of(*image), expected) << packing.what;
    release_image(image);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, RawPacking,
    testing::Values(PackingCase{"red, dark, green, red+green", {{0, RED}, {2, GREEN}, {3, YELLOW}}, 0, 0x4b},
                    PackingCase{"first pixel red", {{0, RED}}, 0, 0x40},
                    PackingCase{"first pixel green", {{0, GREEN}}, 0, 0x80},
                    PackingCase{"first pixel red+green", {{0, YELLOW}}, 0, 0xc0},
                    PackingCase{"fourth pixel red", {{3, RED}}, 0, 0x01},
                    PackingCase{"pixel (4, 1) red", {{80 + 4, RED}}, 21, 0x40},
                    PackingCase{"last pixel red+green", {{80 * 32 - 1, YELLOW}}, 639, 0x03}),
    PrintedName());

TEST(RawLoader, EveryByteValueComesThroughInPlace) {
    TempDir dir;
    const std::string name = dir.file("counting.rgb");
    write_file(name, raw_picture_of(counting_frame()));
    const ErrorCounts before = current_errors();
    testing::internal::CaptureStdout();
    PackedImage* image = load_rgb_image(name.c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(pixels_of(*image), counting_frame());
    EXPECT_EQ(growth_since(before), (ErrorCounts{0, 0, 0}));
    release_image(image);
}

struct SelectionCase {
    const char* name;
    bool raw_image;   // an 80 x 32 image from the raw loader; otherwise nothing at all
};

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name << (c.raw_image ? " loads as raw RGB" : " gives no image");
}

class LoaderSelection : public testing::TestWithParam<SelectionCase> {};

TEST_P(LoaderSelection, OnlyTheLastFourCharactersOfTheNameDecide) {
    const SelectionCase& selection = GetParam();
    TempDir dir;
    // Every file is a valid raw picture, so only the name can refuse it.
    const std::string name = dir.file(selection.name);
    write_file(name, raw_picture({}));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    PackedImage* image = load_image(name.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    if (selection.raw_image) {
        ASSERT_NE(image, nullptr) << selection.name;
        EXPECT_EQ(image->width, 80);
        EXPECT_EQ(image->height, 32);
        EXPECT_EQ(out.rfind("Pixel errors: red ", 0), 0u) << out;
    } else {
        EXPECT_EQ(image, nullptr) << selection.name;
        EXPECT_EQ(out, "");
    }
    EXPECT_EQ(err, "");
    release_image(image);
}

INSTANTIATE_TEST_SUITE_P(Names, LoaderSelection,
                         testing::Values(SelectionCase{"PIC.RGB", true}, SelectionCase{"pic.Rgb", true},
                                         SelectionCase{"pic.bmp", false}, SelectionCase{"pic.rgbx", false},
                                         SelectionCase{"pic.rgb.bmp", false},
                                         SelectionCase{"picrgb", false}),
                         [](const testing::TestParamInfo<SelectionCase>& info) {
                             return spelled_name_of(info.param.name) +
                                    (info.param.raw_image ? "_loads_as_raw_RGB" : "_gives_no_image");
                         });

TEST(LoaderSelection, NamesShorterThanAnExtensionGiveNothingAndPrintNothing) {
    // As typed, without a folder in front, so the name itself is shorter than four.
    for (const char* name : {"", "a", "gb", "rgb", "gif"}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_image(name), nullptr) << '"' << name << '"';
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(LoaderSelection, ContentsDoNotDecideAGifNamedRgbGoesToTheRawLoader) {
    TempDir dir;
    const std::string name = dir.file("picture.rgb");
    write_file(name, std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_image(name.c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unexpected image size 14, expected 3*80*32\n");
}
