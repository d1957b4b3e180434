// panelpush on pictures of every format it reads, made by Pillow and ImageMagick at test
// time, run as a user runs it (in a folder and a network namespace of its own): the frame
// file it writes, its lines and its status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/pictures/picture_files.h"
#include "tests/support/case_name.h"
#include "tests/support/run_program.h"

using namespace picture_files;

namespace {

const std::string BINARY = "Converting to binary image ...\n";
const std::string SCROLL = "Enabling scroll, press ctrl-c to quit\n";

struct Format {
    const char* ending;
    const char* name;   // as panelpush's lines call it
    bool lossy;
    const char* save;   // Pillow's options for it
};

// Lossless wherever the format can be: WebP lossless and exact (the colours under alpha 0
// kept), TIFF deflated; JPEG at quality 100 without chroma subsampling.
const Format PNG = {"png", "PNG", false, ""};
const Format JPEG = {"jpg", "JPEG", true, R"("quality": 100, "subsampling": 0)"};
const Format WEBP = {"webp", "WebP", false, R"("lossless": true, "exact": true)"};
const Format TIFF = {"tif", "TIFF", false, R"("compression": "tiff_adobe_deflate")"};
const Format PPM = {"ppm", "PNM", false, ""};
const Format FORMATS[] = {PNG, JPEG, WEBP, TIFF, PPM};

class PictureRuns : public testing::Test {
protected:
    TempDir dir;

    void SetUp() override {
        REQUIRE_NAMESPACES();
        if (!python_has_pillow()) GTEST_SKIP() << "Pillow is missing: apt-get install python3-pil";
        REQUIRE_TOOL("convert", "imagemagick");
    }

    ProgramResult panelpush(const std::vector<std::string>& arguments, bool posixly_correct = false) {
        return panelpush_in(dir.path, arguments, "\n", posixly_correct);
    }

    std::string written(const std::string& name) const { return read_file(dir.file(name)); }
};

std::string picture_line(const Format& format, int width, int height, const std::string& scaling) {
    return std::string(format.name) + ": picture " + std::to_string(width) + " x " + std::to_string(height) + scaling +
           "\n";
}

// --- Where the picture lands ------------------------------------------------------------

struct GeometryCase {
    const char* what;
    std::vector<std::string> options;
    int width, height, cell;   // a grid of cells of the four board colours
    Placement placement;       // by a whole factor, so that every pixel is known
    std::string scaling;       // the progress line after "NAME: picture W x H"
};

void PrintTo(const GeometryCase& c, std::ostream* stream) { *stream << c.what; }

class Geometry : public PictureRuns, public testing::WithParamInterface<GeometryCase> {};

TEST_P(Geometry, InEveryFormat) {
    const GeometryCase& c = GetParam();
    std::vector<PictureRecipe> recipes;
    for (const Format& format : FORMATS) {
        PictureRecipe recipe;
        recipe.file = std::string("grid.") + format.ending;
        recipe.width = c.width;
        recipe.height = c.height;
        recipe.blocks = grid_blocks(c.width, c.height, c.cell);
        recipe.save = format.save;
        recipes.push_back(recipe);
    }
    make_pictures(dir.path, recipes);
    for (const Format& format : FORMATS) {
        SCOPED_TRACE(format.name);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {std::string("grid.") + format.ending, "out.bin"});
        ProgramResult result = panelpush(arguments);
        EXPECT_EQ(result.out, picture_line(format, c.width, c.height, c.scaling) + BINARY);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        expect_frame(written("out.bin"), placed(grid_painter(c.cell), c.width, c.height, c.placement), format.lossy);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, Geometry,
    testing::Values(
        GeometryCase{"a wide picture fits", {}, 160, 40, 8, {80, 20, 0, 6}, ", scaled to 80 x 20"},
        GeometryCase{"a tall picture fits", {}, 40, 160, 10, {8, 32, 36, 0}, ", scaled to 8 x 32"},
        GeometryCase{"a square picture fits", {}, 64, 64, 8, {32, 32, 24, 0}, ", scaled to 32 x 32"},
        GeometryCase{"a tiny picture grows to fit", {}, 10, 4, 1, {80, 32, 0, 0}, ", scaled to 80 x 32"},
        GeometryCase{"a tiny square grows to fit", {}, 8, 8, 1, {32, 32, 24, 0}, ", scaled to 32 x 32"},
        GeometryCase{"-z a wide picture covers", {"-z"}, 320, 64, 8, {160, 32, -40, 0},
                     ", scaled to 160 x 32, cut to 80 x 32"},
        GeometryCase{"-z a tall picture covers", {"-z"}, 40, 160, 4, {80, 320, 0, -144},
                     ", scaled to 80 x 320, cut to 80 x 32"},
        GeometryCase{"-z a tiny square grows to cover", {"-z"}, 16, 16, 2, {80, 80, 0, -24},
                     ", scaled to 80 x 80, cut to 80 x 32"},
        GeometryCase{"80 x 32 stays as it is", {}, 80, 32, 4, {80, 32, 0, 0}, ", not scaled"},
        GeometryCase{"-z and -d change nothing of 80 x 32 in the board colours", {"-z", "-d"}, 80, 32, 1,
                     {80, 32, 0, 0}, ", not scaled"},
        GeometryCase{"-z -d whole factor, board colours", {"-z", "-d"}, 240, 96, 3, {80, 32, 0, 0},
                     ", scaled to 80 x 32"}),
    PrintedName());

// 32 rows high, a picture is kept as it is, like a GIF of that size: a file then needs it
// to be exactly 80 wide; the width is raised to a multiple of 4 as for a GIF.
TEST_F(PictureRuns, ThirtyTwoRowsHighIsKeptAsItIsAndAFileNeedsEighty) {
    PictureRecipe wide = {.file = "wide.png", .width = 120, .height = 32, .blocks = grid_blocks(120, 32, 4)};
    PictureRecipe odd = {.file = "odd.png", .width = 81, .height = 32, .blocks = grid_blocks(81, 32, 4)};
    make_pictures(dir.path, {wide, odd});
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-z"}, {"-d"}}) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"wide.png", "out.bin"});
        ProgramResult result = panelpush(arguments);
        EXPECT_EQ(result.out, picture_line(PNG, 120, 32, ", not scaled") + "image size is not 80 x 32\n");
        EXPECT_EQ(result.status, 1);
    }
    ProgramResult odd_run = panelpush({"odd.png", "out.bin"});
    EXPECT_EQ(odd_run.out, picture_line(PNG, 81, 32, ", not scaled, image width raised to 84") +
                               "image size is not 80 x 32\n");
    EXPECT_EQ(odd_run.status, 1);
    // With -s a picture comes after 80 dark columns, so it never makes a file, whatever its
    // width: 64 and 80 once 32 rows high.
    make_pictures(dir.path, {{.file = "banner.png", .width = 100, .height = 50, .blocks = grid_blocks(100, 50, 5)},
                             {.file = "board.png", .width = 160, .height = 64, .blocks = grid_blocks(160, 64, 8)}});
    const struct {
        const char* file;
        std::string line;
    } scrolled_cases[] = {{"banner.png", picture_line(PNG, 100, 50, ", scaled to 64 x 32")},
                          {"board.png", picture_line(PNG, 160, 64, ", scaled to 80 x 32")}};
    for (const auto& c : scrolled_cases) {
        ProgramResult scrolled = panelpush({"-s", c.file, "out.bin"});
        EXPECT_EQ(scrolled.out, SCROLL + c.line + "image size is not 80 x 32\n");
        EXPECT_EQ(scrolled.status, 1);
        EXPECT_FALSE(file_exists(dir.file("out.bin")));
    }
}

// --- Colours ---------------------------------------------------------------------------

// Ten columns each: red and green at 127 and 128 (blue plays no part), then alpha at 127
// and 128 and 0, then white.
const Block THRESHOLD_BANDS[] = {
    {0, 0, 10, 32, {127, 127, 255, 255}},  {10, 0, 20, 32, {128, 127, 0, 255}},
    {20, 0, 30, 32, {127, 128, 0, 255}},   {30, 0, 40, 32, {128, 128, 255, 255}},
    {40, 0, 50, 32, {255, 255, 0, 127}},   {50, 0, 60, 32, {255, 0, 0, 128}},
    {60, 0, 70, 32, {0, 255, 0, 0}},       {70, 0, 80, 32, {255, 255, 255, 255}},
};

// What a file keeps of the bands' colours.
enum Kept {
    KEEPS_RGB,
    KEEPS_RGBA,
    KEEPS_GREY,      // red alone, as grey
    KEEPS_BILEVEL,   // red alone, lit when it is not 0
};

struct ThresholdCase {
    const char* what;
    PictureRecipe picture;
    const char* name;   // the format's, in panelpush's line
    Kept kept;
};

void PrintTo(const ThresholdCase& c, std::ostream* stream) { *stream << c.what; }

// The code of a band as it must come out: a component lit from 128 on, alpha below 128
// dark; grey lights both elements from 128 on.
Painter threshold_painter(Kept kept) {
    return [=](int x, int) {
        const Colour& c = THRESHOLD_BANDS[x / 10].colour;
        if (kept == KEEPS_RGBA && c.c3 < 128) return 0;
        if (kept == KEEPS_GREY) return c.c0 >= 128 ? 3 : 0;
        if (kept == KEEPS_BILEVEL) return c.c0 != 0 ? 3 : 0;
        return (c.c0 >= 128 ? 1 : 0) | (c.c1 >= 128 ? 2 : 0);
    };
}

PictureRecipe bands(const std::string& file, const std::string& mode, const std::string& save = "",
                  const std::vector<std::string>& imagemagick = {}) {
    return {.file = file, .width = 80, .height = 32,
            .blocks = std::vector<Block>(std::begin(THRESHOLD_BANDS), std::end(THRESHOLD_BANDS)), .mode = mode,
            .save = save, .imagemagick = imagemagick};
}

class Thresholds : public PictureRuns, public testing::WithParamInterface<ThresholdCase> {};

TEST_P(Thresholds, LitFrom128AndOpaqueFromHalf) {
    const ThresholdCase& c = GetParam();
    make_pictures(dir.path, {c.picture});
    ProgramResult result = panelpush({c.picture.file, "out.bin"});
    EXPECT_EQ(result.out, std::string(c.name) + ": picture 80 x 32, not scaled\n" + BINARY);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    expect_frame(written("out.bin"), threshold_painter(c.kept), false);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, Thresholds,
    testing::Values(
        ThresholdCase{"PNG with alpha", bands("rgba.png", "RGBA"), "PNG", KEEPS_RGBA},
        ThresholdCase{"PNG without alpha", bands("rgb.png", "RGB"), "PNG", KEEPS_RGB},
        ThresholdCase{"PNG with alpha of 16 bits by ImageMagick", bands("deep.png", "RGBA", "", {"-depth", "16"}),
                      "PNG", KEEPS_RGBA},
        ThresholdCase{"WebP with alpha", bands("rgba.webp", "RGBA", WEBP.save), "WebP", KEEPS_RGBA},
        ThresholdCase{"TIFF with alpha", bands("rgba.tif", "RGBA", TIFF.save), "TIFF", KEEPS_RGBA},
        ThresholdCase{"TIFF with alpha of 16 bits by ImageMagick", bands("deep.tiff", "RGBA", "", {"-depth", "16"}),
                      "TIFF", KEEPS_RGBA},
        ThresholdCase{"PPM", bands("rgb.ppm", "RGB"), "PNM", KEEPS_RGB},
        ThresholdCase{"PGM", bands("grey.pgm", "L"), "PNM", KEEPS_GREY},
        ThresholdCase{"PGM of 16 bits", bands("deep.pgm", "I;16"), "PNM", KEEPS_GREY},
        ThresholdCase{"PBM", bands("bits.pbm", "1"), "PNM", KEEPS_BILEVEL},
        ThresholdCase{"PNM ending", bands("rgb.pnm", "RGB", R"("format": "PPM")"), "PNM", KEEPS_RGB}),
    PrintedName());

// Floyd-Steinberg on flat shades gives about the share of lit dots that the shade is of
// full; without -d a shade below half stays dark and one above lights every pixel.
TEST_F(PictureRuns, DitherGivesFlatShadesTheirShareOfDots) {
    const Colour shade = {64, 192, 0};
    std::vector<PictureRecipe> recipes;
    for (const Format& format : {PNG, WEBP, TIFF, PPM}) {
        recipes.push_back({.file = std::string("shade.") + format.ending, .width = 80, .height = 32, .fill = shade,
                         .save = format.save});
    }
    recipes.push_back({.file = "grey.pgm", .width = 80, .height = 32, .fill = {100, 100, 100}, .mode = "L"});
    make_pictures(dir.path, recipes);
    const int all = FRAME_WIDTH * FRAME_HEIGHT;
    for (const PictureRecipe& recipe : recipes) {
        SCOPED_TRACE(recipe.file);
        const bool grey = recipe.mode == "L";
        const int red_share = grey ? 100 : 64, green_share = grey ? 100 : 192;
        ASSERT_EQ(panelpush({"-d", recipe.file, "dithered.bin"}).status, 0);
        ASSERT_EQ(panelpush({recipe.file, "plain.bin"}).status, 0);
        const std::string dithered = written("dithered.bin"), plain = written("plain.bin");
        EXPECT_NEAR(lit_in(dithered, 1, 0, 0, 80, 32), all * red_share / 255, all / 50) << drawn(dithered);
        EXPECT_NEAR(lit_in(dithered, 2, 0, 0, 80, 32), all * green_share / 255, all / 50) << drawn(dithered);
        EXPECT_EQ(lit_in(plain, 1, 0, 0, 80, 32), 0);
        EXPECT_EQ(lit_in(plain, 2, 0, 0, 80, 32), grey ? 0 : all);
        // The dots are spread: every row and every quarter of the frame has its share.
        for (int quarter = 0; quarter < 4; ++quarter) {
            EXPECT_NEAR(lit_in(dithered, 2, quarter * 20, 0, quarter * 20 + 20, 32), 640 * green_share / 255, 640 / 20);
        }
    }
}

// A picture drawn in the board colours comes out exactly, scaled by a whole factor or not
// at all, the same with -d as without.
TEST_F(PictureRuns, BoardColoursComeOutTheSameWithAndWithoutDither) {
    std::vector<PictureRecipe> recipes;
    for (const Format& format : {PNG, WEBP, TIFF, PPM}) {
        recipes.push_back({.file = std::string("exact.") + format.ending, .width = 80, .height = 32,
                         .blocks = grid_blocks(80, 32, 1), .save = format.save});
        recipes.push_back({.file = std::string("half.") + format.ending, .width = 240, .height = 96,
                         .blocks = grid_blocks(240, 96, 3), .save = format.save});
    }
    make_pictures(dir.path, recipes);
    for (const PictureRecipe& recipe : recipes) {
        SCOPED_TRACE(recipe.file);
        ASSERT_EQ(panelpush({"-d", recipe.file, "dithered.bin"}).status, 0);
        ASSERT_EQ(panelpush({recipe.file, "plain.bin"}).status, 0);
        const int cell = recipe.width == 80 ? 1 : 3;
        expect_frame(written("plain.bin"), placed(grid_painter(cell), recipe.width, recipe.height, {80, 32, 0, 0}), false);
        EXPECT_EQ(written("dithered.bin"), written("plain.bin"));
    }
}

// --- Orientation and colour spaces ------------------------------------------------------

// A 160 x 64 grid stored turned as each EXIF (or TIFF) orientation says, which panelpush
// turns upright before it fits the picture: 80 x 32, by a whole factor.
TEST_F(PictureRuns, PicturesAreTurnedUprightAsTheirOrientationSays) {
    struct Stored {
        Format format;
        int orientation;
        bool imagemagick;
    };
    std::vector<Stored> stored;
    for (int orientation = 1; orientation <= 8; ++orientation) stored.push_back({JPEG, orientation, false});
    for (int orientation : {3, 6, 8}) {
        stored.push_back({PNG, orientation, false});
        stored.push_back({WEBP, orientation, false});
        stored.push_back({TIFF, orientation, false});
    }
    for (int orientation : {5, 6, 7}) stored.push_back({TIFF, orientation, true});
    std::vector<PictureRecipe> recipes;
    for (const Stored& s : stored) {
        PictureRecipe recipe = {.file = std::string(s.imagemagick ? "magick" : "pillow") + std::to_string(s.orientation) +
                                    "." + s.format.ending,
                            .width = 160, .height = 64, .blocks = grid_blocks(160, 64, 8), .save = s.format.save,
                            .orientation = s.orientation};
        if (s.imagemagick) recipe.imagemagick = {"-compress", "zip"};
        recipes.push_back(recipe);
    }
    make_pictures(dir.path, recipes);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(recipes[i].file);
        ProgramResult result = panelpush({recipes[i].file, "out.bin"});
        EXPECT_EQ(result.out, picture_line(stored[i].format, 160, 64, ", scaled to 80 x 32") + BINARY);
        EXPECT_EQ(result.status, 0) << result.err;
        expect_frame(written("out.bin"), placed(grid_painter(8), 160, 64, {80, 32, 0, 0}), stored[i].format.lossy);
    }
}

// Four bands of red, green, yellow and black: in CMYK, made by Pillow and by ImageMagick,
// they are brought to sRGB (through libvips's CMYK profile) before the thresholds.
TEST_F(PictureRuns, CmykPicturesAreBroughtToSrgb) {
    const Colour cmyk[] = {{0, 255, 255, 0}, {255, 0, 255, 0}, {0, 0, 255, 0}, {0, 0, 0, 255}};
    std::vector<Block> cmyk_bands, rgb_bands;
    for (int band = 0; band < 4; ++band) {
        cmyk_bands.push_back({band * 20, 0, band * 20 + 20, 32, cmyk[band]});
        rgb_bands.push_back({band * 20, 0, band * 20 + 20, 32, BOARD_COLOURS[(band + 1) % 4]});
    }
    std::vector<PictureRecipe> recipes = {
        {.file = "pillow.jpg", .width = 80, .height = 32, .blocks = cmyk_bands, .mode = "CMYK", .save = JPEG.save},
        {.file = "pillow.tif", .width = 80, .height = 32, .blocks = cmyk_bands, .mode = "CMYK"},
        {.file = "magick.jpg", .width = 80, .height = 32, .blocks = rgb_bands, .imagemagick = {"-colorspace", "CMYK",
                                                                                                 "-quality", "100"}},
        {.file = "magick.tif", .width = 80, .height = 32, .blocks = rgb_bands, .imagemagick = {"-colorspace", "CMYK"}},
    };
    make_pictures(dir.path, recipes);
    const Painter expected = [](int x, int) { return (x / 20 + 1) % 4; };
    for (const PictureRecipe& recipe : recipes) {
        SCOPED_TRACE(recipe.file);
        ProgramResult result = panelpush({recipe.file, "out.bin"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        expect_frame(written("out.bin"), expected, true);
    }
}

// A profile whose red primary is sRGB's green and the other way round: red stored in the
// file is green once brought to sRGB. An sRGB profile changes nothing.
TEST_F(PictureRuns, EmbeddedColourProfilesAreBroughtToSrgb) {
    const std::vector<Block> halves = {{0, 0, 40, 32, RED}, {40, 0, 80, 32, GREEN}};
    std::vector<PictureRecipe> recipes;
    for (const Format& format : {PNG, JPEG, WEBP, TIFF}) {
        recipes.push_back({.file = std::string("swapped.") + format.ending, .width = 80, .height = 32, .blocks = halves,
                         .save = format.save, .icc = "swap_red_green"});
    }
    for (const Format& format : {PNG, JPEG}) {
        recipes.push_back({.file = std::string("srgb.") + format.ending, .width = 80, .height = 32, .blocks = halves,
                         .save = format.save, .icc = "srgb"});
    }
    make_pictures(dir.path, recipes);
    for (const PictureRecipe& recipe : recipes) {
        SCOPED_TRACE(recipe.file);
        ProgramResult result = panelpush({recipe.file, "out.bin"});
        EXPECT_EQ(result.status, 0) << result.err;
        const bool swapped = recipe.icc == "swap_red_green";
        expect_frame(written("out.bin"), [swapped](int x, int) { return (x < 40) != swapped ? 1 : 2; }, true);
    }
}

// --- Options ---------------------------------------------------------------------------

// A flat 80 x 80 shade of red at a quarter: fitted, it is the middle 32 columns; covering,
// all 80; undithered, a quarter is dark everywhere.
struct OptionCase {
    const char* what;
    std::vector<std::string> arguments;
    bool dithered, covered;
    const char* output = "out.bin";
    bool posixly_correct = false;
};

void PrintTo(const OptionCase& c, std::ostream* stream) { *stream << c.what; }

class PictureOptions : public PictureRuns, public testing::WithParamInterface<OptionCase> {};

TEST_P(PictureOptions, LikeEveryOtherOption) {
    const OptionCase& c = GetParam();
    make_pictures(dir.path, {{.file = "shade.png", .width = 80, .height = 80, .fill = {64, 0, 0}}});
    ProgramResult result = panelpush(c.arguments, c.posixly_correct);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, std::string("PNG: picture 80 x 80, ") +
                              (c.covered ? "not scaled, cut to 80 x 32" : "scaled to 32 x 32") + "\n" + BINARY);
    const std::string frame = written(c.output);
    const int middle = lit_in(frame, 1, 24, 0, 56, 32), all = lit_in(frame, 1, 0, 0, 80, 32);
    EXPECT_EQ(middle > 0, c.dithered) << drawn(frame);
    EXPECT_EQ(all > middle, c.dithered && c.covered) << drawn(frame);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureOptions,
    testing::Values(OptionCase{"none", {"shade.png", "out.bin"}, false, false},
                    OptionCase{"-d", {"-d", "shade.png", "out.bin"}, true, false},
                    OptionCase{"-z", {"-z", "shade.png", "out.bin"}, false, true},
                    OptionCase{"-d -z", {"-d", "-z", "shade.png", "out.bin"}, true, true},
                    OptionCase{"-dz grouped", {"-dz", "shade.png", "out.bin"}, true, true},
                    OptionCase{"-zd grouped", {"-zd", "shade.png", "out.bin"}, true, true},
                    OptionCase{"between and after the operands", {"shade.png", "-d", "out.bin", "-z"}, true, true},
                    OptionCase{"before a double dash", {"-d", "--", "shade.png", "out.bin"}, true, false},
                    OptionCase{"after a double dash an operand", {"--", "shade.png", "-d"}, false, false, "-d"},
                    OptionCase{"POSIXLY_CORRECT before the operands", {"-z", "-d", "shade.png", "out.bin"}, true,
                               true, "out.bin", true}),
    PrintedName());

// After the first operand, with POSIXLY_CORRECT, -d is a third operand.
TEST_F(PictureRuns, PosixlyCorrectTakesALateOptionForAnOperand) {
    make_pictures(dir.path, {{.file = "shade.png", .width = 80, .height = 80, .fill = {64, 0, 0}}});
    ProgramResult result = panelpush({"shade.png", "out.bin", "-d"}, true);
    EXPECT_EQ(result.out.rfind("Usage: panelpush", 0), 0u) << result.out;
    EXPECT_EQ(result.status, 1);
}

// -d and -z change nothing for raw RGB and frame files, which have no shades to dither and a
// size of their own. (A GIF they take as a picture: gif_picture_test.)
TEST_F(PictureRuns, DitherAndCoverLeaveOtherImagesAlone) {
    std::string raw;
    for (int i = 0; i < FRAME_WIDTH * FRAME_HEIGHT; ++i) raw += std::string{char(i % 7 == 0 ? 255 : 100), char(i % 5 ? 255 : 0), 0};
    write_file(dir.file("in.rgb"), raw);
    ASSERT_EQ(panelpush({"in.rgb", "in.bin"}).status, 0);
    for (const char* input : {"in.rgb", "in.bin"}) {
        SCOPED_TRACE(input);
        ProgramResult plain = panelpush({input, "plain.bin"});
        ProgramResult both = panelpush({"-d", "-z", input, "both.bin"});
        EXPECT_EQ(both.out, plain.out);
        EXPECT_EQ(both.err, plain.err);
        EXPECT_EQ(both.status, plain.status);
        EXPECT_EQ(written("both.bin"), written("plain.bin"));
    }
}

// --- Failures --------------------------------------------------------------------------

// Good pictures of every format, busy enough that half of one is cut within its pixels.
std::vector<PictureRecipe> good_pictures() {
    std::vector<PictureRecipe> recipes;
    for (const Format& format : FORMATS) {
        recipes.push_back({.file = std::string("good.") + format.ending, .width = 320, .height = 128,
                         .blocks = grid_blocks(320, 128, 1), .save = format.save});
    }
    recipes.push_back({.file = "front.ppm", .width = 80, .height = 32, .blocks = grid_blocks(80, 32, 2)});
    return recipes;
}

struct FailureCase {
    const char* what;
    const char* file;
    std::string message;          // the line on standard error, FILE standing for the name
    std::vector<std::string> options = {};
};

void PrintTo(const FailureCase& c, std::ostream* stream) { *stream << c.what; }

std::string with_name(std::string message, const std::string& name) {
    const std::size_t at = message.find("FILE");
    if (at != std::string::npos) message.replace(at, 4, name);
    return message;
}

class Failures : public PictureRuns, public testing::WithParamInterface<FailureCase> {
protected:
    // Every file of the cases, made from the good pictures.
    void make_failures() {
        std::vector<PictureRecipe> recipes = good_pictures();
        recipes.push_back({.file = "bomb.png", .width = 20000, .height = 20000, .is_bomb = true});
        make_pictures(dir.path, recipes);
        for (const Format& format : FORMATS) {
            const std::string good = written(std::string("good.") + format.ending);
            write_file(dir.file(std::string("cut.") + format.ending), good.substr(0, good.size() / 2));
        }
        const auto copy = [&](const char* from, const char* to) { write_file(dir.file(to), written(from)); };
        copy("good.png", "png.jpg");
        copy("good.jpg", "jpeg.png");
        copy("good.webp", "webp.tiff");
        copy("good.tif", "tiff.pnm");
        copy("good.ppm", "pnm.webp");
        write_file(dir.file("gif.png"), read_file(std::string(SOURCE_DIR) + "/examples/palette.gif"));
        write_file(dir.file("raw.ppm"), std::string(7680, '\x7f'));
        write_file(dir.file("empty.webp"), "");
        write_file(dir.file("text.tif"), "hello, board\n");
        std::filesystem::create_directory(dir.file("folder.jpg"));
        // A byte of the PNG's compressed data flipped: its checksum no longer holds. And a
        // PNG cut within its header.
        std::string png = written("good.png");
        png[png.size() / 2] = static_cast<char>(png[png.size() / 2] ^ 0x55);
        write_file(dir.file("flipped.png"), png);
        write_file(dir.file("header.png"), written("good.png").substr(0, 20));
        // A JPEG whose frame header declares 30000 x 30000 pixels.
        std::string jpeg = written("good.jpg");
        const std::size_t frame = jpeg.find("\xff\xc0");
        ASSERT_NE(frame, std::string::npos);
        jpeg.replace(frame + 5, 4, std::string("\x75\x30\x75\x30", 4));
        write_file(dir.file("bomb.jpg"), jpeg);
    }
};

// As the foreground, a file that does not load ends the run with its line and status 255;
// as a background it is left out and the run goes on.
TEST_P(Failures, OneLineNamingTheFileThenStatus255OrNoBackground) {
    const FailureCase& c = GetParam();
    make_failures();
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {c.file, "out.bin"});
    ProgramResult result = panelpush(arguments);
    const std::string scroll = c.options.empty() ? "" : SCROLL;
    EXPECT_EQ(result.out, scroll);
    EXPECT_EQ(result.status, 255);
    const std::string message = with_name(c.message, c.file);
    if (message.back() == '(') {   // the reason after it is libvips's own text
        EXPECT_EQ(result.err.rfind(message, 0), 0u) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.err.substr(result.err.size() - 2), ")\n");
    } else {
        EXPECT_EQ(result.err, message);
    }
    EXPECT_FALSE(file_exists(dir.file("out.bin")));

    arguments = c.options;
    arguments.insert(arguments.end(), {"-b", c.file, "front.ppm", "out.bin"});
    ProgramResult background = panelpush(arguments);
    EXPECT_EQ(background.err, result.err);
    // With -s the foreground scrolls after its dark columns, which no file holds.
    const bool scrolled = !c.options.empty();
    EXPECT_EQ(background.out, "Loading background " + std::string(c.file) + "\n" + scroll +
                                  picture_line(PPM, 80, 32, ", not scaled") +
                                  (scrolled ? "image size is not 80 x 32\n" : BINARY));
    EXPECT_EQ(background.status, scrolled ? 1 : 0);
    if (!scrolled) expect_frame(written("out.bin"), grid_painter(2), false);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, Failures,
    testing::Values(
        FailureCase{"a missing file", "missing.png", "open(infile): No such file or directory\n"},
        FailureCase{"a folder", "folder.jpg", "open(infile): Is a directory\n"},
        FailureCase{"an empty file", "empty.webp", "FILE: not a WebP picture\n"},
        FailureCase{"a text", "text.tif", "FILE: not a TIFF picture\n"},
        FailureCase{"a PNG named JPEG", "png.jpg", "FILE: not a JPEG picture but a PNG one\n"},
        FailureCase{"a JPEG named PNG", "jpeg.png", "FILE: not a PNG picture but a JPEG one\n"},
        FailureCase{"a WebP named TIFF", "webp.tiff", "FILE: not a TIFF picture but a WebP one\n"},
        FailureCase{"a TIFF named PNM", "tiff.pnm", "FILE: not a PNM picture but a TIFF one\n"},
        FailureCase{"a PPM named WebP", "pnm.webp", "FILE: not a WebP picture but a PNM one\n"},
        FailureCase{"a GIF named PNG", "gif.png", "FILE: not a PNG picture\n"},
        FailureCase{"raw RGB named PPM", "raw.ppm", "FILE: not a PNM picture\n"},
        FailureCase{"a PNG cut in half", "cut.png", "FILE: damaged PNG picture ("},
        FailureCase{"a JPEG cut in half", "cut.jpg", "FILE: damaged JPEG picture ("},
        FailureCase{"a WebP cut in half", "cut.webp", "FILE: damaged WebP picture ("},
        FailureCase{"a TIFF cut in half, its directory lost", "cut.tif",
                    "FILE: damaged TIFF picture (its header cannot be read)\n"},
        FailureCase{"a PPM cut in half", "cut.ppm", "FILE: damaged PNM picture ("},
        FailureCase{"a PNG with a flipped byte", "flipped.png", "FILE: damaged PNG picture ("},
        FailureCase{"a PNG cut in its header", "header.png", "FILE: damaged PNG picture ("},
        FailureCase{"a PNG bomb", "bomb.png", "FILE: 20000 x 20000 pixels, more than the 100000000 a picture may have\n"},
        FailureCase{"a JPEG declaring 30000 x 30000", "bomb.jpg",
                    "FILE: 30000 x 30000 pixels, more than the 100000000 a picture may have\n"},
        FailureCase{"-s a JPEG declaring 30000 x 30000", "bomb.jpg",
                    "FILE: 30000 x 30000 pixels, more than the 100000000 a picture may have\n", {"-s"}}),
    PrintedName());

// A file of every format cut at a third, a half and two thirds of its bytes, and a raw
// PNM cut by its last byte (its own check counts them), is refused as damaged in one line of
// ours that names it, status 255; no library's warning reaches standard error. A PNM
// header that netpbm cannot read is damaged too, not a picture of one pixel.
TEST_F(PictureRuns, CutAndDamagedFilesOfEveryFormatInOneLine) {
    struct Made {
        const char* file;
        const char* format;   // as panelpush's line calls it
        bool last_byte;       // cut by its last byte too
    };
    const Made made[] = {
        {"good.png", "PNG", false},        {"good.jpg", "JPEG", false},     {"good.webp", "WebP", false},
        {"lossy.webp", "WebP", false},     {"good.tif", "TIFF", false},     {"good.ppm", "PNM", true},
        {"grey.pgm", "PNM", true},         {"bits.pbm", "PNM", true},       {"plain.ppm", "PNM", false},
        {"plain.pgm", "PNM", false},       {"plain.pbm", "PNM", false},     {"float.pnm", "PNM", true},
        {"progressive.jpg", "JPEG", false},
    };
    std::vector<PictureRecipe> recipes = good_pictures();
    const std::vector<Block> grid = grid_blocks(320, 128, 1);
    recipes.push_back({.file = "lossy.webp", .width = 320, .height = 128, .blocks = grid, .save = R"("quality": 90)"});
    recipes.push_back({.file = "grey.pgm", .width = 320, .height = 128, .blocks = grid, .mode = "L"});
    recipes.push_back({.file = "bits.pbm", .width = 321, .height = 128, .blocks = grid, .mode = "1"});
    recipes.push_back({.file = "plain.ppm", .width = 80, .height = 32, .blocks = grid, .imagemagick = {"-compress", "none"}});
    recipes.push_back({.file = "plain.pgm", .width = 80, .height = 32, .blocks = grid, .mode = "L",
                       .imagemagick = {"-compress", "none"}});
    recipes.push_back({.file = "plain.pbm", .width = 80, .height = 32, .blocks = grid, .mode = "1",
                       .imagemagick = {"-compress", "none"}});
    recipes.push_back({.file = "progressive.jpg", .width = 320, .height = 128, .blocks = grid,
                       .save = R"("quality": 95, "progressive": true)"});
    make_pictures(dir.path, recipes);
    // PFM: 32-bit floats, little-endian (a negative scale), bottom row first; red and
    // green lit in turns.
    std::string pfm = "PF\n80 32\n-1.0\n";
    for (int pixel = 0; pixel < FRAME_WIDTH * FRAME_HEIGHT; ++pixel) {
        for (int channel = 0; channel < 3; ++channel) {
            const float value = channel == pixel % 3 ? 1.0f : 0.0f;
            pfm.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
    }
    write_file(dir.file("float.pnm"), pfm);
    for (const Made& m : made) {
        const std::string good = written(m.file);
        ASSERT_EQ(panelpush({m.file, "out.bin"}).status, 0) << m.file << " loads whole";
        std::vector<std::size_t> cuts = {good.size() / 3, good.size() / 2, good.size() * 2 / 3};
        if (m.last_byte) cuts.push_back(good.size() - 1);
        for (std::size_t cut : cuts) {
            const std::string name = "cut-" + std::to_string(cut) + "-" + m.file;
            SCOPED_TRACE(name);
            write_file(dir.file(name), good.substr(0, cut));
            ProgramResult result = panelpush({name, "cut.bin"});
            EXPECT_EQ(result.status, 255);
            EXPECT_EQ(result.out, "");
            const std::string start = name + ": damaged " + m.format + " picture (";
            EXPECT_EQ(result.err.rfind(start, 0), 0u) << result.err;
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
            EXPECT_EQ(result.err.substr(result.err.size() - 2), ")\n");
            EXPECT_FALSE(file_exists(dir.file("cut.bin")));
        }
    }
    write_file(dir.file("header.ppm"), "P6\nwide high\n255\n");
    ProgramResult header = panelpush({"header.ppm", "out.bin"});
    EXPECT_EQ(header.err, "header.ppm: damaged PNM picture (its header's width is not a number from 1 to 2147483647)\n");
    EXPECT_EQ(header.out, "");
    EXPECT_EQ(header.status, 255);
}

// An image wider than 65536 pixels (as wide as a GIF can be) is refused: a picture kept as
// it is, or one scaled to 32 rows for scrolling. A background is always fitted to the
// frame, so the same files load as backgrounds.
TEST_F(PictureRuns, ImagesWiderThan65536AreRefusedBackgroundsAreFitted) {
    make_pictures(dir.path, {{.file = "wide.png", .width = 70000, .height = 32, .blocks = {{0, 0, 70000, 32, RED}}},
                             {.file = "line.png", .width = 2049, .height = 1, .blocks = {{0, 0, 2049, 1, GREEN}}},
                             {.file = "widest.png", .width = 2048, .height = 1, .blocks = {{0, 0, 2048, 1, GREEN}}},
                             {.file = "front.ppm", .width = 80, .height = 32}});
    struct Case {
        std::vector<std::string> options;
        const char* file;
        std::string err;
    };
    const Case cases[] = {
        {{}, "wide.png", "wide.png: 70000 x 32 pixels would be 70000 pixels wide on the board, more than 65536\n"},
        {{"-s"}, "line.png", "line.png: 2049 x 1 pixels would be 65568 pixels wide on the board, more than 65536\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {c.file, "out.bin"});
        ProgramResult result = panelpush(arguments);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 255);
        arguments = c.options;
        arguments.insert(arguments.end(), {"-b", c.file, "front.ppm", "out.bin"});
        ProgramResult background = panelpush(arguments);
        EXPECT_EQ(background.err, "");
        // With -s the foreground scrolls after its dark columns, which no file holds.
        EXPECT_EQ(background.out.find("image size is not 80 x 32\n") != std::string::npos, !c.options.empty());
        EXPECT_EQ(background.status, c.options.empty() ? 0 : 1);
    }
    // 2048 pixels scaled to 32 rows are the widest a picture may be.
    ProgramResult widest = panelpush({"-s", "widest.png", "out.bin"});
    EXPECT_EQ(widest.out, SCROLL + picture_line(PNG, 2048, 1, ", scaled to 65536 x 32") + "image size is not 80 x 32\n");
    EXPECT_EQ(widest.status, 1);
}

// 100 million pixels are allowed, one more row is not.
TEST_F(PictureRuns, AHundredMillionPixelsAreTheLimit) {
    make_pictures(dir.path, {{.file = "limit.png", .width = 10000, .height = 10000, .is_bomb = true},
                             {.file = "over.png", .width = 10000, .height = 10001, .is_bomb = true}});
    ProgramResult limit = panelpush({"limit.png", "out.bin"});
    EXPECT_EQ(limit.out, picture_line(PNG, 10000, 10000, ", scaled to 32 x 32") + BINARY);
    EXPECT_EQ(limit.status, 0) << limit.err;
    ProgramResult over = panelpush({"over.png", "out.bin"});
    EXPECT_EQ(over.err, "over.png: 10000 x 10001 pixels, more than the 100000000 a picture may have\n");
    EXPECT_EQ(over.status, 255);
}

}  // namespace
