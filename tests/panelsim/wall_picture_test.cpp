// Pictures (PNG, WebP, ...) on a wall of boards over real UDP: fitted inside the whole
// canvas, or covering it with -z, or kept as they are when as high as the canvas; with -s
// scaled to the canvas's height; a picture background fitted to the canvas.
#include <signal.h>

#include "tests/panelsim/wall_fixture.h"
#include "tests/pictures/picture_files.h"

namespace {

// The grid of board colours that picture_files draws (cells of cell pixels), seen scaled
// by factor and moved right by left.
Painter grid_scaled(int cell, int factor, int left = 0) {
    return [=](int x, int y) {
        const int u = x - left;
        if (u < 0) return PIXEL_DARK;
        return static_cast<PixelCode>(picture_files::cell_code(u / factor / cell, y / factor / cell));
    };
}

class WallPictures : public WallLink {
protected:
    void SetUp() override {
        WallLink::SetUp();
        if (IsSkipped()) return;
        if (!python_has_pillow()) GTEST_SKIP() << "Pillow is missing: apt-get install python3-pil";
    }
};

// On four boards, 2 x 2 (160 x 64): a 40 x 16 picture grows four times to fill the wall; a
// 40 x 8 one with -z covers it, eight times, its middle 20 columns shown; one 64 rows high
// stays as it is, at the left; a 20 x 8 background grows eight times under a logo.
TEST_F(WallPictures, FittedToTheWholeCanvas) {
    const Shape shape = {2, 2};
    picture_files::make_pictures(
        temp.path, {{.file = "fit.png", .width = 40, .height = 16, .blocks = picture_files::grid_blocks(40, 16, 4)},
                    {.file = "cover.png", .width = 40, .height = 8, .blocks = picture_files::grid_blocks(40, 8, 4)},
                    {.file = "kept.webp", .width = 100, .height = 64, .blocks = picture_files::grid_blocks(100, 64, 4),
                     .save = R"("lossless": true)"},
                    {.file = "logo.png", .width = 160, .height = 64, .blocks = {{0, 0, 40, 64, {255, 0, 0, 255}}},
                     .fill = {0, 0, 0, 0}, .mode = "RGBA"},
                    {.file = "back.png", .width = 20, .height = 8, .blocks = picture_files::grid_blocks(20, 8, 2)}});
    const Painter kept = [](int x, int y) {
        return x < 100 ? static_cast<PixelCode>(picture_files::cell_code(x / 4, y / 4)) : PIXEL_DARK;
    };
    const Painter logo = [](int x, int) { return x < 40 ? PIXEL_RED : PIXEL_DARK; };
    const Painter back = grid_scaled(2, 8);
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string line;
        Painter seen;
        const Painter* background;
    } cases[] = {
        {"fitted", {temp.file("fit.png")}, "PNG: picture 40 x 16, scaled to 160 x 64\n", grid_scaled(4, 4), nullptr},
        {"covering", {"-z", temp.file("cover.png")}, "PNG: picture 40 x 8, scaled to 320 x 64, cut to 160 x 64\n",
         grid_scaled(4, 8, -80), nullptr},
        {"as high as the canvas", {temp.file("kept.webp")},
         "WebP: picture 100 x 64, not scaled\nimage size is not 160 x 64 or wider!\n", kept, nullptr},
        {"over a picture background", {"-b", temp.file("back.png"), temp.file("logo.png")},
         "PNG: picture 20 x 8, scaled to 160 x 64\nPNG: picture 160 x 64, not scaled\n", logo, &back},
    };
    make_wall(shape.boards());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BackgroundProgram> boards = start_boards({"--frames=1"});
        std::vector<std::string> arguments = {"-g", "2x2"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(board_list());
        const ProgramResult pushed = run_panelpush(arguments);
        stop_boards(boards);
        const std::string loading = c.background != nullptr ? "Loading background " + temp.file("back.png") + "\n" : "";
        EXPECT_EQ(pushed.out, loading + c.line + SENDING);
        EXPECT_EQ(pushed.status, 0) << pushed.err;
        for (int b = 0; b < shape.boards(); ++b) {
            EXPECT_EQ(saved(b, 1), board_cut(c.seen, shape, b, 0, c.background)) << "board " << b;
        }
    }
}

// With -s a picture is scaled to the canvas's height, here 200 x 64 on two boards side by
// side (160 x 32) as 100 x 32, and crosses both as a text does: the canvas's width of dark
// columns, then the picture, entering at the right edge of the rightmost board.
TEST_F(WallPictures, ScrolledAsHighAsTheCanvas) {
    const Shape shape = {2, 1};
    picture_files::make_pictures(
        temp.path,
        {{.file = "banner.png", .width = 200, .height = 64, .blocks = picture_files::grid_blocks(200, 64, 4)}});
    make_wall(shape.boards());
    std::vector<BackgroundProgram> boards = start_boards({"--frames=240"});
    BackgroundProgram pusher = start_panelpush({"-s", temp.file("banner.png"), board_list()});
    stop_boards(boards);
    const ProgramResult pushed = stop_program(pusher, SIGINT);
    const std::string head = std::string(SCROLL_LINE) + "PNG: picture 200 x 64, scaled to 100 x 32\n" + SENDING;
    EXPECT_EQ(pushed.out.substr(0, head.size()), head);
    // The image is 160 dark columns and the picture's 100: frame n shows image column
    // (x + n - 1) mod 260 at canvas column x.
    const Painter image = [](int x, int y) {
        return x < 160 ? PIXEL_DARK : static_cast<PixelCode>(picture_files::cell_code((x - 160) * 2 / 4, y * 2 / 4));
    };
    for (int number : {1, 2, 81, 161, 200, 240}) {
        for (int b = 0; b < shape.boards(); ++b) {
            const Painter moved = [&](int x, int y) { return image((x + number - 1) % 260, y); };
            EXPECT_EQ(saved(b, number), board_cut(moved, shape, b, 0)) << "board " << b << ", frame " << number;
        }
    }
}

}  // namespace
