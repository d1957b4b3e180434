// A build without libvips: every picture ending gets one line saying that this build reads
// no such pictures, status 255 for the foreground, no background for -b.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"

namespace {

TEST(PicturesWithoutLibvips, EveryEndingSaysThisBuildReadsNoSuchPictures) {
    REQUIRE_NAMESPACES();
    TempDir dir;
    write_file(dir.file("front.rgb"), std::string(7680, '\0'));
    const struct {
        const char* file;
        const char* format;
    } cases[] = {{"a.png", "PNG"},  {"a.JPG", "JPEG"}, {"a.jpeg", "JPEG"}, {"a.webp", "WebP"}, {"a.tif", "TIFF"},
                 {"a.TIFF", "TIFF"}, {"a.ppm", "PNM"}, {"a.pgm", "PNM"},   {"a.pbm", "PNM"},   {"a.pnm", "PNM"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string line =
            std::string(c.file) + ": this build of panelpush reads no " + c.format + " pictures (it was built without libvips)\n";
        ProgramOptions options;
        options.directory = dir.path;
        ProgramResult foreground = run_program({PANELPUSH_PATH, c.file, "out.bin"}, options);
        EXPECT_EQ(foreground.err, line);
        EXPECT_EQ(foreground.out, "");
        EXPECT_EQ(foreground.status, 255);
        ProgramResult background = run_program({PANELPUSH_PATH, "-b", c.file, "front.rgb", "out.bin"}, options);
        EXPECT_EQ(background.err, line);
        EXPECT_EQ(background.out, std::string("Loading background ") + c.file +
                                      "\nPixel errors: red 0, green 0, blue 0\nConverting to binary image ...\n");
        EXPECT_EQ(background.status, 0);
    }
}

}  // namespace
