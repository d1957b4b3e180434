// The loader selection linked in, on pictures that Pillow makes: what each use of a picture
// gets (load_image alone, as panelsim show and other callers use it; the roles that
// panelpush's options give), and several loads in one process, a failed one among them.
#include <gtest/gtest.h>

#include <string>

#include "libpanel/image/image.h"
#include "libpanel/loaders/load_image.h"
#include "tests/pictures/picture_files.h"
#include "tests/support/run_program.h"

using namespace picture_files;

namespace {

class LoadPicture : public testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        if (!python_has_pillow()) GTEST_SKIP() << "Pillow is missing: apt-get install python3-pil";
    }

    struct Loaded {
        PackedImage* image;
        std::string out, err;
    };
    Loaded load(const std::string& name, const PictureSettings* settings = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        PackedImage* image = settings == nullptr ? load_image(dir.file(name).c_str())
                                                 : load_image(dir.file(name).c_str(), *settings);
        std::string out = testing::internal::GetCapturedStdout();
        return {image, out, testing::internal::GetCapturedStderr()};
    }
};

int code_of(const PackedImage& image, int x, int y) {
    const std::uint8_t byte = image.pixels[row_bytes(image) * static_cast<std::size_t>(y) + x / 4];
    return byte >> (6 - 2 * (x % 4)) & 3;
}

void expect_image(const PackedImage& image, int width, const Painter& expected) {
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, ::FRAME_HEIGHT);
    int wrong = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) wrong += code_of(image, x, y) != expected(x, y);
    }
    EXPECT_EQ(wrong, 0);
}

// A 160 x 32 picture is kept as it is for a still and for scrolling (after 80 dark
// columns), and fitted to the frame as a background: 80 x 16, eight rows down.
TEST_F(LoadPicture, EachUseGetsItsLayout) {
    make_pictures(dir.path, {{.file = "banner.png", .width = 160, .height = 32, .blocks = grid_blocks(160, 32, 2)}});
    const Painter picture = grid_painter(2);
    struct Case {
        const char* what;
        PictureSettings settings;
        int width;
        Painter expected;
        std::string line;
    };
    const Case cases[] = {
        {"still", {PICTURE_STILL, false, false, false}, 160, picture, "PNG: picture 160 x 32, not scaled\n"},
        // Scrolled, after 80 dark columns.
        {"scrolled", {PICTURE_SCROLLED, true, false, false}, 240, placed(picture, 160, 32, {160, 32, 80, 0}),
         "PNG: picture 160 x 32, not scaled\n"},
        {"background", {PICTURE_BACKGROUND, false, false, false}, 80, placed(picture, 160, 32, {80, 16, 0, 8}),
         "PNG: picture 160 x 32, scaled to 80 x 16\n"},
        // Covering, the middle 80 columns of the 160 are kept.
        {"background covering", {PICTURE_BACKGROUND, true, false, false}, 80, placed(picture, 160, 32, {160, 32, -40, 0}),
         "PNG: picture 160 x 32, not scaled, cut to 80 x 32\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loaded loaded = load("banner.png", &c.settings);
        ASSERT_NE(loaded.image, nullptr) << loaded.err;
        EXPECT_EQ(loaded.out, c.line);
        EXPECT_EQ(loaded.err, "");
        expect_image(*loaded.image, c.width, c.expected);
        release_image(loaded.image);
    }
    // load_image alone fits a still: here, kept as it is.
    Loaded plain = load("banner.png");
    ASSERT_NE(plain.image, nullptr);
    expect_image(*plain.image, 160, picture);
    release_image(plain.image);
}

// A GIF taken as a picture gets the layout of every use as a PNG does: scrolled after 80
// dark columns, fitted as a background; not taken as one, it is read as it is.
TEST_F(LoadPicture, AGifTakenAsAPictureGetsEachUsesLayout) {
    make_pictures(dir.path, {{.file = "banner.gif", .width = 160, .height = 64, .blocks = grid_blocks(160, 64, 4)}});
    const Painter picture = grid_painter(4);
    const PictureSettings scrolled = {PICTURE_SCROLLED, false, false, true};
    Loaded banner = load("banner.gif", &scrolled);
    ASSERT_NE(banner.image, nullptr) << banner.err;
    EXPECT_EQ(banner.out, "GIF: picture 160 x 64, scaled to 80 x 32\n");
    expect_image(*banner.image, 160, placed(picture, 160, 64, {80, 32, 80, 0}));
    release_image(banner.image);
    const PictureSettings background = {PICTURE_BACKGROUND, false, false, true};
    Loaded fitted = load("banner.gif", &background);
    ASSERT_NE(fitted.image, nullptr) << fitted.err;
    expect_image(*fitted.image, 80, placed(picture, 160, 64, {80, 32, 0, 0}));
    release_image(fitted.image);
    Loaded as_it_is = load("banner.gif");
    ASSERT_NE(as_it_is.image, nullptr) << as_it_is.err;
    EXPECT_EQ(as_it_is.image->width, 160);
    EXPECT_EQ(as_it_is.image->height, 64);
    release_image(as_it_is.image);
}

// One process loads picture after picture, whatever came before: a damaged one leaves
// nothing behind that the next load would trip over.
TEST_F(LoadPicture, LoadAfterLoadInOneProcess) {
    make_pictures(dir.path, {{.file = "a.png", .width = 160, .height = 64, .blocks = grid_blocks(160, 64, 4)},
                             {.file = "b.jpg", .width = 80, .height = 32, .blocks = {{0, 0, 40, 32, RED}},
                              .save = R"("quality": 100, "subsampling": 0)"},
                             {.file = "c.tif", .width = 8, .height = 8, .blocks = {{0, 0, 4, 8, GREEN}}}});
    const std::string png = read_file(dir.file("a.png"));
    write_file(dir.file("cut.png"), png.substr(0, png.size() / 2));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Loaded cut = load("cut.png");
        EXPECT_EQ(cut.image, nullptr);
        EXPECT_EQ(cut.err.rfind(dir.file("cut.png") + ": damaged PNG picture (", 0), 0u) << cut.err;
        EXPECT_EQ(cut.out, "");

        Loaded a = load("a.png");
        ASSERT_NE(a.image, nullptr) << a.err;
        expect_image(*a.image, 80, placed(grid_painter(4), 160, 64, {80, 32, 0, 0}));
        Loaded b = load("b.jpg");
        ASSERT_NE(b.image, nullptr) << b.err;
        EXPECT_EQ(b.out, "JPEG: picture 80 x 32, not scaled\n");
        expect_image(*b.image, 80, [](int x, int) { return x < 40 ? 1 : 0; });
        Loaded c = load("c.tif");
        ASSERT_NE(c.image, nullptr) << c.err;
        EXPECT_EQ(c.out, "TIFF: picture 8 x 8, scaled to 32 x 32\n");
        expect_image(*c.image, 80, [](int x, int) { return x >= 24 && x < 40 ? 2 : 0; });
        for (PackedImage* image : {a.image, b.image, c.image}) release_image(image);
    }
}

}  // namespace
