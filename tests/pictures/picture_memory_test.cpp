// The memory of a picture's load: pictures whose decoder holds a buffer of the whole image
// (a progressive JPEG's coefficients, an interlaced PNG, a lossless WebP, a PNM's raster)
// or of a part the file chooses (a TIFF's strip) are refused from their header when that
// buffer would pass 192 MB, and every picture accepted loads within 256 MB. Each run is
// made under an address-space limit of 512 MiB, in which the refused ones would fail or
// abort if they were decoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pictures/picture_files.h"
#include "tests/support/case_name.h"
#include "tests/support/run_program.h"
#include "tests/support/under_asan.h"

using namespace picture_files;

namespace {

constexpr long MOST_RESIDENT_KB = 256L * 1024;

struct MemoryCase {
    const char* what;
    PictureRecipe picture;        // made by make_pictures, unless header is given
    std::string header;           // the file's bytes, written as they are, in picture.file
    std::string refusal;          // the line on standard error, FILE standing for the name;
                                  // empty: the picture loads
};

void PrintTo(const MemoryCase& c, std::ostream* stream) { *stream << c.what; }

// A classic little-endian TIFF of 9000 x 9000 RGB pixels in one deflated strip: its first
// directory alone (the strip's place and size made up), which is all that is read of it.
std::string one_strip_tiff() {
    std::string tiff("II*\0\x08\0\0\0", 8);
    const struct {
        int tag, type, value;
    } entries[] = {{256, 4, 9000}, {257, 4, 9000}, {258, 3, 8},    {259, 3, 8},   {262, 3, 2},
                   {273, 4, 200},  {277, 3, 3},    {278, 4, 9000}, {279, 4, 1000}};
    auto le = [](int value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
        return out;
    };
    tiff += le(static_cast<int>(sizeof entries / sizeof entries[0]), 2);
    for (const auto& e : entries) tiff += le(e.tag, 2) + le(e.type, 2) + le(1, 4) + le(e.value, 4);
    return tiff + le(0, 4);
}

const Colour SHADE = {200, 60, 30};

class PictureMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(PictureMemory, RefusedFromTheHeaderOrLoadedWithin256MB) {
    REQUIRE_NAMESPACES();
    if (!python_has_pillow()) GTEST_SKIP() << "Pillow is missing: apt-get install python3-pil";
    REQUIRE_TOOL("convert", "imagemagick");
    const MemoryCase& c = GetParam();
    TempDir dir;
    const std::string& file = c.picture.file;
    if (c.header.empty()) {
        make_pictures(dir.path, {c.picture});
    } else {
        write_file(dir.file(file), c.header);
    }
    ProgramOptions options;
    options.directory = dir.path;
    options.timeout_seconds = 120;
#if PANEL_TEST_UNDER_ASAN
    // The sanitizer's shadow memory needs more address space than any limit leaves.
    const std::vector<std::string> argv = {PANELPUSH_PATH, file, "out.bin"};
#else
    const std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v 524288 && exec \"$0\" \"$1\" out.bin", PANELPUSH_PATH,
                                           file};
#endif
    const ProgramResult result = run_program(argv, options);
    if (!c.refusal.empty()) {
        std::string refusal = c.refusal;
        refusal.replace(refusal.find("FILE"), 4, file);
        EXPECT_EQ(result.err, refusal);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 255);
        return;
    }
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find(": picture " + std::to_string(c.picture.width) + " x " + std::to_string(c.picture.height) +
                              ", scaled to "),
              std::string::npos)
        << result.out;
    if (!PANEL_TEST_UNDER_ASAN) {
        EXPECT_LE(result.max_rss_kb, MOST_RESIDENT_KB) << file;
    }
    RecordProperty("max_rss_kb", static_cast<int>(result.max_rss_kb));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureMemory,
    testing::Values(
        // Accepted, near the bound.
        MemoryCase{"a progressive JPEG of 6000 x 4000, 4:4:4: 137 MiB of coefficients",
                   {.file = "progressive.jpg", .width = 6000, .height = 4000, .fill = SHADE,
                    .save = R"("quality": 85, "progressive": true, "subsampling": 0)"},
                   "", ""},
        MemoryCase{"an interlaced PNG of 3000 x 3000 RGBA of 16 bits: 69 MiB",
                   {.file = "interlaced.png", .width = 3000, .height = 3000, .fill = SHADE, .mode = "RGBA",
                    .imagemagick = {"-interlace", "PNG", "-define", "png:color-type=6", "-define", "png:bit-depth=16"}},
                   "", ""},
        MemoryCase{"a lossless WebP of 5000 x 5000: 95 MiB",
                   {.file = "lossless.webp", .width = 5000, .height = 5000, .fill = SHADE, .save = R"("lossless": true)"},
                   "", ""},
        MemoryCase{"a PGM of 9000 x 9000: 77 MiB",
                   {.file = "grey.pgm", .width = 9000, .height = 9000, .fill = SHADE, .mode = "L"}, "", ""},
        MemoryCase{"a TIFF of 4000 x 4000 in one deflated strip: 46 MiB",
                   {.file = "strip.tif", .width = 4000, .height = 4000, .fill = SHADE,
                    .imagemagick = {"-compress", "zip", "-define", "tiff:rows-per-strip=4000"}},
                   "", ""},
        // Refused from the header.
        MemoryCase{"the progressive JPEG of 10000 x 10000 that took 617 MB",
                   {.file = "huge.jpg", .width = 10000, .height = 10000, .fill = SHADE,
                    .save = R"("quality": 85, "progressive": true, "subsampling": 0)"},
                   "",
                   "FILE: this progressive JPEG of 10000 x 10000 pixels would take 573 MB to decode, more than the 192 MB "
                   "a picture may take\n"},
        MemoryCase{"an interlaced PNG of 5200 x 5200 RGBA of 16 bits",
                   {.file = "interlaced.png", .width = 5200, .height = 5200, .fill = SHADE, .mode = "RGBA",
                    .imagemagick = {"-interlace", "PNG", "-define", "png:color-type=6", "-define", "png:bit-depth=16"}},
                   "",
                   "FILE: this interlaced PNG of 5200 x 5200 pixels would take 207 MB to decode, more than the 192 MB "
                   "a picture may take\n"},
        MemoryCase{"a lossless WebP of 8000 x 8000",
                   {.file = "lossless.webp", .width = 8000, .height = 8000, .fill = SHADE, .save = R"("lossless": true)"},
                   "",
                   "FILE: this lossless WebP of 8000 x 8000 pixels would take 245 MB to decode, more than the 192 MB a "
                   "picture may take\n"},
        MemoryCase{"a PPM header of 10000 x 10000, refused before its pixels are counted", {.file = "header.ppm"},
                   "P6\n10000 10000\n255\n",
                   "FILE: this PNM of 10000 x 10000 pixels would take 287 MB to decode, more than the 192 MB a picture may "
                   "take\n"},
        MemoryCase{"a TIFF of 9000 x 9000 in one deflated strip", {.file = "header.tif"}, one_strip_tiff(),
                   "FILE: this TIFF's strip of 9000 x 9000 pixels would take 232 MB to decode, more than the 192 MB a "
                   "picture may take\n"}),
    PrintedName());

}  // namespace
